/*
 * Checks how boolean, enumeration and bit mask fields read VRML text, write it in the different
 * output syntaxes, convert to and from plain text, and tell listeners about changes. Input goes
 * through TextInput, which pairs a parser with its own recorder, and output is collected by
 * StreamOutput, so a case can compare the return value, the stored number and the reported
 * messages separately. Enumerations and masks take their names from static NamedValues lists, so
 * the pointers handed to the fields stay valid for the whole run. The last tests join both
 * directions: classic text written by one field is read by a fresh one and must be used up
 * exactly.
 */
#include "vrml/GvBoolEnumFields.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/GAtom.h"
#include "vrml/AStream.h"
#include "vrml/GvConnection.h"
#include "vrml/GvParser.h"
#include "vrml/GvTextParser.h"

#include "FieldTestSupport.h"

using namespace fieldtest;

namespace {

// A text parser over a string, reporting into its own recorder.
struct TextInput {
    // The reporter and the syntax version are set before the text is handed over, so both are in
    // place by the time anything is read.
    explicit TextInput(const wchar_t* text, bool vrml2 = true)
    {
        parser.reporter = &reporter;
        parser.vrml2 = vrml2 ? 1 : 0;
        parser.setInputString(text);
    }
    // The parser is given this member's address, so the recorder is declared first: members are
    // destroyed in reverse order and the parser goes away before it.
    RecordingReporter reporter;
    GvTextParser parser;
};

// Strips trailing spaces only. A separator written after a value then does not matter, while a
// newline or a leading blank still fails the comparison. A string of nothing but spaces becomes
// empty.
std::string trimmed(std::string text)
{
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// A registered list as a node class's field table holds it.
struct NamedValues {
    // Labels and numbers belong together by index and must be equally long: attach passes the
    // number of values as the count for both arrays, so a shorter label list would make that count
    // overrun names.
    NamedValues(std::vector<const wchar_t*> labels, std::vector<int32_t> numbers) : values(std::move(numbers))
    {
        for (const wchar_t* label : labels)
            names.emplace_back(label);
    }
    // Works for any field class with setNamedValues. It hands over raw pointers into the two
    // vectors, which is why the lists below are static and const: the pointers hold whether or not
    // a field copies what they point to.
    template <class Field>
    void attach(Field& field) const
    {
        field.setNamedValues(int32_t(values.size()), values.data(), names.data());
    }
    std::vector<int32_t> values;
    std::vector<GAtom> names;
};

// Built at the first call and not during static initialisation, so its atoms are created only once
// a test is running.
const NamedValues& scaleValues()
{
    static const NamedValues values({L"NONE", L"TO_WINDOW", L"TO_SIZE", L"BY_FACTOR"}, {0, 1, 2, 3});
    return values;
}

// One bit for each name and no entry for zero. So 5 is A and D together, while 0 and 8 have no
// name at all.
const NamedValues& bitValues()
{
    static const NamedValues values({L"A", L"B", L"D"}, {1, 2, 4});
    return values;
}

// The zero entry gives the value 0 an exact name. Zero bits are also contained in any mask, so
// NONE turns up in unions: 3 is written as "( NONE | A | B )".
const NamedValues& bitValuesWithNone()
{
    static const NamedValues values({L"NONE", L"A", L"B"}, {0, 1, 2});
    return values;
}

// The type ids are compared with literal numbers, so a renumbering fails here even when the
// classes still agree among themselves.
TEST(GvBoolEnumFields, TypeIdsAndDefaults)
{
    GvSFBool flag;
    GvMFBool flags;
    GvSFEnum choice;
    GvSFBitMask mask;
    EXPECT_EQ(flag.getTypeId(), 1);
    EXPECT_EQ(flag.getValue(), 0);
    EXPECT_EQ(flags.getTypeId(), 31);
    EXPECT_EQ(flags.getElementTypeId(), 1);
    EXPECT_EQ(choice.getTypeId(), 20);
    EXPECT_EQ(mask.getTypeId(), 21);
    EXPECT_EQ(choice.getValue(), 0);
    EXPECT_EQ(choice.namedValues().count, 0);
    EXPECT_STREQ(mask.getTypeName(), L"SFBitMask");

    // A field created by name must report that same name, which shows that each name is registered
    // for the matching class.
    for (const wchar_t* name : {L"SFBool", L"MFBool", L"SFEnum", L"SFBitMask"}) {
        std::unique_ptr<GvField> field(GvField::createByTypeName(name));
        ASSERT_NE(field, nullptr) << stringToUtf8(name);
        EXPECT_STREQ(field->getTypeName(), name);
    }
}

TEST(GvBoolEnumFields, BoolClassicReading)
{
    // The value column is what the field holds afterwards, so failing cases expect the 7 that was
    // put there before the read.
    struct Case {
        const wchar_t* text;
        bool ok;
        int32_t value;
        const wchar_t* message;  // null: nothing reported
    };
    // Words are accepted all in capitals or all in small letters, but not mixed. The numbers 2 and
    // -1 are read and then refused for their range, with a message. Empty input and a lone bracket
    // fail without any message.
    const Case cases[] = {
        {L"1", true, 1, nullptr},
        {L"0", true, 0, nullptr},
        {L"TRUE", true, 1, nullptr},
        {L"true", true, 1, nullptr},
        {L"FALSE", true, 0, nullptr},
        {L"false", true, 0, nullptr},
        {L"2", false, 7, L"Illegal value for SFBool field: 2 (must be 0 or 1)"},
        {L"-1", false, 7, L"Illegal value for SFBool field: -1 (must be 0 or 1)"},
        {L"True", false, 7, L"Unknown value (\"True\") for SFBool field (must be TRUE or FALSE)"},
        {L"", false, 7, nullptr},
        {L"]", false, 7, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(stringToUtf8(c.text));
        TextInput input(c.text);
        GvSFBool field;
        field.value() = 7;  // a read that fails leaves the value
        EXPECT_EQ(field.readValue(input.parser), c.ok);
        EXPECT_EQ(field.getValue(), c.value);
        // Reading leaves the default flag as it was, even when it succeeds and stores 1. Text
        // conversion differs: a successful fromText clears the flag.
        EXPECT_TRUE(field.isDefault());
        if (c.message) {
            EXPECT_TRUE(input.reporter.saw(Level::Error, c.message));
            EXPECT_EQ(input.parser.lastLevel, kGvLevelSyntax);
        } else {
            EXPECT_TRUE(input.reporter.errors().empty());
        }
    }
}

// A world's own name table may hold the words before the program's atoms for them exist; they still read.
TEST(GvBoolEnumFields, BoolWordsFromAWorldNameTable)
{
    auto names = std::make_shared<GAtomTable>();
    // The words are interned before a parser uses the table, so an identifier read below can come
    // from these entries. Recognising a word must not depend on which table supplied its atom.
    for (const wchar_t* word : {L"TRUE", L"true", L"FALSE", L"false"})
        ASSERT_NE(names->tryIntern(word), nullptr);
    for (const auto& [text, value] : {std::pair{L"true", 1}, std::pair{L"TRUE", 1}, std::pair{L"false", 0}}) {
        TextInput input(text);
        input.parser.setNameTable(names);
        // The text is a bare word without brackets, which a list reads as a single element, so the
        // count must be exactly 1.
        GvMFBool list;
        ASSERT_TRUE(list.readValue(input.parser)) << stringToUtf8(text);
        ASSERT_EQ(list.getCount(), 1);
        EXPECT_EQ(list[0], value);
    }
}

TEST(GvBoolEnumFields, BoolWordsPerSyntax)
{
    struct Case {
        int32_t syntax;
        bool value;
        const char* expected;
    };
    // Classic text uses capitals, while the XML, X3DOM and JSON cases use small letters.
    const Case cases[] = {
        {AStream::kClassic, true, "TRUE"}, {AStream::kClassic, false, "FALSE"}, {AStream::kXml, true, "true"},
        {AStream::kX3dom, false, "false"}, {AStream::kJson, true, "true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        GvSFBool field;
        field.setValue(c.value);
        StreamOutput out(c.syntax);
        EXPECT_TRUE(field.writeValue(out.stream()));
        EXPECT_EQ(trimmed(out.text()), c.expected);

        // The same value also goes through a list of one, because writeElement is a separate way
        // to the output and has to choose the same words.
        GvMFBool list;
        list.setFromSingle(field);
        StreamOutput listOut(c.syntax);
        EXPECT_TRUE(list.writeElement(listOut.stream(), 0));
        EXPECT_EQ(trimmed(listOut.text()), c.expected);
    }
}

TEST(GvBoolEnumFields, BoolTextConversion)
{
    // Declared before the field, so the counter is still there when the field and the connection
    // that was given its address go away.
    int fired = 0;
    GvSFBool field;
    field.addConnection(new CountingConnection(&fired));
    // The whole text has to match: "10" is refused although it begins with a valid 1. Refused text
    // neither clears the default flag nor fires.
    for (const wchar_t* text : {L"yes", L"True", L"", L"10"}) {
        EXPECT_FALSE(field.fromText(text));
    }
    EXPECT_TRUE(field.isDefault());
    EXPECT_EQ(fired, 0);

    EXPECT_TRUE(field.fromText(L"1"));
    EXPECT_EQ(field.getValue(), 1);
    EXPECT_FALSE(field.isDefault());
    EXPECT_EQ(fired, 1);
    // Text conversion fires even when the value stays.
    EXPECT_TRUE(field.fromText(L"true"));
    EXPECT_EQ(fired, 2);
    EXPECT_TRUE(field.fromText(L"FALSE"));
    EXPECT_EQ(field.getValue(), 0);

    GString text;
    field.toText(text);
    EXPECT_TRUE(text.equalsText(L"FALSE"));

    GvMFBool list;
    list.setCount(2, true);
    EXPECT_TRUE(list.elementFromText(L"true", 1));
    // The refused word must leave element 0 alone, which is why it still converts to FALSE at the
    // end.
    EXPECT_FALSE(list.elementFromText(L"maybe", 0));
    EXPECT_TRUE(list.elementToText(text, 1));
    EXPECT_TRUE(text.equalsText(L"TRUE"));
    list.elementToText(text, 0);
    EXPECT_TRUE(text.equalsText(L"FALSE"));
}

TEST(GvBoolEnumFields, BoolSetterFiresOnlyOnChange)
{
    int fired = 0;
    GvSFBool field;
    field.addConnection(new CountingConnection(&fired));
    field.setValue(false);
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(field.isDefault());

    GvSFBool off;
    GvSFBool on;
    on.setValue(true);
    // Booleans switch at one half: 0.49 still takes the first value and 0.5 takes the second. The
    // first call answers 1 although the value stays false and nothing fires, so the result does
    // not tell whether anything changed.
    EXPECT_EQ(field.interpolate(&off, &on, 0.49f), 1);
    EXPECT_EQ(fired, 0);
    field.interpolate(&off, &on, 0.5f);
    EXPECT_EQ(field.getValue(), 1);
    EXPECT_EQ(fired, 1);

    // copyFrom always fires.
    field.copyFrom(on);
    EXPECT_EQ(fired, 2);
}

TEST(GvBoolEnumFields, BoolAutomation)
{
    GvSFBool field;
    // Automation uses -1 for true. The single field takes 5 as true, stores it as 1 and hands it
    // out as -1.
    EXPECT_EQ(field.automationSetValue(5), S_OK);
    EXPECT_EQ(field.getValue(), 1);
    int16_t out = 0;
    field.automationGetValue(&out);
    EXPECT_EQ(out, -1);

    GvMFBool list;
    EXPECT_EQ(list.automationSet1Value(1, -1), S_OK);  // grows to two
    EXPECT_EQ(list.getCount(), 2);
    // Setting one element keeps the raw -1, whereas the array setter further down turns -1 into 1.
    // Both come back as -1, so code that looks at stored elements must not compare them with 1.
    EXPECT_EQ(list[1], -1);
    EXPECT_EQ(list.automationGet1Value(1, &out), S_OK);
    EXPECT_EQ(out, -1);
    // Index 2 is one past the end of the two elements. The 42 shows that a refused read does not
    // touch the caller's variable.
    out = 42;
    EXPECT_EQ(list.automationGet1Value(2, &out), S_FALSE);
    EXPECT_EQ(out, 42);

    const int16_t in[3] = {-1, 1, 0};
    list.automationSetValue(3, in);
    ASSERT_EQ(list.getCount(), 3);
    EXPECT_EQ(list[0], 1);
    EXPECT_EQ(list[1], 0);  // only -1 is true here
    EXPECT_EQ(list[2], 0);

    // Four slots are offered for three elements. The last one keeps its 7, so copying stops at the
    // end of the list and does not fill the rest of the buffer.
    int16_t all[4] = {7, 7, 7, 7};
    list.automationGetValue(4, all);
    EXPECT_EQ(all[0], -1);
    EXPECT_EQ(all[1], 0);
    EXPECT_EQ(all[3], 7);

    // getElementField returns a separate field object that the caller has to delete, or null for
    // an index past the end.
    std::unique_ptr<GvSField> element(list.getElementField(0));
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(static_cast<GvSFBool&>(*element).getValue(), 1);
    EXPECT_EQ(list.getElementField(3), nullptr);
}

TEST(GvBoolEnumFields, BoolListElementReadFailure)
{
    // The element that fails is still counted: TRUE fills element 0, the 2 leaves element 1 at 0,
    // and reading stops before FALSE. The count is therefore 2, neither 1 nor 3.
    TextInput input(L"[ TRUE 2 FALSE ]");
    GvMFBool list;
    EXPECT_FALSE(list.readValue(input.parser));
    ASSERT_EQ(list.getCount(), 2);
    EXPECT_EQ(list[0], 1);
    EXPECT_EQ(list[1], 0);
    EXPECT_TRUE(input.reporter.saw(Level::Error, L"Illegal value for SFBool field: 2 (must be 0 or 1)"));
}

TEST(GvBoolEnumFields, EnumReadingAndText)
{
    GvSFEnum field;
    scaleValues().attach(field);
    {
        TextInput input(L"TO_SIZE");
        EXPECT_TRUE(field.readValue(input.parser));
        EXPECT_EQ(field.getValue(), 2);
        EXPECT_TRUE(input.reporter.errors().empty());
    }
    {
        // An unknown name is reported, yet the read succeeds and the value stays 2, so a caller
        // that goes by the result carries on with the text that follows.
        TextInput input(L"to_size");  // names are case-sensitive
        EXPECT_TRUE(field.readValue(input.parser));
        EXPECT_EQ(field.getValue(), 2);
        EXPECT_TRUE(input.reporter.saw(Level::Error, L"Unknown SFEnum enumeration value \"to_size\""));
    }
    {
        // A number is no name, so here the read itself fails, and it does so without a message.
        TextInput input(L"7");
        EXPECT_FALSE(field.readValue(input.parser));
        EXPECT_TRUE(input.reporter.errors().empty());
    }
    {
        // With no names registered, a word is read without complaint and the value stays 0.
        GvSFEnum unnamed;
        TextInput input(L"ANYTHING");
        EXPECT_TRUE(unnamed.readValue(input.parser));
        EXPECT_EQ(unnamed.getValue(), 0);
        EXPECT_TRUE(input.reporter.errors().empty());
    }

    int fired = 0;
    field.addConnection(new CountingConnection(&fired));
    EXPECT_TRUE(field.fromText(L"BY_FACTOR"));
    EXPECT_EQ(field.getValue(), 3);
    // Unlike SFBool, which stays silent on refused text, the enumeration fires here although its
    // value is kept.
    EXPECT_FALSE(field.fromText(L"SIDEWAYS"));
    EXPECT_EQ(field.getValue(), 3);
    EXPECT_EQ(fired, 2);  // touched in both cases

    GString text;
    EXPECT_TRUE(field.toText(text));
    EXPECT_TRUE(text.equalsText(L"BY_FACTOR"));
    // No entry has the number 9, so the text is emptied while the conversion still answers true.
    // An empty text is the only sign of a value without a name.
    field.setValue(9);
    EXPECT_TRUE(field.toText(text));
    EXPECT_TRUE(text.isEmpty());

    GvSFEnum low;
    GvSFEnum high;
    low.setValue(1);
    high.setValue(3);
    // Enumerations jump and do not blend: a quarter of the way from 1 to 3 gives 1, not a rounded
    // 1.5.
    field.interpolate(&low, &high, 0.25f);
    EXPECT_EQ(field.getValue(), 1);
    // A copy takes the value only: the names stay the node class's.
    GvSFEnum plain;
    plain.copyFrom(field);
    EXPECT_EQ(plain.getValue(), 1);
    EXPECT_EQ(plain.namedValues().count, 0);
}

TEST(GvBoolEnumFields, EnumWithoutNameIsNotWritten)
{
    GvSFEnum field;
    scaleValues().attach(field);
    field.setValue(2);
    EXPECT_TRUE(field.shouldBeWritten());
    StreamOutput named(AStream::kClassic);
    EXPECT_TRUE(field.writeValue(named.stream()));
    EXPECT_EQ(trimmed(named.text()), "TO_SIZE");

    // The list ends at 3, so 17 cannot be expressed. shouldBeWritten and writeValue must agree on
    // that, and the stream must stay empty.
    field.setValue(17);
    EXPECT_FALSE(field.shouldBeWritten());
    StreamOutput unnamed(AStream::kClassic);
    EXPECT_FALSE(field.writeValue(unnamed.stream()));
    EXPECT_EQ(unnamed.text(), "");

    GvSFEnum withoutList;
    EXPECT_FALSE(withoutList.shouldBeWritten());
    StreamOutput none(AStream::kXml);
    EXPECT_FALSE(withoutList.writeValue(none.stream()));
    EXPECT_EQ(none.text(), "");
}

TEST(GvBoolEnumFields, BitMaskWriting)
{
    // The result of writeValue and that of shouldBeWritten are separate columns because they
    // differ for a mask that is only partly covered by names.
    struct Case {
        const char* label;
        const NamedValues* names;
        int32_t value;
        int32_t syntax;
        bool answer;
        bool shouldBeWritten;
        const char* expected;
    };
    // An entry equal to the value is written alone. Otherwise the names whose bits are contained
    // in it are joined, with parentheses and blanks in classic text and with bare bars in XML: 5
    // is 1 + 4, so A and D. For 9, A covers the 1 and nothing covers the 8: "( A )" is written,
    // but writeValue answers false.
    const Case cases[] = {
        {"exact classic", &bitValues(), 2, AStream::kClassic, true, true, "B"},
        {"exact xml", &bitValues(), 4, AStream::kXml, true, true, "D"},
        {"union classic", &bitValues(), 5, AStream::kClassic, true, true, "( A | D )"},
        {"union xml", &bitValues(), 5, AStream::kXml, true, true, "A|D"},
        {"union x3dom", &bitValues(), 7, AStream::kX3dom, true, true, "A|B|D"},
        {"uncovered classic", &bitValues(), 8, AStream::kClassic, false, false, ""},
        {"uncovered xml", &bitValues(), 8, AStream::kXml, false, false, ""},
        {"partly covered", &bitValues(), 9, AStream::kClassic, false, true, "( A )"},
        {"zero entry joins", &bitValuesWithNone(), 3, AStream::kClassic, true, true, "( NONE | A | B )"},
        {"zero exact", &bitValuesWithNone(), 0, AStream::kClassic, true, true, "NONE"},
        {"zero without zero entry", &bitValues(), 0, AStream::kClassic, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        GvSFBitMask field;
        c.names->attach(field);
        field.setValue(c.value);
        EXPECT_EQ(field.shouldBeWritten(), c.shouldBeWritten);
        StreamOutput out(c.syntax);
        EXPECT_EQ(field.writeValue(out.stream()), c.answer);
        EXPECT_EQ(trimmed(out.text()), c.expected);
    }
}

TEST(GvBoolEnumFields, BitMaskReading)
{
    struct Case {
        const wchar_t* text;
        bool vrml2;
        bool ok;
        int32_t value;
        const wchar_t* message;
        int32_t level;
    };
    // Names are combined bit by bit from 0, so "( A | D )" gives 1 | 4 = 5. An unknown name is
    // reported and adds nothing, but the read succeeds. A missing bar or a missing end fails the
    // read and keeps what was collected so far, which is 1 in both cases.
    const Case cases[] = {
        {L"D", true, true, 4, nullptr, 0},
        {L"( A | D )", true, true, 5, nullptr, 0},
        {L"(\nB\n|\nA\n)", true, true, 3, nullptr, 0},
        {L"( A | Q )", true, true, 1, L"Unknown SFBitMask bit mask value \"Q\"", kGvLevelSyntax},
        {L"Q", true, true, 0, L"Unknown SFBitMask bit mask value \"Q\"", kGvLevelSyntax},
        // Version 1 text ends names at '|', '(' and ')'.
        {L"(A|D)", false, true, 5, nullptr, 0},
        {L"()", false, true, 0, nullptr, 0},
        {L"(|A)", false, true, 1, nullptr, 0},
        {L"( A D )", true, false, 1, L"Expected '|' or ')', got 'D' in SFBitMask value", kGvLevelSyntax},
        {L"( A |", true, false, 1, L"EOF reached before ')' in SFBitMask value", kGvLevelPrematureEnd},
        {L"7", true, false, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(stringToUtf8(c.text));
        TextInput input(c.text, c.vrml2);
        GvSFBitMask field;
        bitValues().attach(field);
        // No listed name has bit 64, so it would show up in the result if reading added to the old
        // value. Even the failing "7" ends at 0, unlike SFBool, which keeps its old value.
        field.value() = 64;  // reading starts from 0
        EXPECT_EQ(field.readValue(input.parser), c.ok);
        EXPECT_EQ(field.getValue(), c.value);
        if (c.message) {
            EXPECT_TRUE(input.reporter.saw(Level::Error, c.message));
            EXPECT_EQ(input.parser.lastLevel, c.level);
        } else {
            EXPECT_TRUE(input.reporter.errors().empty());
        }
    }
}

TEST(GvBoolEnumFields, BitMaskTextAndCopies)
{
    GvSFBitMask field;
    bitValues().attach(field);
    EXPECT_TRUE(field.fromText(L"B"));
    EXPECT_EQ(field.getValue(), 2);
    EXPECT_FALSE(field.fromText(L"A|B"));  // one name only
    EXPECT_EQ(field.getValue(), 2);
    EXPECT_FALSE(field.isDefault());

    GString text;
    field.toText(text);
    EXPECT_TRUE(text.equalsText(L"B"));
    // 3 is A and B together and equals no single entry, so the text form is empty, although
    // writeValue can write such a union.
    field.setValue(3);
    field.toText(text);
    EXPECT_TRUE(text.isEmpty());

    GvSFBitMask a;
    GvSFBitMask b;
    a.setValue(1);
    b.setValue(6);
    // Past one half the second value is taken whole: 6, with no mixing of bits.
    field.interpolate(&a, &b, 0.75f);
    EXPECT_EQ(field.getValue(), 6);
    std::unique_ptr<GvField> copy(field.clone());
    EXPECT_EQ(static_cast<GvSFBitMask&>(*copy).getValue(), 6);
}

// The value as comparable text: numbers for the named types, whose text form is only the exact name.
std::string valueText(const GvField& field)
{
    // Masks of 3 and 5 would both convert to empty text and pass as equal, so the number is
    // compared instead.
    if (const auto* choice = rtCast<GvSFEnum>(&field))
        return std::to_string(choice->getValue());
    if (const auto* mask = rtCast<GvSFBitMask>(&field))
        return std::to_string(mask->getValue());
    GString text;
    field.toText(text);
    return stringToUtf8(text);
}

// Both functions return new objects, and the test that calls them takes ownership.
struct RoundTripCase {
    const char* label;
    std::function<GvField*()> make;     // a field of the class, value set
    std::function<GvField*()> reader;   // a fresh field with the same registered names
};

template <class Field>
GvField* named(const NamedValues& names, int32_t value)
{
    auto* field = new Field;
    names.attach(*field);
    field->setValue(value);
    return field;
}

// Fills the storage directly, so the list is sized first to keep each index in bounds. Values go
// in unconverted; callers pass 0 and 1, the numbers that reading produces.
GvMFBool* boolList(std::vector<int32_t> values)
{
    auto* list = new GvMFBool;
    list->setCount(int32_t(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        list->storage().writableData()[i] = values[i];
    return list;
}

TEST(GvBoolEnumFields, ClassicWriteReadsBackEqual)
{
    // The readers start at the default value, so a non-zero result in the copy can only come from
    // the text.
    const auto boolReader = [] { return new GvSFBool; };
    const auto listReader = [] { return new GvMFBool; };
    const auto enumReader = [] { return named<GvSFEnum>(scaleValues(), 0); };
    const auto maskReader = [] { return named<GvSFBitMask>(bitValues(), 0); };
    const auto noneMaskReader = [] { return named<GvSFBitMask>(bitValuesWithNone(), 0); };
    const RoundTripCase cases[] = {
        {"SFBool true", [] { auto* f = new GvSFBool; f->setValue(true); return f; }, boolReader},
        {"SFBool false", [] { return new GvSFBool; }, boolReader},
        {"MFBool empty", [] { return new GvMFBool; }, listReader},
        {"MFBool one", [] { return boolList({1}); }, listReader},
        {"MFBool many", [] { return boolList({1, 0, 0, 1, 1, 0}); }, listReader},
        {"SFEnum", [] { return named<GvSFEnum>(scaleValues(), 3); }, enumReader},
        {"SFEnum first", [] { return named<GvSFEnum>(scaleValues(), 0); }, enumReader},
        {"SFBitMask one", [] { return named<GvSFBitMask>(bitValues(), 4); }, maskReader},
        {"SFBitMask two", [] { return named<GvSFBitMask>(bitValues(), 5); }, maskReader},
        {"SFBitMask all", [] { return named<GvSFBitMask>(bitValues(), 7); }, maskReader},
        {"SFBitMask zero entry", [] { return named<GvSFBitMask>(bitValuesWithNone(), 3); }, noneMaskReader},
    };
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::unique_ptr<GvField> original(c.make());
        StreamOutput out(AStream::kClassic);
        ASSERT_TRUE(original->writeValue(out.stream()));
        const std::string written = out.text();

        std::unique_ptr<GvField> copy(c.reader());
        TextInput input(stringFromUtf8(written).text());
        EXPECT_TRUE(copy->readValue(input.parser)) << written;
        EXPECT_TRUE(input.reporter.errors().empty()) << written;
        wchar_t rest = 0;
        // No character may be left over. A reader that stopped before a closing bracket would pass
        // the value check but fail here.
        EXPECT_FALSE(input.parser.nextChar(rest)) << written;
        EXPECT_EQ(valueText(*copy), valueText(*original)) << written;
        // The length is compared on its own, so two lists cannot pass merely because their text
        // forms agree.
        if (const auto* list = rtCast<GvMField>(copy.get())) {
            EXPECT_EQ(list->getCount(), static_cast<const GvMField&>(*original).getCount()) << written;
        }
    }
}

// A bit mask followed by further fields must leave the reader on the next field name.
TEST(GvBoolEnumFields, ClassicBitMaskLeavesFollowingTextAlone)
{
    GvSFBitMask field;
    bitValues().attach(field);
    field.setValue(3);
    StreamOutput out(AStream::kClassic);
    ASSERT_TRUE(field.writeValue(out.stream()));
    // The next name is joined on without adding a blank, so whatever separates the two has to come
    // from the written mask itself.
    const GString text = stringFromUtf8(out.text() + "nextField 1");

    GvSFBitMask copy;
    bitValues().attach(copy);
    TextInput input(text.text());
    ASSERT_TRUE(copy.readValue(input.parser));
    EXPECT_EQ(copy.getValue(), 3);
    // The whole name must come back: a mask reader that took one character too many would leave
    // "extField".
    GAtom next;
    ASSERT_TRUE(input.parser.readIdentifier(next));
    EXPECT_STREQ(next.text(), L"nextField");
}

}  // namespace
