#include "server/GPlayerInput.h"

#include "core/GPlayer.h"
#include "traversal/GCamera.h"

GPlayerInput::GPlayerInput(GPlayer& player)
    : player_(player), input_(std::make_unique<CNavigationInput>(player.navigation))
{
}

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
    return player_.navigation.modeLocked;
}

bool GPlayerInput::modeChangeAllowed() const
{
    return player_.navigation.modeChangeAllowed;
}

bool GPlayerInput::fixedRotationCenter() const
{
    return player_.navigation.centerExplicit;
}

bool GPlayerInput::beamToArmed() const
{
    return player_.navigation.beamToArmed;
}

bool GPlayerInput::recenterMouseOnUp() const
{
    return player_.navigation.recenterMouseOnUp;
}

void GPlayerInput::setNavigating(bool on)
{
    player_.navigation.setNavigating(on);
    player_.isNavigating.setValue(on);
}

void GPlayerInput::setPickSuppressed(bool on)
{
    player_.navigation.pickSuppressed = on;
}

void GPlayerInput::setDragDirection(int32_t direction)
{
    input_->dragDirection = direction;
    player_.navigation.setDragDirection(direction);
}

void GPlayerInput::updateCursor()
{
    player_.navigation.updateCursor();
}

void GPlayerInput::setAlternate(bool on)
{
    input_->setAlternate(on);
}

void GPlayerInput::setRotateInverted(bool on)
{
    input_->invertRotate = on;
}

void GPlayerInput::resetMotion()
{
    player_.navigation.resetMotion();
}

void GPlayerInput::pickRotationCenter(const Point3<float>&)
{
    player_.navigation.pickRotationCenter();
}

void GPlayerInput::onDrag(const Point2d<float>& axes, bool first)
{
    input_->onDrag(axes.x, axes.y, first);
    player_.setRedraw();
}

void GPlayerInput::onWheel(int16_t delta, int32_t mode, const Point3<float>& normalized)
{
    input_->onWheel(static_cast<float>(delta), mode, normalized.x, normalized.y);
    player_.setRedraw();
}

void GPlayerInput::setFastMode(bool on)
{
    player_.navigation.fastMode = on;
}

void GPlayerInput::setBeamToArmed(bool on)
{
    player_.navigation.beamToArmed = on;
}

void GPlayerInput::setMode(int32_t mode, bool report)
{
    player_.navigation.setMode(mode, report);
}

void GPlayerInput::onKeyAxes(int32_t x, int32_t y, int32_t strafe, int32_t advance)
{
    input_->onKeyAxes(x, y, strafe, advance);
    player_.setRedraw();
}

void GPlayerInput::pickUnderCursor(const Point3<float>& normalized)
{
    player_.navigation.pickUnderCursor(normalized.x, normalized.y);
}

uint32_t GPlayerInput::pickSensors(const Point3<float>& normalized, int32_t purpose, uint32_t modifiers,
                                   GSensorHandlerList* handlers)
{
    return player_.pickAtPoint(normalized.x, normalized.y, purpose, modifiers, handlers);
}

GCamera* GPlayerInput::activeCamera()
{
    GCamera& camera = player_.getCamera();
    if (!camera.matricesValid)
        camera.updateMatrices();
    return &camera;
}

void GPlayerInput::pickRay(const Point3<float>& normalized, Point3<float>& from, Point3<float>& to)
{
    player_.getPickRay(normalized, from, to);
}

const GRayHit* GPlayerInput::currentHit()
{
    return player_.lastHit.get();
}

double GPlayerInput::browserTime()
{
    return player_.getTime();
}

int32_t GPlayerInput::navigationMode() const
{
    return player_.navigation.effectiveMode;
}

bool GPlayerInput::navigationMoving() const
{
    return player_.navigation.isMoving();
}

bool GPlayerInput::beamToHeld() const
{
    return player_.navigation.beamToArmed;
}

void GPlayerInput::endNavigationDrag()
{
    player_.navigation.pickSuppressed = false;
    setNavigating(false);
    player_.navigation.resetMotion();
}
