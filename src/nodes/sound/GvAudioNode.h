#pragma once

// The base of the sound sources a Sound node plays: only "metadata"; a source answers its pitch and
// whether it is active at a time.

#include "vrml/GvAbstractNodes.h"

class GvAudioNode : public GvNodeMetadata {
    RT_DECLARE_TYPE(GvAudioNode);
    GV_DECLARE_FIELD_TABLE();

    virtual double getPitch() const { return 1.0; }
    virtual bool isActiveAt(double /*now*/) { return false; }

protected:
    GvAudioNode();
};
