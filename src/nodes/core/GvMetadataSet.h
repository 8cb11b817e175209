#pragma once

// The metadata node whose value is a list of further metadata nodes.

#include "vrml/GvMetadataObject.h"
#include "vrml/GvNodeFields.h"

class GvMetadataSet : public GvMetadataObject {
    RT_DECLARE_TYPE(GvMetadataSet);
    GV_DECLARE_FIELD_TABLE();

    GvMetadataSet();

    // Collects any node once into "value", a light first into a non-empty list; null is refused. The
    // list is then marked set and touched, so its container and routes hear of it.
    bool addChild(GvNode* child) override;

    GvMFNode value;
};
