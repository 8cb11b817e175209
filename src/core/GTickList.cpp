#include "core/GTickList.h"

#include <algorithm>

#include "vrml/CTimeDependent.h"

GTickList::~GTickList()
{
    const GCriticalSectionLock hold(lock);
    for (CTimeDependent* object : owned)
        object->ownerGone(this);
}

void GTickList::tick(double time)
{
    const GCriticalSectionLock hold(lock);
    // A tick from inside an object's tick would change the list under the running pass.
    if (ticking)
        return;
    const double delta = std::max(0.0, time - lastTime);
    lastTime = time;
    ticking = true;
    // Objects added during the pass wait in pending, so the end stays fixed; removed ones leave holes.
    const size_t end = entries.size();
    for (size_t i = 0; i < end; ++i) {
        if (CTimeDependent* object = entries[i])
            object->tick(delta, time);
    }
    ticking = false;
    // Changes made by the applied ones land in pending again only while ticking, so this loop ends.
    std::vector<PendingChange> changes;
    changes.swap(pending);
    for (const PendingChange& change : changes) {
        if (change.kind == Change::kAdd)
            addNow(change.object);
        else
            removeNow(change.object);
    }
    compactIfSparse();
}

double GTickList::add(CTimeDependent* object)
{
    const GCriticalSectionLock hold(lock);
    if (object == nullptr)
        return lastTime;
    if (ticking)
        pending.push_back({object, Change::kAdd});
    else
        addNow(object);
    return lastTime;
}

void GTickList::remove(CTimeDependent* object)
{
    const GCriticalSectionLock hold(lock);
    if (object == nullptr)
        return;
    if (!ticking) {
        removeNow(object);
        compactIfSparse();
        return;
    }
    // The running pass skips it from now on; the queued removal also cancels an add queued before it, so the
    // last request wins.
    removeNow(object);
    pending.push_back({object, Change::kRemove});
}

double GTickList::setRegistered(GTickList* list, CTimeDependent* object, bool on)
{
    if (list == nullptr || object == nullptr)
        return 0.0;
    {
        // An object that names another owner (or none, as from its destructor) is forgotten.
        const GCriticalSectionLock hold(list->lock);
        if (object->timeOwner() == list && object->hasTimeOwner())
            list->owned.insert(object);
        else
            list->owned.erase(object);
    }
    if (on)
        return list->add(object);
    list->remove(object);
    return 0.0;
}

double GTickList::timeCallback(void* list, CTimeDependent* object, bool on)
{
    return setRegistered(static_cast<GTickList*>(list), object, on);
}

double GTickList::getLastTime()
{
    const GCriticalSectionLock hold(lock);
    return lastTime;
}

void GTickList::setLastTime(double time)
{
    const GCriticalSectionLock hold(lock);
    lastTime = time;
}

bool GTickList::contains(CTimeDependent* object)
{
    const GCriticalSectionLock hold(lock);
    return index.find(object) != index.end();
}

int32_t GTickList::getCount()
{
    const GCriticalSectionLock hold(lock);
    return static_cast<int32_t>(index.size());
}

void GTickList::addNow(CTimeDependent* object)
{
    if (!index.emplace(object, entries.size()).second)
        return;
    entries.push_back(object);
}

void GTickList::removeNow(CTimeDependent* object)
{
    const auto found = index.find(object);
    if (found == index.end())
        return;
    entries[found->second] = nullptr;
    ++holes;
    index.erase(found);
}

void GTickList::compactIfSparse()
{
    if (ticking || holes == 0)
        return;
    if (index.empty()) {
        entries.clear();
        holes = 0;
        return;
    }
    if (holes < index.size())
        return;
    size_t kept = 0;
    for (CTimeDependent* object : entries) {
        if (object == nullptr)
            continue;
        entries[kept] = object;
        index[object] = kept;
        ++kept;
    }
    entries.resize(kept);
    holes = 0;
}
