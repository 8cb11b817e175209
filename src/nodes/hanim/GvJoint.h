#pragma once

// The Joint node: a Transform in a humanoid's skeleton. While its Humanoid deforms the skin, each joint
// adds the share of the rest pose it weights, carried through the joints' matrices from the Humanoid down
// to it, into the deformed pose. Outside that it behaves as a Transform. Its limits and stiffness are kept
// without further effect.

#include <cstdint>

#include "nodes/grouping/GvTransform.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvStringFields.h"

class GvHumanoid;
struct GSkinArrays;

class alignas(16) GvJoint : public GvTransform {
    RT_DECLARE_TYPE(GvJoint);
    GV_DECLARE_FIELD_TABLE();

    GvJoint();
    ~GvJoint() override;

    // Each: the skinning step, then the children one level deeper.
    int32_t doRender(GTraversal& traversal) override;
    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    // A Displacer goes to displacers, a metadata node becomes the metadata; anything else joins the
    // children.
    bool addChild(GvNode* child) override;

    // The joint's step of a walk: its local matrix pushed for its children (when it has any) and, inside a
    // Humanoid's deformation, the skin matrix carried through it with its share of the skin added.
    void skinStep(GTraversal& traversal);
    // Adds this joint's weighted share of skin's rest pose, transformed by matrix (displacers applied to
    // the points), into skin's deformed pose; indexes outside the arrays are skipped.
    void addSkinShare(GSkinArrays& skin, const Matrix& matrix) const;
    // The Humanoid whose bone matching last visited the joint; null before that and once it is gone.
    GvHumanoid* humanoid() const { return humanoid_; }
    void setHumanoid(GvHumanoid* humanoid) { humanoid_ = humanoid; }

    GvMFFloat llimit;
    GvSFRotation limitOrientation;
    GvSFString name;
    GvMFInt32 skinCoordIndex;
    GvMFFloat skinCoordWeight;
    GvMFFloat stiffness;
    GvMFFloat ulimit;
    GvMFNode displacers;

private:
    enum class Walk : uint8_t { render, pick, box };
    int32_t walkSkinned(GTraversal& traversal, Walk walk);

    // Not counted: the Humanoid holds the joint, and lets go of this link when it goes.
    GvHumanoid* humanoid_ = nullptr;
};
