#pragma once

// What texture nodes may ask of the browser that owns their world: its background image decoder, whether
// it loads files in the background, its texture counters with the limit of textures created per frame,
// the largest data URL it accepts, and its cache of font textures. The browser implements it (GvBrowserServices::getTextureServices);
// tests hand a recording implementation.

#include <cstdint>
#include <memory>

#include "base/GString.h"

class CDX9ImageReader;
class GGlyphCache;
class GRenderState;
class GvMemoryBudget;
class GvNode;

class GvTextureServices {
public:
    // The background decoder for a texture: level-of-detail textures get it whenever the browser has one,
    // other textures only when the browser decodes every texture in the background. Null otherwise.
    virtual CDX9ImageReader* getImageDecoder(bool levelOfDetail) = 0;
    virtual bool hasBackgroundLoader() const = 0;
    // Whether the textures created in this frame are still below the per-frame limit.
    virtual bool mayCreateTexture() const = 0;
    // A texture made from a file: counted as loaded and as created in this frame, and as failed after a
    // failure.
    virtual void countTextureCreated(bool failed) = 0;
    // Data URLs with more characters than this count as failed urls.
    virtual int64_t dataUrlLimit() const = 0;
    // True the first time a missing image of this name is reported in the world: nodes that share a missing
    // file report it once between them.
    virtual bool firstMissingImageReport(const wchar_t* name) = 0;
    // The browser's render state (null without a device).
    virtual GRenderState* textureRenderState() const = 0;
    // The budget of the world the textures belong to, which their images are charged to; null for none.
    virtual std::shared_ptr<GvMemoryBudget> textureMemoryBudget() { return nullptr; }
    // The browser's font texture (a GvFontTexture) of the key whose character range covers first to last,
    // made and kept for the browser's life when none does; null without such a cache.
    virtual GvNode* getFontTexture(const wchar_t* /*key*/, int32_t /*first*/, int32_t /*last*/) { return nullptr; }
    // The glyph cache of the world the Text nodes belong to, made on first use and kept while a Text holds
    // it; null without one (a Text then keeps glyphs of its own).
    virtual std::shared_ptr<GGlyphCache> glyphCache() { return nullptr; }
    // Whether Text prefers font textures to glyph outlines.
    virtual bool prefersFontTextures() const { return false; }
    // The same for text in 2D layers and 2D worlds.
    virtual bool prefersFontTextures2D() const { return false; }
    // The folder composite textures write their "save" dumps into; empty (the default): no dumps.
    virtual GString textureDumpFolder() const { return GString(); }

protected:
    ~GvTextureServices() = default;
};
