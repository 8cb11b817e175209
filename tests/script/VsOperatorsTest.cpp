/*
 * Runs operators through the whole script engine: each case is compiled as the body of a function,
 * called, and judged by its value, the reported errors or the printed lines. The tables cover
 * results, failing operands, assignments and the order of evaluation; the last tests drive
 * expressions to the depth bound. A failing operation reports a message and gives a value, so many
 * cases check both. Each case has a fixture of its own, so errors and prints do not carry over to
 * the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "script/ScriptTestSupport.h"

namespace {

using testsupport::ScriptFixture;
using testsupport::textOf;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The value of one expression, returned by a function of its own.
struct Evaluated {
    // The fixture must be declared before value: members are initialised in the order of their
    // declaration, and value is the result of a call into the fixture. The name Ops is what the
    // messages end with, as in "in function f() in Script Ops".
    explicit Evaluated(const std::wstring& expression)
        : fixture(L"function f() { return " + expression + L"; }", L"Ops"), value(fixture.call(L"f")) {}
    ScriptFixture fixture;
    VsValue value;
};

// Relations and logical operators give the numbers 1 and 0, not one of their operands: 0 || 5 is
// 1, not 5. None of these cases may report an error.
TEST(VsOperatorsTest, NumberResults) {
    struct Case {
        const wchar_t* expression;
        double result;
    };
    // Two texts, or a number and a text, are ordered as text, so 10 < "9" holds because '1' sorts
    // before '9', while 10 < 9 does not. 1e10 | 0 is 10000000000 - 2 * 4294967296 = 1410065408.
    // NaN makes a relation 0, yet it counts as true for "!".
    const Case cases[] = {
        {L"7 / 2", 3.5},
        {L"7 % 2", 1},
        {L"-7 % 2", -1},
        {L"1 / 0", kInfinity},
        {L"-1 >> 28", 15},
        {L"-1 << 1", 4294967294.0},
        {L"-8 >>> 1", 1073741820.0},
        {L"-8 >>> 0", -8},
        {L"8 >>> 1", 4},
        {L"-8 >> 1", 2147483644.0},
        {L"5 & 3", 1},
        {L"-1 | 0", 4294967295.0},
        {L"6 ^ 3", 5},
        {L"~5", -6},
        {L"-(2 - 5)", 3},
        // Outside the 32-bit range, NaN and the infinities: the pattern modulo 2^32, 0 for the rest.
        {L"1e10 | 0", 1410065408.0},
        {L"4294967301 & 7", 5},
        {L"-2147483649 | 0", 2147483647.0},
        {L"(1 / 0) | 0", 0},
        {L"(0 / 0) | 1", 1},
        {L"~(1e20)", -1661992961.0},  // 1e20 is 1661992960 modulo 2^32
        {L"10 < 9", 0},
        {L"10 < \"9\"", 1},
        {L"\"b\" > \"a\"", 1},
        {L"\"ab\" >= \"abc\"", 0},
        {L"2 <= 2", 1},
        {L"(0 / 0) < 1", 0},
        {L"(0 / 0) >= 1", 0},
        {L"1 == 1", 1},
        {L"\"1\" == 1", 1},
        {L"1 != 2", 1},
        {L"0 || 5", 1},
        {L"3 || 0", 1},
        {L"2 && 5", 1},
        {L"2 && 0", 0},
        {L"0 && 5", 0},
        {L"(1, 2)", 2},
        {L"1 ? 2 : 3", 2},
        {L"0 ? 2 : 3", 3},
        {L"!0", 1},
        {L"!(0 / 0)", 0},
        {L"!\"\"", 1},
        {L"!\"a\"", 0},
        {L"!null", 1},
    };
    for (const Case& c : cases) {
        Evaluated e(c.expression);
        ASSERT_TRUE(e.fixture.compiled) << testing::PrintToString(std::wstring(c.expression));
        // The tag is asserted first, so number() is read just from a value that is a number.
        ASSERT_EQ(e.value.tag(), VsTag::Number) << testing::PrintToString(std::wstring(c.expression));
        EXPECT_EQ(e.value.number(), c.result) << testing::PrintToString(std::wstring(c.expression));
        EXPECT_TRUE(e.fixture.errors().empty()) << testing::PrintToString(std::wstring(c.expression));
    }
}

// -0 and 0 compare equal, so the sign bit has to be looked at. Computing 0 - 0 instead of negating
// would give a positive zero.
TEST(VsOperatorsTest, NegationFlipsTheSignOfZero) {
    Evaluated e(L"-0");
    ASSERT_EQ(e.value.tag(), VsTag::Number);
    EXPECT_TRUE(std::signbit(e.value.number()));
}

TEST(VsOperatorsTest, PlusWithATextMakesAStringObject) {
    struct Case {
        const wchar_t* expression;
        const wchar_t* text;
    };
    // Plus groups from the left: "x" + 1 + 2 makes "x1" and then "x12", while 1 + 2 + "x" adds the
    // numbers to 3 first. A null operand is added as the word undefined.
    const Case cases[] = {
        {L"\"x\" + 1 + 2", L"x12"},
        {L"1 + 2 + \"x\"", L"3x"},
        {L"\"a\" + 1", L"a1"},
        {L"\"a\" + null", L"aundefined"},
        {L"\"\" + 0.5", L"0.5"},
    };
    for (const Case& c : cases) {
        Evaluated e(c.expression);
        ASSERT_EQ(e.value.tag(), VsTag::Object) << testing::PrintToString(std::wstring(c.expression));
        EXPECT_TRUE(e.value.isString());
        EXPECT_EQ(textOf(e.value), c.text);
    }
}

// A null operand gives undefined instead of 0, and does so without a report.
TEST(VsOperatorsTest, UndefinedOperandsOfARelationGiveUndefined) {
    for (const wchar_t* expression : {L"null < 1", L"1 >= null", L"null > \"a\""}) {
        Evaluated e(expression);
        EXPECT_EQ(e.value.tag(), VsTag::Undefined) << testing::PrintToString(std::wstring(expression));
        EXPECT_TRUE(e.fixture.errors().empty());
    }
}

TEST(VsOperatorsTest, FailingOperationsReportAndGoOn) {
    struct Case {
        const wchar_t* expression;
        const wchar_t* message;
        double result;  // NaN: the result is undefined
    };
    // NaN can mark an undefined result because no case in this table expects NaN as a number.
    const double undefined = std::nan("");
    // The messages are compared whole, with their spelling and the final newline, so changing a
    // message in the engine means changing it here. A fractional index is truncated before it is
    // reported: -2.5 appears as -2.
    const Case cases[] = {
        {L"\"a\" - 1", L"Bad numeric operation for this type in function f() in Script Ops\n", undefined},
        {L"null * 2", L"Bad numeric operation for this type in function f() in Script Ops\n", undefined},
        {L"-\"a\"", L"Need numeric expression for unary operator in function f() in Script Ops\n", undefined},
        {L"~null", L"Need numeric expression for unary operator in function f() in Script Ops\n", undefined},
        // The increment is computed, only the store fails: postfix gives the old value, prefix the new one.
        {L"5++", L"script error:++:Cant get variable in function f() in Script Ops\n", 5},
        {L"--5", L"script error:++:Cant get variable in function f() in Script Ops\n", 4},
        {L"\"a\"[-1]", L"Arrary subscript -1 out of range in function f() in Script Ops\n", undefined},
        {L"\"a\"[-2.5]", L"Arrary subscript -2 out of range in function f() in Script Ops\n", undefined},
        {L"\"a\"[\"x\"]", L"Arrary subscript must be number in function f() in Script Ops\n", undefined},
        {L"\"a\"[-1] = 1", L"Arrary subscript out of range in function f() in Script Ops\n", undefined},
        {L"\"a\"[\"x\"] = 1", L"Arrary subscript must be number in function f() in Script Ops\n", undefined},
        {L"\"a\"[-1]++", L"Array subscript out of range in function f() in Script Ops\n", undefined},
        {L"5[0] = 1", L"script error:Bad array variable in function f() in Script Ops\n", undefined},
    };
    for (const Case& c : cases) {
        const std::string name = testing::PrintToString(std::wstring(c.expression));
        Evaluated e(c.expression);
        ASSERT_TRUE(e.fixture.compiled) << name;
        if (std::isnan(c.result)) {
            EXPECT_EQ(e.value.tag(), VsTag::Undefined) << name;
        } else {
            ASSERT_EQ(e.value.tag(), VsTag::Number) << name;
            EXPECT_EQ(e.value.number(), c.result) << name;
        }
        const std::vector<std::wstring> errors = e.fixture.errors();
        // The message may stand anywhere in the list; further errors from the same expression do
        // not fail the case.
        EXPECT_NE(std::find(errors.begin(), errors.end(), c.message), errors.end()) << name;
    }
}

TEST(VsOperatorsTest, IncrementOfANonNumberReportsAndKeepsTheValue) {
    ScriptFixture fixture(L"function f() { var s = \"a\"; s++; return s; }", L"Ops");
    const VsValue value = fixture.call(L"f");
    EXPECT_EQ(textOf(value), L"a");
    // Here the whole list is compared, so exactly one error is expected.
    EXPECT_EQ(fixture.errors(),
              std::vector<std::wstring>{L"Need numeric expression for increment operator in function f() in Script Ops\n"});
}

// Reading an element of a number gives undefined either way; the echo setting decides whether it
// is reported. Storing to such an element is different: the table above expects an error for 5[0]
// = 1 without echoing.
TEST(VsOperatorsTest, ElementOfANonObjectIsReportedOnlyWhileEchoing) {
    {
        Evaluated e(L"5[0]");
        EXPECT_EQ(e.value.tag(), VsTag::Undefined);
        EXPECT_TRUE(e.fixture.errors().empty());
    }
    ScriptFixture fixture(L"function f() { return 5[0]; }");
    // Set before the call, because the error arises while the function runs and not when it is
    // compiled.
    fixture.reporter.setEchoErrorsAsStatus(true);
    EXPECT_EQ(fixture.call(L"f").tag(), VsTag::Undefined);
    EXPECT_EQ(fixture.errors(), std::vector<std::wstring>{L"script error: Bad array variable\n"});
}

TEST(VsOperatorsTest, IncrementAndAssignmentUpdateVariables) {
    struct Case {
        const wchar_t* body;
        double result;
    };
    // The tens digit holds one variable and the units digit the other: after j = i++ from 4, j is
    // 4 and i is 5, giving 45. The longer chains run 6, 4, 12, 3, 1 and 1, 16, 19, 2, 3, 1.
    const Case cases[] = {
        {L"var i = 4; var j = i++; return j * 10 + i;", 45},
        {L"var i = 4; var j = ++i; return j * 10 + i;", 55},
        {L"var i = 4; var j = i--; return j * 10 + i;", 43},
        {L"var i = 4; var j = --i; return j * 10 + i;", 33},
        {L"var x; var y; x = y = 3; return x * 10 + y;", 33},
        {L"var x = 6; x -= 2; x *= 3; x /= 4; x %= 2; return x;", 1},
        {L"var x = 1; x <<= 4; x |= 3; x &= 6; x ^= 1; x >>= 1; return x;", 1},
        {L"var x = -8; x >>>= 1; return x;", 1073741820.0},
        {L"var x = 2; return x += 5;", 7},
    };
    for (const Case& c : cases) {
        ScriptFixture fixture(std::wstring(L"function f() { ") + c.body + L" }");
        ASSERT_TRUE(fixture.compiled) << testing::PrintToString(std::wstring(c.body));
        const VsValue value = fixture.call(L"f");
        ASSERT_EQ(value.tag(), VsTag::Number) << testing::PrintToString(std::wstring(c.body));
        EXPECT_EQ(value.number(), c.result) << testing::PrintToString(std::wstring(c.body));
        EXPECT_TRUE(fixture.errors().empty()) << testing::PrintToString(std::wstring(c.body));
    }
}

// The kind of += follows the current value: "a" += 1 gives the text "a1", and adding "b" gives
// "a1b".
TEST(VsOperatorsTest, CompoundStringAssignmentConcatenates) {
    ScriptFixture fixture(L"function f() { var s = \"a\"; s += 1; s += \"b\"; return s; }");
    EXPECT_EQ(textOf(fixture.call(L"f")), L"a1b");
}

// Each call of g prints once, so the printed lines count the calls.
TEST(VsOperatorsTest, OperandsAreEvaluatedOnlyWhenTheyDecide) {
    struct Case {
        const wchar_t* expression;
        size_t calls;
    };
    // g returns 1, so its value never cuts short an operator by itself; the constant on the left
    // decides whether the right side runs.
    const Case cases[] = {
        {L"0 && g()", 0},
        {L"1 && g()", 1},
        {L"1 || g()", 0},
        {L"0 || g()", 1},
        {L"1 ? 2 : g()", 0},
        {L"0 ? 2 : g()", 1},
        {L"(g(), g())", 2},
        // A compound assignment evaluates its target twice: once to read, once to store.
        {L"a[g()] += 1", 2},
        {L"g() + g() * g()", 3},
    };
    for (const Case& c : cases) {
        ScriptFixture fixture(std::wstring(L"function g() { print(\"g\"); return 1; }"
                                           L"function f() { var a = 0; return ") +
                              c.expression + L"; }");
        ASSERT_TRUE(fixture.compiled) << testing::PrintToString(std::wstring(c.expression));
        // The returned value and the errors are ignored, since a holds a number and the indexed
        // case is there just for its prints.
        fixture.call(L"f");
        EXPECT_EQ(fixture.browser.printed.size(), c.calls) << testing::PrintToString(std::wstring(c.expression));
    }
}

// The index is the later part of the source text but prints first. A script whose array and index
// expressions both have side effects sees this order. print adds the newline to each text.
TEST(VsOperatorsTest, IndexIsEvaluatedBeforeTheArray) {
    ScriptFixture fixture(L"function g(t) { print(t); return 0; }"
                          L"function f() { return g(\"array\")[g(\"index\")]; }");
    fixture.call(L"f");
    EXPECT_EQ(fixture.browser.printed, (std::vector<std::wstring>{L"index\n", L"array\n"}));
}

TEST(VsOperatorsTest, DeepExpressionsAreRefusedInsteadOfOverflowingTheStack) {
    // A left-leaning chain is as deep as it is long, whatever the parser's stack: the refused innermost
    // part gives undefined and the rest goes on.
    std::wstring chain = L"0";
    // Each ||0 wraps everything before it as its left operand, so evaluation has to go down some
    // 50,000 levels before it reaches the first 0.
    for (int i = 0; i < 50000; ++i) chain += L"||0";
    Evaluated e(chain);
    ASSERT_TRUE(e.fixture.compiled);
    ASSERT_EQ(e.value.tag(), VsTag::Number);
    // Undefined || 0 is 0, and the remaining steps keep it at 0, so the result is still a number.
    EXPECT_EQ(e.value.number(), 0);
    const std::vector<std::wstring> errors = e.fixture.errors();
    // The refusal is reported once, where the bound is hit, and not again on each level on the way
    // back.
    ASSERT_EQ(errors.size(), 1u);
    // Position 0 makes rfind a test for the start of the text. What follows the prefix is left
    // open except for the place named at the end.
    EXPECT_EQ(errors.front().rfind(L"To deep function call recursion ", 0), 0u);
    EXPECT_NE(errors.front().find(L" in function f() in Script Ops\n"), std::wstring::npos);
}

TEST(VsOperatorsTest, NestedNotAroundARecursiveCallGivesTheDepthMessage) {
    // 9,000 is within the parser's stack; 100 lets the recursion itself reach the bound.
    for (size_t depth : {size_t{9000}, size_t{100}}) {
        // f calls itself without an end, so the depth bound is what stops it. Each round adds
        // depth nested operators, so with 9,000 the bound is met after far fewer calls than with
        // 100.
        ScriptFixture fixture(L"function f() { return " + std::wstring(depth, L'!') + L"f(); }", L"Deep");
        ASSERT_TRUE(fixture.compiled) << depth;
        const VsValue value = fixture.call(L"f");
        EXPECT_EQ(value.tag(), VsTag::Number) << depth;  // "!" of what the refused part gave
        const std::vector<std::wstring> errors = fixture.errors();
        ASSERT_FALSE(errors.empty()) << depth;
        // How many errors come is left open, but each must be the depth message; another kind
        // would mean that the unwinding failed in some other way.
        for (const std::wstring& error : errors)
            EXPECT_EQ(error.rfind(L"To deep function call recursion ", 0), 0u) << testing::PrintToString(error);
    }
}

}  // namespace
