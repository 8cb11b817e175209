#pragma once

// Runs script functions in tests: compiles a source, calls a named function with argument values under a
// test context, and keeps every message in a recording reporter, the program's and the browser's.

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "script/VsArrayCollector.h"
#include "script/VsCalls.h"
#include "script/VsContext.h"
#include "script/VsFunctionDef.h"
#include "script/VsProgram.h"
#include "script/VsScriptRuntime.h"
#include "script/VsSFString.h"
#include "script/VsValue.h"
#include "support/RecordingBrowserServices.h"
#include "support/RecordingReporter.h"

namespace testsupport {

// An expression that yields a fixed value: how the fixture hands argument values to a call.
class ValueExpr : public VsExpr {
public:
    explicit ValueExpr(const VsValue& value) : value_(value) {}
    void evaluate(VsValue& out, VsContext&) override { out.assign(value_); }

private:
    VsValue value_;
};

// The Script node of a test: a state, a program, a DEF name, a location, the recording browser and the
// collector its Arrays join (tests run it themselves). Initializing runs the program's function
// "initialize" when it has one.
class TestScriptHost final : public VsScriptHost {
public:
    VsScriptState scriptState() const override { return state; }
    VsProgram* scriptProgram() const override { return program; }
    void initializeScript() override;
    const wchar_t* scriptDefName() const override { return defName.c_str(); }
    const wchar_t* scriptLocation() const override { return location.c_str(); }
    GvBrowserServices* scriptBrowser() const override { return browser; }
    VsScriptRuntime* scriptRuntime() const override { return &runtime; }
    std::shared_ptr<VsArrayCollector> arrayCollector() const override { return arrays; }

    VsScriptState state = VsScriptState::Initialized;
    VsProgram* program = nullptr;
    std::wstring defName;
    std::wstring location;
    GvBrowserServices* browser = nullptr;
    std::shared_ptr<VsArrayCollector> arrays = std::make_shared<VsArrayCollector>();
    mutable VsScriptRuntime runtime;
    int initializeCount = 0;
};

inline void TestScriptHost::initializeScript()
{
    ++initializeCount;
    state = VsScriptState::Initializing;
    if (program != nullptr) {
        if (VsFunctionDef* function = program->findFunction(L"initialize")) {
            VsContext context(this);
            VsExprRef call(new VsFunctionCall(function, nullptr));
            VsValue ignored;
            static_cast<VsFunctionCall*>(call.get())->call(ignored, context, this);
        }
    }
    state = VsScriptState::Initialized;
}

// A context outside any call whose messages reach the reporter: a test Script on a recording browser.
class ReportingContext {
public:
    explicit ReportingContext(GReporter* reporter) : context(attach(reporter)) {}

    RecordingBrowserServices browser;
    TestScriptHost host;
    VsContext context;

private:
    VsScriptHost* attach(GReporter* reporter)
    {
        browser.reporter = reporter;
        host.browser = &browser;
        return &host;
    }
};

inline VsValue number(double value) { return VsValue(value); }

// A value holding a string object with the text.
inline VsValue text(const wchar_t* value)
{
    VsValue v;
    v.setString(GString(value), VsContext());
    return v;
}

// The text of a value: a string, an SFString wrapper or anything else as VsValue::toText gives it.
inline std::wstring textOf(const VsValue& value)
{
    VsContext context;
    GString out;
    if (!value.toText(context, out)) return L"<no text>";
    return out.text() != nullptr ? std::wstring(out.text()) : std::wstring();
}

struct ScriptFixture {
    RecordingReporter reporter;
    RecordingBrowserServices browser;
    TestScriptHost host;
    VsProgram program{nullptr};
    bool compiled = false;

    // With a name the Script is named in location texts.
    explicit ScriptFixture(const std::wstring& source, const wchar_t* name = nullptr)
    {
        browser.reporter = &reporter;
        host.browser = &browser;
        host.program = &program;
        program.setReporter(&reporter);
        compiled = program.compile(source.c_str(), static_cast<int32_t>(source.size()), name);
    }

    // Calls the function as a Script node starts it: a fresh context at depth 0 on the test host.
    VsValue call(const wchar_t* function, std::initializer_list<VsValue> arguments = {})
    {
        VsContext context(&host);
        return callIn(context, function, arguments);
    }

    VsValue callIn(VsContext& context, const wchar_t* function, std::initializer_list<VsValue> arguments)
    {
        VsExprList list;
        for (const VsValue& argument : arguments) list.append(new ValueExpr(argument));
        VsValue out;
        VsFunctionDef* definition = program.findFunction(function);
        if (definition == nullptr) return out;
        VsExprRef holder(new VsFunctionCall(definition, &list));
        static_cast<VsFunctionCall*>(holder.get())->call(out, context, context.script);
        return out;
    }

    std::vector<std::wstring> errors() const { return reporter.errors(); }
    std::vector<std::wstring> warnings() const { return reporter.warnings(); }
};

}  // namespace testsupport
