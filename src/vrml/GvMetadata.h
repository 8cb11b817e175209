#pragma once

// The X3D metadata nodes: name/value data carried on other nodes through their "metadata" field.

#include <cstdint>

#include "vrml/GvFieldTable.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvStringFields.h"

class GvMetadataObject : public GvNode {
    RT_DECLARE_TYPE(GvMetadataObject);
    GV_DECLARE_FIELD_TABLE();

    // Takes a metadata node as this node's own "metadata"; refuses others.
    bool addChild(GvNode* child) override;

    GvSFNode metadata;
    GvSFString name;
    GvSFString reference;

protected:
    GvMetadataObject();
};

class GvMetadataDouble : public GvMetadataObject {
    RT_DECLARE_TYPE(GvMetadataDouble);
    GV_DECLARE_FIELD_TABLE();

    GvMetadataDouble();

    GvMFDouble value;
};

class GvMetadataFloat : public GvMetadataObject {
    RT_DECLARE_TYPE(GvMetadataFloat);
    GV_DECLARE_FIELD_TABLE();

    GvMetadataFloat();

    GvMFFloat value;
};

class GvMetadataInteger : public GvMetadataObject {
    RT_DECLARE_TYPE(GvMetadataInteger);
    GV_DECLARE_FIELD_TABLE();

    GvMetadataInteger();

    GvMFInt32 value;
};

class GvMetadataSet : public GvMetadataObject {
    RT_DECLARE_TYPE(GvMetadataSet);
    GV_DECLARE_FIELD_TABLE();

    GvMetadataSet();

    // Collects any node once into "value", a light first into a non-empty list; null is refused. The
    // list is then marked set and touched, so its container and routes hear of it.
    bool addChild(GvNode* child) override;

    GvMFNode value;
};

class GvMetadataString : public GvMetadataObject {
    RT_DECLARE_TYPE(GvMetadataString);
    GV_DECLARE_FIELD_TABLE();

    GvMetadataString();

    GvMFString value;
};
