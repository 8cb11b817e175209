#pragma once

// The Text node: its strings as geometry, laid out by its FontStyle. Three builds: a grid font (quads
// mapped into a texture that holds a grid of characters), the browser's font texture (quads mapped into a
// glyph atlas), and glyph outlines (filled, outlined, extruded or cut out of a plate).

#include <cstdint>
#include <memory>
#include <vector>

#include "nodes/geometry/GvGeometryNode.h"
#include "nodes/text/GGridFont.h"
#include "nodes/text/GTextLayout.h"
#include "platform/win32/Font.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvVectorFields.h"

class GGlyphCache;
class GvFontStyle;
class GvFontTexture;
struct GCachedGlyph;
struct GOutlineGeometry;

// One character of filled outline text: a glyph of the world's cache at its place.
struct GPlacedGlyph {
    const GCachedGlyph* glyph;
    float x;
    float y;
    // Stretch in x of the line (length) and of the text (maxExtent).
    float xScale;
};

// What the font style asks of a build: the font, the style words and the way of building.
struct GTextFont {
    LOGFONTW font;
    bool underline = false;
    bool strikeOut = false;
    bool useTexture = false;
    bool invert = false;
    bool extrude = false;
    bool outline = false;
    bool border = false;
    bool noBlur = false;
    bool gridFont = false;
    bool fontTextureFamily = false;
    GGridFont grid;
    // 1 UTF-8, 2 ANSI.
    int encoding = 1;
};

class GvText : public GvGeometryNode {
    RT_DECLARE_TYPE(GvText);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 88;
    // Text flags.
    static constexpr uint32_t kFontTextureMode = 0x10;
    static constexpr uint32_t kAppearanceTexture = 0x20;
    static constexpr uint32_t kSuppliedFontTexture = 0x40;
    // Outline text of more vertices than this is split into parts.
    static constexpr int32_t kSplitAbove = 16000;
    // Outline builds take the glyphs of a font of this cell height.
    static constexpr int32_t kOutlineFontHeight = 75;
    // An extruded shell takes about this many times the bytes of its filled glyphs.
    static constexpr int64_t kExtrudedBytesFactor = 5;
    // Characters past this many of one Text are not laid out.
    static constexpr int64_t kMaxCharacters = 100000;

    GvText();
    ~GvText() override;

    // The font and style words a font style gives (defaults without one); the face is chosen among the
    // family entries with the font layer's enumeration.
    static GTextFont describeFont(const GvFontStyle* style);
    // The layout record before the node's own fields: defaults, then the font style's.
    static GTextLayout describeLayout(const GvFontStyle* style);

    int32_t fieldChanged(GvField* field) override;
    int32_t doAction(GTraversal& traversal) override;
    int32_t doEvents(GTraversal& traversal) override;
    // One shell of the whole text (picking, shell builds, transparent or textured text).
    int32_t buildShell(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doGeometry(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    bool getBBox(BBox& box) override;
    bool addChild(GvNode* child) override;
    bool isSolid() override;

    uint32_t textFlags() const { return textFlags_; }
    // Filled outline text draws its characters from the world's glyph cache instead of one shell: its
    // places and the box around them, built on first use by a render or a box walk.
    const std::vector<GPlacedGlyph>& placedGlyphs() const { return placed_; }
    const BBox& placedBox() const { return placedBox_; }
    bool hasPlacedGlyphs() const { return placedBuilt_; }
    GvFontTexture* heldFontTexture() const;

    GvMFString string;
    GvMFFloat length;
    GvSFNode fontStyle;
    GvSFFloat maxExtent;
    GvSFVec2f maxSize;

protected:
    // Its glyph cache charges the shell.
    bool chargesShell() const override { return false; }

private:
    GvFontStyle* style() const;
    // Drops the shell when the font style changed since the build.
    void checkStyle();
    // The appearance's texture decides between font-texture mode and the others.
    void checkAppearance(GTraversal& traversal);
    // The held font texture's serial number changed: the shell is dropped.
    void checkSerial();
    // Draws the shell with the held font texture in place of the appearance's texture.
    int32_t renderFontTexture(GglRenderTraversal& render);

    // The shell, or with placed the glyph places when the text is filled outline text.
    int32_t build(GTraversal& traversal, bool placed);
    void dropPlaced();
    // Drops the shell and the places with their charges.
    void dropBuilt();
    // The strings with a line break each, no more than kMaxCharacters in all (reported once).
    std::vector<std::wstring> laidOutStrings(GTraversal& traversal);
    // "Text at line N", or "Text" without a line.
    GString where() const;
    // Reports once per world that the text's glyphs pass its memory limit.
    void reportBudget(GTraversal& traversal, int64_t bytes);
    GGlyphCache& glyphCache(GTraversal& traversal);
    // Places the characters' glyphs and grows box around them; false (nothing placed) when the font cannot
    // be made or a glyph does not fit the budget.
    bool layoutGlyphs(GTraversal& traversal, const GTextFont& font, const GTextLayout& layout,
                      const std::vector<std::wstring>& strings, std::vector<GPlacedGlyph>& places, BBox& box);
    void buildPlaced(GTraversal& traversal, const GTextFont& font, const GTextLayout& layout,
                     const std::vector<std::wstring>& strings);
    // One shell of copies of the placed glyphs.
    void buildFilled(GTraversal& traversal, const GTextFont& font, const GTextLayout& layout,
                     const std::vector<std::wstring>& strings, int32_t partVertices);
    // Texture coordinates over the text's box, then the shell (split past kSplitAbove vertices).
    void installOutline(GOutlineGeometry& geometry, const GTextFont& font, int32_t partVertices);
    int32_t renderPlaced(GglRenderTraversal& render);

    void buildGrid(const GTextFont& font, GTextLayout layout, const std::vector<std::wstring>& strings);
    bool buildFontTexture(GTraversal& traversal, const GTextFont& font, GTextLayout layout,
                          const std::vector<std::wstring>& strings);
    // A shell of more than kSplitAbove vertices is split into parts of at most partVertices.
    void buildOutline(GTraversal& traversal, const GTextFont& font, const GTextLayout& layout,
                      const std::vector<std::wstring>& strings, int32_t partVertices);
    // Lays the strings out as quads: glyphOf answers a character's quad width and adds its quad.
    template <class AddQuad>
    void layoutQuads(const GTextLayout& layout, float advance, const std::vector<std::wstring>& strings,
                     GOutlineGeometry& geometry, AddQuad addQuad);
    void scaleToMaxExtent(GOutlineGeometry& geometry, float maxWidth) const;
    void installQuads(GOutlineGeometry& geometry);

    std::shared_ptr<GGlyphCache> glyphs_;
    std::vector<GPlacedGlyph> placed_;
    BBox placedBox_;
    bool placedBuilt_ = false;
    // What the places and the shell are charged to the world's budget.
    int64_t placedCharge_ = 0;
    int64_t shellCharge_ = 0;
    bool reportedCharacters_ = false;
    uint32_t textFlags_ = 0;
    // Whether the last build was for a 2D layer or world.
    bool builtFlat_ = false;
    GvNodeHandle fontTexture_;
    int32_t fontTextureSerial_ = -1;
};
