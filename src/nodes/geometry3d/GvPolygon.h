#pragma once

// The Polygon node: one planar polygon. Without coordIndex its whole coordinate list is drawn as one polygon
// straight from the property nodes every frame, culled as a whole against its plane; with coordIndex it
// builds a shell like a simple IndexedFaceSet.

#include <cstdint>

#include "base/BBox.h"
#include "nodes/geometry/GvFaceSetNode.h"
#include "vrml/GvScalarFields.h"

class GvPolygon : public GvFaceSetNode {
    RT_DECLARE_TYPE(GvPolygon);
    GV_DECLARE_FIELD_TABLE();

    GvPolygon();
    ~GvPolygon() override;

    int32_t buildShell(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    bool getBBox(BBox& box) override;
    int32_t fieldChanged(GvField* field) override;
    int32_t childChanged(GvNode* child) override;
    bool addChild(GvNode* child) override;
    bool isSolid() override { return solid.getValue() != 0; }
    bool isCcw() override { return ccw.getValue() != 0; }

    // The plane of the polygon (valid once computed, see computeBoxAndPlane); for tests and culling.
    bool planeOf(Point3<float>& normal, float& distance);
    // The cached plane (a, b, c, d), brought up to date with the box first.
    Point4<float> getPlane();
    // The box over the coordinates the polygon uses, brought up to date; empty without coordinates.
    const BBox& getBox();
    // The points of the coord node when it is a Coordinate with at least one point, else null.
    const PointArray* getOutlinePoints();
    // One plane per outline edge (plane 0 from the last point to the first, plane i from point i - 1 to
    // point i) through the edge and the light point, or for a directional light through the edge and the
    // edge moved along the light direction; all negated when ccw is FALSE.
    void computeEdgeClipPlanes(const Point3<float>& light, const PointArray& outline, bool directional,
                               Array<Plane>& planes);

    GvSFNode color;
    GvSFNode coord;
    GvSFNode normal;
    GvMFNode texCoord;
    GvSFBool ccw;
    GvMFInt32 coordIndex;

private:
    // Box and plane over the coordinates the polygon uses, when stale.
    void computeBoxAndPlane();
    int32_t drawImmediate(GglRenderTraversal& render);
    PropertyFields propertyFields() const override;
    int32_t updateColors() override;
    int32_t updateCoordinates() override;
    int32_t updateNormals() override;
    int32_t updateTexCoords() override;

    BBox box_;
    Point3<float> planeNormal_{0.0f, 0.0f, 1.0f};
    float planeDistance_ = 0.0f;
    bool boxValid_ = false;
    bool planeValid_ = false;
};
