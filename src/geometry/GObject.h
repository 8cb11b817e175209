#pragma once

// The base of renderable geometry: a scene-graph node without fields (so shells share the node core's
// reference count and traversal hooks) that keeps a bounding box and answers whether it changed.

#include <cstdint>

#include "base/BBox.h"
#include "vrml/GvNode.h"

class GObject : public GvNode {
    RT_DECLARE_TYPE(GObject);

    GObject();

    // Nothing here; shells record the change in their own bits.
    int32_t markChanged() override;
    virtual void clearChanged();
    // The object's own change state; hides the node flag test, which geometry does not use.
    virtual bool isChanged() const;
    virtual const BBox& boundingBox();

    // Empty after construction.
    BBox bbox;

protected:
    ~GObject() override;
};
