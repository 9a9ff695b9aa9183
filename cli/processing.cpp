#include "processing.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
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

double CleanFile(FilterModule& module, const CleanRequest& request) {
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
    for (int s = 0; s < streams; ++s) {
        filters.emplace_back(module);
        filters.back().Apply(request.options);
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
    SaveSettingsIfAsked(filters.front(), request.options);

    int8_t rule = 0;
    int32_t frameSize = 0, printFrameSize = 0;
    filters.front().Settings()->GetRule(&rule);
    filters.front().Settings()->GetFrameSize(&frameSize);
    bool present = filters.front().NoisePrintPresent(&printFrameSize);
    for (const auto& w : IneffectiveOptions(request.options, rule, frameSize, false)) Warn(w);
    if (request.warnWithoutPrint && rule != 0 && !present)
        std::fprintf(stderr,
                     "zirido: warning: no noise print in force (capture one first); "
                     "the output will be nearly unchanged\n");
    if (rule != 0 && present && printFrameSize != frameSize)
        std::fprintf(stderr,
                     "zirido: warning: the noise print was captured with frame size %d, "
                     "this run uses %d\n",
                     printFrameSize, frameSize);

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
    AudioInfo info = AudioReader(request.input).Info();
    CaptureResult result;
    RestorationFilter filter(module);
    filter.Apply(request.options);
    int8_t rule = 0;
    int32_t frameSize = 0;
    filter.Settings()->GetRule(&rule);
    filter.Settings()->GetFrameSize(&frameSize);
    for (const auto& w : IneffectiveOptions(request.options, rule, frameSize, true)) Warn(w);

    // Split: every channel's passage, one after the other, through one filter, so the
    // print is the mean over all channels.
    const bool split = request.channels == ChannelMode::Split && info.channels > 1;
    const Passage passage =
        CheckPassage(request.input, request.start, request.end, info.frames, info.rate, frameSize,
                     split ? 1 : info.channels, request.clockTimes);
    const int64_t from = passage.from, to = passage.to;
    result.from = static_cast<double>(from) / info.rate;
    result.to = static_cast<double>(to) / info.rate;
    StreamFormat format{info.kind, split ? 1 : info.channels, info.rate};
    std::unique_ptr<SampleProducer> producer;
    if (split) {
        std::vector<std::unique_ptr<SampleProducer>> parts;
        for (int c = 0; c < info.channels; ++c)
            parts.push_back(std::make_unique<FileProducer>(request.input, c, from, to));
        producer = std::make_unique<ChainProducer>(std::move(parts));
    } else {
        producer = std::make_unique<FileProducer>(request.input, -1, from, to);
    }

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

    if (!filter.NoisePrintPresent(&result.frameSize))
        ProcessingError(
            "no noise print came of the passage (is it shorter than one frame, "
            "or silent?)");
    if (request.report) {
        DescribeFilter(filter, *request.report);
        request.report->seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        request.report->audioSeconds = result.to - result.from;
        request.report->from = result.from;
        request.report->to = result.to;
    }
    return result;
}
