// The streaming core: assembles the input of a stream into blocks in the output media
// sample itself, keeps the shared tail of each block for the next one, converts the
// values to floats and back around the frame engine, and delivers. It knows its owner
// (the filter) only through StreamingCoreOwner.
#pragma once

#include <cstdint>
#include <vector>

#include "signal/block_parameters.h"
#include "signal/frames.h"
#include "strmif.h"

// What the core needs of the filter that owns it. Every call comes from within one of
// the core's own calls, on the thread that made it.
class StreamingCoreOwner {
public:
    // A fresh output sample. With the input sample during which it opens, its time stamps
    // and flags come from that sample; without one (at the end of the stream) it is a
    // plain delivery buffer.
    virtual HRESULT GetOutputSample(IMediaSample* pInput, IMediaSample** ppOut) = 0;
    // Hands a finished block downstream; the sample stays the core's to release.
    virtual HRESULT DeliverDownstream(IMediaSample* pOut) = 0;
    // Runs the engine over the block in its work buffer, under the settings lock with the
    // settings in force, and returns the parameters it ran with.
    virtual BlockParameters ProcessBlock(FrameEngine& engine, bool firstBlock) = 0;

protected:
    ~StreamingCoreOwner() = default;
};

// Not thread-safe: the filter calls it under its receive lock.
class StreamingCore {
public:
    // The engine is the owner's; the core fills and reads its work buffer.
    StreamingCore(StreamingCoreOwner& owner, FrameEngine& engine);
    ~StreamingCore();
    StreamingCore(const StreamingCore&) = delete;
    StreamingCore& operator=(const StreamingCore&) = delete;

    // Stream start with the stream's geometry, whose cbValue is the value format (2 for
    // 16-bit PCM, 4 for float). E_INVALIDARG for frames that would leave gaps,
    // E_OUTOFMEMORY when the carry-over cannot be had. While the engine captures, blocks
    // go out as they came in.
    HRESULT Start(const BlockGeometry& geometry);
    HRESULT Receive(IMediaSample* pSample);
    // Delivers what the block being filled holds; the end of the stream itself is the
    // owner's to pass on.
    void EndOfStream();
    // Drops the block being filled without delivering it.
    void Stop();

private:
    HRESULT ProcessOutputSample(IMediaSample* pOutSample);
    // Regular delivery of the full block held in m_pOutSample.
    HRESULT DeliverBlock();
    // Pads the block held in m_pOutSample, processes it whole and delivers the bytes that
    // were filled; for a short last sample and at the end of the stream.
    HRESULT DeliverPartialBlock();
    // Takes a fresh output sample, opening with the carry-over when one is pending.
    HRESULT OpenOutputSample(IMediaSample* pInput);
    void ReleaseOutputSample();

    StreamingCoreOwner& m_owner;
    FrameEngine& m_engine;

    // Stream geometry and format, fixed at stream start.
    int32_t m_cbValue = 0;
    int32_t m_nBlock = 0;
    int32_t m_nTail = 0;
    int32_t m_cbOverlap = 0;

    // Block assembly in the output sample being filled.
    IMediaSample* m_pOutSample = nullptr;
    BYTE* m_pBlock = nullptr;
    BYTE* m_pWrite = nullptr;
    bool m_bNeedOutput = true;
    bool m_bFirstBlock = true;
    bool m_bSyncPending = false;
    REFERENCE_TIME m_rtStart = 0;
    REFERENCE_TIME m_rtStop = 0;
    LONGLONG m_llMediaStart = 0;
    LONGLONG m_llMediaStop = 0;
    // Length of the stream's first discontinuity sample; it outlives the stream.
    LONG m_cbReference = 0;
    bool m_bShortSample = false;
    std::vector<BYTE> m_carryOver;  // m_cbOverlap bytes, sized at stream start
    bool m_bCarryPending = false;
};
