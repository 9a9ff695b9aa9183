// The filter object: construction, its interfaces and media types, the print's place, notices.
#include "host/vidivo.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "control/restprop.h"
#include "factory.h"
#include "host/identity.h"
#include "host/module_directory.h"
#include "objbase.h"
#include "winuser.h"

namespace {

// The 16-byte wave format header of a type, when it has one.
bool WaveHeader(const CMediaType& mt, WAVEFORMATEX* header) {
    if (mt.formattype != FORMAT_WaveFormatEx || !mt.pbFormat || mt.cbFormat < 16) return false;
    std::memset(header, 0, sizeof *header);
    std::memcpy(header, mt.pbFormat, 16);
    return true;
}

// The bytes of each value in the samples that the filter processes: 2 for 16-bit integer
// PCM, 4 for 32-bit float, 0 for anything else. Sources give the same samples in the
// extensible form (float always, PCM with more than two channels); that form counts when
// its sub-format and bit depths say exactly the same thing and its block is whole.
int ValueBytes(const CMediaType& mt) {
    WAVEFORMATEX wfx;
    if (!WaveHeader(mt, &wfx)) return 0;
    if (wfx.wFormatTag == WAVE_FORMAT_PCM) return wfx.wBitsPerSample == 16 ? 2 : 0;
    if (wfx.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) return wfx.wBitsPerSample == 32 ? 4 : 0;
    if (wfx.wFormatTag != WAVE_FORMAT_EXTENSIBLE) return 0;
    constexpr ULONG ExtraBytes = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    WAVEFORMATEXTENSIBLE ext;
    if (mt.cbFormat < sizeof ext) return 0;
    std::memcpy(&ext, mt.pbFormat, sizeof ext);
    if (ext.Format.cbSize < ExtraBytes) return 0;
    const WORD bits = ext.Format.wBitsPerSample;
    if (bits != ext.Samples.wValidBitsPerSample) return 0;
    if (ext.SubFormat == KSDATAFORMAT_SUBTYPE_PCM) return bits == 16 ? 2 : 0;
    if (ext.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) return bits == 32 ? 4 : 0;
    return 0;
}

// The directory of this module's file, with its trailing separator; empty when it cannot
// be found, and then the filter keeps no file.
#ifdef _WIN32
std::string DirectoryOfThisModule() {
    // The name is asked for in full: long paths, and paths outside the ANSI code page.
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = 0;
    for (;;) {
        length = GetModuleFileNameW(g_hInst, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return std::string();
        if (length < path.size()) break;
        if (path.size() >= 32768) return std::string();
        path.resize(path.size() * 2);
    }
    // The store takes UTF-8, as on every other platform.
    const int wide = static_cast<int>(length);
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path.data(), wide, nullptr,
                                         0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::string utf8(static_cast<size_t>(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path.data(), wide, utf8.data(), size,
                            nullptr, nullptr) != size)
        return std::string();
    return DirectoryOfModulePath(utf8);
}
#else
std::string DirectoryOfThisModule() {
    char path[4096] = {};
    const DWORD length = GetModuleFileNameA(g_hInst, path, sizeof path);
    if (length == 0 || length >= sizeof path) return std::string();
    return DirectoryOfModulePath(std::string_view(path, length));
}
#endif

}  // namespace

CUnknown* CRestorationFilter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    CRestorationFilter* filter = nullptr;
    try {
        filter = new CRestorationFilter(pUnk, phr);
    } catch (const std::bad_alloc&) {
        filter = nullptr;
    }
    if (!filter && phr) *phr = E_OUTOFMEMORY;
    return filter;
}

CRestorationFilter::CRestorationFilter(LPUNKNOWN pUnk, HRESULT* phr)
    : CTransformFilter(nullptr, pUnk, CLSID_RestorationFilter), CPersistStream(pUnk, phr) {
    // Defaults, no stream state and an empty print come from the members' initialisers.
    moduleDirectory = DirectoryOfThisModule();
    // Without its module's directory the filter has no file (an empty directory would
    // name one in whatever the current directory is): it starts as with a missing file.
    printPlaces = ChoosePrintPlaces(moduleDirectory);
    if (moduleDirectory.empty()) {
        noisePrint.Reset(0);
        runtime.noisePrintPresent = false;
    } else {
        const std::string& user = printPlaces.userFolder;
        runtime.noisePrintPresent =
            (!user.empty() && noisePrint.Load(user)) || noisePrint.Load(moduleDirectory);
    }
    runtime.noisePrintFrameSize = runtime.noisePrintPresent ? 2 * noisePrint.binCount : 0;
    // Allocates the model's working arrays once; stream start hands it the real ones.
    perceptual.Setup(sampleRate, settings.frameSize / 2, nullptr, nullptr);
    // The window tables are the module's, each built when a stream first selects it.
}

CRestorationFilter::~CRestorationFilter() = default;

STDMETHODIMP CRestorationFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IRestorationSettings)
        return GetInterface(static_cast<IRestorationSettings*>(this), ppv);
    if (riid == IID_ISpecifyPropertyPages)
        return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    if (riid == IID_IPersistStream) return GetInterface(static_cast<IPersistStream*>(this), ppv);
    return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CRestorationFilter::GetClassID(CLSID* pClsID) {
    if (!pClsID) return E_POINTER;
    *pClsID = CLSID_RestorationFilter;
    return S_OK;
}

STDMETHODIMP CRestorationFilter::GetPages(CAUUID* pPages) {
    if (!pPages) return E_POINTER;
    pPages->cElems = 1;
    pPages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pPages->pElems) {
        pPages->cElems = 0;
        return E_OUTOFMEMORY;
    }
    pPages->pElems[0] = CLSID_RestorationPropertyPage;
    return S_OK;
}

HRESULT CRestorationFilter::CheckInputType(const CMediaType* mtIn) {
    if (!mtIn) return E_POINTER;
    if (*mtIn->Type() != MEDIATYPE_Audio || mtIn->IsTemporalCompressed() || !ValueBytes(*mtIn))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CRestorationFilter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
    if (!mtIn || !mtOut) return E_POINTER;
    return *mtIn == *mtOut ? S_OK : E_FAIL;
}

HRESULT CRestorationFilter::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (!m_pInput->IsConnected()) return E_UNEXPECTED;
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    if (!pMediaType) return E_POINTER;
    *pMediaType = m_pInput->CurrentMediaType();
    return S_OK;
}

HRESULT CRestorationFilter::DecideBufferSize(IMemAllocator* pAllocator,
                                             ALLOCATOR_PROPERTIES* pProp) {
    if (!m_pInput->IsConnected()) return E_UNEXPECTED;
    if (!pAllocator || !pProp) return E_POINTER;
    if (pProp->cBuffers < 1) pProp->cBuffers = 1;
    pProp->cbBuffer = OutputBufferSize;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAllocator->SetProperties(pProp, &actual);
    if (FAILED(hr)) return hr;
    if (actual.cBuffers < pProp->cBuffers || actual.cbBuffer < pProp->cbBuffer) return E_FAIL;
    return S_OK;
}

HRESULT CRestorationFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) {
    WAVEFORMATEX wfx;
    if (pmt && WaveHeader(*pmt, &wfx)) {
        channelCount = wfx.nChannels;
        sampleRate = static_cast<int32_t>(wfx.nSamplesPerSec);
        // The extensible form carries its depth in the same field; a type that was never
        // checked keeps the old reading of it.
        const int valueBytes = ValueBytes(*pmt);
        m_cbValue = valueBytes ? valueBytes : wfx.wBitsPerSample / 8;
        CAutoLock lock(&m_csSettings);
        runtime.stereo = wfx.nChannels == 2;
    }
    CTransformFilter::SetMediaType(direction, pmt);
    if (m_pInput->IsConnected() && m_pOutput->IsConnected()) {
        FILTER_INFO info{};
        if (SUCCEEDED(QueryFilterInfo(&info)) && info.pGraph) {
            if (direction == PINDIR_OUTPUT && pmt && *pmt != m_pInput->CurrentMediaType())
                info.pGraph->Reconnect(m_pInput);
            info.pGraph->Release();
        }
    }
    return S_OK;
}

HRESULT CRestorationFilter::PostPageNotification(int32_t code) {
    CAutoLock lock(&m_csSettings);
    if (runtime.notifyWindow && IsWindow(runtime.notifyWindow))
        PostMessageW(runtime.notifyWindow, WM_COMMAND,
                     MAKEWPARAM(static_cast<WORD>(runtime.notifyId), static_cast<WORD>(code)), 0);
    return S_OK;
}
