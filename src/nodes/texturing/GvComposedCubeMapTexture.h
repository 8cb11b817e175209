#pragma once

// A cube map composed of six image textures. Each face is loaded through a private copy of its
// ImageTexture (system memory, square power of two, no mipmaps, not shared); once all six are loaded and
// fit together (square, one size, one format) they are copied into one cube texture and the copies go.

#include <array>
#include <cstdint>

#include "nodes/texturing/GvEnvironmentTextureNode.h"
#include "vrml/GvBudgetCharge.h"
#include "vrml/GvNodeFields.h"

class GvImageTexture;

class GvComposedCubeMapTexture : public GvEnvironmentTextureNode {
    RT_DECLARE_TYPE(GvComposedCubeMapTexture);
    GV_DECLARE_FIELD_TABLE();

    // loadState values.
    static constexpr int32_t kNothingDone = 0;
    static constexpr int32_t kFailed = 1;
    static constexpr int32_t kFacesLoading = 2;
    static constexpr int32_t kFacesLoaded = 3;
    static constexpr int32_t kBuilt = 4;

    // Face copies, by index.
    enum Face { kBack, kFront, kTop, kBottom, kLeft, kRight, kFaceCount };

    GvComposedCubeMapTexture();
    ~GvComposedCubeMapTexture() override;

    // The face pass, then the cube from the six loaded faces; -1 below texture load level 2 before the
    // faces are loaded.
    int32_t load(GTraversal& traversal) override;
    // The first application (state 0) loads and adds 0x20.
    int32_t apply(GTraversal& traversal) override;
    bool isFailed() override;
    // The face pass of the loading traversal; 1 once the faces are loaded.
    int32_t doEvents(GTraversal& traversal) override;
    // The face pass of the render traversal.
    int32_t doRender(GTraversal& traversal) override;
    int32_t fieldChanged(GvField* field) override;

    int32_t loadState() const { return loadState_; }
    // The private copy of a face, null when there is none.
    GvImageTexture* faceCopy(Face face) const;

    GvSFNode back;
    GvSFNode bottom;
    GvSFNode front;
    GvSFNode left;
    GvSFNode right;
    GvSFNode top;

private:
    // Copies the faces where needed, runs their preload or render hook and counts the loaded ones.
    void facePass(GTraversal& traversal, bool preload);
    GvSFNode& faceField(Face face);
    void dropCopy(Face face);
    // Whether the six copies' device textures are square, of one size and of one format.
    bool facesFit() const;

    int32_t loadState_ = kNothingDone;
    std::array<GvNodeHandle, kFaceCount> faceCopies_;
    // The cube's six faces on the device, held against the world's budget.
    GvBudgetCharge cubeCharge_;
};
