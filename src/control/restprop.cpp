#include "control/restprop.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "commctrl.h"
#include "host/identity.h"

namespace {

constexpr int kFrameSizes[] = {1024, 2048, 4096, 8192, 16384};
constexpr int kFrameSizeCount = 5;
constexpr int kRuleCount = 25;
constexpr int kWindowCount = 3;
constexpr int kBandCount = 25;

const char* const kWindowNames[kWindowCount] = {"Hanning", "Blackman", "Blackman-Harris"};
const char* const kRuleNames[kRuleCount] = {
    "0 Null (identity transform)",
    "1 Wiener",
    "2 Power subtraction (pseudo-Wiener)",
    "3 EMSR",
    "4 EMSR <alpha>",
    "5 EMSR <alpha-past>",
    "6 EMSR <past>",
    "7 Percept. 25 bands Beerends law",
    "8 Percept. 25 bands Kokkinakis law",
    "9 Percept. 50 bands Beerends law",
    "A Percept. 50 bands Kokkinakis law",
    "B Percept. 100 bands Beerends law",
    "C Percept. 100 bands Kokkinakis law",
    "D Percept. (EMSR) 25 bands Beerends law",
    "E Percept. (EMSR) 25 bands Kokkinakis law",
    "F Percept. (EMSR) 50 bands Beerends law",
    "G Percept. (EMSR) 50 bands Kokkinakis law",
    "H Percept. (EMSR) 100 bands Beerends law",
    "I Percept. (EMSR) 100 bands Kokkinakis law",
    "J Percept. (Wolfe) 25 bands Beerends law",
    "K Percept. (Wolfe) 25 bands Kokkinakis law",
    "L Percept. (Wolfe) 50 bands Beerends law",
    "M Percept. (Wolfe) 50 bands Kokkinakis law",
    "N Percept. (Wolfe) 100 bands Beerends law",
    "O Percept. (Wolfe) 100 bands Kokkinakis law",
};

// Slider configuration: minimum, maximum, tick frequency, page size.
struct SliderRange {
    int min, max, ticFrequency, pageSize;
};
constexpr SliderRange kOverlapRange{40, 98, 10, 5};
// 0.2 dB a position, 30 = 0 dB; 61 rather than 60 so that the top reads +6.2 dB.
constexpr SliderRange kNoiseRange{0, 61, 6, 6};
constexpr SliderRange kAlphaRange{1, 36, 1, 2};
// 0.2 dB a position, 20 = 0 dB; 41 rather than 40 so that the end reads +4.2 dB.
constexpr SliderRange kBandRange{0, 41, 6, 6};

// The alpha slider follows alpha only for the Ephraim-Malah rules and their perceptual
// variants.
bool RuleUsesAlpha(int rule) { return (rule >= 3 && rule <= 6) || (rule >= 13 && rule <= 18); }

int FrameSizeIndex(int32_t frameSize) {
    for (int i = 0; i < kFrameSizeCount - 1; ++i)
        if (kFrameSizes[i] == frameSize) return i;
    return kFrameSizeCount - 1;
}

// Rounds to the nearest integer; values from outside (NaN, huge) land inside every
// slider's reach and are then clamped by the trackbar.
int Nearest(float x) {
    if (!std::isfinite(x)) return 0;
    if (x > 1.0e6f) return 1000000;
    if (x < -1.0e6f) return -1000000;
    return static_cast<int>(std::lround(x));
}

float DbStepToFactor(int steps) {
    float e = static_cast<float>(steps) * 0.2f * 0.1f;
    return static_cast<float>(std::pow(10.0, static_cast<double>(e)));
}

float FactorToDb(float factor) { return 10.0f * std::log10(factor); }

float NoisePositionToFactor(int pos) { return DbStepToFactor(pos - 30); }
int NoiseFactorToPosition(float factor) { return 30 + Nearest(FactorToDb(factor) / 0.2f); }
float BandPositionToFactor(int pos) { return DbStepToFactor(pos - 20); }
int BandFactorToPosition(float factor) { return 20 + Nearest(FactorToDb(factor) / 0.2f); }

float AlphaPositionToValue(int pos) {
    if (pos <= 8) return static_cast<float>(pos) * 0.1f;
    if (pos <= 27) return static_cast<float>(pos - 8) * 0.01f + 0.8f;
    return static_cast<float>(pos - 26) * 0.001f + 0.989f;
}

int AlphaValueToPosition(float a) {
    if (a <= 0.8f) return Nearest(a * 10.0f);
    if (a <= 0.99f) return 8 + Nearest((a - 0.8f) * 100.0f);
    return 27 + Nearest((a - 0.99f) * 1000.0f);
}

// The decimal text of the C runtime's _gcvt: `digits` significant digits, trailing zeros
// dropped, the decimal point always present.
void Gcvt(double value, int digits, char* text, size_t size) {
    std::snprintf(text, size, "%.*g", digits, value);
    if (!std::strpbrk(text, ".eEnN")) {
        size_t n = std::strlen(text);
        if (n + 1 < size) {
            text[n] = '.';
            text[n + 1] = 0;
        }
    }
}

// dB text: a bare "6." or "-6." gets its "0", so whole decibels read 6.0 and -6.0.
void FormatDb(float db, char* text, size_t size) {
    Gcvt(db, 2, text, size);
    size_t n = std::strlen(text);
    const char* digits = text[0] == '-' ? text + 1 : text;
    if (std::strlen(digits) == 2 && digits[0] >= '0' && digits[0] <= '9' && digits[1] == '.' &&
        n + 1 < size) {
        text[n] = '0';
        text[n + 1] = 0;
    }
}

std::u16string Widen(const char* text) {
    std::u16string out;
    for (const char* p = text; *p; ++p) out.push_back(static_cast<unsigned char>(*p));
    return out;
}

}  // namespace

CUnknown* CRestorationPropertyPage::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* page = new (std::nothrow) CRestorationPropertyPage(pUnk);
    if (!page && phr) *phr = E_OUTOFMEMORY;
    return page;
}

CRestorationPropertyPage::CRestorationPropertyPage(LPUNKNOWN pUnk)
    : CBasePropertyPage(nullptr, pUnk, IDD_RESTORATION_PAGE, IDS_RESTORATION_TITLE) {}

CRestorationPropertyPage::~CRestorationPropertyPage() {
    if (m_pSettings) m_pSettings->Release();
}

HRESULT CRestorationPropertyPage::OnConnect(IUnknown* pUnknown) {
    if (!pUnknown) return E_POINTER;
    if (m_pSettings) {
        m_pSettings->Release();
        m_pSettings = nullptr;
    }
    void* settings = nullptr;
    if (FAILED(pUnknown->QueryInterface(IID_IRestorationSettings, &settings)) || !settings)
        return E_NOINTERFACE;
    m_pSettings = static_cast<IRestorationSettings*>(settings);
    if (m_hwnd) {
        // The dialog may have been made while the page had no object, which leaves its
        // controls greyed (InitControls); the reload decides their states from here on.
        for (HWND c = GetWindow(m_hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            if (GetWindowLongW(c, GWL_STYLE) & WS_TABSTOP) EnableWindow(c, TRUE);
        m_pSettings->SetNotifyWindow(m_hwnd, IDC_FILTER_NOTIFY);
        UpdateControls(0);
    }
    return S_OK;
}

HRESULT CRestorationPropertyPage::OnDisconnect() {
    if (!m_pSettings) return E_UNEXPECTED;
    if (m_hwnd) m_pSettings->SetNotifyWindow(m_hwnd, 0);
    m_pSettings->Release();
    m_pSettings = nullptr;
    return S_OK;
}

INT_PTR CRestorationPropertyPage::OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam,
                                                   LPARAM lParam) {
    switch (uMsg) {
        case WM_INITDIALOG:
            m_hwnd = hwnd;
            if (m_pSettings) m_pSettings->SetNotifyWindow(m_hwnd, IDC_FILTER_NOTIFY);
            InitControls();
            UpdateControls(0);
            return 1;
        case WM_DESTROY:
            if (m_pSettings) m_pSettings->SetNotifyWindow(hwnd, 0);
            return 1;
        case WM_COMMAND:
            if (m_pSettings) OnCommand(LOWORD(wParam), HIWORD(wParam));
            return 1;
        case WM_HSCROLL:
        case WM_VSCROLL:
            if (m_pSettings) OnScroll(uMsg, reinterpret_cast<HWND>(lParam));
            return 1;
        default:
            return 0;
    }
}

void CRestorationPropertyPage::OnCommand(int id, int code) {
    auto checked = [&](int box) -> uint8_t {
        return IsDlgButtonChecked(m_hwnd, box) == BST_CHECKED ? 1 : 0;
    };
    auto selection = [&](int list) {
        return static_cast<int>(SendDlgItemMessageW(m_hwnd, list, CB_GETCURSEL, 0, 0));
    };
    switch (id) {
        case IDC_FILTER_NOTIFY:
            UpdateControls(0);
            return;
        case IDC_GET_NOISEPRINT:
            m_pSettings->SetCaptureNoisePrint(checked(IDC_GET_NOISEPRINT));
            UpdateControls(0);
            return;
        case IDC_ABOUT:
            ShowAbout();
            UpdateControls(IDC_ABOUT);
            return;
        case IDC_KEEP_ONLY_NOISE:
            m_pSettings->SetKeepOnlyNoise(checked(IDC_KEEP_ONLY_NOISE));
            UpdateControls(IDC_KEEP_ONLY_NOISE);
            return;
        case IDC_RESET_NOISEPRINT:
            m_pSettings->ResetNoisePrint();
            UpdateControls(0);
            return;
        default:
            break;
    }
    // A list's entry is only looked up when one of its entries is selected.
    if (code == CBN_SELCHANGE && id == IDC_WINDOW) {
        int index = selection(IDC_WINDOW);
        if (index >= 0 && index < kWindowCount)
            m_pSettings->SetWindowType(static_cast<int8_t>(index));
    } else if (code == CBN_SELCHANGE && id == IDC_RULE) {
        int index = selection(IDC_RULE);
        if (index >= 0 && index < kRuleCount) {
            m_pSettings->SetRule(static_cast<int8_t>(index));
            EnableWindow(GetDlgItem(m_hwnd, IDC_ALPHA), RuleUsesAlpha(index));
        }
    } else if (code == CBN_SELCHANGE && id == IDC_FRAME_SIZE) {
        int index = selection(IDC_FRAME_SIZE);
        if (index >= 0 && index < kFrameSizeCount) {
            m_pSettings->SetFrameSize(kFrameSizes[index]);
            // The hop was computed for the old size; the overlap shown sets it again.
            auto overlap = SendDlgItemMessageW(m_hwnd, IDC_OVERLAP, TBM_GETPOS, 0, 0);
            m_pSettings->SetOverlap(static_cast<int8_t>(overlap));
        }
    }
    UpdateControls(id);
}

void CRestorationPropertyPage::OnScroll(UINT uMsg, HWND control) {
    const int id = GetDlgCtrlID(control);
    // Dragging sends a stream of notifications; each takes the thumb's current position.
    const int pos = static_cast<int>(SendMessageW(control, TBM_GETPOS, 0, 0));
    if (uMsg == WM_HSCROLL) {
        if (id == IDC_OVERLAP)
            m_pSettings->SetOverlap(static_cast<int8_t>(pos));
        else if (id == IDC_NOISE_OVERESTIMATION)
            m_pSettings->SetNoiseOverestimation(NoisePositionToFactor(pos));
    } else {
        if (id == IDC_ALPHA)
            m_pSettings->SetEmsrAlpha(AlphaPositionToValue(pos));
        else if (id >= IDC_BAND_FIRST && id <= IDC_BAND_LAST)
            m_pSettings->SetBandOverestimation(static_cast<int8_t>(id - (IDC_BAND_FIRST - 1)),
                                               BandPositionToFactor(pos));
    }
    UpdateControls(id);
}

void CRestorationPropertyPage::InitControls() {
    auto configure = [&](int id, const SliderRange& r) {
        HWND slider = GetDlgItem(m_hwnd, id);
        SendMessageW(slider, TBM_SETRANGEMIN, FALSE, r.min);
        SendMessageW(slider, TBM_SETRANGEMAX, TRUE, r.max);
        SendMessageW(slider, TBM_SETTICFREQ, static_cast<WPARAM>(r.ticFrequency), 0);
        SendMessageW(slider, TBM_SETPAGESIZE, 0, r.pageSize);
    };
    configure(IDC_OVERLAP, kOverlapRange);
    configure(IDC_NOISE_OVERESTIMATION, kNoiseRange);
    configure(IDC_ALPHA, kAlphaRange);
    for (int id = IDC_BAND_FIRST; id <= IDC_BAND_LAST; ++id) configure(id, kBandRange);

    auto fill = [&](int id, const char* const* names, int count) {
        for (int i = 0; i < count; ++i) {
            std::u16string name = Widen(names[i]);
            SendDlgItemMessageW(m_hwnd, id, CB_ADDSTRING, 0,
                                reinterpret_cast<LPARAM>(name.c_str()));
        }
    };
    for (int size : kFrameSizes) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", size);
        std::u16string name = Widen(text);
        SendDlgItemMessageW(m_hwnd, IDC_FRAME_SIZE, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(name.c_str()));
    }
    fill(IDC_WINDOW, kWindowNames, kWindowCount);
    fill(IDC_RULE, kRuleNames, kRuleCount);

    if (!m_pSettings) {
        // A frame that activates the page before giving it an object: the lists are
        // filled but nothing is selected, and every control that would act is greyed
        // until an object arrives (OnConnect).
        for (HWND c = GetWindow(m_hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            if (GetWindowLongW(c, GWL_STYLE) & WS_TABSTOP) EnableWindow(c, FALSE);
        return;
    }
    int32_t frameSize = 0;
    int8_t window = 0, rule = 0;
    m_pSettings->GetFrameSize(&frameSize);
    m_pSettings->GetWindowType(&window);
    m_pSettings->GetRule(&rule);
    SendDlgItemMessageW(m_hwnd, IDC_FRAME_SIZE, CB_SETCURSEL,
                        static_cast<WPARAM>(FrameSizeIndex(frameSize)), 0);
    SendDlgItemMessageW(m_hwnd, IDC_WINDOW, CB_SETCURSEL, static_cast<WPARAM>(window), 0);
    SendDlgItemMessageW(m_hwnd, IDC_RULE, CB_SETCURSEL, static_cast<WPARAM>(rule), 0);
    EnableWindow(GetDlgItem(m_hwnd, IDC_ALPHA), RuleUsesAlpha(rule));
}

void CRestorationPropertyPage::SetDbLabel(int id, float factor) {
    char text[32];
    FormatDb(FactorToDb(factor), text, sizeof text);
    SetDlgItemTextW(m_hwnd, id, Widen(text).c_str());
}

void CRestorationPropertyPage::ApplyCaptureStates() {
    uint8_t capture = 0;
    int8_t rule = 0;
    m_pSettings->GetCaptureNoisePrint(&capture);
    m_pSettings->GetRule(&rule);
    for (int id : {IDC_RULE, IDC_KEEP_ONLY_NOISE, IDC_NOISE_OVERESTIMATION, IDC_RESET_NOISEPRINT})
        EnableWindow(GetDlgItem(m_hwnd, id), !capture);
    EnableWindow(GetDlgItem(m_hwnd, IDC_ALPHA), !capture && RuleUsesAlpha(rule));
}

void CRestorationPropertyPage::UpdateControls(int id) {
    if (!m_pSettings || !m_hwnd) return;
    if (id == IDC_FILTER_NOTIFY) id = 0;
    char text[32];
    auto setPos = [&](int slider, int pos) {
        SendDlgItemMessageW(m_hwnd, slider, TBM_SETPOS, TRUE, pos);
    };
    auto overlapLabel = [&](int8_t* overlap) {
        m_pSettings->GetOverlap(overlap);
        std::snprintf(text, sizeof text, "%d %%", *overlap);
        SetDlgItemTextW(m_hwnd, IDC_OVERLAP_LABEL, Widen(text).c_str());
    };
    auto noiseLabel = [&](float* factor) {
        m_pSettings->GetNoiseOverestimation(factor);
        SetDbLabel(IDC_NOISE_OVERESTIMATION_LABEL, *factor);
    };
    auto alphaLabel = [&](float* alpha) {
        m_pSettings->GetEmsrAlpha(alpha);
        Gcvt(*alpha, 4, text, sizeof text);
        SetDlgItemTextW(m_hwnd, IDC_ALPHA_LABEL, Widen(text).c_str());
    };
    auto keepBox = [&] {
        uint8_t keep = 0;
        m_pSettings->GetKeepOnlyNoise(&keep);
        CheckDlgButton(m_hwnd, IDC_KEEP_ONLY_NOISE, keep ? BST_CHECKED : BST_UNCHECKED);
    };

    if (id != 0) {
        int8_t overlap;
        float value;
        if (id == IDC_OVERLAP)
            overlapLabel(&overlap);
        else if (id == IDC_NOISE_OVERESTIMATION)
            noiseLabel(&value);
        else if (id == IDC_ALPHA)
            alphaLabel(&value);
        else if (id >= IDC_BAND_FIRST && id <= IDC_BAND_LAST)
            UpdateBandControls(id - (IDC_BAND_FIRST - 1), id);
        else if (id == IDC_GET_NOISEPRINT)
            ApplyCaptureStates();
        else if (id == IDC_KEEP_ONLY_NOISE)
            keepBox();
        return;
    }

    int8_t rule = 0, window = 0, overlap = 0;
    int32_t frameSize = 0;
    m_pSettings->GetRule(&rule);
    m_pSettings->GetWindowType(&window);
    m_pSettings->GetFrameSize(&frameSize);
    SendDlgItemMessageW(m_hwnd, IDC_RULE, CB_SETCURSEL, static_cast<WPARAM>(rule), 0);
    SendDlgItemMessageW(m_hwnd, IDC_WINDOW, CB_SETCURSEL, static_cast<WPARAM>(window), 0);
    SendDlgItemMessageW(m_hwnd, IDC_FRAME_SIZE, CB_SETCURSEL,
                        static_cast<WPARAM>(FrameSizeIndex(frameSize)), 0);

    overlapLabel(&overlap);
    setPos(IDC_OVERLAP, overlap);

    float noise = 1.0f;
    noiseLabel(&noise);
    setPos(IDC_NOISE_OVERESTIMATION, NoiseFactorToPosition(noise));

    float alpha = 0.0f;
    alphaLabel(&alpha);
    setPos(IDC_ALPHA, AlphaValueToPosition(alpha));

    for (int band = 1; band <= kBandCount; ++band) UpdateBandControls(band, 0);

    uint8_t capture = 0;
    m_pSettings->GetCaptureNoisePrint(&capture);
    CheckDlgButton(m_hwnd, IDC_GET_NOISEPRINT, capture ? BST_CHECKED : BST_UNCHECKED);
    ApplyCaptureStates();

    keepBox();

    uint8_t streaming = 0;
    m_pSettings->GetStreaming(&streaming);
    for (int c : {IDC_FRAME_SIZE, IDC_OVERLAP, IDC_RESET_NOISEPRINT, IDC_GET_NOISEPRINT})
        EnableWindow(GetDlgItem(m_hwnd, c), !streaming);

    uint8_t present = 0;
    int32_t printSize = 0;
    m_pSettings->GetNoisePrintInfo(&present, &printSize);
    if (present)
        std::snprintf(text, sizeof text, "Present (%d)", printSize);
    else
        std::snprintf(text, sizeof text, "Not present");
    SetDlgItemTextW(m_hwnd, IDC_NOISEPRINT_STATUS, Widen(text).c_str());

    // The channel label describes the running (or last) stream, so it only changes
    // while one runs.
    if (streaming) {
        uint8_t stereo = 0;
        m_pSettings->GetStereo(&stereo);
        SetDlgItemTextW(m_hwnd, IDC_CHANNELS, stereo ? u"Stereo" : u"Mono");
    }
}

void CRestorationPropertyPage::UpdateBandControls(int band, int id) {
    float factor = 1.0f;
    m_pSettings->GetBandOverestimation(band, &factor);
    int control = id;
    if (id == 0) {
        control = IDC_BAND_FIRST - 1 + band;
        SendDlgItemMessageW(m_hwnd, control, TBM_SETPOS, TRUE, BandFactorToPosition(factor));
    }
    if (GetDlgItem(m_hwnd, control)) SetDbLabel(control + kBandCount, factor);
}

void CRestorationPropertyPage::ShowAbout() {
    const std::u16string text =
        u"Zirido Restoration tool rel. 3.1\n\n"
        u"The filter treats all channels of a stream as one signal and does not separate "
        u"them: process one channel at a time (for stereo, clean the left and the right "
        u"channel as two mono streams).\n\n"
        u"Perceptual filter is tuned for 2048 window size and 44100 Hz sampling rate.\n\n"
        u"100 band with 1024 window size is not valid (perform no filtering).";
    MessageBoxW(m_hwnd, text.c_str(), ThisBuild().filterName, MB_OK | MB_ICONINFORMATION);
}
