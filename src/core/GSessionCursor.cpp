#include "core/GSessionCursor.h"

#include "core/GPlayer.h"
#include "media/image/GImageBuffer.h"
#include "media/image/GImageLoad.h"
#include "traversal/GRenderDevice.h"

GSessionCursor::GSessionCursor(GPlayer& player) : player_(player) {}

GSessionCursor::~GSessionCursor() = default;

int32_t GSessionCursor::showCursor(int32_t id)
{
    shown_ = id;
    applyToDevice();
    return 1;
}

int32_t GSessionCursor::setPointerPosition(int32_t a, int32_t b, int32_t c)
{
    pointer_ = {a, b, c};
    return 1;
}

bool GSessionCursor::setCursorFile(int32_t kind, const wchar_t* path)
{
    if (kind < 0 || kind >= kKinds || path == nullptr)
        return false;
    auto picture = std::make_unique<GImageBuffer>();
    if (readIconFile(*picture, path) < 0 || picture->format != kPixelBGRA || picture->pixels == nullptr)
        return false;
    pictures_[size_t(kind)] = std::move(picture);
    if (kind == shown_)
        applyToDevice();
    return true;
}

bool GSessionCursor::restoreCursorFile(int32_t kind)
{
    if (kind < 0 || kind >= kKinds || !pictures_[size_t(kind)])
        return false;
    pictures_[size_t(kind)].reset();
    if (kind == shown_)
        applyToDevice();
    return true;
}

void GSessionCursor::applyToDevice()
{
    GRenderDevice* device = player_.getRenderDevice();
    if (device == nullptr)
        return;
    const GImageBuffer* picture = shown_ >= 0 && shown_ < kKinds ? pictures_[size_t(shown_)].get() : nullptr;
    device->setCursorImage(picture, 0, 0);
}
