#pragma once

// The browser's register of its Inline nodes: every registered Inline, the ones kept this frame (shown, or
// coarser LOD levels) and the ones ever shown as a chosen LOD level. After each frame the browser unloads
// shown Inlines that were not kept while memory is short, and by age when the world holds too many. It also
// bounds how many Inlines hold loaded content at once, so that a file that inlines itself cannot multiply
// without end.

#include <cstdint>
#include <functional>
#include <set>

class GReporter;
class GvInline;
class GvSceneInfo;

class GvInlineRegistry {
public:
    // Memory pressure: above both limits Inlines are unloaded.
    static constexpr uint32_t kMemoryLoadLimit = 75;
    static constexpr double kMemoryFigureLimit = 350000000.0;
    // Inlines holding content at once, by default.
    static constexpr int32_t kDefaultLoadedLimit = 20000;

    // The figures the memory policy reads: the system's memory load in percent and the browser's memory
    // figure in bytes.
    struct MemoryProbe {
        std::function<uint32_t()> memoryLoad;
        std::function<double()> memoryFigure;
    };

    GvInlineRegistry();
    ~GvInlineRegistry();
    GvInlineRegistry(const GvInlineRegistry&) = delete;
    GvInlineRegistry& operator=(const GvInlineRegistry&) = delete;

    void add(GvInline* node);
    // Takes the node out of every set; a destroyed Inline calls it.
    void remove(GvInline* node);
    bool contains(GvInline* node) const { return all_.count(node) != 0; }
    int32_t count() const { return static_cast<int32_t>(all_.size()); }

    void markKept(GvInline* node);
    void markShown(GvInline* node);
    bool isKept(GvInline* node) const { return kept_.count(node) != 0; }
    void clearKept() { kept_.clear(); }

    // The shown Inlines not kept this frame, oldest use first, while memory is short; the number unloaded.
    int32_t unloadUnderMemoryPressure();
    // The loaded Inlines of the scene information unused since before time, oldest first (share in
    // thousandths, negative: -share / 1000 of them at most); none when fewer than minimum qualify.
    static int32_t unloadLeastRecentlyUsed(GvSceneInfo& sceneInfo, int32_t minimum, int32_t share, double time);

    // Content admission: false once the limit of Inlines holding content is reached (reported once).
    bool admitLoad(GvInline* node, GReporter* reporter);
    void releaseLoad(GvInline* node) { loaded_.erase(node); }
    int32_t loadedCount() const { return static_cast<int32_t>(loaded_.size()); }
    void setLoadedLimit(int32_t limit) { loadedLimit_ = limit; }

    void setMemoryProbe(MemoryProbe probe) { probe_ = std::move(probe); }
    // Unloads every registered Inline and forgets them all: the world goes.
    void unloadAll();

private:
    // Memory is short when either figure is over its limit, or with both when both are.
    bool memoryShort(bool both) const;

    std::set<GvInline*> all_;
    std::set<GvInline*> kept_;
    std::set<GvInline*> shown_;
    std::set<GvInline*> loaded_;
    int32_t loadedLimit_ = kDefaultLoadedLimit;
    bool limitReported_ = false;
    MemoryProbe probe_;
};
