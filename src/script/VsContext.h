#pragma once

// The execution context every statement, expression and variable runs against: the running call, the
// Script node, its runtime, the call depth, the depth of nested evaluation and the browser's stop flag. A call makes a
// new context for its body; everything else passes the one it was given.

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/GString.h"

class GReporter;
class GvField;
class GvBrowserServices;
class VsArrayCollector;
class VsFunctionCall;
class VsProgram;
class VsRepeatReporter;
struct VsFrame;
struct VsScriptRuntime;

// The life of a Script node's program.
enum class VsScriptState : int32_t {
    NotLoaded = 0,
    Failed = 1,  // no url, or the load or compile failed
    Compiled = 2,
    Initializing = 3,
    Initialized = 4,
    ShuttingDown = 5,
};

// What calls, built-ins, messages and other Scripts' calls ask of the Script node a function runs for. The
// Script node implements it; tests hand in their own.
class VsScriptHost {
public:
    virtual VsScriptState scriptState() const = 0;
    // The compiled program; null before the Script compiled.
    virtual VsProgram* scriptProgram() const = 0;
    // Runs the Script's initialize, as when the browser starts it.
    virtual void initializeScript() = 0;

    // The node's DEF name; empty or null when it has none.
    virtual const wchar_t* scriptDefName() const = 0;
    // The location text of the Script's source (where it was read from); empty or null when none.
    virtual const wchar_t* scriptLocation() const = 0;
    // The browser the Script belongs to; null without one.
    virtual GvBrowserServices* scriptBrowser() const = 0;
    // The runtime the Script's calls run in (its browser's); null leaves them without a time budget, Array
    // collections and a random sequence of their own.
    virtual VsScriptRuntime* scriptRuntime() const { return nullptr; }
    // The Script node's field at the index of its interface; null when there is none.
    virtual GvField* scriptField(int32_t) const { return nullptr; }
    // The collector the Arrays made for the Script join; null leaves them to their counts alone.
    virtual std::shared_ptr<VsArrayCollector> arrayCollector() const { return nullptr; }
    // The reporter that counts the Script's repeated messages to target, kept with the Script so that
    // repeats over calls count too; null leaves the counting to each call.
    virtual std::shared_ptr<VsRepeatReporter> repeatReporter(GReporter& target)
    {
        (void)target;
        return nullptr;
    }

protected:
    ~VsScriptHost() = default;
};

// Calls nested deeper than this are refused.
constexpr int32_t kVsMaxCallDepth = 500;
// Nested evaluation (expressions, statements and calls together) deeper than this is refused, so that a
// script cannot overflow the machine stack of the thread it runs on: about 2 MB in the sanitizer build,
// a quarter of a default thread stack. A call counts kVsCallEvaluationWeight levels (its frames hold four
// to six times an operator's), so the call limit is met first unless each call nests several statements
// and expressions deep.
constexpr int32_t kVsMaxEvaluationDepth = 4000;
constexpr int32_t kVsCallEvaluationWeight = 4;

struct VsContext {
    VsContext() = default;
    // The context a Script node starts its functions in: no running call, depth 0, the Script's runtime
    // and the stop flag of its browser.
    explicit VsContext(VsScriptHost* script);
    // The context of a call's body: running call and Script as given, one call deeper than the caller.
    VsContext(const VsContext& caller, VsFunctionCall* call, VsScriptHost* script);

    VsContext(const VsContext&) = delete;
    VsContext& operator=(const VsContext&) = delete;

    // The frame of the running invocation (slots and return value); null outside a function.
    VsFrame* frame() const;
    // True once the browser was asked to stop its scripts: loops and calls end at once.
    bool stopRequested() const { return stopFlag != nullptr && stopFlag->load(std::memory_order_relaxed); }

    VsFunctionCall* runningCall = nullptr;
    VsScriptHost* script = nullptr;
    // The runtime of the Script that started the outermost call (null without one); copied into every
    // nested context, also of a call into another Script.
    VsScriptRuntime* runtime = nullptr;
    int32_t depth = 0;
    int32_t evaluationDepth = 0;
    // The browser's stop flag (null without a browser); copied into every nested context.
    const std::atomic<bool>* stopFlag = nullptr;
};

// Enters one level of nested evaluation for its lifetime. When the bound is reached it reports "To deep
// function call recursion %d in %s" and entered() is false: the caller then gives undefined at once.
class VsDepthGuard {
public:
    explicit VsDepthGuard(VsContext& context, int32_t weight = 1);
    ~VsDepthGuard();
    VsDepthGuard(const VsDepthGuard&) = delete;
    VsDepthGuard& operator=(const VsDepthGuard&) = delete;

    bool entered() const { return entered_; }

private:
    VsContext& context_;
    int32_t weight_;
    bool entered_;
};

// Where the running program's errors go: its reporter, else the Script browser's; null without either.
// During a call, through the call's reporter that reports a repeated message once with its count.
GReporter* scriptReporter(const VsContext& context);

// The location text of the running function, the last "%s" of every run-time message, e.g.
// "function tick() in Script Clock (clock.js)"; empty outside a function. Built in storage of the call,
// so sessions running scripts at once never share a buffer.
GString locationText(const VsContext& context);

// The message a loop or call gives when it ends because the browser stops its scripts.
void reportScriptStopped(const VsContext& context);
