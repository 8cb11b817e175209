#include "geometry/GEdgeHash.h"

#include <algorithm>

namespace {

uint32_t edgeSlot(int32_t a, int32_t b, uint32_t mask)
{
    uint64_t h = (uint64_t(uint32_t(a)) << 32 | uint32_t(b)) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    return uint32_t(h) & mask;
}

constexpr int32_t kMinimumSlots = 16;

}  // namespace

void GEdgeHash::init(int32_t bucketCount)
{
    clear();
    if (bucketCount < 0)
        bucketCount = 0;
    heads_.resize(bucketCount);
    tails_.resize(bucketCount);
    std::fill_n(heads_.writableData(), bucketCount, -1);
    std::fill_n(tails_.writableData(), bucketCount, -1);
    rehash(kMinimumSlots);
}

void GEdgeHash::rehash(int32_t slotCount)
{
    slots_.resize(slotCount, false, false);
    int32_t* slots = slots_.writableData();
    std::fill_n(slots, slotCount, -1);
    const uint32_t mask = uint32_t(slotCount) - 1;
    // Later entries of an edge come after its earlier ones, so the last one written for an edge stays.
    for (int32_t i = 0; i < entries_.getCount(); ++i) {
        const EdgeFaceRecord& edge = entries_[i].edge;
        uint32_t slot = edgeSlot(edge.a, edge.b, mask);
        while (slots[slot] >= 0 && !(entries_[slots[slot]].edge.a == edge.a && entries_[slots[slot]].edge.b == edge.b))
            slot = (slot + 1) & mask;
        slots[slot] = i;
    }
}

int32_t& GEdgeHash::slotOf(int32_t a, int32_t b)
{
    const uint32_t mask = uint32_t(slots_.getCount()) - 1;
    uint32_t slot = edgeSlot(a, b, mask);
    int32_t* slots = slots_.writableData();
    while (slots[slot] >= 0) {
        const EdgeFaceRecord& edge = entries_[slots[slot]].edge;
        if (edge.a == a && edge.b == b)
            break;
        slot = (slot + 1) & mask;
    }
    return slots[slot];
}

bool GEdgeHash::inRange(int32_t a, int32_t b) const
{
    return a >= 0 && b >= 0 && a < heads_.getCount() && b < heads_.getCount();
}

int32_t GEdgeHash::append(int32_t a, int32_t b, int32_t face)
{
    int32_t& slot = slotOf(a, b);
    const bool newEdge = slot < 0;
    const int32_t index = entries_.getCount();
    entries_.append(Entry{{a, b, face, -1}, -1});
    slot = index;
    if (tails_[a] < 0)
        heads_.writableData()[a] = index;
    else
        entries_.writableData()[tails_[a]].next = index;
    tails_.writableData()[a] = index;
    if (newEdge && ++edges_ > slots_.getCount() / 2)
        rehash(slots_.getCount() * 2);
    return index;
}

int32_t GEdgeHash::addEdge(int32_t a, int32_t b)
{
    if (!inRange(a, b))
        return -1;
    if (a > b)
        std::swap(a, b);
    if (slotOf(a, b) >= 0)
        return 0;
    append(a, b, -1);
    return 1;
}

int32_t GEdgeHash::addFaceEdge(int32_t a, int32_t b, int32_t face)
{
    if (!inRange(a, b))
        return -1;
    if (a > b)
        std::swap(a, b);
    // Only an edge's latest entry can have its second face free: each earlier one was filled first.
    const int32_t latest = slotOf(a, b);
    if (latest >= 0 && entries_[latest].edge.face2 == -1) {
        entries_.writableData()[latest].edge.face2 = face;
        return 0;
    }
    append(a, b, face);
    return 1;
}

void GEdgeHash::listEdges(Array<int32_t>& pairs) const
{
    pairs.resize(0);
    pairs.reserve(2 * entries_.getCount());
    for (int32_t bucket = 0; bucket < heads_.getCount(); ++bucket) {
        for (int32_t i = heads_[bucket]; i >= 0; i = entries_[i].next) {
            const int32_t pair[2] = {entries_[i].edge.a, entries_[i].edge.b};
            pairs.appendItems(2, pair);
        }
    }
}

int32_t GEdgeHash::exportEdgeFaces(Array<EdgeFaceRecord>& records) const
{
    records.resize(0);
    records.reserve(entries_.getCount());
    for (int32_t bucket = 0; bucket < heads_.getCount(); ++bucket) {
        for (int32_t i = heads_[bucket]; i >= 0; i = entries_[i].next)
            records.append(entries_[i].edge);
    }
    return records.getCount();
}

void GEdgeHash::clear()
{
    entries_.free();
    heads_.free();
    tails_.free();
    slots_.free();
    edges_ = 0;
}
