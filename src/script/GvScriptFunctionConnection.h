#pragma once

// The connection that hands a Script field's events to the script function of the field's name: with
// the event's value as the first argument and the browser's current time as the second, as many as the
// function takes.

#include <cstdint>

#include "script/VsStatement.h"
#include "vrml/GvConnection.h"

class GvField;
class GvScript;
class VsField;
class VsFunctionCall;
class VsFunctionDef;

class GvScriptFunctionConnection : public GvConnectionBase {
    RT_DECLARE_TYPE(GvScriptFunctionConnection);

    // One without a Script (made by the type record) handles no events.
    GvScriptFunctionConnection() = default;
    GvScriptFunctionConnection(GvScript* script, VsFunctionDef* function, int32_t typeId);
    ~GvScriptFunctionConnection() override;

    // Runs the function for the event (initializing the Script first when it is compiled but not yet
    // initialized) and queues the Script for eventsProcessed. 0 when the Script takes no events.
    int32_t fire(GvField* source) override;

    GvScript* script() const { return script_; }

private:
    GvScript* script_ = nullptr;
    VsField* value_ = nullptr;  // counted through call_'s argument list
    VsExprRef call_;
};
