#include "processing.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "audio_reader.h"
#include "audio_writer.h"
#include "capture_range.h"
#include "cli_error.h"
#include "filter_control.h"
#include "graph_runner.h"
#include "level_meter.h"
#include "stream_io.h"
#include "whole_file.h"

namespace {

void SaveSettingsIfAsked(RestorationFilter& filter, const FilterOptions& options) {
    if (!options.saveSettingsFile.empty())
        WriteFileAtomically(options.saveSettingsFile, filter.SaveSettings());
}

}  // namespace

std::string NoPrintMessage() {
    return "no noise print in force: capture one from a noise-only passage with 'zirido "
           "capture FILE --start S --end S' or name one with --noiseprint FILE (only rule 0 "
           "and --keep-noise run without)";
}

double CleanFile(FilterSource& filterSource, const CleanRequest& request) {
    auto started = std::chrono::steady_clock::now();
    AudioInfo info = AudioReader(request.input).Info();
    AudioWriter writer(request.output, info);

    // Split: one mono stream and one filter per channel. Interleaved (or mono): the
    // file's frames as they are, through one filter.
    const bool split = request.channels == ChannelMode::Split && info.channels > 1;
    const int streams = split ? info.channels : 1;
    StreamFormat format{info.kind, split ? 1 : info.channels, info.rate};
    const uint64_t expected = static_cast<uint64_t>(info.frames) * format.BytesPerFrame();

    std::vector<RestorationFilter> filters;
    std::vector<std::unique_ptr<FileProducer>> producers;
    std::vector<std::unique_ptr<CountingConsumer>> consumers;
    std::vector<ChannelFileConsumer*> channelFiles;
    std::vector<StreamJob> jobs;
    LevelWatch levels(info.rate);
    // Channel prints serve only a split run with one for every channel.
    const int channelPrints = filterSource.ChannelPrints();
    const bool perChannel = split && channelPrints == info.channels;
    if (channelPrints > 0 && !perChannel) {
        std::string why = request.channels == ChannelMode::Interleaved
                              ? "its channels are cleaned together"
                              : std::to_string(info.channels) +
                                    (info.channels == 1 ? " channel" : " channels") +
                                    ", but the print set has " + std::to_string(channelPrints) +
                                    " channel prints";
        std::fprintf(stderr,
                     "zirido: warning: '%s': %s; the main noise print serves every channel\n",
                     request.input.c_str(), why.c_str());
    }
    for (int s = 0; s < streams; ++s) {
        filters.push_back(filterSource.Create(perChannel ? s + 1 : MainPrint, request.options));
        producers.push_back(
            std::make_unique<FileProducer>(request.input, split ? s : -1, 0, info.frames));
        if (split) {
            auto file = std::make_unique<ChannelFileConsumer>(expected);
            channelFiles.push_back(file.get());
            consumers.push_back(std::move(file));
        } else {
            consumers.push_back(std::make_unique<AudioFileConsumer>(writer, format, expected));
        }
        jobs.push_back(levels.Watch(
            {filters.back().Unknown(), format, producers.back().get(), consumers.back().get()}));
    }

    bool warned = false;
    for (RestorationFilter& filter : filters) {
        int8_t rule = 0;
        uint8_t keepNoise = 0;
        int32_t frameSize = 0, printFrameSize = 0;
        filter.Settings()->GetRule(&rule);
        filter.Settings()->GetKeepOnlyNoise(&keepNoise);
        filter.Settings()->GetFrameSize(&frameSize);
        bool present = filter.NoisePrintPresent(&printFrameSize);
        if (&filter == &filters.front())
            for (const auto& w : IneffectiveOptions(request.options, rule, frameSize, false))
                Warn(w);
        if (rule != 0 && !keepNoise && !present) ProcessingError(NoPrintMessage());
        if (rule != 0 && present && printFrameSize != frameSize && !warned) {
            std::fprintf(stderr,
                         "zirido: warning: the noise print was captured with frame size %d, "
                         "this run uses %d\n",
                         printFrameSize, frameSize);
            warned = true;
        }
    }
    SaveSettingsIfAsked(filters.front(), request.options);

    Progress progress("cleaning", info.frames * streams, info.rate, !request.quiet);
    try {
        RunStreams(jobs, progress);
    } catch (const CliError&) {
        // A write failure inside the graph says more than the graph's own failure.
        for (auto& c : consumers)
            if (!c->Error().empty()) ProcessingError(c->Error());
        throw;
    }
    progress.Finish();

    for (auto& c : consumers) {
        if (!c->Error().empty()) ProcessingError(c->Error());
        if (c->Received() < expected)
            ProcessingError("the filter returned " + std::to_string(c->Received()) + " bytes of " +
                            std::to_string(expected));
    }
    if (split) InterleaveChannels(channelFiles, format, info.frames, writer);
    writer.Commit();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (request.report) {
        DescribeFilter(filters.front(), *request.report);
        request.report->levels = levels.Change();
        request.report->seconds = seconds;
        request.report->audioSeconds = static_cast<double>(info.frames) / info.rate;
    }
    return seconds;
}

CaptureResult CaptureNoisePrint(FilterModule& module, const CaptureRequest& request) {
    auto started = std::chrono::steady_clock::now();
    CaptureResult result;
    // The filter first: its frame size decides whether a passage is long enough.
    RestorationFilter filter(module);
    filter.Apply(request.options);
    int8_t rule = 0;
    int32_t frameSize = 0;
    filter.Settings()->GetRule(&rule);
    filter.Settings()->GetFrameSize(&frameSize);
    for (const auto& w : IneffectiveOptions(request.options, rule, frameSize, true)) Warn(w);

    // The inputs' passages one after the other, as one file that holds them in a row
    // would give them. Split: every channel's passages, channel by channel, through one
    // filter, so the print is the mean over all channels (or only `channel`'s, for a
    // channel print).
    struct Part {
        const std::string* input;
        int channels;
        int64_t from, to;
    };
    std::vector<Part> passages;
    std::optional<AudioInfo> first;
    const bool splitMode = request.channels == ChannelMode::Split;
    int mostChannels = 0;
    double audioSeconds = 0;
    for (const std::string& input : request.inputs) {
        AudioInfo info = AudioReader(input).Info();
        const bool mono = (splitMode && info.channels > 1) || request.channel > 0;
        const Passage passage =
            CheckPassage(input, request.start, request.end, info.frames, info.rate, frameSize,
                         mono ? 1 : info.channels, request.clockTimes);
        const int64_t from = passage.from, to = passage.to;
        if (!first) {
            first = info;
            result.from = static_cast<double>(from) / info.rate;
            result.to = static_cast<double>(to) / info.rate;
            result.channels = info.channels;
        } else {
            if (info.rate != first->rate || info.kind != first->kind)
                ProcessingError("'" + input + "' differs from '" + request.inputs.front() +
                                "' in " + (info.rate != first->rate ? "rate" : "sample format") +
                                ": one noise print covers streams of one kind");
            if (info.channels != first->channels) {
                if (!splitMode || request.channel != 0)
                    ProcessingError("'" + input + "' differs from '" + request.inputs.front() +
                                    "' in its channels");
                result.channels = 0;
            }
        }
        if (request.channel > info.channels)
            ProcessingError("'" + input + "' has no channel " + std::to_string(request.channel));
        passages.push_back({&input, info.channels, from, to});
        mostChannels = std::max(mostChannels, info.channels);
        audioSeconds += static_cast<double>(to - from) / info.rate;
    }
    std::vector<std::unique_ptr<SampleProducer>> parts;
    if (request.channel > 0) {
        for (const Part& p : passages)
            parts.push_back(
                std::make_unique<FileProducer>(*p.input, request.channel - 1, p.from, p.to));
    } else if (splitMode && mostChannels > 1) {
        for (int c = 0; c < mostChannels; ++c)
            for (const Part& p : passages)
                if (c < p.channels)
                    parts.push_back(std::make_unique<FileProducer>(*p.input, c, p.from, p.to));
    } else {
        for (const Part& p : passages)
            parts.push_back(std::make_unique<FileProducer>(*p.input, -1, p.from, p.to));
    }
    if (!first) ProcessingError("no input to capture from");
    const bool mono = (splitMode && mostChannels > 1) || request.channel > 0;
    StreamFormat format{first->kind, mono ? 1 : first->channels, first->rate};
    std::unique_ptr<SampleProducer> producer =
        parts.size() == 1 ? std::move(parts.front())
                          : std::make_unique<ChainProducer>(std::move(parts));

    SaveSettingsIfAsked(filter, request.options);
    // The print loaded at construction is dropped from memory (the file stays), so that
    // afterwards "present" means that this capture made one.
    filter.Settings()->ResetNoisePrint();
    if (FAILED(filter.Settings()->SetCaptureNoisePrint(1)))
        ProcessingError("the filter refused to capture a noise print");

    NullConsumer sink;
    Progress progress("capturing", producer->TotalFrames(), first->rate, !request.quiet);
    RunStreams({{filter.Unknown(), format, producer.get(), &sink}}, progress);
    progress.Finish();

    if (!filter.NoisePrintPresent(&result.frameSize))
        ProcessingError(
            "no noise print came of the passage (is it shorter than one frame, "
            "or silent?)");
    if (request.report) {
        DescribeFilter(filter, *request.report);
        request.report->seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        request.report->audioSeconds = audioSeconds;
        request.report->from = result.from;
        request.report->to = result.to;
    }
    return result;
}
