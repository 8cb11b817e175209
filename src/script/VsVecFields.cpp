/*
 * Gives scripts access to vector and colour fields and does the vector arithmetic. Whatever the
 * field's precision, components travel as four doubles: readField fetches them by type id, and
 * store writes them back in the field's own scalar type. Element and member writes, as well as
 * converting assignments, read the old or source components, check the numbers, store and then
 * announce the change. Method calls resolve the name to an operation, read the argument, then the
 * vector itself, and compute in float or double before make wraps a vector result in a new object.
 */
#include "script/VsVecFields.h"

#include <cmath>
#include <type_traits>

#include "base/GNoise.h"
#include "io/GReporter.h"
#include "script/VsContext.h"
#include "script/VsConversions.h"
#include "script/VsExpr.h"
#include "script/VsMemberNames.h"
#include "script/VsValue.h"
#include "vrml/GvVectorFields.h"

namespace {

namespace Id = GvFieldTypeId;

// The 0 for other types doubles as the test in isComponentType, so a type added here also needs
// its case in readField and store.
int32_t countOf(int32_t typeId)
{
    switch (typeId) {
    case Id::SFVec2f: case Id::SFVec2d:
        return 2;
    case Id::SFVec3f: case Id::SFVec3d: case Id::SFColor:
        return 3;
    case Id::SFVec4f: case Id::SFColorRGBA:
        return 4;
    default:
        return 0;
    }
}

bool isDouble(int32_t typeId) { return typeId == Id::SFVec2d || typeId == Id::SFVec3d; }

template <class Point>
void readPoint(const GvField& field, double out[4])
{
    using Scalar = decltype(Point::x);
    // Four slots fit the largest point; the zeros stand in for the components a smaller one lacks.
    // The cast below is unchecked, so Point must match the field's real type.
    Scalar values[4] = {};
    static_cast<const GvSFVector<Point>&>(field).getValue(values);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<double>(values[i]);
}

template <class Point>
void writePoint(GvField& field, const double in[4])
{
    using Scalar = decltype(Point::x);
    Scalar values[4];
    // Rounds to the field's precision: 0.1 stored in a float field reads back as about
    // 0.100000001.
    for (int i = 0; i < 4; ++i) values[i] = static_cast<Scalar>(in[i]);
    static_cast<GvSFVector<Point>&>(field).setValue(values);
}

enum class Op { None, Add, Subtract, Dot, Length, Normalize, Negate, Multiply, Divide, Cross, Noise, Turbulence };

// Resolves a method name for one vector type. A name known only to other types, such as "cross" on
// an SFVec2f, gives None, which sends the call on to VsField.
Op opOf(GAtom name, int32_t typeId)
{
    const VsMemberNames& names = vsMemberNames();
    if (name == names.add) return Op::Add;
    if (name == names.subtract) return Op::Subtract;
    if (name == names.dot) return Op::Dot;
    if (name == names.length) return Op::Length;
    if (name == names.normalize) return Op::Normalize;
    if (name == names.negate) return Op::Negate;
    if (name == names.multiply) return Op::Multiply;
    if (name == names.divide) return Op::Divide;
    if (name == names.cross && (typeId == Id::SFVec3f || typeId == Id::SFVec3d)) return Op::Cross;
    if (typeId == Id::SFVec3f || typeId == Id::SFVec4f) {
        if (name.equalsText(L"noise")) return Op::Noise;
        if (name.equalsText(L"turbulence")) return Op::Turbulence;
    }
    return Op::None;
}

// The vector argument of "add", "subtract", "dot" and "cross": exactly one of the same type, except
// SFVec4f's, which takes the first of any number.
GvField* vectorArg(int32_t typeId, const VsExprList& arguments, VsContext& context, VsValue& holder)
{
    switch (typeId) {
    case Id::SFVec2f:
        return getSFVec2fArg(arguments, context, holder);
    case Id::SFVec2d:
        return getSFVec2dArg(arguments, context, holder);
    case Id::SFVec3f:
        return getSFVec3fArg(arguments, context, holder);
    case Id::SFVec3d:
        return getSFVec3dArg(arguments, context, holder);
    default:
        return getSFVec4fArg(arguments, context, holder);
    }
}

// The arithmetic of one precision: Scalar is float for SFVec2f, SFVec3f and SFVec4f, double for SFVec2d
// and SFVec3d. factor is the number argument as read (a float for all but SFVec3d).
template <class Scalar>
struct Arithmetic {
    Scalar a[4] = {};
    Scalar b[4] = {};
    Scalar result[4] = {};
    int n = 0;

    double length() const
    {
        // The squares are summed in Scalar precision and only the root is taken in double, so a
        // float vector can overflow to infinity here. For (3, 4) the sum is 25 and the length 5.
        Scalar sum = 0;
        for (int i = 0; i < n; ++i) sum += a[i] * a[i];
        return std::sqrt(static_cast<double>(sum));
    }

    // (vy y + vx x) + vz z, then + vw w.
    Scalar dot() const
    {
        // The order of the terms is part of the result: floating-point addition is not
        // associative, so regrouping can change the last digits.
        Scalar sum = b[1] * a[1] + b[0] * a[0];
        for (int i = 2; i < n; ++i) sum += b[i] * a[i];
        return sum;
    }

    void normalize()
    {
        const double len = length();
        // A zero vector normalizes to zero instead of dividing by zero. Otherwise (3, 0, 4) has
        // length 5 and factor 0.2, giving (0.6, 0, 0.8), rounded to Scalar once per component.
        const double factor = len != 0.0 ? 1.0 / len : 0.0;
        for (int i = 0; i < n; ++i) result[i] = static_cast<Scalar>(static_cast<double>(a[i]) * factor);
    }

    void scale(Scalar factor)
    {
        for (int i = 0; i < n; ++i) result[i] = a[i] * factor;
    }

    void cross()
    {
        // Needs three components in a and b. The x axis crossed with the y axis, (1, 0, 0) and (0,
        // 1, 0), gives (0, 0, 1); swapping the operands flips the sign.
        result[0] = a[1] * b[2] - a[2] * b[1];
        result[1] = a[2] * b[0] - a[0] * b[2];
        result[2] = a[0] * b[1] - a[1] * b[0];
    }
};

}  // namespace

// ---- component access

VsComponentField::VsComponentField(int32_t typeId, GvField* field, bool borrowed)
    : VsField(field, borrowed), typeId_(typeId), count_(countOf(typeId))
{
}

bool VsComponentField::isComponentType(int32_t typeId) { return countOf(typeId) > 0; }

// The type id, not the field, selects the cast, so the caller must pass the id the field really
// has. Colours share the float points of the vectors with as many components.
bool VsComponentField::readField(const GvField& field, int32_t typeId, double out[4])
{
    switch (typeId) {
    case Id::SFVec2f:
        readPoint<Point2d<float>>(field, out);
        return true;
    case Id::SFVec2d:
        readPoint<Point2d<double>>(field, out);
        return true;
    case Id::SFVec3f: case Id::SFColor:
        readPoint<Point3<float>>(field, out);
        return true;
    case Id::SFVec3d:
        readPoint<Point3<double>>(field, out);
        return true;
    case Id::SFVec4f: case Id::SFColorRGBA:
        readPoint<Point4<float>>(field, out);
        return true;
    default:
        return false;
    }
}

bool VsComponentField::components(VsContext& context, double out[4])
{
    // Zeroed first, so out is defined even when there is no field and the answer is false.
    for (int i = 0; i < 4; ++i) out[i] = 0.0;
    GvField* target = field(context);
    return target != nullptr && readField(*target, typeId_, out);
}

void VsComponentField::store(GvField& target, const double values[4]) const
{
    // Values past the component count are dropped here, so callers may leave rubbish or a
    // converted fourth component there.
    double padded[4] = {};
    for (int i = 0; i < count_; ++i) padded[i] = values[i];
    switch (typeId_) {
    case Id::SFVec2f:
        writePoint<Point2d<float>>(target, padded);
        break;
    case Id::SFVec2d:
        writePoint<Point2d<double>>(target, padded);
        break;
    case Id::SFVec3f: case Id::SFColor:
        writePoint<Point3<float>>(target, padded);
        break;
    case Id::SFVec3d:
        writePoint<Point3<double>>(target, padded);
        break;
    default:
        writePoint<Point4<float>>(target, padded);
        break;
    }
}

VsComponentField* VsComponentField::make(int32_t typeId, const double values[4])
{
    // Null when VsField::create gives no component wrapper for the type id, so callers need a
    // vector or colour type.
    auto* wrapper = dynamic_cast<VsComponentField*>(VsField::create(typeId));
    if (wrapper == nullptr) return nullptr;
    if (GvField* target = wrapper->ownField()) wrapper->store(*target, values);
    return wrapper;
}

void VsComponentField::reportEchoed(VsContext& context, const wchar_t* format, const wchar_t* method,
                                    int32_t count) const
{
    GReporter* global = scriptReporter(context);
    if (global == nullptr || !global->echoesErrorsAsStatus()) return;
    // The format must take its arguments in this order: type name, then the method if given, then
    // the count unless negative, then the location.
    if (method == nullptr)
        reportError(global, format, getTypeName(), locationText(context).text());
    else if (count < 0)
        reportError(global, format, getTypeName(), method, locationText(context).text());
    else
        reportError(global, format, getTypeName(), method, count, locationText(context).text());
}

bool VsComponentField::equals(VsField* other, VsContext& context)
{
    // A wrapper equals itself even without a field or with a NaN component. Two separate wrappers
    // need the same type and readable fields, so an SFVec3f never equals an SFColor of the same
    // numbers, and a NaN makes them differ.
    if (other == this) return true;
    auto* theirs = dynamic_cast<VsComponentField*>(other);
    if (theirs == nullptr || theirs->typeId_ != typeId_) return false;
    double mine[4];
    double values[4];
    if (!components(context, mine) || !theirs->components(context, values)) return false;
    for (int i = 0; i < count_; ++i)
        if (mine[i] != values[i]) return false;
    return true;
}

void VsComponentField::setElement(VsValue& out, const VsValue& value, int32_t index, VsContext& context)
{
    GvField* target = field(context);
    // Only a real number value passes; text is not converted. The refusal leaves out as it was, so
    // the undefined result depends on the caller passing an undefined value.
    if (isReadOnly() || index < 0 || index >= count_ || value.tag() != VsTag::Number) {
        reportEchoed(context, L"%s:Bad assignment in %s");
        return;
    }
    double values[4];
    // A number the field does not admit ends the assignment with nothing stored and no change
    // announced. The old components are read because the setter takes the whole vector.
    if (target == nullptr || !vsAdmitsNumber(*target, value.number(), context) || !readField(*target, typeId_, values))
        return;
    values[index] = value.number();
    store(*target, values);
    fieldChanged(context);
    // The result is the value as assigned, not as stored: after 0.1 goes into a float component,
    // the expression still yields the double 0.1.
    out.assign(value);
}

void VsComponentField::getElement(VsValue& out, int32_t index, VsContext& context)
{
    double values[4];
    if (index < 0 || index >= count_ || !components(context, values)) return;
    out.setNumber(values[index]);
}

int32_t VsComponentField::memberIndex(GAtom name) const
{
    // The answer does not consider the vector's size: "z" gives 2 even for an SFVec2f. Callers
    // must compare it with count_ before using it.
    const VsMemberNames& names = vsMemberNames();
    if (name == names.x) return 0;
    if (name == names.y) return 1;
    if (name == names.z) return 2;
    if (name == names.w) return 3;
    return -1;
}

void VsComponentField::setMember(VsValue& out, GAtom name, const VsValue& value, VsContext& context)
{
    const int32_t index = memberIndex(name);
    // A name outside this vector, such as "w" on an SFVec3f, is treated like any other member and
    // left to the base class.
    if (index < 0 || index >= count_) {
        VsField::setMember(out, name, value, context);
        return;
    }
    setElement(out, value, index, context);
}

void VsComponentField::getMember(VsValue& out, GAtom name, VsContext& context)
{
    const int32_t index = memberIndex(name);
    if (index < 0 || index >= count_) {
        VsField::getMember(out, name, context);
        return;
    }
    getElement(out, index, context);
}

// ---- vectors

void VsVectorField::assign(VsValue& out, const VsValue& value, VsContext& context)
{
    VsField* other = value.wrapper();
    const int32_t mine = getTypeId();
    const int32_t theirs = other != nullptr ? other->getTypeId() : 0;
    // SFVec2d and SFColorRGBA are not in this list, so assigning one of them takes the generic
    // path, as does a two-component or read-only target.
    const bool convertible = theirs == Id::SFColor || theirs == Id::SFVec3f || theirs == Id::SFVec2f ||
                             theirs == Id::SFVec4f || theirs == Id::SFVec3d;
    if (isReadOnly() || componentCount() == 2 || !convertible) {
        VsField::assign(out, value, context);
        return;
    }
    GvField* target = field(context);
    GvField* source = other->field(context);
    double values[4] = {};
    // Without a field on either side nothing is stored, yet the expression still yields the
    // assigned value.
    if (target == nullptr || source == nullptr || !readField(*source, theirs, values)) {
        out.assign(value);
        return;
    }
    if (theirs == Id::SFVec4f && mine != Id::SFVec4f) {
        // Homogeneous coordinates, divided in single precision unless w is 0 or 1.
        const auto w = static_cast<float>(values[3]);
        if (w != 0.0f && w != 1.0f) {
            // For example (2, 4, 6, 2) has the inverse 0.5 and becomes (1, 2, 3). With w at 0 the
            // x, y and z are taken as they are.
            const float inverse = 1.0f / w;
            for (int i = 0; i < 3; ++i) values[i] = static_cast<float>(values[i]) * inverse;
        }
    } else if (theirs != Id::SFVec4f && mine == Id::SFVec4f) {
        // A source without w becomes a point in homogeneous coordinates: (1, 2, 3) is stored as
        // (1, 2, 3, 1).
        values[3] = 1.0;
    }
    if (theirs == Id::SFVec2f) values[2] = 0.0;
    // Every component is checked before the store, so a refused one leaves the whole target
    // unchanged, and out as well.
    for (int i = 0; i < componentCount(); ++i)
        if (!vsAdmitsNumber(*target, values[i], context)) return;
    store(*target, values);
    fieldChanged(context);
    out.assign(value);
}

void VsVectorField::callMethod(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context)
{
    const int32_t typeId = getTypeId();
    const Op op = opOf(name, typeId);
    if (op == Op::None) {
        VsField::callMethod(out, name, arguments, context);
        return;
    }
    const int32_t count = arguments.count();
    // Returns nothing, which lets the cases below report and leave in one statement. Two-component
    // vectors use a message without the argument count.
    const auto bad = [&]() {
        if (componentCount() == 2)
            reportEchoed(context, L"%s:Bad Argument for function %s in %s", name.text());
        else
            reportEchoed(context, L"%s:Bad Argument for function %s . (Num Args = %d) in %s", name.text(), count);
    };

    double self[4];
    double other[4] = {};
    VsValue holder;
    double factor = 0.0;
    switch (op) {
    case Op::Add: case Op::Subtract: case Op::Dot: case Op::Cross: {
        GvField* argument = vectorArg(typeId, arguments, context, holder);
        if (argument == nullptr) return bad();
        // The argument has this vector's own type, so typeId also describes its field.
        readField(*argument, typeId, other);
        break;
    }
    case Op::Length: case Op::Normalize: case Op::Negate: case Op::Noise:
        if (count != 0) return bad();
        break;
    case Op::Multiply: case Op::Divide:
        if (typeId == Id::SFVec3d) {
            if (!getDoubleArg(arguments, 0, context, factor)) return bad();
        } else {
            // SFVec2d takes this path too: its factor is rounded to float before the double
            // arithmetic, so 0.1 scales by about 0.100000001.
            float single = 0.0f;
            if (!getFloatArg(arguments, 0, context, single)) return bad();
            factor = single;
        }
        break;
    case Op::Turbulence: {
        // A start frequency that does not convert leaves the default.
        float frequency = 4.0f;
        getFloatArg(arguments, 0, context, frequency);
        factor = frequency;
        break;
    }
    default:
        break;
    }
    // Read after the arguments, so a bad argument is reported even when this wrapper has no field.
    // In that case out stays untouched.
    if (!components(context, self)) return;

    if (op == Op::Noise || op == Op::Turbulence) {
        // Both functions sample three dimensions, so the w of an SFVec4f has no influence.
        const Point3<float> point{static_cast<float>(self[0]), static_cast<float>(self[1]), static_cast<float>(self[2])};
        out.setNumber(op == Op::Noise ? gradientNoise3(point) : turbulence(point, static_cast<float>(factor)));
        return;
    }

    double result[4] = {};
    // Instantiated once for float and once for double. Answers true when result holds a vector
    // still to be wrapped, false when a number has already gone into out.
    const auto compute = [&](auto arithmetic) {
        using Scalar = std::remove_reference_t<decltype(arithmetic.a[0])>;
        arithmetic.n = componentCount();
        for (int i = 0; i < 4; ++i) {
            // Exact for float vectors, whose components were widened from float when read.
            arithmetic.a[i] = static_cast<Scalar>(self[i]);
            arithmetic.b[i] = static_cast<Scalar>(other[i]);
        }
        const int n = arithmetic.n;
        switch (op) {
        case Op::Add:
            for (int i = 0; i < n; ++i) arithmetic.result[i] = arithmetic.a[i] + arithmetic.b[i];
            break;
        case Op::Subtract:
            for (int i = 0; i < n; ++i) arithmetic.result[i] = arithmetic.a[i] - arithmetic.b[i];
            break;
        case Op::Dot:
            out.setNumber(static_cast<double>(arithmetic.dot()));
            return false;
        case Op::Length:
            out.setNumber(arithmetic.length());
            return false;
        case Op::Normalize:
            arithmetic.normalize();
            break;
        case Op::Negate:
            for (int i = 0; i < n; ++i) arithmetic.result[i] = -arithmetic.a[i];
            break;
        case Op::Cross:
            arithmetic.cross();
            break;
        case Op::Multiply:
            arithmetic.scale(static_cast<Scalar>(factor));
            break;
        default: {
            // SFVec3d divides in double precision; the others take 1/s in single precision.
            Scalar inverse = 0;
            // Division multiplies by the reciprocal, and a zero divisor gives a zero vector
            // instead of infinities. Dividing (3, 6, 9) by 4 uses 0.25 and gives (0.75, 1.5,
            // 2.25).
            if (typeId == Id::SFVec3d)
                inverse = factor != 0.0 ? static_cast<Scalar>(1.0 / factor) : Scalar(0);
            else
                inverse = factor != 0.0 ? static_cast<Scalar>(1.0f / static_cast<float>(factor)) : Scalar(0);
            arithmetic.scale(inverse);
            break;
        }
        }
        for (int i = 0; i < n; ++i) result[i] = static_cast<double>(arithmetic.result[i]);
        return true;
    };
    const bool isVector = isDouble(typeId) ? compute(Arithmetic<double>{}) : compute(Arithmetic<float>{});
    // The new wrapper has this vector's type and its own field, so later changes to either do not
    // reach the other.
    if (isVector) out.setObject(make(typeId, result));
}

// ---- the classes

VsSFVec2f::VsSFVec2f(GvField* field, bool borrowed) : VsVectorField(Id::SFVec2f, field, borrowed) {}

// The constructors from numbers pass a new field with borrowed false, so the wrapper owns it; the
// cast holds because ownField gives back that same field.
VsSFVec2f::VsSFVec2f(float x, float y) : VsVectorField(Id::SFVec2f, new GvSFVec2f(), false)
{
    static_cast<GvSFVec2f*>(ownField())->setValue(x, y);
}

VsSFVec2d::VsSFVec2d(GvField* field, bool borrowed) : VsVectorField(Id::SFVec2d, field, borrowed) {}

VsSFVec2d::VsSFVec2d(double x, double y) : VsVectorField(Id::SFVec2d, new GvSFVec2d(), false)
{
    static_cast<GvSFVec2d*>(ownField())->setValue(x, y);
}

VsSFVec3f::VsSFVec3f(GvField* field, bool borrowed) : VsVectorField(Id::SFVec3f, field, borrowed) {}

VsSFVec3f::VsSFVec3f(float x, float y, float z) : VsVectorField(Id::SFVec3f, new GvSFVec3f(), false)
{
    static_cast<GvSFVec3f*>(ownField())->setValue(x, y, z);
}

VsSFVec3f::VsSFVec3f(const Point3<float>& value) : VsSFVec3f(value.x, value.y, value.z) {}

VsSFVec3d::VsSFVec3d(GvField* field, bool borrowed) : VsVectorField(Id::SFVec3d, field, borrowed) {}

VsSFVec3d::VsSFVec3d(double x, double y, double z) : VsVectorField(Id::SFVec3d, new GvSFVec3d(), false)
{
    static_cast<GvSFVec3d*>(ownField())->setValue(x, y, z);
}

VsSFVec4f::VsSFVec4f(GvField* field, bool borrowed) : VsVectorField(Id::SFVec4f, field, borrowed) {}

// Here w comes from the caller, unlike assignment from a shorter vector, which sets it to 1.
VsSFVec4f::VsSFVec4f(float x, float y, float z, float w) : VsVectorField(Id::SFVec4f, new GvSFVec4f(), false)
{
    static_cast<GvSFVec4f*>(ownField())->setValue(x, y, z, w);
}
