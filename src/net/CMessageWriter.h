#pragma once

// One outgoing collaboration message: the type byte, then the body, in a buffer that grows as it is
// written. A text that cannot be sent or a value the wire does not carry makes the message invalid; the
// client then sends nothing and takes back the token numbers the message gave (abandon).

#include "base/GString.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class COutputAssocs;
class CToken;

class CMessageWriter {
public:
    CMessageWriter(uint8_t type, COutputAssocs& output);
    CMessageWriter(const CMessageWriter&) = delete;
    CMessageWriter& operator=(const CMessageWriter&) = delete;

    void putByte(uint8_t value);
    void putBytes(const void* bytes, size_t count);
    void putUInt16(uint16_t value);
    void putInt32(int32_t value);
    void putInt64(int64_t value);
    void putVarUInt(uint32_t value);
    // UTF-8 text, then its zero.
    void putString(std::string_view utf8);
    void putWString(const wchar_t* text);
    void putFloats(const float* values, size_t count);
    void putDoubles(const double* values, size_t count);
    void putToken(CToken& token);
    void putTokenByName(const GString& name);

    bool valid() const { return valid_; }
    void invalidate() { valid_ = false; }
    // Type byte and body; the type byte alone when nothing was written.
    std::vector<uint8_t>& bytes();
    void abandon();

private:
    // Room for count more bytes (the type byte first): 1024 bytes at first, or twice a larger first need,
    // then two thirds more at a time.
    void reserveFor(size_t count);
    // Numbers as little-endian IEEE bits.
    template <class Bits, class T>
    void putNumbers(const T* values, size_t count);

    uint8_t type_;
    COutputAssocs& output_;
    size_t outputMark_;
    bool valid_ = true;
    std::vector<uint8_t> buffer_;
};
