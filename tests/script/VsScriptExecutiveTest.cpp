/*
 * Checks calls from one Script into another through other.exec. The caller is a program with a
 * variable standing for the callee's node; looking up exec on it gives the callee's executive,
 * which finds the function and runs it on the callee's own host. Both programs share one browser
 * and one reporter, so prints and errors of either side can be read from the callee's fixture.
 */
#include "script/VsScriptExecutive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptTestSupport.h"
#include "script/VsMemberNames.h"

namespace {

using testsupport::ScriptFixture;
using testsupport::TestScriptHost;

// Stands for a node wrapper holding the callee Script: its member "exec" is the callee's executive.
class ScriptNodeStandIn : public VsVar {
public:
    explicit ScriptNodeStandIn(VsScriptExecutive& executive) : executive_(executive) {}
    // Evaluates to itself, so that a member can still be looked up on the result.
    void evaluate(VsValue& out, VsContext&) override { out.setObject(this); }
    VsVar* memberRef(GAtom name, VsContext& context) override
    {
        // Hands out the address of the executive it was given, without making a new object; other
        // names take the ordinary path of the base class.
        return name == vsMemberNames().exec ? &executive_ : VsVar::memberRef(name, context);
    }

private:
    VsScriptExecutive& executive_;
};

// A caller Script "A" whose variable "other" holds the callee's node, and the callee "B" itself.
struct TwoScripts {
    explicit TwoScripts(const std::wstring& callerSource, const std::wstring& calleeSource)
        : callee(calleeSource, L"B"), executive(&callee.host), standIn(new ScriptNodeStandIn(executive))
    {
        executive.addRef();  // the node's own reference
        callerHost.browser = &callee.browser;
        callerHost.program = &caller;
        // With the callee's reporter, refusals reported for the caller show up in callee.errors().
        caller.setReporter(&callee.reporter);
        // The variable is in place before the source that names it is compiled.
        caller.addVariable(L"other", standIn);
        callerCompiled = caller.compile(callerSource.c_str(), -1, L"A");
    }

    // Runs a caller function without arguments, with the caller's host as the context, which is
    // why refused calls are reported as "in Script A".
    void run(const wchar_t* function)
    {
        VsContext context(&callerHost);
        VsExprRef call(new VsFunctionCall(caller.findFunction(function), nullptr));
        VsValue ignored;
        static_cast<VsFunctionCall*>(call.get())->call(ignored, context, &callerHost);
    }

    std::wstring printed() const
    {
        std::wstring all;
        for (const std::wstring& line : callee.browser.printed) all += line;
        return all;
    }

    // The order of these members matters: executive takes the address of callee.host and standIn
    // takes a reference to executive, so each must be built before the one that uses it.
    ScriptFixture callee;
    VsScriptExecutive executive;
    ScriptNodeStandIn* standIn;
    VsProgram caller{nullptr};
    TestScriptHost callerHost;
    bool callerCompiled = false;
};

TEST(VsScriptExecutive, CallRunsTheCalleesFunctionAsItsOwnScript)
{
    // h gets one argument for its two parameters, so the bare y reads a variable without a value
    // and provokes a message that shows which Script was running.
    TwoScripts s(L"function g() { other.exec.h(5); }", L"function h(x, y) { print(x); y; }");
    ASSERT_TRUE(s.callerCompiled && s.callee.compiled) << s.callee.reporter.all();
    s.run(L"g");
    EXPECT_EQ(s.printed(), L"5\n");
    // The callee's messages name the callee: its function runs for its own Script.
    EXPECT_EQ(s.callee.errors(),
              std::vector<std::wstring>{L"Use of uninitialized local var y in function h() in Script B\n"});
}

TEST(VsScriptExecutive, UncompiledScriptIsRefusedAndACompiledOneIsInitializedFirst)
{
    struct Case {
        VsScriptState state;
        const wchar_t* printed;
        int initializations;
        const wchar_t* error;
    };
    // Compiled is the one state that triggers initialize, and it does so ahead of the called
    // function. In Initializing the call goes straight through, so a call arriving during
    // initialization does not start it again.
    const Case cases[] = {
        {VsScriptState::NotLoaded, L"", 0, L"Script node not (yet) loaded in function g() in Script A.\n"},
        {VsScriptState::Failed, L"", 0, L"Script node not (yet) loaded in function g() in Script A.\n"},
        {VsScriptState::Compiled, L"init\ncalled\n", 1, nullptr},
        {VsScriptState::Initializing, L"called\n", 0, nullptr},
        {VsScriptState::Initialized, L"called\n", 0, nullptr},
    };
    for (const Case& c : cases) {
        TwoScripts s(L"function g() { other.exec.h(); }",
                     L"function initialize() { print('init'); } function h() { print('called'); }");
        ASSERT_TRUE(s.callerCompiled && s.callee.compiled);
        // The callee did compile; setting the state by hand shows that the decision rests on the
        // host's state and not on whether the function exists.
        s.callee.host.state = c.state;
        s.run(L"g");
        EXPECT_EQ(s.printed(), c.printed) << static_cast<int>(c.state);
        EXPECT_EQ(s.callee.host.initializeCount, c.initializations);
        const std::vector<std::wstring> expected =
            c.error != nullptr ? std::vector<std::wstring>{c.error} : std::vector<std::wstring>{};
        EXPECT_EQ(s.callee.errors(), expected);
    }
}

TEST(VsScriptExecutive, UndefinedFunctionIsReportedUnlessQuiet)
{
    TwoScripts s(L"function g() { other.exec.nothing(); }", L"function h() { }");
    ASSERT_TRUE(s.callerCompiled && s.callee.compiled);
    s.run(L"g");
    s.run(L"g");  // the second call finds the cached miss
    // Both calls report, so a remembered miss still produces its message each time.
    EXPECT_EQ(s.callee.errors(), (std::vector<std::wstring>(2, L"Tried to call undefined function nothing in "
                                                                L"function g() in Script A\n")));

    s.callee.reporter.clear();
    VsExprList none;
    VsValue out;
    VsContext context(&s.callerHost);
    // Quiet, with a calling context: the missing function is not reported.
    s.executive.callFunction(out, L"nothing", none, &context, true);
    // Not quiet, but without a calling context: this too leaves the reporter empty.
    s.executive.callFunction(out, L"nothing", none, nullptr, false);
    EXPECT_TRUE(s.callee.reporter.records().empty());
}

}  // namespace
