#pragma once
// The capture devices the layer knows: only those registered with it (a server has no camera, tuner or
// microphone of its own, and the service registers none). Each is listed by category as a moniker whose
// display name begins with "@device:", whose property bag holds its "FriendlyName", and which binds to
// the device's capture filter.

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/com/ComRef.h"
#include "platform/com/Moniker.h"
#include "platform/dshow/DShowInterfaces.h"

extern const GUID CLSID_VideoInputDeviceCategory;
extern const GUID CLSID_AudioInputDeviceCategory;

// Makes the device's filter; a failure means the device cannot be bound now.
using CaptureFilterMaker = std::function<HRESULT(IBaseFilter** filter)>;

// Adds a device at the end of its category; the cookie takes it out again. Display names must be unique.
HRESULT registerCaptureDevice(const GUID& category, const wchar_t* friendlyName, const wchar_t* displayName,
                              CaptureFilterMaker maker, uint32_t* cookie);
void unregisterCaptureDevice(uint32_t cookie);

// The devices of a category in registration order; S_FALSE and none for an empty category.
HRESULT enumerateCaptureDevices(const GUID& category, std::vector<ComRef<IMoniker>>& devices);
// The device moniker of a display name (MkParseDisplayNameEx-shaped); MK_E_SYNTAX for none.
HRESULT parseCaptureDeviceName(const wchar_t* displayName, IMoniker** moniker);
