#include "nodes/texturing/GvImageCubeMapTexture.h"

#include "nodes/texturing/GvImageTexture.h"

RT_DEFINE_TYPE(GvImageCubeMapTexture, GvEnvironmentTextureNode)
GV_DEFINE_FIELD_TABLE(GvImageCubeMapTexture)

GvImageCubeMapTexture::GvImageCubeMapTexture()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"url", url, GvFieldEntry::kExposedField);
    table.addField(L"parameter", parameter, GvFieldEntry::kExposedField);
}

GvImageCubeMapTexture::~GvImageCubeMapTexture() = default;

GvImageTexture& GvImageCubeMapTexture::image()
{
    if (image_.get() == nullptr) {
        auto* loader = new GvImageTexture;
        image_ = GvNodeHandle(loader);
        loader->url.copyFrom(url);
        loader->parameter.copyFrom(parameter);
        loader->setBrowser(getBrowser());
    }
    return static_cast<GvImageTexture&>(*image_);
}

void GvImageCubeMapTexture::takeImageState()
{
    const GvImageTexture& loader = image();
    handle = loader.handle;
    textureFlags = loader.textureFlags;
}

int32_t GvImageCubeMapTexture::load(GTraversal& traversal)
{
    const int32_t result = image().load(traversal);
    takeImageState();
    return result;
}

int32_t GvImageCubeMapTexture::apply(GTraversal& traversal)
{
    const int32_t result = image().apply(traversal);
    takeImageState();
    return result;
}

bool GvImageCubeMapTexture::isFailed()
{
    return image_.get() != nullptr && image().isFailed();
}

int32_t GvImageCubeMapTexture::doEvents(GTraversal& traversal)
{
    const int32_t result = image().doEvents(traversal);
    takeImageState();
    return result;
}

int32_t GvImageCubeMapTexture::doRender(GTraversal& traversal)
{
    const int32_t result = image().doRender(traversal);
    takeImageState();
    return result;
}

int32_t GvImageCubeMapTexture::doAction(GTraversal& traversal)
{
    if (image_.get() != nullptr)
        image().doAction(traversal);
    return GvEnvironmentTextureNode::doAction(traversal);
}

void GvImageCubeMapTexture::deviceLost(GRenderState* renderState)
{
    if (image_.get() != nullptr)
        image().deviceLost(renderState);
    GvEnvironmentTextureNode::deviceLost(renderState);
}

void GvImageCubeMapTexture::releaseResources(GRenderState* renderState)
{
    if (image_.get() != nullptr)
        image().releaseResources(renderState);
    GvEnvironmentTextureNode::releaseResources(renderState);
}

int32_t GvImageCubeMapTexture::fieldChanged(GvField* field)
{
    if ((field == &url || field == &parameter) && image_.get() != nullptr) {
        image().unloadTexture();
        image_ = GvNodeHandle();
        handle.release();
    }
    return GvEnvironmentTextureNode::fieldChanged(field);
}
