// What feeds a stream and what takes its output: the byte ends of the graph, apart from
// the filters that carry them, and a stream's whole description as a graph runs it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files/audio_reader.h"
#include "files/audio_writer.h"
#include "unknwn.h"

struct StreamFormat {
    SampleKind kind = SampleKind::Float32;
    int channels = 1;
    int rate = 44100;

    int BytesPerValue() const { return kind == SampleKind::Pcm16 ? 2 : 4; }
    int BytesPerFrame() const { return BytesPerValue() * channels; }
};

// Supplies the stream's frames in order; called on the source's streaming thread.
class SampleProducer {
public:
    virtual ~SampleProducer() = default;
    // Fills up to `frames` frames; returns how many, 0 at the end. CliError on failure.
    virtual int64_t Produce(void* values, int64_t frames) = 0;
    virtual int64_t TotalFrames() const = 0;
    // Another stream fed from the same source failed: end this one soon (any thread).
    virtual void Cancel() {}
};

// Hands on another producer's frames and shows each delivery to `seen` on the way. Its
// total and its cancel are the other's, so a watched stream still ends with its source.
class TappedProducer : public SampleProducer {
public:
    using Tap = std::function<void(const void* values, int64_t frames)>;
    TappedProducer(SampleProducer* inner, Tap seen) : m_inner(inner), m_seen(std::move(seen)) {}
    int64_t Produce(void* values, int64_t frames) override {
        const int64_t n = m_inner->Produce(values, frames);
        if (n > 0) m_seen(values, n);
        return n;
    }
    int64_t TotalFrames() const override { return m_inner->TotalFrames(); }
    void Cancel() override { m_inner->Cancel(); }

private:
    SampleProducer* m_inner;
    Tap m_seen;
};

// Takes the stream's output bytes in order; called on the filter's streaming thread.
class SampleConsumer {
public:
    virtual ~SampleConsumer() = default;
    // False when the bytes could not be stored.
    virtual bool Consume(const uint8_t* bytes, size_t count) = 0;
    // Where a stage that makes new bytes (the reduction limit's mix) may write the next
    // `count` bytes it hands to Consume, so that they are not copied once more; null where
    // the consumer keeps no buffer of its own. Valid until that Consume.
    virtual uint8_t* Space(size_t) { return nullptr; }
};

// Shows each delivery to `seen`, then hands it to another consumer.
class TappedConsumer : public SampleConsumer {
public:
    using Tap = std::function<void(const uint8_t* bytes, size_t count)>;
    TappedConsumer(SampleConsumer* inner, Tap seen) : m_inner(inner), m_seen(std::move(seen)) {}
    bool Consume(const uint8_t* bytes, size_t count) override {
        m_seen(bytes, count);
        return m_inner->Consume(bytes, count);
    }
    uint8_t* Space(size_t count) override { return m_inner->Space(count); }

private:
    SampleConsumer* m_inner;
    Tap m_seen;
};

// Frames [from, to) of an audio file: all channels, or one of them as a mono stream. A
// file that ends before `to` ends the stream there; FramesRead tells.
class FileProducer : public SampleProducer {
public:
    FileProducer(const std::string& path, int channel, int64_t from, int64_t to);
    int64_t Produce(void* values, int64_t frames) override;
    int64_t TotalFrames() const override { return m_to - m_from; }
    const AudioInfo& Info() const { return m_reader.Info(); }
    int64_t FramesRead() const { return m_position - m_from; }
    uint64_t NonFiniteValues() const { return m_reader.NonFiniteValues(); }

private:
    AudioReader m_reader;
    int m_channel;  // -1: all channels, interleaved
    int64_t m_from, m_to, m_position;
    std::vector<uint8_t> m_scratch;
};

// Several producers one after the other as one stream.
class ChainProducer : public SampleProducer {
public:
    explicit ChainProducer(std::vector<std::unique_ptr<SampleProducer>> parts);
    int64_t Produce(void* values, int64_t frames) override;
    int64_t TotalFrames() const override;

private:
    std::vector<std::unique_ptr<SampleProducer>> m_parts;
    size_t m_current = 0;
};

// Counts the bytes and keeps no more than `limit` of them.
class CountingConsumer : public SampleConsumer {
public:
    explicit CountingConsumer(uint64_t limit) : m_limit(limit) {}
    bool Consume(const uint8_t* bytes, size_t count) final;
    uint8_t* Space(size_t count) override { return StoreSpace(count); }
    uint64_t Received() const { return m_received; }
    // Why the bytes could not be stored, once that happened.
    virtual std::string Error() const { return {}; }

protected:
    virtual bool Store(const uint8_t* bytes, size_t count) = 0;
    virtual uint8_t* StoreSpace(size_t) { return nullptr; }

private:
    uint64_t m_limit;
    uint64_t m_received = 0;
};

class NullConsumer : public CountingConsumer {
public:
    NullConsumer() : CountingConsumer(UINT64_MAX) {}

protected:
    bool Store(const uint8_t*, size_t) override { return true; }
};

// Whole frames into an audio file; a frame split across two samples is held back.
class AudioFileConsumer : public CountingConsumer {
public:
    AudioFileConsumer(AudioWriter& writer, const StreamFormat& format, uint64_t limit);
    std::string Error() const override { return m_error; }

protected:
    bool Store(const uint8_t* bytes, size_t count) override;

private:
    AudioWriter& m_writer;
    size_t m_frameBytes;
    std::vector<uint8_t> m_partial;
    std::string m_error;
};

// One channel's output in an anonymous temporary file, interleaved at the end.
class ChannelFileConsumer : public CountingConsumer {
public:
    // `shownOutput`: how messages name the output the channel is for.
    ChannelFileConsumer(uint64_t limit, const std::string& shownOutput);
    ~ChannelFileConsumer() override;
    FILE* File() { return m_file; }
    std::string Error() const override { return m_error; }

protected:
    bool Store(const uint8_t* bytes, size_t count) override;

private:
    FILE* m_file;
    std::string m_shown;
    std::string m_error;
};

// Interleaves the channel files into `writer`; CliError on failure.
void InterleaveChannels(std::vector<ChannelFileConsumer*>& channels, const StreamFormat& mono,
                        int64_t frames, AudioWriter& writer);

// One stream as a graph runs it: the filter it passes and its two ends.
struct StreamJob {
    IUnknown* filter;  // the restoration filter (not owned)
    StreamFormat format;
    SampleProducer* producer;  // not owned
    SampleConsumer* consumer;  // not owned
    // Frames per sample the source delivers; 0: the graph's own size. A live stream's are
    // short, since the source waits for each to fill.
    int framesPerSample = 0;
};
