/*
 * Picks the noise print file for a channel, reads it into a print, and turns prints into text or
 * copies. With several channels, a channel's own file wins over the shared one if it exists. A
 * failed read marks the print missing, and PrintText then returns an empty string.
 */
#include "print.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "print/print_file.h"
#include "print/channel_print.h"
#include "base/user_place.h"

std::string UserPrintPath(int channel, int channels) {
    const std::string directory = UserDataDirectory();
    // Going on would yield the bare file name, a path relative to the working directory.
    if (directory.empty()) return directory;
    const std::string main = directory + NoisePrintFileName;
    if (channels > 1) {
        const std::string own = ChannelPrintPath(main, channel);
        if (access(own.c_str(), F_OK) == 0) return own;
    }
    return main;
}

bool LoadPrintFile(const std::string& path, int channel, int channels, NoisePrint& print) {
    std::string file = path;
    if (channels > 1) {
        const std::string own = ChannelPrintPath(path, channel);
        if (access(own.c_str(), F_OK) == 0) file = own;
    }
    std::string text;
    if (file.empty() || !ReadPrintFile(file, NoisePrintFileLimit, text)) {
        print.Reset(0);
        print.fileMissing = true;
        return false;
    }
    return print.Parse(text);
}

std::string PrintText(const NoisePrint& print) {
    if (print.binCount <= 0 || print.fileMissing) return std::string();
    // Keeps the loop inside the spectrum when binCount exceeds the capacity.
    const int32_t bins = std::min(print.binCount, NoisePrintCapacity);
    std::string out = NoisePrintHeader;
    out += '\n';
    out += std::to_string(bins);
    out += '\n';
    char text[32];
    for (int32_t k = 0; k < bins; ++k) {
        // Shortest round-trip form, so 0.1f becomes "0.1"; no terminator is written, hence the
        // append up to r.ptr.
        const auto r = std::to_chars(text, text + sizeof text, print.rawSpectrum[k]);
        out.append(text, r.ptr);
        out += '\n';
    }
    return out;
}

void CopyPrint(const NoisePrint& from, NoisePrint& to) {
    std::copy(from.rawSpectrum.begin(), from.rawSpectrum.end(), to.rawSpectrum.begin());
    // The floor beyond the print's bins, then its own bins under the factors of `to`.
    std::copy(from.scaledSpectrum.begin(), from.scaledSpectrum.end(), to.scaledSpectrum.begin());
    to.binCount = from.binCount;
    to.frameCount = from.frameCount;
    to.fileMissing = from.fileMissing;
    // Comes last, so it works on the spectrum and bin count just copied.
    to.ApplyFactors();
}
