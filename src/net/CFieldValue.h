#pragma once

// One field value on the collaboration wire: its wire type, its element count and its data. Single values
// sit in the inline members; multiple values, texts and raw bytes in the vectors. The vectors free
// themselves; freeFieldValue empties a value for reuse.

#include "base/GString.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CMessageReader;
class CMessageWriter;

// Wire types (the field type each stands for; 33 and 34 are reserved, 35 raw bytes).
namespace CWireType {
constexpr uint8_t kSFBool = 1, kMFBool = 2, kSFColor = 3, kMFColor = 4, kSFColorRGBA = 5, kMFColorRGBA = 6,
                  kSFDouble = 7, kMFDouble = 8, kSFFloat = 9, kMFFloat = 10, kSFImage = 11, kSFInt32 = 13,
                  kMFInt32 = 14, kSFNode = 15, kMFNode = 16, kSFRotation = 17, kMFRotation = 18, kSFString = 19,
                  kMFString = 20, kSFTime = 21, kMFTime = 22, kSFVec2d = 23, kMFVec2d = 24, kSFVec2f = 25,
                  kMFVec2f = 26, kSFVec3d = 27, kMFVec3d = 28, kSFVec3f = 29, kMFVec3f = 30, kSFVec4f = 31,
                  kMFVec4f = 32, kReserved33 = 33, kReserved34 = 34, kRaw = 35;
// Raw bytes travel only to and from servers of this protocol version or later.
constexpr int32_t kRawFromVersion = 3;
}  // namespace CWireType

struct CFieldValue {
    uint8_t type = 0;
    // Elements: 1 for a single value, at most 65535 on the wire.
    uint32_t count = 0;

    // Single values: a boolean, an integer, up to four floats (rotations as axis and angle) or doubles.
    bool boolValue = false;
    int32_t intValue = 0;
    float floats[4] = {0, 0, 0, 0};
    double doubles[4] = {0, 0, 0, 0};

    // Multiple values, components in element order: MFBool one byte an element, MFRotation four floats
    // (axis, angle); SFString is texts[0]; type 35 keeps its bytes in raw.
    std::vector<uint8_t> bools;
    std::vector<float> floatArray;
    std::vector<double> doubleArray;
    std::vector<int32_t> intArray;
    std::vector<GString> texts;
    std::vector<uint8_t> raw;
};

void freeFieldValue(CFieldValue& value);

// Appends the wire type byte and the body. False (the writer is then invalid) for a type the wire does not
// carry, raw bytes toward a server older than version 3, a count past 65535, data shorter than the count
// or a text that cannot be sent.
bool encodeValue(CMessageWriter& writer, const CFieldValue& value, int32_t serverVersion);
// Reads one value. False for a refused type (0, 11, 12, 15, 16, above 35, raw bytes from an older server)
// and for a message too short for it (the reader is then malformed).
bool decodeValue(CMessageReader& reader, CFieldValue& value, int32_t serverVersion);
