#pragma once

// Frees groups of Arrays that hold each other and that nothing else holds. Arrays count the objects in
// their values, so a loop among them (a[0] = a, or two Arrays holding each other) never drops to zero.
// An Array whose count drops without reaching zero becomes a candidate; a collection walks the candidates
// and the Arrays they reach through Array values, takes from each Array's count the references that come
// from the walked Arrays, and frees the Arrays whose whole count came from there and that no Array with
// an outside holder reaches. Nodes in values are not walked: their loops are the scene's.
//
// A Script node owns one collector and its Arrays join it when made. A collection never runs while a
// script function of the Script's runtime runs: the interpreter holds the objects it works on without
// counting every one of them. The runtime's gate tells, and keeps the collections asked for meanwhile.

#include <cstdint>
#include <memory>
#include <vector>

class VsArray;

class VsArrayCollector {
public:
    // Whether script functions or a collection run in one script runtime, and the collectors waiting for
    // them to end.
    class Gate {
    public:
        Gate() = default;
        Gate(const Gate&) = delete;
        Gate& operator=(const Gate&) = delete;

        bool busy() const { return running_ > 0 || collecting_; }

    private:
        friend class VsArrayCollector;
        // Runs the deferred collections, and those their freeing defers in turn, once nothing runs.
        void collectDeferred();

        int32_t running_ = 0;
        bool collecting_ = false;
        std::vector<std::shared_ptr<VsArrayCollector>> deferred_;
    };

    // A collection is due once this many candidates wait, or half the collector's Arrays when that is
    // more: a collection walks what the candidates reach, so a Script with many live Arrays collects
    // less often and the work per Array released stays bounded.
    static constexpr int32_t kCandidateThreshold = 10000;

    VsArrayCollector() = default;
    VsArrayCollector(const VsArrayCollector&) = delete;
    VsArrayCollector& operator=(const VsArrayCollector&) = delete;

    // The Arrays that joined and are alive.
    int32_t arrayCount() const { return arrays_; }
    int32_t candidateCount() const { return static_cast<int32_t>(candidates_.size()); }

    // Enough candidates wait for a collection.
    bool isDue() const;
    // Frees the unreachable loops among the candidates; the number of Arrays freed. Nothing while the
    // gate is busy. The caller keeps the collector alive meanwhile: the Arrays freed let go of theirs.
    int32_t collect(Gate& gate);
    // Collects now, or, while the gate is busy, once the outermost function or collection ends: a Script
    // shut down or destroyed by another's function would otherwise leave its loops to a collector nothing
    // calls again.
    static void collectWhenSafe(Gate& gate, std::shared_ptr<VsArrayCollector> collector);

    // Marks a script function running at the gate (none: nothing) for its lifetime; the end of the
    // outermost one runs the collections deferred meanwhile.
    class RunningScope {
    public:
        explicit RunningScope(Gate* gate);
        ~RunningScope();
        RunningScope(const RunningScope&) = delete;
        RunningScope& operator=(const RunningScope&) = delete;

    private:
        Gate* gate_;
    };

private:
    friend class VsArray;
    void join() { ++arrays_; }
    void leave() { --arrays_; }
    void addCandidate(VsArray& array);
    void removeCandidate(VsArray& array);
    // The collection itself, under the flag that refuses nested ones.
    int32_t collectLoops();

    std::vector<VsArray*> candidates_;
    int32_t arrays_ = 0;
};
