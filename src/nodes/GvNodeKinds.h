#pragma once

// The node classes that node lists and node paths test against: lights and two sensors (moved to the front
// of children lists), the Switch classes (which hide all but their chosen child) and the layer and
// composite-texture classes (which start a scene of their own). Their type records have no create
// function yet: the grouping, light, texture and sensor families give the classes their full field sets,
// traversal hooks and create functions. What is here is what the tests of those lists and paths rely on.

#include <cstdint>

#include "vrml/GvAbstractNodes.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvScalarFields.h"

// Abstract base of every light node.
class GvLightNode : public GvChildNode {
    RT_DECLARE_TYPE(GvLightNode);
    GV_DECLARE_FIELD_TABLE();

protected:
    GvLightNode();
};

// The VRML97 Switch: shows the child "choice"[whichChoice], nothing for an index outside the list.
class GvSwitch : public GvChildNode {
    RT_DECLARE_TYPE(GvSwitch);
    GV_DECLARE_FIELD_TABLE();

    GvSwitch();

    // The chosen child, null when none is chosen; the Switch itself when asked for itself.
    GvNode* getEffectiveNode(bool self) override;

    GvMFNode choice;
    GvSFInt32 whichChoice;
};

// The X3D Switch: the same choice made among "children".
class GvSwitchX3D : public GvChildNode {
    RT_DECLARE_TYPE(GvSwitchX3D);
    GV_DECLARE_FIELD_TABLE();

    GvSwitchX3D();

    GvNode* getEffectiveNode(bool self) override;

    GvMFNode children;
    GvSFInt32 whichChoice;
};

class GvLayer3D : public GvChildNode {
    RT_DECLARE_TYPE(GvLayer3D);
    GV_DECLARE_FIELD_TABLE();

    GvLayer3D();

    GvMFNode children;
};

class GvLayer2D : public GvChildNode {
    RT_DECLARE_TYPE(GvLayer2D);
    GV_DECLARE_FIELD_TABLE();

    GvLayer2D();

    GvMFNode children;
};

class GvCompositeTexture3D : public GvNodeMetadata {
    RT_DECLARE_TYPE(GvCompositeTexture3D);
    GV_DECLARE_FIELD_TABLE();

    GvCompositeTexture3D();

    GvMFNode children;
};

class GvCompositeTexture2D : public GvNodeMetadata {
    RT_DECLARE_TYPE(GvCompositeTexture2D);
    GV_DECLARE_FIELD_TABLE();

    GvCompositeTexture2D();

    GvMFNode children;
};

class GvProximitySensor : public GvChildNode {
    RT_DECLARE_TYPE(GvProximitySensor);
    GV_DECLARE_FIELD_TABLE();

    GvProximitySensor();
};

class GvVisibilitySensor : public GvChildNode {
    RT_DECLARE_TYPE(GvVisibilitySensor);
    GV_DECLARE_FIELD_TABLE();

    GvVisibilitySensor();
};

// Whether a node's class is one of these kinds (or derives from it); false for NULL.
bool gvIsLightNode(const GvNode* node);
bool gvIsSwitchNode(const GvNode* node);
// Layers and composite textures: the nodes below them form a scene of their own.
bool gvStartsSubScene(const GvNode* node);
