/*
 * Gathers the nodes a tree can sort, runs the cell build over them and turns the resulting plan
 * into nodes. collectAt walks down through groupings that may be dissolved and hands what must
 * stay whole to addItem, which makes it an item or puts it into boxless. After that buildNow does
 * the rest in one call, or start, poll and result do it in steps, with the job's event marking
 * when plan and root may be read. The option fields are read while collecting, so they must be set
 * before collect; dimension reaches the job when the build begins.
 */
#include "nodes/spatial/GOctTreeBuilder.h"

#include <algorithm>
#include <cwchar>

#include <Poco/Exception.h>
#include <Poco/ThreadPool.h>

#include "nodes/grouping/GvCollision.h"
#include "nodes/grouping/GvGroup.h"
#include "nodes/grouping/GvInline.h"
#include "nodes/grouping/GvSelection.h"
#include "nodes/grouping/GvStaticGroup.h"
#include "nodes/grouping/GvSwitch.h"
#include "nodes/grouping/GvSwitchX3D.h"
#include "nodes/grouping/GvTransform.h"
#include "nodes/spatial/GBspBuildItem.h"
#include "nodes/spatial/GCellTreeBuilder.h"
#include "nodes/spatial/GvBspTree.h"
#include "nodes/spatial/GvOctTree.h"
#include "nodes/spatial/GvQuadTree.h"
#include "vrml/GTraversal.h"
#include "vrml/GvProto.h"

namespace {

// Group flags that keep a group whole: a sensor or a DirectionalLight among its children (and the two
// flags in between, which are the same kind of reason).
constexpr uint8_t kKeepWhole = 0x02 | 0x04 | 0x08 | 0x10;

// Unlike rtCast, this does not match derived types, which may carry more than the type asked for.
bool isExactly(const GvNode& node, RTType type)
{
    return node.getType() == type;
}

// The Switch's chosen node: none for -1 or an index outside its choice, itself for -3.
GvNode* chosenNode(GvNode& node)
{
    if (auto* vrml = rtCast<GvSwitch>(&node)) {
        const int32_t which = vrml->whichChoice.getValue();
        if (which == -3)
            return &node;
        return vrml->choice.get1Value(which);
    }
    // This cast relies on collectAt, which lets only the two exact Switch types through to here.
    auto& x3d = static_cast<GvSwitchX3D&>(node);
    const int32_t which = x3d.whichChoice.getValue();
    if (which == -3)
        return &node;
    return x3d.children.get1Value(which);
}

bool urlMentions(const GvMFString& urls, const wchar_t* word)
{
    for (int32_t i = 0; i < urls.getCount(); ++i) {
        const wchar_t* text = urls[i].text();
        if (text != nullptr && std::wcsstr(text, word) != nullptr)
            return true;
    }
    return false;
}

}  // namespace

// Moving running out also breaks the job's reference to itself, which would otherwise keep it from
// ever being freed. The event is set last, so plan and root are complete before poll can see it.
// No node list is passed, so the items must carry their points.
void GOctTreeBuilder::Job::run()
{
    // The worker's own reference: the owner may let go of the job at any time.
    const std::shared_ptr<Job> hold = std::move(running);
    GCellTreeBuilder cells(items, nullptr, plan);
    root = cells.buildTree(dimension);
    done.set();
}

GOctTreeBuilder::GOctTreeBuilder() : job_(std::make_shared<Job>()) {}

GOctTreeBuilder::~GOctTreeBuilder() = default;

void GOctTreeBuilder::collectList(const GvMFNode& list, GvBrowserServices* browser)
{
    for (int32_t i = 0; i < list.getCount(); ++i)
        collect(list.get1Value(i), browser);
}

void GOctTreeBuilder::collect(GvNode* node, GvBrowserServices* browser)
{
    collectAt(node, browser, 0);
}

// The index is the node's place in nodes_, and realize finds the node by it. A box-less node
// returns before either list grows, so the numbering has no gaps: if the second of three nodes has
// no box, the first and third get 0 and 1.
void GOctTreeBuilder::addItem(GvNode& node, GvBrowserServices* browser)
{
    const auto index = static_cast<int32_t>(nodes_.size());
    auto item = std::make_unique<GBspBuildItem>(node, index, browser);
    if (item->box.isEmpty()) {
        boxless.append(&node);
        return;
    }
    if (setbbox && rtCast<GvGroupingNode>(&node) != nullptr && rtCast<GvTransform>(&node) == nullptr)
        static_cast<GvGroupingNode&>(node).setBBox(item->box);
    // A build on the worker reads the points from the item, never from the node.
    if (forWorker)
        item->copyPoints(node);
    nodes_.emplace_back(&node);
    job_->items.push_back(std::move(item));
}

// The old children are removed only after the build, when the inner builder's handles and boxless
// already hold the nodes to be put back. The inner level count starts at 0, but the copied walk
// still stops a loop back to an outer node. forWorker stays false, since buildNow can read points
// from the nodes.
void GOctTreeBuilder::optimizeGroup(GvGroupingNode& group, GvBrowserServices* browser)
{
    GOctTreeBuilder inner;
    inner.dimension = dimension;
    inner.expandInline = expandInline;
    inner.expandProto = expandProto;
    inner.expandSwitch = expandSwitch;
    inner.expandCollision = expandCollision;
    inner.expandSelection = expandSelection;
    inner.setbbox = setbbox;
    inner.inlineDepth = inlineDepth;
    inner.walk_ = walk_;
    inner.collectList(group.children, browser);
    GvNodeHandle tree = inner.buildNow();
    group.children.removeAll();
    for (int32_t i = 0; i < inner.boxless.getCount(); ++i)
        group.children.append(inner.boxless.get1Value(i));
    if (tree)
        group.children.append(tree.get());
    group.children.touch();
}

void GOctTreeBuilder::collectAt(GvNode* node, GvBrowserServices* browser, int32_t level)
{
    // USE loops end at the level limit or at a node already on the walk.
    for (int32_t restart = 0; node != nullptr; ++restart) {
        // A chosen Switch child is examined in this same loop without the Switch going on walk_.
        // Counting restart towards the limit is what ends a chain of Switches that choose each
        // other.
        if (level + restart >= GTraversal::kDefaultMaxDepth ||
            std::find(walk_.begin(), walk_.end(), node) != walk_.end())
            return;
        // Lets a PROTO instance build its nodes; the instance itself is examined.
        node->getEffectiveNode(false);
        // Passes on the children alone, so whatever the dissolved node itself carries does not
        // reach the tree. The node is on walk_ only while its children are collected, which lets
        // it be used again elsewhere.
        auto dissolve = [&](const GvMFNode& list) {
            walk_.push_back(node);
            for (int32_t i = 0; i < list.getCount(); ++i)
                collectAt(list.get1Value(i), browser, level + 1);
            walk_.pop_back();
        };
        if (auto* grouping = rtCast<GvGroupingNode>(node)) {
            auto* group = rtCast<GvGroup>(node);
            const bool keepWhole = group != nullptr && (group->groupFlags() & kKeepWhole) != 0;
            if (!keepWhole) {
                // Only exact types count as plain, and a Transform must also get true from
                // markDefaultFields, which the && keeps from being called on other types.
                const bool plain = isExactly(*node, GvStaticGroup::classType()) ||
                                   isExactly(*node, GvGroup::classType()) ||
                                   isExactly(*node, GvQuadTree::classType()) ||
                                   isExactly(*node, GvOctTree::classType()) ||
                                   (isExactly(*node, GvTransform::classType()) && node->markDefaultFields());
                if (plain) {
                    dissolve(grouping->children);
                    return;
                }
                auto* inlineNode = rtCast<GvInline>(node);
                if (expandInline && inlineNode != nullptr) {
                    // With inlineDepth 0 and inlineLimit 3, three nested Inlines dissolve and a
                    // fourth inside them becomes an item. One that is not loaded yet becomes an
                    // item too.
                    if (inlineNode->isLoaded.getValue() && inlineDepth < inlineLimit &&
                        !urlMentions(inlineNode->url, L"3DB_BLDG")) {
                        ++inlineDepth;
                        dissolve(grouping->children);
                        --inlineDepth;
                        return;
                    }
                    addItem(*node, browser);
                    return;
                }
                if ((expandCollision && rtCast<GvCollision>(node) != nullptr) ||
                    (expandSelection && rtCast<GvSelection>(node) != nullptr)) {
                    dissolve(grouping->children);
                    return;
                }
                if (optimizeChildren) {
                    walk_.push_back(node);
                    optimizeGroup(*grouping, browser);
                    walk_.pop_back();
                }
            }
            addItem(*node, browser);
            return;
        }
        if (rtCast<GvAttribute>(node) != nullptr || rtCast<GvAppearanceNode>(node) != nullptr)
            return;
        if (isExactly(*node, GvBspTree::classType())) {
            auto& tree = static_cast<GvBspTree&>(*node);
            walk_.push_back(node);
            for (GvSFNode* part : {&tree.front, &tree.back, &tree.overlap})
                collectAt(part->getValue(), browser, level + 1);
            walk_.pop_back();
            return;
        }
        if (expandProto && isExactly(*node, GvProtoInstance::classType())) {
            auto& instance = static_cast<GvProtoInstance&>(*node);
            if (instance.isExpanded()) {
                dissolve(instance.expansion());
                return;
            }
        }
        if (expandSwitch &&
            (isExactly(*node, GvSwitch::classType()) || isExactly(*node, GvSwitchX3D::classType()))) {
            GvNode* chosen = chosenNode(*node);
            // -3 chooses the Switch itself, which is then an item: examining it again would not end.
            if (chosen != node) {
                // A null choice ends the loop with nothing collected.
                node = chosen;
                continue;
            }
        }
        addItem(*node, browser);
        return;
    }
}

GvNodeHandle GOctTreeBuilder::withBoxless(const GvNodeHandle& tree) const
{
    if (boxless.getCount() == 0)
        return tree;
    GvNodeHandle made(new GvGroup);
    auto& group = static_cast<GvGroup&>(*made);
    for (int32_t i = 0; i < boxless.getCount(); ++i)
        group.children.append(boxless.get1Value(i));
    if (tree)
        group.children.append(tree.get());
    return made;
}

GvNodeHandle GOctTreeBuilder::buildNow()
{
    job_->dimension = dimension;
    GCellTreeBuilder cells(job_->items, &nodes_, job_->plan);
    job_->root = cells.buildTree(dimension);
    ended_ = true;
    return result();
}

// The items must have been collected with forWorker set, since run passes no nodes even when it
// ends up on this thread. running has to be set before the pool gets the job, because run takes
// its reference from there.
void GOctTreeBuilder::start()
{
    job_->dimension = dimension;
    started_ = true;
    job_->running = job_;
    try {
        Poco::ThreadPool::defaultPool().start(*job_);
    } catch (const Poco::Exception&) {
        // No thread to spare: the build runs here.
        job_->run();
    }
}

bool GOctTreeBuilder::poll()
{
    // The event resets itself when a wait succeeds, so ended_ has to remember it; without that, a
    // second poll would answer false for a finished build.
    if (!ended_ && started_ && job_->done.tryWait(0))
        ended_ = true;
    return ended_;
}

// Each call realizes the plan again and makes new tree nodes, so a caller should keep the first
// answer. The handle is null before the end is noted and also when there were no items.
GvNodeHandle GOctTreeBuilder::result()
{
    if (!ended_)
        return {};
    return job_->plan.realize(job_->root, job_->items, nodes_);
}
