#pragma once

// The browser's list of time-driven objects, called once per frame in registration order. Objects may add
// or remove themselves and others from inside their own tick: the pass walks a stable list, a removed object
// is not called again, and the changes are applied in the order asked once the pass ends. The list holds
// plain pointers; it neither counts references nor deletes objects. Objects that name it as their owner
// (CTimeDependent::setOwner with timeCallback) are cut loose when it goes, so none calls it afterwards.

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/GCriticalSection.h"

class CTimeDependent;

class GTickList {
public:
    GTickList() = default;
    ~GTickList();
    GTickList(const GTickList&) = delete;
    GTickList& operator=(const GTickList&) = delete;

    // Calls every listed object with the time since the last tick (0 when time went back).
    void tick(double time);
    // Lists the object once, at the end; answers lastTime.
    double add(CTimeDependent* object);
    void remove(CTimeDependent* object);
    // The entry point handed to time-driven objects: on adds and answers lastTime, off removes and answers 0.
    static double setRegistered(GTickList* list, CTimeDependent* object, bool on);
    // setRegistered as the time callback objects keep with the list as their owner.
    static double timeCallback(void* list, CTimeDependent* object, bool on);

    double getLastTime();
    // The browser sets it on the first frame after a clock reset, so that the first delta is 0.
    void setLastTime(double time);
    bool contains(CTimeDependent* object);
    int32_t getCount();

private:
    enum class Change : uint8_t { kAdd = 1, kRemove = 2 };
    struct PendingChange {
        CTimeDependent* object;
        Change kind;
    };

    void addNow(CTimeDependent* object);
    void removeNow(CTimeDependent* object);
    // Drops the holes removals leave once they outnumber the listed objects, so removal stays O(1) amortised.
    void compactIfSparse();

    double lastTime = 0.0;
    GCriticalSection lock;
    // Position of each listed object in entries.
    std::unordered_map<CTimeDependent*, size_t> index;
    // Registration order; a removed object leaves a null hole until the next compaction.
    std::vector<CTimeDependent*> entries;
    size_t holes = 0;
    std::vector<PendingChange> pending;
    // Objects that registered through setRegistered while naming this list as their owner, listed or not.
    std::unordered_set<CTimeDependent*> owned;
    bool ticking = false;
};
