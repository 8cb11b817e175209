#pragma once

// The PhysicsTransform node: a Transform whose subtree becomes one body of the browser's physics scene.
// The body is built once, at the node's first render, from its mode and children; it follows the node's
// world matrix on every render and leaves the scene with the node. Without the browser's physics record
// the node is a Transform.

#include <cstdint>
#include <memory>

#include "physics/CPhysicContext.h"
#include "physics/GPhysicsBodyOwner.h"
#include "nodes/grouping/GvTransform.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvBudgetCharge.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvStringFields.h"

class GPlayerPhysics;
class CPhysicEntity;

class alignas(16) GvPhysicsTransform : public GvTransform, public GPhysicsBodyOwner {
    RT_DECLARE_TYPE(GvPhysicsTransform);
    GV_DECLARE_FIELD_TABLE();

    GvPhysicsTransform();
    ~GvPhysicsTransform() override;

    // The Transform's render with the node as the traversal's physics transform; afterwards the world
    // matrix is kept, the body built at the first render and posed at every one.
    int32_t doRender(GTraversal& traversal) override;
    int32_t fieldChanged(GvField* field) override;
    // Only the local matrix goes stale: the parents are not told.
    int32_t setChanged() override;

    // Builds the body from the mode and the children (once per node, at its first render).
    virtual void buildBody();
    // A one-shape body from a geometry node.
    virtual void buildBodyFromGeometry(GvNode* geometry);
    // Gathers the shapes below transform, whose parent frame is accumulated, into the node's list.
    void collectShapeDescs(GvTransform& transform, const Matrix& accumulated);
    void clearShapeDescs() { shapeDescs_.clear(); }
    // The node's local matrix, as a Transform composes it.
    const Matrix& computeLocalMatrix() { return getMatrix(); }

    const Matrix& physicsWorldMatrix() const override { return worldMatrix_; }
    bool physicsFixed() const override { return fixed.getValue() != 0; }

    CPhysicEntity* body() const { return body_; }
    bool built() const { return built_; }
    const CPhysicContext::ShapeList& shapeDescs() const { return shapeDescs_; }

    GvSFBool fixed;
    GvSFFloat mass;
    GvSFString mode;
    GvSFVec3f forceDir;
    GvSFVec3f forceAt;
    GvSFBool forceDirLocal;
    GvSFBool forceAtLocal;
    GvSFVec3f torque;
    GvSFVec3f moveToPos;

private:
    // The browser's physics record; null without a browser or an engine.
    GPlayerPhysics* record() const;
    // Whether the cooked copy of bytes fits the world's budget, held while the node lives.
    bool chargeMesh(int64_t bytes);
    void buildTriangleMesh(GPlayerPhysics& physics, GvNode& faceSet);
    void collect(GvTransform& transform, const Matrix& accumulated, int32_t depth, int64_t& cookedBytes);

    CPhysicContext::ShapeList shapeDescs_;
    CPhysicEntity* body_ = nullptr;
    bool built_ = false;
    Matrix worldMatrix_;
    int32_t visits_ = 0;
    GvBudgetCharge meshCharge_;
};
