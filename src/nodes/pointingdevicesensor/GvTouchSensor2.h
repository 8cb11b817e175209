#pragma once

// The TouchSensor2 node: a TouchSensor that also reports double clicks ("doubleClickTime") and right-button
// presses ("touchTimeRMB"). After a double click "touchTime" is sent only with "want2ndTouchTime".

#include <cstdint>

#include "nodes/pointingdevicesensor/GvTouchSensor.h"

class GvTouchSensor2 : public GvTouchSensor {
    RT_DECLARE_TYPE(GvTouchSensor2);
    GV_DECLARE_FIELD_TABLE();

    GvTouchSensor2();

    GvSFTime doubleClickTime;
    GvSFBool want2ndTouchTime;
    GvSFTime touchTimeRMB;
};
