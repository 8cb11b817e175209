#pragma once

// The Text node: its strings as geometry, laid out by its FontStyle. Three builds: a grid font (quads
// mapped into a texture that holds a grid of characters), the browser's font texture (quads mapped into a
// glyph atlas), and glyph outlines (filled, outlined, extruded or cut out of a plate).

#include <cstdint>

#include "nodes/geometry/GvGeometryNode.h"
#include "nodes/text/GGridFont.h"
#include "nodes/text/GTextLayout.h"
#include "platform/win32/Font.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvVectorFields.h"

class GvFontStyle;
class GvFontTexture;
struct GOutlineGeometry;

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

    GvText();
    ~GvText() override;

    // The font and style words a font style gives (defaults without one); the face is chosen among the
    // family entries with the font layer's enumeration.
    static GTextFont describeFont(const GvFontStyle* style);
    // The layout record before the node's own fields: defaults, then the font style's.
    static GTextLayout describeLayout(const GvFontStyle* style);

    int32_t buildShell(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doGeometry(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    bool getBBox(BBox& box) override;
    bool addChild(GvNode* child) override;
    bool isSolid() override;

    uint32_t textFlags() const { return textFlags_; }
    GvFontTexture* heldFontTexture() const;

    GvMFString string;
    GvMFFloat length;
    GvSFNode fontStyle;
    GvSFFloat maxExtent;
    GvSFVec2f maxSize;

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

    void buildGrid(const GTextFont& font, GTextLayout layout);
    bool buildFontTexture(GTraversal& traversal, const GTextFont& font, GTextLayout layout);
    // A shell of more than kSplitAbove vertices is split into parts of at most partVertices.
    void buildOutline(const GTextFont& font, const GTextLayout& layout, int32_t partVertices);
    // Lays the strings out as quads: glyphOf answers a character's quad width and adds its quad.
    template <class AddQuad>
    void layoutQuads(const GTextLayout& layout, float advance, GOutlineGeometry& geometry, AddQuad addQuad);
    void scaleToMaxExtent(GOutlineGeometry& geometry, float maxWidth) const;
    void installQuads(GOutlineGeometry& geometry);

    uint32_t textFlags_ = 0;
    GvNodeHandle fontTexture_;
    int32_t fontTextureSerial_ = -1;
};
