// The capture's own record beside a print ("<print>.info"): the rate, the window and the
// source of a print, which the print file itself does not hold.
#pragma once

#include <optional>
#include <string>

// The capture's own record. It names the print's contents by a hash, so a print written
// since by another host (the filter in a media application) is not described by an old
// record.
struct CaptureRecord {
    std::string source;       // the input file
    double from = 0, to = 0;  // the passage, seconds (automatic: the range searched)
    bool clock = false;       // the passage was given as [h:]mm:ss
    int rate = 0;
    int channels = 0;
    bool split = false;  // channels averaged one after the other (else interleaved)
    int window = -1;     // 0 Hanning, 1 Blackman, 2 Blackman-Harris
    int frameSize = 0;
    // An automatic print: how many quiet stretches of the range it was taken from, and
    // their length in seconds; 0 for a print of the passage itself.
    int stretches = 0;
    double usedSeconds = 0;
};

std::string CaptureRecordPath(const std::string& printPath);
// Whether the file at `path` is a capture record (of any print): only such a file is
// ever removed as one.
bool ReadsAsCaptureRecord(const std::string& path);
// Writes the record for the print now at `printPath`; false when it could not be written
// (the print stands without it).
bool WriteCaptureRecord(const std::string& printPath, const CaptureRecord& record);
// The record of the print at `printPath`; nullopt when there is none or it describes
// another print.
std::optional<CaptureRecord> ReadCaptureRecord(const std::string& printPath);
