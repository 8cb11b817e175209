/*
 * Lays out the strings of a text node and draws, picks and measures them. build picks one of five
 * forms: quads over a character grid, quads over a font atlas, places that refer to cached glyphs,
 * those glyphs copied into one shell, or outlines laid out afresh. Render and box walks first let
 * the check methods drop a stale result, then build if nothing is left, and read the mode flags
 * after that, since a build may change them. The memory of shells and places is charged to a glyph
 * cache that may be shared, so whatever drops a result also gives its charge back.
 */
#include "nodes/text/GvText.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cwchar>
#include <string>
#include <vector>

#include "geometry/GBuildShellTraversal.h"
#include "geometry/GGluTessellator.h"
#include "geometry/GPolyline.h"
#include "geometry/GShell.h"
#include "nodes/geometry3d/GvPrimitiveHooks.h"
#include "nodes/rendering/GvVertexSetSupport.h"
#include "nodes/text/GGlyphCache.h"
#include "nodes/text/GGlyphOutline.h"
#include "nodes/shape/GvAppearance.h"
#include "nodes/text/GvFontStyle.h"
#include "nodes/texturing/GvFontTexture.h"
#include "platform/win32/DibSection.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GRaySelectTraversal.h"
#include "traversal/GRenderState.h"
#include "traversal/GglRenderTraversal.h"
#include "traversal/GvAppearanceApply.h"
#include "vrml/GTraversal.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvTextureServices.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvMemoryBudget.h"
#include "vrml/GvTextParser.h"
#include "base/Matrix.h"
#include "io/GReporter.h"

RT_DEFINE_TYPE(GvText, GvGeometryNode)
GV_DEFINE_FIELD_TABLE(GvText)

namespace {

// Pairs a name that FontStyle's language may hold with the character set code that describeFont
// stores in lfCharSet.
struct CharacterSet {
    const wchar_t* language;
    int code;
};

// Names are compared whole, and two spellings may share a code, as HANGEUL and HANGUL do. A name
// not listed leaves the font's character set as it was.
constexpr CharacterSet kCharacterSets[] = {
    {L"ANSI", 0},      {L"DEFAULT", 1},      {L"SYMBOL", 2},     {L"SHIFTJIS", 128},   {L"HANGEUL", 129},
    {L"HANGUL", 129},  {L"GB2312", 134},     {L"CHINESEBIG5", 136}, {L"OEM", 255},     {L"JOHAB", 130},
    {L"HEBREW", 177},  {L"ARABIC", 178},     {L"GREEK", 161},    {L"TURKISH", 162},    {L"VIETNAMESE", 163},
    {L"THAI", 222},    {L"EASTEUROPE", 238}, {L"RUSSIAN", 204},  {L"MAC", 77},         {L"BALTIC", 186},
};

// Gives callers a string that is never null, since they pass the result straight to wcslen, wcsstr
// and std::wstring, none of which accept null.
const wchar_t* textOf(const GString& s)
{
    return s.text() != nullptr ? s.text() : L"";
}

void setFace(LOGFONTW& font, const std::wstring& face)
{
    // The whole array is cleared first and at most 31 characters are copied, so the last of its 32
    // places stays zero and ends even a name that was cut short.
    std::fill(std::begin(font.lfFaceName), std::end(font.lfFaceName), L'\0');
    wcsncpy(font.lfFaceName, face.c_str(), 31);
}

int32_t answerShown(const LOGFONTW*, const TEXTMETRICW*, uint32_t, intptr_t)
{
    // EnumFontFamiliesExW returns the last value of its callback, so a result of 2 tells
    // faceExists that at least one matching font was reported. Being nonzero, it also lets the
    // enumeration go on.
    return 2;
}

bool faceExists(const std::wstring& face, uint8_t charSet)
{
    LOGFONTW query;
    setFace(query, face);
    query.lfCharSet = charSet;
    HDC screen = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
    const int32_t result = EnumFontFamiliesExW(screen, &query, &answerShown, 0, 0);
    if (screen)
        DeleteDC(screen);
    return result == 2;
}

// The number after word in text, when both are there.
bool numberAfter(const wchar_t* text, const wchar_t* word, int& value)
{
    // The number may follow the word after blanks: in "BOLD WEIGHT 300" the search for WEIGHT
    // gives 300. Where the word or the number is absent the result is false and value keeps what
    // it had.
    const wchar_t* at = std::wcsstr(text, word);
    return at != nullptr && std::swscanf(at + std::wcslen(word), L"%d", &value) == 1;
}

// Whether the walk draws into a 2D layer or a 2D world.
bool drawsFlat(const GTraversal& traversal)
{
    const auto* render = rtCast<GRenderTraversal>(&traversal);
    return render != nullptr && render->flatLayers > 0;
}

bool prefersFontTextures(GvBrowserServices& browser, bool flat)
{
    // Without texture services the answer is false, and the text is then built from glyph shapes
    // unless its style asks for a texture.
    const GvTextureServices* services = browser.getTextureServices();
    return services != nullptr && (flat ? services->prefersFontTextures2D() : services->prefersFontTextures());
}

// One four-cornered face with its texture coordinates.
void appendQuad(GOutlineGeometry& out, const Point3<float> (&corners)[4], const Point3<float> (&texCoords)[4])
{
    // Face indices count from the start of the shared vertex array, so base has to be read before
    // the corners go in. With 8 vertices present the face becomes 4, 8, 9, 10, 11: the corner
    // count, then the corners.
    const int32_t base = out.vertices.getCount();
    out.vertices.appendItems(4, corners);
    out.texCoords.appendItems(4, texCoords);
    const int32_t face[5] = {4, base, base + 1, base + 2, base + 3};
    out.faces.appendItems(5, face);
}

void boxOf(const PointArray& points, Point3<float>& low, Point3<float>& high)
{
    // The box starts inside out so that the first point sets both ends. With no points it stays
    // so, and callers must cope with a low end above the high one.
    low = {FLT_MAX, FLT_MAX, FLT_MAX};
    high = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (const Point3<float>& p : points) {
        for (int i = 0; i < 3; ++i) {
            low[i] = std::min(low[i], p[i]);
            high[i] = std::max(high[i], p[i]);
        }
    }
}

}  // namespace

GvText::GvText()
{
    solid.setValue(false);
    solid.setDefault(true);
    // Negative sizes mean no limit: layoutQuads wraps and cuts off lines only for values above
    // zero.
    maxSize.setValue(Point2d<float>{-1.0f, -1.0f});
    maxSize.setDefault(true);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 4, 4, 4, 2);
    table.addFieldWithCodes(L"string", string, GvFieldEntry::kExposedField, 0, 0, 0, 0, -1);
    table.addFieldWithCodes(L"length", length, GvFieldEntry::kExposedField, 0, 1, 1, 1, 0, 11, 0, 7, -1, 0.0f);
    table.addFieldWithCodes(L"fontStyle", fontStyle, GvFieldEntry::kExposedField, 0, 2, 2, 2, -1, 0, 0, -1, 20);
    table.addFieldWithCodes(L"maxExtent", maxExtent, GvFieldEntry::kExposedField, 0, 3, 3, 3, 1, 11, 0, 7, -1,
                            0.0f);
    table.addField(L"metadata", metadata, GvFieldEntry::kExposedField, nullptr, GvFieldEntry::kX3dField);
    table.addField(L"solid", solid, GvFieldEntry::kExposedField, nullptr, GvFieldEntry::kX3dField);
    table.addField(L"useTransparentQuality", useTransparentQuality, GvFieldEntry::kExposedField);
    table.addField(L"maxSize", maxSize, GvFieldEntry::kExposedField);
    table.completeCoding();
}

GvText::~GvText()
{
    // The cache can outlive this node, so both charges are returned here, while glyphs_ still
    // holds it.
    dropPlaced();
    if (glyphs_)
        glyphs_->release(shellCharge_);
}

// Forgets the shell and the places together with their charges, but builds nothing; the next
// render or box walk does that. The held font texture and the mode flags stay, so the next build
// can go on with the same atlas.
void GvText::dropBuilt()
{
    setShell(nullptr);
    // Taking the charge and setting it to zero in one step keeps a second call from giving the
    // same bytes back twice.
    if (glyphs_)
        glyphs_->release(std::exchange(shellCharge_, 0));
    dropPlaced();
}

int32_t GvText::fieldChanged(GvField* field)
{
    // These two fields have no part in the layout; a change to any other one makes the built text
    // stale.
    if (field != &metadata && field != &useTransparentQuality)
        dropBuilt();
    return GvGeometryNode::fieldChanged(field);
}

int32_t GvText::doAction(GTraversal& traversal)
{
    // The result is dropped before the base class handles the action, whatever the action is.
    dropBuilt();
    return GvGeometryNode::doAction(traversal);
}

int32_t GvText::doEvents(GTraversal& traversal)
{
    // The preloading pass builds what a render would use.
    if (getShell() == nullptr && !placedBuilt_ && traversal.preloadInlines)
        build(traversal, true);
    return 0;
}

void GvText::dropPlaced()
{
    if (glyphs_)
        glyphs_->release(placedCharge_);
    placedCharge_ = 0;
    // Swapping with an empty vector frees the memory itself, whereas clear would keep the capacity
    // although its charge has just been returned.
    std::vector<GPlacedGlyph>().swap(placed_);
    placedBox_.setEmpty();
    placedBuilt_ = false;
}

GGlyphCache& GvText::glyphCache(GTraversal& traversal)
{
    // The cache is chosen once and then kept, so that charges go back to the cache that took them.
    // Without one from the texture services the node makes its own, under the services' memory
    // budget if there are services.
    if (!glyphs_) {
        GvTextureServices* services = traversal.browser != nullptr ? traversal.browser->getTextureServices() : nullptr;
        glyphs_ = services != nullptr ? services->glyphCache() : nullptr;
        if (!glyphs_)
            glyphs_ = std::make_shared<GGlyphCache>(services != nullptr ? services->textureMemoryBudget() : nullptr);
    }
    return *glyphs_;
}

GString GvText::where() const
{
    // Nodes made by a script or a PROTO copy have no line of their own.
    return sourceLine_ >= 0 ? GString::fromFormat(48, L"Text at line %d", int(sourceLine_)) : GString(L"Text");
}

void GvText::reportBudget(GTraversal& traversal, int64_t bytes)
{
    // The cache decides through claimReport whether this text may write the message, so texts that
    // share a cache also share that decision. Bytes are rounded up to KB (1500 gives 2), while the
    // limit is rounded down to MB.
    GGlyphCache& cache = glyphCache(traversal);
    if (!cache.claimReport())
        return;
    const int64_t limit = cache.budget() ? cache.budget()->limit() : 0;
    reportError(traversal.getReporter(),
                L"%s: its %lld KB of glyphs pass the world's memory limit of %lld MB; the text is not drawn",
                where().text(), static_cast<long long>((bytes + 1023) >> 10), static_cast<long long>(limit >> 20));
}

// Copies the strings for layout, with one allowance of characters shared by all of them and a line
// break at the end of each. The layouts rely on that break to finish the last line of a string.
std::vector<std::wstring> GvText::laidOutStrings(GTraversal& traversal)
{
    std::vector<std::wstring> strings;
    strings.reserve(size_t(string.getCount()));
    int64_t left = kMaxCharacters;
    int64_t total = 0;
    for (int32_t s = 0; s < string.getCount(); ++s) {
        const wchar_t* text = textOf(string[s]);
        const int64_t count = int64_t(std::wcslen(text));
        total += count;
        // Once the allowance is used up the later strings come out as a bare line break. They are
        // kept so that the index of a string still matches its entry in the length field. With 5
        // characters left, strings of 3 and 4 keep 3 and 2.
        strings.emplace_back(text, size_t(std::min(count, left)));
        strings.back() += L'\n';
        left -= std::min(count, left);
    }
    // The flag is set only when the limit is really passed, and then holds the message back on
    // later builds of this node.
    if (total > kMaxCharacters && !std::exchange(reportedCharacters_, true))
        reportError(traversal.getReporter(), L"%s: %lld characters; only the first %lld are laid out",
                    where().text(), static_cast<long long>(total), static_cast<long long>(kMaxCharacters));
    return strings;
}

// Translates the FontStyle fields into a Windows font description and the flags that steer build.
// Without a style the result is upright Times New Roman of normal weight.
GTextFont GvText::describeFont(const GvFontStyle* style)
{
    GTextFont result;
    LOGFONTW& font = result.font;
    setFace(font, L"Times New Roman");
    font.lfHeight = kOutlineFontHeight;
    font.lfWeight = FW_NORMAL;
    font.lfOutPrecision = 7;
    font.lfQuality = 2;
    if (!style)
        return result;

    // Words are found anywhere in the style string and with case respected, so BOLDITALIC sets
    // both bold and italic.
    const wchar_t* words = textOf(style->style.getValue());
    auto has = [&](const wchar_t* word) { return std::wcsstr(words, word) != nullptr; };
    if (has(L"BOLD"))
        font.lfWeight = FW_BOLD;
    font.lfItalic = has(L"ITALIC") ? 1 : 0;
    result.underline = has(L"UNDERLINE");
    result.strikeOut = has(L"STRIKEOUT");
    font.lfUnderline = result.underline ? 1 : 0;
    font.lfStrikeOut = result.strikeOut ? 1 : 0;
    result.invert = has(L"INVERT");
    result.extrude = has(L"EXTRUDE");
    result.outline = has(L"OUTLINE");
    // Extruded and outline text needs real glyph shapes, so either word overrides the request for
    // a texture.
    result.useTexture = has(L"USE_TEXTURE") && !result.extrude && !result.outline;
    result.border = has(L"BORDER");
    result.noBlur = has(L"NOBLUR");
    int number = 0;
    // Read after BOLD, so an explicit number wins: "BOLD WEIGHT 300" ends at 300. Numbers outside
    // the range are pulled to its ends, 1200 to 1000.
    if (numberAfter(words, L"WEIGHT", number))
        font.lfWeight = std::clamp(number, 0, 1000);
    // The limit holds on both sides of zero because Windows accepts negative heights too, which
    // measure the character rather than its cell.
    if (numberAfter(words, L"HEIGHT", number))
        font.lfHeight = std::clamp(number, -kMaxFontHeight, kMaxFontHeight);

    const GString& language = style->language.getValue();
    // The character set has to be settled before the families are read, because faceExists asks
    // for a face in that set.
    if (!language.isEmpty()) {
        for (const CharacterSet& set : kCharacterSets) {
            if (language.equalsText(set.language))
                font.lfCharSet = uint8_t(set.code);
        }
    }
    // This encoding makes buildFontTexture skip its step of adding characters one at a time, which
    // runs for encoding 1.
    if (language.equalsText(L"ANSI"))
        result.encoding = 2;

    std::vector<std::wstring> faces;
    for (int32_t i = 0; i < style->family.getCount(); ++i) {
        const std::wstring entry = textOf(style->family[i]);
        const size_t texture = entry.find(L"TEXTURE");
        // An entry that begins with TEXTURE selects a character grid and ends the search through
        // the families. "TEXTURE 32 127 16 6" gives characters 32 to 127 in 16 columns and 6 rows.
        // Reading stops at the first number that is missing, so the values after it keep their
        // defaults.
        if (texture == 0) {
            GGridFont& grid = result.grid;
            std::swscanf(entry.c_str() + 7, L"%d %d %d %d %f %f %f", &grid.firstCharacter, &grid.lastCharacter,
                         &grid.columns, &grid.rows, &grid.widthFactor, &grid.characterSpacing, &grid.slant);
            // A grid of no columns or rows would divide by zero.
            if (grid.columns < 1 || grid.rows < 1) {
                grid.columns = 16;
                grid.rows = 16;
            }
            result.gridFont = true;
            break;
        }
        // Here a face name comes before the word: "Arial TEXTURE 32 255" asks for a font atlas
        // made from Arial. The blanks before the word are trimmed, since they would otherwise
        // become part of the face name. The loop goes on, so later families can still serve as
        // substitutes.
        if (texture != std::wstring::npos) {
            std::wstring face = entry.substr(0, texture);
            while (!face.empty() && face.back() == L' ')
                face.pop_back();
            GGridFont& grid = result.grid;
            grid.widthFactor = 1.0f;
            std::swscanf(entry.c_str() + texture + 7, L"%d %d %f %f %f", &grid.firstCharacter,
                         &grid.lastCharacter, &grid.widthFactor, &grid.characterSpacing, &grid.slant);
            result.fontTextureFamily = true;
            if (face.size() < 31)
                faces.push_back(face);
            continue;
        }
        // The three generic families map to faces that come with Windows. Other names are taken as
        // they are if they fit the 31 characters and the terminator of lfFaceName, and are passed
        // over if not.
        if (entry == L"SANS")
            faces.emplace_back(L"Arial");
        else if (entry == L"SERIF")
            faces.emplace_back(L"Times New Roman");
        else if (entry == L"TYPEWRITER")
            faces.emplace_back(L"Courier New");
        else if (entry.size() < 32)
            faces.push_back(entry);
    }
    // A single family is used unchecked, which leaves any substitution to Windows. Among several
    // the first installed one wins, or the last in the list if none is. With no usable family the
    // default face set above remains.
    if (faces.size() == 1) {
        setFace(font, faces[0]);
    } else if (!faces.empty()) {
        const auto found = std::find_if(faces.begin(), faces.end(),
                                        [&](const std::wstring& face) { return faceExists(face, font.lfCharSet); });
        setFace(font, found != faces.end() ? *found : faces.back());
    }
    return result;
}

GTextLayout GvText::describeLayout(const GvFontStyle* style)
{
    // Without a style the layout keeps the defaults of GTextLayout.
    GTextLayout layout;
    if (style)
        style->fillLayout(layout);
    return layout;
}

GvFontStyle* GvText::style() const
{
    // The field may hold a node that stands for another, so the effective node is what gets
    // tested. Null means no style, and callers then use defaults.
    GvNode* node = fontStyle.getValue();
    return node != nullptr ? rtCast<GvFontStyle>(node->getEffectiveNode(false)) : nullptr;
}

void GvText::checkStyle()
{
    // Setting a FontStyle field reaches no parent, so this poll has to come before any use of what
    // was built. The mark stays set until build clears it.
    if (GvFontStyle* fontStyleNode = style(); fontStyleNode && fontStyleNode->isChanged())
        dropBuilt();
}

int32_t GvText::buildShell(GTraversal& traversal)
{
    // Asks for one shell and leaves the places alone, as picking and transparent drawing need.
    return build(traversal, false);
}

// Chooses the form of the text and makes it; placed tells whether glyph places will do instead of
// a shell. The result is 0 without strings or a browser and 1 otherwise, even if the memory budget
// refused the text, so callers look at the shell or placedBuilt_ instead.
int32_t GvText::build(GTraversal& traversal, bool placed)
{
    // Places stay beside a shell made for picking or for transparent drawing.
    setShell(nullptr);
    if (glyphs_)
        glyphs_->release(std::exchange(shellCharge_, 0));
    if (placed)
        dropPlaced();
    GvFontStyle* fontStyleNode = style();
    if (fontStyleNode)
        fontStyleNode->clearChanged();
    if (string.getCount() == 0)
        return 0;
    const GTextFont font = describeFont(fontStyleNode);
    GTextLayout layout = describeLayout(fontStyleNode);
    if (traversal.browser == nullptr)
        return 0;
    builtFlat_ = drawsFlat(traversal);
    // Font texture mode is switched on here only while no font texture is held and the appearance
    // brings no texture of its own. Once on, it lasts until an outline or extruded style, a failed
    // atlas or another texture in the appearance ends it.
    if (fontTexture_.get() == nullptr && (textFlags_ & kAppearanceTexture) == 0 && !font.outline &&
        !font.extrude &&
        (font.useTexture || font.fontTextureFamily || prefersFontTextures(*traversal.browser, builtFlat_)))
        textFlags_ |= kFontTextureMode;
    if (font.outline || font.extrude)
        textFlags_ &= ~kFontTextureMode;
    layout.lineSpacing = fontStyleNode ? fontStyleNode->spacing.getValue() : 1.0f;
    // Only the quad builds wrap and limit the height.
    layout.wrapWidth = maxSize.getValue().x;
    layout.heightLimit = maxSize.getValue().y;
    const std::vector<std::wstring> strings = laidOutStrings(traversal);
    // A character grid comes before the other forms, because its glyphs are in a picture that the
    // shape supplies. If the atlas cannot be made, buildFontTexture returns false and the text
    // falls back to glyph shapes in the same build.
    if (font.gridFont) {
        buildGrid(font, layout, strings);
    } else if ((textFlags_ & kFontTextureMode) == 0 || !buildFontTexture(traversal, font, layout, strings)) {
        textFlags_ &= ~kFontTextureMode;
        // Filled text is made of the world's glyphs: placed when drawn without a texture, else copied into
        // one shell.
        const bool filled = !font.outline && !font.extrude && !font.invert;
        // Places carry no texture coordinates, so they are used only for text without a texture
        // from its appearance. Inverted, outline and extruded text cannot reuse filled glyphs as
        // they are and goes to buildOutline.
        if (filled && placed && (textFlags_ & kAppearanceTexture) == 0)
            buildPlaced(traversal, font, layout, strings);
        else if (filled)
            buildFilled(traversal, font, layout, strings, gvsets::vertexLimit(traversal));
        else
            buildOutline(traversal, font, layout, strings, gvsets::vertexLimit(traversal));
    }
    // The finished shell is charged by its real size, whatever form made it. If the cache refuses,
    // the shell is given up and the text stays undrawn; shellCharge_ is set only after a charge
    // was accepted, so no bytes are returned that were not taken.
    if (GShell* shell = getShell()) {
        const int64_t bytes = GGlyphCache::shellBytes(shell->vertices.getCount(), shell->faces.getCount());
        if (glyphCache(traversal).charge(bytes)) {
            shellCharge_ = bytes;
        } else {
            setShell(nullptr);
            reportBudget(traversal, bytes);
        }
    }
    return 1;
}

// Places characters one after another for both quad builds. addQuad appends the quad of a
// character at the pen, or none, and returns its width, which moves the pen. The advance parameter
// serves only the wrapping test.
template <class AddQuad>
void GvText::layoutQuads(const GTextLayout& layout, float advance, const std::vector<std::wstring>& strings,
                         GOutlineGeometry& geometry, AddQuad addQuad)
{
    // The direction's sign is part of the step: at size 1 and spacing 1 with lines running down,
    // each line lowers y by 1.
    const float lineStep = layout.yDirection * layout.size * layout.lineSpacing;
    float x = 0.0f;
    float y = 0.0f;
    float maxWidth = 0.0f;
    const float lineStart = 0.0f;
    // The height limit: no line starts past it in the line direction.
    auto belowLimit = [&] {
        // Multiplying by the direction turns y into the distance covered so far. With size 1,
        // spacing 1 and a limit of 2, lines start at distances 0 and 1, and a third at 2 is
        // refused because 2 exceeds 2 - 1.
        return layout.heightLimit > 0.0f &&
               y * layout.yDirection > layout.heightLimit - layout.size * layout.lineSpacing;
    };
    for (int32_t s = 0; s < int32_t(strings.size()); ++s) {
        const std::wstring& text = strings[size_t(s)];
        const float lineLength = s < length.getCount() ? length[s] : 0.0f;
        int32_t lineFirst = geometry.vertices.getCount();
        bool lineStarted = false;
        // Finishes the line's vertices for its length and justification, then sets the pen to the
        // start of the next line. The width may be negative for right to left text, hence the
        // absolute value. Clearing lineStarted makes the next character test the height limit
        // again.
        auto endLine = [&] {
            const float width =
                GGlyphOutline::finishLine(geometry.vertices, lineFirst, lineStart, x - lineStart, lineLength, layout.major);
            x = lineStart;
            maxWidth = std::max(maxWidth, std::fabs(width));
            y += lineStep;
            lineFirst = geometry.vertices.getCount();
            lineStarted = false;
        };
        bool first = true;
        for (size_t i = 0; i < text.size(); ++i) {
            const wchar_t c = text[i];
            if (!lineStarted) {
                if (belowLimit())
                    break;
                lineStarted = true;
            }
            if (c == 0)
                break;
            // A carriage return without a line feed takes the pen back but not down, so what
            // follows is laid over the same line.
            if (c == L'\r' && (i + 1 >= text.size() || text[i + 1] != L'\n')) {
                x = lineStart;
                continue;
            }
            // An empty line ends here as well, so an empty string still takes up one line step.
            if (c == L'\n') {
                endLine();
                continue;
            }
            // A character alone on its line stays there however wide it is, so that wrapping ends.
            if (!first && x != lineStart && layout.wrapWidth > 0.0f && layout.wrapWidth < advance * 0.6f + x) {
                // A line breaks once six tenths of an advance no longer fit. With an advance of 1
                // and a width of 5, a pen at 4.5 breaks because 5.1 exceeds 5. The character in
                // hand is then placed on the new line.
                endLine();
                // With wrapping off, the rest of the string is dropped at the width limit, and the
                // next string starts on its own line.
                if (!layout.wrap) {
                    x = lineStart;
                    break;
                }
                lineStarted = true;
                if (belowLimit())
                    break;
            }
            first = false;
            const int32_t quadFirst = geometry.vertices.getCount();
            const float width = addQuad(c, x, y, geometry);
            // Character spacing is a share of the character's own width: 0.1 moves the pen by 1.1
            // widths.
            const float step = width * (layout.characterSpacing + 1.0f);
            // Right to left the quad lies left of the pen, as the pen steps over it.
            if (layout.xDirection < 0.0f) {
                Point3<float>* points = geometry.vertices.writableData();
                for (int32_t k = quadFirst; k < geometry.vertices.getCount(); ++k)
                    points[k].x -= width;
            }
            x += layout.xDirection * step;
        }
        if (lineStarted && x != lineStart)
            endLine();
    }
    // The squeeze has to wait for the last line, since the widest line sets the factor for all of
    // them.
    scaleToMaxExtent(geometry, maxWidth);
}

void GvText::scaleToMaxExtent(GOutlineGeometry& geometry, float maxWidth) const
{
    const float extent = maxExtent.getValue();
    if (extent > 0.0f && maxWidth > extent) {
        // One factor serves all lines: a widest line of 8 under an extent of 6 gives 0.75, and a
        // line of 4 shrinks to 3. Heights are not touched.
        const float factor = extent / maxWidth;
        Point3<float>* vertices = geometry.vertices.writableData();
        for (int32_t i = 0; i < geometry.vertices.getCount(); ++i)
            vertices[i].x *= factor;
    }
}

void GvText::installQuads(GOutlineGeometry& geometry)
{
    // The handle holds the new shell until setShell takes it over. If no shell came out, the
    // method leaves the node without one.
    GvNodeHandle held(GShell::constructWithFaces(geometry.vertices.getCount(), geometry.vertices.data(),
                                                 geometry.faces.getCount(), geometry.faces.data()));
    auto* shell = rtCast<GShell>(held.get());
    if (!shell)
        return;
    shell->setTexCoordArray(0, geometry.texCoords, 2);
    shell->addAttributes(GShell::kAttributeFlat);
    shell->update();
    setShell(shell);
}

// Maps each character to a cell of a picture laid out in columns and rows. The layout is taken by
// value, so that the grid's own spacing replaces the style's for this build alone.
void GvText::buildGrid(const GTextFont& font, GTextLayout layout, const std::vector<std::wstring>& strings)
{
    const GGridFont& grid = font.grid;
    layout.characterSpacing = grid.characterSpacing;
    const float size = layout.size;
    const float d = size * grid.widthFactor;
    // The top edge of the quad is pushed sideways by this amount; an italic style adds 0.4 of the
    // character width to the slant of the grid.
    const float slant = grid.slant * d + (font.font.lfItalic ? 0.4f * d : 0.0f);
    const float inset = 1.0f / 511.0f;
    GOutlineGeometry geometry;
    layoutQuads(layout, d, strings, geometry, [&](wchar_t c, float x, float y, GOutlineGeometry& out) {
        // A character outside the grid's range draws nothing but still moves the pen by one width,
        // like a blank.
        if (int(c) < grid.firstCharacter || int(c) > grid.lastCharacter)
            return d;
        // Cells are counted along the rows from the top left, while t grows upward. In a 16 by 16
        // grid that starts at 32, character 65 has k = 33, so column 1 and row 2, which puts s0 at
        // 0.0625 and t0 at 1 - 3/16 = 0.8125. The inset keeps the far edges from reaching into the
        // neighbouring cells.
        const int k = int(c) - grid.firstCharacter;
        const float column = float(k % grid.columns);
        const float row = float(k / grid.columns);
        const float s0 = column / float(grid.columns);
        const float t0 = 1.0f - (row + 1.0f) / float(grid.rows);
        const float s1 = s0 + 1.0f / float(grid.columns) - inset;
        const float t1 = t0 + 1.0f / float(grid.rows) - inset;
        appendQuad(out, {{x, y, 0.0f}, {x + d, y, 0.0f}, {x + d + slant, y + size, 0.0f}, {x + slant, y + size, 0.0f}},
                   {{s0, t0, 0.0f}, {s1, t0, 0.0f}, {s1, t1, 0.0f}, {s0, t1, 0.0f}});
        return d;
    });
    installQuads(geometry);
}

// Makes fresh outlines for outline, extruded and inverted text, which cannot use the cached glyphs
// directly. These are fetched only to judge how large the result will be.
void GvText::buildOutline(GTraversal& traversal, const GTextFont& font, const GTextLayout& layout,
                          const std::vector<std::wstring>& strings, int32_t partVertices)
{
    GGlyphCache& cache = glyphCache(traversal);
    GScreenFont* screen = cache.font(font.font);
    if (screen == nullptr)
        return;
    // The shell is measured before it is made: from the world's glyphs, an extruded one several times over.
    const float glyphScale = layout.size * 0.133f * 0.1f;
    int64_t estimate = 0;
    for (const std::wstring& text : strings) {
        for (const wchar_t c : text) {
            if (c == L'\n' || c == L'\r')
                continue;
            const GCachedGlyph* glyph = cache.glyph(font.font, c, glyphScale);
            if (glyph == nullptr) {
                reportBudget(traversal, GGlyphCache::kGlyphOverhead);
                return;
            }
            // A glyph counts again for each time it occurs, as the shell will hold a copy of it
            // each time.
            estimate += glyph->bytes;
        }
    }
    if (font.extrude)
        estimate *= kExtrudedBytesFactor;
    // This only asks whether the size would fit. The charge itself is made in build, once the real
    // size is known.
    if (!cache.fits(estimate)) {
        reportBudget(traversal, estimate);
        return;
    }
    GOutlineGeometry geometry;
    geometry.polyline = font.outline;
    float x = 0.0f;
    float y = 0.0f;
    float maxWidth = 0.0f;
    for (int32_t s = 0; s < int32_t(strings.size()); ++s) {
        const std::wstring& text = strings[size_t(s)];
        GGlyphOutline::LineStyle line;
        line.scaleBase = layout.size * 0.133f;
        line.xDirection = layout.xDirection;
        line.yDirection = layout.yDirection;
        line.lineSpacing = layout.lineSpacing;
        line.major = layout.major;
        line.length = s < length.getCount() ? length[s] : 0.0f;
        line.doubleLinePoints = font.extrude;
        GGlyphOutline::layoutOutlineLine(screen->dc(), text.c_str(), x, y, line, geometry, maxWidth);
    }
    scaleToMaxExtent(geometry, maxWidth);
    // Filled, outline and extruded text gives up an author's TRUE for solid here or in
    // layoutGlyphs, so later renders pass false to setCulling. The quad builds leave the field as
    // it is.
    if (solid.getValue() != 0)
        solid.setValue(false);

    // The plate is fitted after the squeeze to maxExtent, so its margins follow the final text.
    // Half the box is added on each side: text of 4 by 1 gets a plate of 8 by 2.
    if (font.invert && geometry.vertices.getCount() > 0) {
        Point3<float> low;
        Point3<float> high;
        boxOf(geometry.vertices, low, high);
        const Point3<float> half = (high - low) * 0.5f;
        low -= half;
        high += half;
        const int32_t base = geometry.vertices.getCount();
        geometry.vertices.append({low.x, low.y, low.z});
        geometry.vertices.append({high.x, low.y, low.z});
        geometry.vertices.append({high.x, high.y, low.z});
        geometry.vertices.append({low.x, high.y, low.z});
        Array<int32_t> faces;
        const int32_t plate[5] = {4, base, base + 1, base + 2, base + 3};
        faces.appendItems(5, plate);
        GGlyphOutline::invertFaces(geometry.faces, faces);
        geometry.faces = std::move(faces);
    }
    // Extruding comes after inverting, so the plate gets depth too, and before tessellation, which
    // then also covers the new faces. The two offsets sweep the shape from z = 0 to z = 1.
    if (font.extrude) {
        const Point3<float> offsets[2] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
        const uint32_t flags = font.outline ? 0x1f300u : 0xb300u;
        geometry = GGlyphOutline::extrudeShell(geometry, flags, offsets, 2);
    }

    // Outline text stays a set of lines and must not be cut into triangles.
    if (!font.outline && !geometry.faces.isEmpty()) {
        // Glyph holes may hold islands (as in a ring of text cut out of a plate): the winding rule decides.
        Array<int32_t> triangles;
        tessellateFacesGuarded(geometry.faces, geometry.vertices, nullptr, triangles, nullptr, nullptr,
                               traversal.stopRequest(),
                               GluContour::unknown);
        geometry.faces = std::move(triangles);
    }

    installOutline(geometry, font, partVertices);
}

// Turns finished geometry into the node's shell, for buildOutline and buildFilled alike: it
// creates the shell, marks its kind, adds texture coordinates and splits it if it is large.
void GvText::installOutline(GOutlineGeometry& geometry, const GTextFont& font, int32_t partVertices)
{
    GvNodeHandle held;
    if (font.outline) {
        held = GvNodeHandle(new GPolyline);
        auto* polyline = rtCast<GShell>(held.get());
        polyline->setVertexArray(geometry.vertices);
        polyline->setFaceArray(geometry.faces);
    } else {
        held = GvNodeHandle(GShell::constructWithFaces(geometry.vertices.getCount(), geometry.vertices.data(),
                                                       geometry.faces.getCount(), geometry.faces.data()));
    }
    auto* shell = rtCast<GShell>(held.get());
    if (!shell)
        return;
    // The mark promises that the shell holds nothing but triangles. buildOutline tessellates
    // before it comes here; buildFilled copies the faces of the cached glyphs unchanged, so those
    // have to be triangles already.
    if (!font.outline)
        shell->addAttributes(GShell::kAttributeAllTriangles);
    if (!font.extrude)
        shell->addAttributes(GShell::kAttributeFlat);

    Point3<float> low;
    Point3<float> high;
    boxOf(geometry.vertices, low, high);
    // The fallbacks to 1 keep the division below sound for text without width or height, and for
    // no vertices at all, where boxOf leaves the box inside out.
    const float w = high.x - low.x > 0.0f ? high.x - low.x : 1.0f;
    const float h = high.y - low.y;
    const float side = std::min(w, h) > 0.0f ? std::min(w, h) : 1.0f;
    const float n = float(string.getCount());
    PointArray texCoords;
    texCoords.reserve(geometry.vertices.getCount());
    // The texture repeats once over the shorter side for each string and is not stretched. Two
    // strings in a box of 4 by 2 get s from 0 to 4 and t from 0 to 2, one repeat for each line of
    // text.
    for (const Point3<float>& p : geometry.vertices)
        texCoords.append({(p.x - low.x) * n / side, (p.y - low.y) * n / side, 0.0f});
    shell->setTexCoordArray(0, texCoords, 2);
    shell->update();
    if (shell->getVertexCount() > kSplitAbove)
        shell->split(partVertices);
    setShell(shell);
}

// Computes where each cached glyph goes and the box around them all, without copying a vertex.
// buildPlaced keeps the places for drawing; buildFilled uses them to copy the glyphs. False means
// that the font or a glyph was not to be had.
bool GvText::layoutGlyphs(GTraversal& traversal, const GTextFont& font, const GTextLayout& layout,
                          const std::vector<std::wstring>& strings, std::vector<GPlacedGlyph>& places, BBox& box)
{
    GGlyphCache& cache = glyphCache(traversal);
    GScreenFont* screen = cache.font(font.font);
    if (screen == nullptr)
        return false;
    TEXTMETRICW metrics;
    GetTextMetricsW(screen->dc(), &metrics);
    // The scales of the outline build: glyph units to the text's.
    const float glyphScale = layout.size * 0.133f * 0.1f;
    // Lines are spaced by the font's own height here, unlike the quad layout, which steps by the
    // style's size.
    const float lineStep = float(metrics.tmHeight) * layout.yDirection * glyphScale * layout.lineSpacing;
    float y = 0.0f;
    float maxWidth = 0.0f;
    const float lineStart = 0.0f;
    for (size_t s = 0; s < strings.size(); ++s) {
        const std::wstring& text = strings[s];
        const float lineLength = int32_t(s) < length.getCount() ? length[int32_t(s)] : 0.0f;
        float x = lineStart;
        size_t lineFirst = places.size();
        for (size_t i = 0; i < text.size(); ++i) {
            const wchar_t c = text[i];
            if (c == L'\r' && (i + 1 >= text.size() || text[i + 1] != L'\n')) {
                x = lineStart;
                continue;
            }
            if (c != L'\n') {
                const GCachedGlyph* glyph = cache.glyph(font.font, c, glyphScale);
                if (glyph == nullptr) {
                    reportBudget(traversal, GGlyphCache::kGlyphOverhead);
                    // A text that lacks one glyph is given up as a whole, so no half of it is
                    // drawn.
                    places.clear();
                    return false;
                }
                // Right to left the pen steps over the glyph first, as the outline build does.
                if (layout.xDirection < 0.0f)
                    x -= glyph->advance;
                // A glyph without a shell has nothing to draw and only moves the pen. Since such
                // glyphs get no place, later code can use the shell of a place without testing it.
                if (glyph->shell)
                    places.push_back({glyph, x, y, 1.0f});
                if (layout.xDirection >= 0.0f)
                    x += glyph->advance;
                continue;
            }
            // The line's stretch to its length and its justification, as the outline build does them.
            float width = x - lineStart;
            float stretch = 1.0f;
            if (lineLength > 0.0f && width != 0.0f) {
                stretch = lineLength / std::fabs(width);
                width = std::copysign(lineLength, width);
            }
            // Major 0 centres the line, 1 ends it at the start position, and other values leave it
            // there: a width of 6 is shifted by -3, -6 or 0.
            const float shift = layout.major == 0 ? -width / 2.0f : layout.major == 1 ? -width : 0.0f;
            for (size_t k = lineFirst; k < places.size(); ++k) {
                // Positions stretch about the start of the line before the shift is added, and
                // each glyph widens by the same factor, so the gaps keep their proportions.
                places[k].x = lineStart + (places[k].x - lineStart) * stretch + shift;
                places[k].xScale *= stretch;
            }
            maxWidth = std::max(maxWidth, std::fabs(width));
            x = lineStart;
            y += lineStep;
            lineFirst = places.size();
        }
    }
    const float extent = maxExtent.getValue();
    const float squeeze = extent > 0.0f && maxWidth > extent ? extent / maxWidth : 1.0f;
    // The box is gathered after the squeeze, so it fits what is drawn. Both factors in xScale are
    // positive, so the minimum corner of a glyph's box stays the minimum.
    for (GPlacedGlyph& place : places) {
        place.x *= squeeze;
        place.xScale *= squeeze;
        const BBox& glyphBox = static_cast<GShell*>(place.glyph->shell.get())->boundingBox();
        box.extendByPoint({place.x + glyphBox.minimum.x * place.xScale, place.y + glyphBox.minimum.y,
                           glyphBox.minimum.z});
        box.extendByPoint({place.x + glyphBox.maximum.x * place.xScale, place.y + glyphBox.maximum.y,
                           glyphBox.maximum.z});
    }
    if (solid.getValue() != 0)
        solid.setValue(false);
    return true;
}

void GvText::buildPlaced(GTraversal& traversal, const GTextFont& font, const GTextLayout& layout,
                         const std::vector<std::wstring>& strings)
{
    // Set before anything can fail: a text refused by the budget then counts as built, with no
    // places, and is not laid out again on every frame.
    placedBuilt_ = true;
    size_t characters = 0;
    for (const std::wstring& text : strings)
        characters += text.size();
    // Line breaks are counted too, so this is an upper bound on the places, and the reserve below
    // is enough for the whole layout.
    const int64_t bytes = int64_t(characters * sizeof(GPlacedGlyph));
    if (!glyphCache(traversal).charge(bytes)) {
        reportBudget(traversal, bytes);
        return;
    }
    placedCharge_ = bytes;
    placed_.reserve(characters);
    layoutGlyphs(traversal, font, layout, strings, placed_, placedBox_);
}

void GvText::buildFilled(GTraversal& traversal, const GTextFont& font, const GTextLayout& layout,
                         const std::vector<std::wstring>& strings, int32_t partVertices)
{
    std::vector<GPlacedGlyph> places;
    BBox box;
    if (!layoutGlyphs(traversal, font, layout, strings, places, box))
        return;
    // The sums are kept in 64 bits because a long text of detailed glyphs could pass the 32-bit
    // counts that the arrays use; the test below turns such a text away before anything is copied.
    int64_t vertexCount = 0;
    int64_t faceEntries = 0;
    for (const GPlacedGlyph& place : places) {
        const auto* shell = static_cast<const GShell*>(place.glyph->shell.get());
        vertexCount += shell->vertices.getCount();
        faceEntries += shell->faces.getCount();
    }
    const int64_t estimate = GGlyphCache::shellBytes(int32_t(std::min<int64_t>(vertexCount, INT32_MAX)),
                                                     int32_t(std::min<int64_t>(faceEntries, INT32_MAX)));
    if (vertexCount > INT32_MAX / 2 || faceEntries > INT32_MAX / 2 || !glyphCache(traversal).fits(estimate)) {
        reportBudget(traversal, estimate);
        return;
    }
    GOutlineGeometry geometry;
    geometry.vertices.reserve(int32_t(vertexCount));
    geometry.faces.reserve(int32_t(faceEntries));
    for (const GPlacedGlyph& place : places) {
        const auto* shell = static_cast<const GShell*>(place.glyph->shell.get());
        const int32_t base = geometry.vertices.getCount();
        for (const Point3<float>& p : shell->vertices)
            geometry.vertices.append({place.x + p.x * place.xScale, place.y + p.y, p.z});
        const Array<int32_t>& faces = shell->faces;
        for (int32_t at = 0; at < faces.getCount();) {
            // Each face is a count followed by its indices. The count is cut to the entries that
            // remain, so a list that ends early is not read past its end. With base 10, the
            // entries 3, 0, 1, 2 become 3, 10, 11, 12.
            const int32_t n = std::min(std::abs(faces[at]), faces.getCount() - at - 1);
            geometry.faces.append(n);
            for (int32_t k = 1; k <= n; ++k)
                geometry.faces.append(faces[at + k] + base);
            at += n + 1;
        }
    }
    installOutline(geometry, font, partVertices);
}

// Draws the cached glyphs one by one, each under its own matrix. It returns -1 if there is nothing
// to draw and -4 if the text is out of view or its appearance is invisible.
int32_t GvText::renderPlaced(GglRenderTraversal& render)
{
    if (placed_.empty())
        return -1;
    if (!render.isShellVisible(placedBox_))
        return -4;
    const bool solidFaces = solid.getValue() != 0;
    if ((render.applyAppearance(nullptr, !solidFaces) & GvAppearanceApply::kInvisible) != 0)
        return -4;
    // Transparent text is sorted as one shell.
    if (render.isTransparentShape()) {
        // The shell is made on first need and then stays beside the places, so later frames reuse
        // it until something drops the text.
        if (getShell() == nullptr)
            buildShell(render);
        GShell* shell = getShell();
        if (shell == nullptr)
            return -1;
        if (queueIfTransparent(render, *shell))
            return kQueuedTransparent;
        render.renderState->setCulling(solidFaces, false);
        return shell->render(render, *render.renderState);
    }
    render.solid = solidFaces ? 1 : 0;
    render.clockwise = 0;
    render.renderState->setCulling(solidFaces, false);
    const Matrix* model = render.getMatrix();
    const Matrix base = model != nullptr ? *model : Matrix();
    int32_t result = 0;
    for (const GPlacedGlyph& place : placed_) {
        Matrix local;
        // The matrix has to put points where layoutGlyphs measured them, at place.x + x * xScale,
        // before the shape's own matrix applies.
        local.setTranslation({place.x, place.y, 0.0f});
        if (place.xScale != 1.0f)
            local.scale({place.xScale, 1.0f, 1.0f});
        local.postMultiply(base);
        render.renderState->setWorldMatrix(local);
        // Tells the renderer that the world matrix is already set, so that the glyph's shell is
        // drawn with this one.
        render.matrixLoaded = true;
        result = static_cast<GShell*>(place.glyph->shell.get())->render(render, *render.renderState);
    }
    // The next shape loads its own matrix again.
    render.matrixLoaded = false;
    return result;
}

// Lays the text out as quads over an atlas of rendered characters. False means that no atlas could
// be had; the node then holds no font texture, so a later build may try again.
bool GvText::buildFontTexture(GTraversal& traversal, const GTextFont& font, GTextLayout layout,
                              const std::vector<std::wstring>& strings)
{
    layout.characterSpacing = font.grid.characterSpacing;
    LOGFONTW atlasFont = font.font;
    atlasFont.lfPitchAndFamily = 2;
    // The atlas is kept upright and the quads are slanted below instead, so italic and upright
    // text can share one atlas; the key accordingly says nothing of italics.
    atlasFont.lfItalic = 0;
    atlasFont.lfOutPrecision = 0;
    atlasFont.lfClipPrecision = 0;
    atlasFont.lfQuality = 4;
    // Small text gets by with smaller characters in the atlas. For larger text the height comes
    // from the style and is capped at 60 when the atlas is made.
    atlasFont.lfHeight = layout.size <= 0.25f ? 20 : layout.size <= 0.5f ? 40 : font.font.lfHeight;

    // The range starts at 33 to 127 and grows with the text: a blank (32) and a character 233
    // widen it to 32 to 233. Line breaks are skipped because they are not drawn.
    int32_t first = 33;
    int32_t last = 127;
    for (const std::wstring& text : strings) {
        for (const wchar_t c : text) {
            if (c == L'\r' || c == L'\n')
                continue;
            first = std::min(first, int32_t(c));
            last = std::max(last, int32_t(c));
        }
    }
    const GString key = GString::fromFormat(160, L"%ls %d %d %d %d %d %d %d ", font.font.lfFaceName,
                                            int(font.font.lfWeight), int(font.underline), int(font.strikeOut), 2,
                                            int(font.invert), int(first), int(last));
    GvFontTexture* texture = heldFontTexture();
    // A font texture that came with the appearance is used whatever its key. Otherwise a held
    // texture is kept while its key matches, and the services are asked for another when the font
    // or the range of characters has changed.
    if ((textFlags_ & kSuppliedFontTexture) == 0 && (texture == nullptr || !texture->key().equals(key))) {
        GvTextureServices* services = traversal.browser->getTextureServices();
        GvNode* shared = services != nullptr ? services->getFontTexture(key.text(), first, last) : nullptr;
        fontTexture_ = GvNodeHandle(rtCast<GvFontTexture>(shared));
        texture = heldFontTexture();
    }
    if (texture == nullptr)
        return false;

    texture->widenRange(first, last);
    // Beyond plain ASCII the characters are listed singly, so that one with a high code does not
    // pull in everything below it. A text with character 20013 lists its own characters and 32 to
    // 126; only a range that ends by 255 is added in full.
    if (font.encoding == 1 && (last > 126 || texture->glyphListCount() > 0)) {
        for (const std::wstring& text : strings) {
            // Without the line break each string ends with.
            for (size_t i = 0; i + 1 < text.size(); ++i)
                texture->addChar(text[i]);
        }
        for (wchar_t c = 32; c <= 126; ++c)
            texture->addChar(c);
        if (last <= 255) {
            for (int32_t c = first; c <= last; ++c)
                texture->addChar(wchar_t(c));
        }
    }
    // An atlas that is ready and unchanged is used as it is, which spares texts that share it from
    // drawing the characters again.
    if (texture->isChanged() || !texture->isReady()) {
        atlasFont.lfHeight = std::min(atlasFont.lfHeight, 60);
        HFONT atlasHandle = CreateFontIndirectW(&atlasFont);
        if (atlasHandle == nullptr) {
            fontTexture_ = GvNodeHandle();
            return false;
        }
        texture->setFont(atlasHandle, atlasFont.lfHeight);
        texture->setInvert(font.invert);
        texture->setBorder(font.border);
        texture->setBlur(!font.noBlur);
        // The atlas is no larger than the device's largest texture.
        int32_t limit = GvFontTexture::kMaxAtlasSide;
        GvTextureServices* textures = traversal.browser != nullptr ? traversal.browser->getTextureServices() : nullptr;
        if (GRenderState* state = textures != nullptr ? textures->textureRenderState() : nullptr) {
            int32_t width = 0;
            int32_t height = 0;
            state->maxTextureSize(width, height);
            // A size of zero from the device tells nothing and is ignored; otherwise the smallest
            // of the three values bounds both sides.
            if (width > 0 && height > 0)
                limit = std::min({limit, width, height});
        }
        if (!texture->prepareAtlas(limit, traversal.browser)) {
            fontTexture_ = GvNodeHandle();
            return false;
        }
    }
    // Read after the atlas is prepared, so that this node's own preparation does not look like a
    // later change to checkSerial.
    fontTextureSerial_ = texture->serial();

    const float size = layout.size;
    const float fontHeight = float(std::max(1, texture->fontHeight()));
    // The quads are lowered by the descent so that the baseline lies on y. A descent of 8 in a
    // height of 40 lowers text of size 1 by 0.2.
    const float lowered = float(texture->metrics().tmDescent) / fontHeight * size;
    const float slant = font.font.lfItalic ? 0.4f * size : 0.0f;
    const auto& cells = texture->cellSizes();
    const auto& rectangles = texture->atlasRectangles();
    GOutlineGeometry geometry;
    layoutQuads(layout, size, strings, geometry, [&](wchar_t c, float x, float y, GOutlineGeometry& out) {
        // A character missing from the atlas is shown as a blank. If even the blank is missing, it
        // draws nothing and the pen stays where it is.
        int32_t cell = texture->glyphIndex(c);
        if (cell < 0 || size_t(cell) >= cells.size())
            cell = texture->glyphIndex(L' ');
        if (cell < 0 || size_t(cell) >= cells.size())
            return 0.0f;
        // Cell widths are in pixels of the atlas and are scaled by the font height: 20 of 40
        // pixels at size 1 give 0.5 * 0.93 = 0.465.
        const float w = float(cells[size_t(cell)].first) / fontHeight * 0.93f * size;
        const auto& r = rectangles[size_t(cell)];
        const float yb = y - lowered;
        appendQuad(out, {{x, yb, 0.0f}, {x + w, yb, 0.0f}, {x + w + slant, yb + size, 0.0f}, {x + slant, yb + size, 0.0f}},
                   {{r[0], r[3], 0.0f}, {r[2], r[3], 0.0f}, {r[2], r[1], 0.0f}, {r[0], r[1], 0.0f}});
        return w;
    });
    installQuads(geometry);
    return true;
}

GvFontTexture* GvText::heldFontTexture() const
{
    // The cast needs no test because fontTexture_ is only ever given a GvFontTexture or nothing.
    return static_cast<GvFontTexture*>(fontTexture_.get());
}

// Fits the mode of the text to the texture of the current appearance. It has to run before a
// build, which reads the flags set here.
void GvText::checkAppearance(GTraversal& traversal)
{
    auto* appearance = rtCast<GvAppearance>(
        traversal.currentAppearance != nullptr ? traversal.currentAppearance->getEffectiveNode(false) : nullptr);
    if (appearance == nullptr)
        return;
    GvNode* textureNode = appearance->texture.getValue();
    textureNode = textureNode != nullptr ? textureNode->getEffectiveNode(false) : nullptr;
    if (textureNode == nullptr)
        return;
    // A font texture in the appearance is adopted as the atlas of this text. Text built in another
    // mode, or from an atlas that has since changed, is dropped.
    if (auto* supplied = rtCast<GvFontTexture>(textureNode)) {
        if (fontTexture_.get() != supplied)
            fontTexture_ = GvNodeHandle(supplied);
        textFlags_ |= kSuppliedFontTexture;
        if ((textFlags_ & kFontTextureMode) == 0 || supplied->isChanged()) {
            textFlags_ |= kFontTextureMode | kSuppliedFontTexture;
            dropBuilt();
        }
        // The build is what prepares an atlas, so the text is dropped to bring one about, and the
        // appearance is marked as not applied so that it is applied again with the finished
        // texture.
        if (!supplied->isReady()) {
            dropBuilt();
            traversal.appearanceApplied = 0;
        }
        return;
    }
    // Textured text needs the texture coordinates of one shell.
    if ((textFlags_ & kAppearanceTexture) == 0 && placedBuilt_)
        dropBuilt();
    textFlags_ |= kAppearanceTexture;
    // An ordinary texture takes the place of the atlas, so the quads made for the atlas are of no
    // more use.
    if ((textFlags_ & kFontTextureMode) != 0) {
        textFlags_ &= ~kFontTextureMode;
        dropBuilt();
    }
}

void GvText::checkSerial()
{
    GvFontTexture* texture = heldFontTexture();
    // An atlas can be shared, and when it is prepared again its characters may move. The quads
    // would then show the wrong cells, so they are built anew.
    if ((textFlags_ & kFontTextureMode) != 0 && texture != nullptr && texture->serial() != fontTextureSerial_)
        dropBuilt();
}

int32_t GvText::renderFontTexture(GglRenderTraversal& render)
{
    GShell* shell = getShell();
    if (shell == nullptr || shell->vertices.getCount() == 0)
        return -1;
    if (!render.isShellVisible(shell->boundingBox()))
        return -4;
    const bool solidFaces = solid.getValue() != 0;
    if ((render.applyAppearance(shell, !solidFaces) & GvAppearanceApply::kInvisible) != 0)
        return 0;
    // The atlas's alpha marks the text transparent: applied before the queue test, it sends the text to
    // the sorted pass, which draws it over what lies behind.
    GvFontTexture* texture = heldFontTexture();
    if (texture != nullptr && render.currentTexture != texture) {
        // A negative result from apply is taken as no flags; cast to unsigned as it is, it would
        // set nearly all of them.
        render.textureFlags |= uint32_t(std::max(0, texture->apply(render)));
        render.currentTexture = texture;
    }
    int32_t result = kQueuedTransparent;
    if (!queueIfTransparent(render, *shell)) {
        render.solid = solidFaces ? 1 : 0;
        render.clockwise = 0;
        render.renderState->setCulling(solidFaces, false);
        result = shell->render(render, *render.renderState);
    }
    // The next shape applies its own appearance and texture again.
    render.appearanceApplied = 0;
    render.currentTexture = nullptr;
    return result;
}

// Checks what was built, builds if need be, and then draws by the form that came out. The checks
// must come first, as each may drop the text that the later steps would draw.
int32_t GvText::doRender(GTraversal& traversal)
{
    checkAppearance(traversal);
    checkSerial();
    checkStyle();
    // Text built for the other kind of layer is built again when the two kinds prefer other modes.
    if (const bool flat = drawsFlat(traversal); flat != builtFlat_ && traversal.browser != nullptr &&
                                                prefersFontTextures(*traversal.browser, flat) !=
                                                    prefersFontTextures(*traversal.browser, !flat)) {
        builtFlat_ = flat;
        dropBuilt();
    }
    // The build decides the mode.
    if (getShell() == nullptr && !placedBuilt_)
        build(traversal, true);
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    // Places can be drawn only by a render walk that has a render state; other walks get 0.
    if (placedBuilt_)
        return render != nullptr && render->renderState != nullptr ? renderPlaced(*render) : 0;
    // Outline text is lines: drawn unlit in its material's emissive colour, as line sets are.
    if (getShell() != nullptr && getShell()->isPolylineShell())
        return gvsets::renderLinesOrPoints(*this, traversal, false);
    // A shell without an atlas is drawn like any other primitive.
    if ((textFlags_ & kFontTextureMode) == 0 || render == nullptr || render->renderState == nullptr)
        return GvPrimitiveHooks::render(*this, traversal, -4);
    return renderFontTexture(*render);
}

int32_t GvText::doRaySelect(GTraversal& traversal)
{
    checkStyle();
    // Only a ray through the placed glyphs' box makes the shell that picks them.
    auto* picker = rtCast<GRaySelectTraversal>(&traversal);
    // The places have a box but nothing a ray can hit. A ray that misses the box ends here, which
    // spares building a shell for text that is never picked.
    if (placedBuilt_ && getShell() == nullptr && picker != nullptr &&
        (placedBox_.isEmpty() ||
         !picker->rayHitsBBox((placedBox_.minimum + placedBox_.maximum) * 0.5f, placedBox_.maximum - placedBox_.minimum)))
        return 0;
    if (getShell() == nullptr)
        buildShell(traversal);
    if (getShell() == nullptr)
        return 0;
    traversal.solid = solid.getValue() != 0 ? 1 : 0;
    traversal.clockwise = 0;
    // Collision picks pass through text.
    const auto* pick = rtCast<GRaySelectTraversal>(&traversal);
    if (pick != nullptr && pick->pickMode > GRaySelectTraversal::kPickPlain)
        return 0;
    return GvGeometryNode::doRaySelect(traversal);
}

int32_t GvText::doGeometry(GTraversal& traversal)
{
    return GvPrimitiveHooks::traverseGeometry(*this, traversal);
}

// Reports the extent of the text and, unlike a plain query, builds it first if needed, with the
// same checks as a render so that both use the same form.
int32_t GvText::doBBox(GTraversal& traversal)
{
    checkAppearance(traversal);
    checkSerial();
    checkStyle();
    // The box is the built text's: without it the first frames would place the camera's clip planes
    // around a world that lacks the text.
    if (getShell() == nullptr && !placedBuilt_ && traversal.browser != nullptr)
        build(traversal, true);
    if (placedBuilt_ && getShell() == nullptr) {
        // Text whose places are empty adds no box, as an empty one would say nothing about its
        // position.
        if (auto* boxes = rtCast<GBBoxTraversal>(&traversal); boxes != nullptr && !placedBox_.isEmpty())
            boxes->addBox(placedBox_, false);
        return 0;
    }
    return GvGeometryNode::doBBox(traversal);
}

bool GvText::getBBox(BBox& box)
{
    checkStyle();
    // There is no traversal here to build with, so this reports only what already exists. Once a
    // shell stands beside the places, the base class answers from the shell.
    if (placedBuilt_ && getShell() == nullptr) {
        box = placedBox_;
        return !box.isEmpty();
    }
    return GvGeometryNode::getBBox(box);
}

bool GvText::addChild(GvNode* child)
{
    // A FontStyle given as a child goes into the fontStyle field and replaces the one there; true
    // tells the caller that the child was taken. Other nodes are left to the base class.
    if (child != nullptr && rtCast<GvFontStyle>(child) != nullptr) {
        fontStyle.setValue(child);
        return true;
    }
    return GvGeometryNode::addChild(child);
}

bool GvText::isSolid()
{
    return solid.getValue() != 0;
}
