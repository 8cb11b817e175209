/*
 * Counts how many list entries hold each node address, so a membership test is one hash lookup and
 * a node listed twice stays known until both entries go.
 */
#include "vrml/ArrayNode.h"

#include <unordered_map>

class ArrayNodeIndex {
public:
    std::unordered_map<const void*, int32_t> counts;
};

void ArrayNodeIndexDelete::operator()(ArrayNodeIndex* index) const noexcept
{
    delete index;
}

ArrayNodeIndexPtr makeArrayNodeIndex(int32_t expected)
{
    ArrayNodeIndexPtr index(new ArrayNodeIndex);
    index->counts.reserve(expected > 0 ? static_cast<size_t>(expected) : 0);
    return index;
}

void arrayNodeIndexAdd(ArrayNodeIndex& index, const void* node)
{
    ++index.counts[node];
}

void arrayNodeIndexRemove(ArrayNodeIndex& index, const void* node)
{
    const auto it = index.counts.find(node);
    // A count of 2 drops to 1 and stays; at 0 the key itself must go, because arrayNodeIndexHas
    // looks only for the key.
    if (it != index.counts.end() && --it->second == 0)
        index.counts.erase(it);
}

bool arrayNodeIndexHas(const ArrayNodeIndex& index, const void* node)
{
    return index.counts.count(node) != 0;
}
