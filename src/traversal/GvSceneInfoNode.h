#pragma once

// What the scene information asks of a node to sort it into its lists; node classes that need per-frame
// service or are bindable implement it.

#include <cstdint>

class GPathTraversal;
class GvSceneInfo;

class GvSceneInfoNode {
public:
    enum class Kind : int32_t {
        kOther,
        kTimeSensor,
        kAudio,
        kSound,
        kMovieTexture,
        kScript,
        kMenuSensor,
        kDeviceSensor,
        kKeySensor,
        kMouseSensor,
        kTriggerSensor,
        kNetConnection,
        kInline,
        kBackground,
        kFog,
        kNavigationInfo,
        kWorldInfo,
        kCamera,
        kViewpoint,
        kViewpointGroup,
        // Holds something of the browser's that must go back when its world is released.
        kReleasedWithWorld,
        kLoadSensor,
    };

    virtual Kind sceneInfoKind() const = 0;
    // Nodes of the class change with time and are ticked every frame.
    virtual bool isTimeDependent() const { return false; }
    // A viewpoint group adds its own viewpoints while the scene information is collected.
    virtual void addOwnViewpoints(GvSceneInfo&, GPathTraversal&) {}
    // A network connection's per-frame update; whether anything changed.
    virtual bool updateConnection() { return false; }
    // The world is being released: give back what the node holds of the browser.
    virtual void worldReleased() {}

protected:
    ~GvSceneInfoNode() = default;
};
