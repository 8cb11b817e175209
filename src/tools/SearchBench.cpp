// Prints figures for the node searches and the time-driven object list as the input grows: per node for
// find-all, delete and the loop search over a layered graph in which every node holds two nodes of the next
// layer (paths multiply from layer to layer), per node for releasing a ring that holds itself, and per
// object for adding, ticking and removing objects one by one. Flat figures mean work linear in the input.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/GTickList.h"
#include "tools/ToolArguments.h"
#include "traversal/GDeleteNodeTraversal.h"
#include "traversal/GFindAllNodeTraversal.h"
#include "traversal/GFindNodeLoopsTraversal.h"
#include "vrml/CTimeDependent.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A node that walks its node list on path walks, as grouping nodes do.
class BenchGroup : public GvNode {
    RT_DECLARE_TYPE(BenchGroup);
    GV_DECLARE_FIELD_TABLE();

    BenchGroup()
    {
        GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
        table.addField(L"children", children, GvFieldEntry::kExposedField);
    }
    int32_t doPath(GTraversal& traversal) override { return traverseChildrenPath(traversal); }

    GvMFNode children;
};

RT_DEFINE_TYPE(BenchGroup, GvNode)
GV_DEFINE_FIELD_TABLE(BenchGroup)

// Layers of equal width, each node holding two neighbours of the next layer, the last layer holding the
// target; with loop set the last layer also holds the root, closing a loop on every path. The depth stays
// below the visit nesting limit while the paths number about 2^depth.
struct LayeredGraph {
    static constexpr int32_t kDepth = 400;

    LayeredGraph(int32_t nodes, bool loop)
    {
        const int32_t width = nodes / kDepth > 2 ? nodes / kDepth : 2;
        target.set(new BenchGroup);
        std::vector<BenchGroup*> next;
        for (int32_t depth = 0; depth < kDepth; ++depth) {
            std::vector<BenchGroup*> layer;
            for (int32_t i = 0; i < width; ++i) {
                auto* node = new BenchGroup;
                if (next.empty()) {
                    node->children.append(target.get());
                    last.push_back(node);
                } else {
                    node->children.append(next[i]);
                    node->children.append(next[(i + 1) % width]);
                }
                layer.push_back(node);
            }
            next = layer;
        }
        root.set(new BenchGroup);
        for (BenchGroup* node : next)
            static_cast<BenchGroup&>(*root).children.append(node);
        if (loop) {
            for (BenchGroup* node : last)
                node->children.append(root.get());
        }
    }
    ~LayeredGraph()
    {
        for (BenchGroup* node : last)
            node->children.removeAll();
    }
    GvNodeHandle root;
    GvNodeHandle target;
    std::vector<BenchGroup*> last;
};

class Ticker final : public CTimeDependent {
public:
    void tick(double, double) override { ++calls; }
    int64_t calls = 0;
};

}  // namespace

const char* const kUsage =
    "usage: telvora-search-bench\n"
    "Prints per node and per object figures of the node searches and the time-driven object list as the\n"
    "input grows; flat figures mean linear work.\n";

int main(int argc, char** argv)
{
    if (const int answered = answerPlainCommandLine(argc, argv, 0, 0, kUsage); answered >= 0)
        return answered;
    std::printf("%10s %16s %16s %16s %16s\n", "nodes", "find-all ns/node", "delete ns/node", "loops ns/node",
                "cycles ns/node");
    for (int32_t nodes = 1 << 12; nodes <= 1 << 20; nodes <<= 2) {
        double findAll = 0.0;
        double remove = 0.0;
        double loops = 0.0;
        double cycles = 0.0;
        {
            LayeredGraph graph(nodes, false);
            GFindAllNodeTraversal search;
            search.target = graph.target.get();
            search.initStacks();
            auto start = std::chrono::steady_clock::now();
            graph.root->traverse(search);
            findAll = secondsSince(start);
            GDeleteNodeTraversal deletion;
            deletion.target = graph.target.get();
            deletion.initStacks();
            start = std::chrono::steady_clock::now();
            graph.root->traverse(deletion);
            remove = secondsSince(start);
        }
        {
            LayeredGraph graph(nodes, true);
            GvMFNode found;
            GFindNodeLoopsTraversal search(found);
            search.initStacks();
            const auto start = std::chrono::steady_clock::now();
            graph.root->traverse(search);
            loops = secondsSince(start);
        }
        {
            // A ring in which every node holds the next twice, all of it listed for release.
            std::vector<BenchGroup*> ring(nodes);
            GvMFNode list;
            for (BenchGroup*& node : ring) {
                node = new BenchGroup;
                list.append(node);
            }
            for (int32_t i = 0; i < nodes; ++i) {
                ring[i]->children.append(ring[(i + 1) % nodes]);
                ring[i]->children.append(ring[(i + 1) % nodes]);
            }
            const auto start = std::chrono::steady_clock::now();
            GFindAllNodeTraversal::clearDisposingCycles(list);
            cycles = secondsSince(start);
        }
        std::printf("%10d %16.1f %16.1f %16.1f %16.1f\n", nodes, findAll * 1e9 / nodes, remove * 1e9 / nodes,
                    loops * 1e9 / nodes, cycles * 1e9 / nodes);
    }

    std::printf("\n%10s %16s %16s %16s\n", "objects", "add ns/object", "tick ns/object", "remove ns/object");
    for (int32_t count = 1 << 12; count <= 1 << 20; count <<= 2) {
        std::vector<Ticker> objects(count);
        GTickList list;
        auto start = std::chrono::steady_clock::now();
        for (Ticker& object : objects)
            list.add(&object);
        const double add = secondsSince(start);
        start = std::chrono::steady_clock::now();
        list.tick(1.0);
        const double tick = secondsSince(start);
        // From the front: each removal would move every later object in a list that closes its gaps at once.
        start = std::chrono::steady_clock::now();
        for (Ticker& object : objects)
            list.remove(&object);
        const double remove = secondsSince(start);
        std::printf("%10d %16.1f %16.1f %16.1f\n", count, add * 1e9 / count, tick * 1e9 / count,
                    remove * 1e9 / count);
    }
    return 0;
}
