#pragma once

// The Sound2 node: a Sound with velocity, cones, a distance model, parameters and sound effects.

#include "base/GPoint.h"
#include "nodes/sound/GvSound.h"
#include "vrml/GvStringFields.h"

class GvSound2 : public GvSound {
    RT_DECLARE_TYPE(GvSound2);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 333;

    GvSound2();
    ~GvSound2() override;

    // The Sound range, then the cone angles and the outside volume.
    void sendRange(GDSSoundEmitter& emitter, float scale) override;
    // The emitter's mode for "distanceModel".
    int32_t distanceModelMode() const;
    // Sets the effect chain of the emitter's buffer from "soundFx" and hands each node its effect.
    HRESULT installEffects(GDSSoundEmitter& emitter);
    // Every effect node pushes changed parameters.
    void updateEffects();
    // Effect nodes give their effects back before the emitter goes.
    void releaseEmitter() override;

protected:
    uint32_t emitterFlags() const override;
    void emitterOpened(GDSSoundEmitter& emitter) override;
    void updateSpatial(GTraversal& traversal, GvAudioClip& clip) override;

public:
    GvSFBool updateVelocity;
    GvSFVec3f velocity;
    GvSFFloat insideConeAngle;
    GvSFFloat outsideConeAngle;
    GvSFFloat outsideVolume;
    GvMFString parameter;
    GvSFBool muteAtMaxDistance;
    GvSFString distanceModel;
    GvMFNode soundFx;

private:
    // The velocity sent: with "updateVelocity", the move of the world position since the last browser
    // time; else, and before a second position is known, "velocity" turned into world space.
    Point3<float> emitterVelocity(GTraversal& traversal, const Point3<float>& place);

    Point3<float> lastPlace_{0.0f, 0.0f, 0.0f};
    Point3<float> lastVelocity_{0.0f, 0.0f, 0.0f};
    double lastTime_ = 0.0;
    bool havePlace_ = false;
};
