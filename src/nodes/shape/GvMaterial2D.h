#pragma once

// The flat-colour material of 2D shapes: its emissive colour and transparency are the Material base's own
// fields; the other base colours stay out of its field table. Applying it also selects the line
// properties that 2D shapes and line sets draw with.

#include <cstdint>

#include "nodes/shape/GvMaterial.h"
#include "traversal/GRenderStateTypes.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFields.h"

class GglRenderTraversal;

class GvMaterial2D : public GvMaterial {
    RT_DECLARE_TYPE(GvMaterial2D);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 59;
    // Incoming marks: the shape is lit; the cached material is asked for with a white diffuse colour.
    static constexpr int32_t kLitMark = 0x01;
    static constexpr int32_t kWhiteDiffuseMark = 0x04;
    // Answer mark: the current line properties changed.
    static constexpr int32_t kNewLineProperties = 0x10;
    // Hint: blending stays on for an opaque material.
    static constexpr int32_t kBlendHint = 0x02;
    static constexpr uint16_t kAllParts = 511;

    GvMaterial2D();
    ~GvMaterial2D() override;

    // Colour only: emissive colour with opacity 1 - transparency; invisible at opacity 0.001 or less.
    int32_t apply(GRenderState& renderState, int32_t marks) override;
    // The whole apply of a shape: object alpha, the cached render-state material (defined again after a
    // change), blending, lighting, and the line properties named by "lineProps"; answers the marks.
    int32_t apply(GglRenderTraversal& traversal, int32_t marks, int32_t hints) override;
    int32_t fieldChanged(GvField* field) override;
    int32_t childChanged(GvNode* child) override;

    // The line properties named by "lineProps" through prototypes, null when none.
    GvNode* getLineProperties() const;
    bool isChanged() const { return changed_ != 0; }
    uint16_t changeMask() const { return changeMask_; }

    GvSFBool filled;
    GvSFNode lineProps;

private:
    uint16_t changeMask_ = 0x100;
    uint8_t changed_ = 0;
    // Holds a reference to the render state's material, given back with the node.
    GMaterialHandle material_;
};
