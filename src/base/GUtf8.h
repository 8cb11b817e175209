#pragma once

#include <cstdint>

// Results of decodeUtf8 that are not code points.
constexpr int32_t kUtf8End = -1;
constexpr int32_t kUtf8Invalid = static_cast<int32_t>(0x80000000u);

// Decodes one code point from a UTF-8 byte sequence and stores the bytes it took in consumed (may be
// null). Answers kUtf8End for a null pointer or at the terminating 0 byte, kUtf8Invalid for a malformed
// sequence (a stray or bad continuation byte, an over-long form, a surrogate, a value above 0x10FFFF).
// A terminating 0 byte is never counted as consumed, so a caller that advances by consumed stays inside
// the text.
int32_t decodeUtf8(const char* bytes, int32_t* consumed);
// UTF-8 of one value into out (room for 4 bytes); the count written. Values above 0x10FFFF become U+FFFD;
// a lone surrogate keeps its own three bytes, for callers that must pass it through.
int32_t encodeUtf8(uint32_t value, char* out);
