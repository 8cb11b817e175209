#pragma once

// One received collaboration message: the type byte and the body (the two trailing bytes already dropped),
// read from a position that moves forward. Every read stays inside the message: a read past its end, bad
// UTF-8, an unknown token number or a misplaced end marker makes the message malformed, and reads then
// answer zeros.

#include "base/GString.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CInputAssocs;
class CToken;

class CMessageReader {
public:
    // Bit 7 of the type byte chooses the table the tokens are read with: tableB when set, else tableA.
    CMessageReader(std::vector<uint8_t> message, CInputAssocs& tableA, CInputAssocs& tableB);

    // The message type: the low seven bits of the type byte (0 for an empty message).
    uint8_t type() const;
    bool malformed() const { return malformed_; }
    void markMalformed() { malformed_ = true; }
    size_t remaining() const { return malformed_ ? 0 : message_.size() - position_; }

    void getBytes(void* destination, size_t count);
    uint8_t getByte();
    uint16_t getUInt16();
    int32_t getInt32();
    int64_t getInt64();
    float getFloat();
    double getDouble();
    void getFloats(float* destination, size_t count);
    void getDoubles(double* destination, size_t count);
    uint32_t getVarUInt();
    // The text up to the next zero byte; the empty text, the position unmoved, when no zero byte remains.
    GString getString();
    // A token, or null at the end marker of a token list.
    CToken* getToken();
    // A token; the end marker is malformed.
    CToken* getRequiredToken();

private:
    bool take(size_t count);

    std::vector<uint8_t> message_;
    CInputAssocs& table_;
    size_t position_ = 1;
    bool malformed_ = false;
};
