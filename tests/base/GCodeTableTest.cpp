#include "base/GCodeTable.h"

#include <gtest/gtest.h>

namespace {

constexpr GCodeName kTable[] = {{3, L"Solid"}, {3, L"solid"}, {5, L"Flat"}, {-7, L"minus"}, {0, nullptr}};

TEST(CodeTable, FindsTheFirstExactName)
{
    EXPECT_EQ(codeTableFind(kTable, L"Solid"), 3);
    EXPECT_EQ(codeTableFind(kTable, L"solid"), 3);
    EXPECT_EQ(codeTableFind(kTable, L"minus"), -7);
    for (const wchar_t* missing : {L"SOLID", L"Sol", L"", L"Solid "})
        EXPECT_EQ(codeTableFind(kTable, missing), -1) << missing;
    EXPECT_EQ(codeTableFind(kTable, nullptr), -1);
    EXPECT_EQ(codeTableFind(nullptr, L"Solid"), -1);
}

TEST(CodeTable, LooksUpTheFirstNameOfACode)
{
    EXPECT_STREQ(codeTableLookup(kTable, 3), L"Solid");
    EXPECT_STREQ(codeTableLookup(kTable, -7), L"minus");
    EXPECT_EQ(codeTableLookup(kTable, 0), nullptr);  // the end marker is no entry
    EXPECT_EQ(codeTableLookup(nullptr, 3), nullptr);
}

}  // namespace
