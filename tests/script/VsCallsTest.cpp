/*
 * Runs small scripts through the interpreter and checks how functions are called, how built-ins
 * are evaluated and how members are resolved. A ScriptFixture compiles one source text, a test
 * calls a function in it by name, and the outcome is read from the returned value, the lines its
 * browser collected and the messages its reporter recorded. Several tests turn on limits: a call
 * refused for depth or by the stop flag leaves an error, and the code around it carries on. A few
 * tests build expression objects by hand to reach results a script cannot show.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptTestSupport.h"
#include "io/GReporter.h"

namespace {

using testsupport::Level;
using testsupport::number;
using testsupport::ScriptFixture;
using testsupport::text;

// Each printed line already carries its newline, so joining them without a separator keeps both
// order and line breaks.
std::wstring printedLines(const ScriptFixture& fixture)
{
    std::wstring all;
    for (const std::wstring& line : fixture.browser.printed) all += line;
    return all;
}

// print('extra') would leave a line of its own if it were evaluated; since f has one parameter,
// only the 1 is printed.
TEST(VsCalls, ArgumentsFillParametersInOrderAndExtraOnesAreNotEvaluated)
{
    ScriptFixture s(L"function f(a) { print(a); } function g() { f(1, print('extra')); }");
    ASSERT_TRUE(s.compiled);
    s.call(L"g");
    EXPECT_EQ(printedLines(s), L"1\n");
}

// The missing argument still reads as undefined and the function goes on. The error names the
// variable, the function and the script name given to the fixture.
TEST(VsCalls, ReadingAParameterThatWasNotPassedIsReported)
{
    ScriptFixture s(L"function f(a, b) { print(b); } function g() { f(1); }", L"Clock");
    ASSERT_TRUE(s.compiled);
    s.call(L"g");
    EXPECT_EQ(printedLines(s), L"undefined\n");
    ASSERT_EQ(s.errors().size(), 1u) << s.reporter.all();
    EXPECT_EQ(s.errors()[0], L"Use of uninitialized local var b in function f() in Script Clock\n");
}

TEST(VsCalls, EndlessRecursionIsRefusedAtDepth501AndTheOuterCallsReturn)
{
    // Each f makes a single call, so there is just one refusal. It does not abort the run: the
    // calls return one by one and g reaches its print.
    ScriptFixture s(L"function f() { f(); } function g() { f(); print('after'); }");
    ASSERT_TRUE(s.compiled);
    s.call(L"g");
    // g runs at depth 1, f at 2 .. 501; the call made at depth 501 is the one refused.
    ASSERT_EQ(s.errors().size(), 1u) << s.reporter.all();
    EXPECT_EQ(s.errors()[0], L"To deep function call recursion 501 in function f()\n");
    EXPECT_EQ(printedLines(s), L"after\n");
}

TEST(VsCalls, RecursionNestedInStatementsStillReachesTheCallLimitFirst)
{
    // Each level nests an if, a return and an operator around its call: the evaluation bound leaves room
    // for that, so the refusal is still the call limit's, at depth 501.
    ScriptFixture s(L"function f(n) { if (n >= 0) { return f(n + 1) + 0; } }");
    // The argument grows by one at each level, so n >= 0 stays true and nothing in the script
    // itself ends the recursion.
    ASSERT_TRUE(s.compiled);
    s.call(L"f", {number(0)});
    EXPECT_EQ(s.reporter.count(Level::Error, L"To deep function call recursion 501 in function f()"), 1u)
        << s.reporter.all();
}

TEST(VsCalls, ReturnValuesComeBackThroughEveryLevel)
{
    struct Case {
        const wchar_t* source;
        double argument;
        double expected;
    };
    // In the second row f(3) sets m to 30 and then calls f(2), which sets its own m to 20, and so
    // on down to 0. With one shared m the result would be 0 instead of 30. The third row
    // multiplies 5, 4, 3 and 2 on the way back to 120.
    const Case cases[] = {
        {L"function f(n) { if (n == 0) return 1; return f(n - 1); }", 3, 1},
        // Each invocation keeps its own local across the inner call.
        {L"function f(n) { var m = n * 10; if (n > 0) f(n - 1); return m; }", 3, 30},
        {L"function f(n) { if (n <= 1) return 1; return n * f(n - 1); }", 5, 120},
    };
    for (const Case& c : cases) {
        ScriptFixture s(c.source);
        ASSERT_TRUE(s.compiled) << s.reporter.all();
        const VsValue result = s.call(L"f", {number(c.argument)});
        // The tag is checked first and ends the test on a mismatch, so number() is read only from
        // a value that is a number.
        ASSERT_EQ(result.tag(), VsTag::Number) << c.source;
        EXPECT_EQ(result.number(), c.expected) << c.source;
        EXPECT_TRUE(s.errors().empty()) << s.reporter.all();
    }
}

TEST(VsCalls, EachInvocationKeepsItsOwnSlots)
{
    // The inner call's parameter does not overwrite the outer one's.
    ScriptFixture s(L"function f(a, b) { if (b) f('inner', 0); print(a); }");
    ASSERT_TRUE(s.compiled);
    s.call(L"f", {text(L"outer"), number(0)});
    EXPECT_EQ(printedLines(s), L"outer\n");
}

TEST(VsCalls, ArgumentCountMismatchIsWarnedOnlyWhileTheReporterEchoes)
{
    // A new fixture for each setting keeps the warnings of one pass out of the other.
    for (const bool echo : {false, true}) {
        ScriptFixture s(L"function f(a) { } function g() { f(1, 2); }");
        ASSERT_TRUE(s.compiled);
        s.reporter.setEchoErrorsAsStatus(echo);
        s.call(L"g");
        // A call the Script starts (no running call) is never warned about.
        s.call(L"f", {number(1), number(2)});
        // In the message #2 is the number of arguments passed and 1 the number of parameters f
        // declares. The location is g, the caller, rather than f.
        const std::vector<std::wstring> expected =
            echo ? std::vector<std::wstring>{L"script error:  argument count #2  mismatch for function f with 1 "
                                             L"arguments not defined in function g()\n"}
                 : std::vector<std::wstring>{};
        EXPECT_EQ(s.warnings(), expected) << "echo " << echo;
    }
}

TEST(VsCalls, LocationTextNamesTheFunctionTheScriptAndWhereItCameFrom)
{
    struct Case {
        const wchar_t* sourceName;
        const wchar_t* defName;
        const wchar_t* location;
        bool withHost;
        const wchar_t* expected;
    };
    // The rows show the order of choice: the source name wins over the DEF name, the DEF name is
    // used when there is no source name, and with neither the Script part is left out. An empty
    // location drops the parentheses. Without a host only the function is named, even though a
    // source name was given.
    const Case cases[] = {
        {L"Clock", L"DEFNAME", L"clock.js", true, L"function tick() in Script Clock (clock.js)"},
        {nullptr, L"Timer", L"", true, L"function tick() in Script Timer"},
        {nullptr, L"", L"world.wrl line 3", true, L"function tick() (world.wrl line 3)"},
        {L"Clock", L"", L"clock.js", false, L"function tick()"},
    };
    for (const Case& c : cases) {
        // Reading the parameter that is never passed is just a way to raise one error, whose text
        // ends with the location under test.
        ScriptFixture s(L"function tick(a) { a; }", c.sourceName);
        ASSERT_TRUE(s.compiled);
        s.host.defName = c.defName;
        s.host.location = c.location;
        // The context is built here, not by the fixture, so that one row can run with no host at
        // all.
        VsContext context(c.withHost ? &s.host : nullptr);
        s.callIn(context, L"tick", {});
        ASSERT_EQ(s.errors().size(), 1u) << s.reporter.all();
        EXPECT_EQ(s.errors()[0], std::wstring(L"Use of uninitialized local var a in ") + c.expected + L"\n");
    }
}

TEST(VsCalls, ErrorsGoToTheProgramsReporterNotTheProcessWideOne)
{
    // Declared before the fixture and so destroyed after it, which keeps the reporter alive for as
    // long as the program holds its pointer.
    testsupport::RecordingReporter sessionReporter;
    ScriptFixture s(L"function f(a) { a; }");
    ASSERT_TRUE(s.compiled);
    s.program.setReporter(&sessionReporter);
    s.call(L"f");
    EXPECT_TRUE(s.errors().empty());
    EXPECT_EQ(sessionReporter.errors().size(), 1u);
}

TEST(VsCalls, StopFlagRefusesCallsAtOnce)
{
    ScriptFixture s(L"function f() { print('ran'); }");
    ASSERT_TRUE(s.compiled);
    // The flag is set before the call, so f is refused on entry and its print never runs.
    s.browser.scriptStop.store(true);
    s.call(L"f");
    EXPECT_TRUE(s.browser.printed.empty());
    ASSERT_EQ(s.errors().size(), 1u);
    EXPECT_NE(s.errors()[0].find(L"script error: script stopped"), std::wstring::npos);
}

TEST(VsCalls, StopFlagSetWhileRunningEndsAnExponentialRecursion)
{
    // Two recursive calls per level would run 2^500 calls; once the flag is set every pending call is
    // refused and the run returns.
    ScriptFixture s(L"function f() { f(); f(); }");
    ASSERT_TRUE(s.compiled);
    // The hook sets the flag at the first depth error, when the first descent has reached the
    // limit. From then on the second f() of each waiting level is refused as stopped, so the depth
    // message appears once and the run unwinds quickly.
    s.reporter.onRecord = [&](const testsupport::Record& record) {
        if (record.text.find(L"To deep") != std::wstring::npos) s.browser.scriptStop.store(true);
    };
    s.call(L"f");
    EXPECT_EQ(s.reporter.count(Level::Error, L"To deep function call recursion"), 1u);
    EXPECT_GT(s.reporter.count(Level::Error, L"script stopped"), 0u);
}

TEST(VsCalls, NestingDeeperThanTheEvaluationBoundGivesTheDepthMessage)
{
    // A member chain parses with a flat parser stack but evaluates one nested level per member: far deeper
    // than any thread's stack holds unless the evaluation is bounded.
    std::wstring source = L"function f(x) { x";
    // This builds x.a.a.a with 100000 members, all inside a single function call, so the limit on
    // call depth alone would not catch it.
    for (int i = 0; i < 100000; ++i) source += L".a";
    source += L"; print('done'); }";
    ScriptFixture s(source);
    ASSERT_TRUE(s.compiled) << s.reporter.all();
    s.call(L"f", {number(1)});
    EXPECT_EQ(s.reporter.count(Level::Error, L"To deep function call recursion"), 1u);
    // Only the statement with the chain is given up; the next one in the same function still runs.
    EXPECT_EQ(printedLines(s), L"done\n");
}

TEST(VsBuiltins, GlobalFunctionsByNameAndCount)
{
    struct Case {
        const wchar_t* expression;
        const wchar_t* printed;
    };
    // Some rows differ only in detail. parseFloat goes through single precision and prints
    // 3.141590118408203, while parseDouble keeps 3.14159. Math.round(a) takes -2.5 up to -2, but
    // with a digit count, even 0, it goes away from zero to -3. An integer too large is held at
    // 2147483647, and Math.max with one argument is undefined.
    const Case cases[] = {
        {L"parseInt('12abc')", L"12"},
        {L"parseInt('ff', 16)", L"255"},
        {L"parseInt('0x1A', 0)", L"26"},
        {L"parseInt(' -42')", L"-42"},
        {L"parseInt('99999999999')", L"2147483647"},
        {L"parseInt('zz')", L"0"},
        {L"parseFloat('3.14159')", L"3.141590118408203"},
        {L"parseDouble('3.14159')", L"3.14159"},
        {L"parseFloat('x')", L"0"},
        {L"toFloat(0.1)", L"0.1000000014901161"},
        {L"escape('a b&c')", L"a%20b%26c"},
        {L"unescape('%zz')", L"%zz"},
        {L"unescape('%u263A%41')", L"\x263A" L"A"},
        {L"toString(12)", L"12"},
        {L"'abc'.length", L"3"},
        {L"'abc'.toString()", L"abc"},
        {L"'abc'.getType()", L"SFString"},
        {L"escape('x').flushRoute()", L"1"},
        {L"Math.round(2.5)", L"3"},
        {L"Math.round(a)", L"-2"},
        {L"Math.round(1.2345, 2)", L"1.23"},
        {L"Math.round(a, 0)", L"-3"},
        {L"Math.max(1, 2)", L"2"},
        {L"Math.min(1, 2)", L"1"},
        {L"Math.pow(2, 10)", L"1024"},
        {L"Math.abs(a)", L"2.5"},
        {L"Math.isNan(Math.sqrt(-1))", L"1"},
        {L"Math.isFinite(Math.log(0))", L"0"},
        {L"Math.logb(8)", L"3"},
        {L"Math.MATH_exp(0)", L"1"},
        {L"Math.PI", L"3.141592653589793"},
        {L"Math.SQRT1_2", L"0.7071067811865476"},
        {L"Math.nothing", L"undefined"},
        {L"Math.max(1)", L"undefined"},
    };
    for (const Case& c : cases) {
        ScriptFixture s(std::wstring(L"function f(a) { print(") + c.expression + L"); }");
        ASSERT_TRUE(s.compiled) << s.reporter.all();
        // The expressions see this number as a, which gives them a negative value to work on.
        s.call(L"f", {number(-2.5)});
        EXPECT_EQ(printedLines(s), std::wstring(c.printed) + L"\n") << c.expression;
    }
}

// Each print leaves a trace when its argument is evaluated: a2 is missing because abs reads one
// value, and c2 because an unknown function still evaluates its first argument but not its second.
TEST(VsBuiltins, MathEvaluatesOnlyTheArgumentsItsFunctionReads)
{
    // The first argument always, the second only for the functions of two.
    ScriptFixture s(L"function f() { Math.abs(print('a1'), print('a2')); Math.pow(print('b1'), print('b2'));"
                    L" Math.unknown(print('c1'), print('c2')); }");
    ASSERT_TRUE(s.compiled);
    s.call(L"f");
    EXPECT_EQ(printedLines(s), L"a1\nb1\nb2\nc1\n");
}

TEST(VsBuiltins, EscapeMakesAStringWrapper)
{
    ScriptFixture s(L"");
    VsExprList arguments;
    // ValueExpr stands in for parsed source by yielding a ready value, so the call can be
    // evaluated without compiling a script.
    arguments.append(new testsupport::ValueExpr(text(L"a b")));
    auto* call = new VsFunctionCallByName(L"escape", &arguments);
    // The holder keeps a reference to the call until the test ends; the plain pointer beside it is
    // only for access.
    const VsExprRef holder(call);
    VsContext context(&s.host);
    VsValue out;
    call->evaluate(out, context);
    ASSERT_EQ(out.tag(), VsTag::Object);
    // The result has to be a string object, not a plain text value, yet isString() must still
    // accept it.
    auto* wrapper = dynamic_cast<VsSFString*>(out.object());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_STREQ(wrapper->text().text(), L"a%20b");
    EXPECT_TRUE(out.isString());
}

// Built-ins are looked up by name and argument count together, so print with two arguments is as
// unknown as nothing(). Both are warnings, not errors, and the function runs on past the first.
TEST(VsBuiltins, UnknownFunctionOrCountIsWarnedOnTheScriptsReporter)
{
    ScriptFixture s(L"function f() { print(1, 2); nothing(); }");
    ASSERT_TRUE(s.compiled);
    s.call(L"f");
    const std::vector<std::wstring> expected = {
        L"script error: function print with 2 arguments not defined in function f()\n",
        L"script error: function nothing with 0 arguments not defined in function f()\n",
    };
    EXPECT_EQ(s.warnings(), expected);
    EXPECT_TRUE(s.browser.printed.empty());
}

TEST(VsBuiltins, PrintWithoutABrowserDoesNothing)
{
    ScriptFixture s(L"function f() { print('x'); }");
    ASSERT_TRUE(s.compiled);
    // With no browser there is nowhere to print; the call is dropped without an error or a
    // warning.
    s.host.browser = nullptr;
    s.call(L"f");
    EXPECT_TRUE(s.browser.printed.empty());
    EXPECT_TRUE(s.reporter.records().empty());
}

TEST(VsBuiltins, MathRandomStaysWithinZeroAndOne)
{
    ScriptFixture s(L"function f() { print(Math.random()); }");
    ASSERT_TRUE(s.compiled);
    for (int i = 0; i < 10000; ++i) s.call(L"f");
    ASSERT_EQ(s.browser.printed.size(), 10000u);
    // The bounds start at the opposite ends of the range, so the draws pull them apart: low can
    // only fall and high can only rise.
    double low = 1.0;
    double high = 0.0;
    for (const std::wstring& line : s.browser.printed) {
        const double value = std::stod(line);
        low = std::min(low, value);
        high = std::max(high, value);
    }
    EXPECT_GE(low, 0.0);
    EXPECT_LE(high, 1.0);
    // The draws spread over the range rather than sticking to one value.
    EXPECT_LT(low, 0.01);
    // With 10000 even draws, the chance that none lands in the top or bottom hundredth is about
    // 0.99 to the power 10000, so these two checks do not fail by bad luck.
    EXPECT_GT(high, 0.99);
}

TEST(VsMembers, MathMembersCannotBeAssigned)
{
    ScriptFixture s(L"function f() { Math.PI = 3; print(Math.PI); }");
    ASSERT_TRUE(s.compiled);
    s.call(L"f");
    EXPECT_EQ(printedLines(s), L"3.141592653589793\n");

    // Built by hand with no object expression, the access still finds the Math constant by its
    // name.
    VsMemberAccess pi(nullptr, L"PI", nullptr, nullptr);
    // The object lives on the stack, so this extra reference keeps the count from falling to zero
    // and the object from being deleted as if it were on the heap.
    pi.addRef();
    VsContext context;
    VsValue out;
    // The assignment is dropped: the result is undefined, and evaluating the member afterwards
    // still gives the constant.
    pi.assign(out, VsValue(3.0), context);
    EXPECT_EQ(out.tag(), VsTag::Undefined);
    pi.evaluate(out, context);
    EXPECT_EQ(out.number(), 3.141592653589793);
    // The constant is a plain number, so asking for it as an object gives null.
    EXPECT_EQ(pi.evaluateToObject(context, out), nullptr);
}

TEST(VsMembers, MethodsOnPlainValuesReportTheMissingObject)
{
    // A member or method of a number has no object to ask.
    ScriptFixture t(L"function f() { print((1).x); print((1).m(2)); print((1).toString()); }");
    ASSERT_TRUE(t.compiled) << t.reporter.all();
    t.call(L"f");
    const std::vector<std::wstring> expected = {
        L"script error: Can't get object for member x in function f()\n",
        L"script error: Can't get object for method m in function f()\n",
    };
    EXPECT_EQ(t.errors(), expected);
    // Both failed accesses print undefined and the script goes on; toString() is the exception
    // that works on a plain number.
    EXPECT_EQ(printedLines(t), L"undefined\nundefined\n1\n");
}

TEST(VsMembers, NewOfATypeWithoutAWrapperIsReported)
{
    ScriptFixture s(L"function f() { print(new Foo()); print(new SFVec3f().getType()); }");
    ASSERT_TRUE(s.compiled);
    s.call(L"f");
    EXPECT_EQ(s.reporter.count(Level::Error, L"new of an undefined class in function f()"), 1u) << s.reporter.all();
    // Only part of the output is checked, because the line printed for new Foo() comes first;
    // finding SFVec3f shows that the statement after the failed new still ran.
    EXPECT_NE(printedLines(s).find(L"SFVec3f"), std::wstring::npos) << printedLines(s);
}

}  // namespace
