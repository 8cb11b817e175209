#include "nodes/texturing/GvScaledImage.h"

#include <cmath>
#include <memory>
#include <new>

#include "nodes/texturing/GvPixelTexture.h"
#include "traversal/GRenderState.h"
#include "vrml/GTraversal.h"
#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvScaledImage, GvImage)
GV_DEFINE_FIELD_TABLE(GvScaledImage)

namespace {

// Nearest-pixel resampling of a source image to width x height (same component count).
std::unique_ptr<uint8_t[]> resample(const GvSFImage& source, int32_t width, int32_t height)
{
    const int32_t components = source.getComponents();
    const int64_t bytes = int64_t{width} * height * components;
    std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
    if (!pixels)
        return nullptr;
    const int64_t sourceWidth = source.getWidth();
    const int64_t sourceHeight = source.getHeight();
    const uint8_t* from = source.getPixels();
    uint8_t* to = pixels.get();
    for (int64_t y = 0; y < height; ++y) {
        const int64_t sy = y * sourceHeight / height;
        for (int64_t x = 0; x < width; ++x) {
            const int64_t sx = x * sourceWidth / width;
            const uint8_t* pixel = from + (sy * sourceWidth + sx) * components;
            for (int32_t c = 0; c < components; ++c)
                *to++ = pixel[c];
        }
    }
    return pixels;
}

// A target dimension from a float, 0 for values that are not positive and whole-pixel finite.
int64_t toPixels(double value)
{
    if (!(value >= 1.0) || value > double(GvSFImage::kMaxPixels))
        return value > double(GvSFImage::kMaxPixels) ? GvSFImage::kMaxPixels + 1 : 0;
    return static_cast<int64_t>(value);
}

}  // namespace

GvScaledImage::GvScaledImage()
{
    scaleFactor.setValue(1.0f, 1.0f);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addImageFields(table);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    table.addField(L"srcImage", srcImage, kExposed);
    table.addField(L"scale", scale, kExposed);
    table.addField(L"scaleFactor", scaleFactor, kExposed);
    table.addField(L"filter", filter, kExposed);
    table.addField(L"metadata", metadata, kExposed, nullptr, GvFieldEntry::kX3dField);
    if (table.registering()) {
        static constexpr const wchar_t* kNames[] = {L"NONE", L"TO_WINDOW", L"TO_SIZE", L"BY_FACTOR"};
        for (int32_t i = 0; i < 4; ++i)
            table.table().addEnumerationValue(L"Scale", kNames[i], i);
    }
    if (const GvFieldEnumeration* names = table.table().findEnumeration(GAtom(L"Scale")))
        scale.setNamedValues(static_cast<int32_t>(names->values.size()), names->values.data(), names->labels.data());
}

GvScaledImage::~GvScaledImage() = default;

int32_t GvScaledImage::rescale(GTraversal& traversal, bool rendering)
{
    const int32_t mode = scale.getValue();
    GvNode* node = srcImage.getValue() != nullptr ? srcImage.getValue()->getEffectiveNode(false) : nullptr;
    if ((isApplied() && mode != kScaleToWindow) || node == nullptr)
        return 1;
    const GvSFImage* source = nullptr;
    if (auto* picture = rtCast<GvImage>(node); picture != nullptr && picture != this)
        source = rendering ? picture->getImageForRender(traversal) : picture->getImage(traversal);
    else if (auto* pixels = rtCast<GvPixelTexture>(node))
        source = &pixels->image;
    if (source == nullptr)
        return 0;

    GCriticalSectionLock hold(source->lock());
    const int32_t sourceWidth = source->getWidth();
    const int32_t sourceHeight = source->getHeight();
    if (source->getPixels() == nullptr || sourceWidth < 1 || sourceHeight < 1 || source->getComponents() < 1)
        return 0;
    const float factorX = scaleFactor.getValue().x;
    const float factorY = scaleFactor.getValue().y;
    double width = sourceWidth;
    double height = sourceHeight;
    if (mode == kScaleToWindow) {
        GRenderState* state = rendering ? renderStateOf(traversal) : nullptr;
        if (state == nullptr)
            return -1;
        int32_t x = 0;
        int32_t y = 0;
        int32_t viewWidth = 0;
        int32_t viewHeight = 0;
        state->getViewport(x, y, viewWidth, viewHeight);
        width = std::trunc(double(viewWidth) * factorX);
        height = std::trunc(double(viewHeight) * factorY);
    } else if (mode == kScaleToSize) {
        width = std::trunc(double(factorX));
        height = std::trunc(double(factorY));
    } else if (mode == kScaleByFactor) {
        width = std::trunc(double(sourceWidth) * factorX);
        height = std::trunc(double(sourceHeight) * factorY);
    }
    if (width == 0.0)
        width = double(sourceWidth) / double(sourceHeight) * height;
    else if (height == 0.0)
        height = double(sourceHeight) / double(sourceWidth) * width;
    // A size that is still empty, or beyond what an image may hold, leaves the picture as it is.
    const int64_t targetWidth = toPixels(width);
    const int64_t targetHeight = toPixels(height);
    if (targetWidth < 1 || targetHeight < 1 || targetWidth * targetHeight > GvSFImage::kMaxPixels)
        return 0;
    if (mode == kScaleToWindow && image.getWidth() == targetWidth && image.getHeight() == targetHeight &&
        image.getPixels() != nullptr)
        return 1;
    std::unique_ptr<uint8_t[]> pixels = resample(*source, int32_t(targetWidth), int32_t(targetHeight));
    if (pixels && image.setBuffer(int32_t(targetWidth), int32_t(targetHeight), source->getComponents(),
                                  std::move(pixels)))
        applyAlpha();
    textureFlags |= kApplied;
    return 1;
}

int32_t GvScaledImage::load(GTraversal& traversal)
{
    if (srcImage.getValue() != nullptr)
        rescale(traversal, renderStateOf(traversal) != nullptr);
    return GvImage::load(traversal);
}

int32_t GvScaledImage::doRender(GTraversal& traversal)
{
    if (srcImage.getValue() != nullptr && rescale(traversal, true) < 1)
        return 0;
    renderImage(traversal);
    return 0;
}

int32_t GvScaledImage::fieldChanged(GvField* field)
{
    if (field == &scale || field == &scaleFactor || field == &srcImage || field == &filter)
        textureFlags &= ~kApplied;
    return GvImage::fieldChanged(field);
}
