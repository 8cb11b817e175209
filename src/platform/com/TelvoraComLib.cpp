/*
 * Builds the interface ids for fields and events from one byte pattern, and finds the typed pair
 * that belongs to a field type id at run time. Each id constant is computed by typedIid from a
 * family byte and a member byte. A table then ties field type ids to the addresses of those
 * constants, and the two public lookups share one search over it. Nothing here changes after
 * start-up, so the lookups need no locking and the pointers they return stay valid for the whole
 * run.
 */
#include "platform/com/TelvoraComLib.h"

namespace {

// Every id of the library shares its first three parts; the first two bytes of the last part tell the
// interface family (1 the untyped interfaces, 2 typed EventIn, 3 typed EventOut) and its last byte the
// member: the untyped interface's number or the field type id.
constexpr uint8_t kUntypedKind = 0x01;
constexpr uint8_t kEventInKind = 0x02;
// The family byte keeps equal member numbers apart: member 3 occurs in IID_Field,
// IID_EventInSFTime and IID_EventOutSFTime, which differ only in this byte.
constexpr uint8_t kEventOutKind = 0x03;

// Being constexpr, it lets the ids below be set by constant initialization, so static constructors
// in other source files can already use them. The member is a single byte, so a number above 255
// would wrap and collide with a lower one.
constexpr IID typedIid(uint8_t kind, uint8_t member)
{
    // For example, kind 0x02 with member 10 gives the last eight bytes 80 02 00 00 00 00 00 0A;
    // the matching EventOut id has 03 as its second byte.
    return {0x6E6F6465, 0x7476, 0x4E31, {0x80, kind, 0x00, 0x00, 0x00, 0x00, 0x00, member}};
}

}  // namespace

const IID IID_Field = typedIid(kUntypedKind, 0x03);
const IID IID_EventIn = typedIid(kUntypedKind, 0x04);
const IID IID_EventOut = typedIid(kUntypedKind, 0x05);

// From here on the member is the field type id in decimal, and both ids of a pair take the same
// number. These ids are what clients ask for, so changing a number breaks the match with code
// built against the old one.
const IID IID_EventInSFBool = typedIid(kEventInKind, 1);
const IID IID_EventOutSFBool = typedIid(kEventOutKind, 1);
const IID IID_EventInSFImage = typedIid(kEventInKind, 2);
const IID IID_EventOutSFImage = typedIid(kEventOutKind, 2);
const IID IID_EventInSFTime = typedIid(kEventInKind, 3);
const IID IID_EventOutSFTime = typedIid(kEventOutKind, 3);
const IID IID_EventInSFColor = typedIid(kEventInKind, 4);
const IID IID_EventOutSFColor = typedIid(kEventOutKind, 4);
const IID IID_EventInMFColor = typedIid(kEventInKind, 5);
const IID IID_EventOutMFColor = typedIid(kEventOutKind, 5);
const IID IID_EventInSFFloat = typedIid(kEventInKind, 6);
const IID IID_EventOutSFFloat = typedIid(kEventOutKind, 6);
const IID IID_EventInMFFloat = typedIid(kEventInKind, 7);
const IID IID_EventOutMFFloat = typedIid(kEventOutKind, 7);
const IID IID_EventInSFInt32 = typedIid(kEventInKind, 8);
const IID IID_EventOutSFInt32 = typedIid(kEventOutKind, 8);
const IID IID_EventInMFInt32 = typedIid(kEventInKind, 9);
const IID IID_EventOutMFInt32 = typedIid(kEventOutKind, 9);
const IID IID_EventInSFNode = typedIid(kEventInKind, 10);
const IID IID_EventOutSFNode = typedIid(kEventOutKind, 10);
const IID IID_EventInMFNode = typedIid(kEventInKind, 11);
const IID IID_EventOutMFNode = typedIid(kEventOutKind, 11);
const IID IID_EventInSFRotation = typedIid(kEventInKind, 12);
const IID IID_EventOutSFRotation = typedIid(kEventOutKind, 12);
const IID IID_EventInMFRotation = typedIid(kEventInKind, 13);
const IID IID_EventOutMFRotation = typedIid(kEventOutKind, 13);
const IID IID_EventInSFString = typedIid(kEventInKind, 14);
const IID IID_EventOutSFString = typedIid(kEventOutKind, 14);
const IID IID_EventInMFString = typedIid(kEventInKind, 15);
const IID IID_EventOutMFString = typedIid(kEventOutKind, 15);
const IID IID_EventInSFVec2f = typedIid(kEventInKind, 16);
const IID IID_EventOutSFVec2f = typedIid(kEventOutKind, 16);
const IID IID_EventInMFVec2f = typedIid(kEventInKind, 17);
const IID IID_EventOutMFVec2f = typedIid(kEventOutKind, 17);
const IID IID_EventInSFVec3f = typedIid(kEventInKind, 18);
const IID IID_EventOutSFVec3f = typedIid(kEventOutKind, 18);
const IID IID_EventInMFVec3f = typedIid(kEventInKind, 19);
const IID IID_EventOutMFVec3f = typedIid(kEventOutKind, 19);
// The numbering has gaps, here from 19 to 22; a skipped number has neither constants here nor a
// row in the table.
const IID IID_EventInSFMatrix = typedIid(kEventInKind, 22);
const IID IID_EventOutSFMatrix = typedIid(kEventOutKind, 22);
const IID IID_EventInMFTime = typedIid(kEventInKind, 25);
const IID IID_EventOutMFTime = typedIid(kEventOutKind, 25);
const IID IID_EventInSFVec4f = typedIid(kEventInKind, 29);
const IID IID_EventOutSFVec4f = typedIid(kEventOutKind, 29);
const IID IID_EventInMFVec4f = typedIid(kEventInKind, 30);
const IID IID_EventOutMFVec4f = typedIid(kEventOutKind, 30);
const IID IID_EventInMFBool = typedIid(kEventInKind, 31);
const IID IID_EventOutMFBool = typedIid(kEventOutKind, 31);
const IID IID_EventInSFDouble = typedIid(kEventInKind, 33);
const IID IID_EventOutSFDouble = typedIid(kEventOutKind, 33);
const IID IID_EventInMFDouble = typedIid(kEventInKind, 34);
const IID IID_EventOutMFDouble = typedIid(kEventOutKind, 34);
const IID IID_EventInSFVec2d = typedIid(kEventInKind, 35);
const IID IID_EventOutSFVec2d = typedIid(kEventOutKind, 35);
const IID IID_EventInMFVec2d = typedIid(kEventInKind, 36);
const IID IID_EventOutMFVec2d = typedIid(kEventOutKind, 36);
const IID IID_EventInSFVec3d = typedIid(kEventInKind, 37);
const IID IID_EventOutSFVec3d = typedIid(kEventOutKind, 37);
const IID IID_EventInMFVec3d = typedIid(kEventInKind, 38);
const IID IID_EventOutMFVec3d = typedIid(kEventOutKind, 38);
const IID IID_EventInSFColorRGBA = typedIid(kEventInKind, 39);
const IID IID_EventOutSFColorRGBA = typedIid(kEventOutKind, 39);
const IID IID_EventInMFColorRGBA = typedIid(kEventInKind, 40);
const IID IID_EventOutMFColorRGBA = typedIid(kEventOutKind, 40);
const IID IID_EventInSFPath = typedIid(kEventInKind, 43);
const IID IID_EventOutSFPath = typedIid(kEventOutKind, 43);
const IID IID_EventInSFVec4d = typedIid(kEventInKind, 45);
const IID IID_EventOutSFVec4d = typedIid(kEventOutKind, 45);
namespace {

// One row holds both directions of a field type, so a type has either both typed interfaces or
// none.
struct TypedIids {
    int32_t fieldTypeId;
    const IID* eventIn;
    const IID* eventOut;
};

// A new typed pair needs its extern declarations, its two definitions and a row here; without the
// row the lookups answer null for it. The row's number must equal the member byte used in the
// definitions above.
const TypedIids kTypedIids[] = {
    {1, &IID_EventInSFBool, &IID_EventOutSFBool},
    {2, &IID_EventInSFImage, &IID_EventOutSFImage},
    {3, &IID_EventInSFTime, &IID_EventOutSFTime},
    {4, &IID_EventInSFColor, &IID_EventOutSFColor},
    {5, &IID_EventInMFColor, &IID_EventOutMFColor},
    {6, &IID_EventInSFFloat, &IID_EventOutSFFloat},
    {7, &IID_EventInMFFloat, &IID_EventOutMFFloat},
    {8, &IID_EventInSFInt32, &IID_EventOutSFInt32},
    {9, &IID_EventInMFInt32, &IID_EventOutMFInt32},
    {10, &IID_EventInSFNode, &IID_EventOutSFNode},
    {11, &IID_EventInMFNode, &IID_EventOutMFNode},
    {12, &IID_EventInSFRotation, &IID_EventOutSFRotation},
    {13, &IID_EventInMFRotation, &IID_EventOutMFRotation},
    {14, &IID_EventInSFString, &IID_EventOutSFString},
    {15, &IID_EventInMFString, &IID_EventOutMFString},
    {16, &IID_EventInSFVec2f, &IID_EventOutSFVec2f},
    {17, &IID_EventInMFVec2f, &IID_EventOutMFVec2f},
    {18, &IID_EventInSFVec3f, &IID_EventOutSFVec3f},
    {19, &IID_EventInMFVec3f, &IID_EventOutMFVec3f},
    {22, &IID_EventInSFMatrix, &IID_EventOutSFMatrix},
    {25, &IID_EventInMFTime, &IID_EventOutMFTime},
    {29, &IID_EventInSFVec4f, &IID_EventOutSFVec4f},
    {30, &IID_EventInMFVec4f, &IID_EventOutMFVec4f},
    {31, &IID_EventInMFBool, &IID_EventOutMFBool},
    {33, &IID_EventInSFDouble, &IID_EventOutSFDouble},
    {34, &IID_EventInMFDouble, &IID_EventOutMFDouble},
    {35, &IID_EventInSFVec2d, &IID_EventOutSFVec2d},
    {36, &IID_EventInMFVec2d, &IID_EventOutMFVec2d},
    {37, &IID_EventInSFVec3d, &IID_EventOutSFVec3d},
    {38, &IID_EventInMFVec3d, &IID_EventOutMFVec3d},
    {39, &IID_EventInSFColorRGBA, &IID_EventOutSFColorRGBA},
    {40, &IID_EventInMFColorRGBA, &IID_EventOutMFColorRGBA},
    {43, &IID_EventInSFPath, &IID_EventOutSFPath},
    {45, &IID_EventInSFVec4d, &IID_EventOutSFVec4d},};

// Returns a pointer into the static table, which the caller must not free.
const TypedIids* typedIidsOf(int32_t fieldTypeId)
{
    // The ids have gaps, so the row is found by comparing numbers, not by indexing: type 22 sits
    // at index 19. Row order does not affect the result as long as each id appears once.
    for (const TypedIids& ids : kTypedIids) {
        if (ids.fieldTypeId == fieldTypeId)
            return &ids;
    }
    // Reached for ids without a row, such as 20, 32 or 44, and for zero or negative values.
    return nullptr;
}

}  // namespace

const IID* typedEventInIid(int32_t fieldTypeId)
{
    const TypedIids* ids = typedIidsOf(fieldTypeId);
    // The row is tested before it is read, so an unknown type id comes back as null, which the
    // caller must check before dereferencing.
    return ids != nullptr ? ids->eventIn : nullptr;
}

// Uses the same row as typedEventInIid, so for a given type id both functions answer an id or both
// answer null.
const IID* typedEventOutIid(int32_t fieldTypeId)
{
    const TypedIids* ids = typedIidsOf(fieldTypeId);
    return ids != nullptr ? ids->eventOut : nullptr;
}
