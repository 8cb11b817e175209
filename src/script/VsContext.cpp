/*
 * Builds the context that script code runs in, bounds nested evaluation, and finds the reporter
 * and location text for run-time messages. A Script's first context takes its runtime and stop
 * flag from the host, and call contexts inherit both from their caller. The depth guard and the
 * stop message both combine scriptReporter with locationText, which read the running call and
 * Script from the context.
 */
#include "script/VsContext.h"

#include "io/GReporter.h"
#include "script/VsCallTimer.h"
#include "script/VsCalls.h"
#include "script/VsFunctionDef.h"
#include "script/VsProgram.h"
#include "vrml/GvBrowserServices.h"

namespace {

const VsProgram* runningProgram(const VsContext& context) {
    const VsFunctionCall* call = context.runningCall;
    if (call == nullptr || call->function() == nullptr) return nullptr;
    return call->function()->getProgram();
}

bool hasText(const wchar_t* text) { return text != nullptr && text[0] != 0; }

}  // namespace

VsContext::VsContext(VsScriptHost* script) : script(script) {
    if (script == nullptr) return;
    runtime = script->scriptRuntime();
    if (GvBrowserServices* browser = script->scriptBrowser()) stopFlag = browser->scriptStopFlag();
}

// The evaluation depth is copied, not shared: guards in the callee's body start from the caller's
// level and change only the new context's count.
VsContext::VsContext(const VsContext& caller, VsFunctionCall* call, VsScriptHost* script)
    : runningCall(call),
      script(script),
      runtime(caller.runtime),
      depth(caller.depth + 1),
      evaluationDepth(caller.evaluationDepth),
      stopFlag(caller.stopFlag) {}

VsFrame* VsContext::frame() const { return runningCall != nullptr ? runningCall->currentFrame() : nullptr; }

VsDepthGuard::VsDepthGuard(VsContext& context, int32_t weight) : context_(context), weight_(weight) {
    // Reaching the bound exactly is allowed: with weight 4, a depth of 3996 enters at 4000, while
    // 3997 would give 4001 and is refused.
    entered_ = context.evaluationDepth + weight <= kVsMaxEvaluationDepth;
    if (!entered_) {
        reportError(scriptReporter(context), L"To deep function call recursion %d in %s",
                    context.evaluationDepth + weight, locationText(context).text());
        return;
    }
    context.evaluationDepth += weight;
}

VsDepthGuard::~VsDepthGuard() {
    // A refused guard never raised the count, so lowering it here would let later evaluation nest
    // too deep.
    if (entered_) context_.evaluationDepth -= weight_;
}

GReporter* scriptReporter(const VsContext& context) {
    GReporter* reporter = nullptr;
    if (const VsProgram* program = runningProgram(context)) reporter = program->reporter();
    // The Script's browser is asked only when the running program gives no reporter.
    if (reporter == nullptr && context.script != nullptr) {
        if (GvBrowserServices* browser = context.script->scriptBrowser()) reporter = browser->getReporter();
    }
    return VsCallTimer::reporterFor(reporter, context);
}

GString locationText(const VsContext& context) {
    GString text;
    const VsFunctionCall* call = context.runningCall;
    if (call == nullptr || call->function() == nullptr) return text;
    const VsFunctionDef& function = *call->function();
    text.appendText(L"function ");
    text.appendString(function.getName());
    text.appendText(L"()");
    if (context.script == nullptr) return text;
    const VsProgram* program = function.getProgram();
    // The program's source name wins over the node's DEF name; with neither, the Script part is
    // left out.
    if (program != nullptr && !program->sourceName().isEmpty()) {
        text.appendText(L" in Script ");
        text.appendString(program->sourceName());
    } else if (hasText(context.script->scriptDefName())) {
        text.appendText(L" in Script ");
        text.appendText(context.script->scriptDefName());
    }
    const wchar_t* where = context.script->scriptLocation();
    // The host's location comes first, and the program's own text fills in when that is null or
    // empty.
    if (!hasText(where) && program != nullptr) where = program->locationText();
    if (hasText(where)) {
        text.appendText(L" (");
        text.appendText(where);
        text.appendChar(L')');
    }
    return text;
}

void reportScriptStopped(const VsContext& context) {
    reportError(scriptReporter(context), L"script error: script stopped, the session is ending in %s",
                locationText(context).text());
}
