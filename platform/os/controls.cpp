// The predefined control classes: buttons, statics, combo boxes and trackbars.
#include <algorithm>

#include "commctrl.h"
#include "window_manager.h"

namespace zwin {

namespace {

// With the ends swapped first, Clamp(5, 10, 0) works on 0 to 10 and returns 5.
int Clamp(int v, int lo, int hi) {
    // A range set upside down still holds the position between its ends.
    if (lo > hi) std::swap(lo, hi);
    return std::max(lo, std::min(v, hi));
}

// Copies the whole text and its terminator. The message carries no buffer size, so the caller must
// have made room for CB_GETLBTEXTLEN plus one units.
LRESULT CopyText(const std::u16string& text, LPARAM buffer) {
    auto* out = reinterpret_cast<LPWSTR>(buffer);
    if (!out) return CB_ERR;
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = 0;
    return static_cast<LRESULT>(text.size());
}

}  // namespace

// The check state lives in w->check and counts only for the check box and radio styles; other
// button types report BST_UNCHECKED and ignore BM_SETCHECK. The type is read from the window style
// again for each message.
LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = Find(hwnd);
    if (!w) return 0;
    DWORD type = w->style & BS_TYPEMASK;
    bool checkable = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
                     type == BS_3STATE || type == BS_AUTO3STATE || type == BS_AUTORADIOBUTTON;
    switch (msg) {
        case BM_GETCHECK: {
            std::lock_guard<std::recursive_mutex> guard(Lock());
            return checkable ? w->check : BST_UNCHECKED;
        }
        case BM_SETCHECK: {
            std::lock_guard<std::recursive_mutex> guard(Lock());
            if (checkable) {
                // A value above the highest state of the style is capped: 2 sent to a two-state
                // box is stored as BST_CHECKED. The comparison is unsigned, so a negative value is
                // capped as well.
                int allowed =
                    (type == BS_3STATE || type == BS_AUTO3STATE) ? BST_INDETERMINATE : BST_CHECKED;
                w->check =
                    wParam > static_cast<WPARAM>(allowed) ? allowed : static_cast<int>(wParam);
            }
            return 0;
        }
        case BM_CLICK: {
            if (!IsWindowEnabled(hwnd)) return 0;
            // A plain BS_CHECKBOX keeps its state on a click and leaves the change to the parent,
            // which is notified below. The lock covers just the state change, so this function has
            // released it before the parent's code runs.
            if (type == BS_AUTOCHECKBOX) {
                std::lock_guard<std::recursive_mutex> guard(Lock());
                w->check = w->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
            } else if (type == BS_AUTO3STATE) {
                std::lock_guard<std::recursive_mutex> guard(Lock());
                // Cycles through unchecked, checked and indeterminate, then back to unchecked.
                w->check = (w->check + 1) % 3;
            }
            if (type != BS_GROUPBOX) NotifyParent(hwnd, BN_CLICKED);
            return 0;
        }
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = Find(hwnd);
    if (!w) return 0;
    switch (msg) {
        case STM_GETIMAGE: {
            std::lock_guard<std::recursive_mutex> guard(Lock());
            return wParam == IMAGE_BITMAP ? reinterpret_cast<LRESULT>(w->image) : 0;
        }
        case STM_SETIMAGE: {
            std::lock_guard<std::recursive_mutex> guard(Lock());
            if (wParam != IMAGE_BITMAP) return 0;
            // The previous bitmap goes back to the caller and nothing is destroyed here, so the
            // control never owns the image it holds.
            HBITMAP old = w->image;
            w->image = reinterpret_cast<HBITMAP>(lParam);
            return reinterpret_cast<LRESULT>(old);
        }
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

// Holds the lock for the whole message, so the entries and the selection change together. The
// selection is an index into the items or CB_ERR (-1), and each insertion or removal below has to
// adjust it so that it stays on the same entry.
LRESULT ComboBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = Find(hwnd);
    if (!w) return 0;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto& items = w->items;
    const int count = static_cast<int>(items.size());
    // Going through intptr_t keeps the sign, so a wParam of -1 arrives as -1.
    const int index = static_cast<int>(static_cast<intptr_t>(wParam));
    switch (msg) {
        case CB_ADDSTRING: {
            if (!lParam) return CB_ERR;
            std::u16string text(reinterpret_cast<LPCWSTR>(lParam));
            auto at = items.end();
            // upper_bound puts a duplicate after the entries equal to it. The order is by UTF-16
            // code unit, so "Z" comes before "a".
            if (w->style & CBS_SORT) at = std::upper_bound(items.begin(), items.end(), text);
            auto it = items.insert(at, std::move(text));
            int added = static_cast<int>(it - items.begin());
            // The selection follows its entry: with entry 2 selected, an insertion at 1 makes it
            // 3. A selection of -1 is below every position and stays as it is.
            if (w->selection >= added) ++w->selection;
            return added;
        }
        case CB_INSERTSTRING: {
            if (!lParam || index > count) return CB_ERR;
            // A negative index appends, and an index equal to the count does the same.
            int at = index < 0 ? count : index;
            items.insert(items.begin() + at, std::u16string(reinterpret_cast<LPCWSTR>(lParam)));
            if (w->selection >= at) ++w->selection;
            return at;
        }
        case CB_DELETESTRING:
            if (index < 0 || index >= count) return CB_ERR;
            items.erase(items.begin() + index);
            // Removing the selected entry clears the selection; removing an earlier one moves it
            // down, so 3 becomes 2 when entry 1 goes.
            if (w->selection == index)
                w->selection = CB_ERR;
            else if (w->selection > index)
                --w->selection;
            // count was taken before the removal, so this is the number of entries left.
            return count - 1;
        case CB_RESETCONTENT:
            items.clear();
            w->selection = CB_ERR;
            return 0;
        case CB_GETCOUNT:
            return count;
        case CB_GETCURSEL:
            return w->selection;
        case CB_SETCURSEL:
            // An index outside the list clears the selection and reports CB_ERR.
            if (index < 0 || index >= count) {
                w->selection = CB_ERR;
                return CB_ERR;
            }
            w->selection = index;
            return index;
        case CB_GETLBTEXT:
            if (index < 0 || index >= count) return CB_ERR;
            return CopyText(items[static_cast<size_t>(index)], lParam);
        case CB_GETLBTEXTLEN:
            if (index < 0 || index >= count) return CB_ERR;
            return static_cast<LRESULT>(items[static_cast<size_t>(index)].size());
        case CB_FINDSTRINGEXACT: {
            if (!lParam || count == 0) return CB_ERR;
            std::u16string_view text(reinterpret_cast<LPCWSTR>(lParam));
            // The search begins after the given entry, wraps round and tests that entry last: with
            // four entries and a start of 2 the order is 3, 0, 1, 2. A start of -1 begins at the
            // top, and an index out of range is treated the same way.
            int start = (index < -1 || index >= count) ? -1 : index;
            for (int k = 1; k <= count; ++k) {
                int i = (start + k) % count;
                if (items[static_cast<size_t>(i)] == text) return i;
            }
            return CB_ERR;
        }
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH: {
            // A drop-down list shows its selected entry.
            std::u16string shown = (w->selection >= 0 && w->selection < count)
                                       ? items[static_cast<size_t>(w->selection)]
                                       : std::u16string();
            if (msg == WM_GETTEXTLENGTH) return static_cast<LRESULT>(shown.size());
            auto* buffer = reinterpret_cast<LPWSTR>(lParam);
            if (!buffer || wParam == 0) return 0;
            // wParam counts the terminator, so a size of 4 takes three characters of a longer
            // text. The test for zero above keeps this subtraction from wrapping round.
            size_t n = std::min(shown.size(), static_cast<size_t>(wParam) - 1);
            std::copy_n(shown.begin(), n, buffer);
            buffer[n] = 0;
            return static_cast<LRESULT>(n);
        }
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

// The position stays within the range: TBM_SETPOS clamps the new value, and each message that
// changes the range clamps the current position again. None of these messages notifies the parent;
// ZwinUserMoveTrackbar does that for a simulated drag.
LRESULT TrackbarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = Find(hwnd);
    if (!w) return 0;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    ZWIN_TRACKBAR& t = w->trackbar;
    const int value = static_cast<int>(lParam);
    switch (msg) {
        case TBM_GETPOS:
            return t.pos;
        case TBM_GETRANGEMIN:
            return t.rangeMin;
        case TBM_GETRANGEMAX:
            return t.rangeMax;
        case TBM_SETPOS:
            t.pos = Clamp(value, t.rangeMin, t.rangeMax);
            return 0;
        case TBM_SETRANGE:
            // Each half is a signed 16-bit number: an lParam of 0x0064FFF6 sets the range to -10
            // through 100.
            t.rangeMin = static_cast<short>(LOWORD(lParam));
            t.rangeMax = static_cast<short>(HIWORD(lParam));
            t.pos = Clamp(t.pos, t.rangeMin, t.rangeMax);
            return 0;
        case TBM_SETRANGEMIN:
            t.rangeMin = value;
            t.pos = Clamp(t.pos, t.rangeMin, t.rangeMax);
            return 0;
        case TBM_SETRANGEMAX:
            t.rangeMax = value;
            t.pos = Clamp(t.pos, t.rangeMin, t.rangeMax);
            return 0;
        case TBM_SETTICFREQ:
            // The frequency is the step of the loop in TBM_GETNUMTICS, which would not advance
            // with a step of zero.
            t.ticFrequency = std::max(1, static_cast<int>(wParam));
            return 0;
        case TBM_GETNUMTICS: {
            if (w->style & TBS_NOTICKS) return 0;
            // Without automatic ticks just the two end ticks count.
            if (!(w->style & TBS_AUTOTICKS)) return 2;
            int inner = 0;
            // Counts the ticks strictly between the ends, which are added separately: a range of 0
            // to 100 with a frequency of 25 has inner ticks at 25, 50 and 75, so the answer is 5.
            for (int p = t.rangeMin + t.ticFrequency; p < t.rangeMax; p += t.ticFrequency) ++inner;
            return 2 + inner;
        }
        case TBM_SETPAGESIZE: {
            int old = t.pageSize;
            t.pageSize = value;
            return old;
        }
        case TBM_GETPAGESIZE:
            return t.pageSize;
        case TBM_SETLINESIZE: {
            int old = t.lineSize;
            t.lineSize = value;
            return old;
        }
        case TBM_GETLINESIZE:
            return t.lineSize;
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

}  // namespace zwin

using namespace zwin;

extern "C" {

// Registers nothing; the answer depends only on a non-null structure with the expected size field.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc) {
    return icc && icc->dwSize == sizeof(INITCOMMONCONTROLSEX) ? TRUE : FALSE;
}

BOOL ZwinGetTrackbar(HWND trackbar, ZWIN_TRACKBAR* info) {
    auto w = Find(trackbar);
    // The window procedure tells which kind of control a handle is, so a window with another
    // procedure is refused. The simulated user functions below use the same test.
    if (!w || !info || w->proc != TrackbarProc) return FALSE;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    *info = w->trackbar;
    return TRUE;
}

}  // extern "C"

namespace {

// A user reaches a control only while it and every window holding it are enabled and shown.
bool Reachable(HWND hwnd) {
    // Climbs from the control to its topmost parent, so a visible, enabled combo box in a hidden
    // dialog is still out of reach.
    for (HWND h = hwnd; h; h = GetParent(h)) {
        auto w = Find(h);
        if (!w || (w->style & WS_DISABLED) || !(w->style & WS_VISIBLE)) return false;
    }
    return hwnd != nullptr;
}

}  // namespace

extern "C" {

BOOL ZwinUserSelect(HWND combo, int index) {
    auto w = Find(combo);
    if (!w || w->proc != ComboBoxProc || !Reachable(combo)) return FALSE;
    if (index < 0 || index >= static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0)))
        return FALSE;
    // CB_SETCURSEL sends no notification of its own, so the parent is told separately. The
    // selection is set first, so a handler that asks for CB_GETCURSEL gets the new index.
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    NotifyParent(combo, CBN_SELCHANGE);
    return TRUE;
}

BOOL ZwinUserMoveTrackbar(HWND trackbar, int pos) {
    auto w = Find(trackbar);
    if (!w || w->proc != TrackbarProc || !Reachable(trackbar)) return FALSE;
    SendMessageW(trackbar, TBM_SETPOS, TRUE, pos);
    // Read back because TBM_SETPOS clamps: a drag to 150 on a range of 0 to 100 reports 100 to the
    // parent.
    int now = static_cast<int>(SendMessageW(trackbar, TBM_GETPOS, 0, 0));
    UINT msg = (w->style & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    HWND parent = w->parent;
    auto lp = reinterpret_cast<LPARAM>(trackbar);
    SendMessageW(parent, msg, MAKEWPARAM(TB_THUMBTRACK, now), lp);
    SendMessageW(parent, msg, MAKEWPARAM(TB_THUMBPOSITION, now), lp);
    // The end of the drag carries 0 in place of a position, so a handler for it has to ask the
    // control with TBM_GETPOS.
    SendMessageW(parent, msg, MAKEWPARAM(TB_ENDTRACK, 0), lp);
    return TRUE;
}

BOOL ZwinUserClick(HWND button) {
    auto w = Find(button);
    if (!w || w->proc != ButtonProc || !Reachable(button)) return FALSE;
    // The toggle and the BN_CLICKED notification both happen in ButtonProc; TRUE says that the
    // click was delivered, not that any state changed.
    SendMessageW(button, BM_CLICK, 0, 0);
    return TRUE;
}

}  // extern "C"
