/*
 * Converts text between byte code pages and wide strings. The two Win32-shaped calls check their
 * arguments, turn the length into a view, convert into a temporary string and copy it out only if
 * it fits. The string functions pick between the UTF-8 routines and a per-character mapping for
 * the single-byte pages. Malformed input never fails a conversion: a substitute character takes
 * its place.
 */
#include "platform/win32/CodePage.h"

#include <cstring>
#include <cwchar>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Code points of 0x80..0x9F in windows-1252; 0 where the code page leaves the byte undefined.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

bool knownCodePage(unsigned cp)
{
    return cp == CP_ACP || cp == CP_UTF8 || cp == CP_LATIN1 || cp == CP_WINDOWS_1252;
}

// CP_ACP, the default page, counts as UTF-8 here, so it must stay in step with knownCodePage.
bool isUtf8(unsigned cp) { return cp == CP_ACP || cp == CP_UTF8; }

// Decodes with the "maximal subpart" rule: each ill-formed subsequence becomes one U+FFFD.
void decodeUtf8(std::string_view in, std::wstring& out)
{
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    const size_t n = in.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            out.push_back(wchar_t(c));
            ++i;
            continue;
        }
        int extra = 0;
        unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
        // The narrowed second-byte ranges reject overlong forms (E0, F0), surrogates (ED) and
        // values above U+10FFFF (F4). Stray continuation bytes, C0, C1 and F5..FF cannot start a
        // sequence and are replaced one by one.
        if (c >= 0xC2 && c <= 0xDF) { extra = 1; }
        else if (c == 0xE0) { extra = 2; lo = 0xA0; }
        else if (c == 0xED) { extra = 2; hi = 0x9F; }
        else if (c >= 0xE1 && c <= 0xEF) { extra = 2; }
        else if (c == 0xF0) { extra = 3; lo = 0x90; }
        else if (c >= 0xF1 && c <= 0xF3) { extra = 3; }
        else if (c == 0xF4) { extra = 3; hi = 0x8F; }
        else { out.push_back(wchar_t(kReplacement)); ++i; continue; }
        // Strips the length marker from the lead byte. For E2 82 AC, extra is 2 and the mask 0x0F,
        // so cp goes 0x2, 0x82, 0x20AC.
        char32_t cp = c & (0x3F >> extra);
        size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < extra; ++k, ++j) {
            const unsigned char min = k == 0 ? lo : 0x80;
            const unsigned char max = k == 0 ? hi : 0xBF;
            if (j >= n || s[j] < min || s[j] > max) { ok = false; break; }
            cp = (cp << 6) | (s[j] & 0x3F);
        }
        out.push_back(ok ? wchar_t(cp) : wchar_t(kReplacement));
        // After a failure j rests on the offending byte, which is then decoded afresh: E2 82 41
        // gives U+FFFD followed by 'A'.
        i = j;
    }
}

void appendUtf8(char32_t cp, std::string& out)
{
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

void encodeUtf8(std::wstring_view in, std::string& out)
{
    for (size_t i = 0; i < in.size(); ++i) {
        char32_t cp = char32_t(in[i]);
        // Joins a UTF-16 surrogate pair even where wchar_t holds whole code points: D83D DE00
        // becomes 0x10000 + 0xF400 + 0x200 = U+1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size()) {
            const char32_t low = char32_t(in[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        // A surrogate still here had no partner; UTF-8 has no valid form for it.
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            cp = kReplacement;
        appendUtf8(cp, out);
    }
}

char toSingleByte(unsigned cp, char32_t c)
{
    if (cp == CP_LATIN1)
        return c <= 0xFF ? char(c) : '?';
    // Outside 0x80..0x9F windows-1252 equals Latin-1, so only that block needs the table search:
    // U+20AC is found at index 0 and becomes byte 0x80.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return char(c);
    for (int k = 0; k < 32; ++k) {
        if (kWindows1252High[k] && kWindows1252High[k] == c)
            return char(0x80 + k);
    }
    return '?';
}

wchar_t fromSingleByte(unsigned cp, unsigned char b)
{
    if (cp == CP_WINDOWS_1252 && b >= 0x80 && b <= 0x9F)
        return kWindows1252High[b - 0x80] ? wchar_t(kWindows1252High[b - 0x80]) : wchar_t(b);
    return wchar_t(b);
}

}

// An unknown code page yields an empty string, as empty text does.
std::wstring codePageToWide(unsigned codePage, std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    if (isUtf8(codePage)) {
        decodeUtf8(text, out);
    } else if (knownCodePage(codePage)) {
        for (char c : text)
            out.push_back(fromSingleByte(codePage, static_cast<unsigned char>(c)));
    }
    return out;
}

std::string wideToCodePage(unsigned codePage, std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    if (isUtf8(codePage)) {
        encodeUtf8(text, out);
    } else if (knownCodePage(codePage)) {
        for (wchar_t c : text)
            out.push_back(toSingleByte(codePage, char32_t(c)));
    }
    return out;
}

int MultiByteToWideChar(unsigned codePage, const char* src, int srcLen, wchar_t* dst, int dstLen)
{
    if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0 || !knownCodePage(codePage))
        return 0;
    // With -1 the terminator is converted and counted too; an explicit length adds none, so the
    // output is then not terminated unless the source range holds a null.
    const size_t n = srcLen == -1 ? std::strlen(src) + 1 : size_t(srcLen);
    const std::wstring wide = codePageToWide(codePage, std::string_view(src, n));
    if (wide.size() > 0x7FFFFFFF)
        return 0;
    // A zero dstLen asks for the size needed, in wide characters; dst is not looked at and may be
    // null.
    if (dstLen == 0)
        return int(wide.size());
    // A buffer that is too small receives nothing rather than a truncated part.
    if (!dst || size_t(dstLen) < wide.size())
        return 0;
    std::wmemcpy(dst, wide.data(), wide.size());
    return int(wide.size());
}

// Mirrors MultiByteToWideChar, but dstLen and the result count bytes: U+20AC alone needs 3 in
// UTF-8 and 1 in windows-1252.
int WideCharToMultiByte(unsigned codePage, const wchar_t* src, int srcLen, char* dst, int dstLen)
{
    if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0 || !knownCodePage(codePage))
        return 0;
    const size_t n = srcLen == -1 ? std::wcslen(src) + 1 : size_t(srcLen);
    const std::string bytes = wideToCodePage(codePage, std::wstring_view(src, n));
    if (bytes.size() > 0x7FFFFFFF)
        return 0;
    if (dstLen == 0)
        return int(bytes.size());
    if (!dst || size_t(dstLen) < bytes.size())
        return 0;
    std::memcpy(dst, bytes.data(), bytes.size());
    return int(bytes.size());
}
