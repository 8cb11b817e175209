/*
 * Converts a field value to and from its wire form: a type byte, a 16-bit count for multiple
 * types, then the data. Both directions look the type up in one table through entryFor, so a
 * change to an entry alters encodeValue and decodeValue together. Encoding checks the whole value
 * before it writes the first byte; decoding checks that the message holds the data before it sizes
 * a vector. Rotations are held as axis and angle, four floats, but travel as a scaled axis of
 * three.
 */
#include "net/CFieldValue.h"

#include "net/CMessageReader.h"
#include "net/CMessageWriter.h"
#include "net/CScaledAxis.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

// Selects the branch in both switches. The two Reserved shapes are refused by encodeValue, while
// decodeValue accepts them with no data beyond the type and, for Reserved34, the count.
enum class WireShape : uint8_t { Refused, Bool, Bools, Int, Ints, Floats, Doubles, Rotation, Rotations, Text,
                                 Texts, Reserved33, Reserved34, Raw };

struct WireTypeEntry {
    WireShape shape;
    // A multiple value carries a count on the wire and keeps its elements in a vector; a single
    // one has neither count nor, for numbers, a vector.
    bool multiple;
    // Floats or doubles an element.
    uint8_t components;
};

// Indexed by wire type; 0 and everything past 35 are refused.
constexpr WireTypeEntry kWireTypes[] = {
    {WireShape::Refused, false, 0},  {WireShape::Bool, false, 1},    {WireShape::Bools, true, 1},
    {WireShape::Floats, false, 3},   {WireShape::Floats, true, 3},   {WireShape::Floats, false, 4},
    {WireShape::Floats, true, 4},    {WireShape::Doubles, false, 1}, {WireShape::Doubles, true, 1},
    {WireShape::Floats, false, 1},   {WireShape::Floats, true, 1},   {WireShape::Refused, false, 0},
    {WireShape::Refused, false, 0},  {WireShape::Int, false, 1},     {WireShape::Ints, true, 1},
    {WireShape::Refused, false, 0},  {WireShape::Refused, false, 0}, {WireShape::Rotation, false, 3},
    {WireShape::Rotations, true, 3}, {WireShape::Text, false, 1},    {WireShape::Texts, true, 1},
    {WireShape::Doubles, false, 1},  {WireShape::Doubles, true, 1},  {WireShape::Doubles, false, 2},
    {WireShape::Doubles, true, 2},   {WireShape::Floats, false, 2},  {WireShape::Floats, true, 2},
    {WireShape::Doubles, false, 3},  {WireShape::Doubles, true, 3},  {WireShape::Floats, false, 3},
    {WireShape::Floats, true, 3},    {WireShape::Floats, false, 4},  {WireShape::Floats, true, 4},
    {WireShape::Reserved33, false, 0}, {WireShape::Reserved34, true, 0}, {WireShape::Raw, false, 0},
};

// The count travels in 16 bits, so 65536 would be cast to 0; encodeValue refuses it instead.
constexpr uint32_t kLargestCount = 65535;

WireTypeEntry entryFor(uint8_t type, int32_t serverVersion)
{
    // The type byte can come straight from a message, so it is bounded before it indexes the
    // table.
    if (type >= std::size(kWireTypes))
        return kWireTypes[0];
    const WireTypeEntry entry = kWireTypes[type];
    // Raw depends on the server's version in both directions: below kRawFromVersion it is treated
    // like an unknown type.
    if (entry.shape == WireShape::Raw && serverVersion < CWireType::kRawFromVersion)
        return kWireTypes[0];
    return entry;
}

// Whether the vector holds the elements of count.
template <class T>
bool holds(const std::vector<T>& values, size_t count)
{
    // A longer vector passes too; the elements past count are not sent.
    return values.size() >= count;
}

// The two overloads let readNumbers pick the reader's call by element type.
void getNumbers(CMessageReader& reader, float* out, size_t count)
{
    reader.getFloats(out, count);
}

void getNumbers(CMessageReader& reader, double* out, size_t count)
{
    reader.getDoubles(out, count);
}

// A single value's numbers inline; a multiple value's into its array once the message holds them all.
template <class T>
bool readNumbers(CMessageReader& reader, bool multiple, size_t numbers, T* single, std::vector<T>& array)
{
    // Here numbers is the table's component count, at most 4 floats or 3 doubles, never a figure
    // from the message.
    if (!multiple) {
        getNumbers(reader, single, numbers);
        return !reader.malformed();
    }
    // Checked before the resize: a count of 65535 with 4 floats each claims 1048560 bytes, which a
    // short message must not make the client allocate.
    if (sizeof(T) * numbers > reader.remaining()) {
        reader.markMalformed();
        return false;
    }
    array.resize(numbers);
    getNumbers(reader, array.data(), numbers);
    return !reader.malformed();
}

// A scaled axis into axis and angle.
void readRotation(CMessageReader& reader, float* out)
{
    float scaled[3];
    reader.getFloats(scaled, 3);
    const Rotation rotation = scaledAxisToRotation({scaled[0], scaled[1], scaled[2]});
    out[0] = rotation.x;
    out[1] = rotation.y;
    out[2] = rotation.z;
    out[3] = rotation.angle;
}

}  // namespace

void freeFieldValue(CFieldValue& value)
{
    value = CFieldValue{};
}

// The caller must set value.count for multiple types, since it is not taken from the vector's
// size. A refused value adds no bytes but invalidates the writer, so the message under
// construction is lost with it.
bool encodeValue(CMessageWriter& writer, const CFieldValue& value, int32_t serverVersion)
{
    const WireTypeEntry entry = entryFor(value.type, serverVersion);
    const size_t count = entry.multiple ? value.count : 1;
    const size_t components = entry.components;
    bool fits = count <= kLargestCount;
    switch (entry.shape) {
    case WireShape::Bools: fits = fits && holds(value.bools, count); break;
    case WireShape::Ints: fits = fits && holds(value.intArray, count); break;
    case WireShape::Floats:
        // Type 4 with a count of 2 needs 2 * 3 = 6 floats in the array.
        fits = fits && (!entry.multiple || holds(value.floatArray, count * components));
        break;
    // Four floats each in memory, although the table gives the three that travel.
    case WireShape::Rotations: fits = fits && holds(value.floatArray, count * 4); break;
    case WireShape::Doubles:
        fits = fits && (!entry.multiple || holds(value.doubleArray, count * components));
        break;
    case WireShape::Text: fits = !value.texts.empty(); break;
    case WireShape::Texts: fits = fits && holds(value.texts, count); break;
    // The length is cast to 32 bits below, so a larger size would be cut.
    case WireShape::Raw: fits = value.raw.size() <= UINT32_MAX; break;
    case WireShape::Refused:
    case WireShape::Reserved33:
    case WireShape::Reserved34: fits = false; break;
    default: break;
    }
    if (!fits) {
        writer.invalidate();
        return false;
    }

    writer.putByte(value.type);
    if (entry.multiple)
        writer.putUInt16(static_cast<uint16_t>(count));
    switch (entry.shape) {
    case WireShape::Bool: writer.putByte(value.boolValue ? 1 : 0); break;
    case WireShape::Bools: {
        // Eight flags a byte, lowest bit first: 10 flags take (10 + 7) / 8 = 2 bytes, and flag 9
        // is bit 1 of the second.
        std::vector<uint8_t> packed((count + 7) / 8, 0);
        for (size_t k = 0; k < count; ++k) {
            if (value.bools[k] != 0)
                packed[k / 8] = static_cast<uint8_t>(packed[k / 8] | (1u << (k % 8)));
        }
        writer.putBytes(packed.data(), packed.size());
        break;
    }
    case WireShape::Int: writer.putInt32(value.intValue); break;
    case WireShape::Ints:
        for (size_t k = 0; k < count; ++k)
            writer.putInt32(value.intArray[k]);
        break;
    case WireShape::Floats:
        writer.putFloats(entry.multiple ? value.floatArray.data() : value.floats, count * components);
        break;
    case WireShape::Doubles:
        writer.putDoubles(entry.multiple ? value.doubleArray.data() : value.doubles, count * components);
        break;
    case WireShape::Rotation:
    case WireShape::Rotations: {
        const float* source = entry.multiple ? value.floatArray.data() : value.floats;
        for (size_t k = 0; k < count; ++k, source += 4) {
            Rotation rotation{};
            rotation.set(source[0], source[1], source[2], source[3]);
            const Point3<float> scaled = rotationToScaledAxis(rotation);
            const float triple[3] = {scaled.x, scaled.y, scaled.z};
            writer.putFloats(triple, 3);
        }
        break;
    }
    case WireShape::Text: writer.putWString(value.texts[0].text()); break;
    case WireShape::Texts:
        for (size_t k = 0; k < count; ++k)
            writer.putWString(value.texts[k].text());
        break;
    case WireShape::Raw:
        writer.putVarUInt(static_cast<uint32_t>(value.raw.size()));
        writer.putBytes(value.raw.data(), value.raw.size());
        break;
    default: break;
    }
    return writer.valid();
}

// On false the value may be partly filled, so callers must go by the result.
bool decodeValue(CMessageReader& reader, CFieldValue& value, int32_t serverVersion)
{
    // Needed for a reused value: texts are appended below and would otherwise follow the old ones.
    freeFieldValue(value);
    value.type = reader.getByte();
    const WireTypeEntry entry = entryFor(value.type, serverVersion);
    // A refused type does not mark the reader malformed; it stays just after the type byte, with
    // the length of what follows unknown.
    if (reader.malformed() || entry.shape == WireShape::Refused)
        return false;
    value.count = entry.multiple ? reader.getUInt16() : 1;
    const size_t count = value.count;
    const size_t components = entry.components;
    // The data must be in the message before anything is sized by the count.
    auto present = [&](size_t bytes) {
        // Also fails when an earlier read, such as that of the count, already broke the reader.
        if (bytes > reader.remaining())
            reader.markMalformed();
        return !reader.malformed();
    };
    switch (entry.shape) {
    case WireShape::Bool: value.boolValue = reader.getByte() != 0; break;
    case WireShape::Bools: {
        if (!present((count + 7) / 8))
            return false;
        value.bools.resize(count);
        uint8_t byte = 0;
        for (size_t k = 0; k < count; ++k) {
            if (k % 8 == 0)
                byte = reader.getByte();
            value.bools[k] = (byte >> (k % 8)) & 1;
        }
        break;
    }
    case WireShape::Int: value.intValue = reader.getInt32(); break;
    case WireShape::Ints:
        if (!present(4 * count))
            return false;
        value.intArray.resize(count);
        for (size_t k = 0; k < count; ++k)
            value.intArray[k] = reader.getInt32();
        break;
    case WireShape::Floats:
        return readNumbers(reader, entry.multiple, count * components, value.floats, value.floatArray);
    case WireShape::Doubles:
        return readNumbers(reader, entry.multiple, count * components, value.doubles, value.doubleArray);
    case WireShape::Rotation: readRotation(reader, value.floats); break;
    case WireShape::Rotations:
        // Each rotation takes 12 bytes in the message and four floats in memory, so a count of 2
        // needs 24 bytes and fills 8 floats.
        if (!present(12 * count))
            return false;
        value.floatArray.resize(4 * count);
        for (size_t k = 0; k < count; ++k)
            readRotation(reader, &value.floatArray[4 * k]);
        break;
    case WireShape::Text: value.texts.push_back(reader.getString()); break;
    case WireShape::Texts:
        // Every text takes at least its zero byte; a count past what is left cannot be whole.
        if (!present(count))
            return false;
        value.texts.reserve(count);
        // The check above is only a lower bound, so the loop also stops at the first text that
        // fails.
        for (size_t k = 0; k < count && !reader.malformed(); ++k)
            value.texts.push_back(reader.getString());
        break;
    case WireShape::Raw: {
        // This length can be far larger than a 16-bit count, so it too is checked before the
        // resize.
        const uint32_t length = reader.getVarUInt();
        if (!present(length))
            return false;
        value.raw.resize(length);
        reader.getBytes(value.raw.data(), length);
        break;
    }
    default: break;
    }
    // Covers the branches that read without a check of their own, such as a single bool, integer,
    // rotation or text.
    return !reader.malformed();
}
