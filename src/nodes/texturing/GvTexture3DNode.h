#pragma once

// The base of the volume texture nodes: three repeat flags of their own, apart from the texture base's
// two. The nodes keep and route their fields but never make a volume texture, so a shape with one of
// them draws untextured.

#include "nodes/texturing/GvTexture.h"

class GvTexture3DNode : public GvTexture {
    RT_DECLARE_TYPE(GvTexture3DNode);
    GV_DECLARE_FIELD_TABLE();

    GvSFBool volumeRepeatS;
    GvSFBool volumeRepeatT;
    GvSFBool repeatR;

protected:
    GvTexture3DNode();
    // metadata and the three repeat flags, in the order every volume texture table starts with.
    void addVolumeFields(GvFieldTableBuilder& table);
};
