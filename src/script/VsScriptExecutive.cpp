/*
 * Runs one Script's functions for a caller that may or may not be in a script call itself. A
 * method call arrives in callMethod and goes on to callFunction, which checks the Script's state,
 * initializes it if need be, finds the function through the name cache and runs it on the callee's
 * node. A refused call leaves the result value untouched.
 */
#include "script/VsScriptExecutive.h"

#include "io/GReporter.h"
#include "script/VsCallTimer.h"
#include "script/VsCalls.h"
#include "script/VsContext.h"
#include "script/VsProgram.h"
#include "script/VsValue.h"

void VsScriptExecutive::callFunction(VsValue& out, const wchar_t* name, const VsExprList& arguments,
                                     VsContext* context, bool quiet) {
    const bool report = !quiet && context != nullptr;
    const VsScriptState state = script_->scriptState();
    VsProgram* program = script_->scriptProgram();
    if (state < VsScriptState::Compiled || program == nullptr) {
        if (report)
            reportError(scriptReporter(*context), L"Script node not (yet) loaded in %s.",
                        locationText(*context).text());
        return;
    }
    if (state == VsScriptState::Compiled) script_->initializeScript();

    const std::wstring key(name != nullptr ? name : L"");
    auto cached = functions_.find(key);
    // A failed lookup is stored too, as null, so the program is searched once per name until the
    // cache is cleared.
    if (cached == functions_.end()) cached = functions_.emplace(key, program->findFunction(key.c_str())).first;
    VsFunctionDef* function = cached->second;
    if (function == nullptr) {
        if (report)
            reportError(scriptReporter(*context), L"Tried to call undefined function %s in %s", key.c_str(),
                        locationText(*context).text());
        return;
    }
    // The callee's variables resolve to this Script's fields: the call runs with its node.
    const VsExprRef call(new VsFunctionCall(function, &arguments));
    if (context != nullptr) {
        static_cast<VsFunctionCall*>(call.get())->call(out, *context, script_);
    } else {
        // Without a caller there is no context to borrow, so the call gets its own; the timer is
        // declared first and so outlives it.
        const VsCallTimer timer(script_);
        VsContext top(script_);
        static_cast<VsFunctionCall*>(call.get())->call(out, top, script_);
    }
}

void VsScriptExecutive::evaluate(VsValue&, VsContext&) {}

void VsScriptExecutive::assign(VsValue&, const VsValue&, VsContext&) {}

VsVar* VsScriptExecutive::evaluateToObject(VsContext&, VsValue&) { return nullptr; }

void VsScriptExecutive::callMethod(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context) {
    callFunction(out, name.text(), arguments, &context, false);
}
