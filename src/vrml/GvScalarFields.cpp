#include "vrml/GvScalarFields.h"

#include "vrml/AStream.h"
#include "vrml/GvFieldComponents.h"
#include "vrml/GvListAutomation.h"
#include "vrml/GvParser.h"

RT_DEFINE_TYPE(GvSFLong, GvSField)
RT_DEFINE_TYPE(GvSFInt32, GvSFLong)
RT_DEFINE_TYPE(GvSFDouble, GvSField)
RT_DEFINE_TYPE(GvMFLong, GvMField)
RT_DEFINE_TYPE(GvMFInt32, GvMFLong)
RT_DEFINE_TYPE(GvMFDouble, GvMField)
RT_DEFINE_TYPE(GvMFTime, GvMField)

namespace {

constexpr int32_t kBinaryDouble = 5;
constexpr int32_t kBinaryInt32 = 6;

template <class List>
bool inList(const List& list, int32_t i)
{
    return i >= 0 && i < list.getCount();
}

// Element i through the stream by way of a copy, so that writing never unshares borrowed storage.
template <class List, class Move>
bool streamElement(List& list, AStream& stream, int32_t i, Move move)
{
    if (!inList(list, i))
        return false;
    auto element = list[i];
    const bool ok = move(&element);
    if (stream.isReading())
        gvStorageElement(list.storage(), i) = element;
    return ok;
}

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

// GvSFLong

int32_t GvSFLong::interpolate(const GvField* a, const GvField* b, float t)
{
    setValue(gvBlendInt(static_cast<const GvSFLong*>(a)->value_, static_cast<const GvSFLong*>(b)->value_, t));
    return 1;
}

bool GvSFLong::readValue(GvTextParser& parser)
{
    return gvReadInts(parser, &value_, 1);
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
    const bool converted = gvScanInts(text, &value_, 1) == 1;
    touchAfterSet();
    return converted;
}

const GvField& GvSFLong::copyFrom(const GvField& other)
{
    value_ = static_cast<const GvSFLong&>(other).value_;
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

int32_t GvSFDouble::interpolate(const GvField* a, const GvField* b, float t)
{
    double blend;
    gvBlendDoubles(&blend, &static_cast<const GvSFDouble*>(a)->value_, &static_cast<const GvSFDouble*>(b)->value_, 1,
                   t);
    setValue(blend);
    return 1;
}

bool GvSFDouble::readValue(GvTextParser& parser)
{
    return gvReadDoubles(parser, &value_, 1);
}

bool GvSFDouble::writeValue(AStream& stream)
{
    return gvStreamDoubles(stream, &value_, 1, GvComponentForm::kValue);
}

bool GvSFDouble::toText(GString& text) const
{
    text.format(L"%.16lg", value_);
    return !text.isEmpty();
}

bool GvSFDouble::fromText(const wchar_t* text)
{
    double value;
    if (gvScanDoubles(text, &value, 1) != 1)
        return false;
    setValue(value);
    return true;
}

const GvField& GvSFDouble::copyFrom(const GvField& other)
{
    value_ = static_cast<const GvSFDouble&>(other).value_;
    touchAfterSet();
    return other;
}

// GvMFLong

int32_t GvMFLong::setValues(int32_t n, const int32_t* values)
{
    values_.assign(n, values);
    touchAfterSet();
    return getCount();
}

bool GvMFLong::readElement(GvTextParser& parser, int32_t i)
{
    return inList(*this, i) && gvReadInts(parser, &gvStorageElement(values_, i), 1);
}

bool GvMFLong::writeElement(AStream& stream, int32_t i)
{
    return streamElement(*this, stream, i, [&](int32_t* value) { return gvStreamInts(stream, value, 1); });
}

bool GvMFLong::elementToText(GString& text, int32_t i) const
{
    if (!inList(*this, i))
        return false;
    text.format(L"%d", values_[i]);
    return !text.isEmpty();
}

bool GvMFLong::elementFromText(const wchar_t* text, int32_t i)
{
    if (!inList(*this, i))
        return false;
    const bool converted = gvScanInts(text, &gvStorageElement(values_, i), 1) == 1;
    touchAfterSet();
    return converted;
}

GvSField* GvMFLong::getElementField(int32_t i) const
{
    return elementField<GvSFLong>(*this, i);
}

// GvMFInt32

bool GvMFInt32::readBinaryElements(GvTextParser& parser, int32_t code, int32_t n)
{
    if (code != kBinaryInt32)
        return reportBinaryWrongFormat(parser);
    return readRawElements(parser, n, sizeof(int32_t), sizeof(int32_t));
}

GvSField* GvMFInt32::getElementField(int32_t i) const
{
    return elementField<GvSFInt32>(*this, i);
}

HRESULT GvMFInt32::setValue(int32_t n, const int32_t* values)
{
    return gvListSetValue<1>(*this, n, values);
}

HRESULT GvMFInt32::set1Value(int32_t i, int32_t value)
{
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

bool GvMFDouble::readElement(GvTextParser& parser, int32_t i)
{
    return inList(*this, i) && gvReadDoubles(parser, &gvStorageElement(values_, i), 1);
}

bool GvMFDouble::readBinaryElements(GvTextParser& parser, int32_t code, int32_t n)
{
    if (code != kBinaryDouble)
        return reportBinaryWrongFormat(parser);
    return readRawElements(parser, n, sizeof(double), sizeof(double));
}

bool GvMFDouble::writeElement(AStream& stream, int32_t i)
{
    return streamElement(*this, stream, i,
                         [&](double* value) { return gvStreamDoubles(stream, value, 1, GvComponentForm::kElement); });
}

bool GvMFDouble::elementToText(GString& text, int32_t i) const
{
    if (!inList(*this, i))
        return false;
    text.format(L"%.16lg", values_[i]);
    return !text.isEmpty();
}

bool GvMFDouble::elementFromText(const wchar_t* text, int32_t i)
{
    if (!inList(*this, i))
        return false;
    const bool converted = gvScanDoubles(text, &gvStorageElement(values_, i), 1) == 1;
    touchAfterSet();
    return converted;
}

GvSField* GvMFDouble::getElementField(int32_t i) const
{
    return elementField<GvSFDouble>(*this, i);
}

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

bool GvMFTime::readElement(GvTextParser& parser, int32_t i)
{
    return inList(*this, i) && gvReadDoubles(parser, &gvStorageElement(values_, i), 1);
}

bool GvMFTime::readBinaryElements(GvTextParser& parser, int32_t code, int32_t n)
{
    if (code != kBinaryDouble)
        return reportBinaryWrongFormat(parser);
    return readRawElements(parser, n, sizeof(double), sizeof(double));
}

bool GvMFTime::writeElement(AStream& stream, int32_t i)
{
    return streamElement(*this, stream, i,
                         [&](double* value) { return gvStreamDoubles(stream, value, 1, GvComponentForm::kElement); });
}

bool GvMFTime::elementToText(GString& text, int32_t i) const
{
    if (!inList(*this, i))
        return false;
    text.format(L"%.16g", values_[i]);
    return !text.isEmpty();
}

bool GvMFTime::elementFromText(const wchar_t* text, int32_t i)
{
    if (!inList(*this, i))
        return false;
    const bool converted = gvScanDoubles(text, &gvStorageElement(values_, i), 1) == 1;
    touchAfterSet();
    return converted;
}

GvSField* GvMFTime::getElementField(int32_t i) const
{
    return elementField<GvSFTime>(*this, i);
}

HRESULT GvMFTime::setValue(int32_t n, const double* values)
{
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
