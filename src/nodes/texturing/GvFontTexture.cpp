/*
 * Draws the characters of a GDI font into one square image, the atlas, and offers it as a texture
 * whose alpha holds the glyph shapes. The characters come from the set filled by addChar or, while
 * there is no such list, from the range first_ to last_. prepareAtlas renders the image and keeps
 * a copy of its pixels; load makes the device texture from that copy, and apply loads on demand. A
 * font must be set first, and a change to the characters shows only after the next prepareAtlas.
 */
#include "nodes/texturing/GvFontTexture.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "media/image/GImageBuffer.h"
#include "traversal/GRenderState.h"
#include "traversal/GTextureParams.h"
#include "vrml/GTraversal.h"

RT_DEFINE_TYPE(GvFontTexture, GvTexture)
GV_DEFINE_FIELD_TABLE(GvFontTexture)

namespace {

// The pixel operations work on 32-bit uncompressed images only; anything else has another stride.
bool isPlain32(const BITMAPINFOHEADER& header)
{
    return header.biBitCount == 32 && header.biCompression == BI_RGB && header.biWidth > 0 && header.biHeight != 0;
}

// The sign of a top-down height is dropped. Widening to 64 bits first keeps the negation and the
// product from overflowing: 512 by -512 gives 262144.
int64_t pixelCount(const BITMAPINFOHEADER& header)
{
    return int64_t(header.biWidth) * (header.biHeight < 0 ? -int64_t(header.biHeight) : int64_t(header.biHeight));
}

// Selects an object into a DC for the scope.
template <class Handle>
class Selected {
public:
    Selected(HDC dc, Handle object) : dc_(dc), previous_(SelectObject(dc, object)) {}
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;
    // A GDI object must not be deleted while it is selected, so the previous one goes back in
    // first.
    ~Selected() { SelectObject(dc_, previous_); }

private:
    HDC dc_;
    Handle previous_;
};

}  // namespace

GvFontTexture::GvFontTexture()
{
    minChar.setValue(33);
    maxChar.setValue(127);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"minChar", minChar, GvFieldEntry::kExposedField);
    table.addField(L"maxChar", maxChar, GvFieldEntry::kExposedField);
    table.addField(L"fontStyle", fontStyle, GvFieldEntry::kExposedField);
    addMetadataField(table, metadata);
    // An atlas must not wrap, or filtering at one border would blend in glyphs from the opposite
    // one.
    repeatS.setValue(false);
    repeatT.setValue(false);
}

GvFontTexture::~GvFontTexture()
{
    if (font_)
        DeleteObject(font_);
}

// A negative bound counts as unset; renderAtlas then takes the font's own first or last character.
void GvFontTexture::setRange(int32_t first, int32_t last)
{
    first_ = first;
    last_ = last;
    changed_ = true;
}

// Grows the range and never shrinks it: 48 to 57 widened by 40 to 50 becomes 40 to 57.
void GvFontTexture::widenRange(int32_t first, int32_t last)
{
    if (first_ < 0 || first < first_) {
        first_ = first;
        changed_ = true;
    }
    if (last > last_) {
        last_ = last;
        changed_ = true;
    }
}

// Returns the entry whether or not it is new, but only a new one marks the maps and the atlas as
// outdated.
std::set<wchar_t>::const_iterator GvFontTexture::addChar(wchar_t character)
{
    const auto [entry, added] = charSet_.insert(character);
    if (added) {
        charSetChanged_ = true;
        changed_ = true;
    }
    return entry;
}

// Each character's slot is its rank in the sorted set. For 'A' and 'C' the lookup table gets 68
// entries: 0 at 65, 1 at 67 and -1 elsewhere.
void GvFontTexture::rebuildCharMaps()
{
    charToIndex_.clear();
    indexToChar_.clear();
    // An empty set leaves this inverted range, which renderAtlas counts as no characters.
    first_ = 256;
    last_ = 0;
    if (charSet_.empty())
        return;
    charToIndex_.assign(size_t(*charSet_.rbegin()) + 1, -1);
    indexToChar_.reserve(charSet_.size());
    for (const wchar_t code : charSet_) {
        charToIndex_[size_t(code)] = int32_t(indexToChar_.size());
        indexToChar_.push_back(code);
        first_ = std::min(first_, int32_t(code));
        last_ = std::max(last_, int32_t(code));
    }
}

// Gives the slot in the rectangle tables, or -1 for a character outside the atlas. Without a
// character list it is the offset from first_: in a range of 33 to 127, 'A' (65) has slot 32.
int32_t GvFontTexture::glyphIndex(wchar_t character) const
{
    if (!indexToChar_.empty())
        return size_t(character) < charToIndex_.size() ? charToIndex_[size_t(character)] : -1;
    const int32_t index = int32_t(character) - first_;
    return first_ >= 0 && index >= 0 && int32_t(character) <= last_ ? index : -1;
}

// Takes ownership of the font. Passing the current handle again must not delete it, or font_ would
// dangle.
void GvFontTexture::setFont(HFONT font, int32_t height)
{
    if (font_ && font_ != font)
        DeleteObject(font_);
    font_ = font;
    fontHeight_ = height;
}

// atlasPixels_ stays, so load can make the texture again without redrawing the glyphs.
void GvFontTexture::releaseDeviceTexture()
{
    handle.release();
    textureFlags &= ~kApplied;
}

void GvFontTexture::release()
{
    if (font_)
        DeleteObject(font_);
    // Cleared so the destructor does not delete the font again; renderAtlas fails until setFont
    // supplies another.
    font_ = nullptr;
    releaseDeviceTexture();
}

void GvFontTexture::releaseResources(GRenderState*)
{
    release();
}

// Measures the characters, finds the first side that holds all cells, draws the glyphs and turns
// them into alpha. Returns false without a font, when an allocation or the bitmap fails, or when
// no permitted side is large enough.
bool GvFontTexture::renderAtlas(int32_t maxWidth, int32_t maxHeight, bool blur, AtlasImage& out)
{
    if (!font_)
        return false;
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc)
        return false;
    // Declared before fontSelected and so destroyed after it: the font leaves the DC before the DC
    // is deleted.
    struct DcRelease {
        HDC dc;
        ~DcRelease() { DeleteDC(dc); }
    } releaseDc{dc};
    SetMapMode(dc, MM_TEXT);
    const Selected<HFONT> fontSelected(dc, font_);
    GetTextMetricsW(dc, &metrics_);
    if (first_ < 0)
        first_ = metrics_.tmFirstChar;
    if (last_ < 0)
        last_ = metrics_.tmLastChar;
    hasGlyphs_ = true;

    const int32_t count = indexToChar_.empty() ? std::max(0, last_ - first_ + 1) : int32_t(indexToChar_.size());
    auto characterOf = [&](int32_t i) {
        return indexToChar_.empty() ? uint32_t(first_ + i) : uint32_t(indexToChar_[size_t(i)]);
    };
    std::vector<ABC> widths;
    try {
        widths.resize(size_t(count));
        cellSizes_.assign(size_t(count), {0, 0});
        atlasRectangles_.assign(size_t(count), {});
        pixelRectangles_.assign(size_t(count), RECT{});
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        // This call works for TrueType fonts only; on failure one pixel of ink is assumed, giving
        // a cell three pixels wide.
        if (!GetCharABCWidthsW(dc, characterOf(i), characterOf(i), &widths[size_t(i)]))
            widths[size_t(i)] = ABC{0, 1, 0};
    }
    SIZE blank{0, 0};
    GetTextExtentPoint32W(dc, L" ", 1, &blank);
    for (int32_t i = 0; i < count; ++i) {
        const ABC& abc = widths[size_t(i)];
        // Negative bearings add no width; the 2 is padding. Bearings of -2 and 1 around 9 pixels
        // of ink give 0 + 9 + 1 + 2 = 12.
        cellSizes_[size_t(i)] = {std::max(abc.abcA, 0) + int32_t(abc.abcB) + std::max(abc.abcC, 0) + 2, blank.cy + 2};
    }

    int32_t side = 0;
    // The side doubles until every cell fits; each try overwrites the rectangles of the one
    // before.
    for (int32_t g = kMinAtlasSide; g <= std::min(maxWidth, maxHeight) && side == 0; g *= 2) {
        int32_t x = 0;
        int32_t y = 0;
        bool fits = true;
        for (int32_t i = 0; i < count && fits; ++i) {
            const auto [w, h] = cellSizes_[size_t(i)];
            if (x + w > g) {
                // All cells are equally high, so the next row needs y + 2 * h within the side.
                // With h = 20 and a side of 64, rows start at 0, 20 and 40; a fourth would need
                // 80.
                if (y + 2 * h > g) {
                    fits = false;
                    break;
                }
                y += h;
                x = 0;
            }
            if (w > g || y + h > g) {
                fits = false;
                break;
            }
            pixelRectangles_[size_t(i)] = RECT{x, y, x + w, y + h};
            // Fractions of the side, moved half a texel left and half a texel down. At side 256 a
            // cell 12 wide at x = 13 spans 12.5/256 to 24.5/256.
            atlasRectangles_[size_t(i)] = {(float(x) - 0.5f) / float(g), (float(y) + 0.5f) / float(g),
                                           (float(x + w) - 0.5f) / float(g), (float(y + h) + 0.5f) / float(g)};
            // The extra 1 leaves an empty column between neighbours in a row.
            x += w + 1;
        }
        if (fits)
            side = g;
        // Stops before another doubling could take g past kMaxDibSide.
        if (g > kMaxDibSide / 2)
            break;
    }
    if (side == 0)
        return false;

    BITMAPINFO info{};
    info.bmiHeader.biWidth = side;
    // A negative height stores the rows top down, matching the y values of pixelRectangles_.
    info.bmiHeader.biHeight = -side;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biSizeImage = uint32_t(side) * uint32_t(side) * 4;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!section)
        return false;
    out.header = info.bmiHeader;
    out.bits = bits;
    // The bits point into the section, so they last only as long as out holds it.
    out.section.reset(section);
    {
        const Selected<HBITMAP> bitmapSelected(dc, section);
        // Intensity becomes alpha below, so inverting makes the glyphs transparent and their
        // background opaque.
        SetTextColor(dc, invert_ ? RGB(0, 0, 0) : RGB(255, 255, 255));
        SetBkColor(dc, invert_ ? RGB(255, 255, 255) : RGB(0, 0, 0));
        SetTextAlign(dc, TA_TOP);
        for (int32_t i = 0; i < count; ++i) {
            const RECT& rect = pixelRectangles_[size_t(i)];
            // A glyph with a negative A width starts left of its origin and would be clipped; for
            // -2 the origin moves to rect.left + 2.
            const int32_t shift = widths[size_t(i)].abcA < 0 ? -widths[size_t(i)].abcA : 0;
            const wchar_t character = wchar_t(characterOf(i));
            ExtTextOutW(dc, rect.left + shift, rect.top, ETO_CLIPPED, &rect, &character, 1, nullptr);
        }
    }
    if (blur)
        blurAlpha(out.header, pixelRectangles_, bits);
    else
        alphaFromIntensity(out.header, bits);
    inverseWidth_ = 1.0f / float(side);
    inverseHeight_ = 1.0f / float(side);
    atlasSide_ = side;
    return true;
}

void GvFontTexture::alphaFromIntensity(const BITMAPINFOHEADER& header, void* bits)
{
    if (!bits || !isPlain32(header))
        return;
    auto* pixels = static_cast<uint8_t*>(bits);
    const int64_t count = pixelCount(header);
    for (int64_t i = 0; i < count; ++i) {
        uint8_t* pixel = pixels + i * 4;
        // The first colour byte serves as the intensity and must be saved before the next line
        // turns the colour white.
        pixel[3] = pixel[0];
        pixel[0] = pixel[1] = pixel[2] = 255;
    }
}

// Sets alpha to the average of a 3 by 3 neighbourhood. Pixels outside the rectangles end up fully
// transparent, because the work buffer starts at zero.
void GvFontTexture::blurAlpha(const BITMAPINFOHEADER& header, const std::vector<RECT>& rectangles, void* bits)
{
    if (!bits || !isPlain32(header))
        return;
    const int32_t width = header.biWidth;
    const int32_t height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    std::vector<uint8_t> work;
    try {
        work.assign(size_t(pixelCount(header)) * 4, 0);
    } catch (const std::bad_alloc&) {
        return;
    }
    // Reading the untouched source and writing to work keeps blurred values out of their
    // neighbours' sums.
    const auto* source = static_cast<const uint8_t*>(bits);
    auto intensity = [&](int32_t x, int32_t y) -> int32_t {
        return x < 0 || y < 0 || x >= width || y >= height ? 0 : source[(int64_t(y) * width + x) * 4];
    };
    for (const RECT& rect : rectangles) {
        const int32_t top = std::max(rect.top, 0);
        const int32_t bottom = std::min(rect.bottom, height);
        const int32_t left = std::max(rect.left, 0);
        const int32_t right = std::min(rect.right, width);
        for (int32_t y = top; y < bottom; ++y) {
            for (int32_t x = left; x < right; ++x) {
                int32_t sum = 0;
                for (int32_t dy = -1; dy <= 1; ++dy) {
                    for (int32_t dx = -1; dx <= 1; ++dx)
                        sum += intensity(x + dx, y + dy);
                }
                uint8_t* pixel = work.data() + (int64_t(y) * width + x) * 4;
                pixel[0] = pixel[1] = pixel[2] = 255;
                // The divisor stays nine at the image border, where missing neighbours count as 0.
                // A lone pixel of 255 becomes 28 in each of the nine pixels around and including
                // it.
                pixel[3] = uint8_t(sum / 9);
            }
        }
    }
    std::memcpy(bits, work.data(), work.size());
}

bool GvFontTexture::prepareAtlas(int32_t limit, GvBrowserServices* browser)
{
    // The old texture has to go first, because load does nothing while the handle is valid.
    releaseDeviceTexture();
    // renderAtlas sizes its tables by these maps, so they must be current before it runs.
    if (charSetChanged_)
        rebuildCharMaps();
    charSetChanged_ = false;
    AtlasImage atlas;
    const int32_t side = std::min(limit, kMaxAtlasSide);
    if (!renderAtlas(side, side, blur_, atlas))
        return false;
    // The kept pixels and the device texture made from them.
    const size_t bytes = size_t(atlas.header.biWidth) * size_t(atlas.header.biWidth) * 4;
    // A side of 512 takes 1048576 bytes per copy, so 2097152 are charged. On refusal the stored
    // pixels are dropped, which leaves load nothing to upload.
    if (!atlasCharge_.take(*this, -1, 2 * static_cast<int64_t>(bytes), GvMemoryBudget::Refusal::kTexture,
                           L"its font atlas", browser)) {
        atlasPixels_.clear();
        atlasPixels_.shrink_to_fit();
        ready_ = false;
        return false;
    }
    const auto* bits = static_cast<const uint8_t*>(atlas.bits);
    // Copied because the bitmap section belongs to the local atlas and ends with this method.
    atlasPixels_.assign(bits, bits + bytes);
    changed_ = false;
    ready_ = true;
    ++serial_;
    return true;
}

int32_t GvFontTexture::createDeviceTexture(GTraversal& traversal)
{
    if (!prepareAtlas(kMaxAtlasSide, traversal.browser))
        return 0;
    // prepareAtlas has just released the handle, so a 0 from load means here that no texture was
    // made.
    return load(traversal) >= 1 ? 1 : 0;
}

// Also answers 0 when the texture already exists, which is why apply tests the handle instead of
// this result.
int32_t GvFontTexture::load(GTraversal& traversal)
{
    textureFlags |= kApplied;
    if (handle.isValid() || atlasPixels_.empty())
        return 0;
    // Back ends that take the section's pixels keep them in their alpha format unless full colour is asked for.
    if (GRenderState* state = renderStateOf(traversal)) {
        const int32_t made = state->deviceTextures().createTextureFromDib(handle, atlasSide_, -atlasSide_,
                                                                          atlasPixels_.data(), fullColorFormat_);
        // A negative answer falls through to the generic upload below, while 0 ends the load
        // without a texture.
        if (made >= 0) {
            if (made == 0)
                return 0;
            takeCreatedTexture(kCreateNoMipmaps);
            return 1;
        }
    }
    // White pixels with alpha: the bytes read the same as RGBA.
    GTextureParams params;
    return setFromPixels(traversal, kPixelRGBA, atlasSide_, atlasSide_, 4, atlasPixels_.data(), kCreateNoMipmaps,
                         params);
}

// Loads on first use and again after a release, as long as pixels are stored; answers 0 if there
// is still no texture.
int32_t GvFontTexture::apply(GTraversal& traversal)
{
    if (!handle.isValid())
        load(traversal);
    if (!handle.isValid())
        return 0;
    const bool transparent = (traversal.materialFlags & kMaterialTransparent) != 0;
    return applyToRenderState(traversal, false, false, true, transparent);
}
