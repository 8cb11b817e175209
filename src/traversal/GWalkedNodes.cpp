#include "traversal/GWalkedNodes.h"

#include <cstdint>

namespace {

void* stateValue(GWalkedNodes::State state)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(state));
}

}  // namespace

GWalkedNodes::State GWalkedNodes::state(const GNode* node) const
{
    void* value = nullptr;
    if (!map_.lookup(node, value))
        return State::kNew;
    return static_cast<State>(reinterpret_cast<uintptr_t>(value));
}

void GWalkedNodes::enter(const GNode* node)
{
    map_.set(node, stateValue(State::kOnPath));
}

void GWalkedNodes::leave(const GNode* node)
{
    map_.set(node, stateValue(State::kDone));
}
