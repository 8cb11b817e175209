#include "server/GPlayerInput.h"

#include "core/GPlayer.h"

Point3<float> GPlayerInput::windowToNormalized(const Point3<float>& window)
{
    Point3<float> normalized{};
    player_.windowToNormalized(window, normalized);
    return normalized;
}

uint32_t GPlayerInput::hitStatus()
{
    return player_.lastHit != nullptr ? 1u : 0u;
}

void GPlayerInput::pickAt(const Point3<float>&, int32_t)
{
    // Sensor picking joins with the sensor handlers; navigation needs no hover pick.
}

void GPlayerInput::setRedraw()
{
    player_.setRedraw();
}

int32_t GPlayerInput::selectedMode() const
{
    return player_.navigation.mode;
}

int32_t GPlayerInput::currentMode() const
{
    return player_.navigation.effectiveMode;
}

bool GPlayerInput::inputLocked() const
{
    return player_.navigation.locked;
}

bool GPlayerInput::modeChangeAllowed() const
{
    return player_.navigation.everyModeAllowed;
}

bool GPlayerInput::fixedRotationCenter() const
{
    return player_.navigation.centerExplicit;
}

void GPlayerInput::setNavigating(bool on)
{
    player_.isNavigating.setValue(on);
}

void GPlayerInput::resetMotion()
{
    CNavigation& navigation = player_.navigation;
    navigation.setMoveInput(0.0f, 0.0f, 0.0f, 0);
    navigation.setRotateInput(0.0f, 0.0f, 0.0f, 0);
    navigation.setOrbitInput(0.0f, 0.0f, 0);
}

void GPlayerInput::pickRotationCenter(const Point3<float>&)
{
    player_.navigation.pickRotationCenter();
}

void GPlayerInput::onDrag(const Point2d<float>&, bool)
{
    // The mapping of drag axes to motion comes with the navigation input mapper.
    player_.setRedraw();
}

void GPlayerInput::onWheel(int16_t, int32_t, const Point3<float>&)
{
    player_.setRedraw();
}
