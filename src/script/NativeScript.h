#pragma once

// The interface a native script object implements: the object a Script node creates for an "object:" url
// entry, hands itself to and forwards its events to. Every operation answers an HRESULT; negative is
// failure.

#include <cstdint>

#include "platform/com/IDispatch.h"

struct EventOut;
struct Node;

inline const IID IID_NativeScript = {0xBAC50479, 0x75D9, 0x11D0, {0x93, 0x15, 0x00, 0x20, 0xAF, 0xE0, 0x5C, 0xC8}};

struct NativeScript : IDispatch {
    // The Script node's Node interface after creation; null when the node lets the object go.
    virtual HRESULT setContainer(Node* container) = 0;
    // The "data" parameter of the url entry, when it has one.
    virtual HRESULT setData(BSTR data) = 0;
    virtual HRESULT initialize() = 0;
    virtual HRESULT shutdown() = 0;
    // One event of an eventIn or exposedField of the Script: its name, its index in the node's interface,
    // the field's EventOut interface (valid for the call) and the browser's current time.
    virtual HRESULT processEvent(BSTR name, int32_t index, EventOut* value, double time) = 0;
    // After an event cascade in which the object received events.
    virtual HRESULT eventsProcessed() = 0;

protected:
    ~NativeScript() override = default;
};
