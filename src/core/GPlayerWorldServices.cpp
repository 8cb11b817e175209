// The browser's font-texture cache: font textures are shared between the Text nodes of one browser, one
// per key and character range, for the browser's life; and the world's glyph cache.

#include "core/GPlayer.h"
#include "core/GPlayerOptions.h"
#include "nodes/text/GGlyphCache.h"
#include "nodes/texturing/GvFontTexture.h"
#include "vrml/GvScene.h"

GvNode* GPlayer::getFontTexture(const wchar_t* key, int32_t first, int32_t last)
{
    if (key == nullptr)
        return nullptr;
    for (int32_t i = 0; i < fontTextures.getCount(); ++i) {
        auto* texture = rtCast<GvFontTexture>(fontTextures.get1Value(i));
        if (texture != nullptr && texture->key().equalsText(key) && texture->firstCharacter() <= first &&
            texture->lastCharacter() >= last)
            return texture;
    }
    GvNodeHandle made(new GvFontTexture);
    auto* texture = static_cast<GvFontTexture*>(made.get());
    texture->setKey(GString(key));
    texture->setRange(first, last);
    texture->setBrowser(this);
    fontTextures.append(texture);
    return texture;
}

std::shared_ptr<GGlyphCache> GPlayer::glyphCache()
{
    const GvScene* world = getScene();
    if (world == nullptr)
        return nullptr;
    std::shared_ptr<GGlyphCache> cache = worldGlyphs.lock();
    if (!cache || cache->budget() != world->memoryBudget()) {
        cache = std::make_shared<GGlyphCache>(world->memoryBudget());
        worldGlyphs = cache;
    }
    return cache;
}

bool GPlayer::prefersFontTextures() const
{
    return options().fontTextures;
}

bool GPlayer::prefersFontTextures2D() const
{
    return options().fontTextures2D;
}

void GPlayer::dropUnusedFontTextures()
{
    for (int32_t i = fontTextures.getCount() - 1; i >= 0; --i) {
        GvNode* texture = fontTextures.get1Value(i);
        if (texture == nullptr || texture->refCount() <= 1)
            fontTextures.removeAt(i);
    }
}
