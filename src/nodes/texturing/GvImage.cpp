#include "nodes/texturing/GvImage.h"

#include "io/GUrl.h"
#include "nodes/texturing/GvReadImageFile.h"
#include "vrml/GTraversal.h"
#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvImage, GvImageTexture)
GV_DEFINE_FIELD_TABLE(GvImage)

GvImage::GvImage()
{
    clearFlag(kGrouping);
    alpha.setValue(1.0f);
    alpha.setDefault(true);
    alphaColor.setDefault(true);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"url", url, kExposed);
    table.addField(L"repeatS", repeatS, kExposed);
    table.addField(L"repeatT", repeatT, kExposed);
    table.addField(L"image", image, kExposed);
    table.addField(L"alpha", alpha, kExposed);
    table.addField(L"alphaColor", alphaColor, kExposed);
    table.addField(L"metadata", metadata, kExposed, nullptr, GvFieldEntry::kX3dField);
}

GvImage::~GvImage() = default;

const GvSFImage* GvImage::getImage(GTraversal& traversal)
{
    if (!decoded_ && url.getCount() > 0 && image.getPixels() == nullptr) {
        decoded_ = true;
        const GBaseUrl* current = traversal.currentBaseUrl();
        const GString base = current != nullptr ? current->effectiveBase() : GString();
        for (int32_t i = 0; i < url.getCount() && image.getPixels() == nullptr; ++i)
            readImageFile(0, url[i].text(), base.text(), this, image);
        if (image.getPixels() != nullptr && applyAlpha() != 0)
            image.touch();
    }
    if (image.getPixels() == nullptr || image.getWidth() < 1 || image.getHeight() < 1 || image.getComponents() < 1)
        return nullptr;
    return &image;
}

int32_t GvImage::applyAlpha()
{
    if (alpha.isDefault())
        return 0;
    if (alphaColor.isDefault())
        return image.setAlpha(alpha.getValue()) ? 1 : 0;
    return image.setColorKeyAlpha(alphaColor.getValue(), alpha.getValue()) ? 1 : 0;
}

int32_t GvImage::fieldChanged(GvField* field)
{
    if (field == &url)
        decoded_ = false;
    if (field == &alpha || field == &alphaColor) {
        if (image.getPixels() != nullptr && applyAlpha() != 0)
            image.touch();
        return 0;
    }
    if (field == &image) {
        invalidate();
        return setChanged();
    }
    return GvImageTexture::fieldChanged(field);
}
