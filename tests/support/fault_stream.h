// A stream over memory that fails on demand: reads after a byte budget fail with a
// chosen error (or simply end), writes after a byte budget fail (or come up short).
// For persistence tests that need a stream to break part-way through a record.
#pragma once

#include <string>
#include <vector>

#include "objidl.h"

struct FaultPlan {
    ULONGLONG readBudget = ~0ull;             // bytes that reads may still deliver
    HRESULT readFailure = STG_E_READFAULT;    // S_OK: the stream just ends instead
    ULONGLONG writeBudget = ~0ull;            // bytes that writes may still take
    HRESULT writeFailure = STG_E_WRITEFAULT;  // S_OK: a short write without an error
};

// Returns a stream holding a copy of bytes, with one reference.
IStream* CreateFaultStream(const std::vector<BYTE>& bytes, const FaultPlan& plan);

// The bytes of a stream, read from its start; the position is left at the end.
std::vector<BYTE> StreamBytes(IStream* stream);

// UTF-16 text as the bytes a stream holds.
std::vector<BYTE> Utf16Bytes(const std::u16string& text);
