/*
 * Gives scripts a 4x4 matrix value with numbered elements, methods and several constructor forms.
 * Matrices use the row-vector layout, with the translation in the fourth row. Reads copy the
 * matrix out of the wrapped field; writes store a whole matrix back and then call fieldChanged, so
 * the two steps belong together. Methods that compute a matrix or a vector hand back a new wrapper
 * and leave this one alone, while setTransform and setView overwrite the field in place. The
 * constructor forms with several arguments go through setElement, and so share its checks.
 */
#include "script/VsMatrixField.h"

#include <string_view>

#include "io/GReporter.h"
#include "script/VsContext.h"
#include "script/VsConversions.h"
#include "script/VsExpr.h"
#include "script/VsValue.h"
#include "script/VsVecFields.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvVectorFields.h"

namespace {

namespace Id = GvFieldTypeId;

Matrix rotationMatrix(const Point3<float>& axis, double angle)
{
    Matrix m;
    m.setAxisAngle(axis, angle);
    return m;
}

Matrix translationMatrix(const Point3<float>& t)
{
    Matrix m;
    m.setTranslation(t);
    return m;
}

// The format needs exactly one %s, which receives the script location. Nothing is reported without
// a reporter or when it does not echo errors as status.
void reportEchoed(VsContext& context, const wchar_t* format)
{
    GReporter* global = scriptReporter(context);
    if (global != nullptr && global->echoesErrorsAsStatus()) reportError(global, format, locationText(context).text());
}

Point3<float> pointOf(const float v[3]) { return {v[0], v[1], v[2]}; }

Rotation rotationOf(const float r[4]) { return {r[0], r[1], r[2], r[3]}; }

}  // namespace

// Factors are put in front one by one, so a point meets them in reverse: minus center, scale
// orientation undone, scale, scale orientation, rotation, then translation plus center. With
// translation x = 1, center x = 2 and scale 2, a point at x = 3 goes to 1, then 2, then 5.
Matrix composeTransform(const Point3<float>& translation, const Rotation& rotation, const Point3<float>& scale,
                        const Rotation& scaleOrientation, const Point3<float>& center)
{
    Matrix m;
    m.setTranslation(translation + center);
    if (rotation.angle != 0.0f) m.preMultiply(rotationMatrix({rotation.x, rotation.y, rotation.z}, rotation.angle));
    const Point3<float> orientationAxis{scaleOrientation.x, scaleOrientation.y, scaleOrientation.z};
    // The turn and its inverse must enclose the scale, so that it acts along the turned axes. At
    // angle zero they would cancel out, and the scale alone is enough.
    if (scaleOrientation.angle != 0.0f) {
        m.preMultiply(rotationMatrix(orientationAxis, scaleOrientation.angle));
        m.scale(scale);
        m.preMultiply(rotationMatrix(orientationAxis, -static_cast<double>(scaleOrientation.angle)));
    } else {
        m.scale(scale);
    }
    m.preMultiply(translationMatrix(-center));
    return m;
}

// Builds a world-to-view matrix whose columns are the side, up and forward axes, so a point ahead
// of the eye gets a positive z. With no rotation, forward is (0, 0, -1) and side is (-1, 0, 0); an
// eye at (0, 0, 10) then sends the origin to (0, 0, 10).
Matrix composeView(const Point3<float>& eye, const Rotation& orientation)
{
    const Matrix r = rotationMatrix({orientation.x, orientation.y, orientation.z}, orientation.angle);
    Point3<float> f{};
    Point3<float> u{};
    r.transformVector({0.0f, 0.0f, -1.0f}, f);
    r.transformVector({0.0f, 1.0f, 0.0f}, u);
    f.normalize();
    u.normalize();
    const Point3<float> s = u.cross(f).normalized();
    Matrix m;
    const Point3<float> columns[3] = {s, u, f};
    for (int c = 0; c < 3; ++c) {
        m.m[0][c] = columns[c].x;
        m.m[1][c] = columns[c].y;
        m.m[2][c] = columns[c].z;
        // Moves the eye to the view origin: the dot product is taken along the view axis because
        // the rotation has already been applied.
        m.m[3][c] = -eye.dot(columns[c]);
    }
    m.kind = 25;
    return m;
}

VsSFMatrix::VsSFMatrix(GvField* field, bool borrowed) : VsField(field, borrowed) {}

// The wrapper gets a new field of its own, so later changes to it do not reach the matrix it was
// made from.
VsSFMatrix::VsSFMatrix(const Matrix& value) : VsField(new GvSFMatrix(), false)
{
    static_cast<GvSFMatrix*>(ownField())->setValue(value);
}

int32_t VsSFMatrix::getTypeId() const { return Id::SFMatrix; }

// Returns a copy, or a default Matrix when there is no field. Changing the copy has no effect
// until it is set back.
Matrix VsSFMatrix::matrix(VsContext& context)
{
    GvField* target = field(context);
    return target != nullptr ? static_cast<GvSFMatrix*>(target)->getValue() : Matrix();
}

// Two wrappers are equal when all 16 elements match exactly, without tolerance; kind is not
// compared. A wrapper equals itself even with no field, but different wrappers need a field on
// both sides.
bool VsSFMatrix::equals(VsField* other, VsContext& context)
{
    if (other == this) return true;
    auto* theirs = dynamic_cast<VsSFMatrix*>(other);
    if (theirs == nullptr || field(context) == nullptr || theirs->field(context) == nullptr) return false;
    const Matrix a = matrix(context);
    const Matrix b = theirs->matrix(context);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (a.m[r][c] != b.m[r][c]) return false;
    return true;
}

void VsSFMatrix::setElement(VsValue& out, const VsValue& value, int32_t index, VsContext& context)
{
    GvField* target = field(context);
    // Elements are numbered row by row from 0 to 15, so index 6 is row 1, column 2. A refused
    // assignment leaves both the field and out as they were.
    if (isReadOnly() || index < 0 || index > 15 || value.tag() != VsTag::Number) {
        reportEchoed(context, L"VsSFMatrix:Bad assignment in %s");
        return;
    }
    if (target == nullptr || !vsAdmitsNumber(*target, value.number(), context)) return;
    Matrix m = matrix(context);
    m.m[index / 4][index % 4] = static_cast<float>(value.number());
    // A single element write can break any special form the matrix had, so the kind must fall back
    // to the general one before the matrix is stored.
    m.kind = Matrix::kGeneral;
    static_cast<GvSFMatrix*>(target)->setValue(m);
    fieldChanged(context);
    out.assign(value);
}

void VsSFMatrix::getElement(VsValue& out, int32_t index, VsContext& context)
{
    if (index < 0 || index > 15) return;
    out.setNumber(matrix(context).m[index / 4][index % 4]);
}

void VsSFMatrix::callMethod(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context)
{
    // A string view cannot be built from a null pointer, so a name without text becomes an empty
    // one.
    const std::wstring_view method(name.text() != nullptr ? name.text() : L"");
    GvField* target = field(context);
    // setTransform and setView write the field whether or not the wrapper is read-only.
    const auto set = [&](const Matrix& m) {
        if (target == nullptr) return;
        static_cast<GvSFMatrix*>(target)->setValue(m);
        fieldChanged(context);
    };
    if (method == L"setTransform") {
        float translation[3] = {0.0f, 0.0f, 0.0f};
        float rotation[4] = {0.0f, 0.0f, 1.0f, 0.0f};
        float scale[3] = {1.0f, 1.0f, 1.0f};
        float scaleOrientation[4] = {0.0f, 0.0f, 1.0f, 0.0f};
        float center[3] = {0.0f, 0.0f, 0.0f};
        getVec3Arg(arguments, 0, context, translation);
        getRotationArg(arguments, 1, context, rotation);
        getVec3Arg(arguments, 2, context, scale);
        getRotationArg(arguments, 3, context, scaleOrientation);
        getVec3Arg(arguments, 4, context, center);
        set(composeTransform(pointOf(translation), rotationOf(rotation), pointOf(scale), rotationOf(scaleOrientation),
                             pointOf(center)));
    } else if (method == L"setView") {
        float eye[3] = {0.0f, 0.0f, 0.0f};
        float orientation[4] = {0.0f, 0.0f, 1.0f, 0.0f};
        getVec3Arg(arguments, 0, context, eye);
        getRotationArg(arguments, 1, context, orientation);
        set(composeView(pointOf(eye), rotationOf(orientation)));
    } else if (method == L"getTransform") {
        Point3<float> scale{1.0f, 1.0f, 1.0f};
        Point3<float> shear{};
        Rotation rotation{0.0f, 0.0f, 1.0f, 0.0f};
        Point3<float> translation{};
        // The shear is worked out but not handed back, so a sheared matrix cannot be rebuilt from
        // the three results. They are written into the script's arguments, and out stays
        // untouched.
        decomposeMatrix(matrix(context), scale, shear, rotation, translation);
        storeVec3Arg(arguments, 0, context, translation);
        storeRotationArg(arguments, context, rotation);
        storeVec3Arg(arguments, 2, context, scale);
    } else if (method == L"inverse") {
        Matrix m = matrix(context);
        m.invert();
        out.setObject(new VsSFMatrix(m));
    } else if (method == L"transpose") {
        Matrix m = matrix(context);
        m.transpose();
        out.setObject(new VsSFMatrix(m));
    } else if (method == L"multLeft" || method == L"multRight") {
        Matrix other;
        getMatrixArg(arguments, context, other);
        const Matrix self = matrix(context);
        Matrix product;
        // The operand order is the whole difference: multLeft puts the argument before this
        // matrix, multRight after it.
        if (method == L"multLeft") multiplyMatrices(product, other, self);
        else multiplyMatrices(product, self, other);
        out.setObject(new VsSFMatrix(product));
    } else if (method == L"multVecMatrix" || method == L"multMatrixVec") {
        float point[3] = {0.0f, 0.0f, 0.0f};
        getVec3Arg(arguments, 0, context, point);
        Point3<float> moved{};
        matrix(context).transformPoint(pointOf(point), moved);
        out.setObject(new VsSFVec3f(moved));
    } else {
        VsField::callMethod(out, name, arguments, context);
    }
}

// No arguments store a default Matrix, and one goes to the base class. With more, the first
// argument decides: an SFVec3f starts the row form, anything else the list of up to 16 numbers.
// Elements that get no value keep the one they had.
void VsSFMatrix::construct(VsValue& out, VsContext& context, const VsExprList& arguments)
{
    out.setObject(this);
    const int32_t n = arguments.count();
    if (n == 0) {
        if (GvField* target = field(context)) {
            static_cast<GvSFMatrix*>(target)->setValue(Matrix());
            fieldChanged(context);
        }
        return;
    }
    if (n == 1) {
        VsField::construct(out, context, arguments);
        return;
    }
    // Each argument is evaluated once, the first before the form is chosen.
    VsValue first;
    if (VsExpr* argument = arguments.at(0)) argument->evaluate(first, context);
    const VsField* firstWrapper = first.wrapper();
    // Takes the value setElement hands back, since out must go on holding this wrapper.
    VsValue ignored;
    if (arguments.at(0) == nullptr || firstWrapper == nullptr || firstWrapper->getTypeId() != Id::SFVec3f) {
        for (int32_t i = 0; i < n && i < 16; ++i) {
            VsExpr* argument = arguments.at(i);
            if (argument == nullptr) continue;
            VsValue value;
            if (i == 0) value = first;
            else argument->evaluate(value, context);
            setElement(ignored, value, i, context);
        }
        return;
    }
    for (int32_t i = 0; i < n && i < 5; ++i) {
        VsExpr* argument = arguments.at(i);
        if (argument == nullptr) continue;
        VsValue value;
        if (i == 0) value = first;
        else argument->evaluate(value, context);
        // The vectors fill three columns only, so a fifth argument supplies the last corner,
        // element 15.
        if (i == 4) {
            setElement(ignored, value, 15, context);
            continue;
        }
        VsField* row = value.wrapper();
        GvField* rowField = row != nullptr && row->getTypeId() == Id::SFVec3f ? row->field(context) : nullptr;
        if (rowField == nullptr) {
            reportEchoed(context, L"VsSFMatrix::Bad assignment in %s");
            continue;
        }
        const Point3<float> v = static_cast<GvSFVec3f*>(rowField)->getValue();
        // Vector i starts at element 4 * i: the fourth one (i = 3) fills 12, 13 and 14, the
        // translation. The fourth column is skipped.
        setElement(ignored, VsValue(v.x), 4 * i, context);
        setElement(ignored, VsValue(v.y), 4 * i + 1, context);
        setElement(ignored, VsValue(v.z), 4 * i + 2, context);
    }
}
