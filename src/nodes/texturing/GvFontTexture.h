#pragma once

// A texture whose image is a glyph atlas: the characters of a font drawn into a square power-of-two
// image, white with the glyph coverage as alpha. Text nodes share them through the browser, one per key.

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "base/GString.h"
#include "nodes/texturing/GvTexture.h"
#include "platform/win32/DibSection.h"
#include "platform/win32/Font.h"
#include "vrml/GvBudgetCharge.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvScalarFields.h"

class GvFontTexture : public GvTexture {
    RT_DECLARE_TYPE(GvFontTexture);
    GV_DECLARE_FIELD_TABLE();

    // The largest atlas side the device texture is made with.
    static constexpr int32_t kMaxAtlasSide = 2048;
    // The smallest atlas side tried.
    static constexpr int32_t kMinAtlasSide = 256;

    GvFontTexture();
    ~GvFontTexture() override;

    // The image the atlas is drawn into; the section is deleted with it.
    struct AtlasImage {
        BITMAPINFOHEADER header;
        void* bits = nullptr;
        std::unique_ptr<HBITMAP__, bool (*)(HBITMAP)> section{nullptr, &DeleteObject};
    };

    // Draws every glyph into a new atlas no larger than the given sides; false without a font, when the
    // glyphs fit no allowed size or the section cannot be made.
    bool renderAtlas(int32_t maxWidth, int32_t maxHeight, bool blur, AtlasImage& out);
    // Alpha from the blue intensity, colour white; only 32-bit uncompressed images are changed.
    static void alphaFromIntensity(const BITMAPINFOHEADER& header, void* bits);
    // Alpha from the 3 x 3 average of the blue intensity inside the rectangles only (transparent black
    // elsewhere); only 32-bit uncompressed images are changed.
    static void blurAlpha(const BITMAPINFOHEADER& header, const std::vector<RECT>& rectangles, void* bits);

    // Renders the atlas no larger than limit a side (kept until the device texture is made from it), the
    // character maps rebuilt first when the set changed; a new serial number. False when the atlas cannot
    // be drawn or its characters do not fit.
    // The atlas and the device texture made from it are charged to browser's world: past its budget the
    // refusal is reported once and the atlas is not kept.
    bool prepareAtlas(int32_t limit = kMaxAtlasSide, GvBrowserServices* browser = nullptr);
    // prepareAtlas, then the device texture; 1 when made, 0 on failure.
    int32_t createDeviceTexture(GTraversal& traversal);
    // Makes the device texture from the prepared atlas when there is none.
    int32_t load(GTraversal& traversal) override;
    int32_t apply(GTraversal& traversal) override;

    const GString& key() const { return key_; }
    void setKey(const GString& key) { key_ = key; }
    int32_t firstCharacter() const { return first_; }
    int32_t lastCharacter() const { return last_; }
    // Widens the range to take first and last; a wider range marks the texture changed.
    void widenRange(int32_t first, int32_t last);
    void setRange(int32_t first, int32_t last);
    // Adds a character to the character set (once); a new one marks the set and the texture changed.
    std::set<wchar_t>::const_iterator addChar(wchar_t character);
    int32_t glyphListCount() const { return int32_t(charSet_.size()); }
    bool charSetChanged() const { return charSetChanged_; }
    // The cells of the set's characters in ascending order, and the range to the set's first and last.
    void rebuildCharMaps();
    // The atlas cell of a character, -1 when it has none.
    int32_t glyphIndex(wchar_t character) const;

    // Takes the font (the texture deletes it; a previous one is deleted).
    void setFont(HFONT font, int32_t height);
    void setInvert(bool invert) { invert_ = invert; }
    void setBorder(bool border) { border_ = border; }
    void setBlur(bool blur) { blur_ = blur; }
    // On Direct3D 9 the atlas keeps A8R8G8B8 instead of the device's alpha format.
    void setFullColorFormat(bool full) { fullColorFormat_ = full; }
    bool fullColorFormat() const { return fullColorFormat_; }
    bool isChanged() const { return changed_; }
    bool isReady() const { return ready_; }
    int32_t serial() const { return serial_; }
    const TEXTMETRICW& metrics() const { return metrics_; }
    int32_t fontHeight() const { return fontHeight_; }
    const std::vector<std::pair<int32_t, int32_t>>& cellSizes() const { return cellSizes_; }
    // s0, t0, s1, t1 per glyph.
    const std::vector<std::array<float, 4>>& atlasRectangles() const { return atlasRectangles_; }
    const std::vector<RECT>& pixelRectangles() const { return pixelRectangles_; }
    // The atlas drawn by the last createDeviceTexture.
    int32_t atlasSide() const { return atlasSide_; }
    void releaseDeviceTexture();
    // Deletes the font, then the device texture; the prepared atlas stays for the next load.
    void release();
    void releaseResources(GRenderState* renderState) override;

    GvSFInt32 minChar;
    GvSFInt32 maxChar;
    GvSFNode fontStyle;

private:
    GString key_;
    int32_t first_ = -1;
    int32_t last_ = -1;
    std::set<wchar_t> charSet_;
    bool charSetChanged_ = false;
    // Cell of each code (-1 for none) and code of each cell, after rebuildCharMaps.
    std::vector<int32_t> charToIndex_;
    std::vector<wchar_t> indexToChar_;
    HFONT font_ = nullptr;
    int32_t fontHeight_ = 0;
    bool invert_ = false;
    bool border_ = false;
    bool blur_ = true;
    bool fullColorFormat_ = false;
    bool changed_ = true;
    bool ready_ = false;
    bool hasGlyphs_ = false;
    int32_t serial_ = 0;
    TEXTMETRICW metrics_;
    std::vector<std::pair<int32_t, int32_t>> cellSizes_;
    std::vector<std::array<float, 4>> atlasRectangles_;
    std::vector<RECT> pixelRectangles_;
    float inverseWidth_ = 0.0f;
    float inverseHeight_ = 0.0f;
    int32_t atlasSide_ = 0;
    // The prepared atlas, RGBA rows from the top.
    std::vector<uint8_t> atlasPixels_;
    GvBudgetCharge atlasCharge_;
};
