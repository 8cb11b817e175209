/*
 * Checks the string methods of scripts, the formatting constructor of SFString and assignment to
 * single characters. Most cases are a table of script expressions, each compiled into a function
 * of its own, run, and compared as text. The formatter's length limit and the element assignment
 * are exercised by calling the C++ code directly, because there the limit and the read-only flag
 * can be set at will.
 */
#include <gtest/gtest.h>

#include <string>

#include "ScriptTestSupport.h"

namespace {

using testsupport::Level;
using testsupport::ScriptFixture;
using testsupport::textOf;

// The result is turned into text, so a number 97 and a string "97" look alike here, as do
// undefined and the string "undefined". The compile check is an EXPECT because an ASSERT cannot be
// used in a function that returns a value.
std::wstring evaluate(const std::wstring& expression)
{
    ScriptFixture s(L"function f() { return " + expression + L"; }");
    EXPECT_TRUE(s.compiled) << s.reporter.all();
    return textOf(s.call(L"f"));
}

// Index rules in the first rows: substring swaps reversed bounds, so (4, 1) takes positions 1 to
// 3, and it clips an end past the text. charAt outside the text gives an empty string and
// charCodeAt gives -1. A negative start for lastIndexOf acts as if none was given. replace changes
// every match and resumes behind it, so 'aaa' with 'aa' to 'b' gives 'ba'.
TEST(VsSFStringMethods, MethodsOnPlainStrings)
{
    struct Case {
        const wchar_t* expression;
        const wchar_t* result;
    } cases[] = {
        {L"'abcdef'.substring(4, 1)", L"bcd"},
        {L"'abcdef'.substring(1, 4)", L"bcd"},
        {L"'abc'.substring(3)", L""},
        {L"'abc'.substring(1, 99)", L"bc"},
        {L"'abc'.charAt(-1)", L""},
        {L"'abc'.charAt(1)", L"b"},
        {L"'abc'.charCodeAt(3)", L"-1"},
        {L"'abc'.charCodeAt(0)", L"97"},
        {L"'abc'.indexOf('', 3)", L"-1"},
        {L"'abcabc'.indexOf('c', 3)", L"5"},
        {L"'abcabc'.lastIndexOf('a')", L"3"},
        {L"'abcabc'.lastIndexOf('a', -5)", L"3"},
        {L"'abcabc'.lastIndexOf('a', 2)", L"0"},
        {L"'aXbXc'.replace('X', '--')", L"a--b--c"},
        {L"'aaa'.replace('aa', 'b')", L"ba"},
        {L"'AbC'.toLowerCase()", L"abc"},
        {L"'AbC'.toUpperCase()", L"ABC"},
        {L"'abc'.encodeHex()", L"616263"},
        {L"'616263'.decodeHex()", L"abc"},
        {L"'616'.decodeHex()", L"undefined"},
        {L"'6g'.decodeHex()", L"undefined"},
        {L"'\\u00e9'.toUTF8().length", L"2"},
        {L"'\\u00e9'.toUTF8().fromUTF8()", L"\u00e9"},
        {L"''.fromCharCode(72, 105)", L"Hi"},
        {L"''.fromCharCode(65536 + 65)", L"\U00010041"},
        {L"''.fromCharCode(1114112 + 65)", L"A"},
        {L"'a b<%'.escapeUrl()", L"a%20b%3C%25"},
        {L"'a b<%'.escapeUrl(0)", L"a%20b%3C%"},
        {L"'\u00e9/x'.escapeUrl()", L"%C3%A9/x"},
        {L"'a%20b%3c%zz%'.unescapeUrl()", L"a b<%zz%"},
        {L"'%C3%A9%E9'.unescapeUrl()", L"\u00e9\u00e9"},
        {L"'abc'.length", L"3"},
        {L"new SFString('abc')[1]", L"b"},
        {L"new SFString('abc')[3]", L"undefined"},
    };
    for (const Case& c : cases) EXPECT_EQ(evaluate(c.expression), c.result) << c.expression;
}

TEST(VsSFStringMethods, ConstructorFormatsOnlyTextConversions)
{
    // Width, left alignment and precision work for %s, and %% gives one percent sign. A %s without
    // an argument becomes empty, other conversions stay in the text unchanged, and eight values
    // after the format give an empty string. A lone number is converted to text.
    struct Case {
        const wchar_t* expression;
        const wchar_t* result;
    } cases[] = {
        {L"new SFString('a%sb', 1)", L"a1b"},
        {L"new SFString('[%-3s]', 'a')", L"[a  ]"},
        {L"new SFString('[%3s|%.1s]', 'a', 'xyz')", L"[  a|x]"},
        {L"new SFString('%s%s%s', 'a')", L"a"},
        {L"new SFString('100%% %s', 'x')", L"100% x"},
        {L"new SFString('%n%d%x', 1)", L"%n%d%x"},
        {L"new SFString('%s', 1, 2, 3, 4, 5, 6, 7, 8)", L""},
        {L"new SFString(12)", L"12"},
        {L"new SFString()", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(evaluate(c.expression), c.result) << c.expression;
    // The result is cut at the format's length plus 100 per argument.
    EXPECT_EQ(vsFormatStrings(L"%999999s", nullptr, 0, 10).length(), 10);
    const GString texts[] = {GString(L"abcdef")};
    // The full result would be "<abcdef>"; the limit of 4 counts the literal characters too and
    // leaves "<abc".
    EXPECT_STREQ(vsFormatStrings(L"<%s>", texts, 1, 4).text(), L"<abc");
}

TEST(VsSFStringMethods, BadArgumentsGiveUndefined)
{
    ScriptFixture s(L"function f() { return 'abc'.charAt('x'); }");
    ASSERT_TRUE(s.compiled);
    EXPECT_EQ(textOf(s.call(L"f")), L"undefined");
    EXPECT_TRUE(s.reporter.saw(Level::Error, L"bad argument value 0, integer Number expected")) << s.reporter.all();
}

TEST(VsSFStringMethods, ElementAssignmentWritesOneCharacterAndRefusesReadOnlyStrings)
{
    testsupport::RecordingReporter reporter;
    testsupport::ReportingContext reporting(&reporter);
    VsContext& context = reporting.context;
    // holder owns the string; the plain pointer taken from it must not outlive it.
    VsExprRef holder(new VsSFString(L"abc"));
    auto* string = static_cast<VsSFString*>(holder.get());
    VsValue out;
    // Position 1 receives the X of "XY"; the rest is dropped, so the length of the string never
    // changes.
    string->setElement(out, testsupport::text(L"XY"), 1, context);
    EXPECT_STREQ(string->text().text(), L"aXc");
    string->setElement(out, testsupport::text(L""), 0, context);
    EXPECT_STREQ(string->text().text(), L"aXc");
    string->setElement(out, testsupport::text(L"Z"), 3, context);
    string->setReadOnly(true);
    // A separate value takes the refused result, so that nothing left in out by the earlier calls
    // can be mistaken for it.
    VsValue refused;
    string->setElement(refused, testsupport::text(L"Z"), 0, context);
    EXPECT_EQ(refused.tag(), VsTag::Undefined);
    EXPECT_STREQ(string->text().text(), L"aXc");
    // Three of the four assignments change nothing, but the message appears twice: one of them
    // passes in silence.
    EXPECT_EQ(reporter.count(Level::Error, L"script error: can not assign to readonly variable in "), 2u);
}

}  // namespace
