/*
 * Reads, writes and converts the word-valued fields: booleans, alone or in a list, and integers
 * that carry names. The boolean types go through the same file-local helpers, so one set of
 * spellings serves the parser, the stream writer and the text conversions. The named types search
 * borrowed parallel arrays from first to last, and names mean nothing to them until setNamedValues
 * has supplied those arrays. The parser readers store into the field without touching it, whereas
 * the text, copy and automation setters end in touchAfterSet.
 */
#include "vrml/GvBoolEnumFields.h"

#include "base/GString.h"
#include "vrml/AStream.h"
#include "vrml/GvParser.h"
#include "vrml/GvTextParser.h"

RT_DEFINE_TYPE(GvSFBool, GvSField)
RT_DEFINE_TYPE(GvMFBool, GvMField)
RT_DEFINE_TYPE(GvSFEnum, GvSField)
RT_DEFINE_TYPE(GvSFBitMask, GvSField)

namespace {

// The classic reading of one boolean (shared by SFBool and the MFBool elements).
bool readBool(GvTextParser& parser, int32_t& value)
{
    // A number is tried first and the word branch runs only when none was read, so this relies on
    // readInt32 leaving a word for readIdentifier.
    int32_t number = 0;
    if (parser.readInt32(number)) {
        // A 2 is refused rather than taken as true, and the caller's value keeps what it held.
        if (number != 0 && number != 1) {
            reportSyntaxError(&parser, kGvLevelSyntax, L"Illegal value for SFBool field: %d (must be 0 or 1)",
                              number);
            return false;
        }
        value = number;
        return true;
    }
    GAtom word;
    if (!parser.readIdentifier(word))
        return false;
    // By text: a world may have read the word into its own name table before the program's atom existed.
    if (word.equalsText(L"TRUE") || word.equalsText(L"true")) {
        value = 1;
        return true;
    }
    if (word.equalsText(L"FALSE") || word.equalsText(L"false")) {
        value = 0;
        return true;
    }
    reportSyntaxError(&parser, kGvLevelSyntax,
                      L"Unknown value (\"%s\") for SFBool field (must be TRUE or FALSE)", word.text());
    return false;
}

bool writeBool(AStream& stream, bool value)
{
    if (stream.isReading())
        return false;
    // Only these three syntaxes use lower case; any other syntax value gets the VRML97 spelling.
    const bool upperCase = stream.syntax != AStream::kXml && stream.syntax != AStream::kX3dom &&
                           stream.syntax != AStream::kJson;
    if (upperCase)
        return stream.ioName(value ? L"TRUE" : L"FALSE");
    return stream.ioName(value ? L"true" : L"false");
}

// 1 true, 0 false, -1 for a text that is no boolean.
int32_t boolFromText(const wchar_t* text)
{
    if (wideEquals(text, L"TRUE") || wideEquals(text, L"true") || wideEquals(text, L"1"))
        return 1;
    if (wideEquals(text, L"FALSE") || wideEquals(text, L"false") || wideEquals(text, L"0"))
        return 0;
    return -1;
}

const wchar_t* boolText(bool value)
{
    return value ? L"TRUE" : L"FALSE";
}

// The value of a name for the named types: true with the entry's value when the list holds the name.
bool lookUpName(const GvNamedValueList& list, GAtom name, int32_t& value)
{
    // The value is written only on a hit. GvSFEnum::readValue passes its own value_ here and so
    // keeps the old value on an unknown name.
    const int32_t index = list.indexOfName(name);
    if (index < 0)
        return false;
    value = list.values[index];
    return true;
}

// Compares characters instead of atoms, since fromText has only plain text to offer. A miss leaves
// value alone.
bool lookUpText(const GvNamedValueList& list, const wchar_t* text, int32_t& value)
{
    for (int32_t i = 0; i < list.count; ++i) {
        if (wideEquals(list.names[i].text(), text)) {
            value = list.values[i];
            return true;
        }
    }
    return false;
}

void nameOfValue(const GvNamedValueList& list, int32_t value, GString& text)
{
    const int32_t index = list.indexOfValue(value);
    text = index >= 0 ? list.names[index].text() : L"";
}

bool coversEntry(int32_t mask, int32_t entry)
{
    // Every bit of the entry must be set: mask 6 covers 2 and 4 but not 3, as 6 & 3 is 2. An entry
    // of 0 is covered by any mask.
    return (mask & entry) == entry;
}

}  // namespace


void GvSFBool::setValue(bool value)
{
    const int32_t stored = value ? 1 : 0;
    if (stored == value_)
        return;
    value_ = stored;
    touchAfterSet();
}

int32_t GvSFBool::interpolate(const GvField* a, const GvField* b, float t)
{
    // The cast is unchecked, so both fields must be GvSFBool. At t = 0.5 exactly, b is taken.
    const auto* from = static_cast<const GvSFBool*>(t < 0.5f ? a : b);
    setValue(from->value_ != 0);
    return 1;
}

bool GvSFBool::readValue(GvTextParser& parser)
{
    return readBool(parser, value_);
}

bool GvSFBool::writeValue(AStream& stream)
{
    return writeBool(stream, value_ != 0);
}

bool GvSFBool::toText(GString& text) const
{
    text = boolText(value_ != 0);
    return true;
}

bool GvSFBool::fromText(const wchar_t* text)
{
    const int32_t parsed = boolFromText(text);
    if (parsed < 0)
        return false;
    value_ = parsed;
    touchAfterSet();
    return true;
}

const GvField& GvSFBool::copyFrom(const GvField& other)
{
    // Unlike setValue this touches even when the value stays the same. It returns the source, not
    // this field.
    value_ = static_cast<const GvSFBool&>(other).value_;
    touchAfterSet();
    return other;
}

HRESULT GvSFBool::automationSetValue(int16_t value)
{
    value_ = value != 0 ? 1 : 0;
    touchAfterSet();
    return S_OK;
}

// True goes out as -1, the VARIANT_TRUE of COM automation, though the field stores 1.
HRESULT GvSFBool::automationGetValue(int16_t* value) const
{
    if (value == nullptr)
        return E_POINTER;
    *value = value_ != 0 ? -1 : 0;
    return S_OK;
}


bool GvMFBool::readElement(GvTextParser& parser, int32_t i)
{
    // The index is not checked here, so the list must already be large enough. The list is not
    // touched either; that is left to whoever drives the read.
    GvSFBool element;
    const bool ok = element.readValue(parser);
    values_.writableData()[i] = ok ? element.getValue() : 0;
    return ok;
}

bool GvMFBool::writeElement(AStream& stream, int32_t i)
{
    if (i < 0 || i >= getCount())
        return false;
    return writeBool(stream, values_[i] != 0);
}

bool GvMFBool::elementToText(GString& text, int32_t i) const
{
    if (i < 0 || i >= getCount())
        return false;
    text = boolText(values_[i] != 0);
    return true;
}

bool GvMFBool::elementFromText(const wchar_t* text, int32_t i)
{
    const int32_t parsed = boolFromText(text);
    // Bad text and a bad index both end here, before anything is stored or touched.
    if (parsed < 0 || i < 0 || i >= getCount())
        return false;
    values_.writableData()[i] = parsed;
    touchAfterSet();
    return true;
}

GvSField* GvMFBool::getElementField(int32_t i) const
{
    if (i < 0 || i >= getCount())
        return nullptr;
    // The new field holds a copy, so later changes to it do not reach the list.
    auto* field = new GvSFBool;
    field->setValue(values_[i] != 0);
    return field;
}

HRESULT GvMFBool::automationSetValue(int32_t n, const int16_t* values)
{
    if (n > 0 && values == nullptr)
        return E_POINTER;
    // A negative count acts as 0 and empties the list; values may then be null.
    if (n < 0)
        n = 0;
    setCount(n);
    int32_t* elements = n > 0 ? values_.writableData() : nullptr;
    for (int32_t i = 0; i < n; ++i)
        elements[i] = values[i] == -1 ? 1 : 0;
    touchAfterSet();
    return S_OK;
}

HRESULT GvMFBool::automationSet1Value(int32_t i, int16_t value)
{
    if (i < 0)
        return S_OK;
    // Writing past the end grows the list: index 4 in a list of 2 makes the count 5. A negative
    // index was already ignored with S_OK.
    if (i >= getCount())
        setCount(i + 1, true);
    // The number is kept as given; the getters and writers test for non-zero, so 1 and -1 both
    // read as true.
    values_.writableData()[i] = value;
    touchAfterSet();
    return S_OK;
}

HRESULT GvMFBool::automationGetSize(int32_t* size) const
{
    if (size == nullptr)
        return E_POINTER;
    *size = getCount();
    return S_OK;
}

HRESULT GvMFBool::automationGetValue(int32_t n, int16_t* values) const
{
    if (n > 0 && values == nullptr)
        return E_POINTER;
    // Copies the smaller of the two counts: with n = 5 and 3 elements, the caller's last two slots
    // stay unwritten and the result is still S_OK.
    const int32_t count = n < getCount() ? n : getCount();
    for (int32_t i = 0; i < count; ++i)
        values[i] = values_[i] != 0 ? -1 : 0;
    return S_OK;
}

HRESULT GvMFBool::automationGet1Value(int32_t i, int16_t* value) const
{
    if (value == nullptr)
        return E_POINTER;
    // S_FALSE counts as success under SUCCEEDED, so a caller must compare for it to notice that
    // value was not written.
    if (i < 0 || i >= getCount())
        return S_FALSE;
    *value = values_[i] != 0 ? -1 : 0;
    return S_OK;
}


int32_t GvNamedValueList::indexOfValue(int32_t value) const
{
    for (int32_t i = 0; i < count; ++i) {
        if (values[i] == value)
            return i;
    }
    return -1;
}

int32_t GvNamedValueList::indexOfName(GAtom name) const
{
    for (int32_t i = 0; i < count; ++i) {
        if (names[i] == name)
            return i;
    }
    return -1;
}


void GvSFNamedInt::setValue(int32_t value)
{
    // There is no test for an equal value, unlike GvSFBool::setValue, so each call touches the
    // field; interpolate and copyFrom inherit this.
    value_ = value;
    touchAfterSet();
}

void GvSFNamedInt::setNamedValues(int32_t count, const int32_t* values, const GAtom* names)
{
    // All or nothing: a missing array or a count below 1 gives the empty list, so the searches can
    // loop on count without null checks. The arrays are borrowed, not copied.
    names_ = (count > 0 && values && names) ? GvNamedValueList{count, values, names} : GvNamedValueList{};
}

int32_t GvSFNamedInt::interpolate(const GvField* a, const GvField* b, float t)
{
    setValue(static_cast<const GvSFNamedInt*>(t < 0.5f ? a : b)->value_);
    return 1;
}

bool GvSFNamedInt::toText(GString& text) const
{
    // Succeeds even when the value has no name; the text is then empty.
    nameOfValue(names_, value_, text);
    return true;
}

bool GvSFNamedInt::fromText(const wchar_t* text)
{
    // The search writes straight into value_, which an unknown name leaves as it was, although the
    // field is touched all the same.
    const bool found = lookUpText(names_, text, value_);
    touchAfterSet();
    return found;
}

const GvField& GvSFNamedInt::copyFrom(const GvField& other)
{
    setValue(static_cast<const GvSFNamedInt&>(other).value_);
    return other;
}


bool GvSFEnum::shouldBeWritten() const
{
    return names_.indexOfValue(value_) >= 0;
}

bool GvSFEnum::readValue(GvTextParser& parser)
{
    GAtom name;
    if (!parser.readIdentifier(name))
        return false;
    // The search comes first because it also stores the value. Without any names, an unknown word
    // passes silently.
    if (!lookUpName(names_, name, value_) && names_.count > 0)
        reportSyntaxError(&parser, kGvLevelSyntax, L"Unknown SFEnum enumeration value \"%s\"", name.text());
    return true;
}

bool GvSFEnum::writeValue(AStream& stream)
{
    if (stream.isReading())
        return false;
    const int32_t index = names_.indexOfValue(value_);
    if (index < 0)
        return false;
    return stream.ioName(names_.names[index].text());
}


bool GvSFBitMask::shouldBeWritten() const
{
    // One covered entry is enough. With entries 1, 2 and 4, value 9 passes through entry 1, while
    // 8 and 0 do not.
    for (int32_t i = 0; i < names_.count; ++i) {
        if (coversEntry(value_, names_.values[i]))
            return true;
    }
    return false;
}

bool GvSFBitMask::readValue(GvTextParser& parser)
{
    // Cleared first because names are OR-ed in, so a failed read leaves 0 or the bits gathered so
    // far, not the former value.
    value_ = 0;
    const auto addName = [&](GAtom name) {
        int32_t bits = 0;
        if (lookUpName(names_, name, bits))
            value_ |= bits;
        else if (names_.count > 0)
            reportSyntaxError(&parser, kGvLevelSyntax, L"Unknown SFBitMask bit mask value \"%s\"", name.text());
    };

    wchar_t c = 0;
    parser.nextChar(c);
    if (c != L'(') {
        // The character belongs to a bare name, so it goes back before the name is read.
        parser.ungetChar(c);
        GAtom name;
        if (!parser.readIdentifier(name))
            return false;
        addName(name);
        return true;
    }
    // Each round takes a name if there is one, then a separator. With A = 1 and B = 4, "( A | B )"
    // gives 1, then 5, and ends at the closing bracket.
    for (;;) {
        GAtom name;
        if (parser.readIdentifier(name) && name.text()[0] != 0)
            addName(name);
        if (!parser.nextChar(c)) {
            reportSyntaxError(&parser, kGvLevelPrematureEnd, L"EOF reached before '%c' in SFBitMask value", L')');
            return false;
        }
        if (c == L')')
            return true;
        if (c != L'|') {
            reportSyntaxError(&parser, kGvLevelSyntax, L"Expected '%c' or '%c', got '%c' in SFBitMask value", L'|',
                              L')', c);
            return false;
        }
    }
}

bool GvSFBitMask::writeValue(AStream& stream)
{
    if (stream.isReading())
        return false;
    // An exact name wins over a list: with entries 1, 2 and 3, value 3 is written as the third
    // name alone, where the loop below would write all three.
    const int32_t exact = names_.indexOfValue(value_);
    if (exact >= 0) {
        stream.ioName(names_.names[exact].text());
        return true;
    }
    // In VRML 2 text "(", "|" and ")" continue a name, so the classic form needs blanks around each name;
    // an empty "( )" would not read back either, so nothing is written there.
    const bool classic = stream.syntax == AStream::kClassic || stream.syntax == AStream::kPlain;
    if (classic && !shouldBeWritten())
        return false;
    if (classic) {
        stream.ioChar(L'(');
        stream.writeRaw(L" ");
    }
    // Coverage is tested against the whole value_, not the remainder, so overlapping entries are
    // all written: for value 7, entries 3 and 6 both appear and the remainder goes 7, 4, 0.
    int32_t remainder = value_;
    bool first = true;
    for (int32_t i = 0; i < names_.count; ++i) {
        const int32_t bits = names_.values[i];
        if (!coversEntry(value_, bits))
            continue;
        if (!first) {
            stream.ioChar(L'|');
            if (classic)
                stream.writeRaw(L" ");
        }
        stream.ioName(names_.names[i].text());
        remainder &= ~bits;
        first = false;
    }
    if (classic)
        stream.ioChar(L')');
    // False can follow text already written: value 5 with entries 1 and 2 writes the first name
    // and leaves remainder 4.
    return remainder == 0;
}

