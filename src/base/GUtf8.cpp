#include "base/GUtf8.h"

int32_t decodeUtf8(const char* bytes, int32_t* consumed)
{
    int32_t count = 0;
    auto answer = [&](int32_t value) {
        if (consumed)
            *consumed = count;
        return value;
    };
    if (!bytes)
        return answer(kUtf8End);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    const uint32_t lead = p[0];
    if (lead == 0)
        return answer(kUtf8End);
    count = 1;
    if (lead < 0x80)
        return answer(int32_t(lead));

    int32_t extra = 0;
    uint32_t value = 0;
    if ((lead & 0xFE) == 0xFC) {
        extra = 5;
        value = lead & 0x01;
    } else if ((lead & 0xFC) == 0xF8) {
        extra = 4;
        value = lead & 0x03;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        value = lead & 0x07;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        value = lead & 0x0F;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        value = lead & 0x1F;
    } else {
        return answer(kUtf8Invalid);
    }

    for (int32_t i = 1; i <= extra; ++i) {
        const uint32_t b = p[i];
        // The terminator stays unconsumed so that advancing never steps past the end of the text.
        if (b == 0)
            return answer(kUtf8Invalid);
        ++count;
        if ((b & 0xC0) != 0x80)
            return answer(kUtf8Invalid);
        value = (value << 6) | (b & 0x3F);
    }

    // The smallest value that needs each sequence length; anything below it is an over-long form.
    static constexpr uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
    if (value < kMinimum[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return answer(kUtf8Invalid);
    return answer(int32_t(value));
}

int32_t encodeUtf8(uint32_t value, char* out)
{
    if (value > 0x10FFFF)
        value = 0xFFFD;
    if (value < 0x80) {
        out[0] = static_cast<char>(value);
        return 1;
    }
    if (value < 0x800) {
        out[0] = static_cast<char>(0xC0 | (value >> 6));
        out[1] = static_cast<char>(0x80 | (value & 0x3F));
        return 2;
    }
    if (value < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (value >> 12));
        out[1] = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (value & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (value >> 18));
    out[1] = static_cast<char>(0x80 | ((value >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (value & 0x3F));
    return 4;
}
