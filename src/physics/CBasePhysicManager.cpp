#include "physics/CBasePhysicManager.h"

#include <chrono>

namespace {

int64_t steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

CBasePhysicManager::CBasePhysicManager()
{
    setCounter(&steadyNanoseconds, 1000000000);
}

CBasePhysicManager::~CBasePhysicManager() = default;

void CBasePhysicManager::setCounter(Counter counter, int64_t frequency)
{
    counter_ = std::move(counter);
    frequency_ = frequency > 0 ? frequency : 1;
    lastCounter_ = counter_();
}

void CBasePhysicManager::step()
{
    if (!context_)
        return;
    const int64_t now = counter_();
    const float raw = static_cast<float>(static_cast<double>(now - lastCounter_)) /
                      static_cast<float>(static_cast<double>(frequency_));
    currentStep = raw;
    currentStep = smoothTimeStep(raw);
    if (currentStep < kMinimumStep)
        currentStep = kMinimumStep;
    context_->simulate(currentStep);
    lastCounter_ = now;
}

float CBasePhysicManager::smoothTimeStep(float raw)
{
    const float mean = (history[0] + history[1] + history[2] + history[3]) * 0.25f;
    float entered = raw;
    float result = raw;
    if (mean != 0.0f) {
        if (raw > 1.05f * mean)
            entered = 1.05f * mean;
        else if (raw < 0.9f * mean)
            entered = 0.9f * mean;
        result = mean;
    }
    history[0] = history[1];
    history[1] = history[2];
    history[2] = history[3];
    history[3] = entered;
    return result;
}
