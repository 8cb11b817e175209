/*
 * Turns font descriptions and characters into shared shells that are charged to a budget. A
 * request goes through fontEntry(), which opens or reopens the screen font, and then looks in that
 * font's glyph table; on a miss the outline is read, tessellated, charged and stored. Closing a
 * font to stay within the limit leaves its glyphs in the table, and the destructor gives back
 * whatever is still charged.
 */
#include "nodes/text/GGlyphCache.h"

#include <bit>
#include <cwchar>

#include "geometry/GGluTessellator.h"
#include "geometry/GShell.h"
#include "nodes/text/GGlyphOutline.h"
#include "platform/win32/DeviceContext.h"
#include "vrml/GvMemoryBudget.h"

namespace {

std::wstring keyOf(const LOGFONTW& font)
{
    // Seven numbers of at most 11 characters, each with its bar, take 84, so 96 leaves room for
    // the terminator.
    wchar_t numbers[96];
    std::swprintf(numbers, 96, L"|%d|%d|%d|%d|%d|%d|%d", int(font.lfHeight), int(font.lfWidth), int(font.lfWeight),
                  int(font.lfItalic), int(font.lfCharSet), int(font.lfOutPrecision), int(font.lfQuality));
    return std::wstring(font.lfFaceName, wcsnlen(font.lfFaceName, 32)) + numbers;
}

}  // namespace

GScreenFont::GScreenFont(const LOGFONTW& description)
    : dc_(CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr)), font_(CreateFontIndirectW(&description))
{
    if (dc_ && font_)
        previous_ = SelectObject(dc_, font_);
}

GScreenFont::~GScreenFont()
{
    // GDI does not delete a font that is selected into a DC, so the old one goes back first.
    if (dc_ && font_)
        SelectObject(dc_, previous_);
    if (font_)
        DeleteObject(font_);
    if (dc_)
        DeleteDC(dc_);
}

int64_t GGlyphCache::shellBytes(int32_t vertices, int32_t faceEntries)
{
    // For 100 vertices and 400 face entries this is 100 * 6 * 12 + 400 * 3 * 4 = 12000 bytes.
    return int64_t(vertices) * 6 * int64_t(sizeof(Point3<float>)) + int64_t(faceEntries) * 3 * int64_t(sizeof(int32_t));
}

bool GGlyphCache::fits(int64_t bytes) const
{
    return !budget_ || budget_->charged() + bytes <= budget_->limit();
}

GGlyphCache::GGlyphCache(std::shared_ptr<GvMemoryBudget> budget) : budget_(std::move(budget)) {}

GGlyphCache::~GGlyphCache()
{
    release(charged_);
}

bool GGlyphCache::charge(int64_t bytes)
{
    if (budget_ && !budget_->charge(bytes))
        return false;
    // Counted even without a budget, but not after a refusal, so the destructor gives back no more
    // than was taken.
    charged_ += bytes;
    return true;
}

void GGlyphCache::release(int64_t bytes)
{
    if (budget_)
        budget_->release(bytes);
    charged_ -= bytes;
}

bool GGlyphCache::claimReport()
{
    return !std::exchange(reported_, true);
}

size_t GGlyphCache::glyphCount() const
{
    size_t count = 0;
    for (const auto& [key, font] : fonts_)
        count += font.glyphs.size();
    return count;
}

GGlyphCache::Font* GGlyphCache::fontEntry(const LOGFONTW& description)
{
    Font& entry = fonts_[keyOf(description)];
    if (!entry.screen) {
        if (openFonts_ >= kMaxOpenFonts) {
            // The entry itself has no screen yet, so this closes the first other open font the map
            // yields, whatever its last use. A pointer that font() gave out for it is dead from
            // then on.
            for (auto& [key, other] : fonts_) {
                if (other.screen) {
                    other.screen.reset();
                    --openFonts_;
                    break;
                }
            }
        }
        entry.screen = std::make_unique<GScreenFont>(description);
        ++openFonts_;
    }
    return entry.screen->dc() != nullptr ? &entry : nullptr;
}

GScreenFont* GGlyphCache::font(const LOGFONTW& description)
{
    Font* entry = fontEntry(description);
    return entry != nullptr ? entry->screen.get() : nullptr;
}

const GCachedGlyph* GGlyphCache::glyph(const LOGFONTW& description, wchar_t character, float scale)
{
    Font* entry = fontEntry(description);
    if (entry == nullptr)
        return nullptr;
    // The scale is matched bit for bit: 'A' (65) at scale 1.0 gives the key 0x000000413F800000.
    const uint64_t key = uint64_t(uint32_t(character)) << 32 | std::bit_cast<uint32_t>(scale);
    if (const auto found = entry->glyphs.find(key); found != entry->glyphs.end())
        return &found->second;

    GOutlineGeometry geometry;
    float x = 0.0f;
    float y = 0.0f;
    GGlyphOutline::addGlyphOutline(entry->screen->dc(), character, scale, x, y, 1.0f, -1.0f, false, geometry);
    if (!geometry.faces.isEmpty()) {
        Array<int32_t> triangles;
        // Glyph holes may hold islands: the winding rule decides.
        tessellateFacesGuarded(geometry.faces, geometry.vertices, nullptr, triangles, nullptr, nullptr, nullptr,
                               GluContour::unknown);
        geometry.faces = std::move(triangles);
    }
    const int64_t bytes = shellBytes(geometry.vertices.getCount(), geometry.faces.getCount());
    // The charge comes before the shell is built. On refusal nothing is stored, so a later request
    // reads the outline again.
    if (!charge(kGlyphOverhead + bytes))
        return nullptr;
    GCachedGlyph glyph;
    glyph.advance = x;
    glyph.bytes = bytes;
    if (!geometry.faces.isEmpty()) {
        glyph.shell = GvNodeHandle(GShell::constructWithFaces(geometry.vertices.getCount(), geometry.vertices.data(),
                                                              geometry.faces.getCount(), geometry.faces.data()));
        if (auto* shell = rtCast<GShell>(glyph.shell.get())) {
            shell->addAttributes(GShell::kAttributeAllTriangles | GShell::kAttributeFlat);
            shell->update();
        }
    }
    // Elements of an unordered_map do not move on a rehash, so the pointer outlives later
    // insertions.
    return &entry->glyphs.emplace(key, std::move(glyph)).first->second;
}
