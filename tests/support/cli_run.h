// Running the command-line program in end-to-end tests: a fixture with a private
// directory, the program run with its output captured, and audio files written and read
// with libsndfile.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

struct RunResult {
    int status = -1;  // exit status; -1 when killed by a signal
    std::string out, err;
};

// The whole of a file's bytes ("" when it cannot be read).
std::string Slurp(const std::string& path);

// The fields of a saved settings record (33 fields of 12 UTF-16 code units each, "%011d "
// in decimal).
std::vector<long> DecodeRecord(const std::string& bytes);
// The record of `fields` as the filter writes one (the inverse of DecodeRecord).
std::string EncodeRecord(const std::vector<long>& fields);

struct Audio {
    int rate = 0, channels = 0, format = 0;
    std::vector<float> f;  // float files
    std::vector<short> s;  // 16-bit files
    int64_t Frames() const {
        return channels ? static_cast<int64_t>(f.empty() ? s.size() : f.size()) / channels : 0;
    }
};

// Reads a file as 16-bit values when it holds 16-bit PCM, else as float.
Audio ReadAudio(const std::string& path);
void WriteAudio(const std::string& path, int rate, int channels, int format,
                const std::vector<float>& values);

// Tones on every channel with white noise over them; the first `quiet` frames hold the
// noise only. `clean`, when given, receives the tones alone.
std::vector<float> NoisyTones(int rate, int channels, int64_t frames, int64_t quiet, float noise,
                              std::vector<float>* clean = nullptr);

class CliTest : public ::testing::Test {
protected:
    // The test's own directory is made here, before a fixture's members are initialised,
    // so that they may be paths in it.
    CliTest();
    void SetUp() override;
    void TearDown() override;

    std::string Path(const std::string& name) const { return dir + "/" + name; }

    // Runs the program with `args`; `input` (a path, or empty for /dev/null) is its
    // standard input. Extra environment entries are "NAME=value".
    RunResult Run(const std::vector<std::string>& args, const std::string& input = {},
                  const std::vector<std::string>& env = {}) const;

    // The directory's entries other than the given ones (leftover temporary files).
    std::vector<std::string> Others(std::initializer_list<std::string> known) const;

    std::string dir;
};

// The program under test and the directory of the modules it loads.
const std::string& ZiridoProgram();
const std::string& ZiridoModuleDir();
