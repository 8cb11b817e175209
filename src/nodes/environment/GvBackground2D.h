#pragma once

// The Background2D node: the background of 2D scenes and layers, a clear colour or an image drawn flat over
// the whole viewport, optionally fitted to keep the image's aspect ("FitX", "FitY", "Fit" in parameter).

#include <cstdint>

#include "nodes/environment/GvBackgroundNode.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvVectorFields.h"

class GvTexture;

class GvBackground2D : public GvBackgroundNode {
    RT_DECLARE_TYPE(GvBackground2D);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 11;

    static constexpr int32_t kFitNone = 0;
    static constexpr int32_t kFitX = 1;
    static constexpr int32_t kFitY = 2;
    static constexpr int32_t kFitBoth = 3;

    GvBackground2D();

    Point3<float> getClearColor() const override { return backColor.getValue(); }
    int32_t renderBackground(GTraversal& traversal, bool clearOnly) override;
    // A metadata node to the base, an appearance node into appearance (true); anything else is refused.
    bool addChild(GvNode* child) override;
    int32_t fieldChanged(GvField* field) override;
    // fieldChanged asks for a frame only for the changes that show.
    bool framesFollowFields() const override { return false; }

    // The fit mode named in parameter (case-sensitive, the key alone or followed by "="); unchanged
    // without one.
    void parseFitMode();

    GvSFColor backColor;
    GvMFUrl url;
    GvSFNode appearance;
    GvMFString parameter;

    // The texture size the quad was fitted to, and the viewport size it was fitted in.
    float imageWidth = 0.0f;
    float imageHeight = 0.0f;
    float viewportWidth = 0.0f;
    float viewportHeight = 0.0f;
    int32_t fitMode = kFitNone;
    // 1: the image fills the viewport's width; 2: its height.
    int32_t fittedAxis = 1;
    // The scales of the appearance quad last built.
    float quadScaleX = 1.0f;
    float quadScaleY = 1.0f;

private:
    // The texture of an Appearance in appearance; null for anything else.
    GvTexture* appearanceTexture() const;
    // Fills the shape list; false when there is nothing to draw.
    bool buildShapes(GglRenderTraversal& traversal, GvTexture* texture, int32_t width, int32_t height);
};
