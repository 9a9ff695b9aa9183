// The registry calls over an in-memory registry, one per process.
#include <map>
#include <memory>
#include <mutex>

#include "winreg.h"

// An in-memory registry, one per process. Key and value names compare without regard to
// ASCII case, as the system's do; keys keep the spelling they were created with.
namespace {

// Lowers A to Z and leaves other characters as they are. The result serves as map key, while the
// original spelling stays in the name field.
std::u16string Fold(const std::u16string& s) {
    std::u16string f = s;
    for (auto& c : f)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return f;
}

struct Value {
    std::u16string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// The tree owns keys downwards through children; parent is a plain back pointer. It cannot dangle,
// since RegDeleteKeyW refuses a key that has children. A deleted key lives on, marked, while a
// handle still refers to it.
struct Key {
    std::u16string name;
    Key* parent = nullptr;
    bool deleted = false;
    std::map<std::u16string, std::shared_ptr<Key>> children;  // by folded name
    std::map<std::u16string, Value> values;                   // by folded name
};

// One mutex covers the whole tree and the handle table. The helpers that touch them expect it held
// and do not take it themselves.
struct Registry {
    std::mutex lock;
    std::shared_ptr<Key> roots[3] = {std::make_shared<Key>(), std::make_shared<Key>(),
                                     std::make_shared<Key>()};
    std::map<uintptr_t, std::shared_ptr<Key>> handles;
    uintptr_t nextHandle = 0x1000;
};

Registry& Reg() {
    static Registry* r = new Registry;  // outlives every module's static destructors
    return *r;
}

// Caller holds the lock.
std::shared_ptr<Key> Resolve(HKEY h) {
    auto v = reinterpret_cast<uintptr_t>(h);
    // The three predefined handles map straight to the roots without the handle table: 0x80000001
    // gives roots[1].
    if (v >= 0x80000000u && v <= 0x80000002u) return Reg().roots[v - 0x80000000u];
    auto it = Reg().handles.find(v);
    return it == Reg().handles.end() ? nullptr : it->second;
}

// Each open gets a new number, even for a key already open: 0x1000, 0x1004 and so on. The table
// entry holds a reference that keeps the key alive until RegCloseKey.
HKEY NewHandle(std::shared_ptr<Key> key) {
    uintptr_t h = Reg().nextHandle;
    Reg().nextHandle += 4;
    Reg().handles.emplace(h, std::move(key));
    return reinterpret_cast<HKEY>(h);
}

bool SplitPath(LPCWSTR sub, std::vector<std::u16string>* parts) {
    parts->clear();
    if (!sub || !*sub) return true;
    std::u16string cur;
    for (const WCHAR* p = sub;; ++p) {
        if (*p == u'\\' || *p == 0) {
            if (cur.empty()) return *p == 0 && !parts->empty();  // allow one trailing '\'
            parts->push_back(cur);
            cur.clear();
            if (*p == 0) return true;
        } else {
            cur.push_back(*p);
        }
    }
}

// Follows sub from hKey, creating missing levels when asked. The path is checked before the loop,
// so a malformed one creates nothing. created reports whether at least one level was new; out is
// written on success only.
LONG Walk(HKEY hKey, LPCWSTR sub, bool create, std::shared_ptr<Key>* out, bool* created) {
    auto key = Resolve(hKey);
    if (!key) return ERROR_INVALID_HANDLE;
    // Only the starting key can be a deleted one: an old handle may still lead to it, whereas
    // deletion takes a key out of its parent's children.
    if (key->deleted) return ERROR_KEY_DELETED;
    std::vector<std::u16string> parts;
    if (!SplitPath(sub, &parts)) return ERROR_BAD_PATHNAME;
    if (created) *created = false;
    for (const auto& part : parts) {
        auto it = key->children.find(Fold(part));
        if (it == key->children.end()) {
            if (!create) return ERROR_FILE_NOT_FOUND;
            auto child = std::make_shared<Key>();
            child->name = part;
            child->parent = key.get();
            it = key->children.emplace(Fold(part), child).first;
            if (created) *created = true;
        }
        key = it->second;
    }
    *out = key;
    return ERROR_SUCCESS;
}

// A null name and an empty one both mean the key's unnamed value.
std::u16string ValueName(LPCWSTR name) { return name ? std::u16string(name) : std::u16string(); }

// Lists a key before its own subkeys, siblings in order of folded name.
void CollectPaths(const Key& key, const std::u16string& prefix, std::vector<std::u16string>* out) {
    for (const auto& [folded, child] : key.children) {
        std::u16string path = prefix.empty() ? child->name : prefix + u"\\" + child->name;
        out->push_back(path);
        CollectPaths(*child, path, out);
    }
}

}  // namespace

LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM, void*,
                     PHKEY phkResult, LPDWORD lpdwDisposition) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> g(Reg().lock);
    std::shared_ptr<Key> key;
    bool created = false;
    LONG r = Walk(hKey, lpSubKey, true, &key, &created);
    if (r != ERROR_SUCCESS) return r;
    *phkResult = NewHandle(key);
    if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM, PHKEY phkResult) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> g(Reg().lock);
    std::shared_ptr<Key> key;
    LONG r = Walk(hKey, lpSubKey, false, &key, nullptr);
    if (r != ERROR_SUCCESS) return r;
    *phkResult = NewHandle(key);
    return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                    DWORD cbData) {
    if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> g(Reg().lock);
    auto key = Resolve(hKey);
    if (!key) return ERROR_INVALID_HANDLE;
    if (key->deleted) return ERROR_KEY_DELETED;
    Value v;
    v.name = ValueName(lpValueName);
    v.type = dwType;
    if (cbData) v.data.assign(lpData, lpData + cbData);
    // std::move alone moves nothing, so Fold still sees the name before the assignment takes it.
    // An existing value is replaced whole, including the spelling of its name.
    key->values[Fold(v.name)] = std::move(v);
    return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> g(Reg().lock);
    auto key = Resolve(hKey);
    if (!key) return ERROR_INVALID_HANDLE;
    if (key->deleted) return ERROR_KEY_DELETED;
    auto it = key->values.find(Fold(ValueName(lpValueName)));
    if (it == key->values.end()) return ERROR_FILE_NOT_FOUND;
    const Value& v = it->second;
    if (lpType) *lpType = v.type;
    DWORD size = static_cast<DWORD>(v.data.size());
    if (lpData) {
        // The buffer is not filled in part. With 10 bytes stored and room for 4, the caller gets
        // the size 10 and ERROR_MORE_DATA; with a null lpData the same size comes back with
        // success.
        if (*lpcbData < size) {
            *lpcbData = size;
            return ERROR_MORE_DATA;
        }
        std::copy(v.data.begin(), v.data.end(), lpData);
    }
    if (lpcbData) *lpcbData = size;
    return ERROR_SUCCESS;
}

LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    std::lock_guard<std::mutex> g(Reg().lock);
    auto key = Resolve(hKey);
    if (!key) return ERROR_INVALID_HANDLE;
    if (key->deleted) return ERROR_KEY_DELETED;
    return key->values.erase(Fold(ValueName(lpValueName))) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
    if (!lpSubKey || !*lpSubKey) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> g(Reg().lock);
    std::shared_ptr<Key> key;
    LONG r = Walk(hKey, lpSubKey, false, &key, nullptr);
    if (r != ERROR_SUCCESS) return r;
    if (!key->children.empty()) return ERROR_ACCESS_DENIED;
    if (!key->parent) return ERROR_ACCESS_DENIED;  // a root
    // The flag makes handles that are still open answer ERROR_KEY_DELETED. The entry must be
    // erased while parent is still set, and the local pointer keeps the key alive past the erase.
    key->deleted = true;
    key->parent->children.erase(Fold(key->name));
    key->parent = nullptr;
    return ERROR_SUCCESS;
}

LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD,
                   LPWSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime) {
    if (!lpName || !lpcchName) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> g(Reg().lock);
    auto key = Resolve(hKey);
    if (!key) return ERROR_INVALID_HANDLE;
    if (key->deleted) return ERROR_KEY_DELETED;
    if (dwIndex >= key->children.size()) return ERROR_NO_MORE_ITEMS;
    // The index counts in order of folded name, so creating or deleting a subkey between calls can
    // shift the others.
    auto it = key->children.begin();
    std::advance(it, dwIndex);
    const std::u16string& name = it->second->name;
    // The count includes the terminator on the way in and when the buffer is short, but not on
    // success: for a key named abc it must be at least 4, and 3 comes back.
    if (*lpcchName < name.size() + 1) {
        *lpcchName = static_cast<DWORD>(name.size() + 1);
        return ERROR_MORE_DATA;
    }
    name.copy(lpName, name.size());
    lpName[name.size()] = 0;
    *lpcchName = static_cast<DWORD>(name.size());
    if (lpClass && lpcchClass && *lpcchClass) {
        lpClass[0] = 0;
        *lpcchClass = 0;
    }
    if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hKey) {
    std::lock_guard<std::mutex> g(Reg().lock);
    auto v = reinterpret_cast<uintptr_t>(hKey);
    if (v >= 0x80000000u && v <= 0x80000002u) return ERROR_SUCCESS;
    // Numbers are not handed out again, so closing a handle twice yields ERROR_INVALID_HANDLE.
    // Closing the last handle of a deleted key frees it.
    return Reg().handles.erase(v) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

std::vector<std::u16string> RegistryKeyPaths(HKEY root) {
    std::lock_guard<std::mutex> g(Reg().lock);
    std::vector<std::u16string> out;
    auto key = Resolve(root);
    // An unknown handle gives an empty list, and so does a deleted key, which has no subkeys.
    if (key) CollectPaths(*key, u"", &out);
    return out;
}
