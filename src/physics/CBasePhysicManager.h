#pragma once

// Owns the engine and at most one scene context, and turns wall-clock time into simulation steps: each
// step simulates the mean of the four durations measured before it, each clamped to between 0.9 and 1.05
// times the mean before it, and never less than 0.0001 s.

#include <cstdint>
#include <functional>
#include <memory>

#include "physics/CPhysicContext.h"

class CBasePhysicManager {
public:
    static constexpr float kMinimumStep = 0.0001f;

    // The counter and its ticks per second; a steady clock in nanoseconds unless a test sets another.
    using Counter = std::function<int64_t()>;

    CBasePhysicManager();
    virtual ~CBasePhysicManager();

    // The new context, which the manager keeps, or null when the engine cannot build a scene.
    virtual CPhysicContext* createContext(const CPhysicContextDesc& desc) = 0;
    virtual void releaseContext() = 0;
    // Simulates the smoothed time since the previous call (or construction); nothing without a context.
    virtual void step();
    virtual void applyParameters() = 0;
    // The step to simulate for a measured duration; the history takes the clamped duration.
    virtual float smoothTimeStep(float raw);

    // Replaces the counter; the next step measures from now.
    void setCounter(Counter counter, int64_t frequency);
    CPhysicContext* context() const { return context_.get(); }

    float skinWidth = 0.01f;
    float bounceThreshold = -2.0f;
    float sleepLinearVelocity = 0.1f;
    float sleepAngularVelocity = 0.1f;
    float currentStep = 0.0001f;
    HRESULT status = E_FAIL;
    float history[4] = {0.01f, 0.01f, 0.01f, 0.01f};

protected:
    std::unique_ptr<CPhysicContext> context_;

private:
    Counter counter_;
    int64_t frequency_ = 1;
    int64_t lastCounter_ = 0;
};
