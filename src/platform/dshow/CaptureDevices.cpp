/*
 * Keeps a process-wide list of capture devices behind one mutex and hands them out as monikers.
 * Registration adds an entry and returns a cookie for its removal; enumeration and name lookup
 * copy matching entries under the lock, then build monikers from the copies after releasing it. A
 * device's filter is not made until its moniker is bound.
 */
#include "platform/dshow/CaptureDevices.h"

#include "platform/com/ComCreate.h"

#include <cwchar>
#include <mutex>
#include <new>
#include <string>

const GUID CLSID_VideoInputDeviceCategory = {0x860BB310, 0x5D01, 0x11D0,
                                             {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
const GUID CLSID_AudioInputDeviceCategory = {0x33D9A762, 0x90C8, 0x11D0,
                                             {0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};

namespace {

struct Device {
    uint32_t cookie;
    GUID category;
    std::wstring friendlyName;
    std::wstring displayName;
    CaptureFilterMaker maker;
};

struct DeviceList {
    std::mutex lock;
    std::vector<Device> devices;
    // Counts up and is not lowered on removal, so an old cookie does not come to name a later
    // device; the first one is 1.
    uint32_t lastCookie = 0;
};

DeviceList& deviceList()
{
    // Built on the first call, so registration works even during static initialization elsewhere.
    static DeviceList list;
    return list;
}

ComRef<IMoniker> monikerOf(const Device& device)
{
    CaptureFilterMaker maker = device.maker;
    // Holds its own copy of the maker, so binding does not depend on the entry still being
    // registered.
    const auto bind = [maker](REFIID iid, void** object) -> HRESULT {
        IBaseFilter* filter = nullptr;
        HRESULT hr = maker ? maker(&filter) : E_FAIL;
        if (FAILED(hr) || filter == nullptr)
            return FAILED(hr) ? hr : E_FAIL;
        hr = filter->QueryInterface(iid, object);
        // Drops the maker's reference. After a successful QueryInterface the caller's reference
        // keeps the filter alive.
        filter->Release();
        return hr;
    };
    ComRef<IMoniker> moniker;
    IMoniker* created = nullptr;
    if (SUCCEEDED(createDeviceMoniker(device.displayName.c_str(), device.friendlyName.c_str(), bind, &created))) {
        moniker.assign(created);
        created->Release();
    }
    return moniker;
}

}  // namespace

HRESULT registerCaptureDevice(const GUID& category, const wchar_t* friendlyName, const wchar_t* displayName,
                              CaptureFilterMaker maker, uint32_t* cookie)
{
    if (friendlyName == nullptr || displayName == nullptr || cookie == nullptr)
        return E_POINTER;
    if (std::wcsncmp(displayName, L"@device:", 8) != 0)
        return E_INVALIDARG;
    DeviceList& list = deviceList();
    std::lock_guard<std::mutex> hold(list.lock);
    // Names are compared across both categories, because parseCaptureDeviceName searches by name
    // alone.
    for (const Device& device : list.devices)
        if (device.displayName == displayName)
            return E_INVALIDARG;
    list.devices.push_back(Device{++list.lastCookie, category, friendlyName, displayName, std::move(maker)});
    *cookie = list.lastCookie;
    return S_OK;
}

void unregisterCaptureDevice(uint32_t cookie)
{
    DeviceList& list = deviceList();
    std::lock_guard<std::mutex> hold(list.lock);
    // An unknown cookie removes nothing.
    std::erase_if(list.devices, [cookie](const Device& device) { return device.cookie == cookie; });
}

HRESULT enumerateCaptureDevices(const GUID& category, std::vector<ComRef<IMoniker>>& devices)
{
    devices.clear();
    std::vector<Device> matching;
    {
        DeviceList& list = deviceList();
        std::lock_guard<std::mutex> hold(list.lock);
        for (const Device& device : list.devices)
            if (device.category == category)
                matching.push_back(device);
    }
    // A device whose moniker cannot be created is left out, so S_FALSE can also mean that none of
    // the matches produced one.
    for (const Device& device : matching)
        if (ComRef<IMoniker> moniker = monikerOf(device))
            devices.push_back(std::move(moniker));
    return devices.empty() ? S_FALSE : S_OK;
}

HRESULT parseCaptureDeviceName(const wchar_t* displayName, IMoniker** moniker)
{
    if (displayName == nullptr || moniker == nullptr)
        return E_POINTER;
    *moniker = nullptr;
    // A copy, since the entry may be removed or moved once the lock is released.
    Device found{};
    {
        DeviceList& list = deviceList();
        std::lock_guard<std::mutex> hold(list.lock);
        const auto match = std::find_if(list.devices.begin(), list.devices.end(),
                                        [displayName](const Device& d) { return d.displayName == displayName; });
        if (match == list.devices.end())
            return MK_E_SYNTAX;
        found = *match;
    }
    ComRef<IMoniker> made = monikerOf(found);
    // monikerOf passes on no error code, so each failure to create the moniker is reported this
    // way.
    if (!made)
        return E_OUTOFMEMORY;
    *moniker = made.get();
    (*moniker)->AddRef();
    return S_OK;
}
