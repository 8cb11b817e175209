#include "nodes/texturing/GvImageTextureLOD.h"

#include <string>

#include "io/FileCache.h"
#include "io/GFileFunctions.h"
#include "io/GFileType.h"
#include "io/GUrl.h"
#include "media/image/GImageBuffer.h"
#include "media/image/GImageFile.h"
#include "media/image/GPngWriter.h"
#include "traversal/GRenderTraversal.h"
#include "vrml/GTraversal.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvSFImage.h"

RT_DEFINE_TYPE(GvImageTextureLOD, GvImageTexture)
GV_DEFINE_FIELD_TABLE(GvImageTextureLOD)

namespace {

GvTexture* textureIn(const GvSFNode& field)
{
    GvNode* node = field.getValue();
    return node != nullptr ? rtCast<GvTexture>(node->getEffectiveNode(false)) : nullptr;
}

void loadIfNotApplied(GvTexture* texture, GTraversal& traversal)
{
    if (texture != nullptr && !texture->isApplied())
        texture->load(traversal);
}

}  // namespace

GString thumbnailPath(const GString& localFile, const GString& cacheFolder, const GString& temporaryFolder)
{
    const std::wstring local(localFile.text());
    const size_t slash = local.rfind(L'/');
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : local.substr(0, slash + 1);
    const std::wstring name = slash == std::wstring::npos ? local : local.substr(slash + 1);
    const std::wstring cache(cacheFolder.text());
    std::wstring path;
    if (!cache.empty() && folder.compare(0, cache.size(), cache) == 0) {
        path = folder + L"thumb_" + name;
    } else {
        // A flat name made of the folder, so that equal names of different folders never meet.
        GString folderName;
        cacheNameForUrl(GString(folder.c_str()).text(), folderName);
        std::wstring flat(folderName.text());
        for (wchar_t& c : flat)
            c = c == L'/' || c == L'\\' ? L'_' : c;
        path = (cache.empty() ? std::wstring(temporaryFolder.text()) : cache) + L"thumb_" + flat + name;
    }
    const size_t dot = path.rfind(L'.');
    const size_t lastSlash = path.rfind(L'/');
    if (dot != std::wstring::npos && (lastSlash == std::wstring::npos || dot > lastSlash))
        path.erase(dot);
    return GString((path + L".png").c_str());
}

GvImageTextureLOD::GvImageTextureLOD()
{
    markOutput(size);
    markOutput(aspect);
    maxSize.setValue(-1.0f, -1.0f);
    thumbEnabled.setValue(true);
    thumbSize.setValue(-1.0f, -1.0f);
    showThumb.setValue(true);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"repeatS", repeatS, kExposed);
    table.addField(L"repeatT", repeatT, kExposed);
    table.addField(L"url", url, kExposed);
    table.addField(L"maxSize", maxSize, kExposed);
    table.addField(L"loadingTexture", loadingTexture, kExposed);
    table.addField(L"set_lod", setLodIn, GvFieldEntry::kEventIn);
    table.addField(L"set_priority", setPriority, GvFieldEntry::kEventIn);
    table.addField(L"set_unload", setUnload, GvFieldEntry::kEventIn);
    table.addField(L"parameter", parameter, kExposed);
    table.addField(L"thumbEnabled", thumbEnabled, kExposed);
    table.addField(L"thumbSize", thumbSize, kExposed);
    table.addField(L"thumbTexture", thumbTexture, kExposed);
    table.addField(L"showThumb", showThumb, kExposed);
    table.addField(L"isLoaded", isLoaded, GvFieldEntry::kEventOut);
    table.addField(L"isFlipped", isFlipped, GvFieldEntry::kEventOut);
    table.addField(L"size", size, GvFieldEntry::kEventOut);
    table.addField(L"aspect", aspect, GvFieldEntry::kEventOut);
    addMetadataField(table, metadata);
    if (table.registering())
        table.table().classFlags |= kImageTextureClass;
}

GvImageTextureLOD::~GvImageTextureLOD() = default;

GvTexture* GvImageTextureLOD::shownThumbnail() const
{
    return showThumb.getValue() ? textureIn(thumbTexture) : nullptr;
}

int32_t GvImageTextureLOD::load(GTraversal& traversal)
{
    loadIfNotApplied(textureIn(loadingTexture), traversal);
    loadIfNotApplied(textureIn(thumbTexture), traversal);
    if (shownThumbnail() != nullptr) {
        textureFlags |= kApplied;
        return 0;
    }
    if (url.getCount() > 0)
        return GvImageTexture::load(traversal);
    GvSFImage none;
    return setFromImage(traversal, none);
}

int32_t GvImageTextureLOD::apply(GTraversal& traversal)
{
    if (GvTexture* thumbnail = shownThumbnail())
        return thumbnail->apply(traversal);
    const bool transparent = (traversal.materialFlags & kMaterialTransparent) != 0;
    const bool alpha = (textureFlags & kAlphaBlends) != 0;
    if (handle.isValid())
        return applyToRenderState(traversal, repeatS.getValue(), repeatT.getValue(), alpha, transparent);
    GvImageTexture::load(traversal);
    const int32_t state = loadState();
    if (state != kStateReady && state != kStatePresent) {
        if (GvTexture* thumbnail = textureIn(thumbTexture))
            return thumbnail->apply(traversal);
        if (GvTexture* loading = textureIn(loadingTexture); loading != nullptr && !handle.isValid())
            return loading->apply(traversal);
    }
    const int32_t applied = applyToRenderState(traversal, repeatS.getValue(), repeatT.getValue(),
                                               (textureFlags & kAlphaBlends) != 0, transparent);
    return applied > 0 ? applied | kResultLoadedNow : applied;
}

bool GvImageTextureLOD::makeThumbnail(GTraversal& traversal, GImageFile& file)
{
    file.lock();
    const GString local = file.localPath;
    file.unlock();
    GString temporary;
    getTempPath(temporary);
    const GString path = thumbnailPath(local, FileCache::cacheFolder(), temporary);
    const auto side = [](float value) { return value > 1.0f ? static_cast<int32_t>(value) : kDefaultThumbSize; };
    GImageBuffer scaled;
    int32_t written = -1;
    {
        GCriticalSectionLock hold(file.image.lock());
        written = saveSurfaceScaled(file.image, kImageWriterPng, path.text(), scaled, side(thumbSize.getValue().x),
                                    side(thumbSize.getValue().y));
    }
    if (written < 0) {
        thumbTexture.setValue(nullptr);
        return false;
    }
    auto* thumbnail = new GvImageTexture;
    GvNodeHandle held(thumbnail);
    thumbnail->setBrowser(getBrowser());
    thumbnail->url.setValue(path);
    thumbnail->repeatS.setValue(repeatS.getValue());
    thumbnail->repeatT.setValue(repeatT.getValue());
    const int32_t made =
        thumbnail->loadFromFile(traversal, path.text(), path.text(), fileTypeCode(GFileType::Png), 0, &scaled);
    thumbnail->markReady();
    thumbnail->isLoaded.setValue(made >= 1);
    thumbTexture.setValue(thumbnail);
    return true;
}

int32_t GvImageTextureLOD::setFromImageFile(GTraversal& traversal, GImageFile& file)
{
    bool decoded = false;
    {
        GCriticalSectionLock hold(file.image.lock());
        decoded = file.image.pixels != nullptr;
    }
    if (decoded && thumbEnabled.getValue() && rtCast<GvImageTexture>(thumbTexture.getValue()) == nullptr)
        makeThumbnail(traversal, file);
    const int32_t made = GvImageTexture::setFromImageFile(traversal, file);
    int32_t width = 0;
    int32_t height = 0;
    if (made >= 1 && handle.getTextureSize(width, height) && width > 0) {
        size.setValue(float(width), float(height));
        if (height > 0)
            aspect.setValue(float(width) / float(height));
    } else {
        size.setValue(-1.0f, -1.0f);
    }
    return made;
}

int32_t GvImageTextureLOD::doEvents(GTraversal& traversal)
{
    for (GvTexture* texture : {textureIn(loadingTexture), textureIn(thumbTexture)})
        if (texture != nullptr)
            texture->traverse(traversal);
    if (GvTexture* thumbnail = shownThumbnail(); thumbnail != nullptr && traversal.loadLevel[kLoadImageTextures] < 2)
        return thumbnail->doEvents(traversal);
    return GvImageTexture::doEvents(traversal);
}

int32_t GvImageTextureLOD::fieldChanged(GvField* field)
{
    if (field == &setLodIn) {
        setLod(setLodIn.getValue());
        return 0;
    }
    if (field == &showThumb || field == &thumbTexture || field == &loadingTexture) {
        // The full texture is loaded at the next application when it was skipped.
        if (!handle.isValid())
            textureFlags &= ~kApplied;
        setRedraw();
        return setChanged();
    }
    return GvImageTexture::fieldChanged(field);
}

void GvImageTextureLOD::deviceLost(GRenderState* renderState)
{
    if (GvTexture* thumbnail = textureIn(thumbTexture))
        thumbnail->deviceLost(renderState);
    GvImageTexture::deviceLost(renderState);
}

void GvImageTextureLOD::releaseResources(GRenderState* renderState)
{
    if (GvTexture* thumbnail = textureIn(thumbTexture))
        thumbnail->releaseResources(renderState);
    GvImageTexture::releaseResources(renderState);
}
