#pragma once

// The base of the follower nodes: children that move an output towards a destination over several frames
// and report with "isActive" whether they are moving.

#include "vrml/GvAbstractNodes.h"
#include "vrml/GvBoolEnumFields.h"

class GvX3DFollowerNode : public GvChildNode {
    RT_DECLARE_TYPE(GvX3DFollowerNode);

    // Followers send events of their own from frame to frame: always dynamic.
    bool checkDynamic(PointerHashMap& visited) override;
    bool framesFollowFields() const override { return false; }

    GvSFBool isActive;

protected:
    GvX3DFollowerNode() = default;

    // "metadata" and "isActive", in that order.
    void addFields(GvFieldTableBuilder& table);
    // Stores and sends the value, also when it is the current one.
    static void sendBool(GvSFBool& field, bool value);
};
