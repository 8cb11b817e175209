#pragma once
// COM-shaped object creation without a system class registry: a table of the classes a host program makes
// in-process, found by class id or program id, and the conversion of class-id text. Only what the host put in
// the table is ever created; no library is loaded for a class, and any other class answers REGDB_E_CLASSNOTREG.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/ComRef.h"
#include "platform/com/ComTypes.h"

constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
constexpr HRESULT TYPE_E_LIBNOTREGISTERED = static_cast<HRESULT>(0x8002801Du);

// Class contexts of createInstance: only the in-process one is served.
constexpr uint32_t CLSCTX_INPROC_SERVER = 0x1;
constexpr uint32_t CLSCTX_LOCAL_SERVER = 0x4;
constexpr uint32_t CLSCTX_REMOTE_SERVER = 0x10;
constexpr uint32_t CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// What makes the objects of one class.
struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    virtual HRESULT LockServer(int32_t lock) = 0;

protected:
    ~IClassFactory() override = default;
};

extern const IID IID_IClassFactory;

// Class-id text in its braced form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hexadecimal digits of either case)
// to the id; anything else answers CO_E_CLASSSTRING with the id cleared.
HRESULT CLSIDFromString(const wchar_t* text, CLSID* clsid);
// The braced, upper-case text of an id into at least 39 units; the units written with the terminator, 0 when
// they do not fit.
int32_t StringFromGUID2(const GUID& guid, wchar_t* text, int32_t units);

// The host fills the table before any browser looks in it; lookups change nothing, so browsers of several
// threads may share a filled table.
class ComClassTable {
public:
    // Adds a class: its id, its program id (null or empty for none) and its factory (one reference kept).
    // A class id or program id already in the table is refused with E_INVALIDARG.
    HRESULT registerClass(const CLSID& clsid, const wchar_t* progId, IClassFactory* factory);
    // The class id of a program id (ignoring the case of ASCII letters); REGDB_E_CLASSNOTREG with the id
    // cleared when no class has it.
    HRESULT classIdFromProgId(const wchar_t* progId, CLSID* clsid) const;
    // A new object of the class through its factory, for the interface iid. REGDB_E_CLASSNOTREG for a class
    // not in the table or a context without CLSCTX_INPROC_SERVER.
    HRESULT createInstance(const CLSID& clsid, IUnknown* outer, uint32_t context, REFIID iid, void** object) const;

private:
    struct Entry {
        CLSID clsid;
        std::wstring progId;
        ComRef<IClassFactory> factory;
    };
    const Entry* find(const CLSID& clsid) const;
    const Entry* findProgId(const wchar_t* progId) const;

    std::vector<Entry> entries_;
};
