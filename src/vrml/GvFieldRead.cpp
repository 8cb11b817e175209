// Field value reading from the classic encoding and creation by type name.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <limits>
#include <utility>

#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvField.h"
#include "vrml/GvFieldComponents.h"
#include "vrml/GvIsConnection.h"
#include "vrml/GvKeywords.h"
#include "vrml/GvMemoryBudget.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvParser.h"
#include "vrml/GvProto.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvTextParser.h"
#include "vrml/GvTimeFields.h"
#include "vrml/GvVectorFields.h"
#include "vrml/VrmlClasses.h"


namespace {

constexpr wchar_t kBinaryRunStart = L'$';
// Bytes of one binary-run read. A run's count comes from the file and is not trusted: the list grows by
// what arrived, chunk by chunk, so a count larger than the data fails before it allocates much.
constexpr int32_t kBinaryChunkBytes = 64 * 1024;

bool isCode(wchar_t c, int32_t terminator)
{
    return static_cast<int32_t>(c) == terminator;
}

// Binary runs are little-endian; on a big-endian host each number is turned around in place.
void toNativeOrder(unsigned char* bytes, int64_t byteCount, int32_t componentSize)
{
    if constexpr (std::endian::native == std::endian::little) {
        (void)bytes;
        (void)byteCount;
        (void)componentSize;
    } else {
        for (int64_t offset = 0; offset + componentSize <= byteCount; offset += componentSize)
            std::reverse(bytes + offset, bytes + offset + componentSize);
    }
}

// The bytes of the floating-point numbers a list type's elements are made of; 0 for other types.
int32_t floatingComponentBytes(int32_t typeId)
{
    namespace id = GvFieldTypeId;
    switch (typeId) {
    case id::MFFloat:
    case id::MFColor:
    case id::MFColorRGBA:
    case id::MFRotation:
    case id::MFVec2f:
    case id::MFVec3f:
    case id::MFVec4f:
        return sizeof(float);
    case id::MFDouble:
    case id::MFTime:
    case id::MFVec2d:
    case id::MFVec3d:
        return sizeof(double);
    default:
        return 0;
    }
}

// Binary numbers are taken as text numbers are: an infinity as the largest finite value of its sign, NaN
// as 0, with a warning; no reader hands out a number that no writer could write.
template <class T>
void keepFinite(GvParser& parser, unsigned char* bytes, int64_t count)
{
    bool changed = false;
    for (int64_t i = 0; i < count; ++i) {
        T value;
        std::memcpy(&value, bytes + i * int64_t{sizeof(T)}, sizeof(T));
        if (std::isfinite(value))
            continue;
        value = std::isnan(value) ? T(0) : std::copysign(std::numeric_limits<T>::max(), value);
        std::memcpy(bytes + i * int64_t{sizeof(T)}, &value, sizeof(T));
        changed = true;
    }
    if (changed)
        reportSyntaxWarning(&parser, L"Binary values out of range taken as the largest finite value, NaN as 0");
}

// Charges the storage that growing the list to n elements takes; false when the world's limit refuses it.
// The old block is held besides the new one while the elements move.
bool chargeGrowth(GvParser& parser, const GvMField& list, int32_t n)
{
    const int32_t capacity = list.getCapacity();
    if (n <= capacity)
        return true;
    const int64_t bytes = gvListElementBytes(list.getTypeId());
    const int64_t grown = GvMField::grownCapacity(n, list.getCount(), capacity);
    return parser.chargeMemory((grown - capacity) * bytes, int64_t{capacity} * bytes);
}

// One element of a plain number list, copied with a size the compiler knows.
void storeElement(unsigned char* to, const double* values, size_t size)
{
    switch (size) {
    case 4: std::memcpy(to, values, 4); break;
    case 8: std::memcpy(to, values, 8); break;
    case 12: std::memcpy(to, values, 12); break;
    case 16: std::memcpy(to, values, 16); break;
    case 24: std::memcpy(to, values, 24); break;
    case 32: std::memcpy(to, values, 32); break;
    default: std::memcpy(to, values, size); break;
    }
}

// Gives back what trimming the list to its count freed.
void trimCharged(GvParser& parser, GvMField& list)
{
    const int32_t capacity = list.getCapacity();
    list.resize(list.getCount(), false, true);
    if (list.getCapacity() < capacity)
        parser.chargeMemory(-int64_t{capacity - list.getCapacity()} * gvListElementBytes(list.getTypeId()));
}

}  // namespace

bool GvField::readFieldValue(GvTextParser& parser, const wchar_t* fieldName)
{
    clearFlag(kDefault);
    wchar_t c;
    if (!parser.nextChar(c))
        return false;
    if (c == L'=') {
        return gvReadEqualsBinding(parser, *this, fieldName);
    }
    parser.ungetChar(c);
    if (c == L'I' || c == L'F') {
        GAtom word;
        if (parser.readIdentifier(word)) {
            if (word == gvKeywords().atomIS) {
                GAtom interfaceName;
                if (!parser.readIdentifier(interfaceName)) {
                    reportSyntaxError(&parser, kGvLevelSyntax, L"Couldn't read IS source field/event field \"%s\"",
                                      fieldName);
                    return false;
                }
                if (parser.protoBeingDefined == nullptr) {
                    reportSyntaxError(&parser, kGvLevelSyntax, L"%s IS %s only allowed in PROTO definition",
                                      fieldName, interfaceName.text());
                    return true;
                }
                return readIsBinding(parser, *this, fieldName, interfaceName);
            }
            parser.pushText(word.text());
        }
    }
    if (!readValue(parser)) {
        reportSyntaxError(&parser, kGvLevelSyntax, L"Couldn't read value for field \"%s\"", fieldName);
        return false;
    }
    return true;
}

bool GvMField::readPlainRun(GvTextParser& parser, int32_t& i)
{
    int32_t components = 0;
    const GvNumberKind kind = plainElement(components);
    if (kind == GvNumberKind::kNone || components > 4)
        return true;
    const size_t elementSize = components * (kind == GvNumberKind::kDouble ? sizeof(double) : sizeof(float));
    static_assert(sizeof(float) == sizeof(int32_t));
    bool inPlace = true;
    while (inPlace && parser.atPlainNumber()) {
        if (i >= getCount()) {
            if (!chargeGrowth(parser, *this, i + 1)) {
                setCount(i);
                return false;
            }
            resize(i + 1, false, false);
        }
        // Up to the capacity, growing is only counting (nothing is charged), so the count is raised
        // once for the run.
        const int32_t capacity = getCapacity();
        auto* data = static_cast<unsigned char*>(rawElementData());
        double values[4];
        do {
            inPlace = parser.readElementInPlace(kind, components, values);
            if (inPlace)
                storeElement(data + size_t(i++) * elementSize, values, elementSize);
        } while (inPlace && i < capacity);
        if (i > getCount())
            resize(i, false, false);
    }
    return true;
}

bool GvMField::readList(GvTextParser& parser)
{
    setCount(0);
    wchar_t c;
    if (!parser.nextChar(c) || c != L'[') {
        parser.ungetChar(c);
        // Zeroed, as each list slot below: a failed read keeps the slot and must not show stale heap bytes.
        setCount(1, true);
        const GvReadOutcome outcome = readListElement(parser, 0);
        if (outcome == GvReadOutcome::kSkipped)
            setCount(0);
        return !readLostInput(outcome);
    }
    if (parser.nextChar(c) && c == L']')
        return true;
    parser.ungetChar(c);

    // i counts the elements kept; messages number the elements as the text has them, dropped ones too.
    int32_t i = 0;
    int32_t dropped = 0;
    for (;;) {
        if (!readPlainRun(parser, i))
            return false;
        if (parser.nextChar(c) && c == kBinaryRunStart) {
            wchar_t code;
            unsigned char countBytes[4];
            bool ok = parser.nextChar(code) && parser.readBytes(countBytes, 4, 1);
            if (ok) {
                const int32_t n = static_cast<int32_t>(static_cast<uint32_t>(countBytes[0]) |
                                                       static_cast<uint32_t>(countBytes[1]) << 8 |
                                                       static_cast<uint32_t>(countBytes[2]) << 16 |
                                                       static_cast<uint32_t>(countBytes[3]) << 24);
                // The code is a byte 1 to 6; its digit is taken as well.
                const int32_t codeValue = code >= L'1' && code <= L'6' ? code - L'0' : static_cast<int32_t>(code);
                ok = readBinaryElements(parser, codeValue, n);
                if (ok)
                    i += n;
            }
            if (!ok) {
                const GvNodeBase* node = getContainer();
                if (node != nullptr)
                    reportSyntaxError(&parser, kGvLevelSyntax,
                                      L"%s::Couldn't read binary coded values beginning at index %d of %s field %s",
                                      containerTypeName(), i + dropped, getTypeName(), nameInContainer());
                else
                    reportSyntaxError(&parser, kGvLevelSyntax,
                                      L"%s::Couldn't read binary coded values beginning at index %d of field %s", L"",
                                      i + dropped, L"");
                return false;
            }
            if (parser.nextChar(c) && c == L']')
                break;
            parser.ungetChar(c);
            continue;
        }
        parser.ungetChar(c);

        if (i >= getCount()) {
            if (!chargeGrowth(parser, *this, i + 1)) {
                setCount(i);
                return false;
            }
            resize(i + 1, false, false);
        }
        // The slot may be fresh storage or one an in-place run reserved and left unwritten; a failed or
        // partly read element stays in the count, so it starts from zero (plain storage only; other
        // storage constructs its elements).
        if (rawElementData() != nullptr) {
            setCount(i);
            setCount(i + 1, true);
        }
        const GvReadOutcome outcome = readListElement(parser, i);
        if (outcome == GvReadOutcome::kSkipped)
            ++dropped;
        else
            ++i;
        if (readLostInput(outcome) || !parser.nextChar(c)) {
            if (getContainer() != nullptr)
                reportSyntaxError(&parser, kGvLevelSyntax, L"%s::Couldn't read value %d of %s field %s",
                                  containerTypeName(), i + dropped, getTypeName(), nameInContainer());
            else
                reportSyntaxError(&parser, kGvLevelSyntax, L"%s::Couldn't read value %d of field %s", L"",
                                  i + dropped, L"");
            return false;
        }
        if (c == L',') {
            if (parser.nextChar(c) && c == L']')
                break;
            parser.ungetChar(c);
            continue;
        }
        if (c == L']')
            break;
        if (c != L'}' && parser.vrml2) {
            // VRML 2 and X3D separate values by blanks as well.
            parser.ungetChar(c);
            continue;
        }
        reportSyntaxError(&parser, kGvLevelSyntax, L"Expected '%c' or '%c' but got '%c' while reading value %d", L',',
                          L']', c, i + dropped);
        parser.ungetChar(c);
        return false;
    }
    if (i < getCount())
        setCount(i);
    trimCharged(parser, *this);
    return true;
}

GvNumberKind GvMField::plainElement(int32_t&) const
{
    return GvNumberKind::kNone;
}

bool GvMField::readValues(GvTextParser& parser, int32_t terminator)
{
    parser.readToEnd = terminator == -1 ? 1 : 0;
    wchar_t c;
    if (!parser.nextChar(c))
        return terminator == -1 && parser.atEnd();
    parser.ungetChar(c);
    if (isCode(c, terminator))
        return true;

    int32_t i = getCount();
    int32_t dropped = 0;
    bool failed = false;
    for (;;) {
        if (!readPlainRun(parser, i))
            return false;
        if (i >= getCount()) {
            if (!chargeGrowth(parser, *this, i + 1))
                return false;
            resize(i + 1, false, false);
        }
        const GvReadOutcome outcome = readListElement(parser, i);
        ++i;
        if (outcome == GvReadOutcome::kSkipped) {
            // Dropped without giving the storage back: the next element takes the slot.
            --i;
            ++dropped;
            setCount(i);
        }
        if (readLostInput(outcome)) {
            if (outcome == GvReadOutcome::kFailed)
                resize(getCount() - 1, false, true);
            if (!parser.nextChar(c)) {
                failed = terminator != -1;
                break;
            }
            parser.ungetChar(c);
            failed = !(isCode(c, terminator) || c == L'}' || c == L']');
            break;
        }
        if (!parser.nextChar(c)) {
            failed = terminator != -1;
            break;
        }
        if (c == L',') {
            const bool more = parser.nextChar(c);
            parser.ungetChar(c);
            if (more && isCode(c, terminator))
                break;
            continue;
        }
        parser.ungetChar(c);
        if (isCode(c, terminator) || c == L'}' || c == L']')
            break;
        if (!readStatementsBetweenElements(parser))
            return false;
    }
    if (failed) {
        reportSyntaxError(&parser, kGvLevelSyntax, L"%s::Couldn't read value %d of field", containerTypeName(),
                          i + dropped);
        return false;
    }
    trimCharged(parser, *this);
    return true;
}

bool GvMField::readStatementsBetweenElements(GvTextParser&)
{
    return true;
}

GvReadOutcome GvMField::readListElement(GvTextParser& parser, int32_t i)
{
    return readElement(parser, i) ? GvReadOutcome::kRead : GvReadOutcome::kFailed;
}

bool GvMField::readBinaryUnsupported(GvTextParser& parser, int32_t, int32_t)
{
    reportSyntaxError(&parser, kGvLevelSyntax, L"%s::binary values not supported for %s fields.", containerTypeName(),
                      getTypeName());
    return false;
}

bool GvMField::reportBinaryWrongFormat(GvTextParser& parser)
{
    reportSyntaxError(&parser, kGvLevelSyntax, L"%s::binary values in wrong format for %s field.", containerTypeName(),
                      getTypeName());
    return false;
}

bool GvMField::readRawElements(GvTextParser& parser, int32_t n, int32_t elementSize, int32_t componentSize)
{
    const int32_t start = getCount();
    // A negative count, or one that would take the list past its 32-bit count, is refused before anything
    // is read or allocated.
    bool ok = n >= 0 && n <= INT32_MAX - start && elementSize > 0;
    const int32_t chunkElements = ok ? std::max(1, kBinaryChunkBytes / elementSize) : 0;
    const int32_t floatingBytes = floatingComponentBytes(getTypeId());
    int32_t done = 0;
    while (ok && done < n) {
        const int32_t k = std::min(n - done, chunkElements);
        if (!chargeGrowth(parser, *this, start + done + k)) {
            ok = false;
            break;
        }
        resize(start + done + k, false, false);
        auto* bytes = static_cast<unsigned char*>(rawElementData());
        if (bytes == nullptr || !parser.readBytes(bytes + static_cast<int64_t>(start + done) * elementSize, elementSize, k)) {
            ok = false;
            break;
        }
        unsigned char* chunk = bytes + static_cast<int64_t>(start + done) * elementSize;
        const int64_t chunkBytes = int64_t{k} * elementSize;
        toNativeOrder(chunk, chunkBytes, componentSize);
        if (floatingBytes == sizeof(float))
            keepFinite<float>(parser, chunk, chunkBytes / int64_t{sizeof(float)});
        else if (floatingBytes == sizeof(double))
            keepFinite<double>(parser, chunk, chunkBytes / int64_t{sizeof(double)});
        done += k;
    }
    if (ok)
        return true;
    setCount(start);
    reportSyntaxError(&parser, kGvLevelSyntax, L"%s::Couldn't read binary value of %s field %s", containerTypeName(),
                      getTypeName(), nameInContainer());
    return false;
}

bool GvMField::listFromText(const wchar_t* text)
{
    setCount(0);
    if (text != nullptr && std::wcscmp(text, L"[]") == 0) {
        // An explicitly empty list counts as default.
        setFlag(kDefault);
        touch();
        return true;
    }
    GvTextParser parser;
    parser.setInputString(text != nullptr ? text : L"");
    parser.version = 2.0f;
    parser.vrml2 = 1;
    parser.reporter = nullptr;
    parser.useNamesOf(*this);
    const bool ok = readValue(parser);
    clearFlag(kDefault);
    touch();
    return ok;
}

namespace {

// The 35 field type names and the type records that make them. MFURL is made by the string list's
// record, which the URL list reports as its own.
struct TypeNameEntry {
    const wchar_t* name;
    const wchar_t* className;
};

constexpr TypeNameEntry kTypeNames[] = {
    {L"SFBitMask", L"GvSFBitMask"}, {L"SFBool", L"GvSFBool"},       {L"SFColor", L"GvSFColor"},
    {L"SFColorRGBA", L"GvSFColorRGBA"}, {L"SFEnum", L"GvSFEnum"},   {L"SFFloat", L"GvSFFloat"},
    {L"SFImage", L"GvSFImage"},     {L"SFInt32", L"GvSFInt32"},     {L"SFLong", L"GvSFLong"},
    {L"SFDouble", L"GvSFDouble"},   {L"SFMatrix", L"GvSFMatrix"},   {L"SFRotation", L"GvSFRotation"},
    {L"SFString", L"GvSFString"},   {L"SFVec2f", L"GvSFVec2f"},     {L"SFVec2d", L"GvSFVec2d"},
    {L"SFVec3f", L"GvSFVec3f"},     {L"SFVec3d", L"GvSFVec3d"},     {L"SFVec4f", L"GvSFVec4f"},
    {L"SFVec4d", L"GvSFVec4d"},     {L"SFNode", L"GvSFNode"},       {L"SFTime", L"GvSFTime"},
    {L"MFBool", L"GvMFBool"},       {L"MFColor", L"GvMFColor"},     {L"MFFloat", L"GvMFFloat"},
    {L"MFInt32", L"GvMFInt32"},     {L"MFLong", L"GvMFLong"},       {L"MFNode", L"GvMFNode"},
    {L"MFRotation", L"GvMFRotation"}, {L"MFString", L"GvMFString"}, {L"MFTime", L"GvMFTime"},
    {L"MFVec2f", L"GvMFVec2f"},     {L"MFVec3f", L"GvMFVec3f"},     {L"MFVec4f", L"GvMFVec4f"},
    {L"MFDouble", L"GvMFDouble"},   {L"MFURL", L"GvMFString"},
};

}  // namespace

GvField* GvField::createByTypeName(const wchar_t* typeName)
{
    if (typeName == nullptr)
        return nullptr;
    for (const TypeNameEntry& entry : kTypeNames) {
        if (std::wcscmp(entry.name, typeName) != 0)
            continue;
        const RTClassEntry* found = rtFindClass(vrmlClasses(), entry.className);
        if (found == nullptr || found->type->create == nullptr)
            return nullptr;
        // The records of field classes make fields; anything else would be a table error.
        RTRoot* object = found->type->create();
        auto* field = rtCast<GvField>(object);
        if (field == nullptr)
            delete object;
        return field;
    }
    return nullptr;
}

GvField* GvField::createByTypeName(GAtom typeName)
{
    return createByTypeName(typeName.text());
}
