#pragma once

// The base of Background and Background2D: a bindable node that gives the frame its clear colour and draws
// what lies behind the world from a private list of Shape nodes, built from the fields on first use and
// kept until a field changes.

#include <cstdint>

#include "base/GPoint.h"
#include "nodes/navigation/GvBindableNode.h"
#include "nodes/navigation/GvSceneBackdrop.h"
#include "vrml/GvNodeFields.h"

class GCamera;
class GglRenderTraversal;
class GTraversal;

class GvBackgroundNode : public GvBindableNode, public GvBackdrop {
    RT_DECLARE_TYPE(GvBackgroundNode);
    GV_DECLARE_FIELD_TABLE();

    Kind sceneInfoKind() const override { return Kind::kBackground; }
    void onSetBind(GvField* value) override;

    // The colour the frame is cleared with.
    virtual Point3<float> getClearColor() const = 0;
    // Sets the clear colour and, unless clearOnly stops it early, draws the background; the last Shape's
    // render result, 1 when clearOnly returned early, 0 with nothing to draw.
    int32_t renderBackground(GTraversal& traversal, bool clearOnly) override = 0;
    bool coversView() const override { return covered; }

    // The shape list is up to date.
    bool built = false;
    // The built spheres cover every direction: a layer drawing this background need not clear its colour.
    bool covered = false;
    // The Shapes of the background in drawing order; not a field.
    GvMFNode shapes;

protected:
    GvBackgroundNode();

    // The traversal as a render walk that has a render state; null for any other.
    static GglRenderTraversal* renderWalk(GTraversal& traversal);
    // The render state's clear colour becomes getClearColor, opaque.
    void applyClearColor(GglRenderTraversal& traversal) const;

    // Draws the shape list with camera as the view: depth, lighting, fog, culling and the transparency
    // queue switched off around it, everything restored afterwards. The last Shape's result.
    int32_t drawShapes(GglRenderTraversal& traversal, GCamera& camera, const Matrix& model, bool backgroundFlag);
    // A new flat quad over the four corners, its texture spread once over it.
    static GvNode* makeTexturedQuad(const Point3<float> corners[4]);
    // A new Shape drawing the prebuilt shell with the appearance (may be null), attached to the browser.
    static GvNode* makeShellShape(GvNode* shell, GvNode* appearance, GvBrowserServices* browser);
};
