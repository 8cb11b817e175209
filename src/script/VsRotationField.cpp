/*
 * Lets scripts read, change and compute with a rotation field. Element and member access share one
 * path: a member name becomes an index 0 to 3, and setElement or getElement does the work on the
 * field's floats. Methods take a copy of the rotation, mostly go through a quaternion in double
 * precision, and either give a new wrapper or write the field back. Code that writes the field
 * directly must call fieldChanged afterwards, as setElement, the set lambda in callMethod and the
 * vector forms of construct do.
 */
#include "script/VsRotationField.h"

#include <cmath>
#include <string_view>

#include "base/Matrix.h"
#include "io/GReporter.h"
#include "script/VsContext.h"
#include "script/VsConversions.h"
#include "script/VsExpr.h"
#include "script/VsMemberNames.h"
#include "script/VsValue.h"
#include "script/VsVecFields.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvVectorFields.h"

namespace {

namespace Id = GvFieldTypeId;

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kDegreesPerRadian = 57.29577951308232;

Quaternation quaternionOf(const Rotation& r)
{
    Quaternation q{};
    q.setAxisAngle(r.x, r.y, r.z, r.angle);
    return q;
}

Rotation rotationOf(const Quaternation& q)
{
    Rotation r{0.0f, 0.0f, 1.0f, 0.0f};
    r.setFromQuaternation(q);
    return r;
}

// The three components of an SFVec3f or SFVec3d object (doubles rounded to float).
bool vectorOf(const VsValue& value, VsContext& context, Point3<float>& out)
{
    VsField* wrapper = value.wrapper();
    if (wrapper == nullptr) return false;
    const int32_t typeId = wrapper->getTypeId();
    GvField* field = wrapper->field(context);
    double values[4];
    if ((typeId != Id::SFVec3f && typeId != Id::SFVec3d) || field == nullptr ||
        !VsComponentField::readField(*field, typeId, values))
        return false;
    out.set(static_cast<float>(values[0]), static_cast<float>(values[1]), static_cast<float>(values[2]));
    return true;
}

// Three angles read as floats (default 0), in degrees when asked, each then rounded to float radians.
void readAngles(const VsExprList& arguments, VsContext& context, bool degrees, double half[3])
{
    for (int32_t i = 0; i < 3; ++i) {
        float angle = 0.0f;
        getFloatArg(arguments, i, context, angle);
        if (degrees) angle = static_cast<float>(angle * kRadiansPerDegree);
        // The quaternion formulas take sines and cosines of half the angle, so the halving is done
        // here once. With degrees asked, 90 becomes about 1.570796 radians and is returned as
        // about 0.785398.
        half[i] = static_cast<double>(angle) / 2.0;
    }
}

// qZ(a) qY(b) qX(c): c about X first, then b about Y, then a about Z.
Quaternation fromEuler(const double half[3])
{
    // half[0] belongs to Z, half[1] to Y and half[2] to X. With the last two 0 the result shrinks
    // to (0, 0, s0, c0), a plain turn about Z, which is a quick check after changing a sign.
    const double s0 = std::sin(half[0]), c0 = std::cos(half[0]);
    const double s1 = std::sin(half[1]), c1 = std::cos(half[1]);
    const double s2 = std::sin(half[2]), c2 = std::cos(half[2]);
    return {s2 * c1 * c0 - c2 * s1 * s0, c2 * s1 * c0 + s2 * c1 * s0, c2 * c1 * s0 - s2 * s1 * c0,
            s2 * s1 * s0 + c2 * c1 * c0};
}

// qY(yaw) qX(pitch) qZ(roll): roll about Z first, then pitch about X, then yaw about Y.
Quaternation fromYawPitchRoll(const double half[3])
{
    // Here the order is Y, X, Z, unlike fromEuler. With pitch and roll 0 the result is (0, sy, 0,
    // cy), a plain turn about Y.
    const double sy = std::sin(half[0]), cy = std::cos(half[0]);
    const double sp = std::sin(half[1]), cp = std::cos(half[1]);
    const double sr = std::sin(half[2]), cr = std::cos(half[2]);
    return {sp * cy * cr + cp * sy * sr, cp * sy * cr - sp * cy * sr, cp * cy * sr - sp * sy * cr,
            sp * sy * sr + cp * cy * cr};
}

// Yaw, pitch and roll of a unit quaternion. At pitch +-90 degrees yaw and roll turn about the same axis;
// the whole turn is given as yaw (a roll of 0 goes in).
void toYawPitchRoll(const Quaternation& q, double out[3])
{
    out[2] = 0.0;
    q.toEuler(out[0], out[1], out[2]);
}

}  // namespace

VsSFRotation::VsSFRotation(GvField* field, bool borrowed) : VsField(field, borrowed) {}

VsSFRotation::VsSFRotation(const Rotation& value) : VsField(new GvSFRotation(), false)
{
    static_cast<GvSFRotation*>(ownField())->setValue(value);
}

int32_t VsSFRotation::getTypeId() const { return Id::SFRotation; }

// Readers can call this without testing for a field first; the fallback is a turn of 0 about Z.
Rotation VsSFRotation::rotation(VsContext& context)
{
    GvField* target = field(context);
    return target != nullptr ? static_cast<GvSFRotation*>(target)->getValue() : Rotation{0.0f, 0.0f, 1.0f, 0.0f};
}

bool VsSFRotation::equals(VsField* other, VsContext& context)
{
    // The same wrapper equals itself even without a field or with a NaN in it, which the
    // comparison below would call unequal.
    if (other == this) return true;
    auto* theirs = dynamic_cast<VsSFRotation*>(other);
    // Two different wrappers without fields are not equal, although rotation would give the same
    // fallback for both.
    if (theirs == nullptr || field(context) == nullptr || theirs->field(context) == nullptr) return false;
    const Rotation a = rotation(context);
    const Rotation b = theirs->rotation(context);
    // Rotations that turn alike can still differ here: 0 0 1 0 and 0 1 0 0 both mean no turn and
    // compare unequal.
    return a.x == b.x && a.y == b.y && a.z == b.z && a.angle == b.angle;
}

void VsSFRotation::setElement(VsValue& out, const VsValue& value, int32_t index, VsContext& context)
{
    GvField* target = field(context);
    if (isReadOnly() || index < 0 || index > 3 || value.tag() != VsTag::Number || target == nullptr) return;
    // The number is checked before anything is stored, so a refused one leaves the field as it was
    // and no change is announced.
    if (!vsAdmitsNumber(*target, value.number(), context)) return;
    // The field is written as a whole, so the other three parts are read first and put back
    // unchanged. The axis is not normalized here; a script that sets x, y and z in turn passes
    // through axes of other lengths.
    Rotation r = rotation(context);
    float* const parts[4] = {&r.x, &r.y, &r.z, &r.angle};
    *parts[index] = static_cast<float>(value.number());
    static_cast<GvSFRotation*>(target)->setValue(r);
    fieldChanged(context);
    // The result is the value as given, not as stored: after r[0] = 0.1 the expression is the
    // double 0.1, while reading r[0] gives the nearest float, about 0.100000001.
    out.assign(value);
}

void VsSFRotation::getElement(VsValue& out, int32_t index, VsContext& context)
{
    // An index out of range leaves out as the caller passed it, without a message.
    if (index < 0 || index > 3) return;
    const Rotation r = rotation(context);
    const float parts[4] = {r.x, r.y, r.z, r.angle};
    out.setNumber(parts[index]);
}

namespace {

// Gives the element index for a member name, or -1 to tell the callers to fall back on the members
// that VsField handles.
int32_t rotationMember(GAtom name)
{
    const VsMemberNames& names = vsMemberNames();
    if (name == names.x) return 0;
    if (name == names.y) return 1;
    if (name == names.z) return 2;
    if (name == names.angle) return 3;
    return -1;
}

}  // namespace

void VsSFRotation::setMember(VsValue& out, GAtom name, const VsValue& value, VsContext& context)
{
    const int32_t index = rotationMember(name);
    if (index < 0) {
        VsField::setMember(out, name, value, context);
        return;
    }
    setElement(out, value, index, context);
}

void VsSFRotation::getMember(VsValue& out, GAtom name, VsContext& context)
{
    const int32_t index = rotationMember(name);
    if (index < 0) {
        VsField::getMember(out, name, context);
        return;
    }
    getElement(out, index, context);
}

void VsSFRotation::callMethod(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context)
{
    const std::wstring_view method(name.text() != nullptr ? name.text() : L"");
    // self is a copy taken before the arguments are read, so the computation uses the rotation as
    // it stood when the method was called.
    const Rotation self = rotation(context);
    GvField* target = field(context);
    // The setters write the field directly, read-only or not.
    const auto set = [&](const Quaternation& q) {
        if (target == nullptr) return;
        static_cast<GvSFRotation*>(target)->setValue(rotationOf(q));
        fieldChanged(context);
    };
    if (method == L"getAxis") {
        out.setObject(new VsSFVec3f(self.x, self.y, self.z));
    } else if (method == L"setAxis") {
        float axis[3] = {0.0f, 1.0f, 0.0f};
        getVec3Arg(arguments, 0, context, axis);
        VsValue rotated;
        // The new axis is joined to the old angle without a quaternion in between. At angle 0 a
        // quaternion is (0, 0, 0, 1) whatever the axis, so the axis just set would be lost on the
        // way.
        rotated.setObject(new VsSFRotation(Rotation{axis[0], axis[1], axis[2], self.angle}));
        VsValue ignored;
        assign(ignored, rotated, context);
    } else if (method == L"inverse") {
        const Quaternation q = quaternionOf(self);
        // The inverse is the conjugate divided by the squared length, which holds even if rounding
        // left the length a little off 1.
        const double m = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
        out.setObject(new VsSFRotation(rotationOf({-q.x / m, -q.y / m, -q.z / m, q.w / m})));
    } else if (method == L"multiply") {
        // Starts as no turn, for which the product below is the rotation itself.
        float other[4] = {0.0f, 0.0f, 1.0f, 0.0f};
        getRotationArg(arguments, 0, context, other);
        const Quaternation a = quaternionOf(self);
        const Quaternation b = quaternionOf(Rotation{other[0], other[1], other[2], other[3]});
        // b a: this rotation first, then the argument.
        const Quaternation q{b.x * a.w + b.w * a.x + b.y * a.z - b.z * a.y, b.y * a.w + b.w * a.y + b.z * a.x - b.x * a.z,
                             b.z * a.w + b.w * a.z + b.x * a.y - b.y * a.x, b.w * a.w - b.x * a.x - b.y * a.y - b.z * a.z};
        out.setObject(new VsSFRotation(rotationOf(q)));
    } else if (method == L"slerp") {
        float other[4] = {0.0f, 0.0f, 1.0f, 0.0f};
        // Starts at halfway between the two rotations; t is passed to slerp without being limited
        // to 0 .. 1 here.
        float t = 0.5f;
        getRotationArg(arguments, 0, context, other);
        getFloatArg(arguments, 1, context, t);
        Quaternation q{};
        q.slerp(quaternionOf(self), quaternionOf(Rotation{other[0], other[1], other[2], other[3]}), t);
        out.setObject(new VsSFRotation(rotationOf(q)));
    } else if (method == L"multVec") {
        float v[3] = {1.0f, 1.0f, 1.0f};
        getVec3Arg(arguments, 0, context, v);
        // The vector is turned by a matrix built from axis and angle directly, with no quaternion
        // involved.
        Matrix m;
        m.setAxisAngle({self.x, self.y, self.z}, self.angle);
        Point3<float> rotated{};
        m.transformPoint({v[0], v[1], v[2]}, rotated);
        out.setObject(new VsSFVec3f(rotated));
    } else if (method == L"setEuler" || method == L"setEulerDeg") {
        double half[3];
        // The arguments come in the order Z, Y, X, and the two method names differ in nothing but
        // the unit readAngles assumes.
        readAngles(arguments, context, method == L"setEulerDeg", half);
        set(fromEuler(half));
    } else if (method == L"setYPR" || method == L"setYPRDeg") {
        double half[3];
        readAngles(arguments, context, method == L"setYPRDeg", half);
        set(fromYawPitchRoll(half));
    } else if (method == L"getYPR" || method == L"getYPRDeg") {
        double angles[3];
        toYawPitchRoll(quaternionOf(self), angles);
        // Scaling to degrees happens in double, before the rounding to float. Yaw, pitch and roll
        // arrive as x, y and z of the vector.
        const double f = method == L"getYPRDeg" ? kDegreesPerRadian : 1.0;
        out.setObject(new VsSFVec3f(static_cast<float>(angles[0] * f), static_cast<float>(angles[1] * f),
                                    static_cast<float>(angles[2] * f)));
    } else {
        VsField::callMethod(out, name, arguments, context);
    }
}

void VsSFRotation::construct(VsValue& out, VsContext& context, const VsExprList& arguments)
{
    // The object is the result from the start, so a bad argument further down still leaves the
    // script with a usable rotation.
    out.setObject(this);
    const int32_t n = arguments.count();
    if (n == 0) return;
    if (n == 1) {
        VsField::construct(out, context, arguments);
        return;
    }
    // Each argument is evaluated once, the first before the form is chosen.
    VsValue first;
    if (VsExpr* argument = arguments.at(0)) argument->evaluate(first, context);
    Point3<float> axis{};
    VsValue ignored;
    if (arguments.at(0) == nullptr || !vectorOf(first, context, axis)) {
        // The numbers form. A part whose argument is absent or no number keeps its value: three
        // numbers set the axis and leave the angle alone. Arguments past the fourth are not
        // evaluated.
        for (int32_t i = 0; i < n && i < 4; ++i) {
            VsExpr* argument = arguments.at(i);
            if (argument == nullptr) continue;
            VsValue value;
            // The first argument was evaluated to choose the form; doing it again would repeat its
            // side effects.
            if (i == 0) value = first;
            else argument->evaluate(value, context);
            setElement(ignored, value, i, context);
        }
        return;
    }
    GvField* target = field(context);
    VsValue second;
    if (VsExpr* argument = arguments.at(1)) argument->evaluate(second, context);
    Point3<float> to{};
    if (vectorOf(second, context, to)) {
        Quaternation q{};
        q.setFromTo(axis, to);
        if (target != nullptr) static_cast<GvSFRotation*>(target)->setValue(rotationOf(q));
    } else {
        // If the second argument is neither vector nor number, the axis is still stored, with
        // angle 0.
        float angle = 0.0f;
        if (second.tag() == VsTag::Number) {
            angle = static_cast<float>(second.number());
        } else if (arguments.at(1) != nullptr) {
            reportError(scriptReporter(context), L"script error: bad argument value %d, %s in %s ", 1,
                        L"Number expected", locationText(context).text());
        }
        // The axis goes in as given, without normalizing, unlike the two-vector form that passes
        // through a quaternion.
        if (target != nullptr) static_cast<GvSFRotation*>(target)->setValue(axis.x, axis.y, axis.z, angle);
    }
    if (target != nullptr) fieldChanged(context);
}
