/*
 * Converts between wide text and UTF-8, stopping with false at the first value that is not valid.
 * The wide side is read unit by unit with surrogate pairs joined, and the byte side is decoded one
 * code point at a time.
 */
#include "net/CWireText.h"

#include "base/GUtf8.h"

#include <cstdint>
#include <string>

namespace {

bool isHighSurrogate(uint32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(uint32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

bool utf8FromWide(const wchar_t* text, std::string& out)
{
    out.clear();
    if (text == nullptr)
        return true;
    for (const wchar_t* p = text; *p != 0; ++p) {
        uint32_t value = static_cast<uint32_t>(*p);
        if (isHighSurrogate(value)) {
            // Reading p[1] stays in bounds: at worst it is the terminating zero, which is no low
            // surrogate and so fails.
            const uint32_t low = static_cast<uint32_t>(p[1]);
            if (!isLowSurrogate(low))
                return false;
            // For 0xD83D 0xDE00: (0x3D + 0x40) * 1024 + 0x200 = 0x1F600. Adding 0x40 before the
            // multiplication supplies the 0x10000 offset of surrogate pairs.
            value = ((value & 0x3FF) + 0x40) * 1024 + (low & 0x3FF);
            ++p;
        } else if (isLowSurrogate(value) || value > 0x10FFFF) {
            return false;
        }
        char bytes[4];
        out.append(bytes, static_cast<size_t>(encodeUtf8(value, bytes)));
    }
    return true;
}

bool wideFromUtf8(const char* bytes, size_t count, GString& out)
{
    // decodeUtf8 reads up to a zero byte: a copy gives the input one.
    const std::string text(bytes, count);
    std::wstring result;
    // Each code point takes at least one byte, so count units are enough.
    result.reserve(count);
    size_t at = 0;
    while (at < text.size()) {
        int32_t consumed = 0;
        const int32_t value = decodeUtf8(text.c_str() + at, &consumed);
        if (value == kUtf8End || value == kUtf8Invalid || value > 0x10FFFD)
            return false;
        result.push_back(static_cast<wchar_t>(value));
        at += static_cast<size_t>(consumed);
    }
    out = GString(result.c_str(), static_cast<int32_t>(result.size()));
    return true;
}
