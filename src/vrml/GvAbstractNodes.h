#pragma once

// The abstract bases between GvNode and the node families: they give nearly every node its "metadata"
// field and sort nodes into children, information, attribute and appearance nodes. GvBoundedObject is the
// mix-in of nodes with an explicit bounding box.

#include <cstdint>

#include "base/GString.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvVectorFields.h"

class BBox;

class GvNodeMetadata : public GvNode {
    RT_DECLARE_TYPE(GvNodeMetadata);
    GV_DECLARE_FIELD_TABLE();

    // Takes a metadata node (GvMetadataObject or derived) as the "metadata" value; refuses others.
    bool addChild(GvNode* child) override;

    GvSFNode metadata;

protected:
    GvNodeMetadata();

    // The one field every abstract base registers: an X3D field, not written to VRML97.
    static void addMetadataField(GvFieldTableBuilder& table, GvSFNode& metadata);
};

class GvChildNode : public GvNodeMetadata {
    RT_DECLARE_TYPE(GvChildNode);
    GV_DECLARE_FIELD_TABLE();

protected:
    GvChildNode();
};

class GvInfoNode : public GvChildNode {
    RT_DECLARE_TYPE(GvInfoNode);
    GV_DECLARE_FIELD_TABLE();

protected:
    GvInfoNode();
};

class GvAttribute : public GvNodeMetadata {
    RT_DECLARE_TYPE(GvAttribute);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNotATextureTransform = -1;

    // Sets the traversal's render state's texture matrix from the node; kNotATextureTransform in the base.
    virtual int32_t applyTextureTransform(GTraversal& traversal);

protected:
    GvAttribute();
};

class GvAppearanceNode : public GvNodeMetadata {
    RT_DECLARE_TYPE(GvAppearanceNode);
    GV_DECLARE_FIELD_TABLE();

    // Each makes the node the traversal's current appearance (resetting its state counter) and reports 0.
    int32_t doPath(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t doGeneric(GTraversal& traversal) override;

    // Puts the appearance on the traversal's render state before its shape's first primitive; the base
    // applies nothing and answers -1.
    virtual int32_t apply(GTraversal& traversal);
    // Appends what tells this appearance apart in the keys of cached draw data: the node's address.
    virtual void appendKey(GString& key);

protected:
    GvAppearanceNode();

private:
    void makeCurrentAppearance(GTraversal& traversal);
};

// Not a node: the deriving node registers the two fields in its own table and gives them its container.
class GvBoundedObject {
public:
    GvBoundedObject();
    virtual ~GvBoundedObject() = default;
    GvBoundedObject(const GvBoundedObject&) = delete;
    GvBoundedObject& operator=(const GvBoundedObject&) = delete;

    // "bboxSize" becomes -1 -1 -1 and is propagated, yet still counts as default.
    void resetBBoxSize();
    // The declared box; false and an empty box when bboxSize x is negative.
    bool getBBox(BBox& box) const;
    // Centre and size of the box; an empty box gives the size -1 -1 -1, marked default and touched.
    void setBBox(const BBox& box);

    GvSFVec3f bboxCenter;
    GvSFVec3f bboxSize;
};
