#include "core/GTimeOptions.h"

#include <cwchar>
#include <string>

#include "base/GClock.h"
#include "base/GCodeTable.h"
#include "core/GFrameRenderer.h"
#include "core/GOptionValue.h"
#include "core/GPlayer.h"
#include "core/GPlayerOptions.h"
#include "core/GPlayerSound.h"
#include "core/GPlayerStereo.h"
#include "core/GWorldClock.h"
#include "io/FileCache.h"
#include "io/GFile.h"
#include "io/GUrl.h"
#include "media/sound/GDSSoundDevice.h"
#include "navigation/CEventKinds.h"
#include "traversal/GRenderMethodStereo.h"
#include "traversal/GvSceneInfo.h"
#include "vrml/GvScene.h"

namespace timerows {

enum Id : int32_t {
    kTime, kTimeRate, kTimeStep, kTimeStart, kTimeStop, kTimeGlobal, kTimeGlobalSystem, kPause, kPlay, kRelativeTime,
    kResetTime, kRefreshTime, kLoadAsyncMain, kLoadAsyncExternprotos, kLoadAsyncCreateFromUrl, kLoadAsyncInline,
    kPreload, kPreloadLevel, kPreloadInlines, kInactiveInlinesLimit, kInactiveInlinesPurge, kSceneInfoLock, kBase,
    kProtoInstanceCopyName, kWwwProgress, kWwwErrors, kSensorEnable, kTraceFlicks, kTraceGestures, kWantPan,
    kWantZoom, kWantRotate, kOtherDevice, kStereo, kStereoMode, kStereoFlip, kStereoUpdate, kStereoSeparation,
    kStereoVertSeparation, kStereoFocalDistance, kStereoViewResolution, kStereoLeftColor, kStereoRightColor,
    kStereoGamma, kStereoFlipInterval, kStereoNumViews, kSoundQuality, kSoundDoppler, kSoundRolloff, kSoundVelocity,
    kSoundVolume, kSoundPan,
};

constexpr uint8_t kSet = GOptionRow::kSet;
constexpr uint8_t kGet = GOptionRow::kGet;

constexpr GOptionRow kRows[] = {
    {L"time", kTime}, {L"timeRate", kTimeRate}, {L"timeStep", kTimeStep, kSet}, {L"timeStart", kTimeStart},
    {L"timeStop", kTimeStop}, {L"timeGlobal", kTimeGlobal, kGet}, {L"timeGlobalSystem", kTimeGlobalSystem, kGet},
    {L"pause", kPause}, {L"play", kPlay}, {L"relativeTime", kRelativeTime}, {L"resetTime", kResetTime, kSet},
    {L"refreshTime", kRefreshTime}, {L"loadAsyncMain", kLoadAsyncMain},
    {L"loadAsyncExternprotos", kLoadAsyncExternprotos}, {L"loadAsyncCreateFromURL", kLoadAsyncCreateFromUrl},
    {L"loadAsyncInline", kLoadAsyncInline}, {L"preload", kPreload}, {L"preloadLevel", kPreloadLevel},
    {L"preloadInlines", kPreloadInlines}, {L"inactiveInlinesLimit", kInactiveInlinesLimit, kSet},
    {L"inactiveInlinesPurge", kInactiveInlinesPurge, kSet}, {L"sceneInfoLock", kSceneInfoLock}, {L"base", kBase},
    {L"protoInstanceCopyName", kProtoInstanceCopyName}, {L"wwwProgress", kWwwProgress, kSet},
    {L"wwwErrors", kWwwErrors, kSet}, {L"sensorEnable", kSensorEnable},
    {L"debug.multitouch.traceFlicks", kTraceFlicks}, {L"debug.multitouch.traceGestures", kTraceGestures},
    {L"device.multitouch.wantPan", kWantPan, kSet}, {L"device.multitouch.wantZoom", kWantZoom, kSet},
    {L"device.multitouch.wantRotate", kWantRotate, kSet}, {L"device.", kOtherDevice, kSet, GOptionRow::kPrefix},
    {L"stereo", kStereo}, {L"stereoMode", kStereoMode}, {L"stereoFlipLeftRight", kStereoFlip, kSet},
    {L"stereoUpdate", kStereoUpdate, kSet}, {L"stereoSeparation", kStereoSeparation},
    {L"stereoVertSeparation", kStereoVertSeparation}, {L"stereoFocalDistance", kStereoFocalDistance},
    {L"stereoViewResolution", kStereoViewResolution}, {L"stereoLeftColor", kStereoLeftColor},
    {L"stereoRightColor", kStereoRightColor}, {L"stereoGamma", kStereoGamma},
    {L"stereoFlipInterval", kStereoFlipInterval, kSet}, {L"stereoNumViews", kStereoNumViews, kGet},
    {L"soundQuality", kSoundQuality, kSet}, {L"soundDopplerFactor", kSoundDoppler, kSet},
    {L"soundRolloffFactor", kSoundRolloff, kSet}, {L"soundVelocity", kSoundVelocity, kSet},
    {L"soundVolume", kSoundVolume, kSet}, {L"soundPan", kSoundPan, kSet},
};

// The single-kind rows of the sensor table, in bit order, as getOption lists them.
constexpr struct {
    uint32_t bit;
    const wchar_t* name;
} kSensorBits[] = {
    {0x2, L"Touch"}, {0x4, L"Plane"}, {0x8, L"Plane2D"}, {0x10, L"Sphere"}, {0x20, L"SphereDragger"},
    {0x40, L"Cylinder"}, {0x80, L"Flick"}, {0x100, L"Key"}, {0x200, L"Anchor"}, {0x400, L"Drop"},
    {0x800, L"SpaceMouse"},
};

GOptionAnswer storeBool(bool& member, bool value)
{
    member = value;
    return GOptionAnswer::kTrue;
}

}  // namespace timerows

std::span<const GOptionRow> GTimeOptions::rows() const { return timerows::kRows; }

GOptionAnswer GTimeOptions::set(int32_t id, const wchar_t*, const GOptionValue& value)
{
    using namespace timerows;
    GPlayerOptions& options = player_.options();
    GWorldClock& clock = player_.worldClock();
    GWorldClock::State& state = clock.state();
    const bool on = value.on();
    double number = 0.0;
    float single = 0.0f;
    int32_t integer = 0;
    switch (id) {
    case kTime:
        if (!value.readDouble(number))
            return GOptionAnswer::kRefused;
        player_.setTime(number);
        player_.setRedraw();
        return GOptionAnswer::kTrue;
    case kTimeRate:
    case kTimeStart:
    case kTimeStop:
        if (!value.readDouble(number))
            return GOptionAnswer::kRefused;
        (id == kTimeRate ? state.rate : id == kTimeStart ? state.loopStart : state.loopEnd) = number;
        return GOptionAnswer::kTrue;
    case kTimeStep:
        if (!value.readDouble(number))
            return GOptionAnswer::kRefused;
        GWorldClock::advanceClock(state, number);
        player_.setTime(state.time);
        player_.setRedraw();
        return GOptionAnswer::kTrue;
    case kPause:
        state.clockPaused = on;
        state.lastClockTime = clock.getClockTime();
        if (GvSceneInfo* info = player_.getSceneInfo(false))
            info->setMediaOption(on ? L"TRUE" : L"FALSE");
        return GOptionAnswer::kTrue;
    case kPlay:
        state.clockRunning = on;
        if (on)
            state.clockPaused = false;
        state.lastClockTime = clock.getClockTime();
        return GOptionAnswer::kTrue;
    case kRelativeTime:
        options.relativeTime = on;
        state.clockRealTime = !on;
        return GOptionAnswer::kTrue;
    case kResetTime:
        clock.resetWorldClock();
        player_.setRedraw();
        return GOptionAnswer::kTrue;
    case kRefreshTime:
        // The browser's own stamp and world file: the process's stamp would send every session's cached
        // copies back to their pages.
        options.refreshStamp = currentTimestamp();
        if (GFile* world = player_.getWorldFile()) {
            world->lock();
            world->notOlderThan = options.refreshStamp;
            world->lastCheck = options.refreshStamp;
            world->unlock();
        }
        return GOptionAnswer::kTrue;
    case kLoadAsyncMain: return storeBool(options.loadAsyncMain, on);
    case kLoadAsyncExternprotos: return storeBool(options.loadAsyncExternprotos, on);
    case kLoadAsyncCreateFromUrl: return storeBool(options.loadAsyncCreateFromURL, on);
    case kLoadAsyncInline: return storeBool(options.loadAsyncInline, on);
    case kPreload:
        if (on) {
            options.preload = true;
            options.preloadLevel = 1;
        } else {
            options.preloadLevel = 0;
        }
        return GOptionAnswer::kTrue;
    case kPreloadLevel:
        if (!value.readInt(integer))
            return GOptionAnswer::kRefused;
        options.preloadLevel = integer;
        return GOptionAnswer::kTrue;
    case kPreloadInlines: return storeBool(options.preloadInlines, on);
    case kInactiveInlinesLimit:
        if (!value.readInt(integer) || integer <= 0)
            return GOptionAnswer::kRefused;
        options.inactiveInlinesLimit = integer;
        return GOptionAnswer::kTrue;
    case kInactiveInlinesPurge:
        if (!value.readFloat(single) || single <= 0.0f)
            return GOptionAnswer::kRefused;
        options.inactiveInlinesPurge = single;
        return GOptionAnswer::kTrue;
    case kSceneInfoLock: return storeBool(options.sceneInfoLock, on);
    case kBase: {
        GvScene* world = player_.getScene();
        GString folder;
        if (world == nullptr || !urlDirectory(value.text(), folder))
            return GOptionAnswer::kFalse;
        world->baseUrl.setValue(folder);
        return GOptionAnswer::kTrue;
    }
    case kProtoInstanceCopyName:
        options.protoInstanceCopyName = on ? 1 : 0;
        return GOptionAnswer::kTrue;
    case kWwwProgress:
        options.wwwProgress = on;
        return optionAnswer(on);
    case kWwwErrors:
        options.wwwErrors = on;
        return optionAnswer(on);
    case kSensorEnable:
        options.sensorEnable = applySensorEnableOption(value.text(), options.sensorEnable, player_.getReporter());
        return GOptionAnswer::kTrue;
    case kTraceFlicks: return storeBool(options.traceFlicks, on);
    case kTraceGestures: return storeBool(options.traceGestures, on);
    case kWantPan: return storeBool(options.wantPan, on);
    case kWantZoom: return storeBool(options.wantZoom, on);
    case kWantRotate: return storeBool(options.wantRotate, on);
    case kOtherDevice:
        // Neither a site nor a host extension takes device options here.
        return GOptionAnswer::kRefused;
    case kSoundQuality:
    case kSoundDoppler:
    case kSoundRolloff:
    case kSoundVelocity:
    case kSoundVolume:
    case kSoundPan:
        return setSound(id, value);
    default:
        return setStereo(id, value);
    }
}

GOptionAnswer GTimeOptions::setStereo(int32_t id, const GOptionValue& value)
{
    using namespace timerows;
    GPlayerStereo& stereo = player_.stereo();
    GRenderMethodStereo* method = stereo.stereoMethod();
    float numbers[3] = {};
    switch (id) {
    case kStereo:
        stereo.setStereoEnabled(value.on());
        return GOptionAnswer::kTrue;
    case kStereoMode: {
        // Names are compared exactly; the answer is the mode change's.
        const int32_t code = codeTableFind(stereoModeNames(), value.text());
        if (code < 0)
            return GOptionAnswer::kFalse;
        return optionAnswer(stereo.setStereoMode(code));
    }
    case kStereoFlip:
        stereo.setEyeSeparation(-stereo.eyeSeparation);
        return GOptionAnswer::kTrue;
    case kStereoUpdate:
        return optionAnswer(stereo.redrawStereo());
    case kStereoSeparation:
    case kStereoVertSeparation:
    case kStereoFocalDistance:
        if (!value.readFloat(numbers[0]))
            return GOptionAnswer::kRefused;
        if (id == kStereoSeparation)
            player_.options().stereoSeparation = stereo.setEyeSeparation(numbers[0]);
        else if (id == kStereoVertSeparation)
            player_.options().stereoVertSeparation = stereo.setEyeSeparationVertical(numbers[0]);
        else
            player_.options().stereoFocalDistance = stereo.setStereoFocalDistance(numbers[0]);
        return GOptionAnswer::kTrue;
    case kStereoViewResolution:
        if (method == nullptr || value.readFloats(numbers, 2) != 2)
            return GOptionAnswer::kRefused;
        method->setScale(numbers[0], numbers[1]);
        return GOptionAnswer::kTrue;
    case kStereoLeftColor:
    case kStereoRightColor:
        if (method == nullptr || value.readFloats(numbers, 3) != 3)
            return GOptionAnswer::kRefused;
        (id == kStereoLeftColor ? method->leftColor : method->rightColor) = {numbers[0], numbers[1], numbers[2]};
        method->viewsChanged = true;
        return GOptionAnswer::kTrue;
    case kStereoGamma:
    case kStereoFlipInterval:
        if (method == nullptr || !value.readFloat(numbers[0]))
            return GOptionAnswer::kRefused;
        if (id == kStereoGamma)
            method->gamma = numbers[0];
        else
            method->flipPeriod = numbers[0];
        method->viewsChanged = true;
        return GOptionAnswer::kTrue;
    default:
        return GOptionAnswer::kRefused;
    }
}

GOptionAnswer GTimeOptions::setSound(int32_t id, const GOptionValue& value)
{
    using namespace timerows;
    if (id == kSoundQuality) {
        player_.sound().soundQuality = value.on() ? 1 : 0;
        return GOptionAnswer::kTrue;
    }
    // The others need a device that runs already; they never start one.
    GDSSoundDevice* device = player_.sound().soundDevice();
    float numbers[3] = {};
    const int32_t wanted = id == kSoundVelocity ? 3 : 1;
    if (device == nullptr || value.readFloats(numbers, wanted) != wanted)
        return GOptionAnswer::kRefused;
    switch (id) {
    case kSoundDoppler:
    case kSoundRolloff:
        if (numbers[0] <= 0.0f)
            return GOptionAnswer::kRefused;
        if (id == kSoundDoppler)
            device->setDopplerFactor(numbers[0]);
        else
            device->setRolloffFactor(numbers[0]);
        return GOptionAnswer::kTrue;
    case kSoundVelocity:
        if (IDirectSound3DListener* listener = device->listener())
            listener->SetVelocity(numbers[0], numbers[1], -numbers[2], DS3D_DEFERRED);
        return GOptionAnswer::kTrue;
    default: {
        // Truncated to hundredths of a decibel; the output refuses what lies outside its range.
        if (!(numbers[0] > -2147483648.0f && numbers[0] < 2147483648.0f))
            return GOptionAnswer::kRefused;
        const auto hundredths = static_cast<int32_t>(numbers[0]);
        const bool taken = id == kSoundVolume ? device->setVolume(hundredths) : device->setPan(hundredths);
        return taken ? GOptionAnswer::kTrue : GOptionAnswer::kRefused;
    }
    }
}

GOptionAnswer GTimeOptions::get(int32_t id, const wchar_t*, GString& reply)
{
    using namespace timerows;
    const GPlayerOptions& options = player_.options();
    GWorldClock& clock = player_.worldClock();
    const GWorldClock::State& state = clock.state();
    switch (id) {
    case kTime: return replyDouble(reply, state.time);
    case kTimeRate: return replyDouble(reply, state.rate);
    case kTimeStart: return replyDouble(reply, state.loopStart);
    case kTimeStop: return replyDouble(reply, state.loopEnd);
    case kTimeGlobal: return replyDouble(reply, clock.getClockTime());
    case kTimeGlobalSystem: return replyDouble(reply, currentTime(-1));
    case kPause: return replyBool(reply, state.clockPaused);
    case kPlay: return replyBool(reply, state.clockRunning);
    case kRelativeTime: return replyBool(reply, options.relativeTime);
    case kRefreshTime: {
        const int64_t stamp = std::max(options.refreshStamp, FileCache::referenceTime());
        return replyDouble(reply, static_cast<double>(stamp / 1000000));
    }
    case kLoadAsyncMain: return replyBool(reply, options.loadAsyncMain);
    case kLoadAsyncExternprotos: return replyBool(reply, options.loadAsyncExternprotos);
    case kLoadAsyncCreateFromUrl: return replyBool(reply, options.loadAsyncCreateFromURL);
    case kLoadAsyncInline: return replyBool(reply, options.loadAsyncInline);
    case kPreload: return replyBool(reply, options.preloadLevel > 0);
    case kPreloadLevel:
        return replyFloat(reply, static_cast<float>(options.preloadLevel));
    case kPreloadInlines: return replyBool(reply, options.preloadInlines);
    case kSceneInfoLock: return replyBool(reply, options.sceneInfoLock);
    case kBase: {
        const GvScene* world = player_.getScene();
        if (world == nullptr)
            return GOptionAnswer::kFalse;
        reply = world->baseUrl.getValue();
        return GOptionAnswer::kTrue;
    }
    case kProtoInstanceCopyName: return replyBool(reply, options.protoInstanceCopyName != 0);
    case kSensorEnable: {
        std::wstring text;
        for (const auto& kind : kSensorBits) {
            if (!text.empty())
                text += L',';
            text += kind.name;
            text += (options.sensorEnable & kind.bit) != 0 ? L"=true" : L"=false";
        }
        reply = text.c_str();
        return GOptionAnswer::kTrue;
    }
    case kTraceFlicks: return replyBool(reply, options.traceFlicks);
    case kTraceGestures: return replyBool(reply, options.traceGestures);
    default:
        return getStereo(id, reply);
    }
}

GOptionAnswer GTimeOptions::getStereo(int32_t id, GString& reply)
{
    using namespace timerows;
    GPlayerStereo& stereo = player_.stereo();
    GRenderMethodStereo* method = stereo.stereoMethod();
    switch (id) {
    case kStereo: return replyBool(reply, stereo.stereoEnabled);
    case kStereoMode: {
        const wchar_t* name = codeTableLookup(stereoModeNames(), method != nullptr ? method->mode() : 0);
        reply = name != nullptr ? name : L"";
        return GOptionAnswer::kTrue;
    }
    case kStereoSeparation: return replyFloat(reply, stereo.eyeSeparation);
    case kStereoVertSeparation: return replyFloat(reply, stereo.eyeSeparationVertical);
    case kStereoFocalDistance: return replyFloat(reply, stereo.getStereoFocalDistance());
    case kStereoViewResolution: {
        if (method == nullptr)
            return GOptionAnswer::kFalse;
        const float scale[2] = {method->scaleX(), method->scaleY()};
        return replyFloats(reply, scale, 2);
    }
    case kStereoLeftColor:
    case kStereoRightColor: {
        if (method == nullptr)
            return GOptionAnswer::kFalse;
        const Point3<float>& color = id == kStereoLeftColor ? method->leftColor : method->rightColor;
        const float values[3] = {color.x, color.y, color.z};
        return replyFloats(reply, values, 3);
    }
    case kStereoGamma:
        if (method == nullptr)
            return GOptionAnswer::kFalse;
        return replyFloat(reply, method->gamma);
    case kStereoNumViews:
        if (method == nullptr)
            return GOptionAnswer::kFalse;
        return replyFloat(reply, static_cast<float>(method->passCount()));
    default:
        return GOptionAnswer::kRefused;
    }
}
