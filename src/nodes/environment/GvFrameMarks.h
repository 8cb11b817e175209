#pragma once

// What the proximity and visibility sensors share: their centre-size box and the per-frame marks that the
// browser's end-of-frame walk reads.

#include "base/BBox.h"
#include "vrml/GvBrowserServices.h"

// center +- size / 2; false for a negative size.
inline bool centerSizeBBox(const Point3<float>& center, const Point3<float>& size, BBox& box)
{
    const Point3<float> half = size * 0.5f;
    box.minimum = center - half;
    box.maximum = center + half;
    return box.minimum.x <= box.maximum.x;
}

// The frame reached sensor; held: its condition holds. A held sensor that was not active sends "isActive"
// TRUE and "enterTime" and joins its browser's active list. True when it became active here.
template <class Sensor>
bool markSensorFrame(Sensor& sensor, bool held)
{
    sensor.frameReached = 1;
    if (!held)
        return false;
    sensor.frameHeld = 1;
    if (sensor.isActive.getValue())
        return false;
    sensor.setActive(true);
    sensor.enterTime.setValue(sensor.getTime());
    if (GvBrowserServices* browser = sensor.getBrowser())
        browser->addActiveSensor(&sensor);
    return true;
}
