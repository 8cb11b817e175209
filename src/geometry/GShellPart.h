#pragma once

// One piece of a shell too large for one device buffer, holding the range of parent outer faces it draws.
// A copied part has a sub-shell of its own and the parent vertex of each sub-shell vertex. A borrowed part
// (no sub-shell) draws from the parent's own vertex arrays: its faces, renumbered from vertexBase, use only
// the window of vertexCount parent vertices from there, and it keeps its own index list and device buffer.
// Parts form a chain; deleting a part deletes its sub-shell, its buffer and the rest of the chain.

#include <cstdint>
#include <memory>

#include "base/Array.h"
#include "base/RTRoot.h"
#include "vrml/GvNode.h"

class GShell;
class GVertexBuffer;

class GShellPart : public RTRoot {
    RT_DECLARE_TYPE(GShellPart);

    GShellPart();
    // Holds a reference on shell.
    explicit GShellPart(GShell* shell);
    ~GShellPart() override;
    GShellPart(const GShellPart&) = delete;
    GShellPart& operator=(const GShellPart&) = delete;

    // Null for a borrowed part.
    GShell* shell() const;
    // What the part holds besides its parent's arrays.
    int64_t storageBytes() const;

    // For each sub-shell vertex, the parent vertex.
    Array<int32_t> vertexMap;
    int32_t firstFace = -1;
    int32_t lastFace = -1;
    std::unique_ptr<GShellPart> next;

    // A borrowed part's window, faces (parent outer faces firstFace..lastFace), index list and edges.
    int32_t vertexBase = 0;
    int32_t vertexCount = 0;
    Array<int32_t> faces;
    Array<int32_t> indices;
    Array<int32_t> edges;
    int32_t primitiveKind = 0;
    // Counted.
    GVertexBuffer* deviceBuffer = nullptr;
    bool bufferStale = true;
    bool bufferRecreate = true;

private:
    GvNodeHandle shell_;
};
