// The clean's picture: the spectrograms of the input and the output of the first stream
// (channel 1), tapped as the samples pass so that pipes are pictured as well as files,
// and the level removed per band.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "pictures/spectrogram.h"
#include "streams/watch.h"

class RestorationFilter;

// Input and output spectrograms of a clean's first stream (channel 1 in split mode, the
// first channel of the interleaved stream otherwise), and their picture.
class CleanPicture {
public:
    // `streamFormat`: the first stream's (one channel in split mode, all of them else).
    CleanPicture(const StreamFormat& streamFormat, int fileChannels);
    ~CleanPicture();

    // The job with its producer and consumer watched.
    StreamJob Watch(const StreamJob& job);

    // Draws the picture to `path`: `title` and `note` head it. CliError(2) on failure.
    void Draw(const std::string& path, const std::string& title, const std::string& note);

private:
    int m_fileChannels;
    int m_rate;
    Spectrogram m_input, m_output;
    ::Watch m_taps;
};

// "INPUT -> OUTPUT", with "-" named as the standard stream it is.
std::string PictureTitle(const std::string& input, const std::string& output);
// "rule 3 "3 EMSR", noise +2.0 dB, ..., lowers at most 23 dB": the settings and the
// reduction limit for the picture's heading.
std::string PictureNote(RestorationFilter& filter, std::optional<double> reduceMaxDb);
