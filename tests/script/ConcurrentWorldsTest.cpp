#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/GPlayerNodeEvents.h"
#include "core/GPlayerHandle.h"
#include "core/GWorldClock.h"
#include "core/GWorldServices.h"
#include "script/VsProgram.h"
#include "support/RecordingReporter.h"
#include "support/WorldPlayer.h"

namespace {

// A world that makes its readers build class tables, declare a PROTO interface and compile Scripts.
const char* const kWorld = R"(
PROTO Counter [ field SFInt32 start 0 eventIn SFInt32 set_step eventOut SFInt32 total ] {
  Script {
    field SFInt32 sum IS start
    eventIn SFInt32 set_step IS set_step
    eventOut SFInt32 total IS total
    url "vrmlscript: function set_step(v) { sum = sum + v; total = sum; }"
  }
}
DEF C Counter { start 10 }
DEF S Script {
  eventIn SFFloat set_x
  eventOut SFFloat y
  field SFString text ""
  url "vrmlscript:
    function initialize() { for (i = 0; i < 50; i++) text = text + 'ab'; }
    function set_x(v) { y = v * 2 + text.length; }"
}
DEF T Transform { children Shape { appearance Appearance { material Material {} } geometry Box {} } }
)";

}  // namespace

class ConcurrentWorlds : public testsupport::WorldPlayer {
protected:
    // Reads the world in a browser of its own, runs one event through its Scripts and compiles a program
    // outside any world; what each step gives is written to failure, empty when all went as expected.
    static void readAndRun(int32_t rounds, std::string& failure)
    {
        for (int32_t round = 0; round < rounds && failure.empty(); ++round) {
            GPlayerHandle browser = GPlayer::create();
            testsupport::RecordingReporter reporter;
            browser->setReporter(&reporter);
            if (!loadInto(*browser, reporter, kWorld)) {
                failure = "the world did not read";
            } else if (!browser->sendEventByName(L"S", L"set_x", L"1.5")) {
                failure = "no event";
            } else {
                browser->worldClock().processEvents();
                GString y;
                if (!getNodeEventOutText(*browser, L"S", L"y", y) || std::wstring(y.text()) != L"103")
                    failure = "wrong script result";
            }
            VsProgram program(nullptr);
            const std::wstring source = L"function f" + std::to_wstring(round) + L"(a) { return a * " +
                                        std::to_wstring(round) + L"; }";
            if (failure.empty() && !program.compile(source.c_str(), static_cast<int32_t>(source.size()), L"test"))
                failure = "the program did not compile";
            browser->shutdown();
        }
    }
};

// Sessions read worlds and compile Scripts side by side; run under ThreadSanitizer this shows that class
// tables, names and compiles share nothing unguarded.
TEST_F(ConcurrentWorlds, TwoThreadsReadWorldsAndCompileScriptsAtOnce)
{
    std::string failures[2];
    std::thread first(readAndRun, 6, std::ref(failures[0]));
    std::thread second(readAndRun, 6, std::ref(failures[1]));
    first.join();
    second.join();
    EXPECT_EQ(failures[0], "");
    EXPECT_EQ(failures[1], "");
}

// Browsers that share a thread, as the sessions of a worker may, draw Math.random from runtimes of their
// own: the same seed gives both the same sequence however their draws interleave.
TEST_F(ConcurrentWorlds, BrowsersOnOneThreadDrawTheirOwnRandomSequences)
{
    const char* const world = R"(
DEF R Script {
  eventIn SFBool draw
  eventOut SFFloat value
  url "vrmlscript: function draw(v) { value = Math.random(); }"
}
)";
    GPlayerHandle other = GPlayer::create();
    testsupport::RecordingReporter otherReporter;
    other->setReporter(&otherReporter);
    player->setReporter(&reporter);
    ASSERT_TRUE(load(world));
    ASSERT_TRUE(loadInto(*other, otherReporter, world));
    player->worldServices().scriptRuntime()->random.seed(42);
    other->worldServices().scriptRuntime()->random.seed(42);
    std::vector<std::wstring> drawn;
    for (int32_t i = 0; i < 3; ++i) {
        send(L"R", L"draw", L"TRUE");
        ASSERT_TRUE(other->sendEventByName(L"R", L"draw", L"TRUE"));
        GString theirs;
        ASSERT_TRUE(getNodeEventOutText(*other, L"R", L"value", theirs));
        drawn.push_back(out(L"R", L"value"));
        EXPECT_EQ(drawn.back(), std::wstring(theirs.text())) << i;
    }
    EXPECT_NE(drawn[0], drawn[1]);
    other->shutdown();
}
