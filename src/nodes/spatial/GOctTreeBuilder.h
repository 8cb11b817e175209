#pragma once

// The build of a tree group's tree: collection of the items on the render thread, the tree build (here
// or on a worker of Poco's default thread pool) and the swap-in on the render thread. The worker gets
// the items' copied boxes, planes and points only and answers a plan; it touches no node and no
// reference count, and the render thread makes the nodes from the plan once the event is set.

#include <cstdint>
#include <memory>
#include <vector>

#include <Poco/Event.h>
#include <Poco/Runnable.h>

#include "nodes/spatial/GTreePlan.h"
#include "vrml/GvNodeFields.h"

class GBspBuildItem;
class GvBrowserServices;
class GvGroupingNode;

class GOctTreeBuilder {
public:
    GOctTreeBuilder();
    ~GOctTreeBuilder();
    GOctTreeBuilder(const GOctTreeBuilder&) = delete;
    GOctTreeBuilder& operator=(const GOctTreeBuilder&) = delete;

    // Collects node (or each node of a list) into the items and the box-less nodes.
    void collect(GvNode* node, GvBrowserServices* browser);
    void collectList(const GvMFNode& list, GvBrowserServices* browser);

    // The tree now, on the calling thread.
    GvNodeHandle buildNow();
    // Starts the tree build on the default pool (on this thread when the pool has no thread to spare).
    void start();
    // Whether the started build has ended; never waits.
    bool poll();
    // The tree of the ended build (render thread).
    GvNodeHandle result();

    // The result, after a new Group of the box-less nodes when there are any.
    GvNodeHandle withBoxless(const GvNodeHandle& tree) const;

    int32_t dimension = 3;
    bool expandInline = false;
    bool expandProto = false;
    bool expandSwitch = false;
    bool expandCollision = false;
    bool expandSelection = false;
    bool setbbox = false;
    bool optimizeChildren = false;
    // Items copy their points while collected, for a build on the worker.
    bool forWorker = false;
    int32_t inlineDepth = 0;
    int32_t inlineLimit = 3;
    GvMFNode boxless;

private:
    // What the worker reads and writes: plain data, kept alive by the worker while it runs.
    class Job : public Poco::Runnable {
    public:
        void run() override;

        std::vector<std::unique_ptr<GBspBuildItem>> items;
        int32_t dimension = 3;
        GTreePlan plan;
        int32_t root = -1;
        Poco::Event done{Poco::Event::EVENT_AUTORESET};
        std::shared_ptr<Job> running;
    };

    void collectAt(GvNode* node, GvBrowserServices* browser, int32_t level);
    // The group's children rebuilt in place into its box-less nodes and a tree.
    void optimizeGroup(GvGroupingNode& group, GvBrowserServices* browser);
    void addItem(GvNode& node, GvBrowserServices* browser);

    std::shared_ptr<Job> job_;
    // The items' nodes, by item index; released on the render thread only.
    std::vector<GvNodeHandle> nodes_;
    std::vector<GvNode*> walk_;
    bool started_ = false;
    bool ended_ = false;
};
