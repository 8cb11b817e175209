#pragma once

// Connections that tell code outside the scene graph about a field's changes: automation observers
// (addObserver / removeObserver of a field's EventOut interface) and plain C callbacks.

#include <cstdint>

#include "platform/com/IDispatch.h"
#include "vrml/GvConnection.h"

class GvField;

// The observer interface of the automation clients: its first operation after IDispatch's is the one
// called for every change of the observed field.
struct EventOutObserver : IDispatch {
    virtual HRESULT callbackTriggered(IDispatch* value, double timeStamp, IDispatch* userData) = 0;

protected:
    ~EventOutObserver() = default;
};

class GvComEventOutObserverConnection : public GvConnectionBase {
    RT_DECLARE_TYPE(GvComEventOutObserverConnection);

    GvComEventOutObserverConnection() = default;
    // Keeps a reference on the observer and on the user data (either may be null). time points to the
    // time reported with each change and must outlive the connection.
    GvComEventOutObserverConnection(EventOutObserver* observer, IDispatch* userData, const double* time);
    // Releases the observer and the user data.
    ~GvComEventOutObserverConnection() override;

    // Hands the source's EventOut interface, the time and the user data to the observer; 0 when the source
    // has no EventOut interface, else 1.
    int32_t fire(GvField* source) override;

    EventOutObserver* getObserver() const { return observer_; }
    // Match function for GvField::removeConnectionIf / findConnection: an observer connection of the
    // observer given as data.
    static bool isObserverConnection(const GvConnectionBase* connection, const void* observer);

private:
    EventOutObserver* observer_ = nullptr;
    IDispatch* userData_ = nullptr;
    const double* time_ = nullptr;
};

class GvCCallbackConnection : public GvConnectionBase {
    RT_DECLARE_TYPE(GvCCallbackConnection);

    using Callback = void (*)(void* userData, GvField* source, double time);
    using CleanUp = void (*)(void* userData);

    GvCCallbackConnection() = default;
    // Calls the clean-up callback with the user data when one is set.
    ~GvCCallbackConnection() override;

    // Calls the callback with the user data, the source and the time (0 without a time pointer); 0.
    int32_t fire(GvField* source) override;

    void* userData = nullptr;
    Callback callback = nullptr;
    CleanUp cleanUp = nullptr;
    const double* time = nullptr;
};
