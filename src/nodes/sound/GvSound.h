#pragma once

// The Sound node: a source placed in the scene, heard over an ellipsoid range.

#include "nodes/sound/GvSoundNode.h"
#include "vrml/GvVectorFields.h"

class GvSound : public GvSoundNode {
    RT_DECLARE_TYPE(GvSound);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 81;

    GvSound();

    int32_t fieldChanged(GvField* field) override;
    void getLocation(float location[3], float direction[3]) const override;
    // setRange with the four distances times scale and the intensity.
    void sendRange(GDSSoundEmitter& emitter, float scale) override;

    GvSFVec3f direction;
    GvSFVec3f location;
    GvSFFloat maxBack;
    GvSFFloat maxFront;
    GvSFFloat minBack;
    GvSFFloat minFront;

    // The range and intensity go to the emitter again at the next update.
    bool needsUpdate = true;

protected:
    // Adds the Sound fields with their codes; Sound2 follows with its own.
    void addSoundFields(GvFieldTableBuilder& table);
};
