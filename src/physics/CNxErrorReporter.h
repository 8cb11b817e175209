#pragma once

// The engine's message sink: errors are dropped, assertions let the engine go on, and printed messages go
// to the standard output as "SDK says: <message>".

#include "platform/physx/NxPhysics.h"

class CNxErrorReporter final : public NxUserOutputStream {
public:
    void reportError(int, const char*, const char*, int) override {}
    int reportAssertViolation(const char*, const char*, int) override { return 0; }
    void print(const char* message) override;
};
