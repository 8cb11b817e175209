#pragma once

// What a render device reports to its owner (the browser implements it). The device calls these on the
// thread that renders, which holds the browser's lock.

#include <cstdint>

class GRenderDevice;

class GRenderDeviceCallback {
public:
    virtual ~GRenderDeviceCallback() = default;

    // The device's view is ready to draw into.
    virtual void onViewInitialized(GRenderDevice* device) = 0;
    virtual void onReleaseDeviceResources(GRenderDevice* device) = 0;
    // Right before the device resets; everything that holds device objects lets go of them.
    virtual void onDeviceLost(GRenderDevice* device) = 0;
    virtual void onDeviceReleasing(GRenderDevice* device) = 0;
    // After a successful reset; answers the device's kind.
    virtual int32_t onDeviceReset(GRenderDevice* device) = 0;
    virtual void reservedNotification() {}
    virtual void reservedNotification2() {}

protected:
    GRenderDeviceCallback() = default;
    GRenderDeviceCallback(const GRenderDeviceCallback&) = default;
    GRenderDeviceCallback& operator=(const GRenderDeviceCallback&) = default;
};
