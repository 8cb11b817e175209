/*
 * Checks string-valued fields (single, list and URL variants) against exact expected text. The
 * tests set a field, send it through one route (stream output, text conversion, interpolation,
 * automation or the parser) and compare the result, in places together with the default flag and a
 * count of connection notifications. Output goes through StreamOutput, which is built for one
 * syntax and gives back what was written as UTF-8. The last test joins writing and reading:
 * classic output is parsed into a clone that was first given another value, and both fields are
 * flattened to text for comparison.
 */
#include "vrml/GvStringFields.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vrml/AStream.h"
#include "vrml/GvConnection.h"
#include "vrml/GvTextParser.h"

#include "FieldTestSupport.h"

using namespace fieldtest;

namespace {

std::string utf8(const wchar_t* text)
{
    return stringToUtf8(text);
}

TEST(GvStringFields, TypeIdsNamesAndDefaults)
{
    GvSFString single;
    GvSFUrl url;
    GvMFString list;
    GvMFUrl urls;
    EXPECT_EQ(single.getTypeId(), 14);
    EXPECT_EQ(single.getElementTypeId(), 14);
    EXPECT_TRUE(single.getValue().isEmpty());
    EXPECT_TRUE(single.isDefault());
    EXPECT_EQ(list.getTypeId(), 15);
    EXPECT_EQ(list.getElementTypeId(), 14);
    EXPECT_EQ(list.getCount(), 0);

    // The URL types are strings in every respect that can be observed from outside.
    EXPECT_EQ(url.getTypeId(), 14);
    EXPECT_STREQ(url.getTypeName(), L"SFString");
    EXPECT_EQ(urls.getTypeId(), 15);
    EXPECT_STREQ(urls.getTypeName(), L"MFString");
    EXPECT_TRUE(url.getType() == GvSFString::classType());

    url.setValue(L"http://example.org/a.wrl");
    std::unique_ptr<GvField> copy(url.clone());
    // This has to end the test on failure, because the static_cast below relies on the clone being
    // exactly a GvSFString.
    ASSERT_TRUE(copy->getType() == GvSFString::classType());
    EXPECT_TRUE(static_cast<GvSFString&>(*copy).getValue().equalsText(L"http://example.org/a.wrl"));
}

TEST(GvStringFields, CreatedByTypeName)
{
    std::unique_ptr<GvField> single(GvField::createByTypeName(L"SFString"));
    // Creation accepts MFURL even though a URL list reports MFString as its type name, so the name
    // a field reports need not be the one it was created by.
    std::unique_ptr<GvField> urls(GvField::createByTypeName(L"MFURL"));
    ASSERT_NE(single, nullptr);
    ASSERT_NE(urls, nullptr);
    EXPECT_EQ(single->getTypeId(), 14);
    EXPECT_EQ(urls->getTypeId(), 15);
}

struct OutputCase {
    const char* label;
    int32_t syntax;
    const wchar_t* text;
    const char* expected;  // UTF-8
    // A list element when it differs: in an XML attribute a list keeps the classic escapes inside the XML ones.
    const char* listExpected = nullptr;
};

TEST(GvStringFields, OutputRulePerSyntax)
{
    // In the "quote xml" row a list element is escaped twice: a"b becomes a\"b by the classic
    // rule, then the quote turns into &quot;, which gives a\&quot;b. A single value skips the
    // first step. The "quote x3dom" row has no separate list text, so there the list element gets
    // &quot; without a backslash.
    const OutputCase cases[] = {
        {"empty", AStream::kClassic, L"", "\"\""},
        {"quote classic", AStream::kClassic, L"a\"b", "\"a\\\"b\""},
        {"quote xml", AStream::kXml, L"a\"b", "\"a&quot;b\"", "\"a\\&quot;b\""},
        {"quote x3dom", AStream::kX3dom, L"a\"b", "\"a&quot;b\""},
        {"quote json", AStream::kJson, L"a\"b", "\"a\\\"b\""},
        {"backslash classic", AStream::kClassic, L"a\\b", "\"a\\\\b\""},
        {"backslash xml", AStream::kXml, L"a\\b", "\"a\\b\"", "\"a\\\\b\""},
        {"e-acute classic", AStream::kClassic, L"caf\u00e9", "\"caf\xc3\xa9\""},
        {"e-acute xml", AStream::kXml, L"caf\u00e9", "\"caf&#xe9;\""},
        {"e-acute json", AStream::kJson, L"caf\u00e9", "\"caf\xc3\xa9\""},
        {"markup xml", AStream::kXml, L"<a & 'b'>", "\"&lt;a &amp; &apos;b&apos;&gt;\""},
        {"markup classic", AStream::kClassic, L"<a & 'b'>", "\"<a & 'b'>\""},
        {"line break classic", AStream::kClassic, L"a\nb", "\"a\nb\""},
        {"line break xml", AStream::kXml, L"a\nb", "\"a&#xa;b\""},
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.label);
        GvSFString field;
        field.setValue(c.text);
        StreamOutput out(c.syntax);
        EXPECT_TRUE(field.writeValue(out.stream()));
        EXPECT_EQ(out.text(), c.expected);

        GvMFString list;
        list.setValue(GString(c.text));
        StreamOutput listOut(c.syntax);
        EXPECT_TRUE(list.writeElement(listOut.stream(), 0));
        EXPECT_EQ(listOut.text(), c.listExpected != nullptr ? c.listExpected : c.expected);
    }
}

TEST(GvStringFields, ReadingStreamIsRefused)
{
    const TempFile file("\"x\"");
    AStream stream(file.widePath().text(), "r");
    GvSFString single;
    single.setValue(L"keep");
    GvMFString list;
    list.setValue(GString(L"keep"));
    EXPECT_FALSE(single.writeValue(stream));
    EXPECT_FALSE(list.writeElement(stream, 0));
    EXPECT_TRUE(single.getValue().equalsText(L"keep"));
}

TEST(GvStringFields, TextConversionFiresOnlyForTheSingleValue)
{
    int fired = 0;
    GvSFString single;
    // The connection counts through the address of fired, which is declared before the field and
    // so outlives it.
    single.addConnection(new CountingConnection(&fired));
    // The text is taken as it stands: the outer blanks stay, and the quotes are neither parsed nor
    // escaped, here and on the way back through toText.
    EXPECT_TRUE(single.fromText(L" spaced \"text\" "));
    EXPECT_TRUE(single.getValue().equalsText(L" spaced \"text\" "));
    EXPECT_FALSE(single.isDefault());
    EXPECT_EQ(fired, 1);
    GString text;
    EXPECT_TRUE(single.toText(text));
    EXPECT_TRUE(text.equalsText(L" spaced \"text\" "));

    fired = 0;
    GvMFString list;
    list.setValues(2, std::vector<const wchar_t*>{L"a", L"b"}.data());
    list.setDefault(true);
    list.addConnection(new CountingConnection(&fired));
    // Setting one element from text just stores it. The default flag raised above stays up and the
    // connection is not called, unlike the single field, whose flag dropped and whose connection
    // fired once.
    EXPECT_TRUE(list.elementFromText(L"changed", 1));
    EXPECT_TRUE(list[1].equalsText(L"changed"));
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(list.isDefault());
    EXPECT_TRUE(list.elementToText(text, 1));
    EXPECT_TRUE(text.equalsText(L"changed"));
}

// Strings cannot be blended, so interpolate picks an end: at 0.49 the first value, at 0.5 already
// the second. It returns 1 for a single field, while a list refuses with -1.
TEST(GvStringFields, InterpolateSwitchesAtOneHalf)
{
    GvSFString a;
    GvSFString b;
    a.setValue(L"a");
    b.setValue(L"b");
    GvSFString result;
    EXPECT_EQ(result.interpolate(&a, &b, 0.49f), 1);
    EXPECT_TRUE(result.getValue().equalsText(L"a"));
    EXPECT_FALSE(result.isDefault());
    result.interpolate(&a, &b, 0.5f);
    EXPECT_TRUE(result.getValue().equalsText(L"b"));

    GvMFString list;
    EXPECT_EQ(list.interpolate(&list, &list, 0.5f), -1);
}

TEST(GvStringFields, ListSetters)
{
    GvMFString list;
    // A null pointer in the array becomes an empty element instead of being dropped, so the count
    // stays 3. The temporary vector ends with this statement, so the pointer array is valid just
    // for the call.
    list.setValues(3, std::vector<const wchar_t*>{L"x", nullptr, L"z"}.data());
    ASSERT_EQ(list.getCount(), 3);
    EXPECT_TRUE(list[1].isEmpty());

    // The list's own element may be the source of the one-string form.
    list.setValue(list[2]);
    ASSERT_EQ(list.getCount(), 1);
    EXPECT_TRUE(list[0].equalsText(L"z"));

    GvMFString other;
    other.assign(list);
    ASSERT_EQ(other.getCount(), 1);
    EXPECT_TRUE(other[0].equalsText(L"z"));

    int fired = 0;
    other.addConnection(new CountingConnection(&fired));
    other.setDefault(true);
    // The append ends the default state and the list counts as changed, yet no connection is told:
    // fired stays 0.
    other.appendWithoutTouch(GString(L"more"));
    EXPECT_EQ(other.getCount(), 2);
    EXPECT_FALSE(other.isDefault());
    EXPECT_TRUE(other.isChanged());
    EXPECT_EQ(fired, 0);

    // The caller owns the field made for one element. Indexes outside the list, here 2 and -1 for
    // two elements, give null.
    std::unique_ptr<GvSField> element(other.getElementField(1));
    ASSERT_NE(element, nullptr);
    EXPECT_TRUE(static_cast<GvSFString&>(*element).getValue().equalsText(L"more"));
    EXPECT_EQ(other.getElementField(2), nullptr);
    EXPECT_EQ(other.getElementField(-1), nullptr);
}

TEST(GvStringFields, LongListsJoinIntoOneText)
{
    // Elements of changing length, long ones before short ones, so that no text of one survives into
    // the next.
    GvMFString list;
    std::wstring expected = L"[";
    for (int32_t i = 0; i < 4000; ++i) {
        // Lengths follow i * 37 modulo 300: i = 8 gives 296 characters and i = 9 gives 33. The
        // first value is empty, so the joined text begins with a bracket directly followed by a
        // comma.
        const std::wstring value(size_t((i * 37) % 300), wchar_t(L'a' + i % 26));
        list.appendWithoutTouch(GString(value.c_str()));
        expected += (i > 0 ? L", " : L"") + value;
    }
    expected += L"]";
    GString text;
    EXPECT_TRUE(list.toText(text));
    ASSERT_EQ(text.length(), int32_t(expected.size()));
    EXPECT_TRUE(std::wstring(text.text(), expected.size()) == expected);
}

TEST(GvStringFields, FindParameter)
{
    struct Case {
        std::vector<const wchar_t*> entries;
        bool found;
        const wchar_t* value;
    };
    // The name must be followed by = or by the end of the entry, so speedUp=1 is no match for
    // speed. The first match wins: "speed=" gives an empty value although speed=9 follows. The
    // first = splits, so speed=a=b gives a=b. Without a match the caller's value is left alone.
    const Case cases[] = {
        {{L"speedUp=1", L"speed=3"}, true, L"3"},
        {{L"speed"}, true, L""},
        {{L"speedUp=1"}, false, L"untouched"},
        {{}, false, L"untouched"},
        {{L"speed=", L"speed=9"}, true, L""},
        {{L"speed=a=b"}, true, L"a=b"},
    };
    for (const Case& c : cases) {
        GvMFString list;
        list.setValues(int32_t(c.entries.size()), c.entries.data());
        GString value(L"untouched");
        EXPECT_EQ(list.findParameter(L"speed", value), c.found);
        EXPECT_TRUE(value.equalsText(c.value)) << utf8(value.text());
    }
}

TEST(GvStringFields, Automation)
{
    GvSFString single;
    EXPECT_EQ(single.automationSetValue(L"text"), S_OK);
    BSTR out = nullptr;
    EXPECT_EQ(single.automationGetValue(&out), S_OK);
    EXPECT_STREQ(out, L"text");
    SysFreeString(out);

    GvMFString list;
    EXPECT_EQ(list.automationSet1Value(2, L"third"), S_OK);  // grows to 3
    int32_t size = 0;
    list.automationGetSize(&size);
    EXPECT_EQ(size, 3);
    EXPECT_TRUE(list[0].isEmpty());

    // An index one past the end gives S_FALSE and no string. S_FALSE passes SUCCEEDED, so a caller
    // has to compare with S_OK to know whether it got a value.
    out = nullptr;
    EXPECT_EQ(list.automationGet1Value(3, &out), S_FALSE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(list.automationGet1Value(2, &out), S_OK);
    EXPECT_STREQ(out, L"third");
    SysFreeString(out);

    // Null from the start, so that the two entries past the clip can be told from written ones.
    // The loop below may free them too, since SysFreeString accepts null.
    BSTR many[5] = {};
    EXPECT_EQ(list.automationGetValue(5, many), S_OK);  // clipped to the three elements
    EXPECT_STREQ(many[2], L"third");
    EXPECT_EQ(many[3], nullptr);
    for (BSTR text : many)
        SysFreeString(text);

    BSTR in[2] = {SysAllocString(L"p"), SysAllocString(L"q")};
    EXPECT_EQ(list.automationSetValue(2, in), S_OK);
    EXPECT_EQ(list.getCount(), 2);
    EXPECT_TRUE(list[1].equalsText(L"q"));
    for (BSTR text : in)
        SysFreeString(text);
}

TEST(GvStringFields, FileLocationListRecordsWhereItWasRead)
{
    GvTextParser parser;
    parser.sourceName = L"shaders.wrl";
    parser.setInputString(L"[ \"a.fx\" \"b.fx\" ]");
    GvMFStringWithFileLocation list;
    ASSERT_TRUE(list.readValue(parser));
    EXPECT_EQ(list.getCount(), 2);
    EXPECT_TRUE(list.getLocation().equalsText(L"shaders.wrl:  1"));
}

TEST(GvStringFields, FileLocationListEscapesLongX3domSources)
{
    // A shader source of any length stays escaped, so that "<" and "&&" cannot break the page.
    for (const int32_t length : {299, 300, 4000}) {
        SCOPED_TRACE(length);
        GString source;
        for (int32_t i = 0; i < length; ++i)
            source.appendChar(i == 0 ? L'<' : L'x');
        GvMFStringWithFileLocation list;
        list.setValue(source);
        for (const AStream::Syntax syntax : {AStream::kX3dom, AStream::kXml}) {
            StreamOutput out(syntax);
            EXPECT_TRUE(list.writeElement(out.stream(), 0));
            // The leading < grows to four characters and the rest stays: length 300 gives &lt;,
            // 299 x and the two quotes, 305 characters in all.
            EXPECT_EQ(out.text(), "\"&lt;" + std::string(size_t(length - 1), 'x') + "\"");
        }
    }
}

struct RoundTripCase {
    const char* label;
    std::function<GvField*()> make;  // a field of the class, value set
};

GvMFString* stringList(GvMFString* list, std::vector<const wchar_t*> texts)
{
    list->setValues(int32_t(texts.size()), texts.data());
    return list;
}

// The value as comparable text; list elements one per line, so that element borders count.
std::string valueText(const GvField& field)
{
    GString text;
    // The cast gives null for a single field, which then takes the short way below. For a list the
    // count leads: an empty list gives 0 and one line end, a list holding one empty string gives 1
    // and two.
    if (const auto* list = rtCast<GvMField>(&field)) {
        std::string all = std::to_string(list->getCount()) + "\n";
        for (int32_t i = 0; i < list->getCount(); ++i) {
            list->elementToText(text, i);
            all += stringToUtf8(text) + "\n";
        }
        return all;
    }
    field.toText(text);
    return stringToUtf8(text);
}

TEST(GvStringFields, ClassicWriteReadsBackEqual)
{
    const RoundTripCase cases[] = {
        {"SFString plain", [] { auto* f = new GvSFString; f->setValue(L"hello world"); return f; }},
        {"SFString empty", [] { return new GvSFString; }},
        {"SFString escapes", [] { auto* f = new GvSFString; f->setValue(L"a \"q\" \\ b"); return f; }},
        {"SFString line break", [] { auto* f = new GvSFString; f->setValue(L"one\ntwo\n"); return f; }},
        {"SFString non-ASCII", [] { auto* f = new GvSFString; f->setValue(L"caf\u00e9 \u4e16 # , ] }"); return f; }},
        {"SFUrl", [] { auto* f = new GvSFUrl; f->setValue(L"http://example.org/a b.wrl#view"); return f; }},
        {"MFString empty", [] { return new GvMFString; }},
        {"MFString one", [] { return stringList(new GvMFString, {L"only"}); }},
        {"MFString many", [] { return stringList(new GvMFString, {L"a", L"", L"b \"c\"", L"d\\e", L"f", L"g"}); }},
        {"MFUrl", [] { return stringList(new GvMFUrl, {L"x.wrl", L"http://example.org/x.wrl"}); }},
        {"MFStringWithFileLocation",
         [] { return stringList(new GvMFStringWithFileLocation, {L"javascript: a = \"b\";", L"c.js"}); }},
    };
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::unique_ptr<GvField> original(c.make());
        StreamOutput out(AStream::kClassic);
        ASSERT_TRUE(original->writeValue(out.stream()));
        const std::string written = out.text();

        std::unique_ptr<GvField> copy(original->clone());
        // A single field stores the two brackets themselves, since its fromText takes text
        // verbatim. A readValue that did nothing would then fail the comparison below.
        copy->fromText(L"[]");  // something other than the value
        RecordingReporter reporter;
        GvTextParser parser;
        parser.reporter = &reporter;
        parser.setInputText(stringFromUtf8(written));
        EXPECT_TRUE(copy->readValue(parser)) << written;
        EXPECT_TRUE(reporter.errors().empty()) << written;
        wchar_t rest = 0;
        // The value must use up its whole text. A reader that stopped early, for example at an
        // escaped quote, would leave characters behind.
        EXPECT_FALSE(parser.nextChar(rest)) << written;
        EXPECT_EQ(valueText(*copy), valueText(*original)) << written;
    }
}

}  // namespace
