// The two ends of the program's graphs, built on the platform's base classes: a file
// source that delivers from its own streaming thread as a file parser does, and a writer
// that hands every sample's bytes to a consumer and reports the end of the stream.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "streams/stream_ends.h"
#include "streams.h"

// The wave format type of a stream: 16-bit PCM or 32-bit float.
CMediaType AudioMediaType(const StreamFormat& format);

class CFileSource;

class CFileSourcePin : public CBaseOutputPin {
public:
    CFileSourcePin(CFileSource* filter, CCritSec* lock, HRESULT* phr);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int position, CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) override;
    HRESULT Active() override;    // starts the streaming thread
    HRESULT Inactive() override;  // stops and joins it

private:
    void Stream();

    CFileSource* m_source;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

class CFileSource : public CBaseFilter {
public:
    // Samples of `framesPerSample` frames; all of that length but the last, which is
    // shorter (an empty one when the frames divide evenly), so the filter downstream
    // takes it as the end of the data.
    CFileSource(const StreamFormat& format, SampleProducer* producer, int framesPerSample);
    ~CFileSource() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

    const StreamFormat& Format() const { return m_format; }
    int64_t FramesDelivered() const { return m_delivered; }
    // Why the stream stopped early, if it did.
    std::string Error() const;

private:
    friend class CFileSourcePin;
    void Fail(const std::string& message, HRESULT hr);

    CCritSec m_lock;
    StreamFormat m_format;
    SampleProducer* m_producer;
    int m_framesPerSample;
    CFileSourcePin m_pin;
    std::atomic<int64_t> m_delivered{0};
    mutable std::mutex m_errorLock;
    std::string m_error;
};

class CFileWriter;

class CFileWriterPin : public CBaseInputPin {
public:
    CFileWriterPin(CFileWriter* filter, CCritSec* lock, HRESULT* phr);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP EndOfStream() override;

private:
    CFileWriter* m_writer;
};

class CFileWriter : public CBaseFilter {
public:
    CFileWriter(const StreamFormat& format, SampleConsumer* consumer);
    ~CFileWriter() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    bool Failed() const { return m_failed; }

private:
    friend class CFileWriterPin;
    CCritSec m_lock;
    CCritSec m_receiveLock;
    StreamFormat m_format;
    SampleConsumer* m_consumer;
    CFileWriterPin m_pin;
    std::atomic<bool> m_failed{false};
};
