#pragma once

// The damper of one value type: stage 0 holds the destination, stages 1 to 5 the filter chain, and the
// stage numbered by the order is the output. Each tick moves every stage towards the one before it by
// w = 1 - exp(-dt / tau), down the whole chain within the tick; the damper stops, with every stage on the
// destination, once no two neighbouring stages lie as far apart as the tolerance.

#include <array>
#include <cmath>
#include <numbers>

#include "base/Array.h"
#include "base/GPoint.h"
#include "base/Rotation.h"
#include "nodes/followers/CDamper.h"

// The value operations each damper type takes: differs, a step of stage towards previous by w (stage may
// change length), and the distance between two stages.
namespace damper {

inline bool differs(float a, float b)
{
    return a != b;
}
inline void step(float& stage, const float& previous, double w)
{
    stage = static_cast<float>(stage * (1.0 - w) + previous * w);
}
inline double distance(float a, float b)
{
    return std::fabs(static_cast<double>(a) - b);
}

template <class Point>
bool differs(const Point& a, const Point& b)
    requires requires { a.differs(b); }
{
    return a.differs(b);
}

inline void step(Point2d<float>& stage, const Point2d<float>& previous, double w)
{
    step(stage.x, previous.x, w);
    step(stage.y, previous.y, w);
}
inline void step(Point3<float>& stage, const Point3<float>& previous, double w)
{
    step(stage.x, previous.x, w);
    step(stage.y, previous.y, w);
    step(stage.z, previous.z, w);
}
inline void step(Point4<float>& stage, const Point4<float>& previous, double w)
{
    step(stage.x, previous.x, w);
    step(stage.y, previous.y, w);
    step(stage.z, previous.z, w);
    step(stage.w, previous.w, w);
}
inline double distance(const Point2d<float>& a, const Point2d<float>& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}
inline double distance(const Point3<float>& a, const Point3<float>& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
inline double distance(const Point4<float>& a, const Point4<float>& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z, dw = a.w - b.w;
    return std::sqrt(dx * dx + dy * dy + dz * dz + dw * dw);
}

inline bool differs(const PointArray& a, const PointArray& b)
{
    return PointArray::differs(a, b);
}
inline void step(PointArray& stage, const PointArray& previous, double w)
{
    PointArray::blend(stage, w, previous, stage);
}
inline double distance(const PointArray& a, const PointArray& b)
{
    return PointArray::distance(a, b);
}

inline bool differs(const Point2Array& a, const Point2Array& b)
{
    return Point2Array::differs(a, b);
}
inline void step(Point2Array& stage, const Point2Array& previous, double w)
{
    Point2Array::blend(stage, w, previous, stage);
}
inline double distance(const Point2Array& a, const Point2Array& b)
{
    return Point2Array::distance(a, b);
}

inline bool differs(const Quaternation& a, const Quaternation& b)
{
    return a.x != b.x || a.y != b.y || a.z != b.z || a.w != b.w;
}
inline void step(Quaternation& stage, const Quaternation& previous, double w)
{
    stage.slerp(stage, previous, w);
}
// The stages take the shorter arc, so one heading for q settles on -q when that is nearer: both are the
// same rotation here, or the damper would never come to rest.
inline double distance(const Quaternation& a, const Quaternation& b)
{
    const double angle = quaternionAngleBetween(a, b);
    return std::min(angle, 2.0 * std::numbers::pi - angle);
}

// Arrays are copied into storage of the damper's own; plain values by assignment.
template <class T>
void copy(T& target, const T& source)
{
    if constexpr (requires { target.copyFrom(source); })
        target.copyFrom(source);
    else
        target = source;
}

}  // namespace damper

template <class T>
class CTDamper final : public CDamper {
public:
    using ValueListener = void (*)(void* owner, const T& value);

    // Inactive, with every stage at value; moving (once it is given an owner) when value differs from
    // destination. Throws std::exception for an order outside 0 to 5 or a negative tau.
    CTDamper(int32_t order, const T& value, const T& destination, double tau) : CDamper(order, tau)
    {
        damper::copy(stages_[0], destination);
        for (int32_t k = 1; k <= kMaxOrder; ++k)
            damper::copy(stages_[k], value);
        checkParameters(order, tau);
        setActiveQuietly(damper::differs(value, destination));
    }

    void setValueListener(void* owner, ValueListener listener)
    {
        valueOwner_ = owner;
        valueListener_ = listener;
    }

    // A new destination starts the damper; the next tick sends the first output.
    void setDestination(const T& value)
    {
        if (!damper::differs(value, stages_[0]))
            return;
        damper::copy(stages_[0], value);
        if (!isActive())
            start();
    }

    // Every stage jumps to value, which is sent at once; the damper moves on from there.
    void setValue(const T& value)
    {
        for (int32_t k = 1; k <= kMaxOrder; ++k)
            damper::copy(stages_[k], value);
        if (damper::differs(stages_[1], stages_[0]) && !isActive())
            start();
        sendValue(value);
    }

    void tick(double delta, double) override
    {
        if (!isActive())
            return;
        const int32_t order = getOrder();
        const double tau = getTau();
        if (tau == 0.0) {
            for (int32_t k = 1; k <= order; ++k)
                damper::copy(stages_[k], stages_[k - 1]);
        } else {
            const double w = 1.0 - std::exp(-delta / tau);
            for (int32_t k = 1; k <= order; ++k)
                damper::step(stages_[k], stages_[k - 1], w);
        }
        if (stopTolerance() > distance()) {
            for (int32_t k = 1; k <= kMaxOrder; ++k)
                damper::copy(stages_[k], stages_[0]);
            stop();
        }
        sendValue(output());
    }

    const T& output() const { return stages_[getOrder()]; }
    const T& destination() const { return stages_[0]; }
    const T& stage(int32_t k) const { return stages_[k]; }

    // The largest distance between neighbouring stages up to the output; 0 for order 0.
    double distance() const
    {
        double largest = 0.0;
        for (int32_t k = 1; k <= getOrder(); ++k)
            largest = std::max(largest, damper::distance(stages_[k - 1], stages_[k]));
        return largest;
    }

private:
    void sendValue(const T& value)
    {
        if (valueListener_ != nullptr)
            valueListener_(valueOwner_, value);
    }

    // Stage 0 is the destination.
    std::array<T, kMaxOrder + 1> stages_{};
    void* valueOwner_ = nullptr;
    ValueListener valueListener_ = nullptr;
};
