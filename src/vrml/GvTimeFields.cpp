#include "vrml/GvTimeFields.h"

#include "vrml/AStream.h"
#include "vrml/GvFieldComponents.h"
#include "vrml/GvParser.h"

RT_DEFINE_TYPE(GvSFTime, GvSField)

int32_t GvSFTime::interpolate(const GvField* a, const GvField* b, float t)
{
    const double from = static_cast<const GvSFTime*>(a)->value_;
    const double to = static_cast<const GvSFTime*>(b)->value_;
    const double fraction = t;
    setValue((1.0 - fraction) * from + fraction * to);
    return 1;
}

bool GvSFTime::readValue(GvTextParser& parser)
{
    return gvReadDoubles(parser, &value_, 1);
}

bool GvSFTime::writeValue(AStream& stream)
{
    return gvStreamDoubles(stream, &value_, 1, GvComponentForm::kValue);
}

bool GvSFTime::toText(GString& text) const
{
    text.format(L"%.16g", value_);
    return !text.isEmpty();
}

bool GvSFTime::fromText(const wchar_t* text)
{
    double value;
    if (gvScanDoubles(text, &value, 1) != 1)
        return false;
    setValue(value);
    return true;
}

const GvField& GvSFTime::copyFrom(const GvField& other)
{
    value_ = static_cast<const GvSFTime&>(other).value_;
    touchAfterSet();
    return other;
}
