#pragma once

// The base of the damper nodes: the parameters "tau", "tolerance" and "order" of the node's damper, which
// moves "value_changed" towards the destination while it is on the browser's tick list.

#include <cstdint>

#include "nodes/followers/GvX3DFollowerNode.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScalarFields.h"

class CDamper;

class GvX3DDamperNode : public GvX3DFollowerNode {
    RT_DECLARE_TYPE(GvX3DDamperNode);

    // Copies "order", "tolerance" and "tau" into the damper; "order" is read only here.
    void afterRead() override;
    // A damper read before its node had a browser joins the browser's tick list once there is one.
    void browserAttached() override;
    // Handlers of "tau" and "tolerance": stored, sent and copied into the damper at once.
    int32_t setTau(GvField* value);
    int32_t setTolerance(GvField* value);

    GvSFFloat tau{1.0f};
    GvSFFloat tolerance{-1.0f};
    GvSFInt32 order{3};

protected:
    GvX3DDamperNode();

    // The concrete class's damper, given once it is built.
    void setDamper(CDamper& damper) { damper_ = &damper; }

    // "metadata", "isActive", "tau", "tolerance" and "order", in that order.
    void addFields(GvFieldTableBuilder& table);
    // Gives the damper the browser's tick list when it has none (or another browser's).
    void joinTickList();
    // Whether reading completed, so that the listeners are connected.
    bool isReadComplete() const { return readComplete_; }
    void setReadComplete() { readComplete_ = true; }

private:
    CDamper* damper_ = nullptr;
    bool readComplete_ = false;
};
