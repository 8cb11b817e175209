#pragma once

// The browser's side of the navigation controller: its outputs and the cursor flags the controller shares.

#include <cstdint>

#include "navigation/CEventDispatcher.h"
#include "navigation/INavigationHost.h"

class GPlayer;

class GPlayerNavigationHost final : public INavigationHost {
public:
    explicit GPlayerNavigationHost(GPlayer& player) : player_(player) {}

    void publishSpeedFactor(int32_t factor) override;
    void publishNavigationMode(const GString& name) override;
    void publishNavigating(bool on) override;
    // The browser's trace of the controller's messages.
    void reportMessage(int32_t kind, const GString& text) override;
    // The hit under the normalised point in the navigation frame, where the controller's camera lives.
    bool pickPoint(float x, float y, Point3<float>& hit) override;
    uint32_t getCursorFlags() const override { return cursorFlags_; }
    // The player control, when there is one, shows the cursor the flags choose.
    void setCursorFlags(uint32_t flags) override;
    void notifyModeChanged(int32_t effectiveMode, int32_t mode) override
    {
        if (handlers != nullptr)
            handlers->notifyModeChanged(effectiveMode, mode);
    }
    void notifyResetDrag(int32_t reason) override
    {
        if (handlers != nullptr)
            handlers->notifyResetDrag(reason);
    }

    void getFollowSettings(Point3<float>& dolly, Point3<float>& orbit, Point3<float>& pan) const override;
    void publishFollowOffsets(const Point3<float>& dolly, const Point3<float>& orbit) override;
    bool getPhysicalCameraDolly(Point3<float>& offset, Rotation& rotation) const override;
    void requestRedraw() override;
    // The avatar shown or hidden through the avatar binding, loaded when none is bound yet.
    void showThirdPersonAvatar(bool on) override;

    // The input chain told of mode changes and drag resets; set by the chain's holder, not owned.
    CEventDispatcher* handlers = nullptr;

private:
    GPlayer& player_;
    uint32_t cursorFlags_ = 0;
};
