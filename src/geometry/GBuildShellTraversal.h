#pragma once

// Merges all geometry below a node into one shell, in the coordinates of the traversal's root. Shells met
// on the way are merged through the current matrix; other nodes answer through their shell-building hook
// (GNode::doBuildShell), which by default builds and visits their shell.

#include <cstdint>

#include "traversal/GGeometryTraversal.h"
#include "vrml/GvNode.h"

class GShell;

class GBuildShellTraversal : public GGeometryTraversal {
    RT_DECLARE_TYPE(GBuildShellTraversal);

    // Room reserved in the output shell on the first merge.
    static constexpr int32_t kReservedVertices = 131072;
    static constexpr int32_t kReservedFaceEntries = 393216;
    // mergeFlags bit: vertices of merged shells reuse equal output vertices.
    static constexpr int32_t kMergeVertices = 0x1;

    GBuildShellTraversal();

    int32_t visit(GNode& node) override;

    // Appends the shell through the current matrix; false for none.
    bool mergeShell(const GShell* shell);
    // The merged shell; null until something was merged. The traversal holds a reference.
    GShell* outputShell() const;

    int32_t mergeFlags = 0;

private:
    GvNodeHandle output_;
};
