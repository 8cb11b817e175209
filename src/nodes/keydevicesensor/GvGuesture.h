/*
 * Holds the values of one gesture in public fields beside the inherited metadata; the overrides
 * set how the node answers two kinds of traversal and a field change.
 */
#pragma once

// A gesture of a gesture event, carried in a GvEvent's "guesture".

#include "vrml/GvAbstractNodes.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvVectorFields.h"

class GTraversal;

class GvGuesture : public GvNodeMetadata {
    RT_DECLARE_TYPE(GvGuesture);
    GV_DECLARE_FIELD_TABLE();

    GvGuesture();

    int32_t doSceneInfo(GTraversal& traversal) override;
    int32_t doGeneric(GTraversal& traversal) override;
    int32_t fieldChanged(GvField* field) override;

    GvSFInt32 type;
    GvSFInt32 state;
    GvSFVec2f data;
    GvSFVec2f clientPosition;
    GvSFVec3f position;
    GvSFInt32 tapCount;
};
