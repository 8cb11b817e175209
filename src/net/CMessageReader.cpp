/*
 * Reads a message front to back, turning little-endian numbers, variable-length integers, texts
 * and token references into values. Fixed-size reads go through take, which checks the remaining
 * length before anything is copied. The first failure sets malformed_, which nothing here clears,
 * so a caller can do a series of reads and test malformed() once at the end. Tokens come from the
 * table picked in the constructor, and reading a definition changes that table.
 */
#include "net/CMessageReader.h"

#include "net/CInputAssocs.h"
#include "net/CWireText.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Starts from the highest byte, so 34 12 gives 0x1234 whatever the machine's own byte order.
template <size_t N>
uint64_t loadLittleEndian(const uint8_t* bytes)
{
    uint64_t value = 0;
    for (size_t i = N; i-- > 0;)
        value = (value << 8) | bytes[i];
    return value;
}

}  // namespace

// message_ must stay declared before table_: the choice of table reads the type byte from the
// member already filled.
CMessageReader::CMessageReader(std::vector<uint8_t> message, CInputAssocs& tableA, CInputAssocs& tableB)
    : message_(std::move(message)),
      table_(!message_.empty() && (message_[0] & 0x80) != 0 ? tableB : tableA)
{
    // position_ starts at 1, past the type byte, so for an empty message the size minus the
    // position would wrap.
    if (message_.empty())
        malformed_ = true;
}

uint8_t CMessageReader::type() const
{
    return message_.empty() ? 0 : static_cast<uint8_t>(message_[0] & 0x7F);
}

// Checks only; the caller moves position_. A refused read leaves the position where it was.
bool CMessageReader::take(size_t count)
{
    if (malformed_ || count > message_.size() - position_) {
        malformed_ = true;
        return false;
    }
    return true;
}

void CMessageReader::getBytes(void* destination, size_t count)
{
    if (!take(count)) {
        std::memset(destination, 0, count);
        return;
    }
    std::memcpy(destination, message_.data() + position_, count);
    position_ += count;
}

uint8_t CMessageReader::getByte()
{
    uint8_t value = 0;
    getBytes(&value, 1);
    return value;
}

uint16_t CMessageReader::getUInt16()
{
    uint8_t bytes[2];
    getBytes(bytes, 2);
    return static_cast<uint16_t>(loadLittleEndian<2>(bytes));
}

int32_t CMessageReader::getInt32()
{
    uint8_t bytes[4];
    getBytes(bytes, 4);
    return static_cast<int32_t>(static_cast<uint32_t>(loadLittleEndian<4>(bytes)));
}

int64_t CMessageReader::getInt64()
{
    uint8_t bytes[8];
    getBytes(bytes, 8);
    return static_cast<int64_t>(loadLittleEndian<8>(bytes));
}

float CMessageReader::getFloat()
{
    float value = 0;
    getFloats(&value, 1);
    return value;
}

double CMessageReader::getDouble()
{
    double value = 0;
    getDoubles(&value, 1);
    return value;
}

// All or nothing: when the whole array does not fit, every element becomes zero and nothing is
// consumed.
void CMessageReader::getFloats(float* destination, size_t count)
{
    if (!take(4 * count)) {
        std::fill(destination, destination + count, 0.0f);
        return;
    }
    for (size_t i = 0; i < count; ++i, position_ += 4) {
        const auto bits = static_cast<uint32_t>(loadLittleEndian<4>(message_.data() + position_));
        std::memcpy(&destination[i], &bits, 4);
    }
}

void CMessageReader::getDoubles(double* destination, size_t count)
{
    if (!take(8 * count)) {
        std::fill(destination, destination + count, 0.0);
        return;
    }
    for (size_t i = 0; i < count; ++i, position_ += 8) {
        const uint64_t bits = loadLittleEndian<8>(message_.data() + position_);
        std::memcpy(&destination[i], &bits, 8);
    }
}

// Seven bits a byte, highest group first, bit 7 set on all but the last: 82 2C is 2 * 128 + 44 =
// 300.
uint32_t CMessageReader::getVarUInt()
{
    uint32_t value = 0;
    for (;;) {
        const uint8_t byte = getByte();
        if (malformed_)
            return 0;
        value |= byte & 0x7Fu;
        if ((byte & 0x80) == 0)
            return value;
        // Another group would push the value past 32 bits.
        if (value >= (1u << 25)) {
            malformed_ = true;
            return 0;
        }
        value <<= 7;
    }
}

GString CMessageReader::getString()
{
    if (malformed_)
        return {};
    const auto begin = message_.begin() + static_cast<std::ptrdiff_t>(position_);
    const auto zero = std::find(begin, message_.end(), uint8_t{0});
    if (zero == message_.end())
        return {};
    GString text;
    if (!wideFromUtf8(reinterpret_cast<const char*>(message_.data() + position_),
                      static_cast<size_t>(zero - begin), text)) {
        malformed_ = true;
        return {};
    }
    position_ += static_cast<size_t>(zero - begin) + 1;
    return text;
}

// Three forms: 05 is the token bound to 5; 00 05 'a' 00 binds 5 to the name a and returns that
// token; 00 00 is the end marker. Null comes back for the end marker and for a failure alike, so
// the caller tells them apart by malformed().
CToken* CMessageReader::getToken()
{
    const uint32_t number = getVarUInt();
    if (malformed_)
        return nullptr;
    if (number != 0) {
        CToken* token = table_.at(number);
        if (token == nullptr)
            malformed_ = true;
        return token;
    }
    const uint32_t definition = getVarUInt();
    if (malformed_ || definition == 0)
        return nullptr;
    const GString name = getString();
    if (malformed_)
        return nullptr;
    CToken* token = table_.define(definition, name);
    if (token == nullptr)
        malformed_ = true;
    return token;
}

CToken* CMessageReader::getRequiredToken()
{
    CToken* token = getToken();
    if (token == nullptr)
        malformed_ = true;
    return token;
}
