// The window manager of the Linux stand-in: window classes, windows, posted-message
// queues per thread, and message dispatch.
#include "window_manager.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <unordered_map>

namespace zwin {
namespace {

// Callers hold Lock() around each use of this map. An entry is a shared_ptr, so a Window found
// earlier stays alive for its holder even after DestroyWindow has erased the handle.
std::unordered_map<HWND, std::shared_ptr<Window>>& Windows() {
    static std::unordered_map<HWND, std::shared_ptr<Window>> windows;
    return windows;
}

// Handles are never reused, so a stale handle stays invalid.
uintptr_t g_nextHandle = 0x10000;

// Folds the ASCII letters A to Z and leaves other characters alone, so "ComboBox" and "COMBOBOX"
// both give the lookup key "combobox".
std::u16string Lower(std::u16string_view s) {
    std::u16string out(s);
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return out;
}

// The name keeps the spelling given at registration, which GetClassNameW reports later; the map
// key beside it is the lowercased form.
struct WindowClass {
    std::u16string name;
    WNDPROC proc;
};
// Keys must already be in the form Lower() returns, or a lookup would miss them. The predefined
// classes are present from the first call, so registering "BUTTON" fails as a duplicate.
std::map<std::u16string, WindowClass>& Classes() {
    static std::map<std::u16string, WindowClass> classes = {
        {u"button", {u"Button", ButtonProc}},
        {u"static", {u"Static", StaticProc}},
        {u"combobox", {u"ComboBox", ComboBoxProc}},
        {u"msctls_trackbar32", {u"msctls_trackbar32", TrackbarProc}},
        {u"#32770", {u"#32770", DialogProc}},
    };
    return classes;
}

// One posted-message queue per thread; a window's messages go to its creator's queue.
struct Queue {
    // Guards the fields below. It is separate from Lock(), so a thread waiting for messages does
    // not hold up work on windows.
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<MSG> messages;
    // Quit is a flag and not a queued message, which lets messages posted after PostQuitMessage
    // still be delivered ahead of it.
    bool quit = false;
    int quitCode = 0;
};
// Guards the map of queues but not their contents; it is released before a queue's own mutex is
// taken.
std::mutex g_queuesLock;
std::map<std::thread::id, std::shared_ptr<Queue>>& Queues() {
    static std::map<std::thread::id, std::shared_ptr<Queue>> queues;
    return queues;
}
// The queue is made on first mention of the thread, by poster or reader, so a message posted
// before the target thread first reads is kept for it.
std::shared_ptr<Queue> QueueOf(std::thread::id thread) {
    std::lock_guard<std::mutex> guard(g_queuesLock);
    auto& q = Queues()[thread];
    if (!q) q = std::make_shared<Queue>();
    return q;
}

// A null hwnd accepts messages for any window, and a 0 to 0 range accepts any message. Otherwise
// both ends count: with 5 and 9, message 9 passes and 10 does not.
bool Matches(const MSG& m, HWND hwnd, UINT lo, UINT hi) {
    if (hwnd && m.hwnd != hwnd) return false;
    if (lo == 0 && hi == 0) return true;
    return m.message >= lo && m.message <= hi;
}

// Takes the first matching message, or WM_QUIT once nothing else is waiting.
bool TakeMessage(Queue& q, LPMSG msg, HWND hwnd, UINT lo, UINT hi, bool remove) {
    // The caller holds q.mutex. The search runs from the oldest message, and those that do not
    // match keep their place for a later call with another filter.
    for (auto it = q.messages.begin(); it != q.messages.end(); ++it) {
        if (Matches(*it, hwnd, lo, hi)) {
            *msg = *it;
            // Erasing invalidates the iterator, so the function must return without continuing the
            // loop.
            if (remove) q.messages.erase(it);
            return true;
        }
    }
    // The window and range filters do not apply to WM_QUIT: it is reported as soon as no queued
    // message matches, even if others remain.
    if (q.quit) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, 0, {0, 0}};
        if (remove) q.quit = false;
        return true;
    }
    return false;
}

}  // namespace

// Recursive because functions that hold it, such as GetDlgItem and GetWindowRect, call Find, which
// takes it again on the same thread.
std::recursive_mutex& Lock() {
    static std::recursive_mutex lock;
    return lock;
}

// Returns shared ownership, so the caller may go on using the Window after the lock is dropped,
// even if a procedure destroys it meanwhile. Unknown and null handles give nullptr.
std::shared_ptr<Window> Find(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto it = Windows().find(hwnd);
    if (it == Windows().end() || !it->second) return nullptr;
    return it->second;
}

// Runs the parent's procedure before returning. The control id goes in the low word and the code
// in the high word: id 7 with code 2 makes wParam 0x00020007.
void NotifyParent(HWND hwnd, WORD code) {
    auto w = Find(hwnd);
    if (!w || !w->parent) return;
    SendMessageW(w->parent, WM_COMMAND, MAKEWPARAM(w->id, code), reinterpret_cast<LPARAM>(hwnd));
}

HWND CreateWindowInternal(DWORD exStyle, std::u16string_view className, std::u16string_view text,
                          DWORD style, RECT rect, HWND parent, int id, HINSTANCE instance,
                          LPARAM createParam) {
    // The class entry is copied out so that the lock can be released before the window is built.
    WindowClass cls;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        auto c = Classes().find(Lower(className));
        if (c == Classes().end()) return nullptr;
        cls = c->second;
        if (parent && !Windows().count(parent)) return nullptr;
    }
    auto w = std::make_shared<Window>();
    w->className = cls.name;
    w->proc = cls.proc;
    w->text = text;
    w->style = style;
    w->exStyle = exStyle;
    w->id = id;
    w->parent = parent;
    w->rect = rect;
    // PostMessageW uses this to choose the queue, so the creating thread is the one that must run
    // the message loop for the window.
    w->thread = std::this_thread::get_id();
    w->instance = instance;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        // The counter is a plain integer, so it is advanced under the lock. The first handle is
        // 0x10000, which keeps null from ever naming a window.
        w->handle = reinterpret_cast<HWND>(g_nextHandle++);
        Windows()[w->handle] = w;
        if (parent) Windows()[parent]->children.push_back(w->handle);
    }
    // Sent after the window is in the map, so its procedure can already use the handle, and after
    // the lock is released. The lParam is createParam itself, and the reply is ignored.
    SendMessageW(w->handle, WM_CREATE, 0, createParam);
    // The procedure may have destroyed the window while handling WM_CREATE; the caller then gets
    // null and not a dead handle.
    return IsWindow(w->handle) ? w->handle : nullptr;
}

}  // namespace zwin

using namespace zwin;

extern "C" {

BOOL RegisterClassW(const WNDCLASSW* wc) {
    // An integer resource name is not a readable pointer, so it must be refused before the string
    // is built from it.
    if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName))
        return FALSE;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    std::u16string name(wc->lpszClassName);
    auto key = Lower(name);
    // Names that differ only in ASCII case count as duplicates, and the first registration stays
    // in force. Predefined classes cannot be replaced this way.
    if (Classes().count(key)) return FALSE;
    Classes()[key] = {name, wc->lpfnWndProc};
    return TRUE;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
    if (!className || IS_INTRESOURCE(className)) return nullptr;
    // For a child window the menu argument carries the control id; for other windows it is ignored
    // and the id is 0.
    int id = (style & WS_CHILD) ? static_cast<int>(reinterpret_cast<intptr_t>(menu)) : 0;
    // Position and size become edges: x 10, y 20, width 100, height 50 is stored as {10, 20, 110,
    // 70}.
    return CreateWindowInternal(exStyle, className, windowName ? windowName : u"", style,
                                RECT{x, y, x + width, y + height}, parent, id, instance,
                                reinterpret_cast<LPARAM>(param));
}

BOOL IsWindow(HWND hwnd) {
    auto w = Find(hwnd);
    // Still a window while it hears of its destruction, as on Windows.
    return w ? TRUE : FALSE;
}

BOOL DestroyWindow(HWND hwnd) {
    auto w = Find(hwnd);
    // A procedure may call DestroyWindow again for the same handle while it handles WM_DESTROY.
    // The flag makes that nested call return FALSE and stops endless recursion.
    if (!w || w->destroying) return FALSE;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        // From here PostMessageW refuses the window, while SendMessageW still reaches it.
        w->destroying = true;
    }
    // The window hears of its end before its children, as on Windows.
    w->proc(hwnd, WM_DESTROY, 0, 0);
    // Each child removes itself from the parent's list as it goes, so the loop needs its own copy.
    // It is taken after WM_DESTROY, so children added or removed by that handler are accounted
    // for.
    std::vector<HWND> children;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        children = w->children;
    }
    for (HWND child : children) DestroyWindow(child);
    // The handle still resolves during this last message, so the procedure can reach its stored
    // state and release it.
    w->proc(hwnd, WM_NCDESTROY, 0, 0);
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (w->parent) {
        auto p = Windows().find(w->parent);
        if (p != Windows().end()) {
            auto& c = p->second->children;
            c.erase(std::remove(c.begin(), c.end(), hwnd), c.end());
        }
    }
    // The local shared_ptr keeps the Window alive until this function returns, although the map no
    // longer holds it.
    Windows().erase(hwnd);
    return TRUE;
}

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = Find(hwnd);
    if (!w) return 0;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    switch (msg) {
        case WM_SETTEXT:
            // A null lParam clears the text.
            w->text = lParam ? std::u16string(reinterpret_cast<LPCWSTR>(lParam)) : std::u16string();
            return TRUE;
        case WM_GETTEXT: {
            auto* buffer = reinterpret_cast<LPWSTR>(lParam);
            // A size of 0 must be turned away here, since the subtraction below would wrap round
            // to a huge count.
            if (!buffer || wParam == 0) return 0;
            // The given size includes the terminator: with "Hello" and a size of 4, "Hel" and a
            // zero are written and 3 is returned.
            size_t n = std::min(w->text.size(), static_cast<size_t>(wParam) - 1);
            std::copy_n(w->text.begin(), n, buffer);
            buffer[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(w->text.size());
        default:
            return 0;
    }
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Procedures run on the caller's thread; the page and its hosts send only to windows
    // of their own thread and post across threads.
    auto w = Find(hwnd);
    if (!w) return 0;
    // The lock is not taken around this call, and the local shared_ptr keeps the Window alive if
    // the procedure destroys it.
    return w->proc(hwnd, msg, wParam, lParam);
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Without a window the message goes to the calling thread's own queue, and DispatchMessageW
    // later ignores it.
    std::thread::id thread = std::this_thread::get_id();
    if (hwnd) {
        auto w = Find(hwnd);
        if (!w || w->destroying) return FALSE;
        thread = w->thread;
    }
    auto q = QueueOf(thread);
    {
        std::lock_guard<std::mutex> guard(q->mutex);
        q->messages.push_back(MSG{hwnd, msg, wParam, lParam, 0, {0, 0}});
    }
    q->ready.notify_all();
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    auto q = QueueOf(std::this_thread::get_id());
    {
        std::lock_guard<std::mutex> guard(q->mutex);
        // Calling this again before the quit is read replaces the exit code; one WM_QUIT is
        // delivered, not two.
        q->quit = true;
        q->quitCode = exitCode;
    }
    q->ready.notify_all();
}

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    // The error value is nonzero, so a loop that tests for nonzero alone would take it for a
    // message.
    if (!msg) return -1;
    auto q = QueueOf(std::this_thread::get_id());
    std::unique_lock<std::mutex> lock(q->mutex);
    // The predicate only looks, without removing. The mutex is held again once the wait ends, so
    // the next call finds the same message and takes it out.
    q->ready.wait(lock, [&] { return TakeMessage(*q, msg, hwnd, filterMin, filterMax, false); });
    TakeMessage(*q, msg, hwnd, filterMin, filterMax, true);
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
    if (!msg) return FALSE;
    auto q = QueueOf(std::this_thread::get_id());
    std::lock_guard<std::mutex> guard(q->mutex);
    // Without PM_REMOVE the message stays queued and the next call reports it again. WM_QUIT
    // counts as a message here and gives TRUE, unlike in GetMessageW.
    return TakeMessage(*q, msg, hwnd, filterMin, filterMax, (remove & PM_REMOVE) != 0) ? TRUE
                                                                                       : FALSE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    // A message for a window destroyed since it was posted is dropped.
    if (!msg || !msg->hwnd || !IsWindow(msg->hwnd)) return 0;
    return SendMessageW(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

// Null is also what CreateWindowInternal takes as "no parent", so a window created under the
// desktop becomes a top-level one.
HWND GetDesktopWindow() { return nullptr; }

HWND GetParent(HWND hwnd) {
    auto w = Find(hwnd);
    return w ? w->parent : nullptr;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
    auto w = Find(hwnd);
    if (!w) return nullptr;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    if (cmd == GW_OWNER) return nullptr;
    // Siblings come from the parent's list in creation order. With children A, B and C, the next
    // after B is C, and both the next after C and the one before A are null. Top-level windows
    // report no siblings.
    if ((cmd == GW_HWNDNEXT || cmd == GW_HWNDPREV) && w->parent) {
        auto p = Find(w->parent);
        if (!p) return nullptr;
        auto& c = p->children;
        auto it = std::find(c.begin(), c.end(), hwnd);
        if (it == c.end()) return nullptr;
        if (cmd == GW_HWNDNEXT) return (it + 1 == c.end()) ? nullptr : *(it + 1);
        return it == c.begin() ? nullptr : *(it - 1);
    }
    return nullptr;
}

int GetClassNameW(HWND hwnd, LPWSTR buffer, int maxCount) {
    auto w = Find(hwnd);
    if (!w || !buffer || maxCount <= 0) return 0;
    size_t n = std::min(w->className.size(), static_cast<size_t>(maxCount) - 1);
    std::copy_n(w->className.begin(), n, buffer);
    buffer[n] = 0;
    return static_cast<int>(n);
}

LONG GetWindowLongW(HWND hwnd, int index) {
    // The value is narrowed to LONG, so pointers kept in user data or the dialog procedure must be
    // read through GetWindowLongPtrW.
    return static_cast<LONG>(GetWindowLongPtrW(hwnd, index));
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    auto w = Find(hwnd);
    if (!w) return 0;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    switch (index) {
        case GWL_STYLE:
            return static_cast<LONG>(w->style);
        case GWL_EXSTYLE:
            return static_cast<LONG>(w->exStyle);
        case GWL_ID:
            return w->id;
        case GWLP_USERDATA:
            return w->userData;
        default:
            break;
    }
    // These indexes have meaning for dialogs alone; for other windows they fall through to 0.
    if (w->dialogProc || w->className == u"#32770") {
        if (index == DWLP_MSGRESULT) return w->dialogResult;
        if (index == DWLP_DLGPROC) return reinterpret_cast<LONG_PTR>(w->dialogProc);
        if (index == DWLP_USER) return w->dialogUser;
    }
    return 0;
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    auto w = Find(hwnd);
    // A 0 result is ambiguous: the window may be unknown, the index unsupported, or the old value
    // 0.
    if (!w) return 0;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    LONG_PTR old = 0;
    // Saves the old value, then converts the new one to the field's own type. decltype of a
    // reference parameter is a reference, so it is stripped before the cast.
    auto swap = [&](auto& field) {
        old = static_cast<LONG_PTR>(field);
        field = static_cast<std::remove_reference_t<decltype(field)>>(value);
    };
    switch (index) {
        case GWL_STYLE:
            swap(w->style);
            return old;
        case GWL_EXSTYLE:
            swap(w->exStyle);
            return old;
        case GWL_ID:
            swap(w->id);
            return old;
        case GWLP_USERDATA:
            swap(w->userData);
            return old;
        default:
            break;
    }
    // The result and user slots can be written here; DWLP_DLGPROC is left unchanged and gives 0.
    if (w->className == u"#32770") {
        if (index == DWLP_MSGRESULT) {
            swap(w->dialogResult);
            return old;
        }
        if (index == DWLP_USER) {
            swap(w->dialogUser);
            return old;
        }
    }
    return 0;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    if (!IsWindow(hwnd)) return FALSE;
    // Goes through the window's procedure and does not write the field directly, so a class can
    // handle its own text. Null is sent as an empty string.
    return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) ? TRUE
                                                                                          : FALSE;
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int maxCount) {
    if (!buffer || maxCount <= 0) return 0;
    // Leaves a terminated string even when the window is unknown or its procedure does not answer
    // WM_GETTEXT.
    buffer[0] = 0;
    if (!IsWindow(hwnd)) return 0;
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount),
                                         reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND hwnd) {
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    auto w = Find(hwnd);
    if (!w) return FALSE;
    bool wasDisabled;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        wasDisabled = (w->style & WS_DISABLED) != 0;
        if (enable)
            w->style &= ~static_cast<DWORD>(WS_DISABLED);
        else
            w->style |= WS_DISABLED;
    }
    // Equal values mean a real change: a disabled window being enabled, or an enabled one being
    // disabled. The cast to bool makes any nonzero argument compare as true.
    if (wasDisabled == static_cast<bool>(enable)) SendMessageW(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
    // Reports the earlier state and not success; FALSE may mean the window was enabled or does not
    // exist.
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
    auto w = Find(hwnd);
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hwnd, int cmdShow) {
    auto w = Find(hwnd);
    if (!w) return FALSE;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    bool was = (w->style & WS_VISIBLE) != 0;
    // Every command other than SW_HIDE sets the same visible bit, and no message is sent.
    if (cmdShow == SW_HIDE)
        w->style &= ~static_cast<DWORD>(WS_VISIBLE);
    else
        w->style |= WS_VISIBLE;
    return was ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
    // Visible only when the window and every window holding it are.
    for (auto w = Find(hwnd); w; w = Find(w->parent)) {
        if (!(w->style & WS_VISIBLE)) return FALSE;
        if (!w->parent) return TRUE;
    }
    // Reached when the handle, or a parent further up the chain, is unknown.
    return FALSE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
    auto w = Find(hwnd);
    if (!w) return FALSE;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        w->rect = RECT{x, y, x + width, y + height};
    }
    // Both messages go out after the lock is released, even if nothing changed. Each packs two
    // values of 16 bits, so larger coordinates are cut in the message but not in the stored
    // rectangle.
    SendMessageW(hwnd, WM_MOVE, 0, MAKELONG(x, y));
    SendMessageW(hwnd, WM_SIZE, 0, MAKELONG(width, height));
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    auto w = Find(hwnd);
    if (!w || !rect) return FALSE;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    RECT r = w->rect;
    // Screen coordinates: every holding window's offset added.
    for (auto p = Find(w->parent); p; p = Find(p->parent)) {
        // All edges move by the parent's top-left corner, so the size is kept: {10, 10, 60, 30} in
        // a parent at 100, 200 becomes {110, 210, 160, 230}.
        r.left += p->rect.left;
        r.right += p->rect.left;
        r.top += p->rect.top;
        r.bottom += p->rect.top;
    }
    *rect = r;
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    auto w = Find(hwnd);
    if (!w || !rect) return FALSE;
    // The client area is the whole window, with nothing taken off for borders or a caption.
    std::lock_guard<std::recursive_mutex> guard(Lock());
    *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return TRUE;
}

// No repaint is scheduled; the result only tells whether the window exists.
BOOL InvalidateRect(HWND hwnd, LPCRECT, BOOL) { return IsWindow(hwnd); }

HWND GetDlgItem(HWND dialog, int id) {
    auto w = Find(dialog);
    if (!w) return nullptr;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // Searches direct children and not deeper ones. If two share an id, the one created first
    // wins.
    for (HWND child : w->children) {
        auto c = Find(child);
        if (c && c->id == id) return child;
    }
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    auto w = Find(hwnd);
    return w ? w->id : 0;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND item = GetDlgItem(dialog, id);
    // A 0 may be the control's own reply or mean that there is no such control.
    return item ? SendMessageW(item, msg, wParam, lParam) : 0;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    HWND item = GetDlgItem(dialog, id);
    return item ? SetWindowTextW(item, text) : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int maxCount) {
    // Cleared before the lookup, so a missing control leaves an empty string and not old contents.
    if (buffer && maxCount > 0) buffer[0] = 0;
    HWND item = GetDlgItem(dialog, id);
    return item ? static_cast<UINT>(GetWindowTextW(item, buffer, maxCount)) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) return FALSE;
    SendMessageW(item, BM_SETCHECK, check, 0);
    // TRUE says that the control was found, not that its check state changed.
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    return item ? static_cast<UINT>(SendMessageW(item, BM_GETCHECK, 0, 0)) : 0;
}

}  // extern "C"
