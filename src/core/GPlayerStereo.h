#pragma once

// The browser's stereo modes: the mode names, which modes the browser accepts, the stereo render method it
// keeps while one is on, and the eye separation and focal distance of the navigation camera.

#include <cstdint>
#include <memory>

#include "base/GCodeTable.h"

class GPlayer;
class GRenderMethodStereo;

// The stereo mode codes and their names, several names to a code, ended by an entry without a name.
const GCodeName* stereoModeNames();

class GPlayerStereo {
public:
    explicit GPlayerStereo(GPlayer& player);
    ~GPlayerStereo();
    GPlayerStereo(const GPlayerStereo&) = delete;
    GPlayerStereo& operator=(const GPlayerStereo&) = delete;

    // A new value sets the current mode again (which, for a mode above 0, enables stereo once more).
    void setStereoEnabled(bool on);
    // The modes whose views the stereo method composes into the one frame: split, tiled, anaglyph,
    // interlaced, checkerboard, multi-view and image-plus-depth.
    bool isStereoModeSupported(int32_t code) const;
    // 0 drops the stereo method; a supported mode makes a new one. Any other code is reported and changes
    // nothing.
    bool setStereoMode(int32_t code);
    float setEyeSeparation(float value);
    float setEyeSeparationVertical(float value);
    float getStereoFocalDistance() const;
    float setStereoFocalDistance(float value);
    float getStereoFactor() const;
    float getStereoViewFactor(int32_t view) const;
    // 3 without a render state.
    int32_t setStereoProjectionMode(int32_t mode);
    int32_t getStereoProjectionMode() const;
    // The method composes the views it holds once more and the frame is presented; false without one.
    bool redrawStereo();
    // The method lets go of its device objects and goes (device release and shutdown).
    void release();

    GRenderMethodStereo* stereoMethod() const { return method_.get(); }

    bool stereoEnabled = true;
    int32_t stereoMode = 0;
    int32_t stereoMonitor = -1;
    float eyeSeparation = 0.06f;
    float eyeSeparationVertical = 0.0f;

private:
    void resize();

    GPlayer& player_;
    std::unique_ptr<GRenderMethodStereo> method_;
};
