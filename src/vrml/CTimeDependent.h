#pragma once

// The time-driven part of followers and dampers: the browser's tick list calls it once per frame with the
// time passed since the previous frame. Scene-graph code joins the list through the owner and callback the
// browser hands out (GvBrowserServices::getTickList); the object leaves the list when it is destroyed, and
// the list cuts its objects loose when it goes first.

class CTimeDependent {
public:
    // on: join the owner's list, answering its last tick time; off: leave it, answering 0.
    using TimeCallback = double (*)(void* owner, CTimeDependent* object, bool on);
    // Where an object registers; an empty owner means no list.
    struct Owner {
        void* owner = nullptr;
        TimeCallback callback = nullptr;
        bool empty() const { return callback == nullptr; }
    };

    CTimeDependent() = default;
    CTimeDependent(const CTimeDependent&) = delete;
    CTimeDependent& operator=(const CTimeDependent&) = delete;
    virtual ~CTimeDependent();

    // delta and time in seconds; delta is never negative.
    virtual void tick(double delta, double time);
    // Leaves the previous owner's list, then tells the new one whether the object wants ticks.
    virtual void setOwner(void* owner, TimeCallback callback);
    void setOwner(const Owner& owner) { setOwner(owner.owner, owner.callback); }

    void* timeOwner() const { return owner_; }
    bool hasTimeOwner() const { return callback_ != nullptr; }
    // The owner is going away: forget it without calling it.
    void ownerGone(const void* owner);

protected:
    // Asks the owner to list the object (on) or drop it; 0 without an owner.
    double setRegistered(bool on) { return callback_ != nullptr ? callback_(owner_, this, on) : 0.0; }
    // Whether the object wants ticks when an owner is set.
    virtual bool wantsTicks() const { return false; }

private:
    void* owner_ = nullptr;
    TimeCallback callback_ = nullptr;
};
