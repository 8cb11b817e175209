#pragma once

#include <utility>
#include <vector>

// What the script's Browser object may ask of the browser about viewing, navigation, rendering, the host
// and debugging, beyond GvBrowserServices. The browser implements it (GvBrowserServices::getViewServices);
// an operation the browser cannot carry out answers its failure (false, 0, -1 or an empty text).

#include <cstdint>

#include "base/GPoint.h"
#include "base/GString.h"
#include "base/Rotation.h"

class GvMFNode;
class GvMFString;
class GvNode;

class GvBrowserViewServices {
public:
    virtual ~GvBrowserViewServices() = default;

    // Numeric browser and navigation values; flags read as 1 or 0.
    enum class Value {
        ClockTime,           // the engine's clock, seconds
        WorldStartTime,
        FrameRate,           // frames per second while frames are timed, else 0
        CurrentSpeed,
        WalkSpeed,
        SpeedFactor,
        Gravity,
        GroundDetection,
        CollisionDetection,
        StepFallAngle,
        Headlight,
        ViewpointAnimation,
        VisibilityLimit,
        VisibilityLimitNear,
        CollisionDistance,
        AvatarHeight,
        StepOverSize,
        ZNear,
        ZFar,
        ThirdPersonView,
        SoundEnabled,
        WindowWidth,
        WindowHeight,
        WindowAspect,
    };
    virtual double getValue(Value which) const = 0;
    // Sets a value as the browser's own setter does (speed factor and walk speed rescale the derived speeds,
    // the step-over size rescales the navigation values, a negative near limit is ignored, switching sound
    // off releases the sound device). Values without a setter are left alone.
    virtual void setValue(Value which, double value) = 0;

    virtual GString navigationModeName() const = 0;
    virtual GString installDirectory() const = 0;
    // The controller's mode from a NavigationInfo type word; false for an unknown word.
    virtual bool setNavigationType(const GString& type) = 0;
    // Counted: navigation is off while any disable request stands.
    virtual void disableNavigation(bool on) = 0;
    // The user's avatar node; the avatar shown or hidden with the third-person view (true when shown).
    virtual void setMyAvatar(GvNode* node) = 0;
    virtual bool setThirdPersonView(bool on) = 0;

    // Viewpoints and the view.
    virtual int32_t setViewpointPose(const Point3<float>& position, const Rotation& orientation, int32_t flags) = 0;
    // Camera 1 the main camera, 2 the active one, else the navigation camera.
    virtual void getCameraPose(Point3<float>& position, Rotation& orientation, int32_t which) const = 0;
    // Moves the view to show the node's box from direction; the operation's answer, -1 when it cannot.
    virtual int32_t fitViewToNode(GvNode* node, float mode, const Point3<float>& direction, float scale,
                                  bool animate, double duration) = 0;
    // A viewpoint modification command; its answer, -1 for a command the browser cannot carry out.
    virtual int32_t modifyViewpoint(const GString& command, const Point3<float>& a, const Point3<float>& b,
                                    float number, const GString& textA, const GString& textB) = 0;
    virtual void appendViewpoints(GvMFNode& out) = 0;
    virtual void startViewpointTour() = 0;

    // Rendering and the device.
    // The render mode by a lower-cased name; 0 when there is none to set.
    virtual int32_t setRenderModeByName(const GString& name) = 0;
    virtual void setBspMode(int32_t mode) = 0;
    virtual void setBspLoadingMode(int32_t mode) = 0;
    virtual int32_t getCapability(int32_t which) = 0;
    virtual bool getOption(const GString& name, GString& value) = 0;
    virtual bool setOption(const GString& name, const GString& value) = 0;
    virtual void setInactiveInlinesLimit(int32_t limit) = 0;
    // Sets the purge fraction and raises a purge request.
    virtual void setInactiveInlinesPurge(float purge) = 0;
    virtual bool setResolution(int32_t width, int32_t height) = 0;
    // The multisample types of the device's current settings, each with its count of quality levels, in
    // the device's order; empty for a device without them (multisampling is set on the Direct3D 9 device).
    virtual std::vector<std::pair<int32_t, int32_t>> multisampleLevels() const { return {}; }
    // Resets the device with that multisample type and quality; false when it cannot.
    virtual bool resetMultisample(int32_t /*type*/, int32_t /*quality*/) { return false; }
    // The folder render output may be written to; empty when the host named none.
    virtual GString renderOutputFolder() const = 0;
    // Renders one frame into path, which lies in the render-output folder.
    virtual bool renderToFile(const GString& path, int32_t width, int32_t height, const GString& options) = 0;
    virtual bool createScreenShot(const GvMFString* options, GvMFString& out) = 0;

    // Cursor, window and the host's user interface.
    virtual bool setCursor(int32_t number) = 0;
    virtual bool setCursorMode(const GString& word) = 0;
    virtual bool defineCursor(int32_t number, const GString& text) = 0;
    // The window handle value; 0 without a window.
    virtual uint64_t windowHandle() const = 0;
    virtual uint64_t parentWindowHandle() const = 0;
    virtual uint64_t topLevelWindowHandle() const = 0;
    // The bridge node to the built-in user-interface scene; null without one.
    virtual GvNode* userInterfaceBridge() const = 0;
    // The logo scene's mode word, byte and test (two further bytes: the first set, the second clear).
    virtual void getLogoState(int32_t& mode, bool& logoByte, bool& logoTest) const = 0;

    // Files, cookies and the cache.
    virtual bool getCookie(const GString& url, const GString& name, GString& value) = 0;
    virtual bool setCookie(const GString& url, const GString& name, const GString& value) = 0;
    // Cleans the URL's cached copy of entries older than ageSeconds; false when the cache has none.
    virtual bool cleanCache(const GString& url, int32_t ageSeconds) = 0;

    // Debugging.
    virtual void setRenderBeep(int32_t frequency, int32_t duration) = 0;
    // An opaque number for the object, the same for it while the browser lives; never its address.
    virtual uint64_t debugId(const void* object) const = 0;
    // The longest debug block the browser allows, in seconds.
    virtual double debugBlockLimitSeconds() const = 0;
    // The seconds one outermost script call may run; 0 for no limit.
    virtual double scriptTimeLimitSeconds() const { return 0.0; }
    // The bytes one script string may take; 0 for the scripts' own default.
    virtual int64_t scriptStringLimitBytes() const { return 0; }
};
