#pragma once

// The Switch nodes: the VRML97 Switch chooses among "choice", the X3D Switch among "children"; only
// the child at whichChoice shows, none for an index outside the list.

#include "vrml/GvAbstractNodes.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvScalarFields.h"

class GvSwitch : public GvChildNode {
    RT_DECLARE_TYPE(GvSwitch);
    GV_DECLARE_FIELD_TABLE();

    GvSwitch();

    // The chosen child, null when none is chosen; the Switch itself when asked for itself.
    GvNode* getEffectiveNode(bool self) override;

    GvMFNode choice;
    GvSFInt32 whichChoice;
};

class GvSwitchX3D : public GvChildNode {
    RT_DECLARE_TYPE(GvSwitchX3D);
    GV_DECLARE_FIELD_TABLE();

    GvSwitchX3D();

    GvNode* getEffectiveNode(bool self) override;

    GvMFNode children;
    GvSFInt32 whichChoice;
};
