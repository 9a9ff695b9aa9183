// The capture record beside a print, written after a capture, read while it matches.
#include "files/capture_record.h"

#include <cstdint>
#include <cstdio>
#include <sstream>

#include "files/whole_file.h"

namespace {

// Ties a small text record of key and value lines to the exact bytes of a print. Writing hashes
// the print into the record; reading hashes the print again and gives the record back only when
// the two agree, so the print must be in its final form before its record is written. File errors
// come back as false or nullopt, not as exceptions.
constexpr char RecordHeader[] = "zirido capture record";

std::string HashOf(const std::string& bytes) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a, 64 bits
    // The unsigned type matters: a signed char of 0x80 or more would sign-extend and flip the
    // upper bits of h too, changing the hash.
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char buf[20];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

std::optional<std::string> ReadIfPresent(const std::string& path) {
    try {
        return ReadWholeFile(path);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

std::string CaptureRecordPath(const std::string& printPath) { return printPath + ".info"; }

bool ReadsAsCaptureRecord(const std::string& path) {
    const auto text = ReadIfPresent(path);
    // Matches a prefix at position 0 only, so this is looser than ReadCaptureRecord, which wants
    // the whole first line equal.
    return text && text->rfind(RecordHeader, 0) == 0;
}

bool WriteCaptureRecord(const std::string& printPath, const CaptureRecord& r) {
    auto print = ReadIfPresent(printPath);
    if (!print) return false;
    std::ostringstream out;
    // 17 significant digits bring any double back unchanged; the default 6 would turn 1234.5678
    // into 1234.57.
    out.precision(17);
    out << RecordHeader << "\n"
        << "print " << HashOf(*print) << "\n"
        << "source " << r.source << "\n"
        << "from " << r.from << "\nto " << r.to << "\nclock " << r.clock << "\nrate " << r.rate
        << "\nchannels " << r.channels << "\nsplit " << r.split << "\nwindow " << r.window
        << "\nframe " << r.frameSize << "\n";
    if (r.stretches > 0) out << "stretches " << r.stretches << "\nused " << r.usedSeconds << "\n";
    try {
        WriteFileAtomically(CaptureRecordPath(printPath), out.str());
        return true;
    } catch (...) {
        return false;
    }
}

std::optional<CaptureRecord> ReadCaptureRecord(const std::string& printPath) {
    auto print = ReadIfPresent(printPath);
    auto text = ReadIfPresent(CaptureRecordPath(printPath));
    if (!print || !text) return std::nullopt;
    std::istringstream in(*text);
    std::string line;
    if (!std::getline(in, line) || line != RecordHeader) return std::nullopt;
    CaptureRecord r;
    bool hashMatches = false;
    while (std::getline(in, line)) {
        // Only the first space splits, so a source such as "my take.wav" keeps its own spaces.
        // Unknown keys are ignored, and lines may come in any order.
        auto space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::string key = line.substr(0, space), value = line.substr(space + 1);
        std::istringstream v(value);
        if (key == "print")
            hashMatches = value == HashOf(*print);
        else if (key == "source")
            r.source = value;
        else if (key == "from")
            v >> r.from;
        else if (key == "to")
            v >> r.to;
        else if (key == "clock")
            v >> r.clock;
        else if (key == "rate")
            v >> r.rate;
        else if (key == "channels")
            v >> r.channels;
        else if (key == "split")
            v >> r.split;
        else if (key == "window")
            v >> r.window;
        else if (key == "frame")
            v >> r.frameSize;
        else if (key == "stretches")
            v >> r.stretches;
        else if (key == "used")
            v >> r.usedSeconds;
    }
    // Also refuses a record with no print line, since the flag starts false.
    if (!hashMatches) return std::nullopt;
    return r;
}
