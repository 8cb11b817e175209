/*
 * Builds a message in the byte forms that CMessageReader reads: little-endian numbers,
 * variable-length integers, zero-terminated UTF-8 and token references. Each put reserves room
 * first, and the first one also places the type byte. A failed text conversion only clears valid_
 * and later puts still append, so valid() has to be checked before the bytes are used. Token
 * numbers given on the way live in the COutputAssocs, outside the message, until abandon takes
 * them back.
 */
#include "net/CMessageWriter.h"

#include "net/COutputAssocs.h"
#include "net/CToken.h"
#include "net/CTokenList.h"
#include "net/CWireText.h"

#include <cstring>
#include <string>

namespace {

// Little-endian bytes of a value of N bytes.
template <size_t N, class T>
void storeLittleEndian(uint8_t* out, T value)
{
    auto bits = static_cast<uint64_t>(value);
    for (size_t i = 0; i < N; ++i, bits >>= 8)
        out[i] = static_cast<uint8_t>(bits);
}

}  // namespace

// outputMark_ is the table size before this message, the point abandon returns to.
CMessageWriter::CMessageWriter(uint8_t type, COutputAssocs& output)
    : type_(static_cast<uint8_t>(type & 0x7F)), output_(output), outputMark_(output.size())
{
}

// need includes the type byte even before it is stored. A first put of 100 bytes asks for 1024,
// one of 600 for 1202; a full 1024 grows to 1706.
void CMessageWriter::reserveFor(size_t count)
{
    const size_t need = (buffer_.empty() ? 1 : buffer_.size()) + count;
    size_t capacity = buffer_.capacity();
    if (capacity == 0) {
        capacity = need < 512 ? 1024 : 2 * need;
    } else {
        while (capacity < need)
            capacity += capacity * 2 / 3;
    }
    buffer_.reserve(capacity);
    if (buffer_.empty())
        buffer_.push_back(type_);
}

void CMessageWriter::putByte(uint8_t value)
{
    reserveFor(1);
    buffer_.push_back(value);
}

void CMessageWriter::putBytes(const void* bytes, size_t count)
{
    reserveFor(count);
    const auto* begin = static_cast<const uint8_t*>(bytes);
    buffer_.insert(buffer_.end(), begin, begin + count);
}

void CMessageWriter::putUInt16(uint16_t value)
{
    uint8_t bytes[2];
    storeLittleEndian<2>(bytes, value);
    putBytes(bytes, 2);
}

void CMessageWriter::putInt32(int32_t value)
{
    uint8_t bytes[4];
    storeLittleEndian<4>(bytes, static_cast<uint32_t>(value));
    putBytes(bytes, 4);
}

void CMessageWriter::putInt64(int64_t value)
{
    uint8_t bytes[8];
    storeLittleEndian<8>(bytes, static_cast<uint64_t>(value));
    putBytes(bytes, 8);
}

// Highest group first: 300 is written as 82 2C. Five groups cover 32 bits, and stopping there
// keeps the shift at 28 at most; a shift by 35 would be undefined.
void CMessageWriter::putVarUInt(uint32_t value)
{
    uint8_t bytes[5];
    size_t count = 1;
    while (count < 5 && (value >> (7 * count)) != 0)
        ++count;
    for (size_t i = 0; i < count; ++i) {
        const auto group = static_cast<uint8_t>((value >> (7 * (count - 1 - i))) & 0x7F);
        bytes[i] = i + 1 < count ? static_cast<uint8_t>(group | 0x80) : group;
    }
    putBytes(bytes, count);
}

void CMessageWriter::putString(std::string_view utf8)
{
    reserveFor(utf8.size() + 1);
    buffer_.insert(buffer_.end(), utf8.begin(), utf8.end());
    buffer_.push_back(0);
}

void CMessageWriter::putWString(const wchar_t* text)
{
    std::string utf8;
    if (!utf8FromWide(text, utf8)) {
        invalidate();
        return;
    }
    putString(utf8);
}

// memcpy takes the bits as an integer of the same size, so the stored order does not depend on the
// machine.
template <class Bits, class T>
void CMessageWriter::putNumbers(const T* values, size_t count)
{
    static_assert(sizeof(Bits) == sizeof(T));
    reserveFor(sizeof(T) * count);
    for (size_t i = 0; i < count; ++i) {
        Bits bits = 0;
        std::memcpy(&bits, &values[i], sizeof(T));
        uint8_t bytes[sizeof(T)];
        storeLittleEndian<sizeof(T)>(bytes, bits);
        buffer_.insert(buffer_.end(), bytes, bytes + sizeof(T));
    }
}

void CMessageWriter::putFloats(const float* values, size_t count)
{
    putNumbers<uint32_t>(values, count);
}

void CMessageWriter::putDoubles(const double* values, size_t count)
{
    putNumbers<uint64_t>(values, count);
}

// A token that has a number is sent as that number; its first use sends 0, the new number and the
// name.
void CMessageWriter::putToken(CToken& token)
{
    if (token.outputNumber != 0) {
        putVarUInt(token.outputNumber);
        return;
    }
    // Converted before numberFor, so a name that cannot be sent takes no number.
    std::string utf8;
    if (!utf8FromWide(token.name().text(), utf8)) {
        invalidate();
        return;
    }
    const uint32_t number = output_.numberFor(token);
    putByte(0);
    putVarUInt(number);
    putString(utf8);
}

void CMessageWriter::putTokenByName(const GString& name)
{
    if (CToken* token = output_.list().lookupOrAdd(name))
        putToken(*token);
    else
        invalidate();
}

std::vector<uint8_t>& CMessageWriter::bytes()
{
    if (buffer_.empty())
        reserveFor(0);
    return buffer_;
}

// The server does not learn definitions from an unsent message, so their numbers must not count as
// known later. Everything above the mark goes, including numbers given by a writer begun later on
// the same output.
void CMessageWriter::abandon()
{
    output_.truncate(outputMark_);
    valid_ = false;
}
