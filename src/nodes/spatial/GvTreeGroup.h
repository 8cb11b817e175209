#pragma once

// The TreeGroup node: reorganises its children into a tree of OctTree, QuadTree, BspTree and Group nodes
// the first time it is drawn (while buildTree is TRUE) and from then on draws that tree. The words of
// parameter choose the tree's dimension ("dim"), a build on a worker thread ("async"), what the build
// may dissolve or change (asynchronous builds only) and whether the children go once the tree is set.

#include <cstdint>
#include <memory>

#include "nodes/grouping/GvGroup.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvStringFields.h"

class GOctTreeBuilder;

class GvTreeGroup : public GvGroup {
    RT_DECLARE_TYPE(GvTreeGroup);
    GV_DECLARE_FIELD_TABLE();

    // Build states.
    static constexpr int32_t kToBuild = 0;
    static constexpr int32_t kBuilding = 1;
    static constexpr int32_t kBuilt = 2;

    GvTreeGroup();
    ~GvTreeGroup() override;

    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doPath(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    int32_t doGeneric(GTraversal& traversal) override;
    int32_t fieldChanged(GvField* field) override;

    // The "dim" word: 3 when absent, 0 without a value or below 0.
    int32_t dimension() const;
    int32_t buildState() const { return state_; }

    GvSFBool buildTree;
    GvSFNode tree;
    GvMFString parameter;

private:
    void build(GTraversal& traversal);
    // The tree (with the box-less nodes before it) swapped in: buildTree FALSE, tree set.
    void install(GOctTreeBuilder& builder, const GvNodeHandle& root);
    bool hasWord(const wchar_t* word) const;
    int32_t addHandler(GvField* value);
    int32_t removeHandler(GvField* value);

    int32_t state_ = kToBuild;
    std::unique_ptr<GOctTreeBuilder> builder_;
};
