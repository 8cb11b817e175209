#pragma once

// The NavigationInfo node: while bound it gives the browser the avatar size, the navigation type, speed,
// headlight and visibility limit. It reacts to no change of its own: the browser applies it again on
// binding or when it marked its navigation settings changed.

#include <cstdint>

#include "nodes/navigation/GvBindableNode.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvStringFields.h"

class GvNavigationServices;

class GvNavigationInfo : public GvBindableNode {
    RT_DECLARE_TYPE(GvNavigationInfo);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 61;

    GvNavigationInfo();

    Kind sceneInfoKind() const override { return Kind::kNavigationInfo; }
    void onSetBind(GvField* value) override;

    // The whole node into the browser's navigation values and controller. 1.
    int32_t applyToPlayer(GvNavigationServices& browser);
    // The avatar-size values and the centre of rotation only. 1.
    int32_t applyAvatarSize(GvNavigationServices& browser);
    // near is half the first avatar size (0 without one), far the visibility limit; both always written.
    // True only when 0 < near < far.
    bool clipRange(float& nearDistance, float& farDistance) const;

    GvMFFloat avatarSize;
    GvSFBool headlight;
    GvSFFloat speed;
    GvMFString type;
    GvSFFloat visibilityLimit;
    GvMFString transitionType;

private:
    void applyAvatarValues(GvNavigationServices& browser);
};
