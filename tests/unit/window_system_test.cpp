// The window-system stand-in: message delivery across threads, window lifetime, and the
// controls' state as the real messages set and read it.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "commctrl.h"
#include "zwin.h"

namespace {

// One message as the window procedure got it, copied by value so a test can still compare the
// handles after their windows are destroyed.
struct Seen {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};
// Points at the running fixture's vector, and is null outside SetUp to TearDown. Being per thread,
// it records only what is delivered on the test's own thread, so a procedure run by another thread
// would find null and record nothing.
thread_local std::vector<Seen>* t_seen = nullptr;

LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Creation, geometry, enabling and text traffic is dropped so that tests can demand exact
    // counts, such as one message for one click. WM_DESTROY is let through because the lifetime
    // test reads its order.
    if (t_seen && msg != WM_CREATE && msg != WM_MOVE && msg != WM_SIZE && msg != WM_ENABLE &&
        msg != WM_SETTEXT && msg != WM_GETTEXT && msg != WM_GETTEXTLENGTH)
        t_seen->push_back({hwnd, msg, wParam, lParam});
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

const char16_t* HostClass() {
    // The static initialiser registers the class on the first call only, since a second
    // registration under the same name would fail. The result is kept, so a failed registration
    // shows up in every test that asks for the class.
    static const bool once = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = u"ZwinTestHost";
        return RegisterClassW(&wc) != FALSE;
    }();
    EXPECT_TRUE(once);
    return u"ZwinTestHost";
}

class WindowSystem : public ::testing::Test {
protected:
    void SetUp() override {
        t_seen = &seen;
        host = CreateWindowExW(0, HostClass(), u"host", WS_VISIBLE, 0, 0, 400, 300, nullptr,
                               nullptr, nullptr, nullptr);
        ASSERT_TRUE(host);
    }
    void TearDown() override {
        // The host goes while the recorder still points at a live vector. The queue belongs to the
        // thread and not to the window, so it is emptied here, or leftovers would reach the next
        // test.
        DestroyWindow(host);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
        t_seen = nullptr;
    }
    // The control's id travels in the menu argument, as Win32 does for child windows. It comes
    // back in the low word of WM_COMMAND and is what the dialog-item calls search for.
    HWND Child(const char16_t* cls, DWORD style, int id, const char16_t* text = u"") {
        return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 50, 20, host,
                               reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr,
                               nullptr);
    }

    std::vector<Seen> seen;
    HWND host = nullptr;
};

TEST_F(WindowSystem, PostedMessagesReachTheWindowsThreadInOrderAndDieWithTheWindow) {
    std::thread poster([&] {
        for (int i = 0; i < 3; ++i) PostMessageW(host, WM_USER + i, static_cast<WPARAM>(i), 0);
    });
    MSG m;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));  // waits for the other thread
        DispatchMessageW(&m);
    }
    poster.join();
    ASSERT_EQ(seen.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(seen[static_cast<size_t>(i)].msg, static_cast<UINT>(WM_USER + i));

    HWND gone =
        CreateWindowExW(0, HostClass(), u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    // This message is left in the queue on purpose: it is still there when its window dies, and
    // the later GetMessageW has to return it.
    ASSERT_TRUE(PostMessageW(gone, WM_USER, 0, 0));
    DestroyWindow(gone);
    EXPECT_FALSE(IsWindow(gone));
    EXPECT_FALSE(PostMessageW(gone, WM_USER, 0, 0));
    seen.clear();
    // The quit waits behind messages already posted, so the stale one comes out first. Only then
    // does GetMessageW return false, with the exit code 7 in wParam.
    PostQuitMessage(7);
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));  // the message posted before the quit
    EXPECT_EQ(DispatchMessageW(&m), 0);
    EXPECT_TRUE(seen.empty()) << "delivered to a destroyed window";
    EXPECT_FALSE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(m.wParam, 7u);
}

TEST_F(WindowSystem, DestroyingAWindowTellsItBeforeItsChildrenAndInvalidatesAllHandles) {
    HWND child =
        CreateWindowExW(0, HostClass(), u"", WS_CHILD, 0, 0, 1, 1, host, nullptr, nullptr, nullptr);
    HWND grandchild = CreateWindowExW(0, HostClass(), u"", WS_CHILD, 0, 0, 1, 1, child, nullptr,
                                      nullptr, nullptr);
    seen.clear();
    ASSERT_TRUE(DestroyWindow(child));
    std::vector<HWND> destroyed;
    for (const Seen& s : seen)
        if (s.msg == WM_DESTROY) destroyed.push_back(s.hwnd);
    // The parent hears first, then the grandchild, so a window can still reach its children while
    // handling WM_DESTROY.
    EXPECT_EQ(destroyed, (std::vector<HWND>{child, grandchild}));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(grandchild));
    EXPECT_EQ(GetWindow(host, GW_CHILD), nullptr);
    EXPECT_FALSE(DestroyWindow(child));
    // Sending to a dead handle returns 0 and does not fail loudly, unlike DestroyWindow and
    // PostMessageW, which report it.
    EXPECT_EQ(SendMessageW(child, WM_USER, 0, 0), 0);
}

TEST_F(WindowSystem, ComboBoxKeepsItemsAndSelectionAndRefusesIndicesOutsideTheList) {
    HWND combo = Child(u"ComboBox", CBS_DROPDOWNLIST, 10);
    for (const char16_t* s : {u"b", u"a", u"c"})
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 3);
    // Adding items selects nothing; the selection stays at CB_ERR until it is set.
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    WCHAR text[8];
    ASSERT_EQ(SendMessageW(combo, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text)), 1);
    EXPECT_EQ(std::u16string(text), u"a");  // unsorted: order of adding

    struct Row {
        intptr_t index;
        LRESULT result;
        LRESULT selection;
    };
    // The rows run in order on one combo box, so each starts from the selection the last one left.
    // A refused index also clears the selection: with three items, 3 returns CB_ERR and the
    // earlier choice of 2 is gone.
    for (Row r : {Row{2, 2, 2}, Row{3, CB_ERR, CB_ERR}, Row{0, 0, 0}, Row{-1, CB_ERR, CB_ERR}}) {
        EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(r.index), 0), r.result)
            << r.index;
        EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), r.selection) << r.index;
    }
    EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXT, 3, reinterpret_cast<LPARAM>(text)), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(-1), 0), CB_ERR);

    // The selection follows the item and not the number: "c" is at 2, and removing "b" at 0 moves
    // it to 1.
    SendMessageW(combo, CB_SETCURSEL, 2, 0);
    SendMessageW(combo, CB_DELETESTRING, 0, 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);  // still on "c"

    HWND sorted = Child(u"ComboBox", CBS_DROPDOWNLIST | CBS_SORT, 11);
    for (const char16_t* s : {u"b", u"a", u"c"})
        SendMessageW(sorted, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SendMessageW(sorted, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(std::u16string(text), u"a");

    seen.clear();
    // A user's choice notifies the parent, and the host's procedure records it. The one WM_COMMAND
    // carries id 10 in the low word and the notification code in the high word.
    EXPECT_TRUE(ZwinUserSelect(combo, 0));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].msg, static_cast<UINT>(WM_COMMAND));
    EXPECT_EQ(seen[0].wParam, MAKEWPARAM(10, CBN_SELCHANGE));
    EXPECT_EQ(seen[0].lParam, reinterpret_cast<LPARAM>(combo));
    // Two items are left after the deletion, so index 5 is outside the list.
    EXPECT_FALSE(ZwinUserSelect(combo, 5));
}

TEST_F(WindowSystem, TrackbarClampsItsPositionToTheRangeAndReportsUserMovesToItsParent) {
    HWND bar = Child(TRACKBAR_CLASSW, TBS_VERT, 20);
    SendMessageW(bar, TBM_SETPOS, TRUE, 50);
    SendMessageW(bar, TBM_SETRANGEMIN, FALSE, 60);
    EXPECT_EQ(SendMessageW(bar, TBM_GETPOS, 0, 0), 60);  // a new minimum pulls the thumb along
    SendMessageW(bar, TBM_SETRANGEMAX, TRUE, 70);
    SendMessageW(bar, TBM_SETPOS, TRUE, 99);
    EXPECT_EQ(SendMessageW(bar, TBM_GETPOS, 0, 0), 70);
    // The range is now 60 to 70, so 99 stopped at 70 and -5 stops at 60.
    SendMessageW(bar, TBM_SETPOS, TRUE, -5);
    EXPECT_EQ(SendMessageW(bar, TBM_GETPOS, 0, 0), 60);
    // The low word is the new minimum and the high word the new maximum. The position of 60 lies
    // above 0 to 10 and drops to 10.
    SendMessageW(bar, TBM_SETRANGE, TRUE, MAKELONG(0, 10));
    EXPECT_EQ(SendMessageW(bar, TBM_GETRANGEMAX, 0, 0), 10);
    EXPECT_EQ(SendMessageW(bar, TBM_GETPOS, 0, 0), 10);

    seen.clear();
    ASSERT_TRUE(ZwinUserMoveTrackbar(bar, 4));
    std::vector<WORD> codes;
    for (const Seen& s : seen) {
        EXPECT_EQ(s.msg, static_cast<UINT>(WM_VSCROLL));
        EXPECT_EQ(s.lParam, reinterpret_cast<LPARAM>(bar));
        codes.push_back(LOWORD(s.wParam));
    }
    // One move is reported as a whole drag: tracking, release, end. Code that acts only on the
    // final position can therefore wait for the later codes.
    EXPECT_EQ(codes, (std::vector<WORD>{TB_THUMBTRACK, TB_THUMBPOSITION, TB_ENDTRACK}));
    EXPECT_EQ(HIWORD(seen[0].wParam), 4);

    // A disabled bar refuses the user's move entirely: no message goes out and the position stays
    // at 4, where the last move left it.
    EnableWindow(bar, FALSE);
    seen.clear();
    EXPECT_FALSE(ZwinUserMoveTrackbar(bar, 8));
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(SendMessageW(bar, TBM_GETPOS, 0, 0), 4);
}

TEST_F(WindowSystem, CheckBoxesToggleWhenClickedAndGreyedOnesCannotBeClicked) {
    HWND box = Child(u"Button", BS_AUTOCHECKBOX, 30, u"&Box");
    HWND push = Child(u"Button", BS_PUSHBUTTON, 31, u"&Push");
    seen.clear();
    // An automatic check box flips its own state, so the parent gets the click without having to
    // set the check itself.
    ASSERT_TRUE(ZwinUserClick(box));
    EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].wParam, MAKEWPARAM(30, BN_CLICKED));
    EXPECT_EQ(seen[0].lParam, reinterpret_cast<LPARAM>(box));
    EXPECT_EQ(IsDlgButtonChecked(host, 30), static_cast<UINT>(BST_CHECKED));
    CheckDlgButton(host, 30, BST_UNCHECKED);
    EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);

    // A push button has no check state, so the request is ignored.
    SendMessageW(push, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(SendMessageW(push, BM_GETCHECK, 0, 0), BST_UNCHECKED);

    // Greying the window that holds the box greys the box for a user.
    EnableWindow(host, FALSE);
    seen.clear();
    EXPECT_FALSE(ZwinUserClick(box));
    EXPECT_TRUE(seen.empty());
    // The host is enabled again first, so that being hidden is the only reason left for the next
    // refusal.
    EnableWindow(host, TRUE);
    ShowWindow(box, SW_HIDE);
    EXPECT_FALSE(ZwinUserClick(box));
}

TEST_F(WindowSystem, TextIsCutToTheCallersBuffer) {
    HWND label = Child(u"Static", SS_LEFT, 40, u"Present (16384)");
    WCHAR small[8];
    // The size counts the terminator: 8 units hold 7 characters and the zero. The stored text
    // stays whole, so its length is still 15.
    EXPECT_EQ(GetWindowTextW(label, small, 8), 7);
    EXPECT_EQ(std::u16string(small), u"Present");
    EXPECT_EQ(GetWindowTextLengthW(label), 15);
    ASSERT_TRUE(SetDlgItemTextW(host, 40, u"Mono"));
    EXPECT_EQ(GetDlgItemTextW(host, 40, small, 8), 4u);
    EXPECT_EQ(std::u16string(small), u"Mono");
    EXPECT_EQ(GetDlgItemTextW(host, 41, small, 8), 0u);  // no such control
    // The buffer held "Mono" from the call before; a failed lookup must empty it, or the caller
    // would read stale text.
    EXPECT_EQ(small[0], 0);
}

}  // namespace
