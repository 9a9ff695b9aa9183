// Identifiers shared by the test modules and the test that loads them.
#pragma once

#include "persist.h"

inline constexpr CLSID kComTestClassA = {
    0x7E57A000, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xA1}};
inline constexpr CLSID kComTestClassB = {
    0x7E57B000, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xB1}};
inline constexpr GUID kComTestMajorType = {
    0x7E57C000, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xC1}};
inline constexpr IID IID_IComTestInfo = {
    0x7E57D000, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xD1}};

struct IComTestInfo : public IPersist {
    // Objects alive in the module that made this one.
    STDMETHOD_(LONG, ModuleObjects)() PURE;
    // GetModuleFileNameA for the module that made this one.
    STDMETHOD_(DWORD, ModulePath)(char* buf, DWORD size) PURE;

protected:
    ~IComTestInfo() = default;
};
