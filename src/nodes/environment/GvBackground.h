#pragma once

// The Background node: a sky sphere of colour bands, a ground sphere drawn over it and up to six images on
// the faces of a cube around the viewer, drawn with a camera at the viewer's eye.

#include <cstdint>

#include "nodes/environment/GvBackgroundNode.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvVectorFields.h"

class GShellI;
class GvBrowserServices;

class GvBackground : public GvBackgroundNode {
    RT_DECLARE_TYPE(GvBackground);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 10;

    enum class Sphere { sky, ground };

    GvBackground();

    // The last sky colour; black without one.
    Point3<float> getClearColor() const override;
    int32_t renderBackground(GTraversal& traversal, bool clearOnly) override;
    // Every change marks the shape list stale; a change while bound (but of isBound) asks for a frame.
    int32_t fieldChanged(GvField* field) override;
    // fieldChanged asks for a frame only for the changes that show.
    bool framesFollowFields() const override { return false; }

    // 13 columns of (angle count + 1) rows (7 without angles) at radius 2, vertex colour j the row's colour;
    // the faces look inwards.
    static GShellI* buildSkySphere(Sphere kind, int32_t angleCount, const float* angles, int32_t colorCount,
                                   const Point3<float>* colors);
    // A Shape of one textured quad over the four corners, its ImageTexture reading urls (no repeat).
    static GvNode* makeImageFace(const Point3<float> corners[4], const GvMFString& urls,
                                 GvBrowserServices* browser);

    GvMFFloat groundAngle;
    GvMFColor groundColor;
    GvMFUrl backUrl;
    GvMFUrl bottomUrl;
    GvMFUrl frontUrl;
    GvMFUrl leftUrl;
    GvMFUrl rightUrl;
    GvMFUrl topUrl;
    GvMFFloat skyAngle;
    GvMFColor skyColor;

private:
    // Fills the shape list from the fields; false when there is nothing to draw.
    bool buildShapes(GglRenderTraversal& traversal);
};
