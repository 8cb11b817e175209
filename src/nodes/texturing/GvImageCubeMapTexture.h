#pragma once

// A cube map read from one file holding all six faces (a DDS cube). A private ImageTexture loads the url;
// the cube it makes is applied like any other texture and drawn with reflection coordinates. A file of one
// face loads as a plain texture.

#include "nodes/texturing/GvEnvironmentTextureNode.h"

class GvImageTexture;

class GvImageCubeMapTexture : public GvEnvironmentTextureNode {
    RT_DECLARE_TYPE(GvImageCubeMapTexture);
    GV_DECLARE_FIELD_TABLE();

    GvImageCubeMapTexture();
    ~GvImageCubeMapTexture() override;

    int32_t load(GTraversal& traversal) override;
    int32_t apply(GTraversal& traversal) override;
    bool isFailed() override;
    // The loading hooks of the file.
    int32_t doEvents(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    // A changed url or parameter starts over with a new file.
    int32_t fieldChanged(GvField* field) override;
    // The unload hook, a lost device and released resources reach the loader too.
    int32_t doAction(GTraversal& traversal) override;
    void deviceLost(GRenderState* renderState) override;
    void releaseResources(GRenderState* renderState) override;

    GvMFUrl url;

private:
    // The ImageTexture that loads url, made on first use.
    GvImageTexture& image();
    // The loader's texture and applied state become the node's.
    void takeImageState();

    GvNodeHandle image_;
};
