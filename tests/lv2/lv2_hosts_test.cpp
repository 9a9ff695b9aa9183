// The LV2 bundle in real hosts: lv2_validate on its Turtle, and ffmpeg and GStreamer
// cleaning a file with a print that `zirido capture` took, compared with `zirido clean`
// of the same file once the plugin's reported latency is trimmed. Each test has its own
// HOME, data folder, LV2 path and GStreamer registry.
#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "cli_run.h"
#include "control/settings.h"
#include "lv2_host.h"
#include "signal/frames.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int Rate = 44100;

class Lv2HostsTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        setenv("HOME", dir.c_str(), 1);
        setenv("XDG_DATA_HOME", Path("data").c_str(), 1);
        setenv("XDG_CACHE_HOME", Path("cache").c_str(), 1);
        setenv("LV2_PATH", fs::path(ZR_LV2_BUNDLE).parent_path().c_str(), 1);
        setenv("GST_REGISTRY", Path("gst-registry.bin").c_str(), 1);
        fs::create_directories(Path("data/zirido"));
    }

    // Runs a program found on the PATH with its output kept in `log`; its exit status.
    int Spawn(const std::vector<std::string>& args) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string log = Path("host.log");
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        pid_t pid = 0;
        const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string HostLog() const { return Slurp(Path("host.log")); }
};

TEST_F(Lv2HostsTest, TheBundleValidates) {
    std::vector<std::string> args = {"lv2_validate"};
    for (const char* name : {"manifest.ttl", "zirido.ttl", "presets.ttl"})
        args.push_back(std::string(ZR_LV2_BUNDLE) + "/" + name);
    EXPECT_EQ(Spawn(args), 0) << HostLog();
    EXPECT_NE(HostLog().find("Found 0 errors"), std::string::npos) << HostLog();
}

struct HostCase {
    const char* host;
    int channels;
};

TEST_F(Lv2HostsTest, FfmpegAndGStreamerCleanAsTheCommandLineDoes) {
    // Whole blocks of the command line's 16-bit stream at the default frame size: its last,
    // partial block would go out as it came in, where a plugin's stream goes on.
    BlockGeometry cliBlock;
    ASSERT_EQ(ComputeBlockGeometry(4096, 1024, 4, 2, &cliBlock), S_OK);
    const int64_t frames = 16 * cliBlock.nBlock;
    const int64_t quiet = 2 * Rate;

    for (const HostCase& c : {HostCase{"ffmpeg", 1}, HostCase{"gst-launch-1.0", 1},
                              HostCase{"ffmpeg", 2}, HostCase{"gst-launch-1.0", 2}}) {
        SCOPED_TRACE(std::string(c.host) + ", " + std::to_string(c.channels) + " channel(s)");
        const std::vector<float> signal = NoisyTones(Rate, c.channels, frames, quiet, 0.05f);
        WriteAudio(Path("in.wav"), Rate, c.channels, SF_FORMAT_WAV | SF_FORMAT_PCM_16, signal);
        WriteAudio(Path("noise.wav"), Rate, c.channels, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                   std::vector<float>(signal.begin(), signal.begin() + quiet * c.channels));
        fs::remove_all(Path("prints"));
        fs::create_directories(Path("prints"));
        // A stereo capture makes a print set: one print per channel beside the main one.
        ASSERT_EQ(
            Run({"capture", "-q", "--noiseprint", Path("prints/vidivo.dat"), Path("noise.wav")})
                .status,
            0);
        ASSERT_EQ(Run({"clean", "-q", "--noiseprint", Path("prints/vidivo.dat"), Path("in.wav"),
                       Path("cli.wav")})
                      .status,
                  0);
        // The user's print, where the command line keeps its default one.
        for (const auto& entry : fs::directory_iterator(Path("prints")))
            fs::copy_file(entry.path(), Path("data/zirido/") + entry.path().filename().string(),
                          fs::copy_options::overwrite_existing);

        // The latency the plugin reports with that print and its defaults.
        int latency = 0;
        {
            Lv2Host plugin(c.channels, Rate);
            ASSERT_TRUE(plugin.Ok());
            plugin.Activate();
            std::vector<float> zero(1, 0.0f);
            const float* in[2] = {zero.data(), zero.data()};
            float out0 = 0, out1 = 0;
            float* out[2] = {&out0, &out1};
            plugin.RunOnce(in, out, 1);
            latency = plugin.LatencyFrames();
        }
        ASSERT_GT(latency, 0);
        // The input followed by as much silence, so that all of it comes out.
        std::vector<float> padded = signal;
        padded.resize(static_cast<size_t>((frames + latency) * c.channels), 0.0f);
        WriteAudio(Path("padded.wav"), Rate, c.channels, SF_FORMAT_WAV | SF_FORMAT_PCM_16, padded);

        const std::string uri = c.channels == 1 ? "urn:zirido:lv2:mono" : "urn:zirido:lv2:stereo";
        fs::remove(Path("host.wav"));
        if (std::string(c.host) == "ffmpeg") {
            std::string escaped;  // the filter graph's and the option's escaping of ':'
            for (char ch : uri) escaped += ch == ':' ? std::string("\\\\:") : std::string(1, ch);
            ASSERT_EQ(Spawn({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i",
                             Path("padded.wav"), "-af", "lv2=p=" + escaped, "-c:a", "pcm_s16le",
                             Path("host.wav")}),
                      0)
                << HostLog();
        } else {
            std::string element = uri;
            std::replace(element.begin(), element.end(), ':', '-');
            ASSERT_EQ(Spawn({"gst-launch-1.0",
                             "-q",
                             "filesrc",
                             "location=" + Path("padded.wav"),
                             "!",
                             "wavparse",
                             "!",
                             "audioconvert",
                             "!",
                             "audio/x-raw,format=F32LE",
                             "!",
                             element,
                             "!",
                             "audioconvert",
                             "dithering=none",
                             "!",
                             "audio/x-raw,format=S16LE",
                             "!",
                             "wavenc",
                             "!",
                             "filesink",
                             "location=" + Path("host.wav")}),
                      0)
                << HostLog();
        }

        const Audio cli = ReadAudio(Path("cli.wav"));
        const Audio host = ReadAudio(Path("host.wav"));
        const Audio in = ReadAudio(Path("in.wav"));
        ASSERT_EQ(cli.Frames(), frames);
        ASSERT_EQ(host.Frames(), frames + latency);
        ASSERT_EQ(host.channels, c.channels);
        int worst = 0;
        int64_t changed = 0;
        const size_t skip = static_cast<size_t>(latency * c.channels);
        // A file tool sees the whole file and primes the filter with its mirrored start and
        // end, so that the first and last values are processed like the rest; a live host
        // cannot, and its stream starts and ends as the filter's does. Between two blocks
        // from either end the two are the same.
        const auto edge = static_cast<size_t>(2 * cliBlock.nBlock * c.channels);
        for (size_t i = edge; i + edge < cli.s.size(); ++i) {
            worst = std::max(worst, std::abs(cli.s[i] - host.s[i + skip]));
            changed += cli.s[i] != in.s[i];
        }
        // The hosts convert to 16 bits by rounding where the filter truncates.
        EXPECT_LE(worst, 1);
        EXPECT_GT(changed, frames * c.channels / 3);  // the clean did clean
    }
}

}  // namespace
