#include "vrml/GvNumericFields.h"

#include "vrml/AStream.h"
#include "vrml/GvFieldComponents.h"
#include "vrml/GvParser.h"

RT_DEFINE_TYPE(GvSFFloat, GvSField)
RT_DEFINE_TYPE(GvMFFloat, GvMField)

int32_t GvSFFloat::interpolate(const GvField* a, const GvField* b, float t)
{
    const float from = static_cast<const GvSFFloat*>(a)->value_;
    const float to = static_cast<const GvSFFloat*>(b)->value_;
    setValue((1.0f - t) * from + t * to);
    return 1;
}

bool GvSFFloat::readValue(GvTextParser& parser)
{
    return gvReadFloats(parser, &value_, 1);
}

bool GvSFFloat::writeValue(AStream& stream)
{
    return gvStreamFloats(stream, &value_, 1, 0, GvComponentForm::kValue);
}

bool GvSFFloat::toText(GString& text) const
{
    // GString formats numbers in the "C" locale whatever the process locale is.
    text.format(L"%g", static_cast<double>(value_));
    return !text.isEmpty();
}

bool GvSFFloat::fromText(const wchar_t* text)
{
    float value;
    if (gvScanFloats(text, &value, 1) != 1)
        return false;
    setValue(value);
    return true;
}

const GvField& GvSFFloat::copyFrom(const GvField& other)
{
    value_ = static_cast<const GvSFFloat&>(other).value_;
    touchAfterSet();
    return other;
}

int32_t GvMFFloat::setValues(int32_t n, const float* values)
{
    values_.assign(n, values);
    touchAfterSet();
    return getCount();
}

bool GvMFFloat::readElement(GvTextParser& parser, int32_t i)
{
    return gvReadFloats(parser, &gvStorageElement(values_, i), 1);
}

bool GvMFFloat::readBinaryElements(GvTextParser& parser, int32_t code, int32_t n)
{
    if (code != kBinaryCode)
        return reportBinaryWrongFormat(parser);
    return readRawElements(parser, n, sizeof(float), sizeof(float));
}

bool GvMFFloat::writeElement(AStream& stream, int32_t i)
{
    return gvStreamFloats(stream, &gvStorageElement(values_, i), 1, 0, GvComponentForm::kElement);
}

bool GvMFFloat::elementToText(GString& text, int32_t i) const
{
    if (i < 0 || i >= getCount())
        return false;
    text.format(L"%g", static_cast<double>(values_[i]));
    return !text.isEmpty();
}

bool GvMFFloat::elementFromText(const wchar_t* text, int32_t i)
{
    if (i < 0 || i >= getCount())
        return false;
    const bool converted = gvScanFloats(text, &gvStorageElement(values_, i), 1) == 1;
    touchAfterSet();
    return converted;
}

GvSField* GvMFFloat::getElementField(int32_t i) const
{
    if (i < 0 || i >= getCount())
        return nullptr;
    auto* field = new GvSFFloat;
    field->setValue(values_[i]);
    return field;
}
