#include "nodes/spatial/GBspBuilder.h"

#include <algorithm>
#include <cmath>

#include "geometry/GDelaunayHull.h"
#include "nodes/grouping/GvGroup.h"
#include "nodes/spatial/GBspBuildItem.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvNodeFields.h"

bool samePlane(const Plane& a, const Plane& b)
{
    return a.d == b.d && a.normal.x == b.normal.x && a.normal.y == b.normal.y && a.normal.z == b.normal.z;
}

GBspBuilder::GBspBuilder(std::vector<std::unique_ptr<GBspBuildItem>>& items, const std::vector<GvNodeHandle>* nodes,
                         GTreePlan& plan, int32_t& depth, const std::atomic<bool>* stop)
    : items_(items), nodes_(nodes), plan_(plan), depth_(depth), stopCheck_(stop)
{
}

GvNode* GBspBuilder::nodeOf(int32_t item) const
{
    if (nodes_ == nullptr)
        return nullptr;
    const int32_t index = items_[static_cast<size_t>(item)]->index;
    return index >= 0 && static_cast<size_t>(index) < nodes_->size() ? (*nodes_)[static_cast<size_t>(index)].get()
                                                                     : nullptr;
}

int GBspBuilder::classify(int32_t item, const Plane& plane)
{
    return items_[static_cast<size_t>(item)]->classify(plane, nodeOf(item));
}

double GBspBuilder::score(const std::vector<int32_t>& list, const Plane& plane, double best)
{
    int32_t behind = 0;
    int32_t front = 0;
    int32_t crossing = 0;
    for (const int32_t item : list) {
        if (item < 0)
            continue;
        if (stopCheck_.step())
            return kNoSplit;
        switch (classify(item, plane)) {
        case kSideBehind: ++behind; break;
        case kSideFront: ++front; break;
        case kSideCrossing: ++crossing; break;
        default: break;
        }
        if (best <= 1.5 * crossing)
            break;
    }
    const auto length = static_cast<int32_t>(list.size());
    if (length == behind || length == front || length == crossing)
        return kNoSplit;
    return std::abs(behind - front) + 1.5 * crossing;
}

bool GBspBuilder::medianPlane(const std::vector<int32_t>& list, Plane& plane) const
{
    const auto centre = [this](int32_t item, int axis) {
        const BBox& box = items_[static_cast<size_t>(item)]->box;
        return (box.minimum[axis] + box.maximum[axis]) / 2.0f;
    };
    BBox spread;
    for (const int32_t item : list) {
        if (item >= 0)
            spread.extendByPoint(Point3<float>{centre(item, 0), centre(item, 1), centre(item, 2)});
    }
    if (spread.isEmpty())
        return false;
    int axis = 0;
    for (int a = 1; a < 3; ++a) {
        if (spread.maximum[a] - spread.minimum[a] > spread.maximum[axis] - spread.minimum[axis])
            axis = a;
    }
    if (!(spread.maximum[axis] > spread.minimum[axis]))
        return false;
    std::vector<float> values;
    values.reserve(list.size());
    for (const int32_t item : list) {
        if (item >= 0)
            values.push_back(centre(item, axis));
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    const float upper = *middle;
    const float lower = *std::max_element(values.begin(), middle);
    // Between the halves; where the median repeats, just below it so that its items go to one side.
    const float at = lower < upper ? (lower + upper) / 2.0f : std::nextafter(upper, spread.minimum[axis]);
    plane = Plane{{0.0f, 0.0f, 0.0f}, -at};
    plane.normal[axis] = 1.0f;
    return true;
}

bool GBspBuilder::pairPlane(int32_t first, int32_t second, Plane& plane)
{
    GBspBuildItem& a = *items_[static_cast<size_t>(first)];
    GBspBuildItem& b = *items_[static_cast<size_t>(second)];
    for (const int32_t item : {first, second}) {
        if (GvNode* node = nodeOf(item))
            items_[static_cast<size_t>(item)]->copyPoints(*node);
    }
    a.computeHull();
    b.computeHull();
    if (a.hullValid && b.hullValid) {
        SeparatingPlane separating{};
        if (findSeparatingPlane(a.points.data(), a.hullTriangleCount, a.hull.data(), b.points.data(),
                                b.hullTriangleCount, b.hull.data(), separating) == 1) {
            plane = Plane{separating.normal, -separating.d};
            return true;
        }
    }
    return boxGapPlane(a, b, plane);
}

bool GBspBuilder::boxGapPlane(const GBspBuildItem& a, const GBspBuildItem& b, Plane& plane)
{
    bool aInFront = false;
    bool bInFront = false;
    if (a.box.separatingPlane(b.box, plane, aInFront, bInFront))
        return true;
    if (a.planar) {
        plane = a.plane;
        return true;
    }
    if (b.planar) {
        plane = b.plane;
        return true;
    }
    return false;
}

bool GBspBuilder::choosePlane(const std::vector<int32_t>& list, const Plane& parent, Plane& plane, int32_t& splitter)
{
    double best = kNoSplit;
    bool found = false;
    int32_t budget = kPairBudget;
    splitter = -1;
    const size_t n = list.size();
    bool done = false;
    for (size_t i = 0; i < n && !done; ++i) {
        const int32_t c = list[i];
        if (c < 0)
            continue;
        GBspBuildItem& item = *items_[static_cast<size_t>(c)];
        if (item.planar) {
            // An item's own plane may repeat the parent's: the item itself then goes to overlap.
            const double value = score(list, item.plane, best);
            if (value < best) {
                best = value;
                plane = item.plane;
                splitter = c;
                found = true;
            }
        } else {
            for (size_t j = i + 1; j < n; ++j) {
                const int32_t f = list[j];
                if (f < 0)
                    continue;
                GBspBuildItem& other = *items_[static_cast<size_t>(f)];
                Plane candidate{};
                double value = kNoSplit;
                bool have = false;
                if (other.planar) {
                    value = score(list, other.plane, best);
                    if (value < best) {
                        candidate = other.plane;
                        have = true;
                    }
                }
                if (!have && pairPlane(c, f, candidate)) {
                    value = score(list, candidate, best);
                    have = true;
                }
                if (!have)
                    continue;
                if (!samePlane(candidate, parent) && value < best) {
                    best = value;
                    plane = candidate;
                    splitter = -1;
                    found = true;
                }
                if (best <= 0.5) {
                    done = true;
                    break;
                }
                --budget;
            }
        }
        if (best <= 0.5 || (found && budget < 0))
            done = true;
    }
    if (best >= 0.4 * static_cast<double>(n)) {
        BBox all;
        for (const int32_t item : list) {
            if (item >= 0)
                all.extendByBox(items_[static_cast<size_t>(item)]->box);
        }
        Plane halving{};
        if (!all.isEmpty() && all.splitPlane(halving) && !samePlane(halving, parent)) {
            const double value = score(list, halving, best);
            if (value < best) {
                plane = halving;
                splitter = -1;
                found = true;
            }
        }
    }
    if (found)
        return true;
    if (n == 2 && list[0] >= 0 && list[1] >= 0) {
        splitter = -1;
        return boxGapPlane(*items_[static_cast<size_t>(list[0])], *items_[static_cast<size_t>(list[1])], plane);
    }
    return false;
}

int32_t GBspBuilder::build(const std::vector<int32_t>& list, const Plane& parent)
{
    if (stopCheck_.stopped())
        return -1;
    int32_t count = 0;
    int32_t only = -1;
    for (const int32_t item : list) {
        if (item >= 0) {
            ++count;
            only = item;
        }
    }
    if (count == 0)
        return -1;
    if (count == 1) {
        GTreePlanNode leaf;
        leaf.kind = GTreePlanNode::kItem;
        leaf.item = only;
        return plan_.add(std::move(leaf));
    }
    Plane plane{};
    int32_t splitter = -1;
    const bool halved = count > kSearchLimit;
    bool split = false;
    if (depth_ < kMaxDepth)
        split = halved ? medianPlane(list, plane) : choosePlane(list, parent, plane, splitter);
    std::vector<int32_t> overlap;
    std::vector<int32_t> front;
    std::vector<int32_t> back;
    if (split) {
        for (const int32_t item : list) {
            if (item < 0)
                continue;
            if (stopCheck_.step())
                return -1;
            const int side = item == splitter ? kSideOn : classify(item, plane);
            if (side == kSideBehind)
                front.push_back(item);
            else if (side == kSideFront)
                back.push_back(item);
            else
                overlap.push_back(item);
        }
        // A median plane that every item crosses separates nothing: the items stay one group.
        split = !halved || !front.empty() || !back.empty();
    }
    if (split) {
        ++depth_;
        GTreePlanNode tree;
        tree.kind = GTreePlanNode::kBspTree;
        tree.plane = plane;
        const int32_t entry = plan_.add(std::move(tree));
        const int32_t overlapEntry = build(overlap, plane);
        const int32_t frontEntry = build(front, plane);
        const int32_t backEntry = build(back, plane);
        GTreePlanNode& made = plan_.at(entry);
        made.overlap = overlapEntry;
        made.front = frontEntry;
        made.back = backEntry;
        --depth_;
        return entry;
    }
    GTreePlanNode group;
    group.kind = GTreePlanNode::kGroup;
    for (const int32_t item : list) {
        if (item >= 0) {
            group.items.push_back(item);
            group.box.extendByBox(items_[static_cast<size_t>(item)]->box);
        }
    }
    return plan_.add(std::move(group));
}

GvNodeHandle GBspBuilder::buildFromChildren(const GvMFNode& children, GvBrowserServices* browser)
{
    std::vector<GvNodeHandle> nodes;
    for (int32_t i = 0; i < children.getCount(); ++i) {
        if (GvNode* child = children.get1Value(i))
            nodes.emplace_back(child);
    }
    if (nodes.size() <= 1)
        return nodes.empty() ? GvNodeHandle() : nodes.front();
    std::vector<std::unique_ptr<GBspBuildItem>> items;
    std::vector<GvNodeHandle> unsorted;
    std::vector<int32_t> list;
    const std::atomic<bool>* stop = browser != nullptr ? browser->scriptStopFlag() : nullptr;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (stopRequested(stop))
            return GvNodeHandle();
        auto item = std::make_unique<GBspBuildItem>(*nodes[i], static_cast<int32_t>(i), browser);
        if (item->box.isEmpty()) {
            unsorted.push_back(nodes[i]);
            continue;
        }
        list.push_back(static_cast<int32_t>(items.size()));
        items.push_back(std::move(item));
    }
    GTreePlan plan;
    int32_t depth = 0;
    GBspBuilder builder(items, &nodes, plan, depth, stop);
    const int32_t top = builder.build(list, Plane{{0.0f, 0.0f, 0.0f}, 0.0f});
    if (builder.stopped())
        return GvNodeHandle();
    GvNodeHandle root = plan.realize(top, items, nodes);
    if (unsorted.empty())
        return root;
    // What has no box is not sorted and draws before the tree.
    GvNodeHandle group(new GvGroup);
    auto& made = static_cast<GvGroup&>(*group);
    for (const GvNodeHandle& node : unsorted)
        made.children.append(node.get());
    if (root)
        made.children.append(root.get());
    return group;
}
