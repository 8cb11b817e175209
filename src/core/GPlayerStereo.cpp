#include "core/GPlayerStereo.h"

#include <cmath>

#include "core/GFrameRenderer.h"
#include "core/GPlayer.h"
#include "io/GReporter.h"
#include "traversal/GCamera.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GRenderDevice.h"
#include "traversal/GRenderMethodStereo.h"
#include "traversal/GRenderState.h"

namespace {

// In code order, the names of one code in their order; codes 25 and 26 have none.
const GCodeName kStereoModeNames[] = {
    {0, L"MONO"},
    {0, L"NONE"},
    {1, L"MONO-TEXTURE"},
    {2, L"QUAD"},
    {2, L"HARDWARE"},
    {3, L"SPLIT-HORIZONTAL"},
    {3, L"SIDE-BY-SIDE"},
    {4, L"SPLIT-HORIZONTAL-COMPRESSED"},
    {4, L"SIDE-BY-SIDE-COMPRESSED"},
    {5, L"SPLIT-VERTICAL"},
    {5, L"ABOVE-BELOW"},
    {6, L"TILE_3x2"},
    {7, L"TILE_3x3"},
    {8, L"RED-BLUE"},
    {9, L"RED-BLUE_MT"},
    {10, L"ANAGLYPH"},
    {11, L"SEEREAL"},
    {12, L"SEEREAL_MT"},
    {13, L"INTERLACED-VERTICAL"},
    {14, L"INTERLACED-HORIZONTAL"},
    {15, L"FLIP"},
    {16, L"OPTICALITY-DISPLAY"},
    {16, L"X3D-DISPLAY"},
    {16, L"NEWSIGHT-DISPLAY"},
    {17, L"SHARP3D"},
    {18, L"SHARP3D_SGL"},
    {19, L"3D-DYNAMICS"},
    {20, L"TECHXPERT-5-VIEW"},
    {20, L"TECHXPERT"},
    {21, L"SVI-5-VIEW-19"},
    {21, L"SVI-5-VIEW"},
    {22, L"SVI-5-VIEW-32"},
    {23, L"TRIDELITY-5-VIEW"},
    {24, L"TRIDELITY-SWITCHABLE-5-VIEW"},
    {27, L"PHILIPS-9-VIEW"},
    {27, L"9-VIEW"},
    {28, L"IMAGE-DEPTH"},
    {28, L"PHILIPS-IMAGE-DEPTH"},
    {29, L"CUSTOM"},
    {29, L"CUSTOM-SHADER"},
    {30, L"SEEFRONT"},
    {30, L"N4D"},
    {31, L"ALIOSCOPY-8-VIEW"},
    {32, L"LG-5-VIEW"},
    {33, L"DLP-3D"},
    {33, L"INTERLEAVED"},
    {34, L"IZ3D"},
    {35, L"Stereo Multi"},
    {36, L"OCULUS_RIFT"},
    {0, nullptr},
};

}  // namespace

const GCodeName* stereoModeNames()
{
    return kStereoModeNames;
}

GPlayerStereo::GPlayerStereo(GPlayer& player) : player_(player) {}

GPlayerStereo::~GPlayerStereo() = default;

bool GPlayerStereo::isStereoModeSupported(int32_t code) const
{
    // Not here: quad buffers and page flipping (no second buffer or display clock), the custom shader and
    // the modes whose views need a display of their own.
    switch (code) {
    case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 17:
    case 19: case 20: case 21: case 22: case 23: case 24: case 25: case 26: case 27: case 28: case 31: case 32:
    case 33:
        return true;
    default:
        return false;
    }
}

void GPlayerStereo::setStereoEnabled(bool on)
{
    if (on == stereoEnabled)
        return;
    stereoEnabled = on;
    setStereoMode(stereoMode);
}

bool GPlayerStereo::setStereoMode(int32_t code)
{
    if (code != 0 && !isStereoModeSupported(code)) {
        const wchar_t* name = codeTableLookup(stereoModeNames(), code);
        reportWarning(player_.getReporter(), L"Stereo Mode not supported: %s", name != nullptr ? name : L"");
        return false;
    }
    stereoMonitor = -1;
    stereoMode = code;
    stereoEnabled = code > 0;
    player_.setRedraw();
    release();
    if (code != 0) {
        GRenderState* state = player_.getRenderState();
        method_ = std::make_unique<GRenderMethodStereo>(code);
        method_->reporter = player_.getReporter();
        method_->memoryBudget = [this] { return player_.textureMemoryBudget(); };
        method_->baseFolder = player_.getInstallDir();
        method_->setMode(state, code);
        method_->onDeviceRestored(state);
        // The window and its monitor are the render size here.
        const int32_t width = player_.windowWidth();
        const int32_t height = player_.windowHeight();
        method_->setWindowOffset(0, 0, width, height);
        method_->setScreenRect(0, 0, width, height);
        player_.frameRenderer().setStereoMethod(method_.get());
    }
    resize();
    return true;
}

void GPlayerStereo::release()
{
    if (!method_)
        return;
    player_.frameRenderer().setStereoMethod(nullptr);
    method_->releaseDeviceObjects(player_.getRenderState());
    method_.reset();
}

void GPlayerStereo::resize()
{
    if (player_.resizeToWindow() == 0)
        player_.setWindowSize(player_.windowWidth(), player_.windowHeight());
}

float GPlayerStereo::setEyeSeparation(float value)
{
    eyeSeparation = value;
    player_.getNavigationCamera().eyeDistance = value;
    if (player_.getRenderState() != nullptr)
        player_.setRedraw();
    return value;
}

float GPlayerStereo::setEyeSeparationVertical(float value)
{
    eyeSeparationVertical = value;
    player_.getNavigationCamera().eyeVertDistance = value;
    if (player_.getRenderState() != nullptr)
        player_.setRedraw();
    return value;
}

float GPlayerStereo::getStereoFocalDistance() const
{
    const GCamera& camera = player_.getNavigationCamera();
    return (camera.eye - camera.target).length();
}

float GPlayerStereo::setStereoFocalDistance(float value)
{
    // A distance of zero would put the target on the eye and leave the camera without a view direction.
    if (!(value > 0.0f) || !std::isfinite(value))
        return getStereoFocalDistance();
    GCamera& camera = player_.getNavigationCamera();
    camera.setFocalDistance(value);
    camera.focusSet = false;
    player_.setRedraw();
    return getStereoFocalDistance();
}

float GPlayerStereo::getStereoFactor() const
{
    return method_ ? method_->stereoFactor() : 1.0f;
}

float GPlayerStereo::getStereoViewFactor(int32_t view) const
{
    return method_ ? method_->viewFactor(view) : 1.0f;
}

int32_t GPlayerStereo::setStereoProjectionMode(int32_t mode)
{
    GRenderState* state = player_.getRenderState();
    if (state == nullptr)
        return 3;
    state->stereoProjectionMode = mode;
    player_.setRedraw();
    return state->stereoProjectionMode;
}

int32_t GPlayerStereo::getStereoProjectionMode() const
{
    const GRenderState* state = player_.getRenderState();
    return state != nullptr ? state->stereoProjectionMode : 3;
}

bool GPlayerStereo::redrawStereo()
{
    GRenderState* state = player_.getRenderState();
    if (!method_ || state == nullptr)
        return false;
    if (GRenderDevice* device = player_.getRenderDevice())
        device->makeCurrent();
    GGvglRenderTraversal traversal(state);
    traversal.browser = &player_;
    method_->beginFrame(traversal);
    method_->endFrame(traversal);
    state->present();
    return true;
}
