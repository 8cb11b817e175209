/*
 * Checks that script writes into the elements of list eventOuts are sent along ROUTEs. Script A
 * builds two lists and later changes single elements, while Script B counts arrivals and keeps the
 * last point list. Each step sends A an event by name, then runs processEvents before B's fields
 * are read.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/GWorldClock.h"
#include "support/WorldPlayer.h"

namespace {

// A browser with a world of Scripts whose list eventOuts are routed to a counting Script.
using ListWorld = testsupport::ScriptWorld;

TEST_F(ListWorld, ElementWritesOfAScriptsListsSendOneEventEach)
{
    ASSERT_TRUE(load(R"(
DEF A Script {
  eventIn SFTime setup
  eventIn SFTime go
  eventOut MFVec3f points
  eventOut MFInt32 numbers
  field SFVec3f copy 0 0 0
  url "vrmlscript:
    function setup(t) { points = new MFVec3f(new SFVec3f(1, 1, 1)); numbers = new MFInt32(7, 8); }
    function go(t) { var v = points[0]; v.x = 9; copy = v; points[2].x = 5; numbers[5] = 1; }"
}
DEF B Script {
  eventIn MFVec3f set_points
  eventIn MFInt32 set_numbers
  field SFInt32 pointEvents 0
  field SFInt32 numberEvents 0
  field MFVec3f got []
  url "vrmlscript:
    function set_points(p) { pointEvents = pointEvents + 1; got = p; }
    function set_numbers(n) { numberEvents = numberEvents + 1; }"
}
ROUTE A.points TO B.set_points
ROUTE A.numbers TO B.set_numbers
)"));
    ASSERT_TRUE(player->sendEventByName(L"A", L"setup", L"1"));
    player->worldClock().processEvents();
    ASSERT_EQ(out(L"B", L"pointEvents"), L"1");
    ASSERT_EQ(out(L"B", L"numberEvents"), L"1");
    // Changing v leaves the list alone: copy becomes 9 1 1 while points[0] stays 1 1 1. A write
    // past the end grows the list with zeros, so points goes from one element to three and numbers
    // from two to six. Each counter rises by just one.
    ASSERT_TRUE(player->sendEventByName(L"A", L"go", L"1"));
    player->worldClock().processEvents();
    EXPECT_EQ(out(L"A", L"copy"), L"9 1 1");
    EXPECT_EQ(out(L"A", L"points"), L"[1 1 1, 0 0 0, 5 0 0]");
    EXPECT_EQ(out(L"B", L"got"), L"[1 1 1, 0 0 0, 5 0 0]");
    EXPECT_EQ(out(L"B", L"pointEvents"), L"2");
    EXPECT_EQ(out(L"A", L"numbers"), L"[7, 8, 0, 0, 0, 1]");
    EXPECT_EQ(out(L"B", L"numberEvents"), L"2");
    EXPECT_TRUE(reporter.texts(testsupport::Level::Error).empty());
}

}  // namespace
