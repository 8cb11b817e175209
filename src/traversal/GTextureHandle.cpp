#include "traversal/GTextureHandle.h"

#include "traversal/GTexture.h"

GTextureHandle& GTextureHandle::operator=(const GTextureHandle& other)
{
    assign(other.texture_);
    return *this;
}

GTextureHandle::~GTextureHandle()
{
    release();
}

void GTextureHandle::assign(GTexture* texture)
{
    if (texture != nullptr)
        ++texture->refCount;
    release();
    texture_ = texture;
}

void GTextureHandle::release()
{
    GTexture* texture = texture_;
    texture_ = nullptr;
    if (texture == nullptr || texture->refCount <= 0)
        return;
    if (--texture->refCount == 0 && !texture->isKept())
        texture->releaseDeviceTexture();
}

bool GTextureHandle::isFlipped() const
{
    return texture_ != nullptr && texture_->isFlipped();
}

bool GTextureHandle::isValid() const
{
    return texture_ != nullptr && texture_->isValid();
}

bool GTextureHandle::getTextureSize(int32_t& width, int32_t& height) const
{
    if (texture_ == nullptr)
        return false;
    width = texture_->allocatedWidth;
    height = texture_->allocatedHeight;
    return width > 0 && height > 0;
}
