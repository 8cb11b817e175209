/*
 * Checks how "." and ".." segments in URLs are resolved, first through the C++ function alone and
 * then through escapeUrl in a script, where a flag can turn the step off.
 */
#include <gtest/gtest.h>

#include <string>

#include "ScriptTestSupport.h"
#include "script/VsConversions.h"

namespace {

using testsupport::ScriptFixture;
using testsupport::textOf;

TEST(VsUrlText, DotSegmentsOfThePathAreResolved)
{
    // A rooted path cannot climb above its root, so "/x/../../y" becomes "/y", while a relative
    // one keeps the steps left over: "a/b/../../../x" gives "../x". A final ".." or "." leaves a
    // trailing slash, empty segments survive, and backslashes do not separate segments.
    struct Case {
        const wchar_t* url;
        const wchar_t* resolved;
    } cases[] = {
        {L"http://host/a/./b/../c.wrl", L"http://host/a/c.wrl"},
        {L"http://host/a/b/..", L"http://host/a/"},
        {L"http://host/../a", L"http://host/a"},
        {L"http://host/a/./", L"http://host/a/"},
        {L"http://host", L"http://host"},
        {L"/x/../../y", L"/y"},
        {L"a/b/../../../x", L"../x"},
        {L"../../x", L"../../x"},
        {L"./a//b", L"a//b"},
        {L"file:/dir/sub/../f.js", L"file:/dir/f.js"},
        // The query and the fragment are no path.
        {L"a/../b?p=../q#./r", L"b?p=../q#./r"},
        {L"c:\\dir\\..\\f", L"c:\\dir\\..\\f"},
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(vsResolveUrlDotSegments(c.url), c.resolved) << c.url;
}

TEST(VsUrlText, EscapeUrlResolvesThePathUnlessFlag8AsksNotTo)
{
    // Without an argument the path is resolved and the percent sign escaped, so the segment "a b"
    // is gone from the result. Flag 8 alone keeps the segments but also leaves "%" as it is;
    // adding 64 brings its escaping back.
    struct Case {
        const wchar_t* expression;
        const wchar_t* result;
    } cases[] = {
        {L"'http://h/a b/../c%'.escapeUrl()", L"http://h/c%25"},
        {L"'http://h/a b/../c%'.escapeUrl(8)", L"http://h/a%20b/../c%"},
        {L"'http://h/a/./c%'.escapeUrl(64 + 8)", L"http://h/a/./c%25"},
    };
    for (const Case& c : cases) {
        ScriptFixture s(std::wstring(L"function f() { return ") + c.expression + L"; }");
        ASSERT_TRUE(s.compiled) << s.reporter.all();
        EXPECT_EQ(textOf(s.call(L"f")), c.result) << c.expression;
    }
}

}  // namespace
