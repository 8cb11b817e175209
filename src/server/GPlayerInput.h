#pragma once

// The browser side of one session's input chain: the dispatcher's host (normalised points, hit status,
// picks) and the default handler's navigation driver, both over the session's browser and its navigation
// controller.

#include <cstdint>

#include "navigation/IInputHost.h"
#include "navigation/INavigationDriver.h"

class GPlayer;

class GPlayerInput final : public IInputHost, public INavigationDriver {
public:
    explicit GPlayerInput(GPlayer& player) : player_(player) {}
    ~GPlayerInput() = default;
    GPlayerInput(const GPlayerInput&) = delete;
    GPlayerInput& operator=(const GPlayerInput&) = delete;

    Point3<float> windowToNormalized(const Point3<float>& window) override;
    uint32_t hitStatus() override;
    void pickAt(const Point3<float>& normalized, int32_t purpose) override;
    void setRedraw() override;

    int32_t selectedMode() const override;
    int32_t currentMode() const override;
    bool inputLocked() const override;
    bool modeChangeAllowed() const override;
    bool beamToArmed() const override { return false; }
    bool fixedRotationCenter() const override;
    void setNavigating(bool on) override;
    void setPickSuppressed(bool on) override { pickSuppressed_ = on; }
    void resetMotion() override;
    void pickRotationCenter(const Point3<float>& normalized) override;
    void setPanAnchorByPick(const Point3<float>&) override {}
    void pickUnderCursor(const Point3<float>&) override {}
    void setDragDirection(int32_t) override {}
    void onDrag(const Point2d<float>& axes, bool first) override;
    void onWheel(int16_t delta, int32_t mode, const Point3<float>& normalized) override;
    void setAlternate(bool) override {}
    void setRotateInverted(bool) override {}

    bool pickSuppressed() const { return pickSuppressed_; }

private:
    GPlayer& player_;
    bool pickSuppressed_ = false;
};
