#include "nodes/followers/CDamper.h"

#include <algorithm>
#include <exception>

CDamper::CDamper(int32_t order, double tau) : tau_(tau), order_(order)
{
    checkParameters(order, tau);
}

void CDamper::checkParameters(int32_t order, double tau)
{
    if (static_cast<uint32_t>(order) > static_cast<uint32_t>(kMaxOrder) || tau < 0.0)
        throw std::exception();
}

void CDamper::setTau(double tau)
{
    // Also catches a tau that is no number.
    tau_ = tau > 0.0 ? tau : 0.0;
}

void CDamper::setOrder(int32_t order)
{
    order_ = std::clamp(order, 0, kMaxOrder);
}

void CDamper::setActivityListener(void* owner, ActivityListener listener)
{
    activityOwner_ = owner;
    activityListener_ = listener;
}

void CDamper::start()
{
    active_ = true;
    setRegistered(true);
    if (activityListener_ != nullptr)
        activityListener_(activityOwner_, true);
}

void CDamper::stop()
{
    active_ = false;
    setRegistered(false);
    if (activityListener_ != nullptr)
        activityListener_(activityOwner_, false);
}
