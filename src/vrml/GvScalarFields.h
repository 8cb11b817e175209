#pragma once

// The integer and double scalar field types and their lists: GvSFLong and GvSFInt32 (signed 32-bit),
// GvSFDouble, and GvMFLong, GvMFInt32, GvMFDouble, GvMFTime. The float and single time types live in
// GvNumericFields.h and GvTimeFields.h. GvSFLong and GvMFLong are the engine-internal integers: they have
// no typed automation access and take no binary-coded runs; GvSFInt32 and GvMFInt32 derive from them and
// add both.

#include <cstdint>

#include "base/Array.h"
#include "vrml/GvMField.h"
#include "vrml/GvTimeFields.h"

class GvSFLong : public GvSField {
    RT_DECLARE_TYPE(GvSFLong);

    GvSFLong() = default;
    explicit GvSFLong(int32_t value) : value_(value) {}

    int32_t getValue() const { return value_; }
    // Stores, clears 0x02 and touches.
    void setValue(int32_t value)
    {
        value_ = value;
        touchAfterSet();
    }

    int32_t getTypeId() const override { return GvFieldTypeId::SFLong; }
    // Blended in floating point and truncated toward zero (-3 to 0 at 0.5 gives -1).
    int32_t interpolate(const GvField* a, const GvField* b, float t) override;
    bool readValue(GvTextParser& parser) override;
    bool writeValue(AStream& stream) override;
    // "%d".
    bool toText(GString& text) const override;
    // "%d" straight into the value; clears 0x02 and touches whether or not a number was converted.
    bool fromText(const wchar_t* text) override;
    const GvField& copyFrom(const GvField& other) override;

protected:
    int32_t value_ = 0;
};

class GvSFInt32 : public GvSFLong {
    RT_DECLARE_TYPE(GvSFInt32);

    // A new tear-off for each request (GvFieldAutomation.cpp).
    class GvSFInt32TearOff;
    HRESULT QueryInterface(REFIID iid, void** object) override;

    GvSFInt32() = default;
    explicit GvSFInt32(int32_t value) : GvSFLong(value) {}

    using GvSFLong::getValue;
    // Typed automation access; setValue is the plain setter.
    HRESULT getValue(int32_t* value) const;

    int32_t getTypeId() const override { return GvFieldTypeId::SFInt32; }
};

class GvSFDouble : public GvSFNumber<double> {
    RT_DECLARE_TYPE(GvSFDouble);

    // A new tear-off for each request (GvFieldAutomation.cpp).
    class GvSFDoubleTearOff;
    HRESULT QueryInterface(REFIID iid, void** object) override;

    GvSFDouble() : GvSFNumber(0.0) {}
    explicit GvSFDouble(double value) : GvSFNumber(value) {}

    using GvSFNumber::getValue;
    // Typed automation access.
    HRESULT getValue(double* value) const;

    int32_t getTypeId() const override { return GvFieldTypeId::SFDouble; }
};

// The body the number lists share: one number per element, "%d" or "%.16lg" as text. Takes the
// binary-coded runs of its element type (code 6 for SFInt32, 5 for SFDouble and SFTime, none for SFLong).
// Defined and instantiated in GvScalarFields.cpp.
template <class ElementField, class Scalar, class Storage>
class GvMFNumbers : public MF<ElementField, Scalar, Storage> {
public:
    bool readElement(GvTextParser& parser, int32_t i) override;
    GvNumberKind plainElement(int32_t& components) const override;
    bool readBinaryElements(GvTextParser& parser, int32_t code, int32_t n) override;
    bool writeElement(AStream& stream, int32_t i) override;
    bool elementToText(GString& text, int32_t i) const override;
    bool elementFromText(const wchar_t* text, int32_t i) override;
    GvSField* getElementField(int32_t i) const override;
};

extern template class GvMFNumbers<GvSFLong, int, Array<int>>;
extern template class GvMFNumbers<GvSFDouble, double, NumericArray<double>>;
extern template class GvMFNumbers<GvSFTime, double, NumericArray<double>>;

class GvMFLong : public GvMFNumbers<GvSFLong, int, Array<int>> {
    RT_DECLARE_TYPE(GvMFLong);

    GvMFLong() = default;

    // Count n, the integers copied (a source inside the list's own storage is only resized); clears 0x02,
    // touches; answers the count.
    int32_t setValues(int32_t n, const int32_t* values);

    int32_t getTypeId() const override { return GvFieldTypeId::MFLong; }
    int32_t getElementTypeId() const override { return GvFieldTypeId::SFLong; }
};

class GvMFInt32 : public GvMFLong {
    RT_DECLARE_TYPE(GvMFInt32);

    // A new tear-off for each request (GvFieldAutomation.cpp).
    class GvMFInt32TearOff;
    HRESULT QueryInterface(REFIID iid, void** object) override;

    GvMFInt32() = default;

    int32_t getTypeId() const override { return GvFieldTypeId::MFInt32; }
    int32_t getElementTypeId() const override { return GvFieldTypeId::SFInt32; }
    GvSField* getElementField(int32_t i) const override;

    // Typed automation access; get1Value answers S_FALSE for an index outside the list.
    HRESULT setValue(int32_t n, const int32_t* values);
    HRESULT set1Value(int32_t i, int32_t value);
    HRESULT getSize(int32_t* n) const;
    HRESULT getValue(int32_t n, int32_t* values) const;
    HRESULT get1Value(int32_t i, int32_t* value) const;
};

class GvMFDouble : public GvMFNumbers<GvSFDouble, double, NumericArray<double>> {
    RT_DECLARE_TYPE(GvMFDouble);

    // A new tear-off for each request (GvFieldAutomation.cpp).
    class GvMFDoubleTearOff;
    HRESULT QueryInterface(REFIID iid, void** object) override;

    GvMFDouble() = default;

    int32_t getTypeId() const override { return GvFieldTypeId::MFDouble; }
    int32_t getElementTypeId() const override { return GvFieldTypeId::SFDouble; }

    HRESULT setValue(int32_t n, const double* values);
    HRESULT set1Value(int32_t i, double value);
    HRESULT getSize(int32_t* n) const;
    HRESULT getValue(int32_t n, double* values) const;
    HRESULT get1Value(int32_t i, double* value) const;
};

class GvMFTime : public GvMFNumbers<GvSFTime, double, NumericArray<double>> {
    RT_DECLARE_TYPE(GvMFTime);

    // A new tear-off for each request (GvFieldAutomation.cpp).
    class GvMFTimeTearOff;
    HRESULT QueryInterface(REFIID iid, void** object) override;

    GvMFTime() = default;

    int32_t getTypeId() const override { return GvFieldTypeId::MFTime; }
    int32_t getElementTypeId() const override { return GvFieldTypeId::SFTime; }

    HRESULT setValue(int32_t n, const double* values);
    HRESULT set1Value(int32_t i, double value);
    HRESULT getSize(int32_t* n) const;
    HRESULT getValue(int32_t n, double* values) const;
    HRESULT get1Value(int32_t i, double* value) const;
};
