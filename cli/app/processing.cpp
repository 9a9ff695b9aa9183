// The clean and capture jobs: a file decoded, run through its filters, and written.
#include "app/processing.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "files/audio_reader.h"
#include "files/audio_writer.h"
#include "files/file_identity.h"
#include "app/capture_range.h"
#include "common/cli_error.h"
#include "common/presets.h"
#include "control/settings.h"
#include "graph/filter_control.h"
#include "graph/graph_runner.h"
#include "streams/level_meter.h"
#include "pictures/plot_clean.h"
#include "streams/reduce_limit.h"
#include "streams/decoder.h"
#include "streams/lead_in.h"
#include "streams/live_interleave.h"
#include "streams/stream_ends.h"
#include "streams/write_behind.h"
#include "files/whole_file.h"

namespace {

void SaveSettingsIfAsked(RestorationFilter& filter, const FilterOptions& options) {
    if (!options.saveSettingsFile.empty())
        WriteFileAtomically(options.saveSettingsFile, filter.SaveSettings());
}

// What the input held that the user should know of, shown even with -q: an end before the promised
// length (what could be read is used: `usedFor` says for what), values that are not finite or
// too large for the filter (taken as 0).
void WarnAboutInput(const std::string& input, int64_t promised, int64_t read, uint64_t nonFinite,
                    const char* usedFor) {
    if (read < promised)
        std::fprintf(Messages(),
                     "zirido: warning: %s ends early: %lld of the %lld frames its header "
                     "promises could be read; %s\n",
                     InputName(input).c_str(), static_cast<long long>(read),
                     static_cast<long long>(promised), usedFor);
    if (nonFinite > 0)
        std::fprintf(Messages(),
                     "zirido: warning: %s holds %llu value%s that %s not finite (NaN or "
                     "infinity) or beyond +-1e15, taken as 0\n",
                     InputName(input).c_str(), static_cast<unsigned long long>(nonFinite),
                     nonFinite == 1 ? "" : "s", nonFinite == 1 ? "is" : "are");
}

}  // namespace

std::string NoPrintMessage() {
    return "no noise print in force: capture one from a noise-only passage with 'zirido "
           "capture FILE --start S --end S' or name one with --noiseprint FILE (only rule 0 "
           "and --keep-noise run without)";
}

CleanResult CleanFile(FilterSource& filterSource, const CleanRequest& request) {
    auto started = std::chrono::steady_clock::now();
    AudioInfo info;
    int64_t promised = 0;
    bool live = false;  // read, filtered and written as it arrives
    {
        AudioReader probe(request.input, OnceInput::AsItComes, request.raw);
        info = probe.Info();
        promised = probe.PromisedFrames();
        live = probe.Live();
    }
    if (!request.inPlace && IdentityOf(request.input, 0) == IdentityOf(request.output, 1))
        UsageError("the output " + OutputName(request.output) + " is the input " +
                   InputName(request.input) + "; give --in-place to replace it");
    if (request.strict && promised > info.frames)
        ProcessingError(InputName(request.input) + " ends early: " + std::to_string(info.frames) +
                        " of " + std::to_string(promised) + " frames (--strict)");

    // Split: one mono stream and one filter per channel. Interleaved (or mono): the
    // file's frames as they are, through one filter. Either way the file is read and
    // decoded once, on the decoder's thread.
    const bool split = request.channels == ChannelMode::Split && info.channels > 1;
    const int streams = split ? info.channels : 1;
    StreamFormat format{info.kind, split ? 1 : info.channels, info.rate};
    const uint64_t expected =
        info.lengthKnown ? static_cast<uint64_t>(info.frames) * format.BytesPerFrame() : UINT64_MAX;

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
        std::fprintf(Messages(),
                     "zirido: warning: %s: %s; the main noise print serves every channel\n",
                     InputName(request.input).c_str(), why.c_str());
    }
    std::vector<RestorationFilter> filters;
    for (int s = 0; s < streams; ++s)
        filters.push_back(filterSource.Create(perChannel ? s + 1 : MainPrint, request.options,
                                              {info.rate, info.channels, request.channels}));
    if (request.report) request.report->notes = filterSource.Notes();

    // Nothing is written before the filters are known to have what they need.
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
            std::fprintf(Messages(),
                         "zirido: warning: the noise print was captured with frame size %d, "
                         "this run uses %d\n",
                         printFrameSize, frameSize);
            warned = true;
        }
    }
    // A preset named on the command line says when its frame size gives way to the
    // print's (unless --frame asks for one).
    const FilterOptions& o = request.options;
    int32_t ran = 0;
    filters.front().Settings()->GetFrameSize(&ran);
    if (o.preset && o.preset != &DefaultPreset() && o.preset->frameSize && !o.frameSize &&
        o.settingsFile.empty() && *o.preset->frameSize != ran)
        Warn("preset " + std::string(o.preset->name) + " runs at frame size " +
             std::to_string(*o.preset->frameSize) + ", this clean at " + std::to_string(ran) +
             ", the noise print's (give --frame " + std::to_string(*o.preset->frameSize) +
             " for the preset's: the print is then converted)");
    SaveSettingsIfAsked(filters.front(), request.options);

    AudioWriter writer(request.output, info, request.format);
    Decoder decoder(request.input, split, 0, info.frames, OnceInput::AsItComes, request.raw);
    std::vector<std::unique_ptr<CountingConsumer>> consumers;
    std::vector<CountingConsumer*> ends;  // what each stream's output goes into
    // A live split run interleaves its channels as they come, into one writer behind them.
    std::unique_ptr<WriteBehindConsumer> liveBehind;
    std::unique_ptr<LiveInterleaver> interleaver;
    if (live && split) {
        const StreamFormat all{info.kind, info.channels, info.rate};
        liveBehind = std::make_unique<WriteBehindConsumer>(writer, all, UINT64_MAX, true);
        interleaver = std::make_unique<LiveInterleaver>(format, info.channels, *liveBehind);
    }
    std::vector<ChannelFileConsumer*> channelFiles;
    WriteBehindConsumer* writeBehind = nullptr;
    std::vector<StreamJob> jobs;
    LevelWatch levels(info.rate);
    std::unique_ptr<CleanPicture> picture;
    if (!request.plotFile.empty()) picture = std::make_unique<CleanPicture>(format, info.channels);
    // The limit sits between the filter and the writer.
    const std::optional<double> limitDb = ReductionLimitDb(request.options);
    std::optional<ReductionLimit> limit;
    // The filter's start falls on a lead-in rather than on the file, except where the
    // filter is asked for exactly as it is (--preset none).
    std::optional<LeadIn> leadIn;
    if (!(request.options.preset && std::string(request.options.preset->name) == "none")) {
        int32_t frameSize = 0;
        int8_t overlap = 0;
        filters.front().Settings()->GetFrameSize(&frameSize);
        filters.front().Settings()->GetOverlap(&overlap);
        leadIn.emplace(
            LeadInFrames(frameSize, OverlapToGeometry(overlap, frameSize).hop, format.channels));
    }
    if (limitDb) {
        uint8_t keepNoise = 0;
        filters.front().Settings()->GetKeepOnlyNoise(&keepNoise);
        limit.emplace(ReductionFloor(*limitDb), keepNoise != 0);
    }
    for (int s = 0; s < streams; ++s) {
        if (interleaver) {
            ends.push_back(interleaver->Channel(s));
        } else if (split) {
            auto file = std::make_unique<ChannelFileConsumer>(expected, OutputName(request.output));
            channelFiles.push_back(file.get());
            consumers.push_back(std::move(file));
            ends.push_back(consumers.back().get());
        } else {
            auto behind = std::make_unique<WriteBehindConsumer>(writer, format, expected, live);
            writeBehind = behind.get();
            consumers.push_back(std::move(behind));
            ends.push_back(consumers.back().get());
        }
        StreamJob job{filters[static_cast<size_t>(s)].Unknown(), format, decoder.Lane(s),
                      ends.back()};
        if (live) job.framesPerSample = static_cast<int>(decoder.BlockFrames());
        // The picture, then the levels, see what the writer receives: the limit's mixer
        // hands its output on to them. The levels are measured only for a report that asks.
        if (picture && s == 0) job = picture->Watch(job);
        if (request.report) job = levels.Watch(job);
        if (limit) job = limit->Watch(job);
        jobs.push_back(leadIn ? leadIn->Prime(job) : job);
    }

    const int64_t lead = leadIn ? 2 * leadIn->Frames() : 0;
    // A stream of unknown length shows no progress: there is no end to count towards.
    Progress progress("cleaning", info.lengthKnown ? (info.frames + lead) * streams : 0, info.rate,
                      !request.quiet && request.showProgress);
    decoder.Start();
    try {
        RunStreams(jobs, progress);
    } catch (const CliError&) {
        decoder.Stop();
        // A write failure inside the graph says more than the graph's own failure.
        for (CountingConsumer* c : ends)
            if (!c->Error().empty()) ProcessingError(c->Error());
        throw;
    }
    decoder.Join();
    if (writeBehind) writeBehind->Finish();
    if (liveBehind) liveBehind->Finish();
    progress.Finish();

    const int64_t read = decoder.FramesRead();
    const uint64_t readBytes = static_cast<uint64_t>(read) * format.BytesPerFrame();
    for (CountingConsumer* c : ends) {
        if (!c->Error().empty()) ProcessingError(c->Error());
        if (c->Received() < readBytes)
            ProcessingError("the filter returned " + std::to_string(c->Received()) + " bytes of " +
                            std::to_string(readBytes));
    }
    const bool truncated = read < promised;
    if (truncated && request.strict)
        ProcessingError(InputName(request.input) + " ends early at frame " + std::to_string(read) +
                        " of " + std::to_string(promised) + " (--strict)");
    if (split && !interleaver) InterleaveChannels(channelFiles, format, read, writer);
    if (picture)
        picture->Draw(request.plotFile, PictureTitle(request.input, request.output),
                      PictureNote(filters.front(), limitDb));
    writer.Commit();
    WarnAboutInput(request.input, promised, read, decoder.NonFiniteValues(),
                   "the output holds those");
    CleanResult result;
    result.truncated = truncated;
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (request.report) {
        DescribeFilter(filters.front(), *request.report);
        request.report->reduceMaxDb = limitDb;
        request.report->levels = levels.Change();
        request.report->seconds = result.seconds;
        request.report->audioSeconds = static_cast<double>(read) / info.rate;
    }
    return result;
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
        int64_t promised;                     // frames the input's header promises
        std::vector<FileProducer*> files;     // the producers that read it
        const ChannelStore* store = nullptr;  // or where its channels are kept
    };
    std::vector<Part> passages;
    std::optional<AudioInfo> first;
    const bool splitMode = request.channels == ChannelMode::Split;
    int mostChannels = 0;
    double audioSeconds = 0;
    for (const std::string& input : request.inputs) {
        AudioInfo info;
        int64_t promised = 0;
        {
            AudioReader probe(input);
            info = probe.Info();
            promised = probe.PromisedFrames();
        }
        if (request.strict && promised > info.frames)
            ProcessingError(InputName(input) + " ends early: " + std::to_string(info.frames) +
                            " of " + std::to_string(promised) + " frames (--strict)");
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
        passages.push_back({&input, info.channels, from, to, promised, {}});
        mostChannels = std::max(mostChannels, info.channels);
        audioSeconds += static_cast<double>(to - from) / info.rate;
    }
    std::vector<std::unique_ptr<SampleProducer>> parts;
    auto read = [&](Part& p, int channel) {
        if (channel >= 0 && p.channels > 1 && request.stores) {
            std::unique_ptr<ChannelStore>& store =
                (*request.stores)[static_cast<size_t>(&p - passages.data())];
            if (!store) store = std::make_unique<ChannelStore>(*p.input, p.from, p.to);
            p.store = store.get();
            parts.push_back(std::make_unique<StoredChannelProducer>(*store, channel));
            return;
        }
        auto file = std::make_unique<FileProducer>(*p.input, channel, p.from, p.to);
        p.files.push_back(file.get());
        parts.push_back(std::move(file));
    };
    if (request.channel > 0) {
        for (Part& p : passages) read(p, request.channel - 1);
    } else if (splitMode && mostChannels > 1) {
        for (int c = 0; c < mostChannels; ++c)
            for (Part& p : passages)
                if (c < p.channels) read(p, c);
    } else {
        for (Part& p : passages) read(p, -1);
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

    // A passage ends early where its file does; every channel's part reads the same.
    for (const Part& p : passages) {
        const int64_t readFrames = p.store ? p.store->FramesRead() : p.files.front()->FramesRead();
        uint64_t nonFinite = p.store ? p.store->NonFiniteValues() : 0;
        for (FileProducer* f : p.files) nonFinite += f->NonFiniteValues();
        const int64_t wantedTo =
            request.end ? std::min<int64_t>(std::llround(*request.end * first->rate), p.promised)
                        : p.promised;
        const bool truncated = readFrames < wantedTo - p.from;
        result.truncated = result.truncated || truncated;
        if (truncated && request.strict)
            ProcessingError(InputName(*p.input) + " ends early at frame " +
                            std::to_string(p.from + readFrames) + " of " +
                            std::to_string(p.promised) + " (--strict)");
        if (request.warnAboutInput)
            WarnAboutInput(*p.input, truncated ? p.promised : 0,
                           truncated ? p.from + readFrames : 0, nonFinite,
                           "the print is made of those");
    }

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

FrameCut CaptureFrameCut(FilterModule& module, const FilterOptions& options, ChannelMode channels,
                         RunReport& report) {
    RestorationFilter filter(module);
    filter.Apply(options);
    int8_t rule = 0, overlap = 0, window = 0;
    int32_t frameSize = 0;
    filter.Settings()->GetRule(&rule);
    filter.Settings()->GetFrameSize(&frameSize);
    filter.Settings()->GetOverlap(&overlap);
    filter.Settings()->GetWindowType(&window);
    for (const auto& w : IneffectiveOptions(options, rule, frameSize, true)) Warn(w);
    SaveSettingsIfAsked(filter, options);
    DescribeFilter(filter, report);
    FrameCut cut;
    cut.frameSize = frameSize;
    cut.hop = OverlapToGeometry(overlap, frameSize).hop;
    cut.window = window;
    cut.split = channels == ChannelMode::Split;
    report.printPresent = true;
    report.printFrameSize = frameSize;
    return cut;
}
