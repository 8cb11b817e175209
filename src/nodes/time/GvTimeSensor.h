#pragma once

// The TimeSensor node, the clock of all animation: ticked once per frame with the world time, it decides
// whether it is active, which cycle it is in and how far into it, and sends "isActive", "cycleTime",
// "fraction" and "time".

#include <cstdint>

#include "nodes/time/GvSensor.h"
#include "nodes/time/GvStartStopEvents.h"
#include "traversal/GvSceneInfoNode.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvTimeFields.h"

class GvTimeSensor : public GvSensor, public GvSceneInfoNode {
    RT_DECLARE_TYPE(GvTimeSensor);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 91;
    // World time of the previous tick before the first; 0 or less means "not ticked yet".
    static constexpr double kNeverTicked = -1.1233333;

    GvTimeSensor();

    // Render hook: registers the sensor with the browser's time-sensor list. 1.
    int32_t doRender(GTraversal& traversal) override;
    // Default hook: nothing. 1.
    int32_t doGeneric(GTraversal& traversal) override;
    // The per-frame step: whether the sensor was active on entry, or is active on return after a
    // running cycle.
    int32_t tick(double now) override;

    int32_t registerTimeSensor(GTraversal& traversal);

    // When the sensor stops on its own (-1 for a loop without stop), and how long its run lasts.
    virtual double endTime() const;
    virtual double duration() const;

    // Handlers of "startTime" and "stopTime".
    int32_t setStartTime(GvField* value);
    int32_t setStopTime(GvField* value);

    // GvSceneInfoNode.
    Kind sceneInfoKind() const override { return Kind::kTimeSensor; }
    bool isTimeDependent() const override { return true; }

    GvSFTime cycleInterval{1.0};
    GvSFBool loop;
    GvSFTimeAbs startTime{0.0};
    GvSFTimeAbs stopTime{0.0};
    GvSFTime cycleTime;
    GvSFFloat fraction;
    GvSFTime time;

private:
    // The end of a run whose whole cycle arithmetic is known to be finite.
    int32_t tickEnd(double now, bool wasActive);
    void sendFraction(float value);
    void sendCycleTime(double value);
    void sendTime(double value);
    // startTime := value, sent, and the sensor ticked again within the frame.
    void applyStartTime(double value);
    void queuePending();

    double previousTickTime_ = kNeverTicked;
    double previousRemainder_ = 0.0;
    GvStartStopEvents startStop_;
};
