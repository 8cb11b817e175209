#pragma once

// The Extrusion node: a 2D cross-section swept along a 3D spine, scaled and rotated per spine point, with
// optional caps. The default builder follows the VRML97 frames; useExtrudeBuild 1 selects a second builder
// that sweeps several pieces of one spine array (spineCount), keeps the section level (floorAlligned) and
// creases its normals.

#include <cstdint>

#include "nodes/geometry/GvGeometryNode.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvVectorFields.h"

class GShell;
class GTraversal;

class GvExtrusion : public GvGeometryNode {
    RT_DECLARE_TYPE(GvExtrusion);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 34;
    // The most vertices a build may ask for (spine x section, caps included): far above real models.
    static constexpr int64_t kDefaultMaxVertices = int64_t{1} << 24;

    GvExtrusion();
    ~GvExtrusion() override;

    // The default builder; 1.
    int32_t buildShell(GTraversal& traversal) override;
    // The second builder (useExtrudeBuild 1); 1.
    int32_t buildShellExtruded(GTraversal& traversal);
    int32_t doBuildShell(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doGeometry(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    int32_t doEvents(GTraversal& traversal) override;
    int32_t fieldChanged(GvField* field) override;
    bool isCcw() override { return ccw.getValue() != 0; }

    // Set when a build found too few points; the render, pick and geometry hooks then do not build.
    bool buildFailed() const { return buildFailed_; }

    int32_t setCrossSection(GvField* value);
    int32_t setOrientation(GvField* value);
    int32_t setScale(GvField* value);
    int32_t setSpine(GvField* value);

    GvSFBool beginCap;
    GvSFBool ccw;
    GvSFBool convex;
    GvSFFloat creaseAngle;
    GvMFVec2f crossSection;
    GvSFBool endCap;
    GvMFRotation orientation;
    GvMFVec2f scale;
    GvMFVec3f spine;
    GvSFBool floorAlligned;
    GvSFInt32 useExtrudeBuild;
    GvMFInt32 spineCount;
    int64_t maxVertices = kDefaultMaxVertices;

private:
    // The builder the fields select.
    void build(GTraversal& traversal);
    // Reports too few points, drops the shell and sets the mark; false. True when the counts are usable.
    bool checkCounts(GTraversal& traversal);
    // Triangulates (convex FALSE), marks solid and installs the shell.
    void finishShell(GShell& shell, GTraversal& traversal);

    bool buildFailed_ = false;
};

// Writes each of count source values twice in a row into destination (resized to 2 x count): the per-cell
// normals and colours of a grid serve both triangles of their cell.
void doubleValues(int32_t count, const Point3<float>* source, PointArray& destination);
void doubleValues(int32_t count, const Point4<float>* source, Point4Array& destination);
