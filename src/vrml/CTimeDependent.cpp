/*
 * Ties an object to one owner's tick list through a callback; the fields change before the old
 * owner is called, so a reentrant call sees the new state.
 */
#include "vrml/CTimeDependent.h"

CTimeDependent::~CTimeDependent()
{
    // Cleared first, so the list sees that the object no longer names it and forgets it.
    void* const owner = owner_;
    const TimeCallback callback = callback_;
    owner_ = nullptr;
    callback_ = nullptr;
    if (callback != nullptr)
        callback(owner, this, false);
}

void CTimeDependent::tick(double, double) {}

void CTimeDependent::setOwner(void* owner, TimeCallback callback)
{
    if (owner == owner_ && callback == callback_)
        return;
    void* const previous = owner_;
    const TimeCallback previousCallback = callback_;
    owner_ = owner;
    callback_ = callback;
    if (previousCallback != nullptr)
        previousCallback(previous, this, false);
    // Reads the fields afresh: if the previous owner's callback changed them, the owner now stored
    // is the one told.
    if (callback_ != nullptr)
        callback_(owner_, this, wantsTicks());
}

void CTimeDependent::ownerGone(const void* owner)
{
    // A call from an owner already replaced leaves the current one in place.
    if (owner != owner_)
        return;
    owner_ = nullptr;
    callback_ = nullptr;
}
