// The dialog manager, module resources (dialogs, strings, bitmaps, version block) and
// message boxes.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "resource_script.h"
#include "window_manager.h"

namespace zwin {
namespace {

// Every dialog here uses one font whose average character cell is 8 x 16 pixels, so a
// dialog unit is 2 pixels each way.
constexpr int kBaseUnitX = 8;
constexpr int kBaseUnitY = 16;

// The outcome of parsing one script. The set is handed out by SetOf only when ok is true; the
// error text is for ZwinResourceError.
struct ModuleResources {
    bool ok = false;
    std::string error;
    ResourceSet set;
};

// Guards the cache of parsed scripts in ResourcesOf.
std::mutex g_resourcesLock;

// Resource records of the loaded modules, by instance handle (the module's base address).
std::mutex g_recordsLock;
// A static inside a function is built on first use, so a module can register from its own static
// initialisers whatever the start-up order. Callers hold g_recordsLock.
std::map<HINSTANCE, const ZWIN_RESOURCES*>& Records() {
    static std::map<HINSTANCE, const ZWIN_RESOURCES*> records;
    return records;
}

const ZWIN_RESOURCES* RecordOf(HINSTANCE instance) {
    {
        std::lock_guard<std::mutex> lock(g_recordsLock);
        auto it = Records().find(instance);
        if (it != Records().end()) return it->second;
    }
    // A handle that is the record itself (hosts that hold no module of their own).
    auto* record = reinterpret_cast<const ZWIN_RESOURCES*>(instance);
    // An unregistered handle is read as a record, so it must point to readable memory; the magic
    // number then decides whether it is one.
    if (!record || record->magic != ZWIN_RESOURCES_MAGIC) return nullptr;
    return record;
}

const ModuleResources* ResourcesOf(HINSTANCE instance) {
    const ZWIN_RESOURCES* record = RecordOf(instance);
    if (!record) return nullptr;
    // Parsed once per distinct script and symbol set; keyed by content, since a record
    // address may be reused once a module is unloaded.
    std::vector<std::string> defines;
    // The key is the script followed by a zero byte and the name for each symbol, so script S with
    // symbols A and B becomes S\0A\0B. The same script with other symbols gets its own entry,
    // since its preprocessor lines may choose differently.
    std::string key(record->script ? record->script : "",
                    record->script ? record->scriptLength : 0);
    for (const char* const* d = record->defines; d && *d; ++d) {
        defines.emplace_back(*d);
        key.append(1, '\0').append(*d);
    }
    // Held during the parse too, so threads that ask for the same script at once parse it a single
    // time.
    std::lock_guard<std::mutex> guard(g_resourcesLock);
    static std::map<std::string, std::unique_ptr<ModuleResources>> cache;
    auto& entry = cache[key];
    // A failed parse is kept like a good one: it is not tried again, and its error text stays
    // available.
    if (!entry) {
        entry = std::make_unique<ModuleResources>();
        entry->ok = ParseResourceScript(
            std::string_view(key.data(), record->script ? record->scriptLength : 0), defines,
            &entry->set, &entry->error);
    }
    // Entries are never removed from the cache, so the pointer stays valid after the lock is
    // released.
    return entry.get();
}

// Gives null both for a handle without a record and for a script that failed to parse, so the
// loaders below treat the two alike.
const ResourceSet* SetOf(HINSTANCE instance) {
    const ModuleResources* r = ResourcesOf(instance);
    return r && r->ok ? &r->set : nullptr;
}

// The address of this object serves as the bitmap handle; GetObjectW finds it again by comparing
// addresses.
struct Bitmap {
    BITMAP info;
};
std::mutex g_bitmapsLock;
// The objects are held by pointer, so their addresses, and with them the handles, survive growth
// of the vector. Callers hold g_bitmapsLock.
std::vector<std::unique_ptr<Bitmap>>& Bitmaps() {
    static std::vector<std::unique_ptr<Bitmap>> bitmaps;
    return bitmaps;
}

// Reading byte by byte makes the result independent of the alignment of the data and of the host's
// byte order.
uint32_t Le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Goes from the id to the file name given in the script, then to the module's embedded file of
// that name. Null is returned if either step finds nothing or the file header does not pass the
// checks.
HBITMAP LoadBitmapById(HINSTANCE instance, int id) {
    const ResourceSet* set = SetOf(instance);
    if (!set) return nullptr;
    auto file = set->bitmapFiles.find(id);
    if (file == set->bitmapFiles.end()) return nullptr;
    const ZWIN_RESOURCES* record = RecordOf(instance);
    for (size_t i = 0; i < record->fileCount; ++i) {
        const ZWIN_RESOURCE_FILE& f = record->files[i];
        if (!f.name || file->second != f.name) continue;
        // A bitmap file: the 14-byte file header, then an information header of at least
        // 40 bytes with width, height, planes and bits per pixel.
        if (f.size < 54 || f.data[0] != 'B' || f.data[1] != 'M' || Le32(f.data + 14) < 40)
            return nullptr;
        auto b = std::make_unique<Bitmap>();
        auto height = static_cast<int32_t>(Le32(f.data + 22));
        b->info.bmType = 0;
        b->info.bmWidth = static_cast<int32_t>(Le32(f.data + 18));
        // A negative height marks a bitmap stored top row first; callers get the plain size.
        b->info.bmHeight = height < 0 ? -height : height;
        b->info.bmPlanes = Le16(f.data + 26);
        b->info.bmBitsPixel = Le16(f.data + 28);
        // Rows are rounded up to 16-bit units: 3 pixels of 24 bits are 72 bits, which takes 5
        // units or 10 bytes.
        b->info.bmWidthBytes = ((b->info.bmWidth * b->info.bmBitsPixel + 15) / 16) * 2;
        b->info.bmBits = nullptr;
        std::lock_guard<std::mutex> guard(g_bitmapsLock);
        Bitmaps().push_back(std::move(b));
        return Bitmaps().back().get();
    }
    return nullptr;
}

struct ShownBox {
    HWND owner;
    std::u16string text, caption;
    UINT type;
};
std::mutex g_boxesLock;
std::vector<ShownBox>& Boxes() {
    static std::vector<ShownBox> boxes;
    return boxes;
}

// The size includes the terminator while the result does not: "Hello" into a buffer of 4 stores
// "Hel" and returns 3. A null buffer or a size of zero or less writes nothing and returns 0.
int CopyOut(const std::u16string& s, LPWSTR buffer, int size) {
    if (!buffer || size <= 0) return 0;
    size_t n = std::min(s.size(), static_cast<size_t>(size) - 1);
    std::copy_n(s.begin(), n, buffer);
    buffer[n] = 0;
    return static_cast<int>(n);
}

// Turns a position and size in dialog units into pixel edges: 7, 14, 50, 14 becomes left 14, top
// 28, right 114, bottom 56.
RECT DialogRect(int x, int y, int cx, int cy) {
    return RECT{x * kBaseUnitX / 4, y * kBaseUnitY / 8, (x + cx) * kBaseUnitX / 4,
                (y + cy) * kBaseUnitY / 8};
}

}  // namespace

LRESULT DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefDlgProcW(hwnd, msg, wParam, lParam);
}

}  // namespace zwin

using namespace zwin;

extern "C" {

LRESULT DefDlgProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = Find(hwnd);
    if (!w) return 0;
    DLGPROC proc;
    {
        // The lock covers just the read of the pointer; the dialog procedure is called after this
        // scope has released it.
        std::lock_guard<std::recursive_mutex> guard(Lock());
        proc = w->dialogProc;
    }
    INT_PTR handled = proc ? proc(hwnd, msg, wParam, lParam) : FALSE;
    // The answer to WM_INITDIALOG is the procedure's own return value. For other messages a
    // nonzero return only means handled, and the real result is taken from DWLP_MSGRESULT.
    if (msg == WM_INITDIALOG) return handled;
    if (handled) return GetWindowLongPtrW(hwnd, DWLP_MSGRESULT);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Builds the dialog from its template: first the window, then its procedure, then the controls in
// template order, and last WM_INITDIALOG, so the handler finds all controls in place. Only
// templates named by integer id are found.
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC dialogProc,
                        LPARAM initParam) {
    const ResourceSet* set = SetOf(instance);
    if (!set || !IS_INTRESOURCE(templateName)) return nullptr;
    auto found = set->dialogs.find(static_cast<int>(reinterpret_cast<uintptr_t>(templateName)));
    if (found == set->dialogs.end()) return nullptr;
    const DialogTemplate& t = found->second;
    HWND dialog = CreateWindowInternal(t.exStyle, u"#32770", t.caption, t.style,
                                       DialogRect(t.x, t.y, t.cx, t.cy), parent, 0, instance, 0);
    if (!dialog) return nullptr;
    {
        auto w = Find(dialog);
        std::lock_guard<std::recursive_mutex> guard(Lock());
        w->dialogProc = dialogProc;
    }
    HWND firstTab = nullptr;
    for (const DialogItem& item : t.items) {
        HWND control = CreateWindowInternal(item.exStyle, item.className, item.text, item.style,
                                            DialogRect(item.x, item.y, item.cx, item.cy), dialog,
                                            item.id, instance, 0);
        if (!control) {
            // A control of an unknown class fails the whole dialog, as on Windows.
            DestroyWindow(dialog);
            return nullptr;
        }
        if (item.imageId >= 0 && (item.style & SS_TYPEMASK) == SS_BITMAP)
            SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP,
                         reinterpret_cast<LPARAM>(LoadBitmapById(instance, item.imageId)));
        // The first control with a tab stop goes to WM_INITDIALOG as wParam; it is null when there
        // is none.
        if (!firstTab && (item.style & WS_TABSTOP)) firstTab = control;
    }
    SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTab), initParam);
    // The procedure may destroy the dialog while it handles WM_INITDIALOG, and the caller then
    // gets null rather than a dead handle.
    return IsWindow(dialog) ? dialog : nullptr;
}

BOOL MapDialogRect(HWND dialog, LPRECT rect) {
    if (!IsWindow(dialog) || !rect) return FALSE;
    // Four horizontal or eight vertical dialog units make one character cell, so a left of 4
    // becomes 8 and a top of 8 becomes 16.
    rect->left = rect->left * kBaseUnitX / 4;
    rect->right = rect->right * kBaseUnitX / 4;
    rect->top = rect->top * kBaseUnitY / 8;
    rect->bottom = rect->bottom * kBaseUnitY / 8;
    return TRUE;
}

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int maxCount) {
    // Emptied first, so a missing string or module leaves a valid empty text in the buffer.
    if (buffer && maxCount > 0) buffer[0] = 0;
    const ResourceSet* set = SetOf(instance);
    if (!set) return 0;
    auto s = set->strings.find(static_cast<int>(id));
    if (s == set->strings.end()) return 0;
    return CopyOut(s->second, buffer, maxCount);
}

HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name) {
    if (!IS_INTRESOURCE(name)) return nullptr;
    return LoadBitmapById(instance, static_cast<int>(reinterpret_cast<uintptr_t>(name)));
}

int GetObjectW(HGDIOBJ object, int size, LPVOID buffer) {
    if (!object) return 0;
    std::lock_guard<std::mutex> guard(g_bitmapsLock);
    for (auto& b : Bitmaps()) {
        // The handle is only compared, never followed, so one that is not in the list simply gives
        // 0.
        if (b.get() != object) continue;
        // A null buffer asks for the size needed.
        if (!buffer) return sizeof(BITMAP);
        if (size < static_cast<int>(sizeof(BITMAP))) return 0;
        std::memcpy(buffer, &b->info, sizeof(BITMAP));
        return sizeof(BITMAP);
    }
    return 0;
}

// Records the box and returns at once with IDOK, whichever buttons the type asks for. A null
// caption is recorded as "Error".
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    std::lock_guard<std::mutex> guard(g_boxesLock);
    Boxes().push_back({owner, text ? text : u"", caption ? caption : u"Error", type});
    return IDOK;
}

int ZwinMessageBoxCount() {
    std::lock_guard<std::mutex> guard(g_boxesLock);
    return static_cast<int>(Boxes().size());
}

BOOL ZwinGetMessageBox(int index, HWND* owner, LPWSTR text, int textSize, LPWSTR caption,
                       int captionSize, UINT* type) {
    std::lock_guard<std::mutex> guard(g_boxesLock);
    if (index < 0 || index >= static_cast<int>(Boxes().size())) return FALSE;
    const ShownBox& b = Boxes()[static_cast<size_t>(index)];
    if (owner) *owner = b.owner;
    // CopyOut skips a null buffer, so a caller can ask for the text or the caption alone.
    CopyOut(b.text, text, textSize);
    CopyOut(b.caption, caption, captionSize);
    if (type) *type = b.type;
    return TRUE;
}

void ZwinClearMessageBoxes() {
    std::lock_guard<std::mutex> guard(g_boxesLock);
    Boxes().clear();
}

BOOL ZwinResourceError(HINSTANCE instance, char* buffer, int size) {
    // Uses ResourcesOf rather than SetOf, which would hide the failed parse whose error is wanted.
    // TRUE therefore means that a record was found, not that its script was readable.
    const ModuleResources* r = ResourcesOf(instance);
    if (!r) return FALSE;
    if (buffer && size > 0) {
        size_t n = std::min(r->error.size(), static_cast<size_t>(size) - 1);
        std::memcpy(buffer, r->error.data(), n);
        buffer[n] = 0;
    }
    return TRUE;
}

int ZwinQueryVersionString(HINSTANCE instance, const char* path, LPWSTR buffer, int maxCount) {
    if (buffer && maxCount > 0) buffer[0] = 0;
    const ResourceSet* set = SetOf(instance);
    if (!set || !path || set->versions.empty()) return 0;
    // Only the first version block of the set is consulted; the full path is the key.
    const auto& strings = set->versions.begin()->second.strings;
    auto v = strings.find(path);
    return v == strings.end() ? 0 : CopyOut(v->second, buffer, maxCount);
}

int ZwinQueryVersionNumbers(HINSTANCE instance, const char* statement, DWORD* values,
                            int maxCount) {
    const ResourceSet* set = SetOf(instance);
    if (!set || !statement || set->versions.empty()) return 0;
    const auto& fixed = set->versions.begin()->second.fixed;
    auto v = fixed.find(statement);
    if (v == fixed.end()) return 0;
    int n = std::min(static_cast<int>(v->second.size()), maxCount);
    for (int i = 0; i < n && values; ++i) values[i] = v->second[static_cast<size_t>(i)];
    // Returns the full count even if fewer were stored: four numbers with a maxCount of 2 store
    // two and return 4. A null values pointer just asks for the count.
    return static_cast<int>(v->second.size());
}

}  // extern "C"

// Keeps the pointer, not a copy, so the record has to stay in place until it is withdrawn with
// null. A second registration under the same handle replaces the first.
void ZwinRegisterResources(HINSTANCE instance, const ZWIN_RESOURCES* resources) {
    std::lock_guard<std::mutex> lock(g_recordsLock);
    if (resources)
        Records()[instance] = resources;
    else
        Records().erase(instance);
}
