#pragma once

// A sensor host for handler tests: a perspective camera at (0, 0, 10) looking at the origin, a press pick
// that makes a handler for one given sensor and hit, and the navigation state and Anchor calls recorded.

#include <vector>

#include "navigation/GSensorHandler.h"
#include "navigation/ISensorHost.h"
#include "traversal/GCamera.h"
#include "traversal/GRaySelectTraversal.h"
#include "vrml/GvNode.h"

class RecordingSensorHost : public ISensorHost {
public:
    RecordingSensorHost()
    {
        camera.nearDistance = 0.1;
        camera.farDistance = 100.0;
        camera.setEyeTargetUp({0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, GCamera::kFitModeFit,
                              0.8);
        camera.updateMatrices();
    }
    virtual ~RecordingSensorHost() = default;

    Point3<float> windowToNormalized(const Point3<float>& w) override { return {w.x / 100, w.y / 100, 0}; }
    uint32_t hitStatus() override { return 0; }
    void pickAt(const Point3<float>&, int32_t) override {}

    uint32_t pickSensors(const Point3<float>&, int32_t purpose, uint32_t, GSensorHandlerList* handlers) override
    {
        picks.push_back(purpose);
        if (purpose != kPickPress && purpose != kPickFlick)
            return refreshResult;
        if (handlers != nullptr && sensor != nullptr) {
            GSensorHandler& handler = handlers->create();
            handler.hit = hit;
            handler.setSensor(sensor);
            handler.computeSensorMatrix();
        }
        return pressResult;
    }
    GCamera* activeCamera() override { return &camera; }
    void pickRay(const Point3<float>& n, Point3<float>& from, Point3<float>& to) override
    {
        camera.unprojectPoint((n.x + 1.0f) * 0.5f, (n.y + 1.0f) * 0.5f, from, to);
    }
    const GRayHit* currentHit() override { return current; }
    double browserTime() override { return time; }
    int32_t navigationMode() const override { return mode; }
    bool navigationMoving() const override { return moving; }
    bool beamToHeld() const override { return beamTo; }
    void endNavigationDrag() override { ++navigationDragsEnded; }
    GvNode* currentAnchor() override { return anchor; }
    void activateAnchor(GvNode& node) override { activated.push_back(&node); }

    // The normalised pointer position (with depth) over a world point.
    Point3<float> screenOf(const Point3<float>& world)
    {
        Point3<float> s;
        camera.getViewProjection().transformPoint(world, s);
        return s;
    }

    GCamera camera;
    // What a press pick hits: the sensor (not owned) and the hit handed to its handler.
    GvNode* sensor = nullptr;
    GRayHit hit;
    uint32_t pressResult = 0;
    uint32_t refreshResult = 0;
    const GRayHit* current = nullptr;
    double time = 0.0;
    int32_t mode = 5;
    bool moving = false;
    bool beamTo = false;
    GvNode* anchor = nullptr;
    std::vector<GvNode*> activated;
    std::vector<int32_t> picks;
    int32_t navigationDragsEnded = 0;
};
