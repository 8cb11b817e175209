#include "core/GPlayerSound.h"

#include "base/GClock.h"
#include "core/GPlayer.h"
#include "io/GReporter.h"
#include "media/sound/GDSSoundDevice.h"
#include "nodes/sound/GvSoundNode.h"
#include "platform/dsound/OpenAlApi.h"
#include "traversal/GCamera.h"
#include "traversal/GvSceneInfo.h"

GPlayerSound::GPlayerSound(GPlayer& player)
    : player_(player), opener_([](GDSSoundDevice& device) { return device.init(nullptr); })
{
}

GPlayerSound::~GPlayerSound() { releaseSound(); }

bool GPlayerSound::initSound()
{
    if (!soundAvailable_)
        return false;
    releaseSound();
    device_ = new GDSSoundDevice;
    device_->setQuality(soundQuality);
    if (!opener_(*device_)) {
        releaseSound();
        soundAvailable_ = false;
        GReporter* reporter = player_.getReporter();
        // A missing sound library is said always: the world plays on silent.
        const char* missing = openAlApi() == nullptr ? openAlFailure() : "";
        if (reporter != nullptr && missing[0] != 0)
            reportWarning(reporter, L"Sound is off: %hs", missing);
        else if (reporter != nullptr && reporter->isVerbose())
            reportWarning(reporter, L"Initialization of Sound device failed");
        return false;
    }
    const GCamera& camera = player_.getCamera();
    const Point3<float> front = (camera.target - camera.eye).normalized();
    const float position[3] = {camera.eye.x, camera.eye.y, camera.eye.z};
    const float direction[3] = {front.x, front.y, front.z};
    const float up[3] = {camera.up.x, camera.up.y, camera.up.z};
    // A 32-bit millisecond count wraps, as the system's tick count does.
    const auto milliseconds = static_cast<uint32_t>(static_cast<int64_t>(currentTime(2) * 1000.0));
    device_->setListener(position, direction, up, static_cast<int32_t>(milliseconds));
    // A count below 1 would silence every sound: the device then keeps its own.
    if (maxSounds > 0)
        device_->setMaxActive(maxSounds);
    else
        maxSounds = device_->maxActiveSounds;
    device_->update();
    return true;
}

void GPlayerSound::releaseSound()
{
    if (device_ == nullptr)
        return;
    device_->shutdown();
    device_->release();
    device_ = nullptr;
}

GDSSoundDevice* GPlayerSound::getSoundDevice()
{
    if (device_ == nullptr && soundEnabled_)
        initSound();
    return device_;
}

bool GPlayerSound::setSoundEnabled(bool on)
{
    // The world's sounds let go of their emitters: off they stay silent, on they start again.
    if (GvSceneInfo* info = player_.getSceneInfo(false)) {
        for (int32_t i = 0; i < info->soundNodes.getCount(); ++i) {
            if (auto* sound = rtCast<GvSoundNode>(info->soundNodes.get1Value(i)))
                sound->releaseEmitter();
        }
    }
    if (!on)
        releaseSound();
    soundEnabled_ = on;
    soundState_ = on ? 2 : 0;
    if (on)
        player_.notifySettingsChanged();
    return soundEnabled_;
}
