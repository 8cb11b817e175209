#include "nodes/texturing/GvImage.h"

#include "io/GUrl.h"
#include "media/image/GImageFile.h"
#include "nodes/texturing/GvReadImageFile.h"
#include "vrml/GTraversal.h"
#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvImage, GvImageTexture)
GV_DEFINE_FIELD_TABLE(GvImage)

namespace {

int64_t pixelBytes(const GvSFImage& image)
{
    return int64_t{image.getWidth()} * image.getHeight() * image.getComponents();
}

}  // namespace

GvImage::GvImage()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addImageFields(table);
    table.addField(L"metadata", metadata, GvFieldEntry::kExposedField, nullptr, GvFieldEntry::kX3dField);
}

GvImage::~GvImage() = default;

void GvImage::addImageFields(GvFieldTableBuilder& table)
{
    clearFlag(kGrouping);
    alpha.setValue(1.0f);
    alpha.setDefault(true);
    alphaColor.setDefault(true);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    table.addField(L"url", url, kExposed);
    table.addField(L"repeatS", repeatS, kExposed);
    table.addField(L"repeatT", repeatT, kExposed);
    table.addField(L"image", image, kExposed);
    table.addField(L"alpha", alpha, kExposed);
    table.addField(L"alphaColor", alphaColor, kExposed);
}

bool GvImage::hasPixels() const
{
    return image.getPixels() != nullptr && image.getWidth() > 0 && image.getHeight() > 0 &&
           image.getComponents() > 0;
}

const GvSFImage* GvImage::getImage(GTraversal& traversal)
{
    if (!urlDone_ && url.getCount() > 0 && !isApplied()) {
        urlDone_ = true;
        const GBaseUrl* current = traversal.currentBaseUrl();
        const GString base = current != nullptr ? current->effectiveBase() : GString();
        const uint64_t cap = deviceImageCap(textureServices());
        bool decoded = false;
        for (int32_t i = 0; i < url.getCount() && !decoded; ++i) {
            GvSFImage read;
            if (readImageFile(0, url[i].text(), base.text(), this, read, cap) < 0 || read.getPixels() == nullptr)
                continue;
            // The picture stays with the node: its world's budget holds it, or it is refused.
            if (!chargePixels(traversal, pixelBytes(read), url[i].text()))
                break;
            image.copyFrom(read);
            decoded = true;
        }
        if (decoded)
            applyAlpha();
    }
    return hasPixels() ? &image : nullptr;
}

const GvSFImage* GvImage::getImageForRender(GTraversal& traversal)
{
    if (!isApplied())
        load(traversal);
    return isApplied() && hasPixels() ? &image : nullptr;
}

int32_t GvImage::applyAlpha()
{
    if (alpha.isDefault())
        return 0;
    if (alphaColor.isDefault())
        return image.setAlpha(alpha.getValue()) ? 1 : 0;
    return image.setColorKeyAlpha(alphaColor.getValue(), alpha.getValue()) ? 1 : 0;
}

int32_t GvImage::decodeIntoImage(const wchar_t* localFile, int32_t fileType)
{
    textureFlags |= kApplied;
    const int32_t result =
        localFile != nullptr ? decodeImageIntoField(fileType, localFile, image, deviceImageCap(textureServices())) : -1;
    if (result < 0)
        return result;
    // A new image was installed: the alpha of the fields applies to it.
    applyAlpha();
    return 1;
}

int32_t GvImage::setFromImageFile(GTraversal& traversal, GImageFile& file)
{
    file.lock();
    const GString local = file.localPath;
    const int32_t type = file.type;
    file.unlock();
    const int32_t decoded = decodeIntoImage(local.text(), type);
    if (decoded < 1)
        return decoded;
    return setFromImage(traversal, image);
}

int32_t GvImage::setFromImage(GTraversal& traversal, GvSFImage& source)
{
    textureFlags |= kApplied;
    const int32_t made = GvImageTexture::setFromImage(traversal, source);
    if (&source == &image && made >= 0) {
        imageChanged_ = false;
        uploadedWidth_ = image.getWidth();
        uploadedHeight_ = image.getHeight();
    }
    return made;
}

int32_t GvImage::load(GTraversal& traversal)
{
    if (!urlDone_ && url.getCount() > 0) {
        const int32_t loaded = GvImageTexture::load(traversal);
        const int32_t state = loadState();
        urlDone_ = state == kStateReady || state == kStateAllFailed || state == kStateNothingToLoad;
        if (!urlDone_ || loaded >= 1)
            return loaded;
    }
    if (hasPixels() && (imageChanged_ || !handle.isValid()))
        return setFromImage(traversal, image);
    textureFlags |= kApplied;
    return handle.isValid() ? 1 : 0;
}

int32_t GvImage::renderImage(GTraversal& traversal)
{
    if (!isApplied() || imageChanged_)
        load(traversal);
    return isApplied() ? 1 : 0;
}

int32_t GvImage::doRender(GTraversal& traversal)
{
    renderImage(traversal);
    return 0;
}

int32_t GvImage::fieldChanged(GvField* field)
{
    if (field == &alpha || field == &alphaColor) {
        // The new alpha goes into the pixels; the changed image is uploaded at the next render.
        if (hasPixels())
            applyAlpha();
        setRedraw();
        return setChanged();
    }
    if (field == &image) {
        imageChanged_ = true;
        if (handle.isValid() && (uploadedWidth_ != image.getWidth() || uploadedHeight_ != image.getHeight()))
            handle.release();
        setRedraw();
        return setChanged();
    }
    if (field == &url)
        urlDone_ = false;
    return GvImageTexture::fieldChanged(field);
}
