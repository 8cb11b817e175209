/*
 * Maps field type ids to wrapper classes and supplies the generic wrappers for numbers, plain
 * single values and lists. One static table holds each type's name, length and equality rule;
 * creation, naming and comparison all consult it. vsMakeWrapper tries the specialised classes
 * first and falls back to the generic ones. The generic wrappers share the field lookup, the
 * refusals and the default assignment of VsField, and cast the field according to their type id,
 * so the id and the actual field type must agree.
 */
#include "script/VsFieldWrappers.h"

#include <cmath>
#include <cstdint>

#include "io/GReporter.h"
#include "script/VsArray.h"
#include "script/VsColorFields.h"
#include "script/VsContext.h"
#include "script/VsConversions.h"
#include "script/VsDate.h"
#include "script/VsElementProxy.h"
#include "script/VsImageField.h"
#include "script/VsMFields.h"
#include "script/VsMatrixField.h"
#include "script/VsMemberNames.h"
#include "script/VsRotationField.h"
#include "script/VsSFNode.h"
#include "script/VsSFString.h"
#include "script/VsValue.h"
#include "script/VsVecFields.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvTimeFields.h"

namespace {

namespace Id = GvFieldTypeId;

// An id missing here gets no wrapper at all. The names are also what createFreshField passes to
// the field factory for most types, so they must match its names. Length 0 marks types whose size
// varies. The last column selects the comparison: by contents, by node, by text or by identity of
// the field.
constexpr VsWrapperType kTypes[] = {
    {Id::SFBool, L"SFBool", 1, VsEquality::Value},
    {Id::SFImage, L"SFImage", 0, VsEquality::Value},
    {Id::SFTime, L"SFTime", 1, VsEquality::Value},
    {Id::SFColor, L"SFColor", 3, VsEquality::Value},
    {Id::MFColor, L"MFColor", 0, VsEquality::SameField},
    {Id::SFFloat, L"SFFloat", 1, VsEquality::Value},
    {Id::MFFloat, L"MFFloat", 0, VsEquality::SameField},
    {Id::SFInt32, L"SFInt32", 1, VsEquality::SameField},
    {Id::MFInt32, L"MFInt32", 0, VsEquality::SameField},
    {Id::SFNode, L"SFNode", 1, VsEquality::Node},
    {Id::MFNode, L"MFNode", 0, VsEquality::SameField},
    {Id::SFRotation, L"SFRotation", 4, VsEquality::Value},
    {Id::MFRotation, L"MFRotation", 0, VsEquality::SameField},
    {Id::SFString, L"SFString", 1, VsEquality::Text},
    {Id::MFString, L"MFString", 0, VsEquality::SameField},
    {Id::SFVec2f, L"SFVec2f", 2, VsEquality::Value},
    {Id::MFVec2f, L"MFVec2f", 0, VsEquality::SameField},
    {Id::SFVec3f, L"SFVec3f", 3, VsEquality::Value},
    {Id::MFVec3f, L"MFVec3f", 0, VsEquality::SameField},
    {Id::SFMatrix, L"SFMatrix", 16, VsEquality::Value},
    {Id::MFTime, L"MFTime", 0, VsEquality::SameField},
    {Id::SFVec4f, L"SFVec4f", 4, VsEquality::Value},
    {Id::MFVec4f, L"MFVec4f", 0, VsEquality::SameField},
    {Id::MFBool, L"MFBool", 0, VsEquality::SameField},
    {Id::SFDouble, L"SFDouble", 1, VsEquality::Value},
    {Id::MFDouble, L"MFDouble", 0, VsEquality::SameField},
    {Id::SFVec2d, L"SFVec2d", 2, VsEquality::Value},
    {Id::MFVec2d, L"MFVec2d", 0, VsEquality::SameField},
    {Id::SFVec3d, L"SFVec3d", 3, VsEquality::Value},
    {Id::MFVec3d, L"MFVec3d", 0, VsEquality::SameField},
    {Id::SFColorRGBA, L"SFColorRGBA", 4, VsEquality::Value},
    {kVsDateTypeId, L"Date", 1, VsEquality::Value},
    {kVsArrayTypeId, L"Array", 0, VsEquality::SameField},
    {Id::SFPath, L"SFPath", 1, VsEquality::SameField},
};

// Ids accepted here may end up in a VsMField, which casts its field to GvMField. Array is absent
// because vsMakeWrapper handles it earlier.
bool isList(int32_t typeId)
{
    switch (typeId) {
    case Id::MFColor: case Id::MFFloat: case Id::MFInt32: case Id::MFNode: case Id::MFRotation:
    case Id::MFString: case Id::MFVec2f: case Id::MFVec3f: case Id::MFTime: case Id::MFVec4f:
    case Id::MFBool: case Id::MFDouble: case Id::MFVec2d: case Id::MFVec3d:
        return true;
    default:
        return false;
    }
}

// An id added here also needs its own case in VsNumberField::number and assign, because their
// default branches cast the field to GvSFTime.
bool isNumber(int32_t typeId)
{
    return typeId == Id::SFBool || typeId == Id::SFInt32 || typeId == Id::SFFloat || typeId == Id::SFDouble ||
           typeId == Id::SFTime || typeId == kVsDateTypeId;
}

const wchar_t* nameOf(int32_t typeId)
{
    const VsWrapperType* type = vsWrapperType(typeId);
    return type != nullptr ? type->name : L"";
}

// Like reportScriptError, expects a format with a single %s for the location.
void report(VsContext& context, const wchar_t* message)
{
    reportError(scriptReporter(context), message, locationText(context).text());
}

}  // namespace

// The result points into the static table: it stays valid for the whole run and must not be freed.
// Null means the type has no wrapper.
const VsWrapperType* vsWrapperType(int32_t typeId)
{
    for (const VsWrapperType& type : kTypes)
        if (type.typeId == typeId) return &type;
    return nullptr;
}

// The order matters. Date must be caught before isNumber, which accepts it too, and
// vsMakeListWrapper gets its chance before the generic VsMField, which would otherwise take every
// list. Of the types in the table only SFPath reaches the VsTypedField at the end. The field is
// handed on as given, owned by the wrapper unless borrowed.
VsField* vsMakeWrapper(int32_t typeId, GvField* field, bool borrowed)
{
    if (vsWrapperType(typeId) == nullptr) return nullptr;
    if (typeId == Id::SFString) return new VsSFString(field, borrowed);
    if (typeId == Id::SFImage) return new VsSFImage(field, borrowed);
    if (typeId == kVsDateTypeId) return new VsDate(field, borrowed);
    if (typeId == kVsArrayTypeId) return new VsArray(field, borrowed);
    if (typeId == Id::SFNode) return new VsSFNode(field, borrowed);
    if (isNumber(typeId)) return new VsNumberField(typeId, field, borrowed);
    if (VsField* list = vsMakeListWrapper(typeId, field, borrowed)) return list;
    if (isList(typeId)) return new VsMField(typeId, field, borrowed);
    switch (typeId) {
    case Id::SFVec2f: return new VsSFVec2f(field, borrowed);
    case Id::SFVec2d: return new VsSFVec2d(field, borrowed);
    case Id::SFVec3f: return new VsSFVec3f(field, borrowed);
    case Id::SFVec3d: return new VsSFVec3d(field, borrowed);
    case Id::SFVec4f: return new VsSFVec4f(field, borrowed);
    case Id::SFColor: return new VsSFColor(field, borrowed);
    case Id::SFColorRGBA: return new VsSFColorRGBA(field, borrowed);
    case Id::SFRotation: return new VsSFRotation(field, borrowed);
    case Id::SFMatrix: return new VsSFMatrix(field, borrowed);
    default: break;
    }
    return new VsTypedField(typeId, field, borrowed);
}

// ---- one-number wrappers

const wchar_t* VsNumberField::getTypeName() const { return nameOf(typeId_); }

// The casts are unchecked and rely on typeId_ naming the field's real type. A wrapper without a
// field reads as 0, so evaluation still yields a number.
double VsNumberField::number(VsContext& context)
{
    GvField* target = field(context);
    if (target == nullptr) return 0.0;
    switch (typeId_) {
    case Id::SFBool:
        return static_cast<GvSFBool*>(target)->getValue();
    case Id::SFInt32:
        return static_cast<GvSFInt32*>(target)->getValue();
    case Id::SFFloat:
        return static_cast<GvSFFloat*>(target)->getValue();
    case Id::SFDouble:
        return static_cast<GvSFDouble*>(target)->getValue();
    default:
        return static_cast<GvSFTime*>(target)->getValue();
    }
}

// Yields the plain number instead of the wrapper object that VsField gives, so an expression works
// with a snapshot that later changes of the field do not affect.
void VsNumberField::evaluate(VsValue& out, VsContext& context) { out.setNumber(number(context)); }

// Numbers are stored here, and null counts as 0 for SFBool alone; strings, wrappers and the rest
// go to the generic assignment. A read-only field is left alone without a message, unlike in
// VsField.
void VsNumberField::assign(VsValue& out, const VsValue& value, VsContext& context)
{
    if (isReadOnly()) return;
    GvField* target = field(context);
    const bool isNull = value.tag() == VsTag::Null;
    if (value.tag() != VsTag::Number && !(isNull && typeId_ == Id::SFBool)) {
        VsField::assign(out, value, context);
        return;
    }
    const double n = isNull ? 0.0 : value.number();
    // SFBool and SFInt32 are exempt because they store a converted integer, which cannot be a NaN
    // or an infinity. For the others a refusal leaves out untouched.
    if (target != nullptr && typeId_ != Id::SFBool && typeId_ != Id::SFInt32 && !vsAdmitsNumber(*target, n, context))
        return;
    if (target != nullptr) {
        switch (typeId_) {
        case Id::SFBool: {
            // The field stores truth values only, and its setter skips an unchanged value; a script write
            // clears the default flag and sends in every case.
            auto* flag = static_cast<GvSFBool*>(target);
            // Truth is decided after truncation, so 0.5 becomes 0 and stores false, while 1.5
            // stores true.
            const bool truth = vsTruncateToInt32(n) != 0;
            if ((flag->getValue() != 0) == truth) {
                flag->setDefault(false);
                flag->touch();
            } else {
                flag->setValue(truth);
            }
            break;
        }
        case Id::SFInt32:
            static_cast<GvSFInt32*>(target)->setValue(vsTruncateToInt32(n));
            break;
        case Id::SFFloat:
            static_cast<GvSFFloat*>(target)->setValue(static_cast<float>(n));
            break;
        case Id::SFDouble:
            static_cast<GvSFDouble*>(target)->setValue(n);
            break;
        default:
            static_cast<GvSFTime*>(target)->setValue(n);
            break;
        }
    }
    // The result is the value as assigned, not as stored: writing 2.7 to an SFInt32 stores 2, but
    // the expression still gives 2.7.
    if (isNull) out.setNull();
    else out.assign(value);
}

// SFInt32 follows its table entry and compares by field, so two separate fields that both hold 3
// are not equal. The other types compare as doubles, even across types. There is no shortcut for
// the same wrapper, so one that holds a NaN is not equal to itself.
bool VsNumberField::equals(VsField* other, VsContext& context)
{
    if (typeId_ == Id::SFInt32) return VsField::equals(other, context);
    auto* theirs = dynamic_cast<VsNumberField*>(other);
    if (theirs == nullptr) return VsField::equals(other, context);
    return number(context) == theirs->number(context);
}

// ---- single values without their own operations yet

const wchar_t* VsTypedField::getTypeName() const { return nameOf(typeId_); }

// The length comes from the table and needs no field, so it is the same for each wrapper of the
// type.
int32_t VsTypedField::getLength(VsContext&)
{
    const VsWrapperType* type = vsWrapperType(typeId_);
    return type != nullptr ? type->length : 1;
}

// The same wrapper is equal whatever the type, even without a field. After that the table decides,
// and for comparisons by node or by value a missing field on either side means not equal.
bool VsTypedField::equals(VsField* other, VsContext& context)
{
    const VsWrapperType* type = vsWrapperType(typeId_);
    if (other == this || type == nullptr) return other == this;
    GvField* mine = field(context);
    GvField* theirs = other->field(context);
    if (type->equality == VsEquality::Node) {
        if (mine == nullptr || theirs == nullptr) return false;
        // Compares the node pointers held, not the fields, so two SFNode fields that are both
        // empty are equal.
        return static_cast<GvSFNode*>(mine)->getValue() == static_cast<GvSFNode*>(theirs)->getValue();
    }
    if (type->equality != VsEquality::Value) return VsField::equals(other, context);
    if (mine == nullptr || theirs == nullptr) return false;
    // The text forms of the classic encoding, component by component.
    GString a;
    GString b;
    mine->toText(a);
    theirs->toText(b);
    // Two values are therefore equal exactly when they print alike.
    return a.equals(b);
}

// ---- lists

const wchar_t* VsMField::getTypeName() const { return nameOf(typeId_); }

// A wrapper without a field counts as an empty list.
int32_t VsMField::getLength(VsContext& context)
{
    auto* list = static_cast<GvMField*>(field(context));
    return list != nullptr ? list->getCount() : 0;
}

// The generic list has no element type to convert to, so storing and reading elements only report;
// a list class that supports them has to override both.
void VsMField::setElement(VsValue&, const VsValue&, int32_t, VsContext& context)
{
    report(context, L"Unimplemented array assign in %s");
}

void VsMField::getElement(VsValue&, int32_t, VsContext& context) { report(context, L"Unimplemented array access in %s"); }

// The reference is new with a count of 0, so the caller must take hold of it. It keeps the list
// alive through its own counted link. The index is not checked here.
VsVar* VsMField::elementRef(int32_t index, VsContext&) { return new VsFieldMF1(this, index); }

void VsMField::getMember(VsValue& out, GAtom name, VsContext& context)
{
    if (name == vsMemberNames().length) {
        out.setNumber(getLength(context));
        return;
    }
    VsField::getMember(out, name, context);
}

// Only length can be set. Whether the change succeeds or is refused for its range or for memory,
// out receives the length the list then has, so a script can see a refusal by the old number.
void VsMField::setMember(VsValue& out, GAtom name, const VsValue& value, VsContext& context)
{
    if (name != vsMemberNames().length) {
        VsField::setMember(out, name, value, context);
        return;
    }
    if (value.tag() != VsTag::Number) {
        report(context, L"length Assigment, bad expression in %s");
        VsField::setMember(out, name, value, context);
        return;
    }
    // The fraction is dropped before the sign is tested: 2.9 gives 2 elements, and -0.5 becomes
    // zero and empties the list instead of being refused as negative.
    const double n = std::trunc(value.number());
    auto* list = static_cast<GvMField*>(field(context));
    if (n < 0) {
        report(context, L"length Assigment, negative index in %s");
    } else if (n > kVsMaxGrowCount) {
        // The limit is tested on the double, so a number above it never reaches the conversion to
        // int32_t.
        reportError(scriptReporter(context), L"script error: length Assigment, %.16g elements is too many in %s", n,
                    locationText(context).text());
    } else if (list != nullptr && growList(*list, static_cast<int32_t>(n), context)) {
        // growList returns at once when the list is already long enough, so this call does the
        // shrinking: with 10 elements and a new length of 4, it cuts the list to 4.
        list->resize(static_cast<int32_t>(n), true, false);
    }
    out.setNumber(getLength(context));
}

// Takes as many elements as there are arguments, where VsField::construct is bounded by a fixed
// length. No arguments give an empty list.
void VsMField::construct(VsValue& out, VsContext& context, const VsExprList& arguments)
{
    auto* list = static_cast<GvMField*>(field(context));
    const int32_t n = arguments.count();
    VsValue ignored;
    if (n == 1 && arguments.at(0) != nullptr) {
        VsValue value;
        arguments.at(0)->evaluate(value, context);
        VsField* other = value.wrapper();
        // A single list of the same type is copied whole. Anything else becomes the only element,
        // so a lone 5 makes a list of one element and not a list of five.
        if (other != nullptr && other->getTypeId() == typeId_) {
            assign(ignored, value, context);
        } else {
            if (list != nullptr) list->resize(1, true, false);
            setElement(ignored, value, 0, context);
        }
    } else {
        // The list gets its full size before the first store, so each setElement finds its slot,
        // and a missing argument keeps whatever the resize put there.
        if (list != nullptr) list->resize(n, true, false);
        for (int32_t i = 0; i < n; ++i) {
            VsExpr* argument = arguments.at(i);
            if (argument == nullptr) continue;
            VsValue value;
            argument->evaluate(value, context);
            setElement(ignored, value, i, context);
        }
    }
    out.setObject(this);
}
