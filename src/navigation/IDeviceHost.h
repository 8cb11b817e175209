#pragma once

// What the device handler asks of the browser: the world's input nodes (through its scene information),
// the browser's "event" output and event mask, and the switches its key commands flip. Tests hand a
// recording one.

#include <cstdint>

#include "base/GPoint.h"

class GvSceneInfo;
class GvSFNode;

class IDeviceHost {
public:
    // The scene information as it stands, not rebuilt; null when there is none.
    virtual GvSceneInfo* currentSceneInfo() = 0;
    // The browser's "event" output; null when there is none.
    virtual GvSFNode* eventOutput() = 0;
    // The event kinds the browser's own "event" output wants.
    virtual uint32_t eventMask() = 0;
    virtual Point3<float> toNormalized(const Point3<float>& window) = 0;
    virtual double now() = 0;

    // Key commands. Each toggle answers the state after it.
    virtual bool modeSwitchingAllowed() = 0;
    // The host notification object's F7 command; false when no such object is attached.
    virtual bool hostF7Command() { return false; }
    virtual bool toggleCollisionDetection() = 0;
    // Ground detection and ground following together; leaves the ground.
    virtual bool toggleGroundDetection() = 0;
    virtual bool toggleCoordinateDisplay() { return false; }
    // The view as a Viewpoint on the session's own clipboard.
    virtual void copyViewpoint() {}
    virtual void toggleFullScreen() {}
    virtual bool toggleSimdMatrixRoutines() { return false; }
    virtual bool toggleOcclusionCulling() { return false; }
    virtual bool toggleFrustumCulling() { return false; }
    // The host notification object's message display; none is attached in a session.
    virtual void hostMessage(const wchar_t* /*text*/) {}

protected:
    ~IDeviceHost() = default;
};
