#include "script/VsArrayCollector.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "script/VsArray.h"
#include "script/VsValue.h"
#include "script/VsValueArray.h"

namespace {

// Set on the gate while a collection runs: a Script destroyed while it frees Arrays starts no other.
class CollectingScope {
public:
    explicit CollectingScope(bool& collecting) : collecting_(collecting) { collecting_ = true; }
    ~CollectingScope() { collecting_ = false; }
    CollectingScope(const CollectingScope&) = delete;
    CollectingScope& operator=(const CollectingScope&) = delete;

private:
    bool& collecting_;
};

// Calls visit with each Array the Array's own values hold, once per value.
template <class Visit>
void forEachHeldArray(const VsArray& array, Visit&& visit)
{
    const VsValueArray* values = array.ownValues();
    if (values == nullptr) return;
    for (int32_t i = 0; i < values->count(); ++i) {
        const VsValue& value = (*values)[i];
        if (value.tag() != VsTag::Object || value.object() == nullptr) continue;
        auto* held = dynamic_cast<VsArray*>(value.object());
        if (held != nullptr && held->ownValues() != nullptr) visit(*held);
    }
}

}  // namespace

void VsArrayCollector::Gate::collectDeferred()
{
    while (!busy() && !deferred_.empty()) {
        const std::shared_ptr<VsArrayCollector> collector = std::move(deferred_.back());
        deferred_.pop_back();
        collector->collect(*this);
    }
}

VsArrayCollector::RunningScope::RunningScope(Gate* gate) : gate_(gate)
{
    if (gate_ != nullptr) ++gate_->running_;
}

VsArrayCollector::RunningScope::~RunningScope()
{
    if (gate_ != nullptr && --gate_->running_ == 0) gate_->collectDeferred();
}

void VsArrayCollector::collectWhenSafe(Gate& gate, std::shared_ptr<VsArrayCollector> collector)
{
    if (collector == nullptr) return;
    if (gate.busy()) {
        // A collector listed twice finds nothing the second time.
        gate.deferred_.push_back(std::move(collector));
        return;
    }
    collector->collect(gate);
}

bool VsArrayCollector::isDue() const
{
    return candidateCount() >= std::max(kCandidateThreshold, arrays_ / 2);
}

void VsArrayCollector::addCandidate(VsArray& array)
{
    array.candidateSlot_ = static_cast<int32_t>(candidates_.size());
    candidates_.push_back(&array);
}

void VsArrayCollector::removeCandidate(VsArray& array)
{
    const auto slot = static_cast<size_t>(array.candidateSlot_);
    VsArray* last = candidates_.back();
    candidates_[slot] = last;
    last->candidateSlot_ = static_cast<int32_t>(slot);
    candidates_.pop_back();
    array.candidateSlot_ = -1;
}

int32_t VsArrayCollector::collect(Gate& gate)
{
    if (gate.busy()) return 0;
    int32_t freed = 0;
    {
        const CollectingScope collecting(gate.collecting_);
        freed = collectLoops();
    }
    gate.collectDeferred();
    return freed;
}

int32_t VsArrayCollector::collectLoops()
{
    using Mark = VsArray::Mark;

    // An Array whose count reached 0 may still wait for its deletion (a release further up the stack
    // deletes it): it is no root.
    std::vector<VsArray*> roots = std::move(candidates_);
    candidates_.clear();
    for (VsArray* root : roots) root->candidateSlot_ = -1;

    // Every Array the roots reach turns gray; each reference from a gray Array is taken from the count of
    // the Array it holds. Explicit stacks: chains of Arrays are as long as a script makes them.
    std::vector<VsArray*> gray;
    std::vector<VsArray*> stack;
    const auto makeGray = [&](VsArray& array) {
        array.mark_ = Mark::Gray;
        array.trialCount_ = array.refCount();
        gray.push_back(&array);
        stack.push_back(&array);
    };
    for (VsArray* root : roots) {
        if (root->mark_ != Mark::None || root->refCount() <= 0) continue;
        makeGray(*root);
        while (!stack.empty()) {
            VsArray* array = stack.back();
            stack.pop_back();
            forEachHeldArray(*array, [&](VsArray& held) {
                if (held.mark_ == Mark::None) makeGray(held);
                --held.trialCount_;
            });
        }
    }

    // A count left above 0 means a holder outside the walked Arrays: that Array and all it reaches live.
    for (VsArray* array : gray) {
        if (array->mark_ != Mark::Gray || array->trialCount_ <= 0) continue;
        array->mark_ = Mark::Black;
        stack.push_back(array);
        while (!stack.empty()) {
            VsArray* live = stack.back();
            stack.pop_back();
            forEachHeldArray(*live, [&](VsArray& held) {
                if (held.mark_ == Mark::Gray) {
                    held.mark_ = Mark::Black;
                    stack.push_back(&held);
                }
            });
        }
    }

    std::vector<VsArray*> garbage;
    for (VsArray* array : gray) {
        if (array->mark_ == Mark::Gray) {
            array->mark_ = Mark::White;
            garbage.push_back(array);
        } else {
            array->mark_ = Mark::None;
        }
    }

    // Held while their values go, so that none is deleted while another still holds it; then nothing
    // else holds them and each goes with its hold. Their values are gone before the first goes: freeing
    // one touches no other.
    for (VsArray* array : garbage) array->addRef();
    for (VsArray* array : garbage) array->ownValues()->clear();
    for (VsArray* array : garbage) {
        array->mark_ = Mark::None;
        array->release();
    }
    return static_cast<int32_t>(garbage.size());
}
