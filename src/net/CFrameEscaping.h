#pragma once

// Zero-run escaping of the collaboration wire: a zero byte is written as 0x00 followed by the length of
// its run of zeros (1 to 31); the pair 0x00 0x00 ends a frame.

#include <cstddef>
#include <cstdint>

// The largest message (type byte, body, two trailing bytes) and the largest escaped frame with its
// terminator (1.5 times the message, plus 3).
constexpr size_t kMaxWireMessage = 10240;
constexpr size_t kMaxWireFrame = kMaxWireMessage + kMaxWireMessage / 2 + 3;

// Escapes count bytes into out, which has room for count + count / 2 + 1 bytes; the bytes written,
// without the terminator.
size_t escapeZeroRuns(const uint8_t* bytes, size_t count, uint8_t* out);

// Why unescaping stopped: the frame's run lengths were bad or it was too long (statuses of the client).
enum class CUnescapeResult { Done, RunTooLong = 3, MessageTooLong = 5, EmptyRun = 8 };

// Unescapes a frame (its bytes before the terminator) into out of room bytes; the length in written.
CUnescapeResult unescapeZeroRuns(const uint8_t* frame, size_t count, uint8_t* out, size_t room, size_t& written);
