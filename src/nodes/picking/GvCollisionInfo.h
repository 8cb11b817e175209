#pragma once

// A collision result as a node: where a node's geometry, placed by a matrix, first touches the scene, with
// the path to what it touches. It also answers the browser's motion query (whether and how far a move
// along a ray is free).

#include <cstdint>

#include "vrml/GvAbstractNodes.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvVectorFields.h"

class GShell;
class GTraversal;
class GvBrowserServices;
class Matrix;
struct GRayHit;

class GvCollisionInfo : public GvNodeMetadata {
    RT_DECLARE_TYPE(GvCollisionInfo);
    GV_DECLARE_FIELD_TABLE();

    GvCollisionInfo();

    // Tests the geometry of node (a Shape, a geometry node or a shell), placed by placement when given,
    // against root (the browser's world when null), placed by rootMatrix when given (replacing the walk's
    // transform), with the tree collider. With a contact fills, each sent, hitNormal, hitTexCoord,
    // hitPoint, hitPointLocal, hitNormalLocal, hitMatrix, hitInfo and hitPath (the whole path) and answers
    // true; otherwise false, the record unchanged. False also when node has no geometry to test.
    bool collide(GvBrowserServices& browser, GvNode* node, const Matrix* placement, GvNode* root,
                 const Matrix* rootMatrix);

    // The motion query: the move from position by motion, keeping distance from geometry, below root (the
    // world when null). True when the query could run (the motion has a length and the node a browser);
    // its answer is in isColliding, collisionPoint, collisionNormal, freeDistance and collisionPath.
    bool compute(const Point3<float>& position, const Point3<float>& motion, float distance, GvNode* root);

    GvMFNode hitPath;
    GvSFVec3f hitNormal;
    GvSFVec3f hitPoint;
    GvSFVec2f hitTexCoord;
    GvSFVec3f hitNormalLocal;
    GvSFVec3f hitPointLocal;
    GvSFMatrix hitMatrix;
    GvMFInt32 hitInfo;

    GvSFBool isColliding;
    GvSFVec3f collisionPoint;
    GvSFVec3f collisionNormal;
    // The part of the motion that is free, as a length.
    GvSFFloat freeDistance;
    GvMFNode collisionPath;

private:
    // The shell node stands for: itself, a geometry node's (built when missing) or a Shape's geometry's.
    static GShell* shellOf(GvNode* node, GTraversal& traversal);
};
