/*
 * Reads and formats script numbers under a locale that prints a decimal comma, and expects a '.'
 * both ways. The fixture sets such a locale before the test and goes back to "C" after it.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>

#include "script/VsLexer.h"
#include "script/VsTokens.h"
#include "script/VsValue.h"

namespace {

// Script numbers are read and written with a '.' whatever locale the process runs in.
class VsNumberLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
            if (std::setlocale(LC_ALL, name)) {
                char buffer[16];
                // An accepted locale name proves little, so 1.5 is printed and its second
                // character checked, as in "1,5".
                std::snprintf(buffer, sizeof buffer, "%.1f", 1.5);
                if (buffer[1] == ',') return;
                std::setlocale(LC_ALL, "C");
            }
        }
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    // The locale belongs to the whole process and would otherwise reach later tests.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(VsNumberLocale, DecimalsAndTheirTextIgnoreADecimalComma)
{
    VsLexer lexer(L"1.5e-3 2.25", -1);
    VsLexer::Value value;
    ASSERT_EQ(lexer.next(value), VsToken::Number);
    EXPECT_EQ(value.number, 0.0015);
    ASSERT_EQ(lexer.next(value), VsToken::Number);
    EXPECT_EQ(value.number, 2.25);

    alignas(std::max_align_t) static unsigned char context[64];
    GString text;
    ASSERT_TRUE(VsValue(0.25).toText(*reinterpret_cast<VsContext*>(context), text));
    EXPECT_TRUE(text.equalsText(L"0.25"));
}

}  // namespace
