#include "platform/win32/Font.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <initializer_list>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "platform/win32/DibSection.h"
#include "platform/win32/LastError.h"

struct HFONT__ {
    HFONT__() = default;
    HFONT__(const HFONT__&) = delete;
    HFONT__& operator=(const HFONT__&) = delete;
    ~HFONT__()
    {
        if (fallback)
            FT_Done_Face(fallback);
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }

    LOGFONTW logical;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // The face for characters the chosen one lacks, opened on first need at the same size and slant.
    FT_Face fallback = nullptr;
    bool fallbackTried = false;
    FT_F26Dot6 charSize = 0;
    bool sheared = false;
    TEXTMETRICW metrics;
};

namespace {

constexpr uint32_t kFontInvalidHandle = 6;
constexpr uint32_t kFontNoMemory = 8;

struct FaceEntry {
    const wchar_t* name;
    // fontconfig families in order of preference; the last is a generic one that always matches.
    const char* families[3];
};

constexpr FaceEntry kFaces[] = {
    {L"Times New Roman", {"Liberation Serif", "DejaVu Serif", "serif"}},
    {L"Arial", {"Liberation Sans", "DejaVu Sans", "sans-serif"}},
    {L"Courier New", {"Liberation Mono", "DejaVu Sans Mono", "monospace"}},
};

bool sameName(const wchar_t* a, const wchar_t* b)
{
    for (; *a && *b; ++a, ++b) {
        if (std::towlower(wint_t(*a)) != std::towlower(wint_t(*b)))
            return false;
    }
    return *a == *b;
}

const FaceEntry& faceFor(const wchar_t* name)
{
    for (const FaceEntry& entry : kFaces) {
        if (sameName(entry.name, name))
            return entry;
    }
    return kFaces[0];
}

struct FontFile {
    std::string path;
    int index = 0;
};

// The file of fontconfig's best scalable match for families (and pattern's further wishes); empty when the
// match lacks required (0: nothing required). The pattern is consumed.
FontFile matchFile(FcPattern* pattern, std::initializer_list<const char*> families, FcChar32 required)
{
    FontFile file;
    if (!pattern)
        return file;
    for (const char* family : families)
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* path = nullptr;
        FcCharSet* has = nullptr;
        const bool covered = required == 0 || (FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch &&
                                                has && FcCharSetHasChar(has, required));
        if (covered && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
            file.path = reinterpret_cast<const char*>(path);
            FcPatternGetInteger(match, FC_INDEX, 0, &file.index);
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return file;
}

// fontconfig is asked once per face and style; its answers hold for the process.
FontFile findFontFile(const FaceEntry& entry, bool bold, bool italic)
{
    static std::mutex mutex;
    static std::map<std::wstring, FontFile> found;
    const std::wstring key = std::wstring(entry.name) + (bold ? L"|b" : L"|") + (italic ? L"i" : L"");
    std::lock_guard<std::mutex> lock(mutex);
    if (auto it = found.find(key); it != found.end())
        return it->second;
    FcPattern* pattern = FcPatternCreate();
    if (pattern) {
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    }
    const FontFile file = matchFile(pattern, {entry.families[0], entry.families[1], entry.families[2]}, 0);
    found.emplace(key, file);
    return file;
}

// The face that draws Chinese, Japanese and Korean when the chosen family cannot; empty without one.
FontFile findFallbackFile()
{
    static std::once_flag once;
    static FontFile file;
    std::call_once(once, [] {
        FcPattern* pattern = FcPatternCreate();
        if (FcCharSet* wanted = pattern ? FcCharSetCreate() : nullptr) {
            // Han, kana and Hangul.
            for (const FcChar32 character : {0x4E2Du, 0x3042u, 0xD55Cu})
                FcCharSetAddChar(wanted, character);
            FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
            FcCharSetDestroy(wanted);
        }
        file = matchFile(pattern, {"WenQuanYi Zen Hei", "Noto Sans CJK SC", "Droid Sans Fallback"}, 0x4E2D);
    });
    return file;
}

int32_t roundPixels(FT_Pos value)
{
    return int32_t((value + 32) >> 6);
}

// The font of a DC, or null with the error set.
HFONT fontOf(HDC dc)
{
    if (!dc || !dc->font) {
        SetLastError(kFontInvalidHandle);
        return nullptr;
    }
    return dc->font;
}

constexpr FT_Int32 kMetricLoad = FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT;
constexpr FT_Int32 kOutlineLoad = FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING;

constexpr FT_Matrix kItalicShear{0x10000, 0x3800, 0, 0x10000};

FT_Face fallbackFace(HFONT font)
{
    if (font->fallbackTried)
        return font->fallback;
    font->fallbackTried = true;
    const FontFile file = findFallbackFile();
    if (file.path.empty() || FT_New_Face(font->library, file.path.c_str(), file.index, &font->fallback) != 0) {
        font->fallback = nullptr;
        return nullptr;
    }
    if (!FT_IS_SCALABLE(font->fallback)) {
        FT_Done_Face(font->fallback);
        font->fallback = nullptr;
        return nullptr;
    }
    FT_Set_Char_Size(font->fallback, 0, font->charSize, 72, 72);
    if (font->sheared) {
        FT_Matrix shear = kItalicShear;
        FT_Set_Transform(font->fallback, &shear, nullptr);
    }
    return font->fallback;
}

// Loads the glyph of character into the slot of the face that has it: the font's own, else the fallback;
// a character neither has gets the own face's missing-glyph box. The face, or null when loading failed.
FT_Face loadCharacter(HFONT font, uint32_t character, FT_Int32 flags)
{
    FT_Face face = font->face;
    FT_UInt index = FT_Get_Char_Index(face, character);
    if (index == 0) {
        if (FT_Face fallback = fallbackFace(font)) {
            if (const FT_UInt other = FT_Get_Char_Index(fallback, character); other != 0) {
                face = fallback;
                index = other;
            }
        }
    }
    return FT_Load_Glyph(face, index, flags) == 0 ? face : nullptr;
}

ABC abcOf(const FT_Glyph_Metrics& metrics)
{
    ABC abc;
    abc.abcA = int32_t(std::floor(double(metrics.horiBearingX) / 64.0));
    const int32_t right = int32_t(std::ceil(double(metrics.horiBearingX + metrics.width) / 64.0));
    abc.abcB = uint32_t(std::max(1, right - abc.abcA));
    abc.abcC = roundPixels(metrics.horiAdvance) - abc.abcA - int32_t(abc.abcB);
    return abc;
}

bool isIdentity(const MAT2* matrix)
{
    auto fixedIs = [](FIXED f, int16_t value) { return f.value == value && f.fract == 0; };
    return !matrix || (fixedIs(matrix->eM11, 1) && fixedIs(matrix->eM12, 0) && fixedIs(matrix->eM21, 0) &&
                       fixedIs(matrix->eM22, 1));
}

POINTFX toPointFx(const FT_Vector& v)
{
    // 26.6 to 16.16.
    auto fixed = [](FT_Pos value) {
        const auto raw = uint32_t(int32_t(value * 1024));
        return FIXED{uint16_t(raw & 0xFFFF), int16_t(raw >> 16)};
    };
    return POINTFX{fixed(v.x), fixed(v.y)};
}

// Builds the native outline records of a loaded outline glyph.
class OutlineWriter {
public:
    explicit OutlineWriter(std::vector<uint8_t>& out) : out_(out) {}

    void contour(const FT_Vector* points, const char* tags, int32_t n)
    {
        if (n < 2)
            return;
        int32_t first = -1;
        for (int32_t i = 0; i < n && first < 0; ++i) {
            if (FT_CURVE_TAG(tags[i]) == FT_CURVE_TAG_ON)
                first = i;
        }
        FT_Vector start;
        if (first >= 0) {
            start = points[first];
        } else {
            // Only conic points: the contour starts between the last and the first.
            first = n - 1;
            start = FT_Vector{(points[n - 1].x + points[0].x) / 2, (points[n - 1].y + points[0].y) / 2};
        }
        header_ = out_.size();
        TTPOLYGONHEADER header{0, TT_POLYGON_TYPE, toPointFx(start)};
        append(&header, sizeof header);
        record_ = 0;
        for (int32_t k = 1; k <= n; ++k) {
            const int32_t i = (first + k) % n;
            const bool closing = k == n;
            const FT_Vector p = closing ? start : points[i];
            const int tag = closing ? FT_CURVE_TAG_ON : FT_CURVE_TAG(tags[i]);
            const uint16_t type = tag == FT_CURVE_TAG_ON      ? pendingCurveType()
                                  : tag == FT_CURVE_TAG_CONIC ? TT_PRIM_QSPLINE
                                                              : TT_PRIM_CSPLINE;
            if (tag == FT_CURVE_TAG_ON && type == TT_PRIM_LINE && closing)
                break;  // the closing line is implied
            point(type, p);
            if (tag == FT_CURVE_TAG_ON)
                curveOpen_ = false;
        }
        const auto size = uint32_t(out_.size() - header_);
        std::memcpy(out_.data() + header_, &size, sizeof size);
    }

private:
    // An on-curve point ends the curve in progress, else it is a line point.
    uint16_t pendingCurveType() const { return curveOpen_ ? currentType_ : TT_PRIM_LINE; }

    void point(uint16_t type, const FT_Vector& p)
    {
        if (record_ == 0 || type != currentType_ || (type != TT_PRIM_LINE && !curveOpen_)) {
            record_ = out_.size();
            const uint16_t head[2] = {type, 0};
            append(head, sizeof head);
            currentType_ = type;
        }
        if (type != TT_PRIM_LINE)
            curveOpen_ = true;
        const POINTFX fx = toPointFx(p);
        append(&fx, sizeof fx);
        uint16_t count = 0;
        std::memcpy(&count, out_.data() + record_ + 2, sizeof count);
        ++count;
        std::memcpy(out_.data() + record_ + 2, &count, sizeof count);
    }

    void append(const void* data, size_t size)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        out_.insert(out_.end(), bytes, bytes + size);
    }

    std::vector<uint8_t>& out_;
    size_t header_ = 0;
    size_t record_ = 0;
    uint16_t currentType_ = TT_PRIM_LINE;
    bool curveOpen_ = false;
};

std::vector<uint8_t> nativeOutline(FT_Outline& outline)
{
    if (FT_Outline_Get_Orientation(&outline) == FT_ORIENTATION_POSTSCRIPT)
        FT_Outline_Reverse(&outline);
    std::vector<uint8_t> bytes;
    OutlineWriter writer(bytes);
    int32_t start = 0;
    for (int32_t c = 0; c < outline.n_contours; ++c) {
        const int32_t end = outline.contours[c];
        if (end < start || end >= outline.n_points)
            break;
        writer.contour(outline.points + start, outline.tags + start, end - start + 1);
        start = end + 1;
    }
    return bytes;
}

uint8_t* dibPixelAt(HBITMAP bitmap, int32_t x, int32_t y)
{
    const int32_t height = bitmap->height < 0 ? -bitmap->height : bitmap->height;
    const int32_t row = bitmap->height < 0 ? y : height - 1 - y;
    return bitmap->bits.data() + (size_t(row) * size_t(bitmap->width) + size_t(x)) * 4;
}

void blendPixel(uint8_t* pixel, uint32_t color, uint32_t coverage)
{
    const uint32_t channels[3] = {(color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF};  // B, G, R
    for (int c = 0; c < 3; ++c)
        pixel[c] = uint8_t((pixel[c] * (255 - coverage) + channels[c] * coverage + 127) / 255);
}

}  // namespace

HFONT CreateFontIndirectW(const LOGFONTW* logical)
{
    if (!logical) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    LOGFONTW request = *logical;
    request.lfFaceName[31] = 0;
    const FaceEntry& entry = faceFor(request.lfFaceName);
    const FontFile file = findFontFile(entry, request.lfWeight >= 600, request.lfItalic != 0);
    if (file.path.empty()) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    HFONT font = new (std::nothrow) HFONT__;
    if (!font) {
        SetLastError(kFontNoMemory);
        return nullptr;
    }
    if (FT_Init_FreeType(&font->library) != 0 ||
        FT_New_Face(font->library, file.path.c_str(), file.index, &font->face) != 0 ||
        !FT_IS_SCALABLE(font->face)) {
        delete font;
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    FT_Face face = font->face;
    const double unitsAbove = face->ascender;
    const double unitsBelow = -double(face->descender);
    const double cell = std::max(1.0, unitsAbove + unitsBelow);
    const int64_t asked = request.lfHeight == 0 ? kDefaultFontHeight : std::llabs(int64_t(request.lfHeight));
    const auto height = int32_t(std::min<int64_t>(asked, kMaxFontHeight));
    // A positive height is the cell (ascent + descent), a negative one the em.
    const double em = request.lfHeight > 0 ? height * face->units_per_EM / cell : height;
    font->charSize = FT_F26Dot6(std::lround(em * 64.0));
    FT_Set_Char_Size(face, 0, font->charSize, 72, 72);
    if (request.lfItalic && (face->style_flags & FT_STYLE_FLAG_ITALIC) == 0) {
        FT_Matrix shear = kItalicShear;
        FT_Set_Transform(face, &shear, nullptr);
        font->sheared = true;
    }

    font->logical = request;
    wcsncpy(font->logical.lfFaceName, entry.name, 31);
    TEXTMETRICW& m = font->metrics;
    if (request.lfHeight > 0) {
        m.tmAscent = int32_t(std::lround(height * unitsAbove / cell));
        m.tmDescent = height - m.tmAscent;
    } else {
        m.tmAscent = int32_t(std::lround(unitsAbove * em / face->units_per_EM));
        m.tmDescent = int32_t(std::lround(unitsBelow * em / face->units_per_EM));
    }
    m.tmHeight = m.tmAscent + m.tmDescent;
    m.tmInternalLeading = std::max(0, m.tmHeight - int32_t(std::lround(em)));
    m.tmMaxCharWidth = roundPixels(face->size->metrics.max_advance);
    const FT_Face average = loadCharacter(font, 'x', kMetricLoad);
    m.tmAveCharWidth = average ? roundPixels(average->glyph->metrics.horiAdvance) : m.tmMaxCharWidth / 2;
    m.tmWeight = request.lfWeight == 0 ? FW_NORMAL : request.lfWeight;
    m.tmItalic = request.lfItalic;
    m.tmUnderlined = request.lfUnderline;
    m.tmStruckOut = request.lfStrikeOut;
    m.tmCharSet = request.lfCharSet;
    m.tmPitchAndFamily = uint8_t(request.lfPitchAndFamily | 0x04);  // TrueType
    FT_UInt glyph = 0;
    const FT_ULong firstChar = FT_Get_First_Char(face, &glyph);
    m.tmFirstChar = wchar_t(glyph != 0 ? std::min<FT_ULong>(firstChar, 0xFFFF) : 32);
    m.tmLastChar = wchar_t(0xFFFF);
    for (FT_ULong last : {0xFFFFUL, 0x24FFUL, 0x7FUL}) {
        if (FT_Get_Char_Index(face, last) != 0) {
            m.tmLastChar = wchar_t(last);
            break;
        }
    }
    m.tmDefaultChar = 0;
    return font;
}

bool DeleteObject(HFONT font)
{
    if (!font) {
        SetLastError(kFontInvalidHandle);
        return false;
    }
    delete font;
    return true;
}

HFONT SelectObject(HDC dc, HFONT font)
{
    if (!dc) {
        SetLastError(kFontInvalidHandle);
        return nullptr;
    }
    HFONT previous = dc->font;
    dc->font = font;
    return previous;
}

bool GetTextMetricsW(HDC dc, TEXTMETRICW* metrics)
{
    HFONT font = fontOf(dc);
    if (!font || !metrics)
        return false;
    *metrics = font->metrics;
    return true;
}

bool GetCharABCWidthsW(HDC dc, uint32_t first, uint32_t last, ABC* widths)
{
    HFONT font = fontOf(dc);
    if (!font || !widths || last < first)
        return false;
    for (uint32_t c = first; c <= last; ++c) {
        const FT_Face face = loadCharacter(font, c, kMetricLoad);
        if (!face)
            return false;
        widths[c - first] = abcOf(face->glyph->metrics);
    }
    return true;
}

bool GetTextExtentPoint32W(HDC dc, const wchar_t* text, int32_t count, SIZE* size)
{
    HFONT font = fontOf(dc);
    if (!font || !size || (count > 0 && !text) || count < 0)
        return false;
    int64_t width = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (const FT_Face face = loadCharacter(font, uint32_t(text[i]), kMetricLoad))
            width += roundPixels(face->glyph->metrics.horiAdvance);
    }
    size->cx = int32_t(std::min<int64_t>(width, INT32_MAX));
    size->cy = font->metrics.tmHeight;
    return true;
}

uint32_t GetGlyphOutlineW(HDC dc, uint32_t character, uint32_t format, GLYPHMETRICS* metrics, uint32_t size,
                          void* buffer, const MAT2* matrix)
{
    HFONT font = fontOf(dc);
    if (!font || !metrics || !isIdentity(matrix) || (format != GGO_NATIVE && format != GGO_METRICS))
        return GDI_ERROR;
    const FT_Face face = loadCharacter(font, character, kOutlineLoad);
    if (!face)
        return GDI_ERROR;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Glyph_Metrics& m = slot->metrics;
    metrics->gmBlackBoxX = uint32_t(std::max<FT_Pos>(1, (m.width + 63) >> 6));
    metrics->gmBlackBoxY = uint32_t(std::max<FT_Pos>(1, (m.height + 63) >> 6));
    metrics->gmptGlyphOrigin = POINT{int32_t(m.horiBearingX >> 6), int32_t((m.horiBearingY + 63) >> 6)};
    metrics->gmCellIncX = int16_t(std::clamp<FT_Pos>(roundPixels(slot->advance.x), INT16_MIN, INT16_MAX));
    metrics->gmCellIncY = 0;
    if (format == GGO_METRICS)
        return 1;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE)
        return GDI_ERROR;
    const std::vector<uint8_t> bytes = nativeOutline(slot->outline);
    if (!buffer)
        return uint32_t(bytes.size());
    if (size < bytes.size())
        return GDI_ERROR;
    std::memcpy(buffer, bytes.data(), bytes.size());
    return uint32_t(bytes.size());
}

int32_t EnumFontFamiliesExW(HDC, const LOGFONTW* font, FONTENUMPROCW callback, intptr_t parameter, uint32_t)
{
    if (!font || !callback)
        return 0;
    int32_t result = 1;
    for (const FaceEntry& entry : kFaces) {
        if (font->lfFaceName[0] != 0 && !sameName(font->lfFaceName, entry.name))
            continue;
        LOGFONTW shown = *font;
        std::fill(std::begin(shown.lfFaceName), std::end(shown.lfFaceName), L'\0');
        wcsncpy(shown.lfFaceName, entry.name, 31);
        const TEXTMETRICW metrics;
        result = callback(&shown, &metrics, TRUETYPE_FONTTYPE, parameter);
        if (result == 0)
            break;
    }
    return result;
}

uint32_t SetTextColor(HDC dc, uint32_t color)
{
    if (!dc)
        return 0xFFFFFFFF;
    return std::exchange(dc->textColor, color);
}

uint32_t SetBkColor(HDC dc, uint32_t color)
{
    if (!dc)
        return 0xFFFFFFFF;
    return std::exchange(dc->backColor, color);
}

uint32_t SetTextAlign(HDC dc, uint32_t align)
{
    if (!dc)
        return GDI_ERROR;
    return std::exchange(dc->textAlign, align);
}

bool ExtTextOutW(HDC dc, int32_t x, int32_t y, uint32_t options, const RECT* rect, const wchar_t* text,
                 uint32_t count, const int32_t* dx)
{
    HFONT font = fontOf(dc);
    if (!font || !dc->bitmap || (count > 0 && !text)) {
        SetLastError(kFontInvalidHandle);
        return false;
    }
    HBITMAP bitmap = dc->bitmap;
    const int32_t height = std::abs(bitmap->height);
    RECT clip{0, 0, bitmap->width, height};
    if ((options & ETO_CLIPPED) != 0 && rect) {
        clip.left = std::max(clip.left, rect->left);
        clip.top = std::max(clip.top, rect->top);
        clip.right = std::min(clip.right, rect->right);
        clip.bottom = std::min(clip.bottom, rect->bottom);
    }
    auto inside = [&](int64_t px, int64_t py) {
        return px >= clip.left && px < clip.right && py >= clip.top && py < clip.bottom;
    };
    const int32_t ascent = font->metrics.tmAscent;
    int64_t penX = x;
    for (uint32_t i = 0; i < count; ++i) {
        const FT_Face face = loadCharacter(font, uint32_t(text[i]), kMetricLoad);
        if (!face)
            continue;
        FT_GlyphSlot slot = face->glyph;
        const int64_t advance = dx ? dx[i] : roundPixels(slot->advance.x);
        // The cell first, in the background colour, unless the background is transparent.
        for (int64_t py = y; dc->backMode != 1 && py < int64_t(y) + font->metrics.tmHeight; ++py) {
            for (int64_t px = penX; px < penX + advance; ++px) {
                if (inside(px, py))
                    blendPixel(dibPixelAt(bitmap, int32_t(px), int32_t(py)), dc->backColor, 255);
            }
        }
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0 && slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            const FT_Bitmap& glyph = slot->bitmap;
            const int64_t left = penX + slot->bitmap_left;
            const int64_t top = int64_t(y) + ascent - slot->bitmap_top;
            for (uint32_t row = 0; row < glyph.rows; ++row) {
                const uint8_t* coverage = glyph.buffer + int64_t(row) * glyph.pitch;
                for (uint32_t column = 0; column < glyph.width; ++column) {
                    const int64_t px = left + column;
                    const int64_t py = top + row;
                    if (coverage[column] != 0 && inside(px, py))
                        blendPixel(dibPixelAt(bitmap, int32_t(px), int32_t(py)), dc->textColor, coverage[column]);
                }
            }
        }
        penX += advance;
    }
    return true;
}
