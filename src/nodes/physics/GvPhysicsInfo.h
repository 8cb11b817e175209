#pragma once

// The PhysicsInfo node: the world's physics settings. At its first visit it hands every field to the
// browser's physics record and applies them; later changes are forwarded one field at a time. Without a
// record it only keeps its fields.

#include "vrml/GvAbstractNodes.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvVectorFields.h"

class GPlayerPhysics;

class GvPhysicsInfo : public GvChildNode {
    RT_DECLARE_TYPE(GvPhysicsInfo);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 331;

    GvPhysicsInfo();

    // The first visit applies every field.
    int32_t doGeneric(GTraversal& traversal) override;
    // 1 when a record took the change, else 0; neither asks for a frame nor marks the node changed.
    int32_t fieldChanged(GvField* field) override;
    void applyAll();
    bool applied() const { return applied_; }

    GvSFFloat skinWidth;
    GvSFFloat bounceThreshold;
    GvSFFloat sleepLinVel;
    GvSFFloat sleepAngVel;
    GvSFVec3f gravity;
    GvSFBool collision;
    GvSFInt32 iterations;
    GvSFFloat timeStep;
    GvSFInt32 updateMode;
    GvSFFloat angularDamping;
    GvSFFloat linearDamping;
    GvSFFloat cfm;
    GvSFFloat erp;

private:
    // Copies the field's value into the record; false for a field the record does not keep.
    bool copyField(GPlayerPhysics& physics, const GvField* field) const;

    bool applied_ = false;
};
