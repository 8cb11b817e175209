/*
 * Converts numbers between fields, text and streams, and blends them, for the single-number types
 * and the float list. The single-number body is a template whose precision follows from overloads
 * chosen by its scalar type. Most changes to a single number go through setValue, which touches,
 * while readValue writes the member in place and leaves the touch out.
 */
#include "vrml/GvNumericFields.h"

#include "vrml/AStream.h"
#include "vrml/GvFieldComponents.h"
#include "vrml/GvTextParser.h"

RT_DEFINE_TYPE(GvSFFloat, GvSField)
RT_DEFINE_TYPE(GvMFFloat, GvMField)

namespace {

// This and the double overload let the template's writeValue pick the stream writer by scalar
// type.
bool streamNumber(AStream& stream, float& value)
{
    return gvStreamFloats(stream, &value, 1, 0, GvComponentForm::kValue);
}

bool streamNumber(AStream& stream, double& value)
{
    return gvStreamDoubles(stream, &value, 1, GvComponentForm::kValue);
}

void formatNumber(GString& text, float value)
{
    // "%g" keeps six significant digits, so 1234567 becomes 1.23457e+06.
    text.format(L"%g", static_cast<double>(value));
}

void formatNumber(GString& text, double value)
{
    text.format(L"%.16lg", value);
}

}  // namespace

template <class Scalar>
int32_t GvSFNumber<Scalar>::interpolate(const GvField* a, const GvField* b, float t)
{
    // Blended in a local, so this field may itself be a or b.
    Scalar blend;
    gvBlendComponents(&blend, &static_cast<const GvSFNumber*>(a)->value_, &static_cast<const GvSFNumber*>(b)->value_,
                      1, t);
    setValue(blend);
    return 1;
}

template <class Scalar>
bool GvSFNumber<Scalar>::readValue(GvTextParser& parser)
{
    return gvReadComponents(parser, &value_, 1);
}

template <class Scalar>
bool GvSFNumber<Scalar>::writeValue(AStream& stream)
{
    return streamNumber(stream, value_);
}

template <class Scalar>
bool GvSFNumber<Scalar>::toText(GString& text) const
{
    // GString formats numbers in the "C" locale whatever the process locale is.
    formatNumber(text, value_);
    return !text.isEmpty();
}

template <class Scalar>
bool GvSFNumber<Scalar>::fromText(const wchar_t* text)
{
    // Scanned into a local, so text without a number leaves the old value and flags untouched.
    Scalar value;
    if (gvScanComponents(text, &value, 1) != 1)
        return false;
    setValue(value);
    return true;
}

template <class Scalar>
const GvField& GvSFNumber<Scalar>::copyFrom(const GvField& other)
{
    setValue(static_cast<const GvSFNumber&>(other).value_);
    return other;
}

// The header declares these two instantiations extern, so they must exist here; another scalar
// type would need its own line and its own overloads above.
template class GvSFNumber<float>;
template class GvSFNumber<double>;

int32_t GvMFFloat::setValues(int32_t n, const float* values)
{
    values_.assign(n, values);
    touchAfterSet();
    return getCount();
}

bool GvMFFloat::readElement(GvTextParser& parser, int32_t i)
{
    // The index is not checked here, so the slot must exist before the call.
    return gvReadComponents(parser, &gvStorageElement(values_, i), 1);
}

GvNumberKind GvMFFloat::plainElement(int32_t& components) const
{
    components = 1;
    return GvNumberKind::kFloat;
}

bool GvMFFloat::readBinaryElements(GvTextParser& parser, int32_t code, int32_t n)
{
    // Data under another code is reported as a wrong format, not converted.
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
    // The number goes straight into the list's storage, and the touch follows even when the
    // conversion fails; the result alone tells the two apart.
    const bool converted = gvScanComponents(text, &gvStorageElement(values_, i), 1) == 1;
    touchAfterSet();
    return converted;
}

GvSField* GvMFFloat::getElementField(int32_t i) const
{
    if (i < 0 || i >= getCount())
        return nullptr;
    // The caller owns the new field, which holds a copy: changing it does not alter the list.
    auto* field = new GvSFFloat;
    field->setValue(values_[i]);
    return field;
}
