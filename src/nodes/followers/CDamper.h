#pragma once

// A damper: a chain of up to five first-order filters that moves an output smoothly towards a destination,
// ticked by the browser's tick list only while it moves. CDamper holds the parameters and the moving state;
// CTDamper<T> (CTDamper.h) the stages of one value type.

#include <cstdint>

#include "vrml/CTimeDependent.h"

class CDamper : public CTimeDependent {
public:
    static constexpr int32_t kMaxOrder = 5;
    static constexpr double kDefaultTolerance = 0.001;

    // Told of every change of the moving state.
    using ActivityListener = void (*)(void* owner, bool active);

    bool isActive() const { return active_; }
    double getTau() const { return tau_; }
    double getTolerance() const { return tolerance_; }
    int32_t getOrder() const { return order_; }
    // Values from a world or an event: a negative tau counts as 0 and an order is clamped into 0 to 5, so
    // the damper never runs with either.
    void setTau(double tau);
    // A negative tolerance means the default at every use; 0 keeps the damper moving for good.
    void setTolerance(double tolerance) { tolerance_ = tolerance; }
    void setOrder(int32_t order);
    void setActivityListener(void* owner, ActivityListener listener);

protected:
    // Throws std::exception for an order outside 0 to 5 or a negative tau.
    CDamper(int32_t order, double tau);

    static void checkParameters(int32_t order, double tau);
    double stopTolerance() const { return tolerance_ < 0.0 ? kDefaultTolerance : tolerance_; }
    // Inactive to active: registered, then the listener told. The next tick sends the first output.
    void start();
    // Active to inactive: unregistered, then the listener told.
    void stop();
    void setActiveQuietly(bool active) { active_ = active; }
    bool wantsTicks() const override { return active_; }

private:
    double tau_;
    double tolerance_ = kDefaultTolerance;
    int32_t order_;
    bool active_ = false;
    void* activityOwner_ = nullptr;
    ActivityListener activityListener_ = nullptr;
};
