/*
 * Reads, writes, blends and converts values of two to four floats or doubles, both as single
 * fields and as packed lists. The work is written once in the templates GvSFVector and GvMFVector,
 * which treat a point as an array of kCount scalars and hand it to shared helpers for parsing,
 * streaming and automation; formOf supplies the codes that differ by element type. Setters written
 * out here store first and call touchAfterSet afterwards, while the parser and stream paths store
 * without that call. Colours take their own way only for blending, which goes through hue,
 * saturation and value.
 */
#include "vrml/GvVectorFields.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "base/BBox.h"
#include "vrml/AStream.h"
#include "vrml/GvFieldComponents.h"
#include "vrml/GvListAutomation.h"
#include "vrml/GvTextParser.h"

// The parent named here is GvSField or GvMField; the shared templates in between have no type
// entry of their own.
RT_DEFINE_TYPE(GvSFVec2f, GvSField)
RT_DEFINE_TYPE(GvSFVec3f, GvSField)
RT_DEFINE_TYPE(GvSFVec4f, GvSField)
RT_DEFINE_TYPE(GvSFVec2d, GvSField)
RT_DEFINE_TYPE(GvSFVec3d, GvSField)
RT_DEFINE_TYPE(GvSFVec4d, GvSField)
RT_DEFINE_TYPE(GvSFColor, GvSField)
RT_DEFINE_TYPE(GvSFColorRGBA, GvSField)
RT_DEFINE_TYPE(GvMFVec2f, GvMField)
RT_DEFINE_TYPE(GvMFVec3f, GvMField)
RT_DEFINE_TYPE(GvMFVec4f, GvMField)
RT_DEFINE_TYPE(GvMFVec2d, GvMField)
RT_DEFINE_TYPE(GvMFVec3d, GvMField)
RT_DEFINE_TYPE(GvMFColor, GvMField)
RT_DEFINE_TYPE(GvMFColorRGBA, GvMField)

namespace {

// What the vector types differ in besides their value type, by element type id.
struct VectorForm {
    int32_t floatCategory;  // float format category of the text stream (float types)
    int32_t binaryCode;     // code of the binary-coded runs of the list, 0 for none
};

// Single values ask with their own type id, lists with the id of their element type, so a list and
// its element share one row. SFVec3f and SFColor have the same binary code, as do SFVec4f and
// SFColorRGBA, but their float categories differ.
VectorForm formOf(int32_t elementTypeId)
{
    switch (elementTypeId) {
    case GvFieldTypeId::SFVec2f:
        return {1, 2};
    case GvFieldTypeId::SFVec3f:
        return {2, 3};
    case GvFieldTypeId::SFVec4f:
        return {3, 4};
    case GvFieldTypeId::SFColor:
        return {4, 3};
    case GvFieldTypeId::SFColorRGBA:
        return {4, 4};
    case GvFieldTypeId::SFVec3d:
        return {0, 5};
    // SFVec2d and SFVec4d land here. The zero binary code sends a list to the base class reader in
    // readBinaryElements.
    default:
        return {0, 0};
    }
}

// The points are plain aggregates of one scalar type, so their components form an array from x on.
template <class Point>
auto* components(Point& point)
{
    return &point.x;
}

template <class Point>
const auto* components(const Point& point)
{
    return &point.x;
}

// Derived from the sizes, so it holds only for points without padding or extra members:
// Point3<float> gives 12 / 4 = 3. plainElement asserts this for the list types.
template <class Point>
constexpr int32_t kCount = static_cast<int32_t>(sizeof(Point) / sizeof(Point::x));

// The stream moves by scalar type; doubles have no float format category.
bool streamComponents(AStream& stream, float* values, int32_t n, int32_t category, GvComponentForm form)
{
    return gvStreamFloats(stream, values, n, category, form);
}

// Takes the category only to match the float overload, so that the templates can make the same
// call for both scalar types.
bool streamComponents(AStream& stream, double* values, int32_t n, int32_t, GvComponentForm form)
{
    return gvStreamDoubles(stream, values, n, form);
}

// The components in the number format, separated by blanks.
template <class Scalar>
bool formatComponents(GString& text, const Scalar* values, int32_t n, const wchar_t* format)
{
    text = L"";
    GString number;
    for (int32_t i = 0; i < n; ++i) {
        number.format(format, static_cast<double>(values[i]));
        // Blanks go between numbers only, so (1, 2, 3) becomes "1 2 3" with none at the end.
        if (i > 0)
            text.appendChar(L' ');
        text.appendString(number);
    }
    return !text.isEmpty();
}

// Sixteen significant digits for doubles; "%g" keeps six, so a float such as 1.2345678 is written
// as 1.23457.
template <class Scalar>
const wchar_t* numberFormat()
{
    return std::is_same_v<Scalar, float> ? L"%g" : L"%.16lg";
}

// Guards the element access of the lists; every caller tests it first, so a bad index gives false
// or null and leaves the list alone.
template <class List>
bool indexInList(const List& list, int32_t i)
{
    return i >= 0 && i < list.getCount();
}

}  // namespace

// Finds the hue as a position on a circle of six sectors, then scales it to 0 to 1. For (1, 0,
// 0.5) the maximum is 1 and the saturation 1; red leads, so the hue is (0 - 0.5) / 1 = -0.5, which
// wraps to 5.5 and ends near 0.917.
void rgbToHsv(const Point3<float>& rgb, float& hue, float& saturation, float& value)
{
    const float maximum = std::max({rgb.x, rgb.y, rgb.z});
    const float minimum = std::min({rgb.x, rgb.y, rgb.z});
    value = maximum;
    // The test for a zero maximum keeps black from dividing by zero.
    saturation = maximum != 0.0f ? (maximum - minimum) / maximum : 0.0f;
    // Greys and black have no hue and get 0. Leaving here also keeps the zero difference between
    // maximum and minimum out of the divisions below.
    if (saturation == 0.0f) {
        hue = 0.0f;
        return;
    }
    const float delta = maximum - minimum;
    if (maximum == rgb.x)
        hue = (rgb.y - rgb.z) / delta;
    else if (maximum == rgb.y)
        hue = (rgb.z - rgb.x) / delta + 2.0f;
    else
        hue = (rgb.x - rgb.y) / delta + 4.0f;
    // Only the red sector can go negative, when blue exceeds green; one turn of six brings it back
    // into range.
    if (hue < 0.0f)
        hue += 6.0f;
    hue *= 0.16666667f;
}

// Splits the hue into a sector and the fraction f within it; one component equals value, one is
// the low level p, and the third ramps down (q) or up (u). Hue 0.25 with saturation and value 1
// gives x = 1.5, sector 1, f = 0.5 and q = 0.5, so the colour is (0.5, 1, 0).
void hsvToRgb(float hue, float saturation, float value, Point3<float>& rgb)
{
    // Hue 1 is folded to 0 because 6 would fail the range test below.
    const float x = hue == 1.0f ? 0.0f : 6.0f * hue;
    // Hues outside 0 to 1 (and NaN) select no sector; the colour stays as passed in.
    if (!(x >= 0.0f && x < 6.0f))
        return;
    const int sector = static_cast<int>(std::floor(x));
    const float f = x - static_cast<float>(sector);
    const float p = value * (1.0f - saturation);
    const float q = value * (1.0f - f * saturation);
    const float u = value * (1.0f - (1.0f - f) * saturation);
    switch (sector) {
    case 0:
        rgb.set(value, u, p);
        break;
    case 1:
        rgb.set(q, value, p);
        break;
    case 2:
        rgb.set(p, value, u);
        break;
    case 3:
        rgb.set(p, q, value);
        break;
    case 4:
        rgb.set(u, p, value);
        break;
    // Sector 5 alone, since x is below 6 here.
    default:
        rgb.set(value, p, q);
        break;
    }
}

// Halfway from red (hue 0) to blue (hue 2/3) the hue is 1/3, which is green. The weights need not
// add up to 1, but a weighted hue outside 0 to 1 leaves rgb unchanged, so the caller must set rgb
// beforehand.
void blendColorHsv(float weight1, const Point3<float>& colour1, const Point3<float>& colour2, float weight2,
                   Point3<float>& rgb)
{
    float h1, s1, v1, h2, s2, v2;
    rgbToHsv(colour1, h1, s1, v1);
    rgbToHsv(colour2, h2, s2, v2);
    hsvToRgb(weight1 * h1 + weight2 * h2, weight1 * s1 + weight2 * s2, weight1 * v1 + weight2 * v2, rgb);
}

// Both a and b must be of this field's own kind, as the casts are unchecked. The result is built
// in a local first, so either of them may be this field itself.
template <class Point>
int32_t GvSFVector<Point>::interpolate(const GvField* a, const GvField* b, float t)
{
    Point blend;
    gvBlendComponents(components(blend), components(static_cast<const GvSFVector*>(a)->value_),
                      components(static_cast<const GvSFVector*>(b)->value_), kCount<Point>, t);
    setValue(blend);
    return 1;
}

template <class Point>
bool GvSFVector<Point>::readValue(GvTextParser& parser)
{
    return gvReadComponents(parser, components(value_), kCount<Point>);
}

// Also serves for reading: the components are passed writable, and a stream in read mode fills
// them in.
template <class Point>
bool GvSFVector<Point>::writeValue(AStream& stream)
{
    return streamComponents(stream, components(value_), kCount<Point>, formOf(getTypeId()).floatCategory,
                            GvComponentForm::kValue);
}

template <class Point>
bool GvSFVector<Point>::toText(GString& text) const
{
    return formatComponents(text, components(value_), kCount<Point>, numberFormat<Scalar>());
}

// True only if all components were converted. A short text such as "1 2" for three components
// answers false, yet the field is still touched, because some components may have changed.
template <class Point>
bool GvSFVector<Point>::fromText(const wchar_t* text)
{
    const bool converted = gvScanComponents(text, components(value_), kCount<Point>) == kCount<Point>;
    touchAfterSet();
    return converted;
}

// The cast is unchecked, so other must have the same point type. The answer is other, not this
// field.
template <class Point>
const GvField& GvSFVector<Point>::copyFrom(const GvField& other)
{
    setValue(static_cast<const GvSFVector&>(other).value_);
    return other;
}

template <class Point>
void GvSFVector<Point>::setValue(const Point& value)
{
    value_ = value;
    touchAfterSet();
}

// The array must hold a full set of components, since the whole point is copied. A null pointer
// leaves the value as it was and does not touch the field.
template <class Point>
HRESULT GvSFVector<Point>::setValue(const Scalar* values)
{
    if (values == nullptr)
        return E_POINTER;
    std::memcpy(components(value_), values, sizeof(value_));
    touchAfterSet();
    return S_OK;
}

template <class Point>
HRESULT GvSFVector<Point>::getValue(Scalar* values) const
{
    if (values == nullptr)
        return E_POINTER;
    std::memcpy(values, components(value_), sizeof(value_));
    return S_OK;
}

// The member bodies are visible only in this file, so each point type in use must be instantiated
// here, matching the extern template lines of the header. A new type without its line fails to
// link.
template class GvSFVector<Point2d<float>>;
template class GvSFVector<Point3<float>>;
template class GvSFVector<Point4<float>>;
template class GvSFVector<Point2d<double>>;
template class GvSFVector<Point3<double>>;
template class GvSFVector<Point4<double>>;

// The record must have room for three floats; it is not tested for null.
int32_t GvSFVec3f::getValueTo(float* record) const
{
    std::memcpy(record, components(value_), sizeof(value_));
    return 1;
}

bool GvSFVec2d::toText(GString& text) const
{
    text.format(L"%.16lg %.16lg ", value_.x, value_.y);
    return !text.isEmpty();
}

int32_t GvSFColor::interpolate(const GvField* a, const GvField* b, float t)
{
    // Starts from the current colour because hsvToRgb writes nothing for a hue outside 0 to 1.
    // With t = 2 from red to blue the hue would be 4/3, and the field keeps its colour.
    Point3<float> blend = value_;
    blendColorHsv(1.0f - t, static_cast<const GvSFColor*>(a)->value_, static_cast<const GvSFColor*>(b)->value_, t,
                  blend);
    setValue(blend);
    return 1;
}

// Fills an element that already exists and does not grow the list, so the list must be sized
// before. The index test comes first, so the storage is not opened for writing on a bad index.
template <class ElementField, class Point, class Storage>
bool GvMFVector<ElementField, Point, Storage>::readElement(GvTextParser& parser, int32_t i)
{
    return indexInList(*this, i) && gvReadComponents(parser, components(gvStorageElement(this->values_, i)), kCount<Point>);
}

// Tells the caller how many scalars of which kind make up an element; the assertions guarantee
// that the elements can be handled as one packed run of them.
template <class ElementField, class Point, class Storage>
GvNumberKind GvMFVector<ElementField, Point, Storage>::plainElement(int32_t& components) const
{
    using Scalar = decltype(Point::x);
    static_assert(std::is_same_v<Scalar, float> || std::is_same_v<Scalar, double>);
    static_assert(sizeof(Point) == kCount<Point> * sizeof(Scalar), "components lie one after the other");
    components = kCount<Point>;
    return std::is_same_v<Scalar, float> ? GvNumberKind::kFloat : GvNumberKind::kDouble;
}

template <class ElementField, class Point, class Storage>
bool GvMFVector<ElementField, Point, Storage>::readBinaryElements(GvTextParser& parser, int32_t code, int32_t n)
{
    const int32_t expected = formOf(this->getElementTypeId()).binaryCode;
    if (expected == 0)
        return GvMField::readBinaryElements(parser, code, n);
    // A run coded for another element type is reported rather than read, as its element size could
    // differ. For GvMFVec3f code 3 is accepted and read as elements of 12 bytes made of 4-byte
    // scalars.
    if (code != expected)
        return this->reportBinaryWrongFormat(parser);
    return this->readRawElements(parser, n, sizeof(Point), sizeof(Scalar));
}

// Moves element i by way of a copy, so that writing never unshares borrowed storage; in read mode the
// copy is stored back.
template <class ElementField, class Point, class Storage>
bool GvMFVector<ElementField, Point, Storage>::writeElement(AStream& stream, int32_t i)
{
    if (!indexInList(*this, i))
        return false;
    Point element = this->values_[i];
    const bool ok = streamComponents(stream, components(element), kCount<Point>,
                                     formOf(this->getElementTypeId()).floatCategory, GvComponentForm::kElement);
    if (stream.isReading())
        gvStorageElement(this->values_, i) = element;
    return ok;
}

template <class ElementField, class Point, class Storage>
bool GvMFVector<ElementField, Point, Storage>::elementToText(GString& text, int32_t i) const
{
    return indexInList(*this, i) && formatComponents(text, components(this->values_[i]), kCount<Point>,
                                                numberFormat<Scalar>());
}

// As with the single value, a partly converted text answers false but still touches the list; only
// a bad index returns without touching it.
template <class ElementField, class Point, class Storage>
bool GvMFVector<ElementField, Point, Storage>::elementFromText(const wchar_t* text, int32_t i)
{
    if (!indexInList(*this, i))
        return false;
    const bool converted =
        gvScanComponents(text, components(gvStorageElement(this->values_, i)), kCount<Point>) == kCount<Point>;
    this->touchAfterSet();
    return converted;
}

// Makes a new field for each call, holding a copy of the element, so changing it does not alter
// the list.
template <class ElementField, class Point, class Storage>
GvSField* GvMFVector<ElementField, Point, Storage>::getElementField(int32_t i) const
{
    if (!indexInList(*this, i))
        return nullptr;
    auto* field = new ElementField;
    field->setValue(this->values_[i]);
    return field;
}

// Counts scalars, not elements: six floats make two elements of a GvMFVec3f.
template <class ElementField, class Point, class Storage>
HRESULT GvMFVector<ElementField, Point, Storage>::setValue(int32_t n, const Scalar* values)
{
    return gvListSetValue<kCount<Point>>(*this, n, values);
}

template <class ElementField, class Point, class Storage>
HRESULT GvMFVector<ElementField, Point, Storage>::set1Value(int32_t i, const Scalar* value)
{
    return gvListSet1Value<kCount<Point>>(*this, i, value);
}

template <class ElementField, class Point, class Storage>
HRESULT GvMFVector<ElementField, Point, Storage>::getSize(int32_t* n) const
{
    return gvListGetSize(*this, n);
}

template <class ElementField, class Point, class Storage>
HRESULT GvMFVector<ElementField, Point, Storage>::getValue(int32_t n, Scalar* values) const
{
    return gvListGetValue<kCount<Point>>(*this, n, values);
}

template <class ElementField, class Point, class Storage>
HRESULT GvMFVector<ElementField, Point, Storage>::get1Value(int32_t i, Scalar* value) const
{
    return gvListGet1Value<kCount<Point>>(*this, i, value);
}

template class GvMFVector<GvSFVec2f, Point2d<float>, Point2Array>;
template class GvMFVector<GvSFVec3f, Point3<float>, PointArray>;
template class GvMFVector<GvSFVec4f, Point4<float>, NumericArray<Point4<float>>>;
template class GvMFVector<GvSFVec2d, Point2d<double>, NumericArray<Point2d<double>>>;
template class GvMFVector<GvSFVec3d, Point3<double>, NumericArray<Point3<double>>>;
template class GvMFVector<GvSFColor, Point3<float>, PointArray>;
template class GvMFVector<GvSFColorRGBA, Point4<float>, Point4Array>;

Point3<float> GvMFVec2f::get1ValueAsPoint3(int32_t i) const
{
    const int32_t count = getCount();
    // Must come before the clamp, whose upper bound would be -1 for an empty list.
    if (count == 0)
        return {0.0f, 0.0f, 0.0f};
    const Point2d<float>& p = values_[std::clamp(i, 0, count - 1)];
    return {p.x, p.y, 0.0f};
}

int32_t GvMFVec2f::toPointArray(PointArray& points) const
{
    const int32_t count = getCount();
    points.resize(count);
    // Fetched after the resize, so that it points at storage of the final size.
    Point3<float>* out = points.writableData();
    for (int32_t i = 0; i < count; ++i)
        out[i].set(values_[i].x, values_[i].y, 0.0f);
    return count;
}

int32_t GvMFVec2f::setFromPoint2Array(const Point2Array& points)
{
    values_.assign(points.getCount(), points.data());
    touchAfterSet();
    return getCount();
}

// Replaces the shared "%g" text, so 1.2345678 is written as 1.234568 here.
bool GvMFVec3f::elementToText(GString& text, int32_t i) const
{
    return indexInList(*this, i) && formatComponents(text, components(values_[i]), 3, L"%.7g");
}

int32_t GvMFVec3f::setValues(int32_t n, const Point3<float>* points)
{
    values_.assign(n, points);
    touchAfterSet();
    return getCount();
}

int32_t GvMFVec3f::getValues(PointArray& points) const
{
    points.assign(getCount(), values_.data());
    return getCount();
}

bool GvMFVec3f::getBBox(BBox& box) const
{
    // An empty list leaves box as the caller passed it in.
    if (getCount() == 0)
        return false;
    box.setFromPoints(getCount(), values_.data());
    return true;
}

void GvMFVec3f::appendPoint(float x, float y, float z)
{
    // The old count is the index of the new slot, so it is taken before the list grows.
    const int32_t count = getCount();
    resize(count + 1, false, false);
    gvStorageElement(values_, count).set(x, y, z);
    touchAfterSet();
}

// The zero point is static, so the reference outlives the call; a reference to a real element
// points into the list's storage and should not be kept across changes to the list.
const Point3<float>& GvMFVec3f::itemOrZero(int32_t i) const
{
    static constexpr Point3<float> kZero{0.0f, 0.0f, 0.0f};
    return i >= 0 && i < getCount() ? values_[i] : kZero;
}

int32_t GvMFVec4f::setValues(int32_t n, const Point4<float>* values)
{
    values_.assign(n, values);
    touchAfterSet();
    return getCount();
}
