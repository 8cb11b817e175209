/*
 * Implements the integer and double fields and their lists on top of shared helpers for parsing,
 * streaming and text. The single fields hand their one value to those helpers as an array of
 * length 1. The lists share the body in GvMFNumbers, which checks the index first and then works
 * on one element. The typed automation calls go through the gvList helpers, with one component per
 * element.
 */
#include "vrml/GvScalarFields.h"

#include <type_traits>

#include "vrml/AStream.h"
#include "vrml/GvFieldComponents.h"
#include "vrml/GvListAutomation.h"
#include "vrml/GvTextParser.h"

RT_DEFINE_TYPE(GvSFLong, GvSField)
RT_DEFINE_TYPE(GvSFInt32, GvSFLong)
RT_DEFINE_TYPE(GvSFDouble, GvSField)
RT_DEFINE_TYPE(GvMFLong, GvMField)
RT_DEFINE_TYPE(GvMFInt32, GvMFLong)
RT_DEFINE_TYPE(GvMFDouble, GvMField)
RT_DEFINE_TYPE(GvMFTime, GvMField)

namespace {

// The code of the binary-coded runs a number list takes, by element type id; 0 for none.
int32_t binaryCode(int32_t elementTypeId)
{
    // SFLong lands in the default although it is stored like SFInt32, so its lists take no coded
    // runs.
    switch (elementTypeId) {
    case GvFieldTypeId::SFInt32:
        return 6;
    case GvFieldTypeId::SFDouble:
    case GvFieldTypeId::SFTime:
        return 5;
    default:
        return 0;
    }
}

bool streamNumber(AStream& stream, int32_t* value)
{
    return gvStreamInts(stream, value, 1);
}

bool streamNumber(AStream& stream, double* value)
{
    return gvStreamDoubles(stream, value, 1, GvComponentForm::kElement);
}

void formatScalar(GString& text, int32_t value)
{
    text.format(L"%d", value);
}

void formatScalar(GString& text, double value)
{
    // Sixteen significant digits show 0.1 as "0.1", where seventeen would give
    // "0.10000000000000001".
    text.format(L"%.16lg", value);
}

template <class List>
bool inList(const List& list, int32_t i)
{
    return i >= 0 && i < list.getCount();
}

}  // namespace

// GvSFLong

int32_t GvSFLong::interpolate(const GvField* a, const GvField* b, float t)
{
    // Both casts are unchecked, so a and b must be GvSFLong or derived from it. Blending 10 and 20
    // at 0.25 gives 12.5, stored as 12.
    setValue(gvBlendInt(static_cast<const GvSFLong*>(a)->value_, static_cast<const GvSFLong*>(b)->value_, t));
    return 1;
}

bool GvSFLong::readValue(GvTextParser& parser)
{
    // The helper sees only the number, so reading a value does not touch the field, unlike
    // fromText.
    return gvReadComponents(parser, &value_, 1);
}

bool GvSFLong::writeValue(AStream& stream)
{
    return gvStreamInts(stream, &value_, 1);
}

bool GvSFLong::toText(GString& text) const
{
    text.format(L"%d", value_);
    return !text.isEmpty();
}

bool GvSFLong::fromText(const wchar_t* text)
{
    const bool converted = gvScanComponents(text, &value_, 1) == 1;
    touchAfterSet();
    return converted;
}

const GvField& GvSFLong::copyFrom(const GvField& other)
{
    value_ = static_cast<const GvSFLong&>(other).value_;
    // Copying touches this field, which GvSFPath::copyFrom does not do.
    touchAfterSet();
    return other;
}

// GvSFInt32

HRESULT GvSFInt32::getValue(int32_t* value) const
{
    if (value == nullptr)
        return E_POINTER;
    *value = value_;
    return S_OK;
}

// GvSFDouble

HRESULT GvSFDouble::getValue(double* value) const
{
    if (value == nullptr)
        return E_POINTER;
    *value = value_;
    return S_OK;
}

// GvMFNumbers

template <class ElementField, class Scalar, class Storage>
bool GvMFNumbers<ElementField, Scalar, Storage>::readElement(GvTextParser& parser, int32_t i)
{
    // The index test comes first, so an index outside the list fails before the parser has
    // consumed anything.
    return inList(*this, i) && gvReadComponents(parser, &gvStorageElement(this->values_, i), 1);
}

template <class ElementField, class Scalar, class Storage>
GvNumberKind GvMFNumbers<ElementField, Scalar, Storage>::plainElement(int32_t& components) const
{
    // The choice below knows two cases; without this check a third scalar type would be reported
    // as kDouble.
    static_assert(std::is_same_v<Scalar, int32_t> || std::is_same_v<Scalar, double>);
    components = 1;
    return std::is_same_v<Scalar, int32_t> ? GvNumberKind::kInt32 : GvNumberKind::kDouble;
}

template <class ElementField, class Scalar, class Storage>
bool GvMFNumbers<ElementField, Scalar, Storage>::readBinaryElements(GvTextParser& parser, int32_t code, int32_t n)
{
    // The type id is virtual, so one template body serves two lists differently: GvMFInt32 gets 6
    // here, while GvMFLong gets 0 and falls back to the base class.
    const int32_t expected = binaryCode(this->getElementTypeId());
    if (expected == 0)
        return GvMField::readBinaryElements(parser, code, n);
    if (code != expected)
        return this->reportBinaryWrongFormat(parser);
    return this->readRawElements(parser, n, sizeof(Scalar), sizeof(Scalar));
}

// Element i through the stream by way of a copy, so that writing never unshares borrowed storage.
template <class ElementField, class Scalar, class Storage>
bool GvMFNumbers<ElementField, Scalar, Storage>::writeElement(AStream& stream, int32_t i)
{
    if (!inList(*this, i))
        return false;
    Scalar element = this->values_[i];
    const bool ok = streamNumber(stream, &element);
    // The stream works in both directions. Storing back only when reading keeps the write
    // direction from asking for writable storage.
    if (stream.isReading())
        gvStorageElement(this->values_, i) = element;
    return ok;
}

template <class ElementField, class Scalar, class Storage>
bool GvMFNumbers<ElementField, Scalar, Storage>::elementToText(GString& text, int32_t i) const
{
    if (!inList(*this, i))
        return false;
    formatScalar(text, this->values_[i]);
    return !text.isEmpty();
}

template <class ElementField, class Scalar, class Storage>
bool GvMFNumbers<ElementField, Scalar, Storage>::elementFromText(const wchar_t* text, int32_t i)
{
    if (!inList(*this, i))
        return false;
    // Touches below even when no number was converted, as the single fields do.
    const bool converted = gvScanComponents(text, &gvStorageElement(this->values_, i), 1) == 1;
    this->touchAfterSet();
    return converted;
}

template <class ElementField, class Scalar, class Storage>
GvSField* GvMFNumbers<ElementField, Scalar, Storage>::getElementField(int32_t i) const
{
    if (!inList(*this, i))
        return nullptr;
    // The caller takes over the new field, which holds a copy: changing it does not change the
    // list.
    auto* field = new ElementField;
    field->setValue(this->values_[i]);
    return field;
}

// These must stay below the member definitions, because only members defined by this point are
// instantiated. The header declares the same three as extern, so a further element type needs an
// entry in both places.
template class GvMFNumbers<GvSFLong, int, Array<int>>;
template class GvMFNumbers<GvSFDouble, double, NumericArray<double>>;
template class GvMFNumbers<GvSFTime, double, NumericArray<double>>;

// GvMFLong

int32_t GvMFLong::setValues(int32_t n, const int32_t* values)
{
    values_.assign(n, values);
    touchAfterSet();
    return getCount();
}

// GvMFInt32

GvSField* GvMFInt32::getElementField(int32_t i) const
{
    // Overrides the shared body, which would make a GvSFLong; list elements of this type need a
    // field with the SFInt32 type id and its automation access.
    if (!inList(*this, i))
        return nullptr;
    auto* field = new GvSFInt32;
    field->setValue(values_[i]);
    return field;
}
HRESULT GvMFInt32::setValue(int32_t n, const int32_t* values)
{
    // The template argument is the number of components per element, so n counts single numbers.
    return gvListSetValue<1>(*this, n, values);
}

HRESULT GvMFInt32::set1Value(int32_t i, int32_t value)
{
    // The shared helper takes the address of an element's components; for a scalar that is the
    // parameter itself.
    return gvListSet1Value<1>(*this, i, &value);
}

HRESULT GvMFInt32::getSize(int32_t* n) const
{
    return gvListGetSize(*this, n);
}

HRESULT GvMFInt32::getValue(int32_t n, int32_t* values) const
{
    return gvListGetValue<1>(*this, n, values);
}

HRESULT GvMFInt32::get1Value(int32_t i, int32_t* value) const
{
    return gvListGet1Value<1>(*this, i, value);
}

// GvMFDouble

HRESULT GvMFDouble::setValue(int32_t n, const double* values)
{
    return gvListSetValue<1>(*this, n, values);
}

HRESULT GvMFDouble::set1Value(int32_t i, double value)
{
    return gvListSet1Value<1>(*this, i, &value);
}

HRESULT GvMFDouble::getSize(int32_t* n) const
{
    return gvListGetSize(*this, n);
}

HRESULT GvMFDouble::getValue(int32_t n, double* values) const
{
    return gvListGetValue<1>(*this, n, values);
}

HRESULT GvMFDouble::get1Value(int32_t i, double* value) const
{
    return gvListGet1Value<1>(*this, i, value);
}

// GvMFTime

HRESULT GvMFTime::setValue(int32_t n, const double* values)
{
    // The time list shares its storage type with GvMFDouble but not a base with automation calls,
    // so it forwards them itself.
    return gvListSetValue<1>(*this, n, values);
}

HRESULT GvMFTime::set1Value(int32_t i, double value)
{
    return gvListSet1Value<1>(*this, i, &value);
}

HRESULT GvMFTime::getSize(int32_t* n) const
{
    return gvListGetSize(*this, n);
}

HRESULT GvMFTime::getValue(int32_t n, double* values) const
{
    return gvListGetValue<1>(*this, n, values);
}

HRESULT GvMFTime::get1Value(int32_t i, double* value) const
{
    return gvListGet1Value<1>(*this, i, value);
}
