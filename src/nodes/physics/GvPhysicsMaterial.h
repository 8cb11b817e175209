#pragma once

// The PhysicsMaterial node: a Material that also gives its friction and restitution to the body of the
// PhysicsTransform it is first drawn under, once that body exists (the second render, since a body is
// built after its children's first render). It is a Material in every other way.

#include "nodes/shape/GvMaterial.h"

class GvPhysicsMaterial : public GvMaterial {
    RT_DECLARE_TYPE(GvPhysicsMaterial);
    GV_DECLARE_FIELD_TABLE();

    GvPhysicsMaterial();

    int32_t apply(GglRenderTraversal& traversal, int32_t flags, int32_t textureFlags) override;
    using GvMaterial::apply;
    bool applied() const { return applied_; }

    GvSFFloat fDynFriction;
    GvSFFloat fStaticFriction;
    GvSFFloat fRestitution;

private:
    bool applied_ = false;
};
