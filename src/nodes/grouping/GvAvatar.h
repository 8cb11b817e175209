#pragma once

// The Avatar node: an Inline whose figure file is wired to a fixed set of fields, so that the scene or the
// browser can move, turn and switch the figure, play its gestures and learn when it is touched. Where the
// figure lacks the inputs, a Switch over a Transform with a TouchSensor is built around it. Wired after each
// load, unwired when the content is unloaded.

#include <cstdint>
#include <vector>

#include "nodes/grouping/GvInline.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvVectorFields.h"

class GvAvatar : public GvInline {
    RT_DECLARE_TYPE(GvAvatar);
    GV_DECLARE_FIELD_TABLE();

    // The figure's time inputs for the browser's avatar events, in this order.
    static constexpr int32_t kEventInputCount = 11;
    static const wchar_t* const kEventInputNames[kEventInputCount];
    // World settings, lights and viewpoints in a figure file are not the figure.
    static bool isFigureSetting(GvNode& node);
    // The indices of the figure's time inputs "set_gesture1", "set_gesture2", ... up to the first missing
    // number; linear in the figure's field count.
    static void findNumberedGestures(const GvNode& figure, std::vector<int32_t>& out);

    GvAvatar();
    ~GvAvatar() override;

    // A value from 1 to the number of numbered gesture inputs sends the browser's time to that input;
    // another value goes to the figure's "set_gesture".
    int32_t setGesture(GvField* value);

    GvSFVec3f position;
    GvSFRotation rotation;
    GvSFVec3f scale;
    GvMFFloat avatarSize;
    GvSFInt32 whichChoice;
    GvSFBool isOver;
    GvSFTime touchTime;
    GvSFString nickname;
    GvMFString chatGesture;
    GvSFBool isAvatar;
    GvSFBool isPilot;
    GvSFString avatarURL;
    GvMFString properties;
    GvSFNode avatarNode;

protected:
    void contentArrived() override;
    void contentDropped() override;

private:
    // A node and the field-table indexes of its inputs or outputs used here (-1 for none).
    struct Target {
        GvNodeHandle node;
        std::vector<int32_t> indexes;
    };
    void wire();
    void unwire();

    Target transform_;  // position, rotation, scale inputs
    Target switch_;     // set_whichChoice
    Target touch_;      // isOver, touchTime outputs
    Target events_;     // the time inputs, then gesture_changed
    Target gesture_;    // set_gesture, set_chatGesture, avatarSize
    std::vector<int32_t> numberedGestures_;
};
