#include "vrml/GvVectorFields.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/BBox.h"
#include "vrml/AStream.h"
#include "vrml/GvFieldComponents.h"
#include "vrml/GvListAutomation.h"
#include "vrml/GvParser.h"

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

// Float format categories of the text stream.
constexpr int32_t kVec2fCategory = 1;
constexpr int32_t kVec3fCategory = 2;
constexpr int32_t kVec4fCategory = 3;
constexpr int32_t kColorCategory = 4;

// Binary-coded run codes.
constexpr int32_t kBinaryVec2f = 2;
constexpr int32_t kBinaryVec3f = 3;
constexpr int32_t kBinaryVec4f = 4;
constexpr int32_t kBinaryVec3d = 5;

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

// Moves element i of a list through the stream by way of a copy, so that writing never unshares borrowed
// storage; in read mode the copy is stored back.
template <class List, class Move>
bool streamElement(List& list, AStream& stream, int32_t i, Move move)
{
    if (i < 0 || i >= list.getCount())
        return false;
    auto element = list[i];
    const bool ok = move(components(element));
    if (stream.isReading())
        gvStorageElement(list.storage(), i) = element;
    return ok;
}

template <class List>
bool inList(const List& list, int32_t i)
{
    return i >= 0 && i < list.getCount();
}

// The element field holding element i, or null outside the list.
template <class Field, class List>
GvSField* elementField(const List& list, int32_t i)
{
    if (!inList(list, i))
        return nullptr;
    auto* field = new Field;
    field->setValue(list[i]);
    return field;
}

}  // namespace

void rgbToHsv(const Point3<float>& rgb, float& hue, float& saturation, float& value)
{
    const float maximum = std::max({rgb.x, rgb.y, rgb.z});
    const float minimum = std::min({rgb.x, rgb.y, rgb.z});
    value = maximum;
    saturation = maximum != 0.0f ? (maximum - minimum) / maximum : 0.0f;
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
    if (hue < 0.0f)
        hue += 6.0f;
    hue *= 0.16666667f;
}

void hsvToRgb(float hue, float saturation, float value, Point3<float>& rgb)
{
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
    default:
        rgb.set(value, p, q);
        break;
    }
}

void blendColorHsv(float weight1, const Point3<float>& colour1, const Point3<float>& colour2, float weight2,
                   Point3<float>& rgb)
{
    float h1, s1, v1, h2, s2, v2;
    rgbToHsv(colour1, h1, s1, v1);
    rgbToHsv(colour2, h2, s2, v2);
    hsvToRgb(weight1 * h1 + weight2 * h2, weight1 * s1 + weight2 * s2, weight1 * v1 + weight2 * v2, rgb);
}

// GvSFVec2f

int32_t GvSFVec2f::interpolate(const GvField* a, const GvField* b, float t)
{
    Point2d<float> blend;
    gvBlendFloats(components(blend), components(static_cast<const GvSFVec2f*>(a)->value_),
                  components(static_cast<const GvSFVec2f*>(b)->value_), 2, t);
    setValue(blend);
    return 1;
}

bool GvSFVec2f::readValue(GvTextParser& parser)
{
    return gvReadFloats(parser, components(value_), 2);
}

bool GvSFVec2f::writeValue(AStream& stream)
{
    return gvStreamFloats(stream, components(value_), 2, kVec2fCategory, GvComponentForm::kValue);
}

bool GvSFVec2f::toText(GString& text) const
{
    text.format(L"%g %g", static_cast<double>(value_.x), static_cast<double>(value_.y));
    return !text.isEmpty();
}

bool GvSFVec2f::fromText(const wchar_t* text)
{
    const bool converted = gvScanFloats(text, components(value_), 2) == 2;
    touchAfterSet();
    return converted;
}

const GvField& GvSFVec2f::copyFrom(const GvField& other)
{
    value_ = static_cast<const GvSFVec2f&>(other).value_;
    touchAfterSet();
    return other;
}

void GvSFVec2f::setValue(const Point2d<float>& value)
{
    value_ = value;
    touchAfterSet();
}

void GvSFVec2f::setValue(float x, float y)
{
    value_.set(x, y);
    touchAfterSet();
}

HRESULT GvSFVec2f::setValue(const float* values)
{
    if (values == nullptr)
        return E_POINTER;
    setValue(values[0], values[1]);
    return S_OK;
}

HRESULT GvSFVec2f::getValue(float* values) const
{
    if (values == nullptr)
        return E_POINTER;
    std::memcpy(values, components(value_), sizeof(value_));
    return S_OK;
}

// GvSFVec3f

int32_t GvSFVec3f::interpolate(const GvField* a, const GvField* b, float t)
{
    Point3<float> blend;
    gvBlendFloats(components(blend), components(static_cast<const GvSFVec3f*>(a)->value_),
                  components(static_cast<const GvSFVec3f*>(b)->value_), 3, t);
    setValue(blend);
    return 1;
}

bool GvSFVec3f::readValue(GvTextParser& parser)
{
    return gvReadFloats(parser, components(value_), 3);
}

bool GvSFVec3f::writeValue(AStream& stream)
{
    return gvStreamFloats(stream, components(value_), 3, kVec3fCategory, GvComponentForm::kValue);
}

bool GvSFVec3f::toText(GString& text) const
{
    text.format(L"%g %g %g", static_cast<double>(value_.x), static_cast<double>(value_.y),
                static_cast<double>(value_.z));
    return !text.isEmpty();
}

bool GvSFVec3f::fromText(const wchar_t* text)
{
    const bool converted = gvScanFloats(text, components(value_), 3) == 3;
    touchAfterSet();
    return converted;
}

const GvField& GvSFVec3f::copyFrom(const GvField& other)
{
    value_ = static_cast<const GvSFVec3f&>(other).value_;
    touchAfterSet();
    return other;
}

void GvSFVec3f::setValue(const Point3<float>& value)
{
    value_ = value;
    touchAfterSet();
}

void GvSFVec3f::setValue(float x, float y, float z)
{
    value_.set(x, y, z);
    touchAfterSet();
}

HRESULT GvSFVec3f::setValue(const float* values)
{
    if (values == nullptr)
        return E_POINTER;
    setValue(values[0], values[1], values[2]);
    return S_OK;
}

HRESULT GvSFVec3f::getValue(float* values) const
{
    if (values == nullptr)
        return E_POINTER;
    std::memcpy(values, components(value_), sizeof(value_));
    return S_OK;
}

int32_t GvSFVec3f::getValueTo(float* record) const
{
    std::memcpy(record, components(value_), sizeof(value_));
    return 1;
}

// GvSFVec4f

int32_t GvSFVec4f::interpolate(const GvField* a, const GvField* b, float t)
{
    Point4<float> blend;
    gvBlendFloats(components(blend), components(static_cast<const GvSFVec4f*>(a)->value_),
                  components(static_cast<const GvSFVec4f*>(b)->value_), 4, t);
    setValue(blend);
    return 1;
}

bool GvSFVec4f::readValue(GvTextParser& parser)
{
    return gvReadFloats(parser, components(value_), 4);
}

bool GvSFVec4f::writeValue(AStream& stream)
{
    return gvStreamFloats(stream, components(value_), 4, kVec4fCategory, GvComponentForm::kValue);
}

bool GvSFVec4f::toText(GString& text) const
{
    text.format(L"%g %g %g %g", static_cast<double>(value_.x), static_cast<double>(value_.y),
                static_cast<double>(value_.z), static_cast<double>(value_.w));
    return !text.isEmpty();
}

bool GvSFVec4f::fromText(const wchar_t* text)
{
    const bool converted = gvScanFloats(text, components(value_), 4) == 4;
    touchAfterSet();
    return converted;
}

const GvField& GvSFVec4f::copyFrom(const GvField& other)
{
    value_ = static_cast<const GvSFVec4f&>(other).value_;
    touchAfterSet();
    return other;
}

void GvSFVec4f::setValue(const Point4<float>& value)
{
    value_ = value;
    touchAfterSet();
}

void GvSFVec4f::setValue(float x, float y, float z, float w)
{
    value_.set(x, y, z, w);
    touchAfterSet();
}

HRESULT GvSFVec4f::setValue(const float* values)
{
    if (values == nullptr)
        return E_POINTER;
    setValue(values[0], values[1], values[2], values[3]);
    return S_OK;
}

HRESULT GvSFVec4f::getValue(float* values) const
{
    if (values == nullptr)
        return E_POINTER;
    std::memcpy(values, components(value_), sizeof(value_));
    return S_OK;
}

// GvSFVec2d

int32_t GvSFVec2d::interpolate(const GvField* a, const GvField* b, float t)
{
    Point2d<double> blend;
    gvBlendDoubles(components(blend), components(static_cast<const GvSFVec2d*>(a)->value_),
                   components(static_cast<const GvSFVec2d*>(b)->value_), 2, t);
    setValue(blend);
    return 1;
}

bool GvSFVec2d::readValue(GvTextParser& parser)
{
    return gvReadDoubles(parser, components(value_), 2);
}

bool GvSFVec2d::writeValue(AStream& stream)
{
    return gvStreamDoubles(stream, components(value_), 2, GvComponentForm::kValue);
}

bool GvSFVec2d::toText(GString& text) const
{
    text.format(L"%.16lg %.16lg ", value_.x, value_.y);
    return !text.isEmpty();
}

bool GvSFVec2d::fromText(const wchar_t* text)
{
    const bool converted = gvScanDoubles(text, components(value_), 2) == 2;
    touchAfterSet();
    return converted;
}

const GvField& GvSFVec2d::copyFrom(const GvField& other)
{
    value_ = static_cast<const GvSFVec2d&>(other).value_;
    touchAfterSet();
    return other;
}

void GvSFVec2d::setValue(const Point2d<double>& value)
{
    value_ = value;
    touchAfterSet();
}

void GvSFVec2d::setValue(double x, double y)
{
    value_.set(x, y);
    touchAfterSet();
}

HRESULT GvSFVec2d::setValue(const double* values)
{
    if (values == nullptr)
        return E_POINTER;
    setValue(values[0], values[1]);
    return S_OK;
}

HRESULT GvSFVec2d::getValue(double* values) const
{
    if (values == nullptr)
        return E_POINTER;
    std::memcpy(values, components(value_), sizeof(value_));
    return S_OK;
}

// GvSFVec3d

int32_t GvSFVec3d::interpolate(const GvField* a, const GvField* b, float t)
{
    Point3<double> blend;
    gvBlendDoubles(components(blend), components(static_cast<const GvSFVec3d*>(a)->value_),
                   components(static_cast<const GvSFVec3d*>(b)->value_), 3, t);
    setValue(blend);
    return 1;
}

bool GvSFVec3d::readValue(GvTextParser& parser)
{
    return gvReadDoubles(parser, components(value_), 3);
}

bool GvSFVec3d::writeValue(AStream& stream)
{
    return gvStreamDoubles(stream, components(value_), 3, GvComponentForm::kValue);
}

bool GvSFVec3d::toText(GString& text) const
{
    text.format(L"%.16lg %.16lg %.16lg", value_.x, value_.y, value_.z);
    return !text.isEmpty();
}

bool GvSFVec3d::fromText(const wchar_t* text)
{
    const bool converted = gvScanDoubles(text, components(value_), 3) == 3;
    touchAfterSet();
    return converted;
}

const GvField& GvSFVec3d::copyFrom(const GvField& other)
{
    value_ = static_cast<const GvSFVec3d&>(other).value_;
    touchAfterSet();
    return other;
}

void GvSFVec3d::setValue(const Point3<double>& value)
{
    value_ = value;
    touchAfterSet();
}

void GvSFVec3d::setValue(double x, double y, double z)
{
    value_.set(x, y, z);
    touchAfterSet();
}

HRESULT GvSFVec3d::setValue(const double* values)
{
    if (values == nullptr)
        return E_POINTER;
    setValue(values[0], values[1], values[2]);
    return S_OK;
}

HRESULT GvSFVec3d::getValue(double* values) const
{
    if (values == nullptr)
        return E_POINTER;
    std::memcpy(values, components(value_), sizeof(value_));
    return S_OK;
}

// GvSFVec4d

int32_t GvSFVec4d::interpolate(const GvField* a, const GvField* b, float t)
{
    Point4<double> blend;
    gvBlendDoubles(components(blend), components(static_cast<const GvSFVec4d*>(a)->value_),
                   components(static_cast<const GvSFVec4d*>(b)->value_), 4, t);
    setValue(blend);
    return 1;
}

bool GvSFVec4d::readValue(GvTextParser& parser)
{
    return gvReadDoubles(parser, components(value_), 4);
}

bool GvSFVec4d::writeValue(AStream& stream)
{
    // Bracketed in JSON like every other vector value, so that the output stays valid JSON.
    return gvStreamDoubles(stream, components(value_), 4, GvComponentForm::kValue);
}

bool GvSFVec4d::toText(GString& text) const
{
    text.format(L"%.16lg %.16lg %.16lg %.16lg", value_.x, value_.y, value_.z, value_.w);
    return !text.isEmpty();
}

bool GvSFVec4d::fromText(const wchar_t* text)
{
    const bool converted = gvScanDoubles(text, components(value_), 4) == 4;
    touchAfterSet();
    return converted;
}

const GvField& GvSFVec4d::copyFrom(const GvField& other)
{
    value_ = static_cast<const GvSFVec4d&>(other).value_;
    touchAfterSet();
    return other;
}

void GvSFVec4d::setValue(const Point4<double>& value)
{
    value_ = value;
    touchAfterSet();
}

void GvSFVec4d::setValue(double x, double y, double z, double w)
{
    value_.set(x, y, z, w);
    touchAfterSet();
}

HRESULT GvSFVec4d::setValue(const double* values)
{
    if (values == nullptr)
        return E_POINTER;
    setValue(values[0], values[1], values[2], values[3]);
    return S_OK;
}

HRESULT GvSFVec4d::getValue(double* values) const
{
    if (values == nullptr)
        return E_POINTER;
    std::memcpy(values, components(value_), sizeof(value_));
    return S_OK;
}

// GvSFColor

int32_t GvSFColor::interpolate(const GvField* a, const GvField* b, float t)
{
    Point3<float> blend = value_;
    blendColorHsv(1.0f - t, static_cast<const GvSFColor*>(a)->value_, static_cast<const GvSFColor*>(b)->value_, t,
                  blend);
    setValue(blend);
    return 1;
}

bool GvSFColor::readValue(GvTextParser& parser)
{
    return gvReadFloats(parser, components(value_), 3);
}

bool GvSFColor::writeValue(AStream& stream)
{
    return gvStreamFloats(stream, components(value_), 3, kColorCategory, GvComponentForm::kValue);
}

bool GvSFColor::toText(GString& text) const
{
    text.format(L"%g %g %g", static_cast<double>(value_.x), static_cast<double>(value_.y),
                static_cast<double>(value_.z));
    return !text.isEmpty();
}

bool GvSFColor::fromText(const wchar_t* text)
{
    const bool converted = gvScanFloats(text, components(value_), 3) == 3;
    touchAfterSet();
    return converted;
}

const GvField& GvSFColor::copyFrom(const GvField& other)
{
    value_ = static_cast<const GvSFColor&>(other).value_;
    touchAfterSet();
    return other;
}

void GvSFColor::setValue(const Point3<float>& value)
{
    value_ = value;
    touchAfterSet();
}

void GvSFColor::setValue(float r, float g, float b)
{
    value_.set(r, g, b);
    touchAfterSet();
}

HRESULT GvSFColor::setValue(const float* values)
{
    if (values == nullptr)
        return E_POINTER;
    setValue(values[0], values[1], values[2]);
    return S_OK;
}

HRESULT GvSFColor::getValue(float* values) const
{
    if (values == nullptr)
        return E_POINTER;
    std::memcpy(values, components(value_), sizeof(value_));
    return S_OK;
}

// GvSFColorRGBA

int32_t GvSFColorRGBA::interpolate(const GvField* a, const GvField* b, float t)
{
    Point4<float> blend;
    gvBlendFloats(components(blend), components(static_cast<const GvSFColorRGBA*>(a)->value_),
                  components(static_cast<const GvSFColorRGBA*>(b)->value_), 4, t);
    setValue(blend);
    return 1;
}

bool GvSFColorRGBA::readValue(GvTextParser& parser)
{
    return gvReadFloats(parser, components(value_), 4);
}

bool GvSFColorRGBA::writeValue(AStream& stream)
{
    return gvStreamFloats(stream, components(value_), 4, kColorCategory, GvComponentForm::kValue);
}

bool GvSFColorRGBA::toText(GString& text) const
{
    text.format(L"%g %g %g %g", static_cast<double>(value_.x), static_cast<double>(value_.y),
                static_cast<double>(value_.z), static_cast<double>(value_.w));
    return !text.isEmpty();
}

bool GvSFColorRGBA::fromText(const wchar_t* text)
{
    const bool converted = gvScanFloats(text, components(value_), 4) == 4;
    touchAfterSet();
    return converted;
}

const GvField& GvSFColorRGBA::copyFrom(const GvField& other)
{
    value_ = static_cast<const GvSFColorRGBA&>(other).value_;
    touchAfterSet();
    return other;
}

void GvSFColorRGBA::setValue(const Point4<float>& value)
{
    value_ = value;
    touchAfterSet();
}

void GvSFColorRGBA::setValue(float r, float g, float b, float a)
{
    value_.set(r, g, b, a);
    touchAfterSet();
}

HRESULT GvSFColorRGBA::setValue(const float* values)
{
    if (values == nullptr)
        return E_POINTER;
    setValue(values[0], values[1], values[2], values[3]);
    return S_OK;
}

HRESULT GvSFColorRGBA::getValue(float* values) const
{
    if (values == nullptr)
        return E_POINTER;
    std::memcpy(values, components(value_), sizeof(value_));
    return S_OK;
}

// GvMFVec2f

bool GvMFVec2f::readElement(GvTextParser& parser, int32_t i)
{
    return inList(*this, i) && gvReadFloats(parser, components(gvStorageElement(values_, i)), 2);
}

bool GvMFVec2f::readBinaryElements(GvTextParser& parser, int32_t code, int32_t n)
{
    if (code != kBinaryVec2f)
        return reportBinaryWrongFormat(parser);
    return readRawElements(parser, n, sizeof(Point2d<float>), sizeof(float));
}

bool GvMFVec2f::writeElement(AStream& stream, int32_t i)
{
    return streamElement(*this, stream, i, [&](float* values) {
        return gvStreamFloats(stream, values, 2, kVec2fCategory, GvComponentForm::kElement);
    });
}

bool GvMFVec2f::elementToText(GString& text, int32_t i) const
{
    if (!inList(*this, i))
        return false;
    text.format(L"%g %g", static_cast<double>(values_[i].x), static_cast<double>(values_[i].y));
    return !text.isEmpty();
}

bool GvMFVec2f::elementFromText(const wchar_t* text, int32_t i)
{
    if (!inList(*this, i))
        return false;
    const bool converted = gvScanFloats(text, components(gvStorageElement(values_, i)), 2) == 2;
    touchAfterSet();
    return converted;
}

GvSField* GvMFVec2f::getElementField(int32_t i) const
{
    return elementField<GvSFVec2f>(*this, i);
}

Point3<float> GvMFVec2f::get1ValueAsPoint3(int32_t i) const
{
    const int32_t count = getCount();
    if (count == 0)
        return {0.0f, 0.0f, 0.0f};
    const Point2d<float>& p = values_[std::clamp(i, 0, count - 1)];
    return {p.x, p.y, 0.0f};
}

int32_t GvMFVec2f::toPointArray(PointArray& points) const
{
    const int32_t count = getCount();
    points.resize(count);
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

HRESULT GvMFVec2f::setValue(int32_t n, const float* values)
{
    return gvListSetValue<2>(*this, n, values);
}

HRESULT GvMFVec2f::set1Value(int32_t i, const float* value)
{
    return gvListSet1Value<2>(*this, i, value);
}

HRESULT GvMFVec2f::getSize(int32_t* n) const
{
    return gvListGetSize(*this, n);
}

HRESULT GvMFVec2f::getValue(int32_t n, float* values) const
{
    return gvListGetValue<2>(*this, n, values);
}

HRESULT GvMFVec2f::get1Value(int32_t i, float* value) const
{
    return gvListGet1Value<2>(*this, i, value);
}

// GvMFVec3f

bool GvMFVec3f::readElement(GvTextParser& parser, int32_t i)
{
    return inList(*this, i) && gvReadFloats(parser, components(gvStorageElement(values_, i)), 3);
}

bool GvMFVec3f::readBinaryElements(GvTextParser& parser, int32_t code, int32_t n)
{
    if (code != kBinaryVec3f)
        return reportBinaryWrongFormat(parser);
    return readRawElements(parser, n, sizeof(Point3<float>), sizeof(float));
}

bool GvMFVec3f::writeElement(AStream& stream, int32_t i)
{
    return streamElement(*this, stream, i, [&](float* values) {
        return gvStreamFloats(stream, values, 3, kVec3fCategory, GvComponentForm::kElement);
    });
}

bool GvMFVec3f::elementToText(GString& text, int32_t i) const
{
    if (!inList(*this, i))
        return false;
    const Point3<float>& p = values_[i];
    text.format(L"%.7g %.7g %.7g", static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z));
    return !text.isEmpty();
}

bool GvMFVec3f::elementFromText(const wchar_t* text, int32_t i)
{
    if (!inList(*this, i))
        return false;
    const bool converted = gvScanFloats(text, components(gvStorageElement(values_, i)), 3) == 3;
    touchAfterSet();
    return converted;
}

GvSField* GvMFVec3f::getElementField(int32_t i) const
{
    return elementField<GvSFVec3f>(*this, i);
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
    if (getCount() == 0)
        return false;
    box.setFromPoints(getCount(), values_.data());
    return true;
}

void GvMFVec3f::appendPoint(float x, float y, float z)
{
    const int32_t count = getCount();
    resize(count + 1, false, false);
    gvStorageElement(values_, count).set(x, y, z);
    touchAfterSet();
}

HRESULT GvMFVec3f::setValue(int32_t n, const float* values)
{
    return gvListSetValue<3>(*this, n, values);
}

HRESULT GvMFVec3f::set1Value(int32_t i, const float* value)
{
    return gvListSet1Value<3>(*this, i, value);
}

HRESULT GvMFVec3f::getSize(int32_t* n) const
{
    return gvListGetSize(*this, n);
}

HRESULT GvMFVec3f::getValue(int32_t n, float* values) const
{
    return gvListGetValue<3>(*this, n, values);
}

HRESULT GvMFVec3f::get1Value(int32_t i, float* value) const
{
    return gvListGet1Value<3>(*this, i, value);
}

// GvMFVec4f

bool GvMFVec4f::readElement(GvTextParser& parser, int32_t i)
{
    return inList(*this, i) && gvReadFloats(parser, components(gvStorageElement(values_, i)), 4);
}

bool GvMFVec4f::readBinaryElements(GvTextParser& parser, int32_t code, int32_t n)
{
    if (code != kBinaryVec4f)
        return reportBinaryWrongFormat(parser);
    return readRawElements(parser, n, sizeof(Point4<float>), sizeof(float));
}

bool GvMFVec4f::writeElement(AStream& stream, int32_t i)
{
    // Separated in JSON like every other vector element, so that the list stays one valid flat array.
    return streamElement(*this, stream, i, [&](float* values) {
        return gvStreamFloats(stream, values, 4, kVec4fCategory, GvComponentForm::kElement);
    });
}

bool GvMFVec4f::elementToText(GString& text, int32_t i) const
{
    if (!inList(*this, i))
        return false;
    const Point4<float>& p = values_[i];
    text.format(L"%g %g %g %g", static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z),
                static_cast<double>(p.w));
    return !text.isEmpty();
}

bool GvMFVec4f::elementFromText(const wchar_t* text, int32_t i)
{
    if (!inList(*this, i))
        return false;
    const bool converted = gvScanFloats(text, components(gvStorageElement(values_, i)), 4) == 4;
    touchAfterSet();
    return converted;
}

GvSField* GvMFVec4f::getElementField(int32_t i) const
{
    return elementField<GvSFVec4f>(*this, i);
}

int32_t GvMFVec4f::setValues(int32_t n, const Point4<float>* values)
{
    values_.assign(n, values);
    touchAfterSet();
    return getCount();
}

HRESULT GvMFVec4f::setValue(int32_t n, const float* values)
{
    return gvListSetValue<4>(*this, n, values);
}

HRESULT GvMFVec4f::set1Value(int32_t i, const float* value)
{
    return gvListSet1Value<4>(*this, i, value);
}

HRESULT GvMFVec4f::getSize(int32_t* n) const
{
    return gvListGetSize(*this, n);
}

HRESULT GvMFVec4f::getValue(int32_t n, float* values) const
{
    return gvListGetValue<4>(*this, n, values);
}

HRESULT GvMFVec4f::get1Value(int32_t i, float* value) const
{
    return gvListGet1Value<4>(*this, i, value);
}

// GvMFVec2d

bool GvMFVec2d::readElement(GvTextParser& parser, int32_t i)
{
    return inList(*this, i) && gvReadDoubles(parser, components(gvStorageElement(values_, i)), 2);
}

bool GvMFVec2d::writeElement(AStream& stream, int32_t i)
{
    return streamElement(*this, stream, i, [&](double* values) {
        return gvStreamDoubles(stream, values, 2, GvComponentForm::kElement);
    });
}

bool GvMFVec2d::elementToText(GString& text, int32_t i) const
{
    if (!inList(*this, i))
        return false;
    text.format(L"%.16lg %.16lg", values_[i].x, values_[i].y);
    return !text.isEmpty();
}

bool GvMFVec2d::elementFromText(const wchar_t* text, int32_t i)
{
    if (!inList(*this, i))
        return false;
    const bool converted = gvScanDoubles(text, components(gvStorageElement(values_, i)), 2) == 2;
    touchAfterSet();
    return converted;
}

GvSField* GvMFVec2d::getElementField(int32_t i) const
{
    return elementField<GvSFVec2d>(*this, i);
}

HRESULT GvMFVec2d::setValue(int32_t n, const double* values)
{
    return gvListSetValue<2>(*this, n, values);
}

HRESULT GvMFVec2d::set1Value(int32_t i, const double* value)
{
    return gvListSet1Value<2>(*this, i, value);
}

HRESULT GvMFVec2d::getSize(int32_t* n) const
{
    return gvListGetSize(*this, n);
}

HRESULT GvMFVec2d::getValue(int32_t n, double* values) const
{
    return gvListGetValue<2>(*this, n, values);
}

HRESULT GvMFVec2d::get1Value(int32_t i, double* value) const
{
    return gvListGet1Value<2>(*this, i, value);
}

// GvMFVec3d

bool GvMFVec3d::readElement(GvTextParser& parser, int32_t i)
{
    return inList(*this, i) && gvReadDoubles(parser, components(gvStorageElement(values_, i)), 3);
}

bool GvMFVec3d::readBinaryElements(GvTextParser& parser, int32_t code, int32_t n)
{
    if (code != kBinaryVec3d)
        return reportBinaryWrongFormat(parser);
    return readRawElements(parser, n, sizeof(Point3<double>), sizeof(double));
}

bool GvMFVec3d::writeElement(AStream& stream, int32_t i)
{
    return streamElement(*this, stream, i, [&](double* values) {
        return gvStreamDoubles(stream, values, 3, GvComponentForm::kElement);
    });
}

bool GvMFVec3d::elementToText(GString& text, int32_t i) const
{
    if (!inList(*this, i))
        return false;
    const Point3<double>& p = values_[i];
    text.format(L"%.16lg %.16lg %.16lg", p.x, p.y, p.z);
    return !text.isEmpty();
}

bool GvMFVec3d::elementFromText(const wchar_t* text, int32_t i)
{
    if (!inList(*this, i))
        return false;
    const bool converted = gvScanDoubles(text, components(gvStorageElement(values_, i)), 3) == 3;
    touchAfterSet();
    return converted;
}

GvSField* GvMFVec3d::getElementField(int32_t i) const
{
    return elementField<GvSFVec3d>(*this, i);
}

HRESULT GvMFVec3d::setValue(int32_t n, const double* values)
{
    return gvListSetValue<3>(*this, n, values);
}

HRESULT GvMFVec3d::set1Value(int32_t i, const double* value)
{
    return gvListSet1Value<3>(*this, i, value);
}

HRESULT GvMFVec3d::getSize(int32_t* n) const
{
    return gvListGetSize(*this, n);
}

HRESULT GvMFVec3d::getValue(int32_t n, double* values) const
{
    return gvListGetValue<3>(*this, n, values);
}

HRESULT GvMFVec3d::get1Value(int32_t i, double* value) const
{
    return gvListGet1Value<3>(*this, i, value);
}

// GvMFColor

bool GvMFColor::readElement(GvTextParser& parser, int32_t i)
{
    return inList(*this, i) && gvReadFloats(parser, components(gvStorageElement(values_, i)), 3);
}

bool GvMFColor::readBinaryElements(GvTextParser& parser, int32_t code, int32_t n)
{
    if (code != kBinaryVec3f)
        return reportBinaryWrongFormat(parser);
    return readRawElements(parser, n, sizeof(Point3<float>), sizeof(float));
}

bool GvMFColor::writeElement(AStream& stream, int32_t i)
{
    return streamElement(*this, stream, i, [&](float* values) {
        return gvStreamFloats(stream, values, 3, kColorCategory, GvComponentForm::kElement);
    });
}

bool GvMFColor::elementToText(GString& text, int32_t i) const
{
    if (!inList(*this, i))
        return false;
    const Point3<float>& p = values_[i];
    text.format(L"%g %g %g", static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z));
    return !text.isEmpty();
}

bool GvMFColor::elementFromText(const wchar_t* text, int32_t i)
{
    if (!inList(*this, i))
        return false;
    const bool converted = gvScanFloats(text, components(gvStorageElement(values_, i)), 3) == 3;
    touchAfterSet();
    return converted;
}

GvSField* GvMFColor::getElementField(int32_t i) const
{
    return elementField<GvSFColor>(*this, i);
}

HRESULT GvMFColor::setValue(int32_t n, const float* values)
{
    return gvListSetValue<3>(*this, n, values);
}

HRESULT GvMFColor::set1Value(int32_t i, const float* value)
{
    return gvListSet1Value<3>(*this, i, value);
}

HRESULT GvMFColor::getSize(int32_t* n) const
{
    return gvListGetSize(*this, n);
}

HRESULT GvMFColor::getValue(int32_t n, float* values) const
{
    return gvListGetValue<3>(*this, n, values);
}

HRESULT GvMFColor::get1Value(int32_t i, float* value) const
{
    return gvListGet1Value<3>(*this, i, value);
}

// GvMFColorRGBA

bool GvMFColorRGBA::readElement(GvTextParser& parser, int32_t i)
{
    return inList(*this, i) && gvReadFloats(parser, components(gvStorageElement(values_, i)), 4);
}

bool GvMFColorRGBA::readBinaryElements(GvTextParser& parser, int32_t code, int32_t n)
{
    if (code != kBinaryVec4f)
        return reportBinaryWrongFormat(parser);
    return readRawElements(parser, n, sizeof(Point4<float>), sizeof(float));
}

bool GvMFColorRGBA::writeElement(AStream& stream, int32_t i)
{
    return streamElement(*this, stream, i, [&](float* values) {
        return gvStreamFloats(stream, values, 4, kColorCategory, GvComponentForm::kElement);
    });
}

bool GvMFColorRGBA::elementToText(GString& text, int32_t i) const
{
    if (!inList(*this, i))
        return false;
    const Point4<float>& p = values_[i];
    text.format(L"%g %g %g %g", static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z),
                static_cast<double>(p.w));
    return !text.isEmpty();
}

bool GvMFColorRGBA::elementFromText(const wchar_t* text, int32_t i)
{
    if (!inList(*this, i))
        return false;
    const bool converted = gvScanFloats(text, components(gvStorageElement(values_, i)), 4) == 4;
    touchAfterSet();
    return converted;
}

GvSField* GvMFColorRGBA::getElementField(int32_t i) const
{
    return elementField<GvSFColorRGBA>(*this, i);
}

HRESULT GvMFColorRGBA::setValue(int32_t n, const float* values)
{
    return gvListSetValue<4>(*this, n, values);
}

HRESULT GvMFColorRGBA::set1Value(int32_t i, const float* value)
{
    return gvListSet1Value<4>(*this, i, value);
}

HRESULT GvMFColorRGBA::getSize(int32_t* n) const
{
    return gvListGetSize(*this, n);
}

HRESULT GvMFColorRGBA::getValue(int32_t n, float* values) const
{
    return gvListGetValue<4>(*this, n, values);
}

HRESULT GvMFColorRGBA::get1Value(int32_t i, float* value) const
{
    return gvListGet1Value<4>(*this, i, value);
}
