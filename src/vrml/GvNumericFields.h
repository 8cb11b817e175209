#pragma once

// The scalar numeric field types: GvSFFloat and GvMFFloat so far; the other numeric, vector
// and colour types join this file. Number text goes through GvFieldComponents, independent of the
// process locale.

#include <cstdint>

#include "vrml/GvMField.h"

class GvSFFloat : public GvSField {
    RT_DECLARE_TYPE(GvSFFloat);

    GvSFFloat() = default;
    explicit GvSFFloat(float value) : value_(value) {}

    float getValue() const { return value_; }
    // Stores, clears 0x02 and touches (no comparison with the old value).
    void setValue(float value)
    {
        value_ = value;
        touchAfterSet();
    }

    int32_t getTypeId() const override { return GvFieldTypeId::SFFloat; }
    // Linear blend of a and b.
    int32_t interpolate(const GvField* a, const GvField* b, float t) override;
    bool readValue(GvTextParser& parser) override;
    // Float format category 0.
    bool writeValue(AStream& stream) override;
    // "%g".
    bool toText(GString& text) const override;
    // "%f"; stores only when one number was converted.
    bool fromText(const wchar_t* text) override;
    const GvField& copyFrom(const GvField& other) override;

private:
    float value_ = 0.0f;
};

class GvMFFloat : public MF<GvSFFloat, float, FloatArray> {
    RT_DECLARE_TYPE(GvMFFloat);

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
    // Code 1, four bytes per element.
    bool readBinaryElements(GvTextParser& parser, int32_t code, int32_t n) override;
    bool writeElement(AStream& stream, int32_t i) override;
    bool elementToText(GString& text, int32_t i) const override;
    bool elementFromText(const wchar_t* text, int32_t i) override;
    GvSField* getElementField(int32_t i) const override;
};
