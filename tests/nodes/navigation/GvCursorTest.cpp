/*
 * Checks when a Cursor node asks the host to restore a cursor and when it only reports a problem.
 * Each test loads a Cursor from text and renders frames, as the work is done during rendering. The
 * requests pass through the picker's player control to a host that records them, while messages go
 * to the reporter.
 */
#include "nodes/navigation/GvCursor.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/GPicker.h"
#include "core/GPlayerControl.h"
#include "core/GPlayerHostNotify.h"
#include "support/WorldPlayer.h"

namespace {

using testsupport::Level;

// A host that shows cursors, recording each kind it is asked to restore or replace.
class CursorHost final : public GPlayerHostNotify {
public:
    void showMessage(const wchar_t*, int32_t) override {}
    void runF7Command() override {}
    // Returning true tells the node that the request succeeded, so it can mark the entry as
    // applied.
    bool setCursorImage(int32_t kind, const CursorBitmaps&) override
    {
        replaced.push_back(kind);
        return true;
    }
    bool restoreCursor(int32_t kind) override
    {
        restored.push_back(kind);
        return true;
    }

    std::vector<int32_t> replaced;
    std::vector<int32_t> restored;
};

class CursorWorld : public testsupport::WorldPlayer {
protected:
    void SetUp() override
    {
        // The device comes first because frames can only be rendered once there is one.
        ASSERT_TRUE(attachDevice(16, 16));
        player->setReporter(&reporter);
        control.hostNotify = &host;
        player->picker().setPlayerControl(&control);
    }
    void TearDown() override
    {
        // The control is a member of this fixture, so the picker must let go of it before the
        // player is torn down and the member is destroyed.
        player->picker().setPlayerControl(nullptr);
        WorldPlayer::TearDown();
    }

    CursorHost host;
    // Declared after the host it points to, so it is destroyed first.
    GPlayerControl control;
};

TEST_F(CursorWorld, TheDefaultUrlRestoresTheKindAtTheSecondRenderWithoutAFile)
{
    ASSERT_TRUE(load("DEF C Cursor { CursorURL [ \"default\" ] CursorType [ \"NAV_WALK\" ] }\n"));
    ASSERT_TRUE(frames());
    // One frame is not enough: the request goes out with the second.
    EXPECT_TRUE(host.restored.empty());
    ASSERT_TRUE(frames());
    // NAV_WALK reaches the host as kind 4.
    EXPECT_EQ(host.restored, std::vector<int32_t>{4});
    ASSERT_TRUE(frames(2));
    EXPECT_EQ(host.restored.size(), 1u) << "an applied entry is not applied again";
    EXPECT_TRUE(host.replaced.empty());
    const auto* cursor = named<GvCursor>(L"C");
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->entries().at(0).state, GvCursor::kApplied);
    EXPECT_EQ(cursor->entries().at(0).path, GString(L"default")) << "no file stands behind it";
    EXPECT_TRUE(reporter.errors().empty()) << reporter.all();
}

TEST_F(CursorWorld, BadNamesAndListsReportAndApplyNothing)
{
    struct Case {
        const char* fields;
        const wchar_t* message;
        // How often the message appears in two frames: an unknown name is reported once, a length
        // mismatch twice.
        size_t afterTwoFrames;
    };
    // Type names are matched by exact case, so nav_walk is unknown although NAV_WALK exists. The
    // second case has two URLs for one type.
    for (const Case& c : {Case{"CursorURL [ \"default\" ] CursorType [ \"nav_walk\" ]",
                               L"Cursor type nav_walk does not exist", 1},
                          Case{"CursorURL [ \"default\" \"default\" ] CursorType [ \"NAV_WALK\" ]",
                               L"CursorURL element length doesn't match CursorType element length", 2}}) {
        SCOPED_TRACE(c.fields);
        // Both cases share one reporter, so its messages are cleared to keep the counts apart.
        reporter.clear();
        ASSERT_TRUE(load(std::string("Cursor { ") + c.fields + " }\n"));
        ASSERT_TRUE(frames(2));
        EXPECT_EQ(reporter.count(Level::Error, c.message), c.afterTwoFrames) << reporter.all();
        EXPECT_TRUE(host.restored.empty());
    }
}

TEST_F(CursorWorld, ChangingTheKindInPlaceOnlyWarns)
{
    ASSERT_TRUE(load("DEF C Cursor { CursorURL [ \"default\" ] CursorType [ \"NAV_WALK\" ] }\n"));
    ASSERT_TRUE(frames(2));
    send(L"C", L"CursorType", L"[ \"NAV_FLY\" ]");
    ASSERT_TRUE(frames(2));
    EXPECT_TRUE(reporter.saw(Level::Warning,
                             L"Detected cursor change without reset to default cursor! Please set back to default"));
    // The list still holds only the first request, and the entry below keeps kind 4: the change to
    // NAV_FLY is not taken over.
    EXPECT_EQ(host.restored, std::vector<int32_t>{4});
    const auto* cursor = named<GvCursor>(L"C");
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->entries().at(0).kind, 4);
}

// The service links no host: restoring fails with a message.
TEST_F(CursorWorld, WithoutAHostTheRestoreFails)
{
    // Unlinks the host that SetUp attached, before any frame can use it.
    control.hostNotify = nullptr;
    ASSERT_TRUE(load("Cursor { CursorURL [ \"default\" ] CursorType [ \"NAV_WALK\" ] }\n"));
    ASSERT_TRUE(frames(2));
    EXPECT_TRUE(reporter.saw(Level::Error, L"Can not restore cursor NAV_WALK")) << reporter.all();
}

}  // namespace
