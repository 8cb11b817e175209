#pragma once
// IDispatch-shaped automation basics: the dispatch interface, its argument records and result codes.

#include <cstdint>

#include "platform/com/ComTypes.h"

using DISPID = int32_t;
using LCID = uint32_t;
using VARTYPE = uint16_t;

constexpr DISPID DISPID_UNKNOWN = -1;

constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = static_cast<HRESULT>(0x8002802Bu);

struct ITypeInfo;
struct IDispatch;

// The value record of dispatch calls; only the members the engine uses.
struct VARIANT {
    VARTYPE vt;
    uint16_t reserved1;
    uint16_t reserved2;
    uint16_t reserved3;
    union {
        int32_t lVal;
        float fltVal;
        double dblVal;
        int16_t boolVal;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        void* byref;
    };
};

struct DISPPARAMS {
    VARIANT* rgvarg;
    DISPID* rgdispidNamedArgs;
    uint32_t cArgs;
    uint32_t cNamedArgs;
};

struct EXCEPINFO {
    uint16_t wCode;
    uint16_t wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    uint32_t dwHelpContext;
    void* pvReserved;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    HRESULT scode;
};

struct IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
    virtual HRESULT GetTypeInfo(uint32_t index, LCID locale, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(REFIID iid, OLECHAR** names, uint32_t count, LCID locale, DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID id, REFIID iid, LCID locale, uint16_t flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* exception, uint32_t* argError) = 0;
};

// The answers of an object without a type library: typeInfos in the count (the nodes answer 0, the fields 1),
// no type info at any index, and no dispatch id for any name. Invoke answers DISP_E_MEMBERNOTFOUND.
HRESULT dispatchTypeInfoCount(uint32_t* count, uint32_t typeInfos);
HRESULT dispatchNoTypeInfo(ITypeInfo** info);
HRESULT dispatchNoIdsOfNames(uint32_t count, DISPID* ids);

inline const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
