#include "script/GvScriptFunctionConnection.h"

#include "script/GvScript.h"
#include "script/GvScriptFieldVar.h"
#include "script/VsCallTimer.h"
#include "script/VsCalls.h"
#include "script/VsContext.h"
#include "script/VsFunctionDef.h"
#include "script/VsValue.h"
#include "vrml/GvBrowserServices.h"

RT_DEFINE_TYPE(GvScriptFunctionConnection, GvConnectionBase)

namespace {

// The time argument: the current time of the browser of the Script the call runs for.
class GvScriptTimeArgument : public VsExpr {
public:
    void evaluate(VsValue& out, VsContext& context) override
    {
        GvBrowserServices* browser = context.script != nullptr ? context.script->scriptBrowser() : nullptr;
        out.setNumber(browser != nullptr ? browser->getTime() : 0.0);
    }
};

}  // namespace

GvScriptFunctionConnection::GvScriptFunctionConnection(GvScript* script, VsFunctionDef* function,
                                                       int32_t typeId)
    : script_(script)
{
    VsExprList arguments;
    const int32_t parameters = function->getParameterCount();
    if (parameters >= 1) {
        value_ = gvScriptEventArgument(typeId);
        arguments.append(value_);
    }
    if (parameters >= 2)
        arguments.append(new GvScriptTimeArgument);
    call_ = VsExprRef(new VsFunctionCall(function, &arguments));
}

GvScriptFunctionConnection::~GvScriptFunctionConnection() = default;

int32_t GvScriptFunctionConnection::fire(GvField* source)
{
    GvScript* script = script_;
    if (script == nullptr)
        return 0;
    const VsScriptState state = script->state();
    if (state == VsScriptState::NotLoaded || state == VsScriptState::Failed)
        return 0;
    // The function may unload the Script, which deletes this connection: keep what is needed on the stack.
    GvNodeHandle keep = script->keepAlive();
    VsExprRef call = call_;
    if (state == VsScriptState::Compiled) {
        script->initialize();
        if (script->state() == VsScriptState::Failed)
            return 0;
    }
    if (value_ != nullptr)
        value_->setField(source);
    const VsCallTimer timer(script->host());
    VsContext context(script->host());
    VsValue out;
    static_cast<VsFunctionCall*>(call.get())->evaluate(out, context);
    out.clear();
    if (timer.expired())
        script->stopAfterTimeout();
    else
        script->queueEventsProcessed();
    script->collectArraysIfDue();
    return 1;
}
