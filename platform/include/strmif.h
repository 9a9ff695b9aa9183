// Media-graph interfaces with their public method sets, in their public order.
#pragma once

#include "persist.h"
#include "unknwn.h"

// Integers as wide as a pointer. The event and semaphore handles below are therefore plain numbers
// here, and the compiler will not stop one being passed for the other.
typedef uintptr_t DWORD_PTR;
// winuser.h repeats this alias; both must stay intptr_t for the two headers to be included
// together.
typedef intptr_t LONG_PTR;
typedef DWORD_PTR HEVENT;
typedef DWORD_PTR HSEMAPHORE;

extern const IID IID_IMediaFilter;
extern const IID IID_IBaseFilter;
extern const IID IID_IPin;
extern const IID IID_IMemInputPin;
extern const IID IID_IEnumPins;
extern const IID IID_IEnumMediaTypes;
extern const IID IID_IEnumFilters;
extern const IID IID_IMediaSample;
extern const IID IID_IMemAllocator;
extern const IID IID_IFilterGraph;
extern const IID IID_IAMovieSetup;
extern const IID IID_IReferenceClock;
extern const IID IID_IMediaEventSink;

// Additional media-graph result codes.
#define VFW_E_NO_CLOCK MakeHResult(0x80040213u)
#define VFW_E_STATE_CHANGED MakeHResult(0x80040223u)
#define VFW_E_NOT_PAUSED MakeHResult(0x80040225u)
#define VFW_E_NOT_RUNNING MakeHResult(0x80040226u)
#define VFW_E_TIMEOUT MakeHResult(0x8004022Eu)
#define VFW_E_CIRCULAR_GRAPH MakeHResult(0x80040231u)
#define VFW_E_SAMPLE_TIME_NOT_SET MakeHResult(0x80040249u)
#define VFW_E_MEDIA_TIME_NOT_SET MakeHResult(0x80040251u)
#define VFW_E_NOT_IN_GRAPH MakeHResult(0x8004025Fu)
// The top bit is clear, so this one passes SUCCEEDED, unlike the VFW_E_ codes around it. Code that
// needs a stop time has to compare for it explicitly.
#define VFW_S_NO_STOP_TIME MakeHResult(0x00040270u)

// Event codes a filter reports to the graph.
#define EC_COMPLETE 0x01
#define EC_USERABORT 0x02
#define EC_ERRORABORT 0x03

// GetBuffer flags.
#define AM_GBF_PREVFRAMESKIPPED 1
#define AM_GBF_NOTASYNCPOINT 2
#define AM_GBF_NOWAIT 4

// Array sizes in characters, terminator included: a name can hold at most 127 characters.
#define MAX_PIN_NAME 128
#define MAX_FILTER_NAME 128

// The structure owns two things beyond its own bytes: the block at pbFormat and a reference in
// pUnk. A plain assignment copies only the pointers, so a real copy needs its own format block and
// an AddRef on a non-null pUnk; otherwise both copies would free the same memory.
struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    // Length of the block at pbFormat in bytes. Check it before casting: a WAVEFORMATEX needs at
    // least 18 bytes and a WAVEFORMATEXTENSIBLE 40.
    ULONG cbFormat;
    BYTE* pbFormat;
};

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };
enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

// Used both for a request and for the answer, which may differ. Size work by the properties the
// allocator reports back, not by those asked for.
struct ALLOCATOR_PROPERTIES {
    LONG cBuffers;
    LONG cbBuffer;
    LONG cbAlign;
    LONG cbPrefix;
};

enum QualityMessageType { Famine = 0, Flood = 1 };
struct Quality {
    // Proportion is in thousandths of the present rate: 1000 means no change, 500 asks for half as
    // much data.
    QualityMessageType Type;
    LONG Proportion;
    // Times are in units of 100 nanoseconds, so a sample that is 20 ms late has 200000 here.
    REFERENCE_TIME Late;
    REFERENCE_TIME TimeStamp;
};

// The structures and interfaces below point to one another, as IPin does to IEnumMediaTypes, so
// the names must be known before the full definitions.
struct IBaseFilter;
struct IFilterGraph;
struct IEnumMediaTypes;
struct IEnumPins;
struct IEnumFilters;
struct IMemAllocator;

struct PIN_INFO {
    // A filled-in pFilter carries a reference that the caller must release, even when only the
    // name or direction was wanted.
    IBaseFilter* pFilter;
    PIN_DIRECTION dir;
    WCHAR achName[MAX_PIN_NAME];
};

struct FILTER_INFO {
    WCHAR achName[MAX_FILTER_NAME];
    // Null while the filter is in no graph; otherwise it holds a reference for the caller to
    // release.
    IFilterGraph* pGraph;
};

struct IReferenceClock : public IUnknown {
    STDMETHOD(GetTime)(REFERENCE_TIME* pTime) PURE;
    // The event falls due at baseTime + streamTime. With a base of 50000000 and a stream time of
    // 10000000, it is signalled when the clock reads 60000000. The cookie is what Unadvise takes
    // to cancel the request.
    STDMETHOD(AdviseTime)
    (REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
     DWORD_PTR* pdwAdviseCookie) PURE;
    STDMETHOD(AdvisePeriodic)
    (REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
     DWORD_PTR* pdwAdviseCookie) PURE;
    STDMETHOD(Unadvise)(DWORD_PTR dwAdviseCookie) PURE;

protected:
    ~IReferenceClock() = default;
};

struct IPin : public IUnknown {
    // Called on the pin that starts the connection, which then offers the type to its peer through
    // ReceiveConnection. Both pins must record the connection, and Disconnect must likewise be
    // called on each of them.
    STDMETHOD(Connect)(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) PURE;
    STDMETHOD(ReceiveConnection)(IPin* pConnector, const AM_MEDIA_TYPE* pmt) PURE;
    STDMETHOD(Disconnect)() PURE;
    STDMETHOD(ConnectedTo)(IPin** pPin) PURE;
    STDMETHOD(ConnectionMediaType)(AM_MEDIA_TYPE* pmt) PURE;
    STDMETHOD(QueryPinInfo)(PIN_INFO* pInfo) PURE;
    STDMETHOD(QueryDirection)(PIN_DIRECTION* pPinDir) PURE;
    STDMETHOD(QueryId)(LPWSTR* Id) PURE;
    // S_FALSE is a refusal yet passes SUCCEEDED; only S_OK means the type is accepted.
    STDMETHOD(QueryAccept)(const AM_MEDIA_TYPE* pmt) PURE;
    STDMETHOD(EnumMediaTypes)(IEnumMediaTypes** ppEnum) PURE;
    STDMETHOD(QueryInternalConnections)(IPin** apPin, ULONG* nPin) PURE;
    STDMETHOD(EndOfStream)() PURE;
    // BeginFlush makes a pin refuse data and lets waiting calls return; EndFlush makes it accept
    // data again. The two must come in pairs, or the stream stays blocked.
    STDMETHOD(BeginFlush)() PURE;
    STDMETHOD(EndFlush)() PURE;
    STDMETHOD(NewSegment)(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) PURE;

protected:
    ~IPin() = default;
};

struct IEnumPins : public IUnknown {
    // S_FALSE means fewer pins than requested, and pcFetched says how many. Each pin returned
    // carries a reference for the caller to release.
    STDMETHOD(Next)(ULONG cPins, IPin** ppPins, ULONG* pcFetched) PURE;
    STDMETHOD(Skip)(ULONG cPins) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumPins** ppEnum) PURE;

protected:
    ~IEnumPins() = default;
};

struct IEnumMediaTypes : public IUnknown {
    // Each returned type is task memory with a format block of its own, so the caller frees both
    // the block and the structure.
    STDMETHOD(Next)(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) PURE;
    STDMETHOD(Skip)(ULONG cMediaTypes) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumMediaTypes** ppEnum) PURE;

protected:
    ~IEnumMediaTypes() = default;
};

struct IEnumFilters : public IUnknown {
    STDMETHOD(Next)(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) PURE;
    STDMETHOD(Skip)(ULONG cFilters) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumFilters** ppEnum) PURE;

protected:
    ~IEnumFilters() = default;
};

struct IFilterGraph : public IUnknown {
    STDMETHOD(AddFilter)(IBaseFilter* pFilter, LPCWSTR pName) PURE;
    STDMETHOD(RemoveFilter)(IBaseFilter* pFilter) PURE;
    STDMETHOD(EnumFilters)(IEnumFilters** ppEnum) PURE;
    STDMETHOD(FindFilterByName)(LPCWSTR pName, IBaseFilter** ppFilter) PURE;
    STDMETHOD(ConnectDirect)(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) PURE;
    STDMETHOD(Reconnect)(IPin* ppin) PURE;
    STDMETHOD(Disconnect)(IPin* ppin) PURE;
    STDMETHOD(SetDefaultSyncSource)() PURE;

protected:
    ~IFilterGraph() = default;
};

// Calls go by position in the method table, so the base chain matters: IUnknown takes slots 0 to
// 2, GetClassID slot 3, and Stop slot 4. Adding, removing or moving a method in a base shifts
// every slot after it.
struct IMediaFilter : public IPersist {
    STDMETHOD(Stop)() PURE;
    STDMETHOD(Pause)() PURE;
    // tStart is the clock time at which stream time is zero. A sample stamped 10000000 is thus due
    // at tStart + 10000000.
    STDMETHOD(Run)(REFERENCE_TIME tStart) PURE;
    STDMETHOD(GetState)(DWORD dwMilliSecsTimeout, FILTER_STATE* State) PURE;
    STDMETHOD(SetSyncSource)(IReferenceClock* pClock) PURE;
    STDMETHOD(GetSyncSource)(IReferenceClock** pClock) PURE;

protected:
    ~IMediaFilter() = default;
};

struct IBaseFilter : public IMediaFilter {
    STDMETHOD(EnumPins)(IEnumPins** ppEnum) PURE;
    STDMETHOD(FindPin)(LPCWSTR Id, IPin** ppPin) PURE;
    STDMETHOD(QueryFilterInfo)(FILTER_INFO* pInfo) PURE;
    // A null pGraph tells the filter that it is leaving. The graph already holds its filters, so a
    // filter keeps this pointer without AddRef; a counted one would form a cycle that never gets
    // released.
    STDMETHOD(JoinFilterGraph)(IFilterGraph* pGraph, LPCWSTR pName) PURE;
    STDMETHOD(QueryVendorInfo)(LPWSTR* pVendorInfo) PURE;

protected:
    ~IBaseFilter() = default;
};

struct IMediaSample : public IUnknown {
    STDMETHOD(GetPointer)(BYTE** ppBuffer) PURE;
    // Capacity of the buffer in bytes, returned directly and not as an HRESULT.
    // GetActualDataLength gives the part that holds data, which must not exceed it.
    STDMETHOD_(LONG, GetSize)() PURE;
    STDMETHOD(GetTime)(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) PURE;
    STDMETHOD(SetTime)(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) PURE;
    // The getter and setter use opposite conventions: SetSyncPoint takes TRUE (1) for yes, while
    // this returns S_OK (0) for yes and S_FALSE (1) for no. Compare with S_OK; the same goes for
    // IsPreroll and IsDiscontinuity.
    STDMETHOD(IsSyncPoint)() PURE;
    STDMETHOD(SetSyncPoint)(BOOL bIsSyncPoint) PURE;
    STDMETHOD(IsPreroll)() PURE;
    STDMETHOD(SetPreroll)(BOOL bIsPreroll) PURE;
    STDMETHOD_(LONG, GetActualDataLength)() PURE;
    STDMETHOD(SetActualDataLength)(LONG length) PURE;
    // Yields a type only when the format changes with this sample; otherwise S_FALSE and a null
    // pointer. A returned type belongs to the caller.
    STDMETHOD(GetMediaType)(AM_MEDIA_TYPE** ppMediaType) PURE;
    STDMETHOD(SetMediaType)(AM_MEDIA_TYPE* pMediaType) PURE;
    STDMETHOD(IsDiscontinuity)() PURE;
    STDMETHOD(SetDiscontinuity)(BOOL bDiscontinuity) PURE;
    STDMETHOD(GetMediaTime)(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) PURE;
    STDMETHOD(SetMediaTime)(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) PURE;

protected:
    ~IMediaSample() = default;
};

struct IMemAllocator : public IUnknown {
    // Sizes are settled first, then Commit makes the buffers available, then GetBuffer hands them
    // out. After Decommit, GetBuffer fails until the next Commit.
    STDMETHOD(SetProperties)(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) PURE;
    STDMETHOD(GetProperties)(ALLOCATOR_PROPERTIES* pProps) PURE;
    STDMETHOD(Commit)() PURE;
    STDMETHOD(Decommit)() PURE;
    STDMETHOD(GetBuffer)
    (IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
     DWORD dwFlags) PURE;
    STDMETHOD(ReleaseBuffer)(IMediaSample* pBuffer) PURE;

protected:
    ~IMemAllocator() = default;
};

struct IMemInputPin : public IUnknown {
    STDMETHOD(GetAllocator)(IMemAllocator** ppAllocator) PURE;
    STDMETHOD(NotifyAllocator)(IMemAllocator* pAllocator, BOOL bReadOnly) PURE;
    STDMETHOD(GetAllocatorRequirements)(ALLOCATOR_PROPERTIES* pProps) PURE;
    STDMETHOD(Receive)(IMediaSample* pSample) PURE;
    // nSamplesProcessed matters when the call stops early, because it tells the sender how many
    // samples were taken.
    STDMETHOD(ReceiveMultiple)
    (IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) PURE;
    STDMETHOD(ReceiveCanBlock)() PURE;

protected:
    ~IMemInputPin() = default;
};

struct IAMovieSetup : public IUnknown {
    STDMETHOD(Register)() PURE;
    STDMETHOD(Unregister)() PURE;

protected:
    ~IAMovieSetup() = default;
};

// How filters report events (end of stream, errors) to the graph that holds them.
struct IMediaEventSink : public IUnknown {
    // The meaning of both parameters depends on EventCode. They are pointer-wide so that an event
    // can pass an address as well as a number.
    STDMETHOD(Notify)(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) PURE;

protected:
    ~IMediaEventSink() = default;
};
