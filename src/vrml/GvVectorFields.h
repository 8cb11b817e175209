#pragma once

// The vector and colour field types: two to four floats or doubles per value (SFVec2f ... SFVec4d,
// SFColor, SFColorRGBA) and their lists. Values are plain aggregates stored in the field; lists keep their
// elements packed in the MF storage so that coordinate and colour arrays are read by the geometry code in
// place. The HSV conversions used by colour interpolation are here too; scripts and the colour
// interpolators use them as well.

#include <cstdint>

#include "base/Array.h"
#include "base/GPoint.h"
#include "vrml/GvMField.h"

class BBox;

// Colour space conversions. rgbToHsv gives hue, saturation and value in 0 to 1. hsvToRgb takes a hue in
// 0 to 1 (1 is the same as 0); for any other hue it leaves rgb as the caller passed it in.
void rgbToHsv(const Point3<float>& rgb, float& hue, float& saturation, float& value);
void hsvToRgb(float hue, float saturation, float value, Point3<float>& rgb);
// rgb := hsvToRgb(weight1 * hsv(colour1) + weight2 * hsv(colour2)); the hue is not wrapped around.
void blendColorHsv(float weight1, const Point3<float>& colour1, const Point3<float>& colour2, float weight2,
                   Point3<float>& rgb);

// The body every vector and colour value shares; Point is an aggregate of two to four floats or doubles.
// The members are defined, and instantiated for each point type, in GvVectorFields.cpp.
template <class Point>
class GvSFVector : public GvSField {
public:
    using Scalar = decltype(Point::x);

    int32_t interpolate(const GvField* a, const GvField* b, float t) override;
    bool readValue(GvTextParser& parser) override;
    bool writeValue(AStream& stream) override;
    // Floats "%g", doubles "%.16lg", separated by blanks.
    bool toText(GString& text) const override;
    // Stores the components converted; clears 0x02 and touches in every case.
    bool fromText(const wchar_t* text) override;
    const GvField& copyFrom(const GvField& other) override;

    const Point& getValue() const { return value_; }
    void setValue(const Point& value);
    // Typed automation access: the components in order.
    HRESULT setValue(const Scalar* components);
    HRESULT getValue(Scalar* components) const;

protected:
    Point value_{};
};

extern template class GvSFVector<Point2d<float>>;
extern template class GvSFVector<Point3<float>>;
extern template class GvSFVector<Point4<float>>;
extern template class GvSFVector<Point2d<double>>;
extern template class GvSFVector<Point3<double>>;
extern template class GvSFVector<Point4<double>>;

class GvSFVec2f : public GvSFVector<Point2d<float>> {
    RT_DECLARE_TYPE(GvSFVec2f);

    // A new tear-off for each request (GvFieldAutomation.cpp).
    class GvSFVec2fTearOff;
    HRESULT QueryInterface(REFIID iid, void** object) override;

    GvSFVec2f() = default;

    int32_t getTypeId() const override { return GvFieldTypeId::SFVec2f; }
    int32_t getNumComponents() const override { return 2; }

    using GvSFVector::setValue;
    void setValue(float x, float y) { setValue(Point2d<float>{x, y}); }
};

class GvSFVec3f : public GvSFVector<Point3<float>> {
    RT_DECLARE_TYPE(GvSFVec3f);

    // A new tear-off for each request (GvFieldAutomation.cpp).
    class GvSFVec3fTearOff;
    HRESULT QueryInterface(REFIID iid, void** object) override;

    GvSFVec3f() = default;

    int32_t getTypeId() const override { return GvFieldTypeId::SFVec3f; }
    int32_t getNumComponents() const override { return 3; }

    using GvSFVector::setValue;
    void setValue(float x, float y, float z) { setValue(Point3<float>{x, y, z}); }
    // Copies x, y and z into a three-float record (the script engine's); answers 1.
    int32_t getValueTo(float* record) const;
};

class GvSFVec4f : public GvSFVector<Point4<float>> {
    RT_DECLARE_TYPE(GvSFVec4f);

    // A new tear-off for each request (GvFieldAutomation.cpp).
    class GvSFVec4fTearOff;
    HRESULT QueryInterface(REFIID iid, void** object) override;

    GvSFVec4f() = default;

    int32_t getTypeId() const override { return GvFieldTypeId::SFVec4f; }
    int32_t getNumComponents() const override { return 4; }

    using GvSFVector::setValue;
    void setValue(float x, float y, float z, float w) { setValue(Point4<float>{x, y, z, w}); }
};

class GvSFVec2d : public GvSFVector<Point2d<double>> {
    RT_DECLARE_TYPE(GvSFVec2d);

    // A new tear-off for each request (GvFieldAutomation.cpp).
    class GvSFVec2dTearOff;
    HRESULT QueryInterface(REFIID iid, void** object) override;

    GvSFVec2d() = default;

    int32_t getTypeId() const override { return GvFieldTypeId::SFVec2d; }
    int32_t getNumComponents() const override { return 2; }
    // "%.16lg %.16lg " (with its trailing blank).
    bool toText(GString& text) const override;

    using GvSFVector::setValue;
    void setValue(double x, double y) { setValue(Point2d<double>{x, y}); }
};

class GvSFVec3d : public GvSFVector<Point3<double>> {
    RT_DECLARE_TYPE(GvSFVec3d);

    // A new tear-off for each request (GvFieldAutomation.cpp).
    class GvSFVec3dTearOff;
    HRESULT QueryInterface(REFIID iid, void** object) override;

    GvSFVec3d() = default;

    int32_t getTypeId() const override { return GvFieldTypeId::SFVec3d; }
    int32_t getNumComponents() const override { return 3; }

    using GvSFVector::setValue;
    void setValue(double x, double y, double z) { setValue(Point3<double>{x, y, z}); }
};

class GvSFVec4d : public GvSFVector<Point4<double>> {
    RT_DECLARE_TYPE(GvSFVec4d);

    // A new tear-off for each request (GvFieldAutomation.cpp).
    class GvSFVec4dTearOff;
    HRESULT QueryInterface(REFIID iid, void** object) override;

    GvSFVec4d() = default;

    int32_t getTypeId() const override { return GvFieldTypeId::SFVec4d; }
    int32_t getNumComponents() const override { return 4; }

    using GvSFVector::setValue;
    void setValue(double x, double y, double z, double w) { setValue(Point4<double>{x, y, z, w}); }
};

class GvSFColor : public GvSFVector<Point3<float>> {
    RT_DECLARE_TYPE(GvSFColor);

    // A new tear-off for each request (GvFieldAutomation.cpp).
    class GvSFColorTearOff;
    HRESULT QueryInterface(REFIID iid, void** object) override;

    GvSFColor() = default;

    int32_t getTypeId() const override { return GvFieldTypeId::SFColor; }
    int32_t getNumComponents() const override { return 3; }
    // Blends in HSV (blendColorHsv), so red to blue passes through green.
    int32_t interpolate(const GvField* a, const GvField* b, float t) override;

    using GvSFVector::setValue;
    void setValue(float r, float g, float b) { setValue(Point3<float>{r, g, b}); }
};

// Four floats r, g, b, a; counts as one component. Blends linearly in all four, alpha included.
class GvSFColorRGBA : public GvSFVector<Point4<float>> {
    RT_DECLARE_TYPE(GvSFColorRGBA);

    // A new tear-off for each request (GvFieldAutomation.cpp).
    class GvSFColorRGBATearOff;
    HRESULT QueryInterface(REFIID iid, void** object) override;

    GvSFColorRGBA() = default;

    int32_t getTypeId() const override { return GvFieldTypeId::SFColorRGBA; }
    int32_t getNumComponents() const override { return 1; }

    using GvSFVector::setValue;
    void setValue(float r, float g, float b, float a) { setValue(Point4<float>{r, g, b, a}); }
};

// The body every vector and colour list shares; defined and instantiated in GvVectorFields.cpp.
//
// Typed automation access of the lists: values are flat arrays of scalars (n scalars make n divided by the
// component count elements); set1Value grows the list to i + 1 when needed and zero-fills the elements it
// adds; get1Value answers S_FALSE and writes nothing for an index outside the list.
template <class ElementField, class Point, class Storage>
class GvMFVector : public MF<ElementField, Point, Storage> {
public:
    using Scalar = decltype(Point::x);

    bool readElement(GvTextParser& parser, int32_t i) override;
    GvNumberKind plainElement(int32_t& components) const override;
    // Takes the code of its element type (GvMFVec2d none).
    bool readBinaryElements(GvTextParser& parser, int32_t code, int32_t n) override;
    bool writeElement(AStream& stream, int32_t i) override;
    bool elementToText(GString& text, int32_t i) const override;
    bool elementFromText(const wchar_t* text, int32_t i) override;
    GvSField* getElementField(int32_t i) const override;

    HRESULT setValue(int32_t n, const Scalar* values);
    HRESULT set1Value(int32_t i, const Scalar* value);
    HRESULT getSize(int32_t* n) const;
    HRESULT getValue(int32_t n, Scalar* values) const;
    HRESULT get1Value(int32_t i, Scalar* value) const;
};

extern template class GvMFVector<GvSFVec2f, Point2d<float>, Point2Array>;
extern template class GvMFVector<GvSFVec3f, Point3<float>, PointArray>;
extern template class GvMFVector<GvSFVec4f, Point4<float>, NumericArray<Point4<float>>>;
extern template class GvMFVector<GvSFVec2d, Point2d<double>, NumericArray<Point2d<double>>>;
extern template class GvMFVector<GvSFVec3d, Point3<double>, NumericArray<Point3<double>>>;
extern template class GvMFVector<GvSFColor, Point3<float>, PointArray>;
extern template class GvMFVector<GvSFColorRGBA, Point4<float>, Point4Array>;

class GvMFVec2f : public GvMFVector<GvSFVec2f, Point2d<float>, Point2Array> {
    RT_DECLARE_TYPE(GvMFVec2f);

    // A new tear-off for each request (GvFieldAutomation.cpp).
    class GvMFVec2fTearOff;
    HRESULT QueryInterface(REFIID iid, void** object) override;

    GvMFVec2f() = default;

    int32_t getTypeId() const override { return GvFieldTypeId::MFVec2f; }
    int32_t getElementTypeId() const override { return GvFieldTypeId::SFVec2f; }

    // Element i as (x, y, 0); an index past the end takes the last element, a negative one the first; an
    // empty list answers the zero point.
    Point3<float> get1ValueAsPoint3(int32_t i) const;
    // points := (x, y, 0) per element; answers the count.
    int32_t toPointArray(PointArray& points) const;
    // The list becomes a copy of points (clears 0x02, touches); answers the count.
    int32_t setFromPoint2Array(const Point2Array& points);
};

class GvMFVec3f : public GvMFVector<GvSFVec3f, Point3<float>, PointArray> {
    RT_DECLARE_TYPE(GvMFVec3f);

    // A new tear-off for each request (GvFieldAutomation.cpp).
    class GvMFVec3fTearOff;
    HRESULT QueryInterface(REFIID iid, void** object) override;

    GvMFVec3f() = default;

    int32_t getTypeId() const override { return GvFieldTypeId::MFVec3f; }
    int32_t getElementTypeId() const override { return GvFieldTypeId::SFVec3f; }
    // "%.7g %.7g %.7g": one digit more than the single value's text.
    bool elementToText(GString& text, int32_t i) const override;

    // Count n, the points copied (clears 0x02, touches); answers the count.
    int32_t setValues(int32_t n, const Point3<float>* points);
    // points := the elements; answers the count.
    int32_t getValues(PointArray& points) const;
    // False for an empty list; else box encloses every point.
    bool getBBox(BBox& box) const;
    // Appends one point keeping the others (clears 0x02, touches).
    void appendPoint(float x, float y, float z);
    // Element i; outside the list a shared zero point, which callers only read.
    const Point3<float>& itemOrZero(int32_t i) const;
};

class GvMFVec4f : public GvMFVector<GvSFVec4f, Point4<float>, NumericArray<Point4<float>>> {
    RT_DECLARE_TYPE(GvMFVec4f);

    // A new tear-off for each request (GvFieldAutomation.cpp).
    class GvMFVec4fTearOff;
    HRESULT QueryInterface(REFIID iid, void** object) override;

    GvMFVec4f() = default;

    int32_t getTypeId() const override { return GvFieldTypeId::MFVec4f; }
    int32_t getElementTypeId() const override { return GvFieldTypeId::SFVec4f; }

    // Count n, the values copied (clears 0x02, touches); answers the count.
    int32_t setValues(int32_t n, const Point4<float>* values);
};

class GvMFVec2d : public GvMFVector<GvSFVec2d, Point2d<double>, NumericArray<Point2d<double>>> {
    RT_DECLARE_TYPE(GvMFVec2d);

    // A new tear-off for each request (GvFieldAutomation.cpp).
    class GvMFVec2dTearOff;
    HRESULT QueryInterface(REFIID iid, void** object) override;

    GvMFVec2d() = default;

    int32_t getTypeId() const override { return GvFieldTypeId::MFVec2d; }
    int32_t getElementTypeId() const override { return GvFieldTypeId::SFVec2d; }
};

class GvMFVec3d : public GvMFVector<GvSFVec3d, Point3<double>, NumericArray<Point3<double>>> {
    RT_DECLARE_TYPE(GvMFVec3d);

    // A new tear-off for each request (GvFieldAutomation.cpp).
    class GvMFVec3dTearOff;
    HRESULT QueryInterface(REFIID iid, void** object) override;

    GvMFVec3d() = default;

    int32_t getTypeId() const override { return GvFieldTypeId::MFVec3d; }
    int32_t getElementTypeId() const override { return GvFieldTypeId::SFVec3d; }
};

class GvMFColor : public GvMFVector<GvSFColor, Point3<float>, PointArray> {
    RT_DECLARE_TYPE(GvMFColor);

    // A new tear-off for each request (GvFieldAutomation.cpp).
    class GvMFColorTearOff;
    HRESULT QueryInterface(REFIID iid, void** object) override;

    GvMFColor() = default;

    int32_t getTypeId() const override { return GvFieldTypeId::MFColor; }
    int32_t getElementTypeId() const override { return GvFieldTypeId::SFColor; }
};

class GvMFColorRGBA : public GvMFVector<GvSFColorRGBA, Point4<float>, Point4Array> {
    RT_DECLARE_TYPE(GvMFColorRGBA);

    // A new tear-off for each request (GvFieldAutomation.cpp).
    class GvMFColorRGBATearOff;
    HRESULT QueryInterface(REFIID iid, void** object) override;

    GvMFColorRGBA() = default;

    int32_t getTypeId() const override { return GvFieldTypeId::MFColorRGBA; }
    int32_t getElementTypeId() const override { return GvFieldTypeId::SFColorRGBA; }
};
