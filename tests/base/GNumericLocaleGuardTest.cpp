#include "base/GNumericLocaleGuard.h"

#include <gtest/gtest.h>

#include <barrier>
#include <clocale>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

namespace {

std::wstring formatted(double value)
{
    wchar_t buffer[32];
    std::swprintf(buffer, 32, L"%.2f", value);
    return buffer;
}

// Runs with the process locale set to one whose decimal point is a comma, when the machine has one.
class CommaLocaleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
            if (std::setlocale(LC_ALL, name)) {
                if (formatted(1.5) == L"1,50")
                    return;
                std::setlocale(LC_ALL, "C");
            }
        }
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

}

TEST_F(CommaLocaleTest, GuardSwitchesOnlyTheCallingThread)
{
    {
        GNumericLocaleGuard guard;
        EXPECT_TRUE(guard.switched());
        EXPECT_EQ(formatted(2.25), L"2.25");
        EXPECT_EQ(std::wcstod(L"2.25", nullptr), 2.25);

        // Another session's thread converting meanwhile keeps the process locale.
        std::wstring other;
        std::thread([&] { other = formatted(2.25); }).join();
        EXPECT_EQ(other, L"2,25");
        EXPECT_STRNE(std::setlocale(LC_NUMERIC, nullptr), "C");

        GNumericLocaleGuard nested;
        EXPECT_FALSE(nested.switched());
    }
    EXPECT_EQ(formatted(2.25), L"2,25");
}

TEST_F(CommaLocaleTest, ConcurrentGuardsDoNotDisturbEachOther)
{
    constexpr int kThreads = 4;
    std::barrier ready(kThreads);
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.arrive_and_wait();
            for (int i = 0; i < 200; ++i) {
                if (t % 2 == 0) {
                    GNumericLocaleGuard guard;
                    failures[t] += formatted(0.5) != L"0.50";
                } else {
                    failures[t] += formatted(0.5) != L"0,50";
                }
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

TEST(NumericLocaleGuard, DoesNothingWhenNumbersAlreadyFollowC)
{
    ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    GNumericLocaleGuard guard;
    EXPECT_FALSE(guard.switched());
    EXPECT_EQ(formatted(0.25), L"0.25");
}
