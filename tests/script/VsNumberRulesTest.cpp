/*
 * Checks the number and text rules behind the script operators as plain functions, without
 * compiling a script. Integer operators first reduce a double to a 32-bit pattern, and the tables
 * fix that step on its own before they fix the results built on it. Text relations take two steps:
 * a comparison gives an order, and a relation code is then read against that order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "script/VsNumberRules.h"
#include "script/VsTokens.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTwo32 = 4294967296.0;

// The number is truncated first and then reduced modulo 2^32, so -1.9 becomes -1 and 0xFFFFFFFF,
// and -2147483649 becomes 2^32 - 2147483649 = 0x7FFFFFFF. NaN and the infinities have no remainder
// and give 0.
TEST(VsNumberRulesTest, PatternWrapsEveryDoubleModuloTwoTo32) {
    struct Case {
        double number;
        uint32_t pattern;
    };
    const Case cases[] = {
        {0.0, 0u},
        {-0.0, 0u},
        {-1.0, 0xFFFFFFFFu},
        {-1.9, 0xFFFFFFFFu},  // truncated toward zero
        {2.9, 2u},
        {-2147483648.0, 0x80000000u},
        {4294967295.0, 0xFFFFFFFFu},
        {kTwo32, 0u},
        {kTwo32 + 5.0, 5u},
        {-kTwo32 - 1.0, 0xFFFFFFFFu},
        {-2147483649.0, 0x7FFFFFFFu},
        {1e300, 0u},  // a multiple of 2^32
        {-1e300, 0u},
        {1e18 + 7.0, static_cast<uint32_t>(static_cast<uint64_t>(1e18 + 7.0) % 4294967296ull)},
        {std::nan(""), 0u},
        {kInf, 0u},
        {-kInf, 0u},
    };
    for (const Case& c : cases) EXPECT_EQ(vsNumberPattern(c.number), c.pattern) << c.number;
}

TEST(VsNumberRulesTest, ArithmeticTable) {
    struct Case {
        int32_t code;
        double left;
        double right;
        double result;
    };
    using namespace VsToken;
    // ShiftRight works on the unsigned pattern: -1 is 0xFFFFFFFF, and shifted by 28 it leaves 15.
    // Modulo takes the sign of the left operand, so -7 % 2 is -1.
    const Case cases[] = {
        {Divide, 7, 2, 3.5},
        {Modulo, 7, 2, 1},
        {Modulo, -7, 2, -1},
        {Divide, 1, 0, kInf},
        {Divide, -1, 0, -kInf},
        {ShiftRight, -1, 28, 15},
        {ShiftLeft, -1, 1, kTwo32 - 2},
        {ShiftLeft, 1, 33, 2},  // shift count masked to 5 bits
        {ShiftRightZero, -8, 1, 1073741824.0 - 4},
        {ShiftRightZero, -8, 0, -8},
        {ShiftRightZero, -8, 0.5, -8},  // below 1: arithmetic shift by the truncated count
        {ShiftRightZero, -8, -31, -4},  // -31 & 31 is 1
        {ShiftRightZero, 8, 1, 4},
        {ShiftRight, -8, 1, 2147483648.0 - 4},
        {BitAnd, 5, 3, 1},
        {BitOr, -1, 0, kTwo32 - 1},
        {BitXor, -1, 1, kTwo32 - 2},
        {BitOr, std::nan(""), kInf, 0},
        {BitOr, kTwo32 + 3, 0, 3},
        {Plus, 0.1, 0.2, 0.1 + 0.2},
        {Multiply, 1e308, 10, kInf},
    };
    // The doubles are compared exactly, which also works for infinities. NaN is unequal even to
    // itself, so the NaN results are checked apart below.
    for (const Case& c : cases)
        EXPECT_EQ(vsArithNumbers(c.code, c.left, c.right), c.result)
            << c.code << " " << c.left << " " << c.right;
    EXPECT_TRUE(std::isnan(vsArithNumbers(Modulo, 1, 0)));
    EXPECT_TRUE(std::isnan(vsArithNumbers(Divide, 0, 0)));
}

// Every operator over awkward numbers: the sanitizer build aborts on an undefined conversion or shift, and
// the integer operators give whole numbers in their range.
TEST(VsNumberRulesTest, IntegerOperatorsAreDefinedForEveryNumber) {
    // The values sit on the edges of the conversion: 31.9 and 32 around the shift mask, the
    // neighbours of both 32-bit limits, multiples of 2^32, and 1e-320, which is smaller than any
    // normal double.
    const double awkward[] = {std::nan(""), kInf, -kInf, -0.0, 0.5, -0.5, 31.9, 32, -1, 1e300, -1e300,
                              2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0, kTwo32, -kTwo32,
                              9007199254740993.0, 1e-320};
    using namespace VsToken;
    struct Range {
        int32_t code;
        double low;
        double high;
    };
    // ShiftRightZero has a signed range because a count of 0 leaves a negative number as it is: -8
    // stays -8.
    const Range ranges[] = {
        {BitAnd, 0, kTwo32 - 1},     {BitOr, 0, kTwo32 - 1},      {BitXor, 0, kTwo32 - 1},
        {ShiftLeft, 0, kTwo32 - 1},  {ShiftRight, 0, kTwo32 - 1}, {ShiftRightZero, -2147483648.0, 2147483647.0},
    };
    for (double left : awkward) {
        for (double right : awkward) {
            for (const Range& range : ranges) {
                const double result = vsArithNumbers(range.code, left, right);
                // This also fails for NaN, since NaN does not equal its own truncation.
                EXPECT_EQ(result, std::trunc(result)) << range.code << " " << left << " " << right;
                EXPECT_GE(result, range.low);
                EXPECT_LE(result, range.high);
            }
            // The results are dropped, as NaN and infinities are allowed here; the calls just have
            // to run without undefined behaviour.
            for (int32_t code : {Plus, Minus, Multiply, Divide, Modulo}) vsArithNumbers(code, left, right);
        }
        const double inverted = vsBitNotNumber(left);
        EXPECT_GE(inverted, -2147483648.0);
        EXPECT_LE(inverted, 2147483647.0);
    }
}

// The pattern is inverted and then read as a signed number: 2147483648 is 0x80000000, inverted
// 0x7FFFFFFF, which is 2147483647. NaN has the pattern 0 and so gives -1.
TEST(VsNumberRulesTest, BitNotIsSigned) {
    EXPECT_EQ(vsBitNotNumber(5), -6);
    EXPECT_EQ(vsBitNotNumber(-1), 0);
    EXPECT_EQ(vsBitNotNumber(4294967295.0), 0);
    EXPECT_EQ(vsBitNotNumber(2147483648.0), 2147483647);
    EXPECT_EQ(vsBitNotNumber(std::nan("")), -1);
}

TEST(VsNumberRulesTest, TextsCompareBySixteenBitUnits) {
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        int order;
    };
    // A lone high surrogate unit is a prefix of the pair.
    const wchar_t loneHigh[] = {static_cast<wchar_t>(0xD83D), 0};
    // Where wchar_t holds a whole code point, U+1F600 is a single element and has to be split into
    // its two units before comparing. The last case differs in the second unit alone, DE00 against
    // DE01.
    const Case cases[] = {
        {L"\U0001F600", loneHigh, 1},
        {L"10", L"9", -1},
        {L"abc", L"abc", 0},
        {L"ab", L"abc", -1},
        {L"", L"a", -1},
        {L"b", L"a", 1},
        {L"\u00e9", L"z", 1},  // unsigned units
        // U+1F600 is D83D DE00: below U+FF00 as units, though above it as a code point.
        {L"\U0001F600", L"\uFF00", -1},
        {L"\U0001F600", L"\U0001F601", -1},
    };
    for (const Case& c : cases) {
        const int order = vsCompareTextUnits(c.a, c.b);
        // Just the sign of the result counts, so it is reduced to -1, 0 or 1.
        EXPECT_EQ((order > 0) - (order < 0), c.order);
        // Swapping the texts must turn the order round, and equal texts must stay equal.
        const int reverse = vsCompareTextUnits(c.b, c.a);
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.order);
    }
}

TEST(VsNumberRulesTest, RelationsReadTheOrder) {
    using namespace VsToken;
    const int32_t codes[] = {Less, LessEqual, GreaterEqual, Greater};
    // The rows stand for the orders -1, 0 and 1, the columns for the relations in the sequence of
    // codes. Reordering one list means reordering the other.
    const bool holds[3][4] = {{true, true, false, false}, {false, true, true, false}, {false, false, true, true}};
    for (int order = -1; order <= 1; ++order)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(vsRelationHolds(codes[i], order), holds[order + 1][i]);
}

}  // namespace
