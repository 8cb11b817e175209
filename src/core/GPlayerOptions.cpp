// Options by name: what setOption accepts and where each value goes.

#include "core/GPlayerOptions.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "base/GBoolText.h"
#include "base/GCodeTable.h"
#include "core/GFrameRenderer.h"
#include "core/GPlayer.h"
#include "core/GPlayerStereo.h"
#include "core/GWorldClock.h"
#include "core/GWorldServices.h"
#include "navigation/CEventKinds.h"
#include "vrml/GvVectorFields.h"
#include "navigation/CNavigation.h"

namespace {

// Tessellation and buffer sizes stay within bounds that no world, script or page can push the device past.
constexpr double kTessellationMinimum = 3;
constexpr double kTessellationMaximum = 128;
constexpr double kVertexCountMinimum = 9;
constexpr double kVertexCountMaximum = 1048576;

// The options of view transitions and view fitting; false for another name or a value not accepted.
bool setViewOption(GPlayerOptions& options, const wchar_t* name, const wchar_t* value)
{
    wchar_t* end = nullptr;
    const double number = std::wcstod(value, &end);
    const bool isNumber = end != value && std::isfinite(number);
    const bool on = parseBoolText(value) || (isNumber && number > 0.0);
    if (wideEqualsNoCase(name, L"viewpointAnimation")) {
        options.viewpointAnimation = on;
        return true;
    }
    if (wideEqualsNoCase(name, L"viewpointAnimationDuration") && isNumber && number >= 0.0) {
        options.viewpointAnimationDuration = number;
        return true;
    }
    if (wideEqualsNoCase(name, L"viewpointAnimationTourDuration") && isNumber && number >= 0.0) {
        options.viewpointAnimationTourDuration = number;
        return true;
    }
    if (wideEqualsNoCase(name, L"viewpointAnimationLinear")) {
        options.viewpointAnimationLinear = on;
        return true;
    }
    if (wideEqualsNoCase(name, L"viewpointAnimationCenter")) {
        // "DEFAULT" gives the choice back to the navigation mode.
        options.viewpointAnimationCenterGiven = std::wcscmp(value, L"DEFAULT") != 0 && std::wcscmp(value, L"default") != 0;
        options.viewpointAnimationCenter = on;
        return true;
    }
    if (wideEqualsNoCase(name, L"viewpointAnimationFade")) {
        options.viewpointAnimationFade = on ? 1 : -1;
        return true;
    }
    if (wideEqualsNoCase(name, L"navigation.fitToView.precision")) {
        if (wideEqualsNoCase(value, L"toplevelnodes"))
            options.fitToViewTopLevelNodes = true;
        else if (wideEqualsNoCase(value, L"bbox"))
            options.fitToViewTopLevelNodes = false;
        else
            return false;
        return true;
    }
    if (wideEqualsNoCase(name, L"navigation.fitToView.zoomFactor") && isNumber && number > 0.0 && number < 1e6) {
        options.fitToViewZoomFactor = static_cast<float>(number);
        return true;
    }
    return false;
}

}  // namespace

bool GPlayer::setOption(const wchar_t* name, const wchar_t* value)
{
    if (name == nullptr || value == nullptr)
        return false;
    wchar_t* end = nullptr;
    double number = std::wcstod(value, &end);
    // Numbers outside the integer range or not finite are no option values.
    const bool isNumber = end != value && std::isfinite(number) && std::fabs(number) < 2147483647.0;
    const bool isTrue = wideEqualsNoCase(value, L"TRUE") || wideEqualsNoCase(value, L"on");
    const bool parsed = end != value && !std::isnan(number);
    if (wideEqualsNoCase(name, L"primitiveTessellation") && parsed) {
        options().primitiveTessellation =
            static_cast<int32_t>(std::clamp(number, kTessellationMinimum, kTessellationMaximum));
        return true;
    }
    if ((wideEqualsNoCase(name, L"maxverts") || wideEqualsNoCase(name, L"maxVertexCount")) && parsed) {
        setMaxVertices(static_cast<int32_t>(std::clamp(number, kVertexCountMinimum, kVertexCountMaximum)));
        return true;
    }
    // "fontTexture" sets both kinds, "fontTexture2D" the 2D one; switching either off empties the cache of
    // what no text holds.
    const bool fontTexture = wideEqualsNoCase(name, L"fontTexture");
    if (fontTexture || wideEqualsNoCase(name, L"fontTexture2D")) {
        const bool on = isTrue || (isNumber && number > 0.0);
        if (fontTexture)
            options().fontTextures = on;
        options().fontTextures2D = on;
        if (!on)
            dropUnusedFontTextures();
        return true;
    }
    if (wideEqualsNoCase(name, L"stereoSeparation") && isNumber) {
        options().stereoSeparation = static_cast<float>(number);
        stereo().setEyeSeparation(options().stereoSeparation);
        return true;
    }
    if (wideEqualsNoCase(name, L"stereoVertSeparation") && isNumber) {
        options().stereoVertSeparation = static_cast<float>(number);
        stereo().setEyeSeparationVertical(options().stereoVertSeparation);
        return true;
    }
    if (wideEqualsNoCase(name, L"stereoFocalDistance") && isNumber) {
        options().stereoFocalDistance = static_cast<float>(number);
        stereo().setStereoFocalDistance(options().stereoFocalDistance);
        return true;
    }
    // Mode names are compared exactly; a known name is taken whatever the mode change answers.
    if (std::wcscmp(name, L"stereoMode") == 0) {
        const int32_t code = codeTableFind(stereoModeNames(), value);
        if (code < 0)
            return false;
        stereo().setStereoMode(code);
        return true;
    }
    if (std::wcscmp(name, L"stereo") == 0) {
        stereo().setStereoEnabled(parseBoolText(value));
    }
    if (wideEqualsNoCase(name, L"NurbsTargetFps") && isNumber && number > 0.0) {
        frameRenderer().setTargetFps(static_cast<float>(number));
        setRedraw();
        return true;
    }
    // These two names are compared exactly: "Clear" is no option.
    if (std::wcscmp(name, L"renderMode") == 0) {
        frameRenderer().setRenderModeByName(value);
        return true;
    }
    if (std::wcscmp(name, L"clear") == 0) {
        options().clearFrame = std::wcscmp(value, L"TRUE") == 0 || std::wcscmp(value, L"true") == 0 ||
                               std::wcscmp(value, L"on") == 0 || std::wcscmp(value, L"ON") == 0;
        return true;
    }
    if (wideEqualsNoCase(name, L"relativeTime")) {
        options().relativeTime = isTrue;
        worldClock().state().clockRealTime = !isTrue;
        return true;
    }
    // On when the value is above 0.
    if (std::wcscmp(name, L"Performance.useBackground") == 0 && isNumber) {
        options().useBackground = number > 0.0;
        setRedraw();
        return true;
    }
    const bool occlusion = wideEqualsNoCase(name, L"occlusionCulling");
    if (occlusion || wideEqualsNoCase(name, L"occlusionCullingGeometry")) {
        (occlusion ? options().occlusionCulling : options().occlusionCullingGeometry) =
            isTrue || (isNumber && number > 0.0);
        setRedraw();
        return true;
    }
    const bool pixels = wideEqualsNoCase(name, L"occlusionVisiblePixels");
    if (pixels || wideEqualsNoCase(name, L"occlusionCullingVertexLimit")) {
        if (!isNumber || number < 0.0)
            return false;
        (pixels ? options().occlusionVisiblePixels : options().occlusionCullingVertexLimit) =
            static_cast<int32_t>(number);
        setRedraw();
        return true;
    }
    if (wideEqualsNoCase(name, L"wwwProgress")) {
        options().wwwProgress = isTrue;
        return true;
    }
    if (wideEqualsNoCase(name, L"headlight")) {
        options().headlight = isTrue;
        return true;
    }
    if (wideEqualsNoCase(name, L"linesLighted")) {
        options().linesLighted = isTrue;
        setRedraw();
        return true;
    }
    if (wideEqualsNoCase(name, L"linesUseEmissive")) {
        options().linesUseEmissive = isTrue;
        setRedraw();
        return true;
    }
    if (wideEqualsNoCase(name, L"fullScreen")) {
        setWindowPlacement(isTrue);
        return true;
    }
    if (wideEqualsNoCase(name, L"sensorEnable")) {
        options().sensorEnable = applySensorEnableOption(value, options().sensorEnable, getReporter());
        return true;
    }
    // The interface switch: the first letter must be a small s, the rest may be of either case.
    if (name[0] == L's' && wideEqualsNoCase(name + 1, L"howHideUI")) {
        worldServices().showUserInterface(parseBoolText(value) ? 1 : 0);
        return true;
    }
    if (wideEqualsNoCase(name, L"viewpointAnimationFadeColor")) {
        worldServices().ensureFadeLayer();
        GvSFColor* color = worldServices().fadeColor();
        return color != nullptr && color->fromText(value);
    }
    if (wideEqualsNoCase(name, L"directPhysicalCamDolly")) {
        options().directPhysicalCamDolly = parseBoolText(value);
        return true;
    }
    CNavigation& nav = navigation();
    if (wideEqualsNoCase(name, L"thirdPersonCam.collisionDetection")) {
        nav.thirdPersonCollision = parseBoolText(value);
        return true;
    }
    // A negative time constant would make the smoothing grow without end.
    if (wideEqualsNoCase(name, L"thirdPersonCam.smoothingTau") && isNumber && number >= 0.0) {
        nav.thirdPersonTau = static_cast<float>(number);
        return true;
    }
    if (wideEqualsNoCase(name, L"thirdPersonCam.mode") &&
        (wideEqualsNoCase(value, L"a") || wideEqualsNoCase(value, L"b"))) {
        nav.cameraBoom = wideEqualsNoCase(value, L"a");
        return true;
    }
    return setViewOption(options(), name, value);
}

