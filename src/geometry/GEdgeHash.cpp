#include "geometry/GEdgeHash.h"

#include <algorithm>

void GEdgeHash::init(int32_t bucketCount)
{
    clear();
    if (bucketCount < 0)
        bucketCount = 0;
    heads_.resize(bucketCount);
    tails_.resize(bucketCount);
    std::fill_n(heads_.writableData(), bucketCount, -1);
    std::fill_n(tails_.writableData(), bucketCount, -1);
}

bool GEdgeHash::inRange(int32_t a, int32_t b) const
{
    return a >= 0 && b >= 0 && a < heads_.getCount() && b < heads_.getCount();
}

int32_t GEdgeHash::append(int32_t a, int32_t b, int32_t face)
{
    const int32_t index = entries_.getCount();
    entries_.append(Entry{{a, b, face, -1}, -1});
    if (tails_[a] < 0)
        heads_.writableData()[a] = index;
    else
        entries_.writableData()[tails_[a]].next = index;
    tails_.writableData()[a] = index;
    return index;
}

int32_t GEdgeHash::addEdge(int32_t a, int32_t b)
{
    if (!inRange(a, b))
        return -1;
    if (a > b)
        std::swap(a, b);
    for (int32_t i = heads_[a]; i >= 0; i = entries_[i].next) {
        if (entries_[i].edge.b == b)
            return 0;
    }
    append(a, b, -1);
    return 1;
}

int32_t GEdgeHash::addFaceEdge(int32_t a, int32_t b, int32_t face)
{
    if (!inRange(a, b))
        return -1;
    if (a > b)
        std::swap(a, b);
    for (int32_t i = heads_[a]; i >= 0; i = entries_[i].next) {
        const EdgeFaceRecord& edge = entries_[i].edge;
        if (edge.b == b && edge.face2 == -1) {
            entries_.writableData()[i].edge.face2 = face;
            return 0;
        }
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
}
