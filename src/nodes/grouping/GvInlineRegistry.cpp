/*
 * Tracks Inlines by raw pointer in four sets that decide which may hold content and which must
 * give it up. Registering puts a node in all_, admission puts it in loaded_, and drawing marks it
 * in kept_ and shown_. The memory policy unloads members of shown_ that kept_ lacks, so it has to
 * run after the marking and before kept_ is cleared.
 */
#include "nodes/grouping/GvInlineRegistry.h"

#include <algorithm>
#include <vector>

#include "io/GReporter.h"
#include "nodes/grouping/GvInline.h"
#include "traversal/GvSceneInfo.h"

GvInlineRegistry::GvInlineRegistry() = default;

GvInlineRegistry::~GvInlineRegistry()
{
    // Inlines can outlive the register, so their pointer back to it is cleared before it dangles.
    for (GvInline* node : all_)
        node->attachRegistry(nullptr);
}

void GvInlineRegistry::add(GvInline* node)
{
    if (node == nullptr)
        return;
    all_.insert(node);
    node->attachRegistry(this);
}

void GvInlineRegistry::remove(GvInline* node)
{
    all_.erase(node);
    kept_.erase(node);
    shown_.erase(node);
    loaded_.erase(node);
}

void GvInlineRegistry::markKept(GvInline* node)
{
    if (node != nullptr)
        kept_.insert(node);
}

void GvInlineRegistry::markShown(GvInline* node)
{
    if (node != nullptr)
        shown_.insert(node);
}

bool GvInlineRegistry::memoryShort(bool both) const
{
    // A probe function that is not set counts as 0 and so cannot push its figure over the limit.
    const bool highLoad = (probe_.memoryLoad ? probe_.memoryLoad() : 0) > kMemoryLoadLimit;
    const bool highFigure = (probe_.memoryFigure ? probe_.memoryFigure() : 0.0) > kMemoryFigureLimit;
    return both ? highLoad && highFigure : highLoad || highFigure;
}

int32_t GvInlineRegistry::unloadUnderMemoryPressure()
{
    // Held while unloading: dropping one Inline's content may destroy Inlines nested in it.
    std::vector<GvNodeHandle> candidates;
    // Passes over Inlines a loader thread is still filling and those in state 0, the value a new
    // node starts with.
    for (GvInline* node : shown_) {
        if (kept_.count(node) == 0 && !node->isBeingRead() && node->fileState() != 0)
            candidates.emplace_back(node);
    }
    if (candidates.empty() || !memoryShort(false))
        return 0;
    const auto lastUse = [](const GvNodeHandle& node) { return static_cast<GvInline&>(*node).lastUseTime(); };
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](const GvNodeHandle& a, const GvNodeHandle& b) { return lastUse(a) < lastUse(b); });
    int32_t unloaded = 0;
    // Starting takes one figure over its limit, going on takes both: at 80 percent load and a
    // figure of 200000000, one Inline is unloaded and the loop ends.
    for (const GvNodeHandle& node : candidates) {
        static_cast<GvInline&>(*node).unload();
        ++unloaded;
        // Memory is no longer short once either figure is back under its limit.
        if (!memoryShort(true))
            break;
    }
    return unloaded;
}

int32_t GvInlineRegistry::unloadLeastRecentlyUsed(GvSceneInfo& sceneInfo, int32_t minimum, int32_t share,
                                                  double time)
{
    return sceneInfo.unloadOldInlines(minimum, share, time);
}

bool GvInlineRegistry::admitLoad(GvInline* node, GReporter* reporter)
{
    if (loaded_.count(node) != 0)
        return true;
    // A node admitted earlier has returned above and takes no second slot. With a limit of 20000,
    // the 20001st node is refused until a slot is freed.
    if (static_cast<int32_t>(loaded_.size()) >= loadedLimit_) {
        if (!limitReported_)
            reportError(reporter, L"Error: more than %d Inlines are loaded; '%s' and further ones stay empty",
                        loadedLimit_, node->url.getCount() > 0 ? node->url[0].text() : L"");
        limitReported_ = true;
        return false;
    }
    loaded_.insert(node);
    return true;
}

void GvInlineRegistry::unloadAll()
{
    // Held while unloading: dropping one Inline's content may destroy Inlines nested in it.
    const std::vector<GvNodeHandle> nodes(all_.begin(), all_.end());
    for (const GvNodeHandle& node : nodes)
        static_cast<GvInline&>(*node).unload();
    for (GvInline* node : all_)
        node->attachRegistry(nullptr);
    all_.clear();
    kept_.clear();
    shown_.clear();
    loaded_.clear();
    limitReported_ = false;
}
