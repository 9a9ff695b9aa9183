// The property page on the real filter, and the filter's notifications to the page's
// window. Every post the program makes passes through a recorder that accepts any
// handle, so that only the filter's own check keeps a notification from a window that
// is gone.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <mutex>
#include <vector>

#include "control/notifications.h"
#include "control/restprop.h"
#include "filter_fixture.h"
#include "property_frame.h"
#include "winuser.h"
#include "zwin.h"

namespace {

struct Post {
    HWND window;
    UINT message;
    WPARAM wParam;
};

std::mutex g_postLock;
std::vector<Post> g_posts;

// The filter's notifications recorded since the last call: WM_COMMAND with one of its
// codes, whatever the window.
std::vector<Post> FilterPosts() {
    std::lock_guard<std::mutex> lock(g_postLock);
    std::vector<Post> found;
    for (const Post& p : g_posts)
        if (p.message == WM_COMMAND &&
            (HIWORD(p.wParam) == NotifyStreamStarted || HIWORD(p.wParam) == NotifyStreamStopped))
            found.push_back(p);
    g_posts.clear();
    return found;
}

}  // namespace

// Stands in front of the system's PostMessageW for the whole program: records the post,
// hands it on, and reports it taken even when the system refused it.
extern "C" BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    {
        std::lock_guard<std::mutex> lock(g_postLock);
        g_posts.push_back(Post{hwnd, msg, wParam});
    }
    using Fn = BOOL (*)(HWND, UINT, WPARAM, LPARAM);
    static const Fn system = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "PostMessageW"));
    if (system) system(hwnd, msg, wParam, lParam);
    return TRUE;
}

namespace {

class PageWithFilter : public FilterTest {};

HWND NewWindow() {
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"PageWithFilterTest";
        return RegisterClassW(&wc) != FALSE;
    }();
    EXPECT_TRUE(registered);
    return CreateWindowExW(0, u"PageWithFilterTest", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                           nullptr);
}

void StreamNoise(FilterInGraph<>& rig, int samples) {
    for (const TestSample& s : PcmNoise(samples, 32768, 3000, 5)) ASSERT_EQ(rig.Send(s), S_OK);
    ASSERT_EQ(rig.EndOfStream(), S_OK);
}

// Registered where, and what the filter posts over a run and stop of its graph.
TEST_F(PageWithFilter, NotificationsGoOnlyToARegisteredLiveWindow) {
    constexpr int32_t id = IDC_FILTER_NOTIFY;
    HWND live = NewWindow();
    HWND gone = NewWindow();
    ASSERT_TRUE(live && gone);
    ASSERT_TRUE(DestroyWindow(gone));
    struct Case {
        const char* what;
        HWND window;
        int32_t id;
        bool posted;
    } cases[] = {
        {"a live window", live, id, true},
        {"id 0 unregisters", live, 0, false},
        {"no window", nullptr, id, false},
        {"a destroyed window", gone, id, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FilterInGraph<> rig(MakeAudioType(WAVE_FORMAT_PCM, 16));
        ASSERT_EQ(rig.Connect(), S_OK);
        ASSERT_EQ(rig.filter->SetNotifyWindow(c.window, c.id), S_OK);
        FilterPosts();
        ASSERT_EQ(rig.graph->Run(), S_OK);
        ASSERT_EQ(rig.graph->Stop(), S_OK);
        EXPECT_EQ(rig.filter->PostPageNotification(NotifyStreamStarted), S_OK);
        const std::vector<Post> posts = FilterPosts();
        if (!c.posted) {
            EXPECT_TRUE(posts.empty()) << posts.size() << " posted";
            continue;
        }
        ASSERT_EQ(posts.size(), 3u);
        const int codes[] = {NotifyStreamStarted, NotifyStreamStopped, NotifyStreamStarted};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(posts[i].window, live);
            EXPECT_EQ(LOWORD(posts[i].wParam), id);
            EXPECT_EQ(HIWORD(posts[i].wParam), codes[i]);
        }
    }
    // What reached the live window's queue is dropped with it.
    DestroyWindow(live);
}

// The page's "Get noiseprint" arms the filter; a stream then captures, and once the page
// has its messages the box is clear and the status names the new print.
TEST_F(PageWithFilter, CaptureArmedOnThePageEndsWithThePrintShownPresent) {
    FilterInGraph<> rig(MakeAudioType(WAVE_FORMAT_PCM, 16));
    ASSERT_EQ(rig.Connect(), S_OK);
    HRESULT hr = S_OK;
    CUnknown* unknown = CRestorationPropertyPage::CreateInstance(nullptr, &hr);
    ASSERT_TRUE(unknown && hr == S_OK);
    IPropertyPage* page = nullptr;
    ASSERT_EQ(
        unknown->NonDelegatingQueryInterface(IID_IPropertyPage, reinterpret_cast<void**>(&page)),
        S_OK);
    PropertyFrame frame;
    ASSERT_EQ(frame.Open(page, static_cast<IRestorationSettings*>(rig.filter.get())), S_OK);
    HWND dialog = frame.PageWindow();
    ASSERT_TRUE(dialog);
    auto status = [&] {
        WCHAR text[64] = {};
        GetDlgItemTextW(dialog, IDC_NOISEPRINT_STATUS, text, 64);
        return std::u16string(text);
    };
    const std::u16string before = status();
    EXPECT_NE(before.find(u"Present"), 0u) << "no print in a fresh home";

    ASSERT_TRUE(ZwinUserClick(GetDlgItem(dialog, IDC_GET_NOISEPRINT)));
    uint8_t capture = 0;
    rig.filter->GetCaptureNoisePrint(&capture);
    ASSERT_EQ(capture, 1);

    ASSERT_EQ(rig.graph->Run(), S_OK);
    // The page hears of the start before the stream ends: what it shows after the stop
    // comes from the stop's own notification.
    EXPECT_GE(frame.PumpMessages(), 1);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_GET_NOISEPRINT)));
    StreamNoise(rig, 6);
    ASSERT_EQ(rig.graph->Stop(), S_OK);
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_GET_NOISEPRINT), static_cast<UINT>(BST_CHECKED))
        << "the page learns of the stop from its messages only";
    EXPECT_GE(frame.PumpMessages(), 1);

    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_GET_NOISEPRINT), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_EQ(status(), u"Present (2048)");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_RESET_NOISEPRINT)));
    rig.filter->GetCaptureNoisePrint(&capture);
    EXPECT_EQ(capture, 0);
    EXPECT_TRUE(home.Dir().Exists(NoisePrintFileName));

    EXPECT_EQ(frame.Close(), S_OK);
    page->Release();
}

}  // namespace
