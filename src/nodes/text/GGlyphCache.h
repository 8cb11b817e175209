#pragma once

// A world's glyphs: every glyph outline is read, converted and tessellated once per font, character and
// scale, and every Text of the world places the same shell, so a Text costs what its characters' places
// cost. One cache per world (nothing of one world reaches another); what it keeps is charged to the
// world's memory budget.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "base/BBox.h"
#include "platform/win32/Font.h"
#include "vrml/GvNode.h"

class GShell;
class GvMemoryBudget;

struct GCachedGlyph {
    // Null for a glyph without an outline (a blank).
    GvNodeHandle shell;
    // Pen advance at the glyph's scale.
    float advance = 0.0f;
    // What the glyph's arrays take (the cache charges kGlyphOverhead besides).
    int64_t bytes = 0;
};

// A screen DC with a font selected, both released at the end of the scope.
class GScreenFont {
public:
    explicit GScreenFont(const LOGFONTW& description);
    GScreenFont(const GScreenFont&) = delete;
    GScreenFont& operator=(const GScreenFont&) = delete;
    ~GScreenFont();
    // Null when the font could not be made.
    HDC dc() const { return dc_ && font_ ? dc_ : nullptr; }

private:
    HDC dc_;
    HFONT font_;
    HFONT previous_ = nullptr;
};

class GGlyphCache {
public:
    // Bytes a cached glyph or a placed character is charged beyond its arrays: the shell, its device
    // buffers and the table entry.
    static constexpr int64_t kGlyphOverhead = 2048;

    // What a shell of these arrays takes: positions, normals and texture coordinates per vertex and their
    // device copies, its face list, triangle list and index buffer.
    static int64_t shellBytes(int32_t vertices, int32_t faceEntries);

    // Fonts kept open at once; past them another font is closed (its glyphs stay).
    static constexpr size_t kMaxOpenFonts = 8;

    // Without a budget nothing is charged.
    explicit GGlyphCache(std::shared_ptr<GvMemoryBudget> budget);
    GGlyphCache(const GGlyphCache&) = delete;
    GGlyphCache& operator=(const GGlyphCache&) = delete;
    ~GGlyphCache();

    const std::shared_ptr<GvMemoryBudget>& budget() const { return budget_; }

    // The screen font of a description, made on first use; null when it cannot be made.
    GScreenFont* font(const LOGFONTW& description);
    // The filled glyph of character in font at the glyph scale (font units to the Text's); null when the
    // font cannot be made or the glyph does not fit the budget. Entries stay where they are until the cache
    // goes.
    const GCachedGlyph* glyph(const LOGFONTW& description, wchar_t character, float scale);

    // Whether bytes would fit the budget now (always without one).
    bool fits(int64_t bytes) const;
    // Charges and releases the budget (always fits without one).
    bool charge(int64_t bytes);
    void release(int64_t bytes);
    // True for the first caller: the world's budget refusal of text is reported once.
    bool claimReport();

    int64_t charged() const { return charged_; }
    size_t glyphCount() const;

private:
    struct Font {
        std::unique_ptr<GScreenFont> screen;
        // Keyed by character and the scale's bits.
        std::unordered_map<uint64_t, GCachedGlyph> glyphs;
    };
    Font* fontEntry(const LOGFONTW& description);

    std::shared_ptr<GvMemoryBudget> budget_;
    std::unordered_map<std::wstring, Font> fonts_;
    size_t openFonts_ = 0;
    int64_t charged_ = 0;
    bool reported_ = false;
};
