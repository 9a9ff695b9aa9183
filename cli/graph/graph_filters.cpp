// The file source and the writer at the two ends of the program's graphs.
#include "graph/graph_filters.h"

#include <algorithm>
#include <cstring>

#include "common/cli_error.h"

namespace {
// Supplies the two ends of a graph: a source whose own thread pulls frames from a producer and
// pushes them downstream as samples, and a writer that passes the bytes it receives to a consumer.
// Each end accepts one media type, built from its stream's format. The graph starts and stops the
// thread through Active and Inactive. The end of the stream and failures reach the graph as
// events, and the source also keeps the text of its first error.
constexpr REFERENCE_TIME UnitsPerSecond = 10000000;
}

// The derived fields must agree with each other: 16-bit stereo at 44100 Hz gives 4 bytes per frame
// and 176400 bytes per second. Both pins compare against this result, so a type offered to them
// should be built here too.
CMediaType AudioMediaType(const StreamFormat& format) {
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = format.kind == SampleKind::Pcm16 ? WAVE_FORMAT_PCM : WAVE_FORMAT_IEEE_FLOAT;
    wfx.nChannels = static_cast<WORD>(format.channels);
    wfx.nSamplesPerSec = static_cast<DWORD>(format.rate);
    wfx.wBitsPerSample = static_cast<WORD>(format.BytesPerValue() * 8);
    wfx.nBlockAlign = static_cast<WORD>(format.BytesPerFrame());
    wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nBlockAlign;
    wfx.cbSize = 0;
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Audio);
    mt.SetSubtype(format.kind == SampleKind::Pcm16 ? &MEDIASUBTYPE_PCM : &MEDIASUBTYPE_IEEE_FLOAT);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    mt.SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof wfx);
    mt.SetSampleSize(wfx.nBlockAlign);
    return mt;
}

// --- source ----------------------------------------------------------------------------

CFileSourcePin::CFileSourcePin(CFileSource* filter, CCritSec* lock, HRESULT* phr)
    : CBaseOutputPin("File source output", filter, lock, phr, u"Output"), m_source(filter) {}

// The comparison covers the format block byte for byte, so an extensible wave header describing
// the same audio is refused.
HRESULT CFileSourcePin::CheckMediaType(const CMediaType* pmt) {
    if (!pmt) return E_POINTER;
    return *pmt == AudioMediaType(m_source->m_format) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CFileSourcePin::GetMediaType(int position, CMediaType* pmt) {
    if (!pmt) return E_POINTER;
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *pmt = AudioMediaType(m_source->m_format);
    return S_OK;
}

// Raises the other side's wishes but never lowers them: at least four buffers, each with room for
// a full sample. For 32768 frames of 16-bit mono that is 65536 bytes.
HRESULT CFileSourcePin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) {
    if (!alloc || !request) return E_POINTER;
    request->cBuffers = std::max<LONG>(request->cBuffers, 4);
    request->cbBuffer = std::max<LONG>(
        request->cbBuffer, m_source->m_framesPerSample * m_source->m_format.BytesPerFrame());
    if (request->cbAlign <= 0) request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = alloc->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    // Stream fills a whole sample without asking for the buffer's size, so a smaller grant has to
    // fail here.
    return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CFileSourcePin::Active() {
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) return hr;
    // Cleared before the thread exists; left set by an earlier Inactive, it would end the new
    // thread at once.
    m_stop = false;
    try {
        // The base class has prepared the allocator by now, which the thread needs for its first
        // buffer.
        m_thread = std::thread([this] { Stream(); });
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CFileSourcePin::Inactive() {
    // The flag goes first, so that the thread, once woken with a failure, takes it for a stop and
    // reports no error. The join comes last, because before the wake-up it could wait for ever.
    m_stop = true;
    HRESULT hr = CBaseOutputPin::Inactive();  // wakes a thread waiting for a buffer
    if (m_thread.joinable()) m_thread.join();
    return hr;
}

// With samples of 32768 frames, 70000 frames go out as 32768, 32768 and 4464, then the end of the
// stream. 65536 frames go out as two full samples and an empty one. Short is measured against the
// first sample, so 100 frames, sent as a single sample, are followed by an empty one as well.
void CFileSourcePin::Stream() {
    const StreamFormat& format = m_source->m_format;
    const LONG frameBytes = format.BytesPerFrame();
    const int64_t perSample = m_source->m_framesPerSample;
    int64_t position = 0;
    LONG firstLength = -1, lastLength = -1;
    for (;;) {
        if (m_stop) return;
        IMediaSample* sample = nullptr;
        HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr)) {
            if (!m_stop) m_source->Fail("the source could not get a buffer", hr);
            return;
        }
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // Every sample but the last is full: a short one would end the filter's block.
        int64_t frames = 0;
        // An exception that left the thread's function would terminate the program, so the
        // producer's errors are turned into an event here.
        try {
            while (frames < perSample) {
                int64_t got =
                    m_source->m_producer->Produce(data + frames * frameBytes, perSample - frames);
                // After a partly filled sample the producer is asked once more in the next round,
                // so it must keep answering 0 at its end.
                if (got == 0) break;
                frames += got;
            }
        } catch (const std::exception& e) {
            sample->Release();
            m_source->Fail(e.what(), E_FAIL);
            return;
        }
        if (frames == 0 && (lastLength < 0 || lastLength < firstLength)) {
            // Nothing at all, or the last sample was already short: the data is complete.
            sample->Release();
            break;
        }
        LONG length = static_cast<LONG>(frames * frameBytes);
        sample->SetActualDataLength(length);
        // Times are in units of 100 ns and computed from the total position, so rounding does not
        // add up and each start equals the previous stop. At 44100 Hz, frame 32768 falls at
        // 7430385.
        REFERENCE_TIME start = position * UnitsPerSecond / format.rate;
        REFERENCE_TIME stop = (position + frames) * UnitsPerSecond / format.rate;
        LONGLONG mediaStart = position, mediaStop = position + frames;
        sample->SetTime(&start, &stop);
        sample->SetMediaTime(&mediaStart, &mediaStop);
        sample->SetSyncPoint(TRUE);
        sample->SetDiscontinuity(firstLength < 0 ? TRUE : FALSE);
        if (firstLength < 0) firstLength = length;
        lastLength = length;
        hr = Deliver(sample);
        sample->Release();
        // S_FALSE, a refusal of further data, also ends the stream; being a success code, it is
        // reported as E_FAIL.
        if (hr != S_OK) {
            if (!m_stop) m_source->Fail("the filter refused the stream", FAILED(hr) ? hr : E_FAIL);
            return;
        }
        position += frames;
        m_source->m_delivered = position;
        if (frames == 0) break;  // the empty closing sample
    }
    // Reached only when the data is complete; the error paths return without announcing an end.
    DeliverEndOfStream();
}

// The producer is kept as a plain pointer and not released here, so it must outlive the streaming.
CFileSource::CFileSource(const StreamFormat& format, SampleProducer* producer, int framesPerSample)
    : CBaseFilter("File source", nullptr, &m_lock, GUID_NULL),
      m_format(format),
      m_producer(producer),
      m_framesPerSample(framesPerSample),
      m_pin(this, &m_lock, nullptr) {}

CFileSource::~CFileSource() = default;

std::string CFileSource::Error() const {
    std::lock_guard<std::mutex> lock(m_errorLock);
    return m_error;
}

// The first message wins, as later ones are often its consequences. It is stored before the event
// goes out, and the lock is let go by then, so whoever gets the event can call Error at once.
void CFileSource::Fail(const std::string& message, HRESULT hr) {
    {
        std::lock_guard<std::mutex> lock(m_errorLock);
        if (m_error.empty()) m_error = message;
    }
    NotifyEvent(EC_ERRORABORT, hr, 0);
}

// --- writer ----------------------------------------------------------------------------

CFileWriterPin::CFileWriterPin(CFileWriter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin("File writer input", filter, lock, phr, u"Input"), m_writer(filter) {}

HRESULT CFileWriterPin::CheckMediaType(const CMediaType* pmt) {
    if (!pmt) return E_POINTER;
    return *pmt == AudioMediaType(m_writer->m_format) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

STDMETHODIMP CFileWriterPin::Receive(IMediaSample* sample) {
    CAutoLock lock(&m_writer->m_receiveLock);
    HRESULT hr = CBaseInputPin::Receive(sample);
    // Anything but S_OK, such as S_FALSE during a flush, goes back to the sender with the data
    // unused.
    if (hr != S_OK) return hr;
    BYTE* data = nullptr;
    hr = sample->GetPointer(&data);
    if (FAILED(hr)) return hr;
    LONG length = sample->GetActualDataLength();
    if (length < 0) return E_UNEXPECTED;
    // The empty closing sample carries nothing and is not passed to the consumer.
    if (length > 0 && !m_writer->m_consumer->Consume(data, static_cast<size_t>(length))) {
        // The exchange lets only the first failure raise the event, however many samples follow.
        if (!m_writer->m_failed.exchange(true)) m_writer->NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
        return E_FAIL;
    }
    return S_OK;
}

STDMETHODIMP CFileWriterPin::EndOfStream() {
    // Waits for a Receive under way, so completion is announced after its bytes have been
    // consumed.
    CAutoLock lock(&m_writer->m_receiveLock);
    m_writer->NotifyEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
}

CFileWriter::CFileWriter(const StreamFormat& format, SampleConsumer* consumer)
    : CBaseFilter("File writer", nullptr, &m_lock, GUID_NULL),
      m_format(format),
      m_consumer(consumer),
      m_pin(this, &m_lock, nullptr) {}

CFileWriter::~CFileWriter() = default;
