#include "core/GPlayerNavigationHost.h"

#include "core/GPicker.h"
#include "core/GPlayer.h"
#include "core/GPlayerControl.h"
#include "core/GPlayerNavigationWorld.h"
#include "core/GPlayerOptions.h"

void GPlayerNavigationHost::publishSpeedFactor(int32_t factor)
{
    player_.speedFactor.setValue(factor);
}

void GPlayerNavigationHost::publishNavigationMode(const GString& name)
{
    player_.navigationMode.setValue(name);
}

void GPlayerNavigationHost::publishNavigating(bool on)
{
    player_.isNavigating.setValue(on);
}

void GPlayerNavigationHost::reportMessage(int32_t, const GString& text)
{
    player_.print(text.text() != nullptr ? text.text() : L"");
}

void GPlayerNavigationHost::getFollowSettings(Point3<float>& dolly, Point3<float>& orbit, Point3<float>& pan) const
{
    dolly = player_.followDolly.getValue();
    orbit = player_.followOrbit.getValue();
    pan = player_.followPan.getValue();
}

void GPlayerNavigationHost::publishFollowOffsets(const Point3<float>& dolly, const Point3<float>& orbit)
{
    player_.followDolly.setValue(dolly);
    player_.followOrbit.setValue(orbit);
}

bool GPlayerNavigationHost::getPhysicalCameraDolly(Point3<float>& offset, Rotation& rotation) const
{
    const GPlayerOptions& options = player_.options();
    if (!options.directPhysicalCamDolly)
        return false;
    offset = options.physicalCameraOffset;
    rotation = options.physicalCameraRotation;
    return true;
}

void GPlayerNavigationHost::requestRedraw()
{
    player_.setRedraw();
}

void GPlayerNavigationHost::showThirdPersonAvatar(bool on)
{
    player_.showMyAvatar(on);
}

bool GPlayerNavigationHost::pickPoint(float x, float y, Point3<float>& hit)
{
    Point3<float> worldHit{};
    if (!player_.navigationWorld().pickPoint(x, y, worldHit))
        return false;
    Matrix toFrame;
    if (!toFrame.setInverse(player_.navigationWorld().viewpointMatrix()) || !toFrame.isFinite())
        toFrame.setIdentity();
    toFrame.transformPoint(worldHit, hit);
    return true;
}

void GPlayerNavigationHost::setCursorFlags(uint32_t flags)
{
    cursorFlags_ = flags;
    // The pointer bits are picking's.
    constexpr uint32_t kPickBits = GPlayerControl::kOverSensor | GPlayerControl::kOverActive;
    if (GPlayerControl* control = player_.picker().playerControl())
        control->setControlFlags((flags & ~kPickBits) | (control->flags & kPickBits));
}
