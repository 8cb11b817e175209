/*
 * Copies VRML field values into and out of CFieldValue, the form in which the collaboration
 * connection carries them. Outgoing, gvFieldToWire switches on the field's type id, sets the wire
 * type and fills the matching member; incoming, gvWireToField starts from the wire type and writes
 * only into a field of the corresponding type. Four templates move number-like values as raw
 * components: a single value goes to value.floats or value.doubles, a multiple value is laid end
 * to end in a vector with its element count kept apart. Strings, single booleans and single
 * integers bypass the templates.
 */
#include "nodes/networking/GvStreamValues.h"

#include <cstring>
#include <vector>

#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvTimeFields.h"
#include "vrml/GvVectorFields.h"

namespace {

// A single value of N numbers (a number, a vector, a colour, a rotation as axis and angle).
template <class Field, class Component, size_t N>
void singleOut(const GvField& field, Component* out)
{
    // The cast is unchecked, so the caller must already have matched Field to the field's type id.
    // out needs room for N components.
    const auto value = static_cast<const Field&>(field).getValue();
    // Stops the build if the value is anything but N packed components, since the copy below takes
    // its bytes as they lie. A GvSFVec3f value, for instance, must be exactly as large as 3
    // floats.
    static_assert(sizeof(value) == sizeof(Component) * N);
    std::memcpy(out, &value, sizeof(value));
}

template <class Field, class Component, size_t N>
void singleIn(GvField& field, const Component* in)
{
    // Reading the current value only supplies a variable of the right type; the copy overwrites it
    // whole, so no old component reaches setValue.
    auto value = static_cast<Field&>(field).getValue();
    static_assert(sizeof(value) == sizeof(Component) * N);
    std::memcpy(&value, in, sizeof(value));
    static_cast<Field&>(field).setValue(value);
}

// A multiple value of elements of N numbers each.
template <class Field, class Component, size_t N>
void multipleOut(const GvField& field, std::vector<Component>& out, uint32_t& count)
{
    const auto& list = static_cast<const Field&>(field);
    // count is in elements, not components: five vectors with N = 3 give count 5 and 15 numbers in
    // out. An empty list gives count 0 and an empty vector.
    count = static_cast<uint32_t>(list.getCount());
    out.resize(size_t{count} * N);
    for (uint32_t i = 0; i < count; ++i) {
        const typename Field::ValueType element = list[static_cast<int32_t>(i)];
        static_assert(sizeof(element) == sizeof(Component) * N);
        // Element i starts at i * N, so with N = 3 element 2 fills slots 6 to 8.
        std::memcpy(&out[size_t{i} * N], &element, sizeof(element));
    }
}

// The reverse of multipleOut. in must hold at least count * N components, because count alone sets
// the length of the list and of the loop.
template <class Field, class Component, size_t N>
void multipleIn(GvField& field, const std::vector<Component>& in, uint32_t count)
{
    auto& list = static_cast<Field&>(field);
    // The list takes its final length first, so that each index assigned below exists and a
    // shorter value leaves no old tail behind.
    list.setCount(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        typename Field::ValueType element{};
        std::memcpy(&element, &in[size_t{i} * N], sizeof(element));
        gvStorageAssign(list.storage(), static_cast<int32_t>(i), element);
    }
    // The elements went straight into the storage, so the default mark and the change notice are
    // handled here by hand. Doing it after the loop gives one notice for the complete list instead
    // of one per element, and an empty list is announced too.
    list.setDefault(false);
    list.touch();
}

}  // namespace

bool gvFieldToWire(const GvField& field, CFieldValue& value)
{
    // Some cases append with push_back, so whatever value held from an earlier use has to be gone
    // before the switch.
    freeFieldValue(value);
    // Right for the single types; each multiple case replaces it with the length of its list.
    value.count = 1;
    using namespace CWireType;
    switch (field.getTypeId()) {
    case GvFieldTypeId::SFBool:
        value.type = kSFBool;
        value.boolValue = static_cast<const GvSFBool&>(field).getValue() != 0;
        return true;
    case GvFieldTypeId::MFBool: {
        value.type = kMFBool;
        // MFBool elements are 32 bits wide in the field, so they are copied out as integers first
        // and then reduced to 1 or 0: a stored 5 is sent as 1.
        std::vector<int32_t> flags;
        multipleOut<GvMFBool, int32_t, 1>(field, flags, value.count);
        for (const int32_t flag : flags)
            value.bools.push_back(flag != 0 ? 1 : 0);
        return true;
    }
    case GvFieldTypeId::SFInt32:
        value.type = kSFInt32;
        value.intValue = static_cast<const GvSFInt32&>(field).getValue();
        return true;
    case GvFieldTypeId::MFInt32:
        value.type = kMFInt32;
        multipleOut<GvMFInt32, int32_t, 1>(field, value.intArray, value.count);
        return true;
    case GvFieldTypeId::SFFloat: value.type = kSFFloat; singleOut<GvSFFloat, float, 1>(field, value.floats); return true;
    case GvFieldTypeId::MFFloat:
        value.type = kMFFloat;
        multipleOut<GvMFFloat, float, 1>(field, value.floatArray, value.count);
        return true;
    case GvFieldTypeId::SFDouble:
        value.type = kSFDouble;
        singleOut<GvSFDouble, double, 1>(field, value.doubles);
        return true;
    case GvFieldTypeId::MFDouble:
        value.type = kMFDouble;
        multipleOut<GvMFDouble, double, 1>(field, value.doubleArray, value.count);
        return true;
    // Times share value.doubles with SFDouble; only the wire type tells the two apart.
    case GvFieldTypeId::SFTime: value.type = kSFTime; singleOut<GvSFTime, double, 1>(field, value.doubles); return true;
    case GvFieldTypeId::SFColor: value.type = kSFColor; singleOut<GvSFColor, float, 3>(field, value.floats); return true;
    case GvFieldTypeId::MFColor:
        value.type = kMFColor;
        multipleOut<GvMFColor, float, 3>(field, value.floatArray, value.count);
        return true;
    case GvFieldTypeId::SFRotation:
        value.type = kSFRotation;
        singleOut<GvSFRotation, float, 4>(field, value.floats);
        return true;
    case GvFieldTypeId::MFRotation:
        value.type = kMFRotation;
        multipleOut<GvMFRotation, float, 4>(field, value.floatArray, value.count);
        return true;
    case GvFieldTypeId::SFString:
        value.type = kSFString;
        // A single string travels as the first entry of texts, which is where gvWireToField looks
        // for it.
        value.texts.push_back(static_cast<const GvSFString&>(field).getValue());
        return true;
    case GvFieldTypeId::MFString: {
        value.type = kMFString;
        const auto& list = static_cast<const GvMFString&>(field);
        // Strings are not a fixed run of components, so this list is copied element by element
        // rather than through multipleOut.
        value.count = static_cast<uint32_t>(list.getCount());
        for (int32_t i = 0; i < list.getCount(); ++i)
            value.texts.push_back(list[i]);
        return true;
    }
    case GvFieldTypeId::SFVec2f: value.type = kSFVec2f; singleOut<GvSFVec2f, float, 2>(field, value.floats); return true;
    case GvFieldTypeId::MFVec2f:
        value.type = kMFVec2f;
        multipleOut<GvMFVec2f, float, 2>(field, value.floatArray, value.count);
        return true;
    case GvFieldTypeId::SFVec3d:
        value.type = kSFVec3d;
        singleOut<GvSFVec3d, double, 3>(field, value.doubles);
        return true;
    case GvFieldTypeId::MFVec3d:
        value.type = kMFVec3d;
        multipleOut<GvMFVec3d, double, 3>(field, value.doubleArray, value.count);
        return true;
    case GvFieldTypeId::SFVec3f: value.type = kSFVec3f; singleOut<GvSFVec3f, float, 3>(field, value.floats); return true;
    case GvFieldTypeId::MFVec3f:
        value.type = kMFVec3f;
        multipleOut<GvMFVec3f, float, 3>(field, value.floatArray, value.count);
        return true;
    case GvFieldTypeId::SFVec4f: value.type = kSFVec4f; singleOut<GvSFVec4f, float, 4>(field, value.floats); return true;
    case GvFieldTypeId::MFVec4f:
        value.type = kMFVec4f;
        multipleOut<GvMFVec4f, float, 4>(field, value.floatArray, value.count);
        return true;
    // type and count may have been touched by now, so the value is freed again and the caller gets
    // back an empty one along with false.
    default: freeFieldValue(value); return false;
    }
}

// Works in two stages: booleans, integers and strings are handled in the switch, the other numeric
// types through a table. Each path compares the field's type id before it casts or writes, so a
// mismatch leaves the field as it was and raises no event.
bool gvWireToField(const CFieldValue& value, GvField& field)
{
    using namespace CWireType;
    const int32_t type = field.getTypeId();
    switch (value.type) {
    case kSFBool:
        if (type != GvFieldTypeId::SFBool)
            return false;
        static_cast<GvSFBool&>(field).setValue(value.boolValue);
        return true;
    case kMFBool: {
        if (type != GvFieldTypeId::MFBool)
            return false;
        // Widens the flags to the 32-bit elements that GvMFBool stores, the reverse of the
        // narrowing in gvFieldToWire. value.bools must hold at least value.count entries.
        const std::vector<int32_t> flags(value.bools.begin(), value.bools.end());
        multipleIn<GvMFBool, int32_t, 1>(field, flags, value.count);
        return true;
    }
    case kSFInt32:
        if (type != GvFieldTypeId::SFInt32)
            return false;
        static_cast<GvSFInt32&>(field).setValue(value.intValue);
        return true;
    case kMFInt32:
        if (type != GvFieldTypeId::MFInt32)
            return false;
        multipleIn<GvMFInt32, int32_t, 1>(field, value.intArray, value.count);
        return true;
    case kSFString:
        // A string value without any text is refused as well, because texts[0] would not exist.
        if (type != GvFieldTypeId::SFString || value.texts.empty())
            return false;
        static_cast<GvSFString&>(field).setValue(value.texts[0]);
        return true;
    case kMFString: {
        if (type != GvFieldTypeId::MFString)
            return false;
        // setValues takes an array of character pointers. They point into value.texts, which stays
        // unchanged during the call, and the length comes from texts itself, not from value.count.
        std::vector<const wchar_t*> texts;
        for (const GString& text : value.texts)
            texts.push_back(text.text());
        static_cast<GvMFString&>(field).setValues(static_cast<int32_t>(texts.size()), texts.data());
        return true;
    }
    // Not a failure yet: the remaining wire types are looked up in the table below.
    default: break;
    }
    // The numeric types: the wire type and the field type must name the same field type.
    struct Numeric {
        uint8_t wire;
        int32_t fieldType;
        // Exactly one of the two function pointers is set in each row, single for SF types and
        // multiple for MF types; the dispatch below relies on this.
        void (*single)(GvField&, const CFieldValue&);
        void (*multiple)(GvField&, const CFieldValue&);
    };
    // Each row binds a wire type to its field class, component type and N. A received kSFVec3f,
    // for example, runs singleIn with N = 3 and takes three numbers from value.floats. The table
    // also accepts types that gvFieldToWire does not send, such as MFTime and SFVec2d, so
    // receiving covers more than sending.
    static const Numeric kNumeric[] = {
        {kSFColor, GvFieldTypeId::SFColor, [](GvField& f, const CFieldValue& v) { singleIn<GvSFColor, float, 3>(f, v.floats); }, nullptr},
        {kMFColor, GvFieldTypeId::MFColor, nullptr, [](GvField& f, const CFieldValue& v) { multipleIn<GvMFColor, float, 3>(f, v.floatArray, v.count); }},
        {kSFColorRGBA, GvFieldTypeId::SFColorRGBA, [](GvField& f, const CFieldValue& v) { singleIn<GvSFColorRGBA, float, 4>(f, v.floats); }, nullptr},
        {kMFColorRGBA, GvFieldTypeId::MFColorRGBA, nullptr, [](GvField& f, const CFieldValue& v) { multipleIn<GvMFColorRGBA, float, 4>(f, v.floatArray, v.count); }},
        {kSFDouble, GvFieldTypeId::SFDouble, [](GvField& f, const CFieldValue& v) { singleIn<GvSFDouble, double, 1>(f, v.doubles); }, nullptr},
        {kMFDouble, GvFieldTypeId::MFDouble, nullptr, [](GvField& f, const CFieldValue& v) { multipleIn<GvMFDouble, double, 1>(f, v.doubleArray, v.count); }},
        {kSFFloat, GvFieldTypeId::SFFloat, [](GvField& f, const CFieldValue& v) { singleIn<GvSFFloat, float, 1>(f, v.floats); }, nullptr},
        {kMFFloat, GvFieldTypeId::MFFloat, nullptr, [](GvField& f, const CFieldValue& v) { multipleIn<GvMFFloat, float, 1>(f, v.floatArray, v.count); }},
        {kSFRotation, GvFieldTypeId::SFRotation, [](GvField& f, const CFieldValue& v) { singleIn<GvSFRotation, float, 4>(f, v.floats); }, nullptr},
        {kMFRotation, GvFieldTypeId::MFRotation, nullptr, [](GvField& f, const CFieldValue& v) { multipleIn<GvMFRotation, float, 4>(f, v.floatArray, v.count); }},
        {kSFTime, GvFieldTypeId::SFTime, [](GvField& f, const CFieldValue& v) { singleIn<GvSFTime, double, 1>(f, v.doubles); }, nullptr},
        {kMFTime, GvFieldTypeId::MFTime, nullptr, [](GvField& f, const CFieldValue& v) { multipleIn<GvMFTime, double, 1>(f, v.doubleArray, v.count); }},
        {kSFVec2d, GvFieldTypeId::SFVec2d, [](GvField& f, const CFieldValue& v) { singleIn<GvSFVec2d, double, 2>(f, v.doubles); }, nullptr},
        {kMFVec2d, GvFieldTypeId::MFVec2d, nullptr, [](GvField& f, const CFieldValue& v) { multipleIn<GvMFVec2d, double, 2>(f, v.doubleArray, v.count); }},
        {kSFVec2f, GvFieldTypeId::SFVec2f, [](GvField& f, const CFieldValue& v) { singleIn<GvSFVec2f, float, 2>(f, v.floats); }, nullptr},
        {kMFVec2f, GvFieldTypeId::MFVec2f, nullptr, [](GvField& f, const CFieldValue& v) { multipleIn<GvMFVec2f, float, 2>(f, v.floatArray, v.count); }},
        {kSFVec3d, GvFieldTypeId::SFVec3d, [](GvField& f, const CFieldValue& v) { singleIn<GvSFVec3d, double, 3>(f, v.doubles); }, nullptr},
        {kMFVec3d, GvFieldTypeId::MFVec3d, nullptr, [](GvField& f, const CFieldValue& v) { multipleIn<GvMFVec3d, double, 3>(f, v.doubleArray, v.count); }},
        {kSFVec3f, GvFieldTypeId::SFVec3f, [](GvField& f, const CFieldValue& v) { singleIn<GvSFVec3f, float, 3>(f, v.floats); }, nullptr},
        {kMFVec3f, GvFieldTypeId::MFVec3f, nullptr, [](GvField& f, const CFieldValue& v) { multipleIn<GvMFVec3f, float, 3>(f, v.floatArray, v.count); }},
        {kSFVec4f, GvFieldTypeId::SFVec4f, [](GvField& f, const CFieldValue& v) { singleIn<GvSFVec4f, float, 4>(f, v.floats); }, nullptr},
        {kMFVec4f, GvFieldTypeId::MFVec4f, nullptr, [](GvField& f, const CFieldValue& v) { multipleIn<GvMFVec4f, float, 4>(f, v.floatArray, v.count); }},
    };
    // A wire type occurs in one row at most, so the first hit decides and a wrong field type can
    // return false without looking further.
    for (const Numeric& entry : kNumeric) {
        if (entry.wire != value.type)
            continue;
        if (entry.fieldType != type)
            return false;
        if (entry.single != nullptr)
            entry.single(field, value);
        else
            entry.multiple(field, value);
        return true;
    }
    // Reached when the wire type is neither in the switch nor in the table; the field is
    // untouched.
    return false;
}
