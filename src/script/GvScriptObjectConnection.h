#pragma once

// The connection that hands a Script field's events to the Script's native script object: the field's
// name, its index in the Script's interface, its EventOut interface and the browser's current time.

#include <cstdint>

#include "platform/com/ComTypes.h"
#include "vrml/GvConnection.h"

class GvField;
class GvScript;

class GvScriptObjectConnection : public GvConnectionBase {
    RT_DECLARE_TYPE(GvScriptObjectConnection);

    // One without a Script (made by the type record) handles no events.
    GvScriptObjectConnection() = default;
    // Throws std::bad_alloc when the name cannot be copied.
    GvScriptObjectConnection(GvScript* script, const wchar_t* eventName, int32_t index);
    ~GvScriptObjectConnection() override;

    // Calls the object's processEvent and queues the Script for eventsProcessed; an exception thrown by the
    // object is reported and the event counts as handled. 0 when the Script has no native object.
    int32_t fire(GvField* source) override;

    GvScript* script() const { return script_; }
    const wchar_t* eventName() const { return eventName_; }
    int32_t index() const { return index_; }

private:
    GvScript* script_ = nullptr;
    BSTR eventName_ = nullptr;
    int32_t index_ = 0;
};

// Reports an exception that a call into a Script's native object threw, with its code (-1 for a C++
// exception) and the operation or event name, to the browser's reporter.
void gvReportNativeScriptException(const GvScript& script, int32_t code, const wchar_t* eventName);
