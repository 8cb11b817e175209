#pragma once
// COM-shaped basics: interface ids, reference-counted interfaces and BSTR.

#include <cstddef>
#include <cstdint>

#include "platform/win32/WinError.h"

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;

bool operator==(const GUID& a, const GUID& b);

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

extern const IID IID_IUnknown;

// BSTR: a counted, zero-terminated wide text whose count sits before the text.
using BSTR = wchar_t*;
using OLECHAR = wchar_t;

BSTR SysAllocString(const wchar_t* text);
BSTR SysAllocStringLen(const wchar_t* text, uint32_t count);
void SysFreeString(BSTR text);
uint32_t SysStringLen(BSTR text);
