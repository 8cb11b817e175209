#pragma once

// The second handler of the standard chain: connects the pointer to the world's pointing-device sensors.
// A press asks the browser to pick for sensors, which fills the press list with one sensor handler per
// sensor hit; moves, re-picks and the release go to those handlers, each dropped when it answers 2. It
// keeps the Anchor a press hit and follows it on the release, and lets a press that hit no sensor turn
// into navigation once the pointer leaves the system's drag rectangle.

#include <cstdint>

#include "base/GPoint.h"
#include "navigation/GEventHandler.h"
#include "navigation/GSensorHandler.h"
#include "vrml/GvNode.h"

class ISensorHost;

class GMultiSensorHandler : public GEventHandler {
    RT_DECLARE_TYPE(GMultiSensorHandler);

    // The standard chain's place of the handler.
    static constexpr uint32_t kMask = 0x8080B1F;
    static constexpr int32_t kPriority = 2;
    // The sensorEnable bits of every geometry sensor kind and of flick sensors.
    static constexpr uint32_t kGeometrySensors = 0xFE;
    static constexpr uint32_t kFlickSensors = 0x80;
    static constexpr int32_t kModeGame = 7;

    GMultiSensorHandler() : handlers(nullptr), flickHandlers(nullptr) {}
    // sensorKinds is the dispatcher's sensor-enable mask, read at each event.
    GMultiSensorHandler(ISensorHost* host, const uint32_t* sensorKinds);
    ~GMultiSensorHandler() override;

    int32_t onButtonDown(uint32_t modifiers, uint32_t buttons, const Point3<float>& window,
                         const Point3<float>& normalized, bool doubleClick) override;
    int32_t onMouseMove(uint32_t flags, const Point3<float>& window, const Point3<float>& normalized) override;
    int32_t onHover(uint32_t flags, int32_t ignored, const Point3<float>& window,
                    const Point3<float>& normalized) override;
    int32_t onButtonUp(uint32_t modifiers, uint32_t buttons, const Point3<float>& window,
                       const Point3<float>& normalized) override;
    int32_t onHitStatus(const Point3<float>& window, const Point3<float>& normalized, uint32_t hitStatus) override;
    int32_t onFlick(uint32_t flags, const Point3<float>& window, const Point3<float>& normalized,
                    int32_t direction) override;
    int32_t onCancel() override;
    int32_t onResetDrag(int32_t reason) override;
    // Drops the anchor and detaches every press handler from its sensor; they stay listed until they
    // answer 2.
    void resetSensors();

    GSensorHandlerList handlers;
    GSensorHandlerList flickHandlers;
    GvNodeHandle anchor;
    uint32_t pickResult = 0;
    bool pressed = false;
    bool movedAway = false;
    Point3<float> pressPoint{};

private:
    // Neither gate holds: some geometry sensor kind is enabled and GAME navigation is not moving.
    bool gatesOpen() const;
    bool inGameMode() const;
    // Hands the event to every press handler, dropping those that answer 2; the largest answer.
    template <typename Call>
    int32_t forEachHandler(GSensorHandlerList& list, const Call& call);

    ISensorHost* host_ = nullptr;  // not owned
    const uint32_t* sensorEnable_ = nullptr;  // not owned
};
