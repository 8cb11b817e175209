#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "script/ScriptTestSupport.h"

namespace {

using testsupport::ScriptFixture;

// The number a function body returns, with no message on the way.
struct BodyCase {
    const wchar_t* body;
    double result;
};

void expectResults(const BodyCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const BodyCase& c = cases[i];
        const std::string name = testing::PrintToString(std::wstring(c.body));
        ScriptFixture fixture(std::wstring(L"function f(p) { ") + c.body + L" }");
        ASSERT_TRUE(fixture.compiled) << name;
        const VsValue value = fixture.call(L"f", {VsValue(1.0)});
        ASSERT_EQ(value.tag(), VsTag::Number) << name;
        EXPECT_EQ(value.number(), c.result) << name;
        EXPECT_TRUE(fixture.errors().empty()) << name;
    }
}

TEST(VsStatementTest, CompletionCodesReachOnlyTheirLoopOrList) {
    const BodyCase cases[] = {
        // A break standing directly in the body has no effect; in a then-list it skips the rest of it.
        {L"var x = 1; break; x = 2; return x;", 2},
        {L"var x = 1; continue; x = 3; return x;", 3},
        {L"var x = 0; if (p) { break; x = 5; } x = x + 1; return x;", 1},
        {L"var i = 0; for (;;) { i++; if (i == 3) break; } return i;", 3},
        // continue still runs the step: without it the loop would never end.
        {L"var i; var n = 0; for (i = 0; i < 5; i++) { if (i < 10) continue; n = 1; } return i * 10 + n;", 50},
        {L"var i = 0; var n = 0; while (i < 6) { i++; if (i % 2) continue; n += i; } return n;", 12},
        {L"var n = 0; var i; var j; for (i = 0; i < 3; i++) for (j = 0; j < 3; j++) { if (j == 1) break; n++; } "
         L"return n;", 3},
        // return inside a loop inside an if ends the function.
        {L"if (p) { while (1) { for (;;) { return 7; } } } return 0;", 7},
        {L"var c = 5; while (c--) ; return c;", -1},
        {L"for (var i = 0, s = 0; i < 4; i++) s += i; return s;", 6},
        {L"var s = 0; var i; for (i = 0; i < 3; i++) { if (i == 1) { s += 10; } else { s += 1; } } return s;", 12},
        {L"var x = 2; if (x == 3) x = 4; else if (x == 2) x = 5; else x = 6; return x;", 5},
        {L"var n = 0; while (0) n = 1; for (; 0;) n = 2; return n;", 0},
    };
    expectResults(cases, std::size(cases));
}

TEST(VsStatementTest, ReturnWithoutValueAndUnassignedVarGiveUndefined) {
    ScriptFixture plain(L"function f() { return; }");
    EXPECT_EQ(plain.call(L"f").tag(), VsTag::Undefined);
    EXPECT_TRUE(plain.errors().empty());

    ScriptFixture declared(L"function f() { var x; return x; }", L"Vars");
    EXPECT_EQ(declared.call(L"f").tag(), VsTag::Undefined);
    EXPECT_EQ(declared.errors(),
              std::vector<std::wstring>{L"Use of uninitialized local var x in function f() in Script Vars\n"});
}

TEST(VsStatementTest, ReturnKeepsTheValueOfEachRecursiveInvocation) {
    ScriptFixture fixture(L"function f(n) { var mine = n; if (n == 0) return 1; var r = f(n - 1); "
                          L"return r * 10 + mine; }");
    const VsValue value = fixture.call(L"f", {VsValue(3.0)});
    ASSERT_EQ(value.tag(), VsTag::Number);
    EXPECT_EQ(value.number(), 1123);
}

TEST(VsStatementTest, LoopsEndWhenTheBrowserStopsItsScripts) {
    // Each pass reports one error; the third asks the browser to stop its scripts, as the session's owner
    // does from another thread while a script runs.
    // Bounded, so that a loop that misses the stop fails the test instead of running for ever.
    const wchar_t* loops[] = {
        L"var i = 0; while (i++ < 1000) \"a\" - 1;",
        L"var i; for (i = 0; i < 1000; i++) \"a\" - 1;",
        L"var i = 0; for (;;) { while (i++ < 1000) { \"a\" - 1; } if (i > 1000) break; }",
        L"var i; for (i = 0; i < 1000; i++) if (i >= 0) { \"a\" - 1; }",
    };
    for (const wchar_t* loop : loops) {
        const std::string name = testing::PrintToString(std::wstring(loop));
        ScriptFixture fixture(std::wstring(L"function f() { ") + loop + L" print(\"after\"); return 5; }",
                              L"Busy");
        ASSERT_TRUE(fixture.compiled) << name;
        int passes = 0;
        fixture.reporter.onRecord = [&](const testsupport::Record& record) {
            if (record.text.find(L"Bad numeric") != std::wstring::npos && ++passes == 3)
                fixture.browser.scriptStop.store(true);
        };
        const VsValue value = fixture.call(L"f");
        // The loop ends the function at once: nothing after it runs.
        EXPECT_EQ(value.tag(), VsTag::Undefined) << name;
        EXPECT_TRUE(fixture.browser.printed.empty()) << name;
        EXPECT_EQ(passes, 3) << name;
        const std::vector<std::wstring> errors = fixture.errors();
        ASSERT_EQ(errors.size(), 4u) << name;
        EXPECT_EQ(errors.back().rfind(L"script error:", 0), 0u) << name;
        EXPECT_NE(errors.back().find(L"in function f() in Script Busy"), std::wstring::npos) << name;
    }
}

TEST(VsStatementTest, EmptyEndlessLoopEndsWhenStoppedFromAnotherThread) {
    ScriptFixture fixture(L"function f() { while (1) ; }", L"Spin");
    ASSERT_TRUE(fixture.compiled);
    std::thread session([&fixture] { fixture.call(L"f"); });
    // The owner of a session sets the flag while the script runs; without the check the join never ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fixture.browser.scriptStop.store(true);
    session.join();
    const std::vector<std::wstring> errors = fixture.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.front().rfind(L"script error:", 0), 0u);
}

}  // namespace
