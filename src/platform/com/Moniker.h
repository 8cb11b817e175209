#pragma once
// Monikers, bind contexts and the running object table, as far as the movie layer uses them: a moniker
// names an object by display name; the running object table is kept in memory for the process.

#include <cstdint>
#include <functional>

#include "platform/com/ComTypes.h"

struct BIND_OPTS {
    uint32_t cbStruct;
    uint32_t grfFlags;
    uint32_t grfMode;
    uint32_t dwTickCountDeadline;  // milliseconds a bind may take; 0 for no bound
};

// Holds the options of a bind; nothing is registered in it.
struct IBindCtx : IUnknown {
    virtual HRESULT SetBindOptions(const BIND_OPTS* options) = 0;
    virtual HRESULT GetBindOptions(BIND_OPTS* options) = 0;
};

struct IMoniker : IUnknown {
    // The name as a CoTaskMemAlloc'd text the caller frees with CoTaskMemFree.
    virtual HRESULT GetDisplayName(IBindCtx* context, IMoniker* left, wchar_t** name) = 0;
    // The object the moniker names, for iid.
    virtual HRESULT BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** object) = 0;
    // The storage of what the moniker names (a property bag of a device), for iid.
    virtual HRESULT BindToStorage(IBindCtx* context, IMoniker* left, REFIID iid, void** object) = 0;
};

struct VARIANT;

// Named properties of an object; a text is read as a BSTR the caller frees.
struct IPropertyBag : IUnknown {
    virtual HRESULT Read(const wchar_t* name, VARIANT* value, void* errorLog) = 0;
};

struct IRunningObjectTable : IUnknown {
    virtual HRESULT Register(uint32_t flags, IUnknown* object, IMoniker* name, uint32_t* cookie) = 0;
    virtual HRESULT Revoke(uint32_t cookie) = 0;
    virtual HRESULT IsRunning(IMoniker* name) = 0;
};

extern const IID IID_IMoniker;
extern const IID IID_IBindCtx;
extern const IID IID_IRunningObjectTable;
extern const IID IID_IPropertyBag;

constexpr uint32_t ROTFLAGS_REGISTRATIONKEEPSALIVE = 0x1;
constexpr HRESULT MK_E_UNAVAILABLE = static_cast<HRESULT>(0x800401E3u);
constexpr HRESULT MK_E_NOSTORAGE = static_cast<HRESULT>(0x800401EDu);
constexpr HRESULT MK_E_SYNTAX = static_cast<HRESULT>(0x800401E4u);

// An item moniker: its display name is delimiter followed by item.
HRESULT CreateItemMoniker(const wchar_t* delimiter, const wchar_t* item, IMoniker** moniker);
// A moniker whose display name is name and which binds to object (held with one reference); object may be
// null, and binding then answers MK_E_UNAVAILABLE.
HRESULT createNamedMoniker(const wchar_t* name, IUnknown* object, IMoniker** moniker);
// Makes the object a moniker names, for iid.
using MonikerBinder = std::function<HRESULT(REFIID iid, void** object)>;
// A moniker whose display name is name, which binds through binder and whose property bag holds the
// "FriendlyName" friendlyName.
HRESULT createDeviceMoniker(const wchar_t* name, const wchar_t* friendlyName, MonikerBinder binder,
                            IMoniker** moniker);
// A new bind context; reserved must be 0.
HRESULT CreateBindCtx(uint32_t reserved, IBindCtx** context);
// A URL moniker for a display name with a scheme of at least three letters other than "file:"; its display
// name is the URL and it binds to nothing itself (its user opens the URL through its own file layer).
// MK_E_SYNTAX for other names.
HRESULT MkParseDisplayNameEx(IBindCtx* context, const wchar_t* name, uint32_t* eaten, IMoniker** moniker);
// The process's running object table; reserved must be 0.
HRESULT GetRunningObjectTable(uint32_t reserved, IRunningObjectTable** table);
