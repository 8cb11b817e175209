#include "vrml/GvStringFields.h"

#include "io/GTextEncoding.h"
#include "vrml/AStream.h"
#include "vrml/GvTextParser.h"

RT_DEFINE_TYPE(GvSFString, GvSField)
RT_DEFINE_TYPE(GvMFString, GvMField)

namespace {

bool isXmlSyntax(const AStream& stream)
{
    return stream.syntax == AStream::kXml || stream.syntax == AStream::kX3dom;
}

// The string output rule shared by single values and list elements.
bool writeString(AStream& stream, const GString& text)
{
    if (stream.isReading())
        return false;
    if (isXmlSyntax(stream)) {
        GString escaped;
        convertText(text.text(), escaped, xmlEscapeConverter);
        return stream.writeQuoted(escaped.text());
    }
    return stream.writeQuoted(text.text());
}

// A string counts against the world's memory limit once it has been read.
bool readCharged(GvTextParser& parser, GString& text)
{
    return parser.readString(text) && parser.chargeMemory(int64_t{text.length()} * int64_t{sizeof(wchar_t)});
}

}  // namespace

void GvSFString::setValue(const wchar_t* text)
{
    value_ = text;
    touchAfterSet();
}

void GvSFString::setValue(const GString& text)
{
    value_ = text;
    touchAfterSet();
}

void GvSFString::setValue(GString&& text)
{
    value_ = std::move(text);
    touchAfterSet();
}

int32_t GvSFString::interpolate(const GvField* a, const GvField* b, float t)
{
    const auto* from = static_cast<const GvSFString*>(t < 0.5f ? a : b);
    setValue(from->value_);
    return 1;
}

bool GvSFString::readValue(GvTextParser& parser)
{
    return readCharged(parser, value_);
}

bool GvSFString::writeValue(AStream& stream)
{
    return writeString(stream, value_);
}

bool GvSFString::toText(GString& text) const
{
    text = value_;
    return true;
}

bool GvSFString::fromText(const wchar_t* text)
{
    setValue(text);
    return true;
}

const GvField& GvSFString::copyFrom(const GvField& other)
{
    setValue(static_cast<const GvSFString&>(other).value_);
    return other;
}

HRESULT GvSFString::automationSetValue(const wchar_t* text)
{
    setValue(text);
    return S_OK;
}

HRESULT GvSFString::automationGetValue(BSTR* text) const
{
    if (text == nullptr)
        return E_POINTER;
    *text = value_.toBstr();
    return S_OK;
}

bool GvMFString::readElement(GvTextParser& parser, int32_t i)
{
    return readCharged(parser, values_[i]);
}

bool GvMFString::writeElement(AStream& stream, int32_t i)
{
    if (i < 0 || i >= getCount())
        return false;
    // An XML attribute holds the list in the classic value syntax under the XML escapes: each string's
    // backslashes and quotes keep their backslash, or the list does not read back.
    if (stream.syntax == AStream::kXml) {
        GString classic(values_[i]);
        classic.replace(L"\\", L"\\\\");
        classic.replace(L"\"", L"\\\"");
        return writeString(stream, classic);
    }
    return writeString(stream, values_[i]);
}

bool GvMFString::elementToText(GString& text, int32_t i) const
{
    if (i < 0 || i >= getCount())
        return false;
    text = values_[i];
    return true;
}

bool GvMFString::elementFromText(const wchar_t* text, int32_t i)
{
    if (i < 0 || i >= getCount())
        return false;
    values_[i] = text;
    return true;
}

GvSField* GvMFString::getElementField(int32_t i) const
{
    if (i < 0 || i >= getCount())
        return nullptr;
    auto* field = new GvSFString;
    field->setValue(values_[i]);
    return field;
}

void GvMFString::assign(const GvMFString& other)
{
    copyFrom(other);
}

void GvMFString::setValue(const GString& text)
{
    // The text may be one of our own elements, which setCount would reset.
    GString copy(text);
    setCount(1);
    values_[0].takeOver(copy);
    touchAfterSet();
}

void GvMFString::setValues(int32_t n, const wchar_t* const* texts)
{
    if (n < 0 || (n > 0 && texts == nullptr))
        n = 0;
    setCount(n);
    for (int32_t i = 0; i < n; ++i)
        values_[i] = texts[i];
    touchAfterSet();
}

void GvMFString::appendWithoutTouch(const GString& text)
{
    values_.append(text);
    clearFlag(kDefault);
    setFlag(kChanged);
}

bool GvMFString::findParameter(const wchar_t* key, GString& value) const
{
    const int32_t keyLength = wideLength(key);
    for (const GString& entry : values_) {
        if (!wideStartsWith(entry.text(), key))
            continue;
        const wchar_t next = entry.text()[keyLength];
        if (next == L'=') {
            value = entry.text() + keyLength + 1;
            return true;
        }
        if (next == 0) {
            value.clear();
            return true;
        }
    }
    return false;
}

HRESULT GvMFString::automationSetValue(int32_t n, const BSTR* texts)
{
    if (n > 0 && texts == nullptr)
        return E_POINTER;
    setValues(n, texts);
    return S_OK;
}

HRESULT GvMFString::automationSet1Value(int32_t i, const wchar_t* text)
{
    if (i < 0)
        return S_OK;
    if (i >= getCount())
        setCount(i + 1);
    values_[i] = text;
    touchAfterSet();
    return S_OK;
}

HRESULT GvMFString::automationGetSize(int32_t* size) const
{
    if (size == nullptr)
        return E_POINTER;
    *size = getCount();
    return S_OK;
}

HRESULT GvMFString::automationGetValue(int32_t n, BSTR* texts) const
{
    if (n > 0 && texts == nullptr)
        return E_POINTER;
    const int32_t count = n < getCount() ? n : getCount();
    for (int32_t i = 0; i < count; ++i)
        texts[i] = values_[i].toBstr();
    return S_OK;
}

HRESULT GvMFString::automationGet1Value(int32_t i, BSTR* text) const
{
    if (text == nullptr)
        return E_POINTER;
    if (i < 0 || i >= getCount())
        return S_FALSE;
    *text = values_[i].toBstr();
    return S_OK;
}

bool GvMFStringWithFileLocation::readElement(GvTextParser& parser, int32_t i)
{
    if (i == 0)
        parser.fileLocation(location_);
    return GvMFString::readElement(parser, i);
}
