#pragma once

// Collects the scene information of a world: every node met is recorded (GvSceneInfo::collect) and then
// answers through its scene-info hook (GNode::doSceneInfo), which by default walks on as a path traversal.
// EXTERNPROTO bodies and Script sources load while collecting.

#include <cstdint>
#include <unordered_set>

#include "traversal/GPathTraversal.h"
#include "traversal/GvSceneInfo.h"

class GGvSceneInfoTraversal : public GPathTraversal {
    RT_DECLARE_TYPE(GGvSceneInfoTraversal);

    // Fills the given record, or without one a record of its own.
    explicit GGvSceneInfoTraversal(GvSceneInfo* target = nullptr);
    ~GGvSceneInfoTraversal() override;

    // Nodes met again inside their own visit (on their own path) are recorded as loops and not walked
    // again (2).
    int32_t visit(GNode& node) override;
    // The anchor and Inline kinds, then the matrix kinds; starts the record's collection.
    void initStacks() override;

    GvSceneInfo& info() { return *info_; }

private:
    GvSceneInfo own_;
    GvSceneInfo* info_;
    // The nodes whose visit is under way: the path from the root, looked up in constant time however deep
    // the path.
    std::unordered_set<const GNode*> entered_;
};
