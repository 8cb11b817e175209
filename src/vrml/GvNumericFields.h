#pragma once

// The scalar numeric field types GvSFFloat and GvMFFloat, and the body of every single-number type
// (GvSFDouble and GvSFTime too). Number text goes through GvFieldComponents, independent of the process
// locale.

#include <cstdint>

#include "vrml/GvMField.h"

// The body the single-number types share (GvSFFloat, GvSFDouble, GvSFTime); Scalar is float or double.
// Defined and instantiated in GvNumericFields.cpp.
template <class Scalar>
class GvSFNumber : public GvSField {
public:
    Scalar getValue() const { return value_; }
    // Stores, clears 0x02 and touches (no comparison with the old value).
    void setValue(Scalar value)
    {
        value_ = value;
        touchAfterSet();
    }

    // Linear blend of a and b.
    int32_t interpolate(const GvField* a, const GvField* b, float t) override;
    bool readValue(GvTextParser& parser) override;
    // Floats in float format category 0; doubles "%.16lg" through the stream's double writer.
    bool writeValue(AStream& stream) override;
    // Floats "%g", doubles "%.16lg".
    bool toText(GString& text) const override;
    // Floats "%f", doubles "%lg"; stores only when one number was converted.
    bool fromText(const wchar_t* text) override;
    const GvField& copyFrom(const GvField& other) override;

protected:
    explicit GvSFNumber(Scalar value) : value_(value) {}

    Scalar value_;
};

extern template class GvSFNumber<float>;
extern template class GvSFNumber<double>;

class GvSFFloat : public GvSFNumber<float> {
    RT_DECLARE_TYPE(GvSFFloat);

    // A new tear-off for each request (GvFieldAutomation.cpp).
    class GvSFFloatTearOff;
    HRESULT QueryInterface(REFIID iid, void** object) override;

    GvSFFloat() : GvSFNumber(0.0f) {}
    explicit GvSFFloat(float value) : GvSFNumber(value) {}

    int32_t getTypeId() const override { return GvFieldTypeId::SFFloat; }
};

class GvMFFloat : public MF<GvSFFloat, float, FloatArray> {
    RT_DECLARE_TYPE(GvMFFloat);

    // A new tear-off for each request (GvFieldAutomation.cpp).
    class GvMFFloatTearOff;
    HRESULT QueryInterface(REFIID iid, void** object) override;

    static constexpr int32_t kBinaryCode = 1;

    GvMFFloat() = default;
    explicit GvMFFloat(int32_t n) : MF(n) {}

    // Count n, the floats copied (a source inside the list's own storage is only resized); clears 0x02,
    // touches; answers the count.
    int32_t setValues(int32_t n, const float* values);
    const float* getValues() const { return values_.data(); }
    float get1Value(int32_t i) const { return values_[i]; }

    int32_t getTypeId() const override { return GvFieldTypeId::MFFloat; }
    int32_t getElementTypeId() const override { return GvFieldTypeId::SFFloat; }
    bool readElement(GvTextParser& parser, int32_t i) override;
    GvNumberKind plainElement(int32_t& components) const override;
    // Code 1, four bytes per element.
    bool readBinaryElements(GvTextParser& parser, int32_t code, int32_t n) override;
    bool writeElement(AStream& stream, int32_t i) override;
    bool elementToText(GString& text, int32_t i) const override;
    bool elementFromText(const wchar_t* text, int32_t i) override;
    GvSField* getElementField(int32_t i) const override;
};
