#pragma once

// The base of the trigger and filter nodes: children without time of their own that answer each input
// event with their outputs at once, within the same cascade.

#include "vrml/GvAbstractNodes.h"
#include "vrml/GvBoolEnumFields.h"

class GvTriggerNode : public GvChildNode {
    RT_DECLARE_TYPE(GvTriggerNode);
    GV_DECLARE_FIELD_TABLE();

public:
    bool framesFollowFields() const override { return false; }

protected:
    GvTriggerNode();

    // Stores and sends the value, also when it is the current one.
    static void sendBool(GvSFBool& field, bool value);
    // The value of a boolean input; false when the event is of another type.
    static bool boolOf(const GvField* value, bool& flag);
};
