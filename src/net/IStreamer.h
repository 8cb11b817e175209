#pragma once

// One endpoint of a named event stream (an event stream sensor): values and lock news for its stream.
// Every call carries the stream index the endpoint registered with.

#include "base/GString.h"

#include <cstdint>

struct CFieldValue;

class IStreamer {
public:
    virtual ~IStreamer() = default;
    // isEvent: true for an event, false for a value of a snapshot.
    virtual void onStreamValue(int32_t index, const GString& field, const CFieldValue& value, bool isEvent) = 0;
    // A snapshot has delivered all its values.
    virtual void onStreamInitialized(int32_t index) = 0;
    virtual void onLockAnswer(int32_t index, bool granted) = 0;
    // owner: the session id holding the stream's lock, 0 for none.
    virtual void onLockOwner(int32_t index, int32_t owner) = 0;
};
