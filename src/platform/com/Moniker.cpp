/*
 * Names objects by text and keeps a process-wide table of running ones. The factory functions all
 * lead to createDeviceMoniker, which builds a moniker from a name, a friendly name and a binder;
 * binding just calls that binder. The running object table compares display names rather than
 * moniker pointers, so a second moniker with the same text finds an earlier registration. The
 * table is guarded by a mutex, while bind contexts are plain option holders without one.
 */
#include "platform/com/Moniker.h"

#include "platform/com/ComCreate.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComRef.h"
#include "platform/com/IDispatch.h"

#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>
#include <new>
#include <string>

const IID IID_IMoniker = {0x0000000F, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IBindCtx = {0x0000000E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IRunningObjectTable = {0x00000010, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IPropertyBag = {0x55272A00, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};

namespace {

constexpr uint16_t VT_BSTR = 8;

// Both bases derive from IUnknown, so casts must say which side is meant. The property bag is
// handed out by BindToStorage; QueryInterface names only IMoniker.
class NamedMoniker final : public IMoniker, public IPropertyBag {
public:
    NamedMoniker(std::wstring name, std::wstring friendlyName, MonikerBinder binder)
        : name_(std::move(name)), friendlyName_(std::move(friendlyName)), binder_(std::move(binder))
    {
    }

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        return comQuerySingle(static_cast<IMoniker*>(this), iid, IID_IMoniker, object);
    }
    COM_REFERENCE_COUNT();

    HRESULT GetDisplayName(IBindCtx*, IMoniker*, wchar_t** name) override
    {
        // The context and the left moniker are ignored: the name is fixed at construction.
        if (name == nullptr)
            return E_POINTER;
        *name = coTaskCopyText(name_.c_str(), name_.size());
        return *name != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        // The binder is empty for a moniker created without an object, and calling an empty
        // std::function would throw.
        return binder_ ? binder_(iid, object) : MK_E_UNAVAILABLE;
    }
    HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        // An empty friendly name marks a moniker without a property bag; createNamedMoniker passes
        // one for this reason.
        if (friendlyName_.empty())
            return MK_E_NOSTORAGE;
        return iid == IID_IPropertyBag ? comHandOut(static_cast<IPropertyBag*>(this), object) : E_NOINTERFACE;
    }
    HRESULT Read(const wchar_t* name, VARIANT* value, void*) override
    {
        if (name == nullptr || value == nullptr)
            return E_POINTER;
        if (std::wcscmp(name, L"FriendlyName") != 0)
            return E_INVALIDARG;
        // The previous content of value is overwritten without being freed, so the caller must
        // pass a record that owns nothing.
        value->vt = VT_BSTR;
        value->bstrVal = SysAllocString(friendlyName_.c_str());
        return value->bstrVal != nullptr ? S_OK : E_OUTOFMEMORY;
    }

private:
    ~NamedMoniker() = default;
    std::wstring name_;
    std::wstring friendlyName_;
    MonikerBinder binder_;
};

// Gives an empty text for a null moniker or a failed call. The name is copied before the moniker's
// allocation is freed, and freeing a null pointer does nothing.
std::wstring displayNameOf(IMoniker* moniker)
{
    wchar_t* name = nullptr;
    std::wstring text;
    if (moniker != nullptr && SUCCEEDED(moniker->GetDisplayName(nullptr, nullptr, &name)) && name != nullptr)
        text = name;
    CoTaskMemFree(name);
    return text;
}

// Registrations live as long as the process or until revoked, as the system's table keeps them.
class RunningObjectTable final : public IRunningObjectTable {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        return comQuerySingle(static_cast<IRunningObjectTable*>(this), iid, IID_IRunningObjectTable, object);
    }
    // Constant counts, because the table is a static object that no Release may destroy.
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }

    HRESULT Register(uint32_t, IUnknown* object, IMoniker* name, uint32_t* cookie) override
    {
        if (object == nullptr || name == nullptr || cookie == nullptr)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> hold(lock_);
        // Cookies count up from 1. Registering the same name twice makes two entries, so the name
        // still counts as running after one of them is revoked.
        Entry& entry = entries_[++lastCookie_];
        entry.name = displayNameOf(name);
        // The table holds its own reference whatever the flags say, so a registered object stays
        // alive until Revoke.
        entry.object.assign(object);
        *cookie = lastCookie_;
        return S_OK;
    }
    HRESULT Revoke(uint32_t cookie) override
    {
        // Declared before the lock so that it is destroyed after the unlock. The last reference
        // may then run the object's destructor, which can call back into the table without
        // deadlocking on lock_.
        ComRef<IUnknown> released;
        std::lock_guard<std::mutex> hold(lock_);
        const auto found = entries_.find(cookie);
        if (found == entries_.end())
            return E_INVALIDARG;
        released = std::move(found->second.object);
        entries_.erase(found);
        return S_OK;
    }
    HRESULT IsRunning(IMoniker* name) override
    {
        // The name is fetched before locking, so the moniker's code does not run under lock_.
        const std::wstring text = displayNameOf(name);
        std::lock_guard<std::mutex> hold(lock_);
        for (const auto& [cookie, entry] : entries_)
            if (entry.name == text)
                return S_OK;
        return S_FALSE;
    }

private:
    struct Entry {
        std::wstring name;
        ComRef<IUnknown> object;
    };
    std::mutex lock_;
    std::map<uint32_t, Entry> entries_;
    uint32_t lastCookie_ = 0;
};

}  // namespace

HRESULT createNamedMoniker(const wchar_t* name, IUnknown* object, IMoniker** moniker)
{
    ComRef<IUnknown> held;
    held.assign(object);
    MonikerBinder binder;
    // The lambda keeps its own copy of the reference, so the object lives as long as the moniker's
    // binder. Without an object the binder stays empty and binding answers MK_E_UNAVAILABLE.
    if (held)
        binder = [held](REFIID iid, void** bound) { return held.get()->QueryInterface(iid, bound); };
    return createDeviceMoniker(name, L"", std::move(binder), moniker);
}

HRESULT createDeviceMoniker(const wchar_t* name, const wchar_t* friendlyName, MonikerBinder binder,
                            IMoniker** moniker)
{
    if (name == nullptr || friendlyName == nullptr || moniker == nullptr)
        return E_POINTER;
    *moniker = new (std::nothrow) NamedMoniker(name, friendlyName, std::move(binder));
    return *moniker != nullptr ? S_OK : E_OUTOFMEMORY;
}

namespace {

class BindContext final : public IBindCtx {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override { return comQuerySingle(this, iid, IID_IBindCtx, object); }
    COM_REFERENCE_COUNT();
    HRESULT SetBindOptions(const BIND_OPTS* options) override
    {
        if (options == nullptr)
            return E_POINTER;
        // A smaller record would be read past its end. A larger one is accepted, but only the
        // fields of BIND_OPTS are kept, and the stored size is set to match.
        if (options->cbStruct < sizeof(BIND_OPTS))
            return E_INVALIDARG;
        options_ = *options;
        options_.cbStruct = sizeof(BIND_OPTS);
        return S_OK;
    }
    HRESULT GetBindOptions(BIND_OPTS* options) override
    {
        if (options == nullptr)
            return E_POINTER;
        if (options->cbStruct < sizeof(BIND_OPTS))
            return E_INVALIDARG;
        *options = options_;
        return S_OK;
    }

private:
    ~BindContext() = default;
    // In field order: size, flags, mode and deadline; the zero deadline sets no time bound.
    BIND_OPTS options_{sizeof(BIND_OPTS), 0, 0x2, 0};
};

}  // namespace

HRESULT CreateBindCtx(uint32_t reserved, IBindCtx** context)
{
    if (context == nullptr)
        return E_POINTER;
    *context = nullptr;
    if (reserved != 0)
        return E_INVALIDARG;
    *context = new (std::nothrow) BindContext();
    return *context != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT MkParseDisplayNameEx(IBindCtx* context, const wchar_t* name, uint32_t* eaten, IMoniker** moniker)
{
    if (context == nullptr || name == nullptr || eaten == nullptr || moniker == nullptr)
        return E_POINTER;
    *moniker = nullptr;
    *eaten = 0;
    const wchar_t* colon = std::wcschr(name, L':');
    size_t letters = 0;
    while (name + letters != colon && colon != nullptr &&
           ((name[letters] >= L'a' && name[letters] <= L'z') || (name[letters] >= L'A' && name[letters] <= L'Z')))
        ++letters;
    // The minimum of three letters keeps a drive path such as "c:\x" from passing as a scheme.
    if (colon == nullptr || name + letters != colon || letters < 3 || std::wcsncmp(name, L"file:", 5) == 0)
        return MK_E_SYNTAX;
    const HRESULT hr = createNamedMoniker(name, nullptr, moniker);
    if (SUCCEEDED(hr))
        *eaten = static_cast<uint32_t>(std::wcslen(name));
    return hr;
}

HRESULT CreateItemMoniker(const wchar_t* delimiter, const wchar_t* item, IMoniker** moniker)
{
    if (delimiter == nullptr || item == nullptr)
        return E_POINTER;
    // A delimiter "!" and an item "clip" give the name "!clip". A null moniker pointer is caught
    // further down, in createDeviceMoniker.
    return createNamedMoniker((std::wstring(delimiter) + item).c_str(), nullptr, moniker);
}

HRESULT GetRunningObjectTable(uint32_t reserved, IRunningObjectTable** table)
{
    if (table == nullptr)
        return E_POINTER;
    *table = nullptr;
    if (reserved != 0)
        return E_INVALIDARG;
    // Built on the first call, thread-safely by the language's rules, and shared by later callers.
    static RunningObjectTable theTable;
    *table = &theTable;
    return S_OK;
}
