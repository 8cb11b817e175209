#include <gtest/gtest.h>

#include "core/GPlayer.h"
#include "io/GReporter.h"
#include "support/RecordingReporter.h"

namespace {

using testsupport::CurrentReporterScope;
using testsupport::RecordingReporter;

// A browser keeps its messages to its own reporter: advancing its time never makes that reporter the
// process-wide one, which other sessions' objects without an engine would report to.
TEST(GPlayerReporter, TimeLeavesTheProcessReporterAlone)
{
    RecordingReporter own;
    RecordingReporter other;
    const CurrentReporterScope scope(&other);
    const GPlayerHandle player = GPlayer::create();
    player->setReporter(&own);
    player->setTime(5.0);
    player->advanceFrame();
    EXPECT_EQ(currentReporter(), &other);
    EXPECT_EQ(player->getReporter(), &own);
    player->shutdown();
}

}  // namespace
