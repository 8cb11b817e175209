/*
 * Picks the url entry to show from the viewer's distance and steers the inherited load machine
 * toward it. load and apply both enter selectLevel, which takes a level from wantedLevel, notes in
 * levelMode_ how it is to be applied, starts that entry's load and runs the machine. When the data
 * arrives, setFromImageFile or loadFromFile first tries to change the existing texture and
 * otherwise lets the base class make a whole one. currentLevel_ follows completed loads only, and
 * a new url or an unload puts it back to -1.
 */
#include "nodes/texturing/GvImageTextureMipmapLOD.h"

#include "media/image/GImageBuffer.h"
#include "media/image/GImageFile.h"
#include "traversal/GRenderState.h"

#include <algorithm>

#include "base/Matrix.h"
#include "traversal/GCamera.h"
#include "traversal/GGeometryTraversal.h"
#include "vrml/GTraversal.h"
#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvImageTextureMipmapLOD, GvImageTexture)
GV_DEFINE_FIELD_TABLE(GvImageTextureMipmapLOD)

GvImageTextureMipmapLOD::GvImageTextureMipmapLOD()
{
    markOutput(size);
    markOutput(aspect);
    mipMapFromUrl.setValue(true);
    maxSize.setValue(-1.0f, -1.0f);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"repeatS", repeatS, kExposed);
    table.addField(L"repeatT", repeatT, kExposed);
    table.addField(L"url", url, kExposed);
    table.addField(L"center", center, kExposed);
    table.addField(L"range", range, kExposed);
    table.addField(L"MipMapFromURL", mipMapFromUrl, kExposed);
    table.addField(L"maxSize", maxSize, kExposed);
    table.addField(L"set_lod", setLodIn, GvFieldEntry::kEventIn);
    table.addField(L"set_priority", setPriority, GvFieldEntry::kEventIn);
    table.addField(L"set_unload", setUnload, GvFieldEntry::kEventIn);
    table.addField(L"isLoaded", isLoaded, GvFieldEntry::kEventOut);
    table.addField(L"isFlipped", isFlipped, GvFieldEntry::kEventOut);
    table.addField(L"size", size, GvFieldEntry::kEventOut);
    table.addField(L"aspect", aspect, GvFieldEntry::kEventOut);
    addMetadataField(table, metadata);
    if (table.registering())
        table.table().classFlags |= kImageTextureClass;
}

GvImageTextureMipmapLOD::~GvImageTextureMipmapLOD() = default;

// The range values are expected to fall from first to last. With range 100, 50, 10 and four
// entries, e = 200 gives 0, 70 gives 1, 20 gives 2 and 5 gives 3.
int32_t GvImageTextureMipmapLOD::levelForDistance(const GvMFFloat& range, float e, int32_t entries)
{
    const int32_t count = range.getCount();
    if (count == 0 || entries < 1)
        return 0;
    if (e < range[count - 1])
        return entries - 1;
    // The min keeps a range list longer than url inside the entries: with range 100, 50, 10 and
    // two entries, e = 20 gives 1 and not 2.
    for (int32_t i = 0; i + 1 < count; ++i)
        if (range[i] > e && e >= range[i + 1])
            return std::min(i + 1, entries - 1);
    return 0;
}

int32_t GvImageTextureMipmapLOD::wantedLevel(GTraversal& traversal) const
{
    const int32_t entries = url.getCount();
    auto* geometry = rtCast<GGeometryTraversal>(&traversal);
    // A traversal that carries no geometry has no eye point, so the level stays as it is; -1,
    // nothing loaded yet, becomes entry 0.
    if (geometry == nullptr)
        return std::max(currentLevel_, 0);
    // A scale of 0 is left out because both branches below divide by it.
    const bool scaled = geometry->lodScaleDiffers && geometry->lodScale != 0.0f;
    if (range.getCount() > 0) {
        // With a range list the distance is taken in local coordinates; without one, further down,
        // the center is first transformed by the matrix.
        float e = (center.getValue() - geometry->localEyePoint()).length();
        if (scaled) {
            const Matrix* inverse = geometry->getInverseMatrix();
            e = e * (inverse != nullptr ? inverse->averageScale() : 1.0f) / geometry->lodScale;
        }
        return levelForDistance(range, e, entries);
    }
    Point3<float> worldCenter = center.getValue();
    if (const Matrix* matrix = geometry->getMatrix())
        matrix->transformPoint(center.getValue(), worldCenter);
    double d = (worldCenter - geometry->viewerPosition()).length();
    if (scaled)
        d /= geometry->lodScale;
    const GCamera* camera = geometry->viewCamera;
    if (camera == nullptr || !(camera->farDistance > 0.0))
        return 0;
    // The upper limit is tested on the double, so a distance many times the far distance never
    // reaches the integer cast.
    const double level = d / camera->farDistance * double(entries - 1);
    return level >= double(entries - 1) ? entries - 1 : std::max(0, static_cast<int32_t>(level));
}

int32_t GvImageTextureMipmapLOD::runMachine(GTraversal& traversal)
{
    const int32_t loaded = GvImageTexture::load(traversal);
    // While a load is pending or has failed, currentLevel_ keeps naming the level already on show.
    if (loadState() == kStateReady)
        currentLevel_ = urlIndex();
    return loaded;
}

int32_t GvImageTextureMipmapLOD::selectLevel(GTraversal& traversal)
{
    const int32_t entries = url.getCount();
    if (entries == 0)
        return 0;
    const bool fromUrl = mipMapFromUrl.getValue();
    // Without MipMapFromURL the last entry is final, so neither the distance nor the machine is
    // looked at again.
    if (!fromUrl && currentLevel_ == entries - 1)
        return 0;
    int32_t level = wantedLevel(traversal);
    if (level != currentLevel_) {
        const int32_t shown = currentLevel_;
        if (level > shown) {
            // Finer levels come one at a time: with level 0 shown and level 3 wanted, level 1 is
            // loaded now and level 2 after it is ready.
            if (fromUrl)
                level = std::min(shown + 1, level);
            // Level 0 has no texture below it to add to, so it is made whole.
            levelMode_ = fromUrl && level > 0 ? kLevelAddFiner : kLevelReplace;
        } else if (fromUrl) {
            levelMode_ = kLevelDropFinest;
        }
        // A lost texture starts again from the coarsest level.
        if (!handle.isValid() && currentLevel_ >= 0) {
            levelMode_ = kLevelReplace;
            level = 0;
        }
        // OpenGL keeps no mip chain to add to or drop from: every level is made whole.
        switch (loadState()) {
        case kStateNotStarted:
            // Without MipMapFromURL a coarser level than the present one is not loaded, which
            // keeps the finer picture when the viewer moves away.
            if (fromUrl || level >= currentLevel_) {
                targetLevel_ = level;
                loadEntry(level);
            }
            break;
        case kStateNothingToLoad:
        case kStateAllFailed:
            return 0;
        case kStateReady:
            if (fromUrl || level >= currentLevel_) {
                targetLevel_ = level;
                loadEntry(level);
            }
            break;
        // A load already under way is not redirected; the machine finishes it, and a later call
        // chooses again.
        default:
            break;
        }
    }
    return runMachine(traversal);
}

// A result of -1 tells setFromImageFile and loadFromFile to hand the same data to the base class.
int32_t GvImageTextureMipmapLOD::changeLevels(GTraversal& traversal, GImageBuffer* image)
{
    GRenderState* state = renderStateOf(traversal);
    if (state == nullptr || !handle.isValid() || levelMode_ == kLevelReplace)
        return -1;
    // Where no chain can be cut or grown the entry's own picture replaces the texture.
    if (levelMode_ == kLevelDropFinest)
        return state->deviceTextures().dropFinestTextureLevel(handle) ? 1 : -1;
    // Adding a level needs decoded pixels, while dropping one above needs no image at all.
    return image != nullptr && image->pixels != nullptr && state->deviceTextures().addFinerTextureLevel(handle, *image)
               ? 1
               : -1;
}

int32_t GvImageTextureMipmapLOD::setFromImageFile(GTraversal& traversal, GImageFile& file)
{
    const int32_t changed = changeLevels(traversal, &file.image);
    return changed >= 0 ? changed : GvImageTexture::setFromImageFile(traversal, file);
}

int32_t GvImageTextureMipmapLOD::loadFromFile(GTraversal& traversal, const wchar_t* localFile, const wchar_t* fileUrl,
                                              int32_t fileType, int32_t flag, GImageBuffer* buffer)
{
    const int32_t changed = changeLevels(traversal, buffer);
    return changed >= 0 ? changed
                        : GvImageTexture::loadFromFile(traversal, localFile, fileUrl, fileType, flag, buffer);
}

int32_t GvImageTextureMipmapLOD::load(GTraversal& traversal)
{
    return selectLevel(traversal);
}

int32_t GvImageTextureMipmapLOD::apply(GTraversal& traversal)
{
    const bool transparent = (traversal.materialFlags & kMaterialTransparent) != 0;
    // Taken before selectLevel, so that kResultLoadedNow is reported only when this call turned a
    // missing texture into a usable one.
    const bool usable = handle.isValid();
    const int32_t loaded = selectLevel(traversal);
    const int32_t applied = applyToRenderState(traversal, repeatS.getValue(), repeatT.getValue(),
                                               (textureFlags & kAlphaBlends) != 0, transparent);
    return !usable && loaded >= 1 && applied > 0 ? applied | kResultLoadedNow : applied;
}

int32_t GvImageTextureMipmapLOD::doRender(GTraversal& traversal)
{
    // Only carries on with the entry already chosen; the level itself is picked in load and apply.
    if (loadState() != kStateReady && traversal.loadLevel[kLoadImageTextures] > 1)
        runMachine(traversal);
    return 0;
}

int32_t GvImageTextureMipmapLOD::fieldChanged(GvField* field)
{
    if (field == &setLodIn) {
        setLod(setLodIn.getValue());
        return 0;
    }
    if (field == &url || (field == &setUnload && setUnload.getValue())) {
        // With -1 the next selection counts any level as finer, and with MipMapFromURL that step
        // is min(0, level), so loading begins again at entry 0.
        currentLevel_ = -1;
        targetLevel_ = 0;
        levelMode_ = kLevelReplace;
    }
    return GvImageTexture::fieldChanged(field);
}
