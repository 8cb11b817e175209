// The browser's BSP order in a world: the mode a Script sets with Browser.setBspMode reaches the next
// frame's BspTree.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodes/spatial/GvBspTree.h"
#include "support/WorldPlayer.h"

namespace {

// Logs its draws by name.
class OrderProbe : public GvNode {
    RT_DECLARE_TYPE(OrderProbe);

    OrderProbe(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}

    int32_t doRender(GTraversal&) override
    {
        log_->push_back(name_);
        return 0;
    }

private:
    std::string name_;
    std::vector<std::string>* log_;
};

RT_DEFINE_ABSTRACT_TYPE(OrderProbe, GvNode)

class BspWorld : public testsupport::WorldPlayer {
protected:
    void SetUp() override { ASSERT_TRUE(attachDevice(64, 48)); }
};

TEST_F(BspWorld, SetBspModeFromAScriptChangesTheNextFramesOrder)
{
    ASSERT_TRUE(load("Viewpoint { position -0.01 0 5 }\n"
                     "DEF T BspTree { plane 1 0 0 0 }\n"
                     "DEF S Script { eventIn SFFloat go url \"vrmlscript: function go(v) { Browser.setBspMode(1); }\" }\n"));
    auto* tree = named<GvBspTree>(L"T");
    ASSERT_NE(tree, nullptr);
    std::vector<std::string> log;
    tree->front.setValue(new OrderProbe("front", &log));
    tree->back.setValue(new OrderProbe("back", &log));

    // The viewer stands just on the negative (front) side and sees both; the browser starts with its own
    // side first.
    ASSERT_TRUE(frames());
    EXPECT_EQ(log, (std::vector<std::string>{"front", "back"}));

    send(L"S", L"go", L"1");
    log.clear();
    ASSERT_TRUE(frames());
    EXPECT_EQ(log, (std::vector<std::string>{"back", "front"}));
}

}  // namespace
