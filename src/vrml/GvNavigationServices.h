#pragma once

// What the navigation-facing nodes (NavigationInfo, Camera, Navigator) may ask of the browser that owns their world:
// the navigation values the browser keeps as given and in world scale, its headlight and main camera, and
// the navigation controller with its camera, switches, rotation centre and motion inputs. The browser
// implements it (GvBrowserServices::getNavigationServices); tests hand a recording implementation.

#include <cstdint>
#include <vector>

#include "base/GPoint.h"
#include "base/GString.h"
#include "base/Rotation.h"

class GCamera;

class GvNavigationServices {
public:
    // Browser values: each setter writes the value as given and its world-scale copy.
    virtual void setGravityDirection(const Point3<float>& direction) = 0;
    virtual void setVisibilityLimit(float limit) = 0;
    virtual float getCollisionDistance() const = 0;
    virtual void setCollisionDistance(float distance) = 0;
    virtual void setAvatarHeight(float height) = 0;
    virtual void setStepHeight(float height) = 0;
    virtual void setAvatarNearDistance(float distance) = 0;
    virtual void setNavigationSpeed(float speed) = 0;
    virtual bool getHeadlight() const = 0;
    // Changes the headlight and tells the browser's host that settings changed.
    virtual void setHeadlight(bool on) = 0;
    // The world-scale copies from the values as given.
    virtual void scaleNavigationInfo() = 0;
    // The main camera's centre of rotation, marked set.
    virtual void setMainCameraCenter(const Point3<float>& center) = 0;

    // The navigation controller. Its camera (eye and target) may be null without one.
    virtual GCamera* getControllerCamera() = 0;
    // While locked the controller refuses mode changes and a NavigationInfo sets no centre.
    virtual bool isControllerLocked() const = 0;
    virtual void setRotationCenterFlag(bool set) = 0;
    virtual void setRotationCenter(const Point3<float>& center) = 0;
    virtual Point3<float> getRotationCenter() const = 0;
    // The centre from the object under the pointer, else the world box's centre.
    virtual void pickRotationCenter() = 0;
    // The mode from a NavigationInfo type; may clear the every-mode-allowed flag.
    virtual void setNavigationType(const GString& type) = 0;
    virtual bool isEveryModeAllowed() const = 0;
    virtual void setEveryModeAllowed(bool allowed) = 0;
    virtual void setCollision(bool on) = 0;
    virtual void setGravity(bool on) = 0;
    virtual void setGroundDetection(bool on) = 0;
    virtual void setMoveInput(float x, float y, float z, int32_t slot) = 0;
    virtual void setRotateInput(float yaw, float pitch, float roll, int32_t slot) = 0;
    virtual void setOrbitInput(float phi, float omega, int32_t slot) = 0;
    virtual void setOrientation(const Rotation& orientation) = 0;
    virtual void straighten() = 0;
    // A zero offset switches the third-person view off.
    virtual void setThirdPersonView(const Point3<float>& offset) = 0;
    virtual void animateMoveTo(const Point3<float>& point, double duration) = 0;
    virtual void animateOrientTo(const Point3<float>& point, double duration) = 0;
    // Motion input slots that a Navigator node feeds as a device would: a slot taken (-1 when none can be
    // had) and given back; the named channels of a slot set or added to, false when the controller refuses.
    virtual int32_t acquireMotionSlot() { return -1; }
    virtual void releaseMotionSlot(int32_t /*slot*/) {}
    virtual bool setSlotChannels(int32_t /*slot*/, const std::vector<GString>& /*names*/,
                                 const std::vector<float>& /*values*/)
    {
        return false;
    }
    virtual bool addSlotDeltas(int32_t /*slot*/, const std::vector<GString>& /*names*/,
                               const std::vector<double>& /*values*/)
    {
        return false;
    }
    // A script's request for the navigation's alternate mode: on holds it for the script; off drops the
    // script's reason, and the mode ends when no other reason (a held key, a button) keeps it.
    virtual void setScriptAltMode(bool /*on*/) {}

protected:
    ~GvNavigationServices() = default;
};
