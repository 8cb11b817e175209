#pragma once

// One piece of a shell too large for one device buffer: a sub-shell of its own, the parent vertex of each
// sub-shell vertex, and the range of parent outer faces it holds. Parts form a chain; deleting a part
// deletes its sub-shell and the rest of the chain.

#include <cstdint>
#include <memory>

#include "base/Array.h"
#include "base/RTRoot.h"
#include "vrml/GvNode.h"

class GShell;

class GShellPart : public RTRoot {
    RT_DECLARE_TYPE(GShellPart);

    GShellPart();
    // Holds a reference on shell.
    explicit GShellPart(GShell* shell);
    ~GShellPart() override;
    GShellPart(const GShellPart&) = delete;
    GShellPart& operator=(const GShellPart&) = delete;

    GShell* shell() const;

    // For each sub-shell vertex, the parent vertex.
    Array<int32_t> vertexMap;
    int32_t firstFace = -1;
    int32_t lastFace = -1;
    std::unique_ptr<GShellPart> next;

private:
    GvNodeHandle shell_;
};
