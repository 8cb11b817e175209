/*
 * Declares a plain data node that keeps the current and the previous position side by side, so a
 * reader can work out the movement from one touch.
 */
#pragma once

// One touch point of a touch event, carried in a GvEvent's "touches".

#include "vrml/GvAbstractNodes.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvTimeFields.h"
#include "vrml/GvVectorFields.h"

class GTraversal;

class GvTouch : public GvNodeMetadata {
    RT_DECLARE_TYPE(GvTouch);
    GV_DECLARE_FIELD_TABLE();

    GvTouch();

    int32_t doSceneInfo(GTraversal& traversal) override;
    int32_t doGeneric(GTraversal& traversal) override;
    int32_t fieldChanged(GvField* field) override;

    GvSFInt32 type;
    GvSFInt32 id;
    // Holds -1 until a time is stored.
    GvSFTime time{-1.0};
    GvSFVec2f clientPosition;
    GvSFVec2f clientPreviousPosition;
    GvSFVec3f position;
    GvSFVec3f previousPosition;
    GvSFInt32 tapCount;
};
