#include "nodes/time/GvTimeSensor.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vrml/GTraversal.h"
#include "vrml/GvBrowserServices.h"

RT_DEFINE_TYPE(GvTimeSensor, GvSensor)
GV_DEFINE_FIELD_TABLE(GvTimeSensor)

namespace {

// A tick within this much before the end counts as the end.
constexpr double kEndTolerance = 1e-7;
// A tick this close after a cycle boundary counts as the start of that cycle.
constexpr double kCycleStartTolerance = 1e-4;
// A remainder below this is a whole cycle: fraction 1, not 0.
constexpr double kWholeCycle = 1e-9;

const GvSFTime* timeValue(GvField* value)
{
    return rtCast<GvSFTime>(value);
}

}  // namespace

GvTimeSensor::GvTimeSensor()
{
    setFlag(kGrouping);
    for (GvField* output : {static_cast<GvField*>(&cycleTime), static_cast<GvField*>(&fraction),
                            static_cast<GvField*>(&time)})
        markOutput(*output);
    constexpr float kFloatMax = std::numeric_limits<float>::max();
    constexpr float kFloatLowest = std::numeric_limits<float>::lowest();
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 5, 5, 9, 0);
    table.addFieldWithCodes(L"cycleInterval", cycleInterval, GvFieldEntry::kExposedField, 0, 0, 0, 0, -1, 0, 0,
                            -1, -1, 0.0f, kFloatMax);
    table.addFieldWithCodes(L"enabled", enabled, GvFieldEntry::kExposedField, 0, 1, 1, 1, -1);
    table.addFieldWithCodes(L"loop", loop, GvFieldEntry::kExposedField, 0, 2, 2, 2, -1);
    table.addFieldWithCodes(L"startTime", startTime, GvFieldEntry::kExposedField, 0, 3, 3, 3, -1, 0, 0, -1, -1,
                            kFloatLowest, kFloatMax, static_cast<GvEventHandler>(&GvTimeSensor::setStartTime));
    table.addFieldWithCodes(L"stopTime", stopTime, GvFieldEntry::kExposedField, 0, 4, 4, 4, -1, 0, 0, -1, -1,
                            kFloatLowest, kFloatMax, static_cast<GvEventHandler>(&GvTimeSensor::setStopTime));
    table.addFieldWithCodes(L"cycleTime", cycleTime, GvFieldEntry::kEventOut, 0, -1, -1, 5, -1);
    table.addFieldWithCodes(L"fraction", fraction, GvFieldEntry::kEventOut, 0, -1, -1, 6, -1);
    table.addFieldWithCodes(L"isActive", isActive, GvFieldEntry::kEventOut, 0, -1, -1, 7, -1);
    table.addFieldWithCodes(L"time", time, GvFieldEntry::kEventOut, 0, -1, -1, 8, -1);
    table.completeCoding();
    addMetadataField(table, metadata);
    if (table.registering())
        table.table().classFlags = GvFieldTable::kTimeDependentClass | GvFieldTable::kClassFlag8;
}

int32_t GvTimeSensor::doRender(GTraversal& traversal)
{
    return registerTimeSensor(traversal);
}

int32_t GvTimeSensor::doGeneric(GTraversal&)
{
    return 1;
}

int32_t GvTimeSensor::registerTimeSensor(GTraversal& traversal)
{
    if (mayRegister(traversal))
        traversal.browser->addTimeSensor(this);
    return 1;
}

double GvTimeSensor::endTime() const
{
    const double start = startTime.getValue();
    const double stop = stopTime.getValue();
    const double interval = cycleInterval.getValue();
    if (stop > start)
        return loop.getValue() != 0 ? stop : std::min(start + interval, stop);
    return loop.getValue() != 0 ? -1.0 : start + interval;
}

double GvTimeSensor::duration() const
{
    const double end = endTime();
    return end >= 0.0 ? end - startTime.getValue() : cycleInterval.getValue();
}

void GvTimeSensor::sendFraction(float value)
{
    if (std::isfinite(value))
        fraction.setValue(value);
}

void GvTimeSensor::sendCycleTime(double value)
{
    if (std::isfinite(value))
        cycleTime.setValue(value);
}

void GvTimeSensor::sendTime(double value)
{
    if (std::isfinite(value))
        time.setValue(value);
}

int32_t GvTimeSensor::tick(double now)
{
    const bool wasActive = isActive.getValue() != 0;
    const double start = startTime.getValue();
    const double interval = cycleInterval.getValue();
    // An interval of 0 or less, or one that is no number, would divide by zero or make every remainder
    // NaN: such a sensor stays (or becomes) inactive, as a disabled one does.
    const bool runnable =
        interval > 0.0 && std::isfinite(interval) && std::isfinite(start) && std::isfinite(now);
    const GvBrowserServices* browser = getBrowser();
    const bool past = browser != nullptr && startsBeforeLoad(startTime, loop.getValue() != 0, browser->worldLoadTime());
    if (enabled.getValue() == 0 || !runnable || start > now || past) {
        setActive(false);
        previousTickTime_ = now;
        return wasActive ? 1 : 0;
    }

    const double stop = stopTime.getValue();
    if (stop > start) {
        const double end = loop.getValue() != 0 ? stop : std::min(start + interval, stop);
        if (now >= end - kEndTolerance)
            return tickEnd(now, wasActive);
    }

    const double elapsed = now - start;
    const double remainder = std::fmod(elapsed, interval);
    const double cycles = std::floor(elapsed * (1.0 / interval));
    if (loop.getValue() != 0) {
        setActive(true);
        if (remainder <= kCycleStartTolerance || !wasActive || previousRemainder_ > remainder)
            sendCycleTime(cycles * interval + start);
        previousRemainder_ = remainder;
        if (remainder < kWholeCycle && now > start)
            sendFraction(1.0f);
        else if (now != previousTickTime_)
            sendFraction(static_cast<float>(remainder / interval));
        sendTime(now);
    } else if (elapsed >= interval) {
        // The single cycle is over; a run that fell wholly between two ticks still reports its end.
        bool report = true;
        if (!wasActive) {
            report = start >= previousTickTime_ && previousTickTime_ > 0.0;
            if (report)
                setActive(true);
        }
        if (report) {
            const double cycleStart = cycles * interval + start;
            if (now > previousTickTime_) {
                sendFraction(1.0f);
                sendCycleTime(cycleStart);
                sendTime(now);
            }
            setActive(false);
            if (startStop_.heldStart() >= std::min(cycleStart, now))
                startTime.setValue(startStop_.heldStart());
        }
        previousRemainder_ = remainder;
    } else {
        setActive(true);
        if (now != previousTickTime_) {
            if (remainder <= kCycleStartTolerance || !wasActive)
                sendCycleTime(cycles * interval + start);
            const bool whole = wasActive && remainder < kWholeCycle && now > start;
            sendFraction(whole ? 1.0f : static_cast<float>(remainder / interval));
            sendTime(now);
        }
        previousRemainder_ = remainder;
    }
    previousTickTime_ = now;
    return wasActive || isActive.getValue() != 0 ? 1 : 0;
}

int32_t GvTimeSensor::tickEnd(double now, bool wasActive)
{
    if (!wasActive) {
        // Only a run that started after the previous tick and ended before this one is reported.
        if (!(startTime.getValue() >= previousTickTime_ && previousTickTime_ > 0.0)) {
            previousTickTime_ = now;
            return 0;
        }
        setActive(true);
    }
    if (now != previousTickTime_) {
        const double start = startTime.getValue();
        const double stop = stopTime.getValue();
        const double interval = cycleInterval.getValue();
        const double remainder = std::fmod(stop - start, interval);
        sendFraction(remainder < kWholeCycle ? 1.0f : static_cast<float>(remainder / interval));
        if (remainder <= kCycleStartTolerance)
            sendCycleTime(stop);
        sendTime(now);
    }
    setActive(false);
    if (startStop_.heldStart() >= now)
        startTime.setValue(startStop_.heldStart());
    previousTickTime_ = now;
    return wasActive ? 1 : 0;
}

void GvTimeSensor::queuePending()
{
    if (GvBrowserServices* browser = getBrowser())
        browser->addPendingTimeNode(this);
}

void GvTimeSensor::applyStartTime(double value)
{
    startTime.setValue(value);
    queuePending();
}

int32_t GvTimeSensor::setStartTime(GvField* value)
{
    const GvSFTime* received = timeValue(value);
    if (received == nullptr)
        return 0;
    const double now = getTime();
    // A start received while running waits until the sensor stops, so the running cycle is not disturbed.
    const bool holds = isActive.getValue() != 0 && now != stopTime.getValue();
    if (startStop_.start(startTime, received->getValue(), holds, now))
        applyStartTime(received->getValue());
    return 0;
}

int32_t GvTimeSensor::setStopTime(GvField* value)
{
    const GvSFTime* received = timeValue(value);
    if (received == nullptr)
        return 0;
    const auto result = startStop_.stop(stopTime, startTime, received->getValue(), isActive.getValue() != 0,
                                        getTime(), false, [this](double start) { applyStartTime(start); });
    if (result == GvStartStopEvents::Stop::kAccepted)
        queuePending();
    return 0;
}
