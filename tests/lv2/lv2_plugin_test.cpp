// The LV2 plugin driven through its descriptor by our own host: outputs independent of the
// host's block sizes, nothing allocated in run(), the reported latency, bypass, learning,
// state, the path parameter and the user's default print.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "lv2_host.h"
#include "temp_dir.h"

namespace {

constexpr double Rate = 44100.0;
// A count of frames, not a time: it stays 44100 in the tests that run the plugin at other rates.
constexpr size_t Second = 44100;

// Steady noise throughout, a tone over it from the second second on.
std::vector<float> NoisyTone(size_t frames, uint32_t seed) {
    // A fixed seed makes the signal repeatable, and one draw per frame makes a shorter signal the
    // exact beginning of a longer one with the same seed. A signal of just one Second is noise
    // alone.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    std::vector<float> v(frames);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / Rate;
        v[i] = noise(random) +
               (i >= Second ? 0.3f * static_cast<float>(std::sin(2 * M_PI * 440 * t)) : 0.0f);
    }
    return v;
}

std::function<uint32_t()> Fixed(uint32_t n) {
    return [n] { return n; };
}

// Each test's own user folder: nothing read from or written to the user's.
class Lv2PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before a test creates its hosts, so that a print in the real user's folder cannot
        // change the results. The last test puts a default print below this data folder.
        setenv("HOME", m_home.Path().c_str(), 1);
        setenv("XDG_DATA_HOME", (m_home.Path() + "data").c_str(), 1);
    }

    // Learns the print over the first second (noise alone), then cleans the rest; returns
    // the whole output.
    static std::vector<std::vector<float>> LearnAndClean(Lv2Host& host,
                                                         const std::vector<std::vector<float>>& in,
                                                         const std::function<uint32_t()>& blocks,
                                                         long* allocations = nullptr) {
        // Needs an activated host and channels of at least one Second. The split at that point
        // matches NoisyTone, whose tone starts there and so stays out of the print.
        std::vector<std::vector<float>> first, second, out;
        for (const auto& channel : in) {
            first.emplace_back(channel.begin(), channel.begin() + Second);
            second.emplace_back(channel.begin() + Second, channel.end());
        }
        host.Control(Learn) = 1;
        long a1 = 0, a2 = 0;
        host.Run(first, out, blocks, &a1);
        host.Control(Learn) = 0;
        std::vector<std::vector<float>> rest;
        host.Run(second, rest, blocks, &a2);
        // Joins both parts into one stream, so that index i of the output lines up with index i -
        // latency of the input.
        for (size_t c = 0; c < out.size(); ++c)
            out[c].insert(out[c].end(), rest[c].begin(), rest[c].end());
        // The sum covers the calls of run() alone, as counted by Host::Run in both parts.
        if (allocations) *allocations = a1 + a2;
        return out;
    }

    TempDir m_home;
};

struct Setting {
    int rule, frame, overlap;
    bool keepNoise;
    float reduceMax;
};

TEST_F(Lv2PluginTest, OutputDoesNotDependOnTheHostsBlockSizesAndRunAllocatesNothing) {
    const std::vector<std::vector<float>> in = {NoisyTone(3 * Second, 1)};
    const Setting settings[] = {{1, 4096, 75, false, 23},
                                {3, 2048, 75, true, 0},
                                {8, 2048, 50, false, 10},
                                {13, 1024, 90, false, 0}};
    for (const Setting& s : settings) {
        SCOPED_TRACE("rule " + std::to_string(s.rule) + ", frame " + std::to_string(s.frame));
        std::vector<std::vector<float>> reference;
        // Seeded anew for each setting, so a failure with random sizes comes back on the next run.
        // The lambda below holds the generator by reference and gets a new size, from 1 to 8192,
        // at each call.
        std::mt19937 random(7);
        std::uniform_int_distribution<uint32_t> sizes(1, 8192);
        const std::function<uint32_t()> blockings[] = {Fixed(4096), Fixed(1), Fixed(7), Fixed(64),
                                                       [&] { return sizes(random); }};
        // Each way of cutting the signal gets a new host, so nothing carries over; the first one,
        // 4096 frames a call, gives the reference.
        for (const auto& blocks : blockings) {
            Lv2Host host(1, Rate);
            ASSERT_TRUE(host.Ok());
            // The controls are set before Activate, so that the stream starts with these frames; a
            // later change would go through the worker, which this test does not run.
            host.Control(Rule) = static_cast<float>(s.rule);
            host.Control(FrameSize) = static_cast<float>(s.frame);
            host.Control(FrameFixed) = 1;
            host.Control(Overlap) = static_cast<float>(s.overlap);
            host.Control(KeepNoise) = s.keepNoise;
            host.Control(ReduceMax) = s.reduceMax;
            // The zero expected from run() means something only if the counter also sees
            // allocations made inside the plugin's library.
            const long before = Lv2Host::Allocations();
            host.Activate();
            // The counter sees the plugin's own allocations (its buffers, made here).
            ASSERT_GT(Lv2Host::Allocations(), before);
            // Starts at -1 so that a count that was not filled in cannot pass for zero.
            long allocations = -1;
            const auto out = LearnAndClean(host, in, blocks, &allocations);
            EXPECT_EQ(allocations, 0);
            if (reference.empty()) {
                reference = out;
                // The rule acts: the delayed input does not come out as it went in.
                const size_t latency = static_cast<size_t>(host.LatencyFrames());
                // The sum runs over the 44100 frames of the last second, so passing 1.0 takes a
                // mean change of about 0.00002 a frame.
                double change = 0;
                for (size_t i = 2 * Second; i < in[0].size(); ++i)
                    change += std::fabs(out[0][i] - in[0][i - latency]);
                EXPECT_GT(change, 1.0);
            } else {
                // Exact equality, without a tolerance: the cuts between blocks must not alter even
                // the rounding.
                EXPECT_EQ(out, reference);
            }
        }
    }
}

TEST_F(Lv2PluginTest, AnImpulseComesOutExactlyTheReportedLatencyLaterAndBypassStaysAligned) {
    const int geometries[][2] = {{1024, 98}, {2048, 40}, {4096, 75}, {16384, 50}};
    for (const auto& g : geometries) {
        SCOPED_TRACE("frame " + std::to_string(g[0]) + ", overlap " + std::to_string(g[1]));
        for (bool enabled : {true, false}) {
            Lv2Host host(1, Rate);
            // With both at zero the enabled filter has to give the signal back as it was, apart
            // from rounding, so what remains to be seen is its delay.
            host.Control(Rule) = 0;
            host.Control(ReduceMax) = 0;
            host.Control(FrameSize) = static_cast<float>(g[0]);
            host.Control(Overlap) = static_cast<float>(g[1]);
            host.Control(Enabled) = enabled;
            host.Activate();
            // One frame in, for the latency port (and the input's positions then count
            // from 1, as the output's do).
            std::vector<std::vector<float>> out, probe = {std::vector<float>(1, 0.0f)};
            host.Run(probe, out, Fixed(1));
            const size_t latency = static_cast<size_t>(host.LatencyFrames());
            ASSERT_GT(latency, 0u);
            // After the first block, whose start the filter blanks.
            const size_t at = 3 * latency + 11;
            // Leaves 500 frames after the expected impulse, to catch a late echo. With a latency
            // of 1000 the impulse goes in at 3011, is due at 4011, and the signal is 4511 long.
            std::vector<std::vector<float>> in = {std::vector<float>(at + latency + 500, 0.0f)};
            in[0][at] = 0.5f;
            host.Run(in, out, Fixed(333));
            for (size_t i = 0; i < out[0].size(); ++i) {
                const float expected = i == at + latency ? 0.5f : 0.0f;
                // The filter's arithmetic may round, hence the tolerance; bypass has to be a pure
                // delay, so its values must match exactly.
                if (enabled)
                    ASSERT_NEAR(out[0][i], expected, 1e-5) << "at " << i;
                else
                    ASSERT_EQ(out[0][i], expected) << "at " << i;
            }
        }
    }
}

TEST_F(Lv2PluginTest, NewFramesWhileRunningTakeOverThroughTheWorkerWithoutAllocatingInRun) {
    const std::vector<std::vector<float>> in = {NoisyTone(3 * Second, 9)};
    // The first second, noise alone, is for learning. The remaining two are what both hosts clean
    // and what the final comparison covers.
    const std::vector<std::vector<float>> lead(
        1, std::vector<float>(in[0].begin(), in[0].begin() + Second));
    const std::vector<std::vector<float>> rest(
        1, std::vector<float>(in[0].begin() + Second, in[0].end()));
    // The same print in both, learnt at the first frames.
    Lv2Host running(1, Rate);
    running.Control(FrameSize) = 2048;
    running.Control(FrameFixed) = 1;
    running.Activate();
    std::vector<std::vector<float>> out;
    running.Control(Learn) = 1;
    running.Run(lead, out, Fixed(512));
    running.Control(Learn) = 0;
    // One frame with Learn back at 0 shows the plugin the end of learning before its state is
    // saved.
    running.Run({std::vector<float>(1, 0.0f)}, out, Fixed(1));
    SavedState state;
    ASSERT_TRUE(running.Save(state));
    const int before = running.LatencyFrames();

    // Changed without another Activate, so the new frames have to be taken up by a running stream.
    running.Control(FrameSize) = 8192;
    running.Control(Overlap) = 50;
    long allocations = -1;
    // This one frame lets run() notice the change and schedule the job. RunWorker then has to come
    // before the rest of the signal, or the new frames would not be ready at its start.
    running.Run({std::vector<float>(1, 0.0f)}, out, Fixed(1), &allocations);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(running.RunWorker(), 0);  // the new channels came in without an allocation
    running.Run(rest, out, Fixed(300), &allocations);
    EXPECT_EQ(allocations, 0);
    EXPECT_NE(running.LatencyFrames(), before);

    // A stream that started with those frames and that print.
    Lv2Host fresh(1, Rate);
    // The state was saved before the change, so this host too gets a print learnt at frames of
    // 2048 and uses it at 8192.
    ASSERT_TRUE(fresh.Restore(state));
    fresh.Control(FrameSize) = 8192;
    fresh.Control(Overlap) = 50;
    fresh.Control(FrameFixed) = 1;
    fresh.Activate();
    std::vector<std::vector<float>> expected;
    fresh.Run(rest, expected, Fixed(300));
    EXPECT_EQ(running.LatencyFrames(), fresh.LatencyFrames());
    // Run replaces `out` each time, so it holds the output for `rest` alone. Equality means that
    // the channels brought in by the worker start like those of a new stream, with nothing left of
    // the earlier audio.
    EXPECT_EQ(out, expected);
}

TEST_F(Lv2PluginTest, StereoRunsOneFilterPerChannelEachWithItsOwnPrint) {
    // Different seeds give the channels different noise, so a shared or swapped print would show
    // up against the mono runs.
    const std::vector<float> left = NoisyTone(3 * Second, 2), right = NoisyTone(3 * Second, 3);
    Lv2Host stereo(2, Rate);
    stereo.Activate();
    const auto both = LearnAndClean(stereo, {left, right}, Fixed(512));
    for (int c = 0; c < 2; ++c) {
        Lv2Host mono(1, Rate);
        mono.Activate();
        const auto one = LearnAndClean(mono, {c == 0 ? left : right}, Fixed(512));
        // The mono host must match bit for bit, which leaves no room for one channel influencing
        // the other.
        EXPECT_EQ(one[0], both[static_cast<size_t>(c)]) << "channel " << c + 1;
    }
}

TEST_F(Lv2PluginTest, EveryCommonRateCleansWithoutAllocatingInRun) {
    for (double rate : {22050.0, 32000.0, 48000.0, 88200.0, 96000.0, 192000.0}) {
        SCOPED_TRACE(std::to_string(rate) + " Hz");
        // The samples are the same at each rate, so time and pitch shift with it: at 192000 Hz the
        // learning part lasts about 0.23 s and the tone sounds at about 1916 Hz instead of 440.
        const std::vector<std::vector<float>> in = {NoisyTone(3 * Second, 8)};
        for (int rule : {3, 8, 20}) {
            Lv2Host host(1, rate);
            ASSERT_TRUE(host.Ok());
            host.Control(Rule) = static_cast<float>(rule);
            host.Activate();
            long allocations = -1;
            const auto out = LearnAndClean(host, in, Fixed(4096), &allocations);
            EXPECT_EQ(allocations, 0);
            // The noise alone is lowered, the tone kept: levels over the last second.
            const size_t latency = static_cast<size_t>(host.LatencyFrames());
            double inside = 0, outside = 0;
            // Input and output energies are summed over the same stretch of signal, the input
            // being read `latency` frames earlier.
            for (size_t i = 2 * Second; i < 3 * Second; ++i) {
                ASSERT_TRUE(std::isfinite(out[0][i]));
                inside += double(in[0][i - latency]) * in[0][i - latency];
                outside += double(out[0][i]) * out[0][i];
            }
            EXPECT_LT(outside, inside);
            // The noise has a mean power of about 0.05² / 3 = 0.0008 and the tone 0.3² / 2 =
            // 0.045. Removing all the noise would take away about 2 %, so a loss of half means
            // that the tone was damaged.
            EXPECT_GT(outside, 0.5 * inside);
        }
    }
}

TEST_F(Lv2PluginTest, NonFiniteInputNeverReachesTheOutput) {
    std::vector<std::vector<float>> in = {NoisyTone(3 * Second, 4)};
    // The bad values start after the learning second, at frame 49100, so the print itself is
    // learnt from finite input. Dividing by the step gives 6, 7, 8 and so on, which makes them
    // alternate between -INFINITY and NAN.
    for (size_t i = Second + 5000; i < in[0].size(); i += 7919)
        in[0][i] = (i / 7919) % 2 ? NAN : -INFINITY;
    // Both outputs are tried, the cleaned signal and the kept noise, as either could let a bad
    // value through.
    for (float keepNoise : {0.0f, 1.0f}) {
        Lv2Host host(1, Rate);
        host.Control(KeepNoise) = keepNoise;
        host.Activate();
        const auto out = LearnAndClean(host, in, Fixed(1000));
        for (float v : out[0]) ASSERT_TRUE(std::isfinite(v));
    }
}

// Learns a print from noise and saves it; the output of a fresh stream afterwards.
struct LearntState {
    SavedState state;
    std::vector<std::vector<float>> out;
};

LearntState LearnSaveAndRun(const std::vector<std::vector<float>>& noise,
                            const std::vector<std::vector<float>>& signal) {
    LearntState result;
    Lv2Host host(1, Rate);
    host.Activate();
    std::vector<std::vector<float>> out;
    host.Control(Learn) = 1;
    host.Run(noise, out, Fixed(256));
    host.Control(Learn) = 0;
    // Lets the plugin see Learn at 0 before the save.
    host.Run({std::vector<float>(1, 0.0f)}, out, Fixed(1));
    // EXPECT and not ASSERT, because ASSERT_TRUE returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(host.Save(result.state));
    // Starts the stream again with the print still in force. Without it the learning audio would
    // still be in the filter, and the output could not equal that of a host which only restored
    // the print.
    host.Activate();
    host.Run(signal, result.out, Fixed(256));
    return result;
}

TEST_F(Lv2PluginTest, ThePrintSurvivesSaveAndRestoreAndAPrintOfAnotherRateIsRefusedNotLost) {
    const std::vector<std::vector<float>> noise = {NoisyTone(Second, 5)};
    const std::vector<std::vector<float>> signal = {NoisyTone(2 * Second, 6)};
    const LearntState learnt = LearnSaveAndRun(noise, signal);

    Lv2Host restored(1, Rate);
    // Restored before Activate, so the print is there from the first frame. The block size differs
    // from the 256 used for learning, which must not matter.
    ASSERT_TRUE(restored.Restore(learnt.state));
    restored.Activate();
    std::vector<std::vector<float>> out;
    restored.Run(signal, out, Fixed(1024));
    EXPECT_EQ(out, learnt.out);
    // Saved again unchanged.
    SavedState again;
    ASSERT_TRUE(restored.Save(again));
    EXPECT_EQ(again.values, learnt.state.values);

    Lv2Host other(1, 48000.0);
    // Restore still succeeds at the wrong rate; the refusal shows in the log, which has to name
    // the rate of the print.
    ASSERT_TRUE(other.Restore(learnt.state));
    EXPECT_NE(other.Log().find("44100 Hz"), std::string::npos) << other.Log();
    other.Activate();
    other.Run(signal, out, Fixed(1024));
    EXPECT_NE(out, learnt.out);  // the plugin's own (absent) print, not the refused one
    SavedState kept;
    // The refused print must still be in what this host saves, so that opening and saving at
    // another rate does not destroy it.
    ASSERT_TRUE(other.Save(kept));
    EXPECT_EQ(kept.values, learnt.state.values);
}

TEST_F(Lv2PluginTest, ResetForgetsThePrintAcrossSaveAndRestore) {
    const LearntState learnt = LearnSaveAndRun({NoisyTone(Second, 5)}, {NoisyTone(Second, 6)});
    Lv2Host host(1, Rate);
    ASSERT_TRUE(host.Restore(learnt.state));
    host.Activate();
    std::vector<std::vector<float>> out;
    // Held at 1 for a single run and then released, like a button. PrintState is read after that
    // run, which is when the plugin has had the chance to update it.
    host.Control(Reset) = 1;
    host.Run({std::vector<float>(64, 0.0f)}, out, Fixed(64));
    host.Control(Reset) = 0;
    EXPECT_EQ(host.Control(PrintState), 0.0f);
    // The state saved after the reset must not bring the print back in a second host. This test's
    // user folder holds no default print that could set PrintState instead.
    SavedState state;
    ASSERT_TRUE(host.Save(state));
    Lv2Host restored(1, Rate);
    ASSERT_TRUE(restored.Restore(state));
    restored.Activate();
    restored.Run({std::vector<float>(64, 0.0f)}, out, Fixed(64));
    EXPECT_EQ(restored.Control(PrintState), 0.0f);
}

TEST_F(Lv2PluginTest, ANewInstanceStartsFromTheUsersPrintAndAFileLoadsThroughThePathParameter) {
    const std::vector<std::vector<float>> signal = {NoisyTone(2 * Second, 6)};
    const LearntState learnt = LearnSaveAndRun({NoisyTone(Second, 5)}, signal);
    // The key ending in 1 is the one of the first channel. Its value is the print as text, which
    // the test can therefore write to a file as it is.
    const std::string text = learnt.state.values.at(std::string(PrintKeyUri) + "1").second;
    const std::string print(text.c_str());  // without the string's terminator

    // The path parameter, before the user has a print.
    Lv2Host loaded(1, Rate);
    loaded.Activate();
    EXPECT_EQ(loaded.Control(PrintState), 0.0f);
    m_home.WriteFile("noise.dat", print);
    // The path takes three steps: the message waits in the event buffer, the next run() receives
    // it and schedules a job, and RunWorker reads the file and hands the result back.
    loaded.SendPrintFile(m_home.File("noise.dat"));
    std::vector<std::vector<float>> out;
    loaded.Run({std::vector<float>(64, 0.0f)}, out, Fixed(64));
    loaded.RunWorker();
    // Restarts the stream, so that the 64 silent frames used to deliver the message do not shift
    // the comparison.
    loaded.Activate();
    loaded.Run(signal, out, Fixed(1024));
    EXPECT_EQ(out, learnt.out);

    // A file that holds no print leaves the one in force and says so.
    m_home.WriteFile("bad.dat", "not a print\n");
    // Sent to the host that already has a good print, to see that a failed load does not replace
    // it.
    loaded.SendPrintFile(m_home.File("bad.dat"));
    loaded.Run({std::vector<float>(64, 0.0f)}, out, Fixed(64));
    loaded.RunWorker();
    EXPECT_NE(loaded.Log().find("bad.dat"), std::string::npos);
    EXPECT_EQ(loaded.Control(PrintState), 1.0f);

    // The command line's default print in the user's folder.
    ASSERT_EQ(system(("mkdir -p '" + m_home.Path() + "data/zirido'").c_str()), 0);
    m_home.WriteFile("data/zirido/vidivo.dat", print);
    // Created after the file is written and given neither a state nor a path, so the default file
    // is its only source for a print. The output must then equal that of the host that learnt it.
    Lv2Host fresh(1, Rate);
    fresh.Activate();
    fresh.Run(signal, out, Fixed(1024));
    EXPECT_EQ(out, learnt.out);
}

}  // namespace
