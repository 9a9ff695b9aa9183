/*
 * Runs audio files through the filter, either to write a cleaned file or to make a noise print.
 * Both jobs probe the input first, set up filters from the request's options, connect a source and
 * a sink to each filter as a StreamJob, and let RunStreams drive them. CleanFile feeds its filters
 * from one Decoder and commits the output only after the checks on the result have passed.
 * CaptureNoisePrint uses a single filter, discards the audio it returns and asks the filter
 * afterwards whether a print exists. Both compare the frames read with the frames promised to find
 * an input that ends early.
 */
#include "processing.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "audio_reader.h"
#include "audio_writer.h"
#include "cli_error.h"
#include "filter_control.h"
#include "graph_runner.h"
#include "stream_io.h"
#include "whole_file.h"

namespace {

// Must follow Apply, so that the saved settings include the options.
void SaveSettingsIfAsked(RestorationFilter& filter, const FilterOptions& options) {
    if (!options.saveSettingsFile.empty())
        WriteFileAtomically(options.saveSettingsFile, filter.SaveSettings());
}

// What the input held that the user should know of: an end before the promised length
// (what could be read is used: `usedFor` says for what), values that are not finite (the
// filter takes them as 0).
void WarnAboutInput(const std::string& input, int64_t promised, int64_t read, uint64_t nonFinite,
                    bool quiet, const char* usedFor) {
    // Quiet silences both warnings. Equal counts silence only the first, which CaptureNoisePrint
    // uses by passing 0 and 0.
    if (quiet) return;
    if (read < promised)
        std::fprintf(stderr,
                     "zirido: warning: %s ends early: %lld of the %lld frames its header "
                     "promises could be read; %s\n",
                     InputName(input).c_str(), static_cast<long long>(read),
                     static_cast<long long>(promised), usedFor);
    if (nonFinite > 0)
        std::fprintf(stderr,
                     "zirido: warning: %s holds %llu value%s that %s not finite (NaN or "
                     "infinity), taken as 0\n",
                     InputName(input).c_str(), static_cast<unsigned long long>(nonFinite),
                     nonFinite == 1 ? "" : "s", nonFinite == 1 ? "is" : "are");
}

}  // namespace

CleanResult CleanFile(FilterModule& module, const CleanRequest& request) {
    auto started = std::chrono::steady_clock::now();
    AudioInfo info;
    int64_t promised = 0;
    {
        // The probe lives only in this block, so it is gone before the writer and the decoder are
        // made; with inPlace the output may be this same file.
        AudioReader probe(request.input);
        info = probe.Info();
        promised = probe.PromisedFrames();
    }
    // Compares identities and not path texts, and does so before the writer exists.
    if (!request.inPlace && IdentityOfInput(request.input) == IdentityOfOutput(request.output))
        UsageError("the output " + OutputName(request.output) + " is the input " +
                   InputName(request.input) + "; give --in-place to replace it");
    // A shortfall already known from the probe fails here, before any filtering. One that shows
    // only while decoding is caught by the second strict check, after the run.
    if (request.strict && promised > info.frames)
        ProcessingError(InputName(request.input) + " ends early: " + std::to_string(info.frames) +
                        " of " + std::to_string(promised) + " frames (--strict)");
    AudioWriter writer(request.output, info, request.format);

    // Split: one mono stream and one filter per channel. Interleaved (or mono): the
    // file's frames as they are, through one filter. Either way the file is read and
    // decoded once, on the decoder's thread.
    const bool split = request.channels == ChannelMode::Split && info.channels > 1;
    const int streams = split ? info.channels : 1;
    // In split mode a frame of the stream is one value, so expected is the size of one channel;
    // otherwise it covers the whole interleaved file.
    StreamFormat format{info.kind, split ? 1 : info.channels, info.rate};
    const uint64_t expected = static_cast<uint64_t>(info.frames) * format.BytesPerFrame();

    Decoder decoder(request.input, split, 0, info.frames);
    std::vector<RestorationFilter> filters;
    std::vector<std::unique_ptr<CountingConsumer>> consumers;
    // These pointers only observe: consumers owns the objects, which stay in place when the vector
    // grows because it holds them by unique_ptr.
    std::vector<ChannelFileConsumer*> channelFiles;
    WriteBehindConsumer* writeBehind = nullptr;
    std::vector<StreamJob> jobs;
    for (int s = 0; s < streams; ++s) {
        filters.emplace_back(module);
        filters.back().Apply(request.options);
        if (split) {
            auto file = std::make_unique<ChannelFileConsumer>(expected, OutputName(request.output));
            channelFiles.push_back(file.get());
            consumers.push_back(std::move(file));
        } else {
            auto behind = std::make_unique<WriteBehindConsumer>(writer, format, expected);
            writeBehind = behind.get();
            consumers.push_back(std::move(behind));
        }
        jobs.push_back({filters.back().Unknown(), format, decoder.Lane(s), consumers.back().get()});
    }
    // The filters have all taken the same options, so the first one speaks for them, here and in
    // the checks below.
    SaveSettingsIfAsked(filters.front(), request.options);

    int8_t rule = 0;
    int32_t frameSize = 0, printFrameSize = 0;
    // Asked of the filter and not of the options, which may leave the rule or the frame size open.
    filters.front().Settings()->GetRule(&rule);
    filters.front().Settings()->GetFrameSize(&frameSize);
    bool present = filters.front().NoisePrintPresent(&printFrameSize);
    if (request.warnWithoutPrint && rule != 0 && !present)
        std::fprintf(stderr,
                     "zirido: warning: no noise print in force (capture one first); "
                     "the output will be nearly unchanged\n");
    if (rule != 0 && present && printFrameSize != frameSize)
        std::fprintf(stderr,
                     "zirido: warning: the noise print was captured with frame size %d, "
                     "this run uses %d\n",
                     printFrameSize, frameSize);

    // The total counts the frames of each stream, so 5 s of split stereo counts as 10 s and
    // reaches the length at which progress is shown.
    Progress progress("cleaning", info.frames * streams, info.rate, !request.quiet);
    decoder.Start();
    try {
        RunStreams(jobs, progress);
    } catch (const CliError&) {
        // Stopped before the error is passed on, since nothing reads the lanes once the graph has
        // failed.
        decoder.Stop();
        // A write failure inside the graph says more than the graph's own failure.
        for (auto& c : consumers)
            if (!c->Error().empty()) ProcessingError(c->Error());
        throw;
    }
    // Joined before FramesRead and NonFiniteValues are asked, so that the decoder's counts are
    // final. The write-behind consumer, null in split mode, is finished before its error and byte
    // count are looked at.
    decoder.Join();
    if (writeBehind) writeBehind->Finish();
    progress.Finish();

    const int64_t read = decoder.FramesRead();
    const uint64_t readBytes = static_cast<uint64_t>(read) * format.BytesPerFrame();
    for (auto& c : consumers) {
        if (!c->Error().empty()) ProcessingError(c->Error());
        // Measured against the bytes really read and not against expected, so an input that ends
        // early is not mistaken for a filter that lost data.
        if (c->Received() < readBytes)
            ProcessingError("the filter returned " + std::to_string(c->Received()) + " bytes of " +
                            std::to_string(readBytes));
    }
    const bool truncated = read < promised;
    if (truncated && request.strict)
        ProcessingError(InputName(request.input) + " ends early at frame " + std::to_string(read) +
                        " of " + std::to_string(promised) + " (--strict)");
    // The channels are merged only now, when each stream is known to be complete, and for the
    // frames really read. Commit comes last, so an error raised by the checks above leaves without
    // it.
    if (split) InterleaveChannels(channelFiles, format, read, writer);
    writer.Commit();
    WarnAboutInput(request.input, promised, read, decoder.NonFiniteValues(), request.quiet,
                   "the output holds those");
    CleanResult result;
    result.truncated = truncated;
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

// Rounds the passage to whole frames, runs it through one filter in capture mode and takes the
// print's presence afterwards as the sign of success.
CaptureResult CaptureNoisePrint(FilterModule& module, const CaptureRequest& request) {
    AudioInfo info;
    int64_t promised = 0;
    {
        AudioReader probe(request.input);
        info = probe.Info();
        promised = probe.PromisedFrames();
    }
    if (request.strict && promised > info.frames)
        ProcessingError(InputName(request.input) + " ends early: " + std::to_string(info.frames) +
                        " of " + std::to_string(promised) + " frames (--strict)");
    CaptureResult result;
    // Rounded to the nearest frame: 1.5 s at 44100 Hz is frame 66150. The end is clipped to the
    // frames that can be read, and result reports the passage after this rounding and clipping.
    int64_t from = std::llround(request.start * info.rate);
    int64_t to = request.end
                     ? std::min<int64_t>(std::llround(*request.end * info.rate), info.frames)
                     : info.frames;
    if (from >= info.frames)
        ProcessingError("--start lies beyond the end of '" + request.input + "' (" +
                        std::to_string(static_cast<double>(info.frames) / info.rate) + " s)");
    result.from = static_cast<double>(from) / info.rate;
    result.to = static_cast<double>(to) / info.rate;

    // Split: every channel's passage, one after the other, through one filter, so the
    // print is the mean over all channels.
    const bool split = request.channels == ChannelMode::Split && info.channels > 1;
    StreamFormat format{info.kind, split ? 1 : info.channels, info.rate};
    std::unique_ptr<SampleProducer> producer;
    std::vector<FileProducer*> files;
    if (split) {
        std::vector<std::unique_ptr<SampleProducer>> parts;
        for (int c = 0; c < info.channels; ++c) {
            auto part = std::make_unique<FileProducer>(request.input, c, from, to);
            // The raw pointers are kept for the counts after the run. Ownership moves on to the
            // producer, but the objects stay where they are.
            files.push_back(part.get());
            parts.push_back(std::move(part));
        }
        producer = std::make_unique<ChainProducer>(std::move(parts));
    } else {
        // Channel -1 stands for the interleaved frames of the whole file.
        auto whole = std::make_unique<FileProducer>(request.input, -1, from, to);
        files.push_back(whole.get());
        producer = std::move(whole);
    }

    RestorationFilter filter(module);
    filter.Apply(request.options);
    // Saved before capture is switched on below.
    SaveSettingsIfAsked(filter, request.options);
    // The print loaded at construction is dropped from memory (the file stays), so that
    // afterwards "present" means that this capture made one.
    filter.Settings()->ResetNoisePrint();
    if (FAILED(filter.Settings()->SetCaptureNoisePrint(1)))
        ProcessingError("the filter refused to capture a noise print");

    NullConsumer sink;
    Progress progress("capturing", producer->TotalFrames(), info.rate, !request.quiet);
    RunStreams({{filter.Unknown(), format, producer.get(), &sink}}, progress);
    progress.Finish();

    // The passage ends early where the file does; every channel's part reads the same.
    int64_t read = files.front()->FramesRead();
    uint64_t nonFinite = 0;
    for (FileProducer* f : files) nonFinite += f->NonFiniteValues();
    // Clipped to the promised length and not to the readable one, or a short file would go
    // unnoticed. With 1000 frames promised, 800 readable and an end at frame 900, 800 are read of
    // 900 wanted: truncated. An end at frame 700 is met in full and is not.
    const int64_t wantedTo =
        request.end ? std::min<int64_t>(std::llround(*request.end * info.rate), promised)
                    : promised;
    const int64_t wanted = wantedTo - from;
    result.truncated = read < wanted;
    if (result.truncated && request.strict)
        ProcessingError(InputName(request.input) + " ends early at frame " +
                        std::to_string(from + read) + " of " + std::to_string(promised) +
                        " (--strict)");
    // The counts are given as positions in the file, hence from + read. If the passage was
    // complete both are 0, and only the warning about values that are not finite can appear.
    WarnAboutInput(request.input, result.truncated ? promised : 0,
                   result.truncated ? from + read : 0, nonFinite, request.quiet,
                   "the print is made of those");

    // This call also fills in result.frameSize.
    if (!filter.NoisePrintPresent(&result.frameSize))
        ProcessingError(
            "no noise print came of the passage (is it shorter than one frame, "
            "or silent?)");
    return result;
}
