// The property page in a real property frame under Wine, driven through window messages as
// a user's clicks and drags send them:
//   page_check <voruziR4|rodaveR3> <work directory> <ready file> <done file>
// Once the page shows the result of a capture, the program writes the screen rectangle of
// the frame's client area ("x y width height") to the ready file and keeps the frame open
// until the done file appears (the calling script takes its screenshot in between). The
// module must be registered; its noise print file beside the DLL is removed first.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>
#include <commctrl.h>
#include <dshow.h>
#include <olectl.h>

#include "control/restprop.h"
#include "graph_support.h"
#include "win_builds.h"
#include "win_check.h"

namespace {

constexpr DWORD Patience = 10000;  // ms for a window, a reply or a reload

// A message to a window of the frame's thread; a page that hangs fails the check instead
// of the program.
LRESULT Send(HWND to, UINT msg, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(to, msg, wParam, lParam, SMTO_NORMAL, Patience, &result)) {
        CHECK(false, "message 0x%x to window %p got no answer", msg, static_cast<void*>(to));
        return 0;
    }
    return static_cast<LRESULT>(result);
}

std::wstring ClassOf(HWND w) {
    wchar_t name[64] = {};
    GetClassNameW(w, name, 64);
    return name;
}

std::wstring TextOf(HWND w) {
    wchar_t text[128] = {};
    Send(w, WM_GETTEXT, 128, reinterpret_cast<LPARAM>(text));
    return text;
}

template <class Pred>
bool WaitFor(Pred done, DWORD ms = Patience) {
    for (DWORD waited = 0; waited < ms; waited += 20) {
        if (done()) return true;
        Sleep(20);
    }
    return done();
}

struct FrameSearch {
    HWND frame = nullptr;
    HWND page = nullptr;
};

BOOL CALLBACK FindRuleList(HWND w, LPARAM p) {
    auto* s = reinterpret_cast<FrameSearch*>(p);
    if (GetDlgCtrlID(w) == IDC_RULE && _wcsicmp(ClassOf(w).c_str(), L"ComboBox") == 0) {
        s->page = GetParent(w);
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK FindFrame(HWND w, LPARAM p) {
    auto* s = reinterpret_cast<FrameSearch*>(p);
    if (!IsWindowVisible(w)) return TRUE;
    EnumChildWindows(w, FindRuleList, p);
    if (s->page) {
        s->frame = w;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK FindButton(HWND w, LPARAM p) {
    auto* want = reinterpret_cast<std::pair<std::wstring, HWND>*>(p);
    std::wstring text = TextOf(w);
    std::wstring plain;
    for (wchar_t c : text)
        if (c != L'&') plain += c;
    if (_wcsicmp(ClassOf(w).c_str(), L"Button") == 0 &&
        _wcsicmp(plain.c_str(), want->first.c_str()) == 0) {
        want->second = w;
        return FALSE;
    }
    return TRUE;
}

HWND FrameButton(HWND frame, const wchar_t* text) {
    std::pair<std::wstring, HWND> want{text, nullptr};
    EnumChildWindows(frame, FindButton, reinterpret_cast<LPARAM>(&want));
    return want.second;
}

// A user's drag of a slider ends with the thumb at `pos` and a final notification.
void DragSlider(HWND page, int id, int pos) {
    HWND slider = GetDlgItem(page, id);
    const bool vertical = GetWindowLongW(slider, GWL_STYLE) & TBS_VERT;
    Send(slider, TBM_SETPOS, TRUE, pos);
    Send(page, vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, pos),
         reinterpret_cast<LPARAM>(slider));
}

// A user's pick from a drop-down list.
void PickEntry(HWND page, int id, int index) {
    HWND list = GetDlgItem(page, id);
    Send(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    Send(page, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

void Click(HWND page, int id) { Send(GetDlgItem(page, id), BM_CLICK, 0, 0); }

bool Checked(HWND page, int id) {
    return Send(GetDlgItem(page, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

std::wstring Label(HWND page, int id) { return TextOf(GetDlgItem(page, id)); }

// The page made in a window of this program before anything else in the process has
// touched the common controls: its sliders must exist all the same.
void CheckPageInOwnWindow(const WinBuild& b, IUnknown* filter) {
    ComPtr<IPropertyPage> page;
    if (!CHECK_HR(CoCreateInstance(b.identity->pageClsid, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IPropertyPage, page.OutVoid())))
        return;
    // Wine finds a common-controls class on demand, Windows does not: the page must have
    // brought the common controls into the process before any window asks for a trackbar.
    CHECK(GetModuleHandleW(L"comctl32.dll"),
          "the page exists but the common controls are not initialised in the process");
    HWND host = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 700, 600, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
    IUnknown* objects[] = {filter};
    CHECK_HR(page->SetObjects(1, objects));
    const RECT r{0, 0, 640, 520};
    HRESULT hr = page->Activate(host, &r, FALSE);
    CHECK(hr == S_OK, "the page's dialog could not be made in a plain window: 0x%08lx",
          static_cast<unsigned long>(hr));
    if (hr == S_OK) {
        FrameSearch s;
        EnumChildWindows(host, FindRuleList, reinterpret_cast<LPARAM>(&s));
        HWND slider = s.page ? GetDlgItem(s.page, IDC_OVERLAP) : nullptr;
        CHECK(slider && ClassOf(slider) == L"msctls_trackbar32", "no overlap trackbar");
        page->Deactivate();
    }
    page->SetObjects(0, nullptr);
    DestroyWindow(host);
}

void CheckControls(HWND page) {
    struct Expected {
        int id;
        const wchar_t* cls;
    };
    std::vector<Expected> expected = {{IDC_RULE, L"ComboBox"},
                                      {IDC_WINDOW, L"ComboBox"},
                                      {IDC_FRAME_SIZE, L"ComboBox"},
                                      {IDC_OVERLAP, L"msctls_trackbar32"},
                                      {IDC_NOISE_OVERESTIMATION, L"msctls_trackbar32"},
                                      {IDC_ALPHA, L"msctls_trackbar32"},
                                      {IDC_GET_NOISEPRINT, L"Button"},
                                      {IDC_KEEP_ONLY_NOISE, L"Button"},
                                      {IDC_RESET_NOISEPRINT, L"Button"},
                                      {IDC_ABOUT, L"Button"},
                                      {IDC_NOISEPRINT_STATUS, L"Static"},
                                      {IDC_CHANNELS, L"Static"}};
    for (int id = IDC_BAND_FIRST; id <= IDC_BAND_LAST; ++id)
        expected.push_back({id, L"msctls_trackbar32"});
    for (const Expected& e : expected) {
        HWND c = GetDlgItem(page, e.id);
        CHECK(c && _wcsicmp(ClassOf(c).c_str(), e.cls) == 0, "control %d: class '%s'", e.id,
              c ? Narrow(ClassOf(c).c_str()).c_str() : "(none)");
    }
    int children = 0, trackbars = 0;
    for (HWND c = GetWindow(page, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        ++children;
        trackbars += ClassOf(c) == L"msctls_trackbar32";
    }
    CHECK(children == 104 && trackbars == 28, "%d controls, %d trackbars", children, trackbars);
    CHECK(Send(GetDlgItem(page, IDC_RULE), CB_GETCOUNT, 0, 0) == 25, "rule list entries");
    CHECK(Send(GetDlgItem(page, IDC_NOISE_OVERESTIMATION), TBM_GETRANGEMAX, 0, 0) == 61,
          "noise slider range");
    std::printf("page: %d controls, %d trackbars\n", children, trackbars);
}

void DriveControls(HWND page, IRestorationSettings* s) {
    float value = 0.0f;

    DragSlider(page, IDC_NOISE_OVERESTIMATION, 40);  // +2.0 dB
    s->GetNoiseOverestimation(&value);
    CHECK(std::fabs(value - 1.5848932f) < 1e-5f &&
              Label(page, IDC_NOISE_OVERESTIMATION_LABEL) == L"2.0",
          "noise slider at 40: factor %g, label '%s'", value,
          Narrow(Label(page, IDC_NOISE_OVERESTIMATION_LABEL).c_str()).c_str());

    DragSlider(page, IDC_BAND_FIRST + 4, 0);  // band 5 at -4.0 dB
    s->GetBandOverestimation(5, &value);
    CHECK(
        std::fabs(value - 0.39810717f) < 1e-5f && Label(page, IDC_BAND_LABEL_FIRST + 4) == L"-4.0",
        "band 5 slider at 0: factor %g, label '%s'", value,
        Narrow(Label(page, IDC_BAND_LABEL_FIRST + 4).c_str()).c_str());

    DragSlider(page, IDC_ALPHA, 28);
    s->GetEmsrAlpha(&value);
    CHECK(std::fabs(value - 0.991f) < 1e-6f && Label(page, IDC_ALPHA_LABEL) == L"0.991",
          "alpha slider at 28: %g, label '%s'", value,
          Narrow(Label(page, IDC_ALPHA_LABEL).c_str()).c_str());

    int8_t rule = 0;
    PickEntry(page, IDC_RULE, 19);  // a Wolfe rule: no alpha
    s->GetRule(&rule);
    CHECK(rule == 19 && !IsWindowEnabled(GetDlgItem(page, IDC_ALPHA)),
          "rule 19 picked: filter has %d, alpha slider enabled %d", rule,
          IsWindowEnabled(GetDlgItem(page, IDC_ALPHA)));
    PickEntry(page, IDC_RULE, 13);
    s->GetRule(&rule);
    CHECK(rule == 13 && IsWindowEnabled(GetDlgItem(page, IDC_ALPHA)),
          "rule 13 picked: filter has %d, alpha slider enabled %d", rule,
          IsWindowEnabled(GetDlgItem(page, IDC_ALPHA)));

    int32_t frameSize = 0;
    int8_t overlap = 0;
    PickEntry(page, IDC_FRAME_SIZE, 2);  // 4096, with the overlap slider at 75
    s->GetFrameSize(&frameSize);
    s->GetOverlap(&overlap);
    CHECK(frameSize == 4096 && overlap == 75, "4096 picked: frame size %d, overlap %d", frameSize,
          overlap);

    DragSlider(page, IDC_OVERLAP, 50);
    s->GetOverlap(&overlap);
    CHECK(overlap == 50 && Label(page, IDC_OVERLAP_LABEL) == L"50 %",
          "overlap slider at 50: %d, label '%s'", overlap,
          Narrow(Label(page, IDC_OVERLAP_LABEL).c_str()).c_str());

    uint8_t flag = 0;
    Click(page, IDC_KEEP_ONLY_NOISE);
    s->GetKeepOnlyNoise(&flag);
    CHECK(flag == 1 && Checked(page, IDC_KEEP_ONLY_NOISE), "keep only noise clicked: filter has %d",
          flag);
    Click(page, IDC_KEEP_ONLY_NOISE);
    s->GetKeepOnlyNoise(&flag);
    CHECK(flag == 0, "keep only noise clicked again: filter has %d", flag);

    Click(page, IDC_GET_NOISEPRINT);
    s->GetCaptureNoisePrint(&flag);
    CHECK(flag == 1 && !IsWindowEnabled(GetDlgItem(page, IDC_RULE)),
          "get noiseprint clicked: filter has %d, rule list enabled %d", flag,
          IsWindowEnabled(GetDlgItem(page, IDC_RULE)));
    std::printf("page: sliders, lists and boxes reached the filter\n");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    graph::ReportCrashes();
    const WinBuild* b = argc == 5 ? FindBuild(Narrow(argv[1]).c_str()) : nullptr;
    if (!b) {
        std::fprintf(stderr, "usage: page_check <voruziR4|rodaveR3> <work dir> <ready> <done>\n");
        return 2;
    }
    const std::wstring workDir = argv[2], readyFile = argv[3], doneFile = argv[4];
    // Whether the common controls are there before the module arrives: with them the
    // page's own initialisation would go unnoticed.
    std::printf("comctl32 loaded before the module: %s\n",
                GetModuleHandleW(L"comctl32.dll") ? "yes" : "no");
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        // No print file: the page starts with "Not present" and the capture below makes one.
        wchar_t guid[40], dll[MAX_PATH] = {};
        StringFromGUID2(b->identity->filterClsid, guid, 40);
        const std::wstring key = std::wstring(L"CLSID\\") + guid + L"\\InprocServer32";
        LONG size = sizeof dll;
        RegQueryValueW(HKEY_CLASSES_ROOT, key.c_str(), dll, &size);
        std::wstring printFile = dll;
        printFile = printFile.substr(0, printFile.find_last_of(L'\\') + 1) + L"vidivo.dat";
        DeleteFileW(printFile.c_str());

        ComPtr<IBaseFilter> filter;
        ComPtr<IRestorationSettings> settings;
        ComPtr<ISpecifyPropertyPages> specify;
        if (!CHECK_HR(CoCreateInstance(b->identity->filterClsid, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IBaseFilter, filter.OutVoid())) ||
            !CHECK_HR(filter->QueryInterface(b->identity->settingsIid, settings.OutVoid())) ||
            !CHECK_HR(filter->QueryInterface(IID_ISpecifyPropertyPages, specify.OutVoid())))
            return CheckSummary("page_check");

        CheckPageInOwnWindow(*b, filter.p);

        CAUUID pages{};
        CHECK_HR(specify->GetPages(&pages));
        CHECK(pages.cElems == 1 && pages.pElems[0] == b->identity->pageClsid,
              "the filter lists %lu pages", pages.cElems);

        // The frame is modal: it runs on a thread of its own while this one plays the user.
        HRESULT frameResult = E_FAIL;
        IUnknown* object = filter.p;
        std::atomic<DWORD> frameThreadId{0};
        std::thread frameThread([&] {
            frameThreadId = GetCurrentThreadId();
            OleInitialize(nullptr);
            frameResult = OleCreatePropertyFrame(nullptr, 0, 0, L"Restoration", 1, &object,
                                                 pages.cElems, pages.pElems, 0, 0, nullptr);
            OleUninitialize();
        });

        FrameSearch found;
        WaitFor([&] {
            found = {};
            if (frameThreadId)
                EnumThreadWindows(frameThreadId, FindFrame, reinterpret_cast<LPARAM>(&found));
            return found.page != nullptr;
        });
        if (CHECK(found.page, "no property frame with the page appeared")) {
            HWND page = found.page;
            // The frame sizes its page area from the page's own report: the whole dialog
            // (310 x 242 dialog units) must be shown.
            RECT shown{}, wanted{0, 0, 310, 242};
            GetWindowRect(page, &shown);
            MapDialogRect(page, &wanted);
            CHECK(IsWindowVisible(page) && shown.right - shown.left >= wanted.right &&
                      shown.bottom - shown.top >= wanted.bottom,
                  "the page shows %ld x %ld pixels of its %ld x %ld", shown.right - shown.left,
                  shown.bottom - shown.top, wanted.right, wanted.bottom);
            CheckControls(page);
            CHECK(Label(page, IDC_NOISEPRINT_STATUS) == L"Not present",
                  "status '%s' before a capture",
                  Narrow(Label(page, IDC_NOISEPRINT_STATUS).c_str()).c_str());
            DriveControls(page, settings.p);
            HWND apply = FrameButton(found.frame, L"Apply");
            std::printf("frame: Apply button %s\n", !apply ? "absent"
                                                    : IsWindowEnabled(apply)
                                                        ? "enabled"
                                                        : "disabled (the page is never dirty)");
            if (apply && IsWindowEnabled(apply)) Send(apply, BM_CLICK, 0, 0);

            // A capture while the page is open: the stream's stop reloads it.
            const std::wstring wav = workDir + L"\\page-noise.wav";
            // Ten seconds: the stream runs faster than real time, and the page names the
            // channels only if it sees the stream running when the start reaches it.
            graph::WriteNoiseWav(wav, 10 * 44100, 3000);
            CHECK_HR(graph::RunWavThroughFilter(wav, filter.p).result);
            // Wait for the whole reload, the channels with the status.
            const bool reloaded = WaitFor([&] {
                return !Checked(page, IDC_GET_NOISEPRINT) &&
                       Label(page, IDC_NOISEPRINT_STATUS) == L"Present (4096)" &&
                       Label(page, IDC_CHANNELS) == L"Mono";
            });
            CHECK(reloaded, "after the capture: box checked %d, status '%s'",
                  Checked(page, IDC_GET_NOISEPRINT),
                  Narrow(Label(page, IDC_NOISEPRINT_STATUS).c_str()).c_str());
            CHECK(
                Label(page, IDC_CHANNELS) == L"Mono" && IsWindowEnabled(GetDlgItem(page, IDC_RULE)),
                "after the capture: channels '%s', rule list enabled %d",
                Narrow(Label(page, IDC_CHANNELS).c_str()).c_str(),
                IsWindowEnabled(GetDlgItem(page, IDC_RULE)));
            std::printf("page: after a capture it reads '%s', '%s'\n",
                        Narrow(Label(page, IDC_NOISEPRINT_STATUS).c_str()).c_str(),
                        Narrow(Label(page, IDC_CHANNELS).c_str()).c_str());

            // Hold the frame for the screenshot.
            // Its client area: without a window manager nobody draws the frame's border.
            RECT r{};
            GetClientRect(found.frame, &r);
            MapWindowPoints(found.frame, nullptr, reinterpret_cast<POINT*>(&r), 2);
            if (FILE* f = _wfopen(readyFile.c_str(), L"w")) {
                std::fprintf(f, "%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left,
                             r.bottom - r.top);
                std::fclose(f);
            }
            CHECK(
                WaitFor(
                    [&] { return GetFileAttributesW(doneFile.c_str()) != INVALID_FILE_ATTRIBUTES; },
                    60000),
                "no screenshot was taken");

            // The user presses OK.
            HWND ok = FrameButton(found.frame, L"OK");
            if (CHECK(ok, "the frame has no OK button"))
                PostMessageW(found.frame, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(ok), BN_CLICKED),
                             reinterpret_cast<LPARAM>(ok));
        }
        // A frame that did not close is left to the process's end.
        if (WaitFor([&] { return !IsWindow(found.frame); })) {
            frameThread.join();
            CHECK(frameResult == S_OK, "OleCreatePropertyFrame returned 0x%08lx",
                  static_cast<unsigned long>(frameResult));
        } else {
            CHECK(false, "the frame did not close");
            frameThread.detach();
        }
        CoTaskMemFree(pages.pElems);
    }
    CoUninitialize();
    return CheckSummary("page_check");
}
