// Reader of Windows resource scripts: the preprocessor lines and the statements that the
// modules' scripts use (DIALOG/DIALOGEX with their controls, STRINGTABLE, BITMAP,
// VERSIONINFO, LANGUAGE).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "wintypes.h"

namespace zwin {

struct DialogItem {
    int id = 0;
    std::u16string className;
    std::u16string text;
    int imageId = -1;  // a numeric caption names an image resource
    DWORD style = 0;
    DWORD exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
};

struct DialogTemplate {
    bool extended = false;
    DWORD style = 0;
    DWORD exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::u16string caption;
    std::u16string fontName;
    int fontSize = 0;
    int language = 0;
    std::vector<DialogItem> items;
};

struct VersionInfo {
    std::map<std::string, std::vector<DWORD>> fixed;
    // Values by block path, "StringFileInfo\040904b0\FileVersion".
    std::map<std::string, std::u16string> strings;
};

struct ResourceSet {
    std::map<int, DialogTemplate> dialogs;
    std::map<int, std::u16string> strings;
    std::map<int, std::string> bitmapFiles;
    std::map<int, VersionInfo> versions;
};

// Reads `text` with the given symbols defined; false with a message naming the line on
// the first construct it does not understand.
bool ParseResourceScript(std::string_view text, const std::vector<std::string>& defines,
                         ResourceSet* out, std::string* error);

}  // namespace zwin
