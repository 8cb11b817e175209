#pragma once

// The event node the browser hands to scene event handlers: what happened, where and when. The browser makes
// one at construction and keeps it in its "event" field.

#include "vrml/GvAbstractNodes.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvTimeFields.h"
#include "vrml/GvVectorFields.h"

class GvEvent : public GvNode {
    RT_DECLARE_TYPE(GvEvent);
    GV_DECLARE_FIELD_TABLE();

    GvEvent();

    GvSFString type;
    GvSFInt32 button;
    GvSFInt32 keyCode;
    // The pointer in window pixels.
    GvSFVec2f position;
    GvSFTime time;
};
