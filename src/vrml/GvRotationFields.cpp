/*
 * Implements the rotation and matrix field types and the two transform functions built on
 * quaternions. Values are handled as flat float runs, four per rotation and sixteen per matrix, so
 * the parser, the stream, the text scanner and the automation calls share the same small helpers.
 * Single-value setters, text conversion and copying store first and then call touchAfterSet, while
 * readValue and readElement store without touching the field. List elements are range-checked
 * before access and changed through gvStorageElement.
 */
#include "vrml/GvRotationFields.h"

#include <cstring>

#include "vrml/AStream.h"
#include "vrml/GvFieldComponents.h"
#include "vrml/GvListAutomation.h"
#include "vrml/GvTextParser.h"

RT_DEFINE_TYPE(GvSFRotation, GvSField)
RT_DEFINE_TYPE(GvMFRotation, GvMField)
RT_DEFINE_TYPE(GvSFMatrix, GvSField)

namespace {

// Float format category of the rotation types in the text stream.
constexpr int32_t kRotationCategory = 5;
// The binary-coded run code of rotation lists: that of three-float vectors, though a rotation has four.
constexpr int32_t kBinaryRotation = 3;
constexpr int32_t kRotationComponents = 4;
constexpr int32_t kMatrixElements = 16;

// Index 0 to 3 gives x, y, z and angle. This holds only while Rotation keeps those four floats
// next to each other in that order.
float* components(Rotation& rotation)
{
    return &rotation.x;
}

const float* components(const Rotation& rotation)
{
    return &rotation.x;
}

float* elements(Matrix& matrix)
{
    return &matrix.m[0][0];
}

const float* elements(const Matrix& matrix)
{
    return &matrix.m[0][0];
}

// Stores each number as it is read, so a failure part way leaves the earlier ones changed: if the
// third of four is missing, the first two are already new.
bool readFloats(GvTextParser& parser, float* values, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        if (!parser.readFloat(values[i]))
            return false;
    }
    return true;
}

Quaternation unitQuaternation(const Rotation& r)
{
    Quaternation q;
    q.setAxisAngle(r.x, r.y, r.z, r.angle);
    return q;
}

// Guards the list accessors, because values_[i] and gvStorageElement are used with no further
// range test of their own here.
bool inList(const GvMFRotation& list, int32_t i)
{
    return i >= 0 && i < list.getCount();
}

}  // namespace

// Both inputs are turned into quaternions before the result is written, so result may be the same
// object as a or b.
void slerpRotation(Rotation& result, const Rotation& a, const Rotation& b, float t)
{
    Quaternation q;
    q.slerp(unitQuaternation(a), unitQuaternation(b), t);
    result.setFromQuaternation(q);
}

bool decomposeMatrix(const Matrix& matrix, Point3<float>& scale, Point3<float>& shear, Rotation& rotation,
                     Point3<float>& translation)
{
    Matrix m = matrix;
    // The divisor is kept apart because the loop also divides m[3][3]. With w = 2 and a bottom row
    // of 6, 4, 2, 2, the row becomes 3, 2, 1, 1 and the translation is (3, 2, 1).
    const float w = m.m[3][3];
    // A w of 0 would turn every element into infinities or NaN; such a matrix is taken as it is.
    if (w != 1.0f && w != 0.0f) {
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c)
                m.m[r][c] /= w;
        }
    }
    translation.set(m.m[3][0], m.m[3][1], m.m[3][2]);
    // The translation has been taken out by now; clearing it leaves only the linear part for the
    // basis and quaternion steps.
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;

    Point3<float> rows[3];
    m.orthonormalBasis(scale, shear, rows);
    // The orthonormal rows replace the scaled and sheared ones, since a quaternion can stand only
    // for a pure rotation. This must come before fromMatrix.
    for (int r = 0; r < 3; ++r) {
        m.m[r][0] = rows[r].x;
        m.m[r][1] = rows[r].y;
        m.m[r][2] = rows[r].z;
    }
    Quaternation q;
    q.fromMatrix(m);
    rotation.setFromQuaternation(q);
    return true;
}

// GvSFRotation

int32_t GvSFRotation::interpolate(const GvField* a, const GvField* b, float t)
{
    // Blending into a local and storing through setValue lets a or b be this very field, and
    // touches it once, after the whole value is in place.
    Rotation blend;
    slerpRotation(blend, static_cast<const GvSFRotation*>(a)->value_, static_cast<const GvSFRotation*>(b)->value_, t);
    setValue(blend);
    return 1;
}

bool GvSFRotation::readValue(GvTextParser& parser)
{
    return readFloats(parser, components(value_), kRotationComponents);
}

bool GvSFRotation::writeValue(AStream& stream)
{
    return gvStreamFloats(stream, components(value_), kRotationComponents, kRotationCategory,
                          GvComponentForm::kValue);
}

bool GvSFRotation::toText(GString& text) const
{
    return value_.toText(text);
}

// The field is touched even when the text does not convert, so callers must look at the result to
// learn of a failure.
bool GvSFRotation::fromText(const wchar_t* text)
{
    const bool converted = value_.fromText(text);
    touchAfterSet();
    return converted;
}

// The cast is unchecked: other must be a GvSFRotation. The result is the source field, not this
// one.
const GvField& GvSFRotation::copyFrom(const GvField& other)
{
    value_ = static_cast<const GvSFRotation&>(other).value_;
    touchAfterSet();
    return other;
}

void GvSFRotation::setValue(const Rotation& value)
{
    value_ = value;
    touchAfterSet();
}

void GvSFRotation::setValue(float x, float y, float z, float angle)
{
    value_.set(x, y, z, angle);
    touchAfterSet();
}

HRESULT GvSFRotation::setValueFloats(const float* values)
{
    if (values == nullptr)
        return E_POINTER;
    setValue(values[0], values[1], values[2], values[3]);
    return S_OK;
}

HRESULT GvSFRotation::getValue(float* values) const
{
    if (values == nullptr)
        return E_POINTER;
    // Copies 16 bytes, so the caller's buffer needs room for four floats. It relies on Rotation
    // holding nothing besides them.
    std::memcpy(values, components(value_), sizeof(value_));
    return S_OK;
}

// GvMFRotation

bool GvMFRotation::readElement(GvTextParser& parser, int32_t i)
{
    return inList(*this, i) && readFloats(parser, components(gvStorageElement(values_, i)), kRotationComponents);
}

// Checks the run code before any element is read. With the right code, a run of n = 10 asks for 10
// elements of 16 bytes, made of 4-byte floats.
bool GvMFRotation::readBinaryElements(GvTextParser& parser, int32_t code, int32_t n)
{
    if (code != kBinaryRotation)
        return reportBinaryWrongFormat(parser);
    return readRawElements(parser, n, sizeof(Rotation), sizeof(float));
}

bool GvMFRotation::writeElement(AStream& stream, int32_t i)
{
    if (!inList(*this, i))
        return false;
    // Through a copy, so that writing never unshares borrowed storage; in read mode the copy goes back.
    Rotation element = values_[i];
    const bool ok = gvStreamFloats(stream, components(element), kRotationComponents, kRotationCategory,
                                   GvComponentForm::kElement);
    if (stream.isReading())
        gvStorageElement(values_, i) = element;
    return ok;
}

bool GvMFRotation::elementToText(GString& text, int32_t i) const
{
    return inList(*this, i) && values_[i].toText(text);
}

// An index outside the list fails without touching the field; a valid index touches it whether or
// not the text converted.
bool GvMFRotation::elementFromText(const wchar_t* text, int32_t i)
{
    if (!inList(*this, i))
        return false;
    const bool converted = gvStorageElement(values_, i).fromText(text);
    touchAfterSet();
    return converted;
}

// Hands out a new field holding a copy, so later changes to it do not reach the list. The list
// keeps no pointer to it.
GvSField* GvMFRotation::getElementField(int32_t i) const
{
    if (!inList(*this, i))
        return nullptr;
    auto* field = new GvSFRotation;
    field->setValue(values_[i]);
    return field;
}

int32_t GvMFRotation::setValues(int32_t n, const Rotation* values)
{
    values_.assign(n, values);
    touchAfterSet();
    return getCount();
}

const Rotation& GvMFRotation::itemOrDefault(int32_t i) const
{
    // Static, so that the returned reference stays valid after the call.
    static constexpr Rotation kDefault{0.0f, 0.0f, 1.0f, 0.0f};
    return i >= 0 && i < getCount() ? values_[i] : kDefault;
}

HRESULT GvMFRotation::setValue(int32_t n, const float* values)
{
    return gvListSetValue<kRotationComponents>(*this, n, values);
}

HRESULT GvMFRotation::set1Value(int32_t i, const float* value)
{
    // A null value skips this test even with a negative index, which leaves the answer for a null
    // pointer to the shared helper.
    if (value != nullptr && i < 0)
        return S_FALSE;
    return gvListSet1Value<kRotationComponents>(*this, i, value);
}

HRESULT GvMFRotation::getSize(int32_t* n) const
{
    return gvListGetSize(*this, n);
}

HRESULT GvMFRotation::getValue(int32_t n, float* values) const
{
    return gvListGetValue<kRotationComponents>(*this, n, values);
}

HRESULT GvMFRotation::get1Value(int32_t i, float* value) const
{
    return gvListGet1Value<kRotationComponents>(*this, i, value);
}

// GvSFMatrix

int32_t GvSFMatrix::interpolate(const GvField* a, const GvField* b, float t)
{
    // Matrices are switched, not blended: t = 0.49 gives a and t = 0.5 gives b. A NaN t fails the
    // comparison and also gives b.
    setValue(static_cast<const GvSFMatrix*>(t < 0.5f ? a : b)->value_);
    return 1;
}

bool GvSFMatrix::readValue(GvTextParser& parser)
{
    value_.kind = Matrix::kGeneral;
    return readFloats(parser, elements(value_), kMatrixElements);
}

// One routine serves both directions. Reading may replace any element, so the kind is made general
// first; writing leaves it alone. JSON adds list marks around the numbers and a separator before
// each one but the first: 16 numbers, 15 separators. Other syntaxes get the bare numbers, and the
// first failed step ends the call.
bool GvSFMatrix::writeValue(AStream& stream)
{
    if (stream.isReading())
        value_.kind = Matrix::kGeneral;
    const bool json = stream.syntax == AStream::kJson;
    if (json && !gvStreamMoved(stream, stream.ioListOpen()))
        return false;
    float* values = elements(value_);
    for (int32_t i = 0; i < kMatrixElements; ++i) {
        if (i > 0 && json && !gvStreamMoved(stream, stream.ioSeparator()))
            return false;
        if (!gvStreamMoved(stream, stream.ioFloat(values[i])))
            return false;
    }
    return !json || gvStreamMoved(stream, stream.ioListClose());
}

bool GvSFMatrix::toText(GString& text) const
{
    const float* v = elements(value_);
    auto d = [v](int i) { return static_cast<double>(v[i]); };
    text.format(L"%g %g %g %g\t%g %g %g %g\t%g %g %g %g\t%g %g %g %g\t", d(0), d(1), d(2), d(3), d(4), d(5), d(6),
                d(7), d(8), d(9), d(10), d(11), d(12), d(13), d(14), d(15));
    return !text.isEmpty();
}

bool GvSFMatrix::fromText(const wchar_t* text)
{
    value_.kind = Matrix::kGeneral;
    // The scan writes straight into the matrix and must yield all 16 numbers. A text with 12 makes
    // the result false, yet the field is still touched.
    const bool converted = gvScanComponents(text, elements(value_), kMatrixElements) == kMatrixElements;
    touchAfterSet();
    return converted;
}

const GvField& GvSFMatrix::copyFrom(const GvField& other)
{
    value_ = static_cast<const GvSFMatrix&>(other).value_;
    touchAfterSet();
    return other;
}

std::unique_ptr<GvSFMatrix> GvSFMatrix::constructFromMatrix(const Matrix& matrix)
{
    auto field = std::make_unique<GvSFMatrix>();
    // Assigned directly instead of through setValue, which would touch the new field.
    field->value_ = matrix;
    return field;
}

void GvSFMatrix::setValue(const Matrix& value)
{
    value_ = value;
    touchAfterSet();
}

HRESULT GvSFMatrix::setValue(const float* values)
{
    if (values == nullptr)
        return E_POINTER;
    // Only the 16 floats are copied, 64 bytes. The kind lies outside them and must be reset
    // separately, or it would still describe the old matrix.
    std::memcpy(elements(value_), values, sizeof(value_.m));
    value_.kind = Matrix::kGeneral;
    touchAfterSet();
    return S_OK;
}

HRESULT GvSFMatrix::getValue(float* values) const
{
    if (values == nullptr)
        return E_POINTER;
    std::memcpy(values, elements(value_), sizeof(value_.m));
    return S_OK;
}
