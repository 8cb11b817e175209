/*
 * Checks how text nodes choose fonts, lay out lines, and build, measure, pick and budget their
 * glyphs, by calling the nodes directly with a recording browser. Most tests set fields on a text
 * and its font style, then either build one shell or run a box or ray traversal that builds what
 * it needs. Exact numbers come from grid fonts ("TEXTURE ..." families), whose cells are one unit
 * wide here; system fonts are checked against ranges or against a second way of building the same
 * text. Texts that share a glyph cache reach it through the browser's texture services, which must
 * be set before the traversal runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "geometry/GShell.h"
#include "nodes/text/GGlyphCache.h"
#include "nodes/text/GGlyphOutline.h"
#include "nodes/text/GvFontStyle.h"
#include "nodes/text/GvText.h"
#include "platform/win32/DeviceContext.h"
#include "support/RecordingReporter.h"
#include "support/RecordingBrowserServices.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GRaySelectTraversal.h"
#include "vrml/GTraversal.h"
#include "vrml/GvMemoryBudget.h"
#include "vrml/GvTextureServices.h"

namespace {

// Replaces the whole content of the field. The pointer list lives only for the call, so the field
// must not be expected to refer to it afterwards.
void setStrings(GvMFString& field, std::initializer_list<const wchar_t*> values)
{
    std::vector<const wchar_t*> list(values);
    field.setValues(int32_t(list.size()), list.data());
}

// The handles come first because members are initialised in declaration order: the two references
// bind to the nodes that the handles already hold. The constructor then joins the style to the
// text, so a test can change either one.
struct TextFixture {
    GvNodeHandle textHandle{new GvText};
    GvNodeHandle styleHandle{new GvFontStyle};
    GvText& text = static_cast<GvText&>(*textHandle);
    GvFontStyle& style = static_cast<GvFontStyle&>(*styleHandle);
    RecordingBrowserServices browser;

    TextFixture() { text.fontStyle.setValue(&style); }

    // Builds through a fresh traversal that carries nothing but the browser, so no state passes
    // from one build to the next except what the nodes keep. Returns what the text holds
    // afterwards, which is null when the build made nothing.
    GShell* build()
    {
        GTraversal traversal;
        traversal.browser = &browser;
        text.buildShell(traversal);
        return text.getShell();
    }
};

// Starts inside out, so the first point sets both ends of each axis. An empty point list leaves
// every minimum above its maximum.
struct Extent {
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f, minZ = 1e9f, maxZ = -1e9f;
};

Extent extentOf(const PointArray& points)
{
    Extent e;
    for (const Point3<float>& p : points) {
        e.minX = std::min(e.minX, p.x);
        e.maxX = std::max(e.maxX, p.x);
        e.minY = std::min(e.minY, p.y);
        e.maxY = std::max(e.maxY, p.y);
        e.minZ = std::min(e.minZ, p.z);
        e.maxZ = std::max(e.maxZ, p.z);
    }
    return e;
}

// Counts of the face list: outer faces and holes.
std::pair<int, int> faceKinds(const Array<int32_t>& faces)
{
    int outer = 0;
    int holes = 0;
    // A face is a signed count followed by that many indices, and a negative count marks a hole,
    // so the step is the absolute count plus one. For 4 0 1 2 3 -3 4 5 6 the loop stops at 0
    // (outer) and 5 (hole), then ends at 9.
    for (int32_t at = 0; at < faces.getCount(); at += std::abs(faces[at]) + 1)
        (faces[at] < 0 ? holes : outer) += 1;
    return {outer, holes};
}

// A world's texture services with its glyph cache.
class GlyphServices final : public GvTextureServices {
public:
    CDX9ImageReader* getImageDecoder(bool) override { return nullptr; }
    bool hasBackgroundLoader() const override { return false; }
    bool mayCreateTexture() const override { return true; }
    void countTextureCreated(bool) override {}
    int64_t dataUrlLimit() const override { return 1000; }
    GRenderState* textureRenderState() const override { return nullptr; }
    bool firstMissingImageReport(const wchar_t*) override { return true; }
    std::shared_ptr<GGlyphCache> glyphCache() override { return glyphs; }

    // Public so that a test can put in a cache with a memory budget; this one is made with a null
    // budget.
    std::shared_ptr<GGlyphCache> glyphs = std::make_shared<GGlyphCache>(nullptr);
};

}  // namespace

TEST(GvFontStyle, JustifyAndDirectionsFillTheLayout)
{
    struct Case {
        std::initializer_list<const wchar_t*> justify;
        int major;
        int minor;
        bool wrap;
    };
    // The first word sets the major axis and the second the minor: BEGIN is -1, MIDDLE 0 and END
    // 1. FIRST is -2 as the minor word but -1 as the major one, and a missing minor word gives -1.
    // Words match by case, so "middle" falls back to -1 and "wrap" does not turn wrapping on.
    const Case cases[] = {
        {{L"MIDDLE", L"BEGIN"}, 0, -1, false},
        {{L"END", L"FIRST", L"WRAP"}, 1, -2, true},
        {{L"middle"}, -1, -1, false},
        {{L"FIRST", L"END", L"wrap"}, -1, 1, false},
    };
    for (const Case& c : cases) {
        GvNodeHandle held(new GvFontStyle);
        auto& style = static_cast<GvFontStyle&>(*held);
        setStrings(style.justify, c.justify);
        const GTextLayout layout = GvText::describeLayout(&style);
        EXPECT_EQ(layout.major, c.major) << *c.justify.begin();
        EXPECT_EQ(layout.minor, c.minor) << *c.justify.begin();
        EXPECT_EQ(layout.wrap, c.wrap) << *c.justify.begin();
        EXPECT_EQ(layout.xDirection, 1.0f);
        EXPECT_EQ(layout.yDirection, -1.0f);
    }
    // With both directions reversed the signs flip: characters advance towards negative x, and
    // lines are stacked upwards instead of down.
    GvNodeHandle held(new GvFontStyle);
    auto& style = static_cast<GvFontStyle&>(*held);
    style.leftToRight.setValue(false);
    style.topToBottom.setValue(false);
    style.size.setValue(2.5f);
    const GTextLayout layout = GvText::describeLayout(&style);
    EXPECT_EQ(layout.xDirection, -1.0f);
    EXPECT_EQ(layout.yDirection, 1.0f);
    EXPECT_EQ(layout.size, 2.5f);
}

TEST(GvFontStyle, AFieldChangeMakesItsTextRebuild)
{
    TextFixture f;
    setStrings(f.text.string, {L"AB"});
    setStrings(f.style.family, {L"TEXTURE 32 127 16 8 1.0 0 0"});
    ASSERT_NE(f.build(), nullptr);
    EXPECT_FALSE(f.style.isChanged());
    // The first box query is the control: the style has not changed since the build, so the shell
    // must survive it.
    BBox box;
    f.text.getBBox(box);
    EXPECT_NE(f.text.getShell(), nullptr);
    f.style.size.setValue(2.0f);
    // The style only marks itself as changed. The text notices when it is next asked for its box
    // and drops its shell then, so a shell pointer taken earlier must not be kept across that
    // call.
    EXPECT_TRUE(f.style.isChanged());
    f.text.getBBox(box);
    EXPECT_EQ(f.text.getShell(), nullptr);
    ASSERT_NE(f.build(), nullptr);
    // The single line's quads stand on y = 0 and are as high as the font size, so the top moves to
    // 2 once the new size is used.
    EXPECT_FLOAT_EQ(extentOf(f.text.getShell()->vertices).maxY, 2.0f);
}

TEST(GvText, StyleWordsAndFamiliesChooseTheFont)
{
    struct Case {
        const wchar_t* style;
        std::initializer_list<const wchar_t*> family;
        int weight;
        bool italic;
        const wchar_t* face;
    };
    // In both rows with two families the second one gives the face: TYPEWRITER becomes Courier
    // New, while a name that stands for no known family is passed on as it is. WEIGHT takes its
    // number from the next word, and BOLD equals 700.
    const Case cases[] = {
        {L"BOLD ITALIC", {L"SERIF"}, 700, true, L"Times New Roman"},
        {L"WEIGHT 300", {L"SANS"}, 300, false, L"Arial"},
        {L"PLAIN", {L"No Such Face", L"TYPEWRITER"}, 400, false, L"Courier New"},
        {L"PLAIN", {L"Other", L"Unknown"}, 400, false, L"Unknown"},
    };
    for (const Case& c : cases) {
        GvNodeHandle held(new GvFontStyle);
        auto& style = static_cast<GvFontStyle&>(*held);
        style.style.setValue(c.style);
        setStrings(style.family, c.family);
        const GTextFont font = GvText::describeFont(&style);
        EXPECT_EQ(font.font.lfWeight, c.weight) << c.style;
        EXPECT_EQ(font.font.lfItalic != 0, c.italic) << c.style;
        EXPECT_STREQ(font.font.lfFaceName, c.face) << c.style;
    }
    GvNodeHandle held(new GvFontStyle);
    auto& style = static_cast<GvFontStyle&>(*held);
    // EXTRUDE wins when both words are given, so such text must not ask for a font texture.
    style.style.setValue(L"USE_TEXTURE EXTRUDE");
    EXPECT_FALSE(GvText::describeFont(&style).useTexture);
}

TEST(GvText, GridFontMapsCharactersIntoItsCells)
{
    struct Case {
        const wchar_t* family;
        int columns;
        int rows;
    };
    // A grid of no columns or rows keeps 16 x 16.
    for (const Case& c : {Case{L"TEXTURE 32 127 16 8 1.0 0 0", 16, 8}, Case{L"TEXTURE 32 127 0 0 1 0 0", 16, 16}}) {
        TextFixture f;
        setStrings(f.text.string, {L"A"});
        setStrings(f.style.family, {c.family});
        GShell* shell = f.build();
        ASSERT_NE(shell, nullptr);
        ASSERT_EQ(shell->vertices.getCount(), 4);
        // 'A' is cell 33: column 1, row 2.
        const float inset = 1.0f / 511.0f;
        // The family starts at character 32, so 'A' (65) is cell 33 = 2 * 16 + 1. Rows count down
        // from the top while t grows upwards, so the lower edge of row 2 is 1 - 3 / rows. For 16 x
        // 8 cells that gives s0 = 0.0625 and t0 = 0.625.
        const float s0 = 1.0f / c.columns;
        const float t0 = 1.0f - 3.0f / c.rows;
        const PointArray& tex = shell->texCoords[0];
        ASSERT_EQ(tex.getCount(), 4);
        EXPECT_FLOAT_EQ(tex[0].x, s0);
        EXPECT_FLOAT_EQ(tex[0].y, t0);
        // Corner 2 is opposite corner 0. Only this far side is pulled in by the inset, which keeps
        // the quad from reaching the first texels of the neighbouring cell; the near side lies
        // exactly on the cell's edge.
        EXPECT_FLOAT_EQ(tex[2].x, s0 + 1.0f / c.columns - inset);
        EXPECT_FLOAT_EQ(tex[2].y, t0 + 1.0f / c.rows - inset);
        EXPECT_FLOAT_EQ(shell->vertices[2].x, 1.0f);
        EXPECT_FLOAT_EQ(shell->vertices[2].y, 1.0f);
    }
}

// A length of 2 squeezes the line of 4 to 0..2, and a maxExtent of 1 scales it to 0..1.
// Justification then shifts the line by its width: by half for MIDDLE, giving -2..2, and by all of
// it for END, giving -4..0.
TEST(GvText, LengthMaxExtentAndJustificationPlaceTheLines)
{
    struct Case {
        float length;
        float maxExtent;
        const wchar_t* justify;
        float minX;
        float maxX;
    };
    // "ABCD" in a grid of width factor 1 is 4 wide.
    const Case cases[] = {
        {0.0f, 0.0f, L"BEGIN", 0.0f, 4.0f}, {2.0f, 0.0f, L"BEGIN", 0.0f, 2.0f}, {0.0f, 1.0f, L"BEGIN", 0.0f, 1.0f},
        {0.0f, 0.0f, L"MIDDLE", -2.0f, 2.0f}, {0.0f, 0.0f, L"END", -4.0f, 0.0f},
    };
    for (const Case& c : cases) {
        TextFixture f;
        setStrings(f.text.string, {L"ABCD"});
        setStrings(f.style.family, {L"TEXTURE 32 127 16 8 1.0 0 0"});
        setStrings(f.style.justify, {c.justify});
        // A length of 0 in the table stands for an empty field, which leaves the line at its
        // natural width.
        if (c.length > 0.0f)
            f.text.length.setValues(1, &c.length);
        f.text.maxExtent.setValue(c.maxExtent);
        GShell* shell = f.build();
        ASSERT_NE(shell, nullptr);
        const Extent e = extentOf(shell->vertices);
        EXPECT_FLOAT_EQ(e.minX, c.minX) << c.length << " " << c.maxExtent << " " << c.justify;
        EXPECT_FLOAT_EQ(e.maxX, c.maxX) << c.length << " " << c.maxExtent << " " << c.justify;
    }
}

TEST(GvText, WrappingEndsWithOneCharacterPerLineWhenEachIsTooWide)
{
    struct Case {
        std::initializer_list<const wchar_t*> justify;
        int quads;
    };
    // With WRAP each M gets a line of its own; without it the rest of the string is dropped.
    for (const Case& c : {Case{{L"BEGIN", L"FIRST", L"WRAP"}, 3}, Case{{L"BEGIN"}, 1}}) {
        TextFixture f;
        setStrings(f.text.string, {L"MMM"});
        setStrings(f.style.family, {L"TEXTURE 32 127 16 8 1.0 0 0"});
        setStrings(f.style.justify, c.justify);
        // The limit of 0.1 is narrower than one cell of width 1, so no character fits. The layout
        // must still place one character on each line, or wrapping would never get through the
        // string.
        f.text.maxSize.setValue(Point2d<float>{0.1f, 0.0f});
        GShell* shell = f.build();
        ASSERT_NE(shell, nullptr);
        ASSERT_EQ(shell->vertices.getCount(), 4 * c.quads);
        // Vertex 4 * q is the lower left corner of quad q. Each wrapped line begins again at x =
        // 0, one unit lower than the last: y is 0, -1, -2.
        for (int q = 0; q < c.quads; ++q) {
            EXPECT_FLOAT_EQ(shell->vertices[4 * q].x, 0.0f);
            EXPECT_FLOAT_EQ(shell->vertices[4 * q].y, -float(q));
        }
    }
}

TEST(GvText, QuadraticSegmentsSubdivideByGlyphScale)
{
    // One contour: start (0, 0), a spline through control (1, 1) to (2, 0).
    std::vector<uint8_t> bytes(sizeof(TTPOLYGONHEADER) + 4 + 2 * sizeof(POINTFX));
    // The first field is the byte size of the whole contour, header and curve records together,
    // which is how a reader of the buffer knows where the contour ends.
    TTPOLYGONHEADER header{uint32_t(bytes.size()), TT_POLYGON_TYPE,
                           {GGlyphOutline::toFixed(0), GGlyphOutline::toFixed(0)}};
    std::memcpy(bytes.data(), &header, sizeof header);
    // A curve record is two 16-bit words, the kind and the number of points, with the points right
    // behind them. The pieces are copied in as bytes because the buffer is a plain byte array.
    const uint16_t record[2] = {TT_PRIM_QSPLINE, 2};
    std::memcpy(bytes.data() + sizeof header, record, 4);
    const POINTFX points[2] = {{GGlyphOutline::toFixed(1), GGlyphOutline::toFixed(1)},
                               {GGlyphOutline::toFixed(2), GGlyphOutline::toFixed(0)}};
    std::memcpy(bytes.data() + sizeof header + 4, points, sizeof points);
    struct Case {
        float scale;
        int points;
    };
    // The expected counts are the start point plus one vertex per segment. A scale of 0.1 gives
    // four segments and 0.0133 gives two; the smaller 0.005 still gives two, so small glyphs keep
    // some curve.
    for (const Case& c : {Case{0.0133f, 1 + 2}, Case{0.1f, 1 + 4}, Case{0.005f, 1 + 2}}) {
        GOutlineGeometry geometry;
        GGlyphOutline::outlineToShell(bytes.data(), uint32_t(bytes.size()), c.scale, 0.0f, 0.0f, false, geometry);
        EXPECT_EQ(geometry.vertices.getCount(), c.points) << c.scale;
        // The last vertex must be the spline's own end point (2, 0) times the scale, however many
        // segments were used.
        EXPECT_FLOAT_EQ(geometry.vertices[geometry.vertices.getCount() - 1].x, 2.0f * c.scale);
    }
    // The two values have different signs, so the midpoint must carry the sign across the integer
    // and fraction parts: (1.5 - 0.5) / 2 = 0.5.
    EXPECT_DOUBLE_EQ(GGlyphOutline::fromFixed(GGlyphOutline::fixedMidpoint(GGlyphOutline::toFixed(1.5),
                                                                          GGlyphOutline::toFixed(-0.5))),
                     0.5);
}

TEST(GvText, TheLetterOGivesAFaceAndAHole)
{
    LOGFONTW description;
    wcsncpy(description.lfFaceName, L"Times New Roman", 31);
    description.lfHeight = GvText::kOutlineFontHeight;
    HDC dc = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
    HFONT font = CreateFontIndirectW(&description);
    ASSERT_NE(font, nullptr);
    SelectObject(dc, font);
    GOutlineGeometry geometry;
    float x = 0.0f;
    float y = 0.0f;
    float maxWidth = 0.0f;
    GGlyphOutline::LineStyle line;
    GGlyphOutline::layoutOutlineLine(dc, L"o\n", x, y, line, geometry, maxWidth);
    // The outer contour of the letter gives a face with a positive count and the inner one a hole
    // with a negative count.
    EXPECT_EQ(faceKinds(geometry.faces), std::make_pair(1, 1));
    EXPECT_GT(maxWidth, 0.3f);
    EXPECT_LT(maxWidth, 1.0f);
    // Laying out the line moves the pen down by one line, 75 * 0.0133 = 0.9975 units, and leaves
    // the new position in y for the next line.
    EXPECT_FLOAT_EQ(y, -75 * 0.0133f);
    SelectObject(dc, static_cast<HFONT>(nullptr));
    DeleteObject(font);
    DeleteDC(dc);
}

TEST(GvText, OutlineStylesGiveFilledOutlinedAndExtrudedGlyphs)
{
    struct Case {
        const wchar_t* style;
        bool polyline;
        float depth;
    };
    for (const Case& c : {Case{L"PLAIN", false, 0.0f}, Case{L"OUTLINE", true, 0.0f}, Case{L"EXTRUDE", false, 1.0f}}) {
        TextFixture f;
        setStrings(f.text.string, {L"MO"});
        f.style.style.setValue(c.style);
        GShell* shell = f.build();
        ASSERT_NE(shell, nullptr) << c.style;
        EXPECT_EQ(shell->isPolylineShell(), c.polyline) << c.style;
        ASSERT_GT(shell->faces.getCount(), 0) << c.style;
        const Extent e = extentOf(shell->vertices);
        // Only EXTRUDE gives the glyphs depth; filled and outlined text lies in one plane.
        EXPECT_FLOAT_EQ(e.maxZ - e.minZ, c.depth) << c.style;
        EXPECT_GT(e.maxX, 1.0f) << c.style;
        EXPECT_LT(e.maxX, 2.5f) << c.style;
        // Filled and extruded shells are already triangulated: each face is a 3 followed by three
        // indices, so a step of 4 lands on the counts. Outline shells hold polylines of varying
        // length and cannot be walked this way.
        if (!c.polyline) {
            // Triangles only.
            for (int32_t at = 0; at < shell->faces.getCount(); at += 4)
                ASSERT_EQ(shell->faces[at], 3) << c.style;
        }
        EXPECT_FALSE(f.text.solid.getValue());
    }
}

TEST(GvText, ExtrudingASquareGivesFourSidesAndTwoCaps)
{
    GOutlineGeometry square;
    square.vertices.append({0, 0, 0});
    square.vertices.append({1, 0, 0});
    square.vertices.append({1, 1, 0});
    square.vertices.append({0, 1, 0});
    const int32_t face[5] = {4, 0, 1, 2, 3};
    square.faces.appendItems(5, face);
    const Point3<float> offsets[2] = {{0, 0, 0}, {0, 0, 1}};
    // The offsets are the places of the cross-section along the path. Two of them, at z = 0 and z
    // = 1, give one side per edge of the square (4) plus a cap at each end (2).
    const GOutlineGeometry solid = GGlyphOutline::extrudeShell(square, 0xb300, offsets, 2);
    EXPECT_EQ(faceKinds(solid.faces), std::make_pair(6, 0));
    EXPECT_EQ(solid.texCoords.getCount(), solid.vertices.getCount());
    const Extent e = extentOf(solid.vertices);
    EXPECT_FLOAT_EQ(e.maxZ, 1.0f);

    Array<int32_t> inverted;
    const int32_t withHole[10] = {4, 0, 1, 2, 3, -3, 4, 5, 6};
    Array<int32_t> list;
    list.appendItems(9, withHole);
    // Inverting changes the sign of each count, so outer faces become holes and holes become outer
    // faces; the indices and their order stay as they are.
    GGlyphOutline::invertFaces(list, inverted);
    const int32_t expected[] = {-4, 0, 1, 2, 3, 3, 4, 5, 6};
    ASSERT_EQ(inverted.getCount(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(inverted[i], expected[i]);
}

TEST(GvText, NoStringsOrNoBrowserBuildNothing)
{
    TextFixture f;
    EXPECT_EQ(f.build(), nullptr);
    setStrings(f.text.string, {L"A"});
    // This traversal has no browser. Although the text now has a string, the build must return 0
    // and leave no shell.
    GTraversal alone;
    EXPECT_EQ(f.text.buildShell(alone), 0);
    EXPECT_EQ(f.text.getShell(), nullptr);
}

TEST(GvText, TheBoxTraversalMeasuresTheBuiltText)
{
    // Before the first frame the camera's clip planes come from the world's box: the text must be in it.
    TextFixture f;
    setStrings(f.text.string, {L"AB"});
    setStrings(f.style.family, {L"TEXTURE 32 127 16 8 1.0 0 0"});
    GBBoxTraversal boxes;
    boxes.browser = &f.browser;
    boxes.initStacks();
    // There is no build before this call: the box traversal has to build the text itself before it
    // can measure it. "AB" is two cells of width 1, so the box ends at x = 2.
    f.text.doBBox(boxes);
    ASSERT_NE(f.text.getShell(), nullptr);
    EXPECT_FALSE(boxes.worldBox.isEmpty());
    EXPECT_FLOAT_EQ(boxes.worldBox.maximum.x, 2.0f);
}

TEST(GvText, CollisionPicksPassThroughText)
{
    struct Case {
        int32_t mode;
        size_t hits;
    };
    for (const Case& c : {Case{GRaySelectTraversal::kPickPointer, 1u}, Case{GRaySelectTraversal::kPickPlain, 1u},
                          Case{GRaySelectTraversal::kPickCollision, 0u}}) {
        TextFixture f;
        setStrings(f.text.string, {L"A"});
        setStrings(f.style.family, {L"TEXTURE 32 127 16 8 1.0 0 0"});
        GRaySelectTraversal pick;
        pick.browser = &f.browser;
        pick.initStacks();
        pick.pickMode = c.mode;
        // The ray runs along z through (0.4, 0.5), inside the unit quad of the single character,
        // so only the pick mode can decide whether there is a hit.
        pick.setRay({0.4f, 0.5f, 5.0f}, {0.4f, 0.5f, -5.0f});
        f.text.traverse(pick);
        EXPECT_EQ(pick.hits.size(), c.hits) << c.mode;
    }
}

// Filled text placed from the world's glyphs lies where the outline build puts its vertices: the same
// justification, line stretch, text squeeze and directions.
TEST(GvText, PlacedGlyphsLieWhereTheShellOfTheTextLies)
{
    struct Case {
        std::initializer_list<const wchar_t*> strings;
        std::initializer_list<const wchar_t*> justify;
        std::vector<float> lengths;
        float maxExtent;
        bool leftToRight;
    };
    // The rows cover one and two lines, each justification, lengths that differ by line, a
    // maxExtent narrower than the text, and right to left with and without a length.
    const Case cases[] = {
        {{L"Ab o"}, {L"BEGIN"}, {}, 0.0f, true},
        {{L"Ab o", L"xyz"}, {L"MIDDLE"}, {}, 0.0f, true},
        {{L"Ab o", L"xyz"}, {L"END"}, {2.0f, 0.5f}, 0.0f, true},
        {{L"Wide text", L"W"}, {L"BEGIN"}, {}, 1.0f, true},
        {{L"Ab\ro"}, {L"BEGIN"}, {}, 0.0f, false},
        {{L"Ab o", L"xyz"}, {L"MIDDLE"}, {2.0f, 0.5f}, 0.0f, false},
    };
    for (const Case& c : cases) {
        TextFixture f;
        setStrings(f.text.string, c.strings);
        setStrings(f.style.justify, c.justify);
        f.text.length.setValues(int32_t(c.lengths.size()), c.lengths.data());
        f.text.maxExtent.setValue(c.maxExtent);
        f.style.leftToRight.setValue(c.leftToRight);
        // Outlines are laid out by the line layout of glyph outlines, and lie where the filled glyphs do.
        f.style.style.setValue(L"OUTLINE");
        GShell* shell = f.build();
        ASSERT_NE(shell, nullptr);
        const BBox whole = shell->boundingBox();
        f.style.style.setValue(L"PLAIN");
        // Dropping the outline shell lets the checks below show that the box traversal places
        // glyphs without making a shell of its own.
        f.text.setShell(nullptr);

        GBBoxTraversal boxes;
        boxes.browser = &f.browser;
        boxes.initStacks();
        f.text.traverse(boxes);
        ASSERT_TRUE(f.text.hasPlacedGlyphs());
        EXPECT_EQ(f.text.getShell(), nullptr);
        const BBox placed = f.text.placedBox();
        const std::wstring label = *c.strings.begin();
        // Only x and y are compared, since the text is flat here.
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(placed.minimum[i], whole.minimum[i], 1e-4f) << label << " axis " << i;
            EXPECT_NEAR(placed.maximum[i], whole.maximum[i], 1e-4f) << label << " axis " << i;
        }

        // One shell of the filled text (for picks, textures, transparency) copies the placed glyphs.
        GShell* filled = f.build();
        ASSERT_NE(filled, nullptr);
        ASSERT_TRUE(f.text.hasPlacedGlyphs());
        // The shell must hold one copy of the glyph's vertices for each place, so a glyph used
        // twice counts twice.
        int32_t vertices = 0;
        for (const GPlacedGlyph& place : f.text.placedGlyphs())
            vertices += static_cast<GShell*>(place.glyph->shell.get())->getVertexCount();
        EXPECT_EQ(filled->getVertexCount(), vertices) << label;
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(filled->boundingBox().minimum[i], placed.minimum[i], 1e-4f) << label << " axis " << i;
            EXPECT_NEAR(filled->boundingBox().maximum[i], placed.maximum[i], 1e-4f) << label << " axis " << i;
        }
    }
}

// Right to left each glyph lies left of the one before it, none over another: the line is as wide as the
// same line left to right and ends at the origin, in the outline and in the placed glyphs.
TEST(GvText, RightToLeftGlyphsLieSideBySideLeftOfTheOrigin)
{
    for (const wchar_t* style : {L"OUTLINE", L"PLAIN"}) {
        BBox boxes[2];
        for (const bool leftToRight : {true, false}) {
            TextFixture f;
            setStrings(f.text.string, {L"Hello"});
            f.style.leftToRight.setValue(leftToRight);
            f.style.style.setValue(style);
            GShell* shell = f.build();
            ASSERT_NE(shell, nullptr) << style;
            boxes[leftToRight ? 0 : 1] = shell->boundingBox();
        }
        const BBox& ltr = boxes[0];
        const BBox& rtl = boxes[1];
        // The boxes bound the drawn outlines, not the advance widths. Reversing the order puts
        // other glyphs at the two ends, so widths and edges agree only to within a small margin.
        EXPECT_NEAR(rtl.maximum.x - rtl.minimum.x, ltr.maximum.x - ltr.minimum.x, 0.05f) << style;
        EXPECT_LT(rtl.maximum.x, 0.05f) << style;
        EXPECT_GT(ltr.minimum.x, -0.05f) << style;
    }
}

// Every Text of a world takes a glyph from one cache: one glyph per character, font and size, whichever
// Text asks; a Text holds only places.
TEST(GvText, TextsShareOneGlyphPerCharacterFontAndSize)
{
    RecordingBrowserServices browser;
    GlyphServices services;
    browser.textureServices = &services;
    std::vector<TextFixture> texts(3);
    setStrings(texts[0].text.string, {L"AAB"});
    setStrings(texts[1].text.string, {L"BA"});
    setStrings(texts[2].text.string, {L"A"});
    texts[2].style.size.setValue(2.0f);
    GBBoxTraversal boxes;
    boxes.browser = &browser;
    boxes.initStacks();
    // The traversal carries the shared browser, so each text reaches the same cache; the browser
    // inside each fixture is not used here.
    for (TextFixture& f : texts)
        f.text.traverse(boxes);
    const auto& first = texts[0].text.placedGlyphs();
    const auto& second = texts[1].text.placedGlyphs();
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(second.size(), 2u);
    // Comparing addresses shows the sharing: both A's of "AAB" and the A of "BA" are one cache
    // entry, and so are the two B's.
    EXPECT_EQ(first[0].glyph, first[1].glyph);
    EXPECT_EQ(first[0].glyph, second[1].glyph);
    EXPECT_EQ(first[2].glyph, second[0].glyph);
    EXPECT_NE(first[0].glyph, first[2].glyph);
    ASSERT_EQ(texts[2].text.placedGlyphs().size(), 1u);
    // The same letter at size 2 is a separate entry, because the size is part of what identifies a
    // glyph.
    EXPECT_NE(texts[2].text.placedGlyphs()[0].glyph, first[0].glyph);
}

TEST(GvText, CharactersPastTheLimitAreNotLaidOutWithOneMessage)
{
    TextFixture f;
    testsupport::RecordingReporter reporter;
    f.browser.reporter = &reporter;
    // The limit counts characters over all strings together: 100000 + 7 from this one and 4 from
    // "more" make the 100011 of the message.
    const std::wstring many(size_t(GvText::kMaxCharacters) + 7, L'l');
    setStrings(f.text.string, {many.c_str(), L"more"});
    GBBoxTraversal boxes;
    boxes.browser = &f.browser;
    boxes.initStacks();
    f.text.traverse(boxes);
    EXPECT_EQ(int64_t(f.text.placedGlyphs().size()), GvText::kMaxCharacters);
    // The new strings are laid out again and are still too long (100007 + 5), but the text has
    // already reported. The one message therefore keeps the first count.
    setStrings(f.text.string, {many.c_str(), L"again"});
    f.text.traverse(boxes);
    const auto errors = reporter.texts(testsupport::Level::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(L"100011 characters; only the first 100000 are laid out"), std::wstring::npos)
        << errors[0];
}

// A ray through placed text picks it from a shell made then; a ray beside it makes no shell.
TEST(GvText, PlacedTextIsPickedThroughItsBox)
{
    TextFixture f;
    // The stem of this letter fills the centre of its box, so a ray through the centre meets the
    // glyph itself and not a gap in it.
    setStrings(f.text.string, {L"I"});
    GBBoxTraversal boxes;
    boxes.browser = &f.browser;
    boxes.initStacks();
    f.text.traverse(boxes);
    ASSERT_TRUE(f.text.hasPlacedGlyphs());
    const BBox box = f.text.placedBox();
    const Point3<float> centre = (box.minimum + box.maximum) * 0.5f;
    struct Case {
        float dx;
        size_t hits;
        bool shell;
    };
    // Both cases use the same text, so the miss runs first, while there is no shell; a shell made
    // for the hit could otherwise be seen by the check of the miss.
    for (const Case& c : {Case{10.0f, 0u, false}, Case{0.0f, 1u, true}}) {
        GRaySelectTraversal pick;
        pick.browser = &f.browser;
        pick.initStacks();
        pick.pickMode = GRaySelectTraversal::kPickPlain;
        // The I's stem at the centre of its box.
        const float x = box.minimum.x + (box.maximum.x - box.minimum.x) * 0.5f + c.dx;
        pick.setRay({x, centre.y, 5.0f}, {x, centre.y, -5.0f});
        f.text.traverse(pick);
        EXPECT_EQ(pick.hits.size(), c.hits) << c.dx;
        EXPECT_EQ(f.text.getShell() != nullptr, c.shell) << c.dx;
        EXPECT_TRUE(f.text.hasPlacedGlyphs());
    }
}

// What a Text makes is charged to the world's budget: past it the text is not drawn, with one message.
TEST(GvText, TextPastTheWorldsMemoryLimitIsNotDrawn)
{
    struct Case {
        const wchar_t* style;
        int64_t limit;
        bool drawn;
    };
    const Case cases[] = {
        // "Hello" takes some 21 KB filled, 32 KB outlined, 91 KB extruded.
        {L"PLAIN", 48 << 10, true},
        {L"PLAIN", 1 << 10, false},
        {L"OUTLINE", 48 << 10, true},
        {L"EXTRUDE", 10 << 20, true},
        // An extruded shell is measured before it is made, several times its filled glyphs.
        {L"EXTRUDE", 48 << 10, false},
    };
    for (const Case& c : cases) {
        TextFixture f;
        testsupport::RecordingReporter reporter;
        f.browser.reporter = &reporter;
        GlyphServices services;
        // The budget belongs to the cache, so the limit covers the glyphs and the shells of the
        // texts that use these services.
        services.glyphs = std::make_shared<GGlyphCache>(std::make_shared<GvMemoryBudget>(c.limit));
        f.browser.textureServices = &services;
        setStrings(f.text.string, {L"Hello"});
        f.style.style.setValue(GString(c.style));
        GBBoxTraversal boxes;
        boxes.browser = &f.browser;
        boxes.initStacks();
        f.text.traverse(boxes);
        // Filled text shows up as placed glyphs and the other styles as a shell, so either one
        // counts as drawn.
        const bool drawn = f.text.getShell() != nullptr || !f.text.placedGlyphs().empty();
        EXPECT_EQ(drawn, c.drawn) << c.style << " " << c.limit;
        const auto errors = reporter.texts(testsupport::Level::Error);
        EXPECT_EQ(errors.size(), c.drawn ? 0u : 1u) << c.style << " " << c.limit;
        if (!c.drawn && !errors.empty()) {
            // A node that was not read has no line to name.
            EXPECT_EQ(errors[0].rfind(L"Text: ", 0), 0u) << errors[0];
            EXPECT_NE(errors[0].find(L"the world's memory limit"), std::wstring::npos) << errors[0];
        }
        // A refused build must not leave the budget over its limit either.
        EXPECT_LE(services.glyphs->budget()->charged(), c.limit);
        // A second traversal tries the refused text again or skips it, but must not repeat the
        // message.
        f.text.traverse(boxes);
        EXPECT_EQ(reporter.texts(testsupport::Level::Error).size(), c.drawn ? 0u : 1u) << c.style;
    }
}

// A world of many fonts keeps only a few open; the glyphs of a closed one stay, and it opens again for new
// ones.
TEST(GGlyphCache, ManyFontsKeepTheirGlyphsWithFewOpen)
{
    GGlyphCache cache(nullptr);
    LOGFONTW font = GvText::describeFont(nullptr).font;
    std::vector<const GCachedGlyph*> first;
    // Only the height differs between the fonts, which is enough to make them distinct. Four more
    // than may be open at once forces earlier ones to be closed.
    for (int32_t i = 0; i < int32_t(GGlyphCache::kMaxOpenFonts) + 4; ++i) {
        font.lfHeight = 40 + i;
        const GCachedGlyph* glyph = cache.glyph(font, L'A', 0.01f);
        ASSERT_NE(glyph, nullptr) << i;
        ASSERT_NE(glyph->shell.get(), nullptr) << i;
        first.push_back(glyph);
    }
    for (int32_t i = 0; i < int32_t(first.size()); ++i) {
        font.lfHeight = 40 + i;
        // The entry must be the very same object, so closing a font may neither drop its glyphs
        // nor move them in memory. Asking for 'B' next needs an outline that was never read, which
        // makes a closed font open again.
        EXPECT_EQ(cache.glyph(font, L'A', 0.01f), first[size_t(i)]) << i;
        const GCachedGlyph* other = cache.glyph(font, L'B', 0.01f);
        ASSERT_NE(other, nullptr) << i;
        EXPECT_NE(other->shell.get(), nullptr) << i;
    }
    // Two glyphs per font, A and B: the repeated requests for A added nothing.
    EXPECT_EQ(cache.glyphCount(), 2 * first.size());
}
