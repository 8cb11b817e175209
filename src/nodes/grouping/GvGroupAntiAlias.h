#pragma once

// The GroupAntiAlias node: a Group whose children are rendered through an anti-aliasing render method
// (several sub-pixel passes added up), made on the first enabled render. With enabled FALSE it is a plain
// Group.

#include <cstdint>
#include <memory>

#include "nodes/grouping/GvGroup.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvVectorFields.h"

class GRenderMethodAntiAlias;
class GRenderState;

class GvGroupAntiAlias : public GvGroup {
    RT_DECLARE_TYPE(GvGroupAntiAlias);
    GV_DECLARE_FIELD_TABLE();

    GvGroupAntiAlias();
    ~GvGroupAntiAlias() override;

    int32_t doRender(GTraversal& traversal) override;
    int32_t fieldChanged(GvField* field) override;
    // fieldChanged asks for a frame only for the changes that show.
    bool framesFollowFields() const override { return false; }
    // Drops the render method; the next render makes it again.
    void releaseResources(GRenderState* renderState) override;

    // The method, null before the first enabled render.
    GRenderMethodAntiAlias* renderMethod() const { return method_.get(); }

    GvSFBool enabled;
    GvSFVec2f resolution;
    GvMFString parameter;

private:
    void createMethod(GRenderState& state);

    bool resolutionChanged_ = false;
    std::unique_ptr<GRenderMethodAntiAlias> method_;
};
