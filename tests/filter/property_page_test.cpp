// The property page driven as a user drives it: through its dialog, against a stand-in
// filter object that keeps the settings the way the filter's settings interface does.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commctrl.h"
#include "control/restprop.h"
#include "control/settings.h"
#include "host/identity.h"
#include "modinst.h"
#include "property_frame.h"

namespace {

// The test program stands in for the loader: a module's instance handle is the address
// it is loaded at, under which its resources registered themselves.
class ModuleLoad : public ::testing::Environment {
public:
    // The test framework runs this before the first test, so the page's resource lookups find
    // their module. dladdr on an object inside the module gives the module's load address, which
    // serves as the instance handle. A handle that is already set is left alone.
    void SetUp() override {
        Dl_info info{};
        ASSERT_TRUE(dladdr(&g_moduleResources, &info));
        if (!g_hInst) g_hInst = static_cast<HINSTANCE>(info.dli_fbase);
    }
};
// Registration happens while static objects are initialised, before main runs the tests. The
// framework takes ownership of the environment and deletes it, so nothing here may free it.
[[maybe_unused]] ::testing::Environment* const g_moduleLoad =
    ::testing::AddGlobalTestEnvironment(new ModuleLoad);

// Band k's slider and the label of its factor above it.
constexpr int BandSlider(int k) { return IDC_BAND_FIRST - 1 + k; }
// Both helpers rely on the ids being consecutive. Band 1 maps to the first id of its group and
// band 25 to the first id plus 24.
constexpr int BandLabel(int k) { return IDC_BAND_LABEL_FIRST - 1 + k; }
// Template controls that the page never addresses, so the page names no id for them.
constexpr int kFilterCaptionId = 1001;
constexpr int kPictureId = 1030;

// The expected texts are ASCII. Any other code unit turns into a question mark, so an unexpected
// character shows up as a mismatch instead of being cut down to a wrong letter.
std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out.push_back(c < 128 ? static_cast<char>(c) : '?');
    return out;
}

// The filter side of IRestorationSettings, from the interface's contract: geometry from
// the overlap percentage, clamped frame sizes, notifications posted to the page.
class FakeSettings final : public IRestorationSettings {
public:
    // IUnknown: answers IRestorationSettings only when asked to have it.
    explicit FakeSettings(bool hasSettings = true) : m_hasSettings(hasSettings) {}
    // Built with hasSettings false, the object still answers IUnknown but refuses the settings
    // interface, which lets a test connect the page to an unsuitable object. A successful query
    // adds a reference that the caller must release.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || (m_hasSettings && riid == IID_IRestorationSettings)) {
            *ppv = static_cast<IRestorationSettings*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // References are only counted. Release does not delete, because the tests keep these objects
    // on the stack or in the fixture, and they read the count to see whether a page has let go.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }

    // An id of 0 unregisters whatever window is passed along with it.
    STDMETHODIMP SetNotifyWindow(HWND window, int32_t id) override {
        notifyId = id;
        notifyWindow = id ? window : nullptr;
        return S_OK;
    }
    // The comma operator stores the value first and then yields S_OK as the result. The other
    // one-line accessors work the same way.
    STDMETHODIMP GetRule(int8_t* v) override { return *v = rule, S_OK; }
    STDMETHODIMP SetRule(int8_t v) override { return rule = v, S_OK; }
    STDMETHODIMP GetFrameSize(int32_t* v) override { return *v = frameSize, S_OK; }
    // Sizes between the limits are kept even if they are no power of two. The hop is left alone,
    // so the overlap changes with the frame size: going from 2048 to 4096 with hop 512 raises it
    // from 75 to 87 percent. Whoever wants to keep the percentage has to set it again afterwards.
    STDMETHODIMP SetFrameSize(int32_t v) override {
        frameSize = std::clamp(v, MinFrameSize, MaxFrameSize);
        return S_OK;
    }
    STDMETHODIMP GetWindowType(int8_t* v) override { return *v = windowType, S_OK; }
    STDMETHODIMP SetWindowType(int8_t v) override { return windowType = v, S_OK; }
    STDMETHODIMP GetOverlap(int8_t* v) override {
        *v = static_cast<int8_t>(GeometryToOverlap(frameSize, hop));
        return S_OK;
    }
    // The hop is worked out from the current frame size, so the frame size must be set before the
    // overlap. A percentage outside the limits leaves the geometry untouched.
    STDMETHODIMP SetOverlap(int8_t p) override {
        if (p < MinOverlapPercent || p > MaxOverlapPercent) return E_INVALIDARG;
        const OverlapGeometry g = OverlapToGeometry(p, frameSize);
        hop = g.hop;
        overlapCount = g.overlapCount;
        return S_OK;
    }
    STDMETHODIMP GetNoiseOverestimation(float* v) override { return *v = noise, S_OK; }
    STDMETHODIMP SetNoiseOverestimation(float v) override { return noise = v, S_OK; }
    STDMETHODIMP GetCaptureNoisePrint(uint8_t* v) override { return *v = capture, S_OK; }
    STDMETHODIMP SetCaptureNoisePrint(uint8_t v) override { return capture = v, S_OK; }
    STDMETHODIMP GetKeepOnlyNoise(uint8_t* v) override { return *v = keepOnlyNoise, S_OK; }
    STDMETHODIMP SetKeepOnlyNoise(uint8_t v) override { return keepOnlyNoise = v, S_OK; }
    STDMETHODIMP GetEmsrAlpha(float* v) override { return *v = alpha, S_OK; }
    STDMETHODIMP SetEmsrAlpha(float v) override { return alpha = v, S_OK; }
    STDMETHODIMP GetStreaming(uint8_t* v) override { return *v = streaming, S_OK; }
    STDMETHODIMP GetNoisePrintInfo(uint8_t* present, int32_t* size) override {
        *present = printPresent;
        *size = printFrameSize;
        return S_OK;
    }
    // The reset also puts the band factors back to 1, so a page showing them has to reload its
    // band sliders and not just the status text.
    STDMETHODIMP ResetNoisePrint() override {
        ++resets;
        printPresent = 0;
        for (float& b : bands) b = 1.0f;
        return S_OK;
    }
    STDMETHODIMP GetStereo(uint8_t* v) override { return *v = stereo, S_OK; }
    // Bands are numbered 1 to 25 here and in the setter, while the array starts at 0. Callers must
    // stay within that range.
    STDMETHODIMP GetBandOverestimation(int32_t band, float* v) override {
        *v = bands[band - 1];
        return S_OK;
    }
    STDMETHODIMP SetBandOverestimation(int8_t band, float v) override {
        bands[band - 1] = v;
        return S_OK;
    }

    // What the filter does at stream start and stop.
    void StartStream(bool twoChannels) {
        streaming = 1;
        stereo = twoChannels;
        // Whether this stream captures is settled at its start. The flag is remembered separately,
        // so the stop acts on what was armed when the stream began.
        capturing = capture;
        Notify(NotifyStreamStarted);
    }
    void StopStream() {
        streaming = 0;
        // A capture serves one stream: the stop disarms it and reports a print of the current
        // frame size. All of this must be in place before the notification, since the page reads
        // the settings back when it handles the message.
        if (capturing) {
            capture = 0;
            printPresent = 1;
            printFrameSize = frameSize;
        }
        Notify(NotifyStreamStopped);
    }
    // The message is posted, not sent, so the page sees nothing until the test pumps messages. The
    // low word carries the id that the page registered and the high word the code, the usual
    // layout of WM_COMMAND. A window that has been destroyed gets nothing.
    void Notify(int code) {
        if (notifyWindow && IsWindow(notifyWindow))
            PostMessageW(notifyWindow, WM_COMMAND, MAKEWPARAM(notifyId, code), 0);
    }

    // The first reference belongs to the test itself, so a count of 1 means that no page holds the
    // object any more.
    ULONG refs = 1;
    HWND notifyWindow = nullptr;
    int32_t notifyId = 0;
    int8_t rule = 3, windowType = 2;
    // Hop 512 in a frame of 2048 is an overlap of 75 percent, which the tests expect on a freshly
    // opened page.
    int32_t frameSize = 2048, hop = 512;
    int8_t overlapCount = 4;
    float noise = 1.0f, alpha = 0.98f;
    float bands[25] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    uint8_t capture = 0, keepOnlyNoise = 0, streaming = 0, stereo = 0, printPresent = 0;
    int32_t printFrameSize = 0;
    int resets = 0;

private:
    bool m_hasSettings;
    // Holds the capture decision from stream start to stop, apart from the public flag that the
    // page can change.
    bool capturing = false;
};

// The caller owns the one reference that the query hands out, and releasing it destroys the page.
// The optional concrete pointer refers to the same object without a reference of its own, so it
// must not be used after that release.
IPropertyPage* NewPage(CRestorationPropertyPage** concrete = nullptr) {
    HRESULT hr = S_OK;
    CUnknown* unknown = CRestorationPropertyPage::CreateInstance(nullptr, &hr);
    EXPECT_EQ(hr, S_OK);
    void* page = nullptr;
    EXPECT_EQ(unknown->NonDelegatingQueryInterface(IID_IPropertyPage, &page), S_OK);
    if (concrete) *concrete = dynamic_cast<CRestorationPropertyPage*>(unknown);
    return static_cast<IPropertyPage*>(page);
}

// Each test gets a page opened in a frame and connected to a fresh settings object. Edits go
// through the dialog's controls and are checked in the settings; changes on the filter side reach
// the page only once the posted notification is pumped.
class PageTest : public ::testing::Test {
protected:
    void SetUp() override {
        page = NewPage(&concrete);
        ASSERT_EQ(frame.Open(page, &settings), S_OK);
        dialog = frame.PageWindow();
        ASSERT_TRUE(dialog);
    }
    void TearDown() override {
        // The page is closed in the frame before its last reference goes, so that deactivation and
        // disconnection run and their result can be checked.
        if (page) {
            EXPECT_EQ(frame.Close(), S_OK);
            page->Release();
        }
        // The page has let go of the object and of its window registration.
        EXPECT_EQ(settings.refs, 1u);
        EXPECT_EQ(settings.notifyWindow, nullptr);
    }

    HWND Item(int id) const { return GetDlgItem(dialog, id); }
    // The text is read from the control itself, so the tests check what a user would see and not a
    // value held by the page.
    std::string Text(int id) const {
        WCHAR buffer[256];
        GetDlgItemTextW(dialog, id, buffer, 256);
        return Narrow(buffer);
    }
    int Pos(int id) const { return static_cast<int>(SendMessageW(Item(id), TBM_GETPOS, 0, 0)); }
    int Selection(int id) const {
        return static_cast<int>(SendMessageW(Item(id), CB_GETCURSEL, 0, 0));
    }
    bool Enabled(int id) const { return IsWindowEnabled(Item(id)) != FALSE; }
    // These three act as a user would, so they report false on a disabled control. The tests use
    // that result both to require an edit and to prove that a greyed control refuses one.
    bool Move(int id, int pos) { return ZwinUserMoveTrackbar(Item(id), pos) != FALSE; }
    bool Select(int id, int index) { return ZwinUserSelect(Item(id), index) != FALSE; }
    bool Click(int id) { return ZwinUserClick(Item(id)) != FALSE; }
    // A full reload, as the filter's notifications cause it.
    void Reload() {
        // The stop notification makes the page read everything again without any setting being
        // altered first. Exactly one message is expected, so a page that posts messages to itself
        // would fail here.
        settings.Notify(NotifyStreamStopped);
        ASSERT_EQ(frame.PumpMessages(), 1);
    }

    FakeSettings settings;
    PropertyFrame frame;
    IPropertyPage* page = nullptr;
    CRestorationPropertyPage* concrete = nullptr;
    HWND dialog = nullptr;
};

// ---- Layout ------------------------------------------------------------------------

struct Expected {
    int id;
    const char16_t* cls;
    DWORD kind;  // the style bits that make the control what it is
    int x, y, cx, cy;
    const char* text;
};

// These combinations include WS_TABSTOP, which the layout test also uses to collect the tab order.
constexpr DWORD kCombo = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kBandSlider = TBS_VERT | TBS_BOTH | TBS_NOTICKS | WS_TABSTOP;

// The order of the list matters: it is compared one by one with the dialog's children, whose order
// also sets the tab order. It adds up to 8 leading controls, 25 band sliders, 20 mixed ones, 23
// numbers, 3 alpha ranges, 23 band labels and 2 last texts, 104 in all.
std::vector<Expected> ExpectedLayout() {
    std::vector<Expected> e = {
        {IDC_RULE, u"ComboBox", kCombo, 23, 7, 159, 71, ""},
        {IDC_WINDOW, u"ComboBox", kCombo, 36, 38, 75, 49, ""},
        {IDC_FRAME_SIZE, u"ComboBox", kCombo, 36, 60, 48, 61, ""},
        {IDC_OVERLAP, u"msctls_trackbar32", TBS_AUTOTICKS | TBS_TOP | WS_TABSTOP, 13, 89, 113, 22,
         "Slider2"},
        {IDC_NOISE_OVERESTIMATION, u"msctls_trackbar32", TBS_AUTOTICKS | TBS_TOP | WS_TABSTOP, 135,
         93, 97, 19, "Slider3"},
        {IDC_GET_NOISEPRINT, u"Button", kCheck, 185, 44, 58, 10, "&Get noiseprint"},
        {IDC_KEEP_ONLY_NOISE, u"Button", kCheck, 185, 57, 65, 10, "&Keep only noise"},
        {IDC_ALPHA, u"msctls_trackbar32", TBS_AUTOTICKS | TBS_VERT | TBS_LEFT | WS_TABSTOP, 261, 35,
         30, 150, "Slider3"},
    };
    // The sliders stand 15 units apart in two rows. Bands 1 to 13 start at x 25 and y 137, bands
    // 14 to 25 at x 35 and y 187. Band 13 thus lies at 25 + 15 * 12 = 205, and band 14 starts
    // again at 35.
    for (int k = 1; k <= 25; ++k)
        e.push_back({BandSlider(k), u"msctls_trackbar32", kBandSlider,
                     k <= 13 ? 25 + 15 * (k - 1) : 35 + 15 * (k - 14), k <= 13 ? 137 : 187, 16, 34,
                     "Slider1"});
    // The numbers 1 and 16 and the labels of bands 1 and 14 come in this group, ahead of their
    // neighbours, because that is their place in the template.
    const std::vector<Expected> middle = {
        {kFilterCaptionId, u"Static", SS_LEFT, 7, 8, 16, 8, "&Filter"},
        {-1, u"Static", SS_LEFT, 13, 39, 17, 8, "&Type"},
        {-1, u"Static", SS_LEFT, 13, 62, 14, 8, "&Size"},
        {-1, u"Button", BS_GROUPBOX, 5, 120, 235, 115,
         "Noiseprint overestimation per bark (+ - 4.0dB)"},
        {-1, u"Static", SS_LEFT, 17, 78, 66, 8, "&Overlap (40 to 98%):"},
        {IDC_RESET_NOISEPRINT, u"Button", kPush, 183, 7, 54, 14, "&Reset noiseprint"},
        {-1, u"Button", BS_GROUPBOX, 131, 77, 109, 40, "&Noise overestimation (+ - 6.0dB)"},
        {-1, u"Button", BS_GROUPBOX, 7, 26, 121, 91, "Windowing"},
        {IDC_NOISEPRINT_STATUS, u"Static", SS_LEFT, 193, 33, 57, 8, ""},
        {IDC_NOISE_OVERESTIMATION_LABEL, u"Static", SS_CENTER, 208, 85, 17, 8, "0.0"},
        {kPictureId, u"Static", SS_BITMAP | SS_NOTIFY | SS_REALSIZEIMAGE, 132, 27, 56, 36, ""},
        {IDC_OVERLAP_LABEL, u"Static", SS_LEFT, 97, 78, 18, 8, "00"},
        {-1, u"Static", SS_LEFT, 186, 25, 33, 8, "Noiseprint:"},
        {IDC_ABOUT, u"Button", kPush, 132, 62, 51, 11, "&About"},
        {-1, u"Button", BS_GROUPBOX | BS_CENTER, 252, 23, 47, 212, "&EMSR alpha"},
        {IDC_ALPHA_LABEL, u"Static", SS_CENTER, 261, 188, 27, 9, "0.000"},
        {-1, u"Static", SS_LEFT, 30, 171, 8, 8, "1"},
        {BandLabel(1), u"Static", SS_CENTER, 28, 130, 10, 8, "0.0"},
        {-1, u"Static", SS_LEFT, 70, 222, 8, 8, "16"},
        {BandLabel(14), u"Static", SS_LEFT, 36, 180, 10, 8, "0.0"},
    };
    e.insert(e.end(), middle.begin(), middle.end());
    // The entries keep bare pointers to these strings after the function has returned, so the
    // strings must be static. With a local vector the texts would dangle.
    static const std::vector<std::string> numbers = [] {
        std::vector<std::string> n;
        for (int k = 1; k <= 25; ++k) n.push_back(std::to_string(k));
        return n;
    }();
    for (int k = 2; k <= 13; ++k)
        e.push_back({-1, u"Static", SS_LEFT, 30 + 15 * (k - 1), 171, 8, 8, numbers[k - 1].c_str()});
    // Number 16 was already listed in the middle group, at x 40 + 15 * 2 = 70, so it is left out
    // here to avoid counting it twice.
    for (int k = 14; k <= 25; ++k)
        if (k != 16)
            e.push_back(
                {-1, u"Static", SS_LEFT, 40 + 15 * (k - 14), 222, 8, 8, numbers[k - 1].c_str()});
    e.push_back({-1, u"Static", SS_CENTER, 255, 204, 40, 8, "0.1-0.8"});
    e.push_back({-1, u"Static", SS_CENTER, 255, 214, 40, 8, "0.81-0.99"});
    e.push_back({-1, u"Static", SS_CENTER, 255, 224, 40, 8, "0.991-0.999"});
    // The labels are not spaced evenly, alternating mostly between 14 and 16 units, so their
    // positions are listed one by one and not computed.
    const int upper[] = {43, 59, 73, 89, 103, 119, 133, 149, 163, 179, 193, 209};
    for (int i = 0; i < 12; ++i)
        e.push_back({BandLabel(2 + i), u"Static", SS_CENTER, upper[i], 130, 10, 8, "0.0"});
    // Labels of bands 15 to 25; band 14's label is in the middle group.
    const int lower[] = {51, 65, 80, 95, 110, 125, 140, 155, 170, 185, 200};
    for (int i = 0; i < 11; ++i)
        e.push_back({BandLabel(15 + i), u"Static", SS_CENTER, lower[i], 180, 10, 8, "0.0"});
    e.push_back({IDC_CHANNELS, u"Static", SS_LEFT, 255, 10, 43, 8, " "});
    e.push_back({-1, u"Static", SS_LEFT, 223, 85, 13, 8, "dB"});
    return e;
}

// Both rectangles are in screen coordinates, and subtracting the dialog's corner makes them
// relative to it. This equals client coordinates because the dialog has neither border nor
// caption.
RECT InDialog(HWND dialog, HWND control) {
    RECT d, c;
    GetWindowRect(dialog, &d);
    GetWindowRect(control, &c);
    return RECT{c.left - d.left, c.top - d.top, c.right - d.left, c.bottom - d.top};
}

TEST(PageDialog, BuiltFromTheResourceScriptWithEveryControlInTemplateOrder) {
    char error[256];
    // Asked first, so that a resource script that could not be read fails with its own message and
    // not as a missing dialog.
    ASSERT_TRUE(ZwinResourceError(g_hInst, error, sizeof error));
    ASSERT_STREQ(error, "");
    // Made without a page, as the base class makes it to measure it: the controls keep
    // the template's texts.
    HWND dialog =
        CreateDialogParamW(g_hInst, MAKEINTRESOURCEW(IDD_RESTORATION_PAGE), nullptr, nullptr, 0);
    ASSERT_TRUE(dialog);
    // The whole style is compared, not just some bits. WS_VISIBLE must be absent: the dialog stays
    // hidden until the page is shown.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE)),
              static_cast<DWORD>(DS_SETFONT | DS_ABSALIGN | WS_CHILD));
    EXPECT_EQ(GetWindowTextLengthW(dialog), 0);

    const std::vector<Expected> expected = ExpectedLayout();
    ASSERT_EQ(expected.size(), 104u);
    // Children are visited from the top of the Z order, which for a new dialog is the order in
    // which the template created them.
    HWND c = GetWindow(dialog, GW_CHILD);
    std::vector<int> tabOrder;
    for (size_t i = 0; i < expected.size(); ++i, c = GetWindow(c, GW_HWNDNEXT)) {
        const Expected& e = expected[i];
        SCOPED_TRACE("control " + std::to_string(i + 1) + ", id " + std::to_string(e.id));
        ASSERT_TRUE(c);
        EXPECT_EQ(GetDlgCtrlID(c), e.id);
        WCHAR cls[64];
        GetClassNameW(c, cls, 64);
        EXPECT_EQ(std::u16string(cls), e.cls);
        auto style = static_cast<DWORD>(GetWindowLongW(c, GWL_STYLE));
        EXPECT_EQ(style & (WS_CHILD | WS_VISIBLE), static_cast<DWORD>(WS_CHILD | WS_VISIBLE));
        // All bits of the kind must be present; further bits are allowed. For a button or slider
        // this is enough to tell its variant.
        EXPECT_EQ(style & e.kind, e.kind);
        // The type of a static control is a number in the low bits and not a set of flags. SS_LEFT
        // is 0, so the bit test above would accept any type, and the masked values have to be
        // compared for equality.
        if (std::u16string(e.cls) == u"Static") {
            EXPECT_EQ(style & SS_TYPEMASK, e.kind & SS_TYPEMASK);
        }
        if (style & WS_TABSTOP) tabOrder.push_back(e.id);
        // The right and bottom edges are converted, not the width and height, so that rounding
        // from dialog units to pixels happens at the same points on both sides.
        RECT place{e.x, e.y, e.x + e.cx, e.y + e.cy};
        MapDialogRect(dialog, &place);
        RECT got = InDialog(dialog, c);
        EXPECT_EQ(got.left, place.left);
        EXPECT_EQ(got.top, place.top);
        EXPECT_EQ(got.right, place.right);
        EXPECT_EQ(got.bottom, place.bottom);
        WCHAR text[128];
        GetWindowTextW(c, text, 128);
        EXPECT_EQ(Narrow(text), e.text);
    }
    // After the last expected control the walk must have reached the end; otherwise the dialog
    // holds controls that the list lacks.
    EXPECT_EQ(c, nullptr) << "more than 104 controls";

    std::vector<int> wantTabs = {IDC_RULE,
                                 IDC_WINDOW,
                                 IDC_FRAME_SIZE,
                                 IDC_OVERLAP,
                                 IDC_NOISE_OVERESTIMATION,
                                 IDC_GET_NOISEPRINT,
                                 IDC_KEEP_ONLY_NOISE,
                                 IDC_ALPHA};
    // The band sliders follow in the order of their ids, so tabbing moves through both rows from
    // band 1 to band 25.
    for (int id = IDC_BAND_FIRST; id <= IDC_BAND_LAST; ++id) wantTabs.push_back(id);
    wantTabs.insert(wantTabs.end(), {IDC_RESET_NOISEPRINT, IDC_ABOUT});
    EXPECT_EQ(tabOrder, wantTabs);

    EXPECT_TRUE(GetWindowLongW(GetDlgItem(dialog, IDC_OVERLAP_LABEL), GWL_EXSTYLE) & WS_EX_RIGHT);
    HWND picture = GetDlgItem(dialog, kPictureId);
    EXPECT_TRUE(GetWindowLongW(picture, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
    BITMAP bm{};
    // The picture is taken from the control, not from the resources, which proves that the
    // template's bitmap was really loaded and attached.
    ASSERT_EQ(
        GetObjectW(reinterpret_cast<HBITMAP>(SendMessageW(picture, STM_GETIMAGE, IMAGE_BITMAP, 0)),
                   sizeof bm, &bm),
        static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 73);
    EXPECT_EQ(bm.bmHeight, 50);
    EXPECT_EQ(bm.bmBitsPixel, 8);
    DestroyWindow(dialog);
}

// The strings of the version block depend on the build, while the binary version numbers are the
// same in both variants.
TEST(PageDialog, ModuleCarriesTitleAndTheVersionBlockOfItsBuild) {
    WCHAR text[128];
    ASSERT_GT(LoadStringW(g_hInst, IDS_RESTORATION_TITLE, text, 128), 0);
    EXPECT_EQ(Narrow(text), "Zirido Restoration tool");
#if defined(_P4)
    const char* version = "3.1 Pentium IV";
    const char* file = "voruziR4.dll";
#else
    const char* version = "3.1 Pentium III";
    const char* file = "rodaveR3.dll";
#endif
    // Strings in a version resource are looked up by a path that names language and code page:
    // 0409 is US English and 04b0 is Unicode.
    const std::string block = "StringFileInfo\\040904b0\\";
    auto value = [&](const char* key) {
        ZwinQueryVersionString(g_hInst, (block + key).c_str(), text, 128);
        return Narrow(text);
    };
    EXPECT_EQ(value("FileVersion"), version);
    EXPECT_EQ(value("ProductVersion"), version);
    EXPECT_EQ(value("OriginalFilename"), file);
    for (const char* key : {"FileDescription", "InternalName", "ProductName"})
        EXPECT_EQ(value(key), "Zirido Restoration tool") << key;
    DWORD numbers[4] = {};
    // The result is how many numbers were stored: four for a version, one for the file type or the
    // system. Checking it first keeps the comparison from reading stale values.
    ASSERT_EQ(ZwinQueryVersionNumbers(g_hInst, "FILEVERSION", numbers, 4), 4);
    EXPECT_EQ(std::vector<DWORD>(numbers, numbers + 4), (std::vector<DWORD>{3, 1, 0, 0}));
    ASSERT_EQ(ZwinQueryVersionNumbers(g_hInst, "PRODUCTVERSION", numbers, 4), 4);
    EXPECT_EQ(std::vector<DWORD>(numbers, numbers + 4), (std::vector<DWORD>{3, 1, 0, 0}));
    ASSERT_EQ(ZwinQueryVersionNumbers(g_hInst, "FILETYPE", numbers, 4), 1);
    EXPECT_EQ(numbers[0], 2u);  // a DLL
    ASSERT_EQ(ZwinQueryVersionNumbers(g_hInst, "FILEOS", numbers, 4), 1);
    EXPECT_EQ(numbers[0], 4u);  // 32-bit Windows
}

TEST_F(PageTest, FrameSeesTheTitleTheDialogSizeAndACleanPage) {
    EXPECT_EQ(Narrow(frame.Title()), "Zirido Restoration tool");
    // The frame works in pixels, so the template's 310 by 242 dialog units are converted with the
    // dialog's own font measure before they are compared.
    RECT size{0, 0, 310, 242};
    MapDialogRect(dialog, &size);
    EXPECT_EQ(frame.PageSize().cx, size.right);
    EXPECT_EQ(frame.PageSize().cy, size.bottom);
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ(settings.notifyWindow, dialog);
    EXPECT_EQ(settings.notifyId, IDC_FILTER_NOTIFY);

    // Two real edits come first; without them a clean page would prove nothing.
    ASSERT_TRUE(Move(IDC_NOISE_OVERESTIMATION, 40));
    ASSERT_TRUE(Click(IDC_KEEP_ONLY_NOISE));
    // Every change went to the filter at once: nothing to apply.
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(page->Apply(), S_OK);
    // The page site must not have been told of any change either, or a host would enable its Apply
    // button for nothing.
    EXPECT_EQ(frame.StatusChanges(), 0);
}

TEST_F(PageTest, BandSlidersStandInTwoRowsOfThirteenAndTwelveWithLabelsAboveAndNumbersBelow) {
    std::vector<RECT> sliders;
    for (int id = IDC_BAND_FIRST; id <= IDC_BAND_LAST; ++id)
        sliders.push_back(InDialog(dialog, Item(id)));
    for (int k = 1; k < 25; ++k) {
        // The index is zero-based and each slider is compared with the one before it. The pair at
        // k = 13, bands 13 and 14, spans the change of row and is left out.
        bool sameRow = (k < 13) || (k >= 14);
        if (sameRow) {
            EXPECT_EQ(sliders[k].top, sliders[k - 1].top) << "band " << k + 1;
            EXPECT_GT(sliders[k].left, sliders[k - 1].left) << "band " << k + 1;
        }
    }
    EXPECT_GT(sliders[13].top, sliders[12].bottom);  // band 14 starts the second row
    for (int k = 1; k <= 25; ++k) {
        RECT label = InDialog(dialog, Item(BandLabel(k)));
        EXPECT_LT(label.top, sliders[k - 1].top) << "label of band " << k;
        // The sums of left and right edges are twice the centres, which avoids halving. A
        // difference below 2 * 8 means the centres are less than 8 pixels apart.
        EXPECT_LT(
            std::abs((label.left + label.right) - (sliders[k - 1].left + sliders[k - 1].right)),
            2 * 8)
            << "label of band " << k;
    }
    // Band numbers: statics reading 1 to 25, each under its slider.
    int numbers = 0;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        WCHAR text[8];
        GetWindowTextW(c, text, 8);
        // Text that does not start with a number gives 0 and is skipped. So are the alpha ranges
        // such as 0.1-0.8, because the conversion stops at the point. The factor labels are ruled
        // out by their ids.
        int k = std::atoi(Narrow(text).c_str());
        if (GetDlgCtrlID(c) != -1 || k < 1 || k > 25) continue;
        ++numbers;
        RECT number = InDialog(dialog, c);
        // The number has to lie below its slider and within its width, so that it cannot be read
        // as belonging to a neighbour.
        EXPECT_GE(number.top, sliders[k - 1].bottom) << "number " << k;
        EXPECT_GE(number.left, sliders[k - 1].left) << "number " << k;
        EXPECT_LE(number.right, sliders[k - 1].right) << "number " << k;
    }
    EXPECT_EQ(numbers, 25);
}

TEST_F(PageTest, SlidersGetTheirRangesTicksAndPageSizes) {
    struct Row {
        int id, min, max, tic, page, positions;
    };
    // The last column is the number of distinct positions, both ends included: 98 - 40 + 1 = 59
    // for the overlap.
    std::vector<Row> rows = {{IDC_OVERLAP, 40, 98, 10, 5, 59},
                             {IDC_NOISE_OVERESTIMATION, 0, 61, 6, 6, 62},
                             {IDC_ALPHA, 1, 36, 1, 2, 36}};
    for (int id = IDC_BAND_FIRST; id <= IDC_BAND_LAST; ++id) rows.push_back({id, 0, 41, 6, 6, 42});
    for (const Row& r : rows) {
        ZWIN_TRACKBAR t{};
        ASSERT_TRUE(ZwinGetTrackbar(Item(r.id), &t)) << r.id;
        EXPECT_EQ(t.rangeMin, r.min) << r.id;
        EXPECT_EQ(t.rangeMax, r.max) << r.id;
        EXPECT_EQ(t.ticFrequency, r.tic) << r.id;
        EXPECT_EQ(t.pageSize, r.page) << r.id;
        EXPECT_EQ(t.rangeMax - t.rangeMin + 1, r.positions) << r.id;
        // A user cannot push the thumb past either end.
        ASSERT_TRUE(Move(r.id, r.max + 10));
        // Asking for ten beyond either end has to stop at the end itself, so the position handler
        // never gets a value outside its range from a user.
        EXPECT_EQ(Pos(r.id), r.max) << r.id;
        ASSERT_TRUE(Move(r.id, r.min - 10));
        EXPECT_EQ(Pos(r.id), r.min) << r.id;
    }
}

TEST_F(PageTest, ListsHoldSizesWindowsAndRulesInOrderWithTheCurrentSettingsSelected) {
    auto entries = [&](int id) {
        std::vector<std::string> out;
        // The entries are read back by index, so both their texts and their order are checked. The
        // order matters because the selected index stands for the setting.
        int n = static_cast<int>(SendMessageW(Item(id), CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            WCHAR text[128];
            SendMessageW(Item(id), CB_GETLBTEXT, static_cast<WPARAM>(i),
                         reinterpret_cast<LPARAM>(text));
            out.push_back(Narrow(text));
        }
        return out;
    };
    EXPECT_EQ(entries(IDC_FRAME_SIZE),
              (std::vector<std::string>{"1024", "2048", "4096", "8192", "16384"}));
    EXPECT_EQ(entries(IDC_WINDOW),
              (std::vector<std::string>{"Hanning", "Blackman", "Blackman-Harris"}));
    std::vector<std::string> rules = entries(IDC_RULE);
    ASSERT_EQ(rules.size(), 25u);
    // Each rule is marked with one character for its index: digits up to 9, then letters from A
    // for 10 to O for 24.
    const std::string marks = "0123456789ABCDEFGHIJKLMNO";
    for (size_t i = 0; i < rules.size(); ++i) {
        EXPECT_EQ(rules[i][0], marks[i]) << rules[i];
        EXPECT_EQ(rules[i][1], ' ') << rules[i];
    }
    EXPECT_EQ(rules.front(), "0 Null (identity transform)");
    EXPECT_EQ(rules[3], "3 EMSR");
    EXPECT_EQ(rules[13], "D Percept. (EMSR) 25 bands Beerends law");
    EXPECT_EQ(rules.back(), "O Percept. (Wolfe) 100 bands Kokkinakis law");

    // Defaults of a fresh filter: rule 3, Blackman-Harris, 2048, 75 %, 0 dB, alpha 0.98.
    EXPECT_EQ(Selection(IDC_RULE), 3);
    EXPECT_EQ(Selection(IDC_WINDOW), 2);
    // The list holds powers of two from 1024, so 2048 has index 1.
    EXPECT_EQ(Selection(IDC_FRAME_SIZE), 1);
    EXPECT_EQ(Pos(IDC_OVERLAP), 75);
    EXPECT_EQ(Text(IDC_OVERLAP_LABEL), "75 %");
    // Position 30 is the 0 dB point of this slider and 20 that of the band sliders; a step is 0.2
    // dB.
    EXPECT_EQ(Pos(IDC_NOISE_OVERESTIMATION), 30);
    EXPECT_EQ(Text(IDC_NOISE_OVERESTIMATION_LABEL), "0.0");
    // Alpha above 0.8 goes up by 0.01 a step from position 8, so 0.98 lies 18 steps further, at
    // 26.
    EXPECT_EQ(Pos(IDC_ALPHA), 26);
    EXPECT_EQ(Text(IDC_ALPHA_LABEL), "0.98");
    for (int k = 1; k <= 25; ++k) {
        EXPECT_EQ(Pos(BandSlider(k)), 20);
        EXPECT_EQ(Text(BandLabel(k)), "0.0");
    }
    EXPECT_EQ(Text(IDC_NOISEPRINT_STATUS), "Not present");
    EXPECT_EQ(Text(IDC_CHANNELS), " ");  // no stream yet
}

// ---- Edits as a user makes them --------------------------------------------------------

TEST_F(PageTest, ChoosingAFrameSizeKeepsTheOverlapShown) {
    ASSERT_TRUE(Move(IDC_OVERLAP, 75));
    ASSERT_TRUE(Select(IDC_FRAME_SIZE, 2));
    EXPECT_EQ(settings.frameSize, 4096);
    EXPECT_EQ(settings.hop, 1024);

    ASSERT_TRUE(Move(IDC_OVERLAP, 40));
    // 4096 * 60 / 100 is 2457.6, so the hop is 2457. It still reads as 40 percent, since 1639 /
    // 4096 is 40.01 %.
    EXPECT_EQ(settings.hop, 2457);  // 60 % of 4096, truncated
    ASSERT_TRUE(Select(IDC_FRAME_SIZE, 4));
    EXPECT_EQ(settings.frameSize, 16384);
    EXPECT_EQ(settings.hop, 9830);  // 60 % of 16384, truncated
    EXPECT_EQ(Text(IDC_OVERLAP_LABEL), "40 %");
}

TEST_F(PageTest, EditsGoToTheFilterAtOnce) {
    ASSERT_TRUE(Select(IDC_WINDOW, 0));
    EXPECT_EQ(settings.windowType, 0);
    ASSERT_TRUE(Click(IDC_KEEP_ONLY_NOISE));
    EXPECT_EQ(settings.keepOnlyNoise, 1);
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_KEEP_ONLY_NOISE), static_cast<UINT>(BST_CHECKED));
    ASSERT_TRUE(Click(IDC_KEEP_ONLY_NOISE));
    EXPECT_EQ(settings.keepOnlyNoise, 0);
    ASSERT_TRUE(Move(BandSlider(25), 41));
    // Position 41 is 21 steps of 0.2 dB above the middle, or 4.2 dB. As a power ratio that is
    // 10^0.42, about 2.63.
    EXPECT_NEAR(settings.bands[24], std::pow(10.0, 0.42), 1e-5);
    EXPECT_EQ(Text(BandLabel(25)), "4.2");
    // Band 1 must be untouched, which shows that the edit reached its own band.
    EXPECT_FLOAT_EQ(settings.bands[0], 1.0f);

    // These values are written straight into the object without a notification. The page can only
    // learn of them by reading the settings itself after the reset.
    settings.printPresent = 1;
    settings.printFrameSize = 4096;
    settings.bands[3] = 2.0f;
    ASSERT_TRUE(Click(IDC_RESET_NOISEPRINT));
    EXPECT_EQ(settings.resets, 1);
    EXPECT_EQ(Text(IDC_NOISEPRINT_STATUS), "Not present");
    EXPECT_EQ(Pos(BandSlider(4)), 20);  // the reset band factors were reloaded
}

// Position 28 is the first one past 0.99, where the step shrinks to 0.001: 989 + (28 - 26) = 991
// thousandths. The stored float is not exactly 0.991, so the way back must round to the nearest
// position or the thumb would slip to 27.
TEST_F(PageTest, AlphaPosition28StoresAndShows0991AndStaysThereAfterAReload) {
    ASSERT_TRUE(Select(IDC_RULE, 4));  // an Ephraim-Malah rule uses alpha
    ASSERT_TRUE(Move(IDC_ALPHA, 28));
    EXPECT_NEAR(settings.alpha, 0.991, 1e-6);
    EXPECT_EQ(Text(IDC_ALPHA_LABEL), "0.991");
    Reload();
    EXPECT_EQ(Pos(IDC_ALPHA), 28);
    EXPECT_EQ(Text(IDC_ALPHA_LABEL), "0.991");
}

// The top is 31 steps above the middle at 30, so 31 * 0.2 = 6.2 dB, while the bottom is 30 steps
// below it, at -6.0 dB. The range is therefore not symmetric.
TEST_F(PageTest, NoiseSliderTopStoresPlus6Point2Decibels) {
    ASSERT_TRUE(Move(IDC_NOISE_OVERESTIMATION, 61));
    EXPECT_NEAR(10.0 * std::log10(settings.noise), 6.2, 1e-4);
    EXPECT_EQ(Text(IDC_NOISE_OVERESTIMATION_LABEL), "6.2");
    ASSERT_TRUE(Move(IDC_NOISE_OVERESTIMATION, 0));
    EXPECT_NEAR(10.0 * std::log10(settings.noise), -6.0, 1e-4);
    EXPECT_EQ(Text(IDC_NOISE_OVERESTIMATION_LABEL), "-6.0");
}

// An armed capture disables the settings that shape the output. The geometry and the window type
// stay available, because no stream is running yet, and so does the box itself, since it must be
// possible to disarm it.
TEST_F(PageTest, ArmedCaptureGreysWhatItFixesButLeavesResetAvailable) {
    ASSERT_TRUE(Click(IDC_GET_NOISEPRINT));
    EXPECT_EQ(settings.capture, 1);
    EXPECT_TRUE(Enabled(IDC_RESET_NOISEPRINT));
    EXPECT_TRUE(Enabled(IDC_GET_NOISEPRINT));
    for (int id : {IDC_RULE, IDC_KEEP_ONLY_NOISE, IDC_NOISE_OVERESTIMATION, IDC_ALPHA})
        EXPECT_FALSE(Enabled(id)) << id;
    // Greyed controls do not move.
    EXPECT_FALSE(Move(IDC_NOISE_OVERESTIMATION, 50));
    // The refused move must not have reached the filter either.
    EXPECT_FLOAT_EQ(settings.noise, 1.0f);
    for (int id : {IDC_FRAME_SIZE, IDC_WINDOW, IDC_OVERLAP, IDC_ABOUT})
        EXPECT_TRUE(Enabled(id)) << id;

    ASSERT_TRUE(Click(IDC_GET_NOISEPRINT));
    EXPECT_EQ(settings.capture, 0);
    for (int id :
         {IDC_RULE, IDC_KEEP_ONLY_NOISE, IDC_NOISE_OVERESTIMATION, IDC_ALPHA, IDC_RESET_NOISEPRINT})
        EXPECT_TRUE(Enabled(id)) << id;
}

TEST_F(PageTest, AlphaSliderFollowsTheRulesThatUseAlpha) {
    for (int rule = 0; rule < 25; ++rule) {
        ASSERT_TRUE(Select(IDC_RULE, rule));
        EXPECT_EQ(settings.rule, rule);
        // Two groups of rules use alpha, 3 to 6 and 13 to 18; for the others the slider is greyed.
        bool usesAlpha = (rule >= 3 && rule <= 6) || (rule >= 13 && rule <= 18);
        EXPECT_EQ(Enabled(IDC_ALPHA), usesAlpha) << "rule " << rule;
        // The state must come out the same when the page is filled from the filter, so the
        // selection handler and the reload have to agree on the rule groups.
        Reload();
        EXPECT_EQ(Enabled(IDC_ALPHA), usesAlpha) << "rule " << rule << " after a reload";
    }
}

// A size of 3000 lies within the limits and is kept by the object, but no list entry matches it.
// The page then selects the last entry, index 4, while the filter keeps its own value.
TEST_F(PageTest, AFrameSizeOutsideTheListShowsTheLargestEntry) {
    settings.SetFrameSize(3000);
    Reload();
    EXPECT_EQ(Selection(IDC_FRAME_SIZE), 4);
    settings.SetFrameSize(512);  // clamped to 1024 by the filter
    Reload();
    EXPECT_EQ(Selection(IDC_FRAME_SIZE), 0);
}

// Geometry, reset and capture are locked while a stream runs. The channel text is taken at stream
// start and stays up after the stop, until another stream begins.
TEST_F(PageTest, StreamGreysGeometryAndCaptureAndShowsTheChannelsUntilTheNextStream) {
    ASSERT_TRUE(Click(IDC_GET_NOISEPRINT));
    settings.StartStream(true);
    ASSERT_EQ(frame.PumpMessages(), 1);
    EXPECT_EQ(Text(IDC_CHANNELS), "Stereo");
    for (int id : {IDC_FRAME_SIZE, IDC_OVERLAP, IDC_RESET_NOISEPRINT, IDC_GET_NOISEPRINT})
        EXPECT_FALSE(Enabled(id)) << id;
    // Capture is still armed during the stream, so the box stays ticked even though it can no
    // longer be clicked.
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_GET_NOISEPRINT), static_cast<UINT>(BST_CHECKED));
    EXPECT_FALSE(Click(IDC_GET_NOISEPRINT));

    // If the page read the channels again at the stop, the text would turn to Mono. It has to keep
    // what the finished stream had.
    settings.stereo = 0;  // the filter's format changes after the stream
    settings.StopStream();
    ASSERT_EQ(frame.PumpMessages(), 1);
    // The box clears because the page reads back the capture flag, which the stop has reset.
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_GET_NOISEPRINT), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_EQ(Text(IDC_NOISEPRINT_STATUS), "Present (2048)");
    EXPECT_EQ(Text(IDC_CHANNELS), "Stereo");
    for (int id : {IDC_FRAME_SIZE, IDC_OVERLAP, IDC_RESET_NOISEPRINT, IDC_GET_NOISEPRINT, IDC_RULE,
                   IDC_KEEP_ONLY_NOISE, IDC_NOISE_OVERESTIMATION, IDC_ALPHA})
        EXPECT_TRUE(Enabled(id)) << id;

    // A second stream with one channel replaces the text, and its stop leaves it in place once
    // more.
    settings.StartStream(false);
    EXPECT_EQ(frame.PumpMessages(), 1);
    settings.StopStream();
    EXPECT_EQ(frame.PumpMessages(), 1);
    EXPECT_EQ(Text(IDC_CHANNELS), "Mono");
}

TEST_F(PageTest, AboutBoxTellsTheLimitsOfTheFilter) {
    // Message boxes are recorded for the whole program. Emptying the record first makes the count
    // below, and index 0, refer to this test's box; emptying it again afterwards leaves nothing
    // for later tests.
    ZwinClearMessageBoxes();
    ASSERT_TRUE(Click(IDC_ABOUT));
    ASSERT_EQ(ZwinMessageBoxCount(), 1);
    HWND owner = nullptr;
    WCHAR text[1024], caption[256];
    ASSERT_TRUE(ZwinGetMessageBox(0, &owner, text, 1024, caption, 256, nullptr));
    // The dialog has to be the owner, so that the box is modal to the page it was opened from.
    EXPECT_EQ(owner, dialog);
    std::string shown = Narrow(text);
    EXPECT_NE(shown.find("one channel at a time"), std::string::npos) << shown;
    EXPECT_NE(
        shown.find("Perceptual filter is tuned for 2048 window size and 44100 Hz sampling rate"),
        std::string::npos);
    EXPECT_NE(shown.find("100 band with 1024 window size is not valid (perform no filtering)"),
              std::string::npos);
    ZwinClearMessageBoxes();
}

// ---- Every slider position, out and back -----------------------------------------------

std::string OneDecimal(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

// For each position the test checks the stored value, the label, and that a reload puts the thumb
// back on the same position. The last part fails if converting a value back to a position rounds
// to a neighbour.
TEST_F(PageTest, EverySliderPositionGivesItsValueAndLabelAndComesBackAfterAReload) {
    // The alpha slider is enabled only for rules that use alpha, and a greyed slider could not be
    // moved.
    ASSERT_TRUE(Select(IDC_RULE, 3));
    // The expected value and label are computed from the position, and the third function fetches
    // what the filter holds. Plain function pointers suffice because none of the lambdas captures
    // anything.
    struct Case {
        int id, min, max;
        double (*value)(int);
        std::string (*label)(int);
        double (*stored)(const FakeSettings&, int id);
    };
    const Case cases[] = {
        {IDC_OVERLAP, 40, 98, [](int p) { return double(p); },
         [](int p) { return std::to_string(p) + " %"; },
         [](const FakeSettings& s, int) {
             // Integer division recovers the percentage: at 40 percent of 2048 the hop is 1228,
             // and 820 * 100 / 2048 gives 40.
             return double((s.frameSize - s.hop) * 100 / s.frameSize);
         }},
        {IDC_NOISE_OVERESTIMATION, 0, 61, [](int p) { return std::pow(10.0, (p - 30) * 0.02); },
         [](int p) { return OneDecimal((p - 30) * 0.2); },
         [](const FakeSettings& s, int) { return double(s.noise); }},
        {IDC_ALPHA, 1, 36,
         [](int p) {
             // Thousandths: 100 a step up to 0.8, 10 a step up to 0.99, then 1 a step.
             int t = p <= 8 ? 100 * p : p <= 27 ? 800 + 10 * (p - 8) : 989 + (p - 26);
             // The pieces meet without a gap: position 8 gives 800, 27 gives 990, 28 gives 991 and
             // the last one, 36, gives 999.
             return t / 1000.0;
         },
         [](int p) {
             int t = p <= 8 ? 100 * p : p <= 27 ? 800 + 10 * (p - 8) : 989 + (p - 26);
             // Trailing zeros are dropped from the thousandths, so 980 reads 0.98 and 800 reads
             // 0.8, while 991 keeps its three digits.
             std::string digits = std::to_string(t);
             while (digits.back() == '0') digits.pop_back();
             return "0." + digits;
         },
         [](const FakeSettings& s, int) { return double(s.alpha); }},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // The 25 band sliders share one set of functions; the slider's id tells the last one which
    // array element to read.
    for (int id = IDC_BAND_FIRST; id <= IDC_BAND_LAST; ++id)
        all.push_back({id, 0, 41, [](int p) { return std::pow(10.0, (p - 20) * 0.02); },
                       [](int p) { return OneDecimal((p - 20) * 0.2); },
                       [](const FakeSettings& s, int slider) {
                           return double(s.bands[slider - IDC_BAND_FIRST]);
                       }});

    for (const Case& c : all) {
        const int label = c.id == IDC_OVERLAP                ? IDC_OVERLAP_LABEL
                          : c.id == IDC_NOISE_OVERESTIMATION ? IDC_NOISE_OVERESTIMATION_LABEL
                          : c.id == IDC_ALPHA                ? IDC_ALPHA_LABEL
                                                             : BandLabel(c.id - IDC_BAND_FIRST + 1);
        for (int p = c.min; p <= c.max; ++p) {
            SCOPED_TRACE("slider " + std::to_string(c.id) + " position " + std::to_string(p));
            ASSERT_TRUE(Move(c.id, p));
            // The tolerance is relative, because the factors run from about 0.25 to above 4 and
            // the overlap reaches 98.
            EXPECT_NEAR(c.stored(settings, c.id), c.value(p), 1e-5 * c.value(p));
            EXPECT_EQ(Text(label), c.label(p));
            // Put the thumb elsewhere, then let the filter's values place it again.
            SendMessageW(Item(c.id), TBM_SETPOS, TRUE, p == c.min ? c.max : c.min);
            // Setting the position by message does not notify the page, so the filter still holds
            // the value for p. The other end of the range was chosen so that the thumb really has
            // to move back.
            Reload();
            EXPECT_EQ(Pos(c.id), p);
            EXPECT_EQ(Text(label), c.label(p));
        }
    }
}

// ---- Without a usable object -------------------------------------------------------------

TEST(PageWithoutObject, ShowsFilledListsAndGreyedControlsUntilAnObjectArrives) {
    FakeSettings settings;
    PropertyFrame frame;
    IPropertyPage* page = NewPage();
    ASSERT_EQ(frame.Open(page, nullptr), S_OK);
    HWND dialog = frame.PageWindow();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_FRAME_SIZE, CB_GETCOUNT, 0, 0), 5);
    EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_RULE, CB_GETCOUNT, 0, 0), 25);
    // CB_ERR means that no entry is selected, so the page claims no setting it has not read.
    for (int id : {IDC_RULE, IDC_WINDOW, IDC_FRAME_SIZE})
        EXPECT_EQ(SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0), CB_ERR);
    for (int id : {IDC_RULE, IDC_WINDOW, IDC_FRAME_SIZE, IDC_OVERLAP, IDC_NOISE_OVERESTIMATION,
                   IDC_GET_NOISEPRINT, IDC_KEEP_ONLY_NOISE, IDC_ALPHA, IDC_BAND_FIRST,
                   IDC_BAND_LAST, IDC_RESET_NOISEPRINT, IDC_ABOUT})
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, id))) << id;
    // Messages that reach it anyway change nothing and touch no object.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_FRAME_SIZE, CBN_SELCHANGE), 0);
    // A notification normally triggers a full reload, and with no object connected the handler has
    // to stop before it reads any setting.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_FILTER_NOTIFY, NotifyStreamStopped), 0);
    SendMessageW(dialog, WM_VSCROLL, MAKEWPARAM(TB_ENDTRACK, 0),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_ALPHA)));

    IUnknown* object = &settings;
    // The page is already active here, so connecting must itself register the dialog for
    // notifications, fill in the values and enable the controls. No later activation does it.
    ASSERT_EQ(page->SetObjects(1, &object), S_OK);
    EXPECT_EQ(settings.notifyWindow, dialog);
    EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_FRAME_SIZE, CB_GETCURSEL, 0, 0), 1);
    for (int id : {IDC_RULE, IDC_WINDOW, IDC_FRAME_SIZE, IDC_OVERLAP, IDC_NOISE_OVERESTIMATION,
                   IDC_GET_NOISEPRINT, IDC_KEEP_ONLY_NOISE, IDC_ALPHA, IDC_BAND_FIRST,
                   IDC_BAND_LAST, IDC_RESET_NOISEPRINT, IDC_ABOUT})
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, id))) << id;
    EXPECT_EQ(frame.Close(), S_OK);
    page->Release();
    // Closing has to undo the late connection just as it would one made before activation.
    EXPECT_EQ(settings.refs, 1u);
    EXPECT_EQ(settings.notifyWindow, nullptr);
}

TEST(PageWithoutObject, ConnectionFailuresAndTheMessagesThePageClaims) {
    CRestorationPropertyPage* concrete = nullptr;
    IPropertyPage* page = NewPage(&concrete);
    FakeSettings foreign(false);
    IUnknown* object = &foreign;
    EXPECT_EQ(page->SetObjects(1, &object), E_NOINTERFACE);
    // The refused interface query must leave no reference behind.
    EXPECT_EQ(foreign.refs, 1u);
    IUnknown* none = nullptr;
    EXPECT_EQ(page->SetObjects(1, &none), E_POINTER);
    EXPECT_EQ(concrete->OnConnect(nullptr), E_POINTER);
    // Zero objects is a request to disconnect, which is unexpected when none is connected. The
    // next call shows that the page serves one object and not several.
    EXPECT_EQ(page->SetObjects(0, nullptr), E_UNEXPECTED);  // nothing connected
    EXPECT_EQ(page->SetObjects(2, &object), E_UNEXPECTED);

    struct Claim {
        UINT msg;
        INT_PTR result;
    };
    // A result of 1 marks a message as handled by the page; 0 leaves it to the default processing.
    // Called without a window or an object, the handler must still answer without touching either.
    for (Claim c : {Claim{WM_COMMAND, 1}, Claim{WM_HSCROLL, 1}, Claim{WM_VSCROLL, 1},
                    Claim{WM_DESTROY, 1}, Claim{WM_SETTEXT, 0}, Claim{WM_USER, 0}})
        EXPECT_EQ(concrete->OnReceiveMessage(nullptr, c.msg, 0, 0), c.result) << c.msg;
    page->Release();
}

TEST(PageLifetime, ReleasingAnActivePageTakesDownItsDialogAndLetsGoOfTheObject) {
    FakeSettings settings;
    PropertyFrame frame;
    IPropertyPage* page = NewPage();
    RECT place{0, 0, 620, 484};
    // The site and the object are set by hand instead of through the frame's Open, because the
    // test needs to repeat single steps and leave out the closing ones.
    ASSERT_EQ(page->SetPageSite(&frame), S_OK);
    EXPECT_EQ(page->SetPageSite(&frame), E_UNEXPECTED);
    IUnknown* object = &settings;
    ASSERT_EQ(page->SetObjects(1, &object), S_OK);
    ASSERT_EQ(page->Activate(frame.FrameWindow(), &place, FALSE), S_OK);
    // A second activation is refused and must not create another dialog.
    EXPECT_EQ(page->Activate(frame.FrameWindow(), &place, FALSE), E_UNEXPECTED);
    EXPECT_EQ(page->Show(42), E_INVALIDARG);
    HWND dialog = frame.PageWindow();
    ASSERT_TRUE(IsWindow(dialog));
    // This is the last reference, released without deactivating or disconnecting first. The page
    // has to destroy its dialog, unregister it and release the object on its own.
    page->Release();
    EXPECT_FALSE(IsWindow(dialog));
    // Back to the test's own reference, so the page's hold on the object is gone along with its
    // window.
    EXPECT_EQ(settings.refs, 1u);
    EXPECT_EQ(settings.notifyWindow, nullptr);
    // A notification the filter posts afterwards finds no window.
    EXPECT_FALSE(
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_FILTER_NOTIFY, NotifyStreamStopped), 0));
}

}  // namespace

namespace {

// The object remembers a single window, so the page connected last receives the notifications.
// Closing a page unregisters whatever window is registered at that moment.
TEST(PageLifetime, ASecondPageTakesOverTheNotificationsAndAnyPageClosingClearsThem) {
    FakeSettings settings, other;
    PropertyFrame firstFrame, secondFrame;
    IPropertyPage* first = NewPage();
    IPropertyPage* second = NewPage();
    ASSERT_EQ(firstFrame.Open(first, &settings), S_OK);
    ASSERT_EQ(secondFrame.Open(second, &settings), S_OK);
    EXPECT_EQ(settings.notifyWindow, secondFrame.PageWindow());
    // One reference for the test and one for each of the two pages.
    EXPECT_EQ(settings.refs, 3u);

    // Giving the first page another object lets go of the old one and reloads from the new.
    other.rule = 20;
    // Swapping objects on an open page releases the first object, registers the dialog with the
    // second and shows its values. Rule 20 was picked because it differs from the default and does
    // not use alpha, so both the list and the greyed slider reveal the reload.
    IUnknown* object = &other;
    ASSERT_EQ(first->SetObjects(1, &object), S_OK);
    EXPECT_EQ(settings.refs, 2u);
    EXPECT_EQ(other.notifyWindow, firstFrame.PageWindow());
    EXPECT_EQ(SendDlgItemMessageW(firstFrame.PageWindow(), IDC_RULE, CB_GETCURSEL, 0, 0), 20);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(firstFrame.PageWindow(), IDC_ALPHA)));

    // Closing the second page clears its registration and drops the last page reference to the
    // first object, while the first page stays open on the other one.
    EXPECT_EQ(secondFrame.Close(), S_OK);
    EXPECT_EQ(settings.notifyWindow, nullptr);
    EXPECT_EQ(settings.refs, 1u);
    EXPECT_EQ(firstFrame.Close(), S_OK);
    EXPECT_EQ(other.refs, 1u);
    // Both pages are released only after they were closed in their frames, and each release gives
    // back the reference from NewPage.
    first->Release();
    second->Release();
}

}  // namespace
