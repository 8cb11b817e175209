#pragma once

// The time field types: seconds as doubles. A fresh GvSFTime holds -1, the time of no event.

#include <cstdint>

#include "vrml/GvField.h"

class GvSFTime : public GvSField {
    RT_DECLARE_TYPE(GvSFTime);

    GvSFTime() = default;
    explicit GvSFTime(double value) : value_(value) {}

    double getValue() const { return value_; }
    void setValue(double value)
    {
        value_ = value;
        touchAfterSet();
    }

    int32_t getTypeId() const override { return GvFieldTypeId::SFTime; }
    int32_t interpolate(const GvField* a, const GvField* b, float t) override;
    bool readValue(GvTextParser& parser) override;
    // "%.16lg" through the stream's double writer.
    bool writeValue(AStream& stream) override;
    // "%.16g".
    bool toText(GString& text) const override;
    // "%lf"; stores only when one number was converted.
    bool fromText(const wchar_t* text) override;
    const GvField& copyFrom(const GvField& other) override;

private:
    double value_ = -1.0;
};
