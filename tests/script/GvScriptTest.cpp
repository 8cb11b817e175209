/*
 * Runs Script nodes inside small worlds and judges them by the text of their fields and by the
 * messages they report. Most tests follow one path: load reads the world into the browser, send
 * delivers an event by name, processEvents closes the cascade, and out reads a field back. Tests
 * of loading itself take the node and drive it by hand, through doGeneric or doEvents with a
 * traversal from prepareLoading, or through unload and loadFile. A world that reports an error
 * while being read fails load, so errors counted afterwards come from later steps. The two
 * GvScriptNode tests at the end use a bare node without the fixture's browser.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/GWorldClock.h"
#include "support/WorldPlayer.h"
#include "core/GPlayer.h"
#include "core/GReplyText.h"
#include "core/GPlayerNodeEvents.h"
#include "io/GMemoryStreams.h"
#include "io/GUrl.h"
#include "nodes/grouping/GvTransform.h"
#include "script/GvScript.h"
#include "support/RecordingBrowserServices.h"
#include "support/Corpus.h"
#include "support/RecordingReporter.h"
#include "support/TempFolder.h"
#include "traversal/GFindAllNodeTraversal.h"
#include "traversal/GFindNodeLoopsTraversal.h"
#include "vrml/GTraversal.h"
#include "vrml/GvByteReader.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvProto.h"
#include "vrml/GvScene.h"
#include "vrml/GvTextParser.h"
#include "vrml/PointerHashMap.h"

using testsupport::ScriptWorld;

TEST_F(ScriptWorld, AnEventRunsInitializeFirstThenItsFunctionAndTheOutputRoutesOn)
{
    ASSERT_TRUE(load(R"(
DEF A Script {
  eventIn SFFloat set_x
  eventOut SFFloat y
  field SFFloat base 0
  url "vrmlscript: function initialize() { base = 100; } function set_x(v, t) { y = v * 2 + base; }"
}
DEF B Script {
  eventIn SFFloat set_v
  field SFFloat got 0
  url "vrmlscript: function set_v(v) { got = v; }"
}
ROUTE A.y TO B.set_v
)"));
    send(L"A", L"set_x", L"1.5");
    player->worldClock().processEvents();
    // 1.5 * 2 + 100 = 103. Had initialize not run before set_x, base would still be 0 and y would
    // be 3.
    EXPECT_EQ(out(L"A", L"y"), L"103");
    EXPECT_EQ(out(L"B", L"got"), L"103");
    EXPECT_EQ(script(L"A").state(), VsScriptState::Initialized);
}

TEST_F(ScriptWorld, EventFunctionsTakeTheValueAndTimeTheyDeclare)
{
    ASSERT_TRUE(load(R"(
DEF S Script {
  eventIn SFFloat set_x
  eventIn SFFloat set_none
  eventIn SFFloat set_unhandled
  exposedField SFInt32 count 0
  eventOut SFFloat out
  field SFTime when -1
  field SFFloat seen 0
  field SFInt32 calls 0
  field SFInt32 none 0
  field SFInt32 outCalls 0
  url "vrmlscript:
    function set_x(value, time) { seen = value; when = time; }
    function set_none() { none = none + 1; }
    function count(v) { calls = calls + 1; }
    function out(v) { outCalls = outCalls + 1; }"
}
)"));
    // when starts at -1 and seen at 0, so both checks below fail if the function is not called or
    // gets no arguments.
    send(L"S", L"set_x", L"0.25");
    EXPECT_EQ(out(L"S", L"seen"), L"0.25");
    GString now;
    // The expected time goes through doubleText so that it is compared as text, in the form the
    // field is read back.
    doubleText(now, player->getTime());
    EXPECT_EQ(out(L"S", L"when"), std::wstring(now.text()));
    send(L"S", L"set_none", L"1");
    EXPECT_EQ(out(L"S", L"none"), L"1");
    // The script has no function of this name. The event must still be accepted, and the check at
    // the end shows that it reports no error.
    send(L"S", L"set_unhandled", L"1");
    // An exposedField takes events as an eventIn does, so the function named count runs for it.
    // The same value is sent twice to show that an unchanged value still calls the function: calls
    // must reach 2.
    send(L"S", L"count", L"5");
    send(L"S", L"count", L"5");
    EXPECT_EQ(out(L"S", L"calls"), L"2");
    // The function out bears the name of an eventOut. No event is sent to it and the script does
    // not assign it, so neither compiling nor the other events may run it.
    EXPECT_EQ(out(L"S", L"outCalls"), L"0");
    EXPECT_TRUE(reporter.texts(testsupport::Level::Error).empty());
}

TEST_F(ScriptWorld, EventsProcessedRunsOnceAfterACascadeOfSeveralEvents)
{
    ASSERT_TRUE(load(R"(
DEF S Script {
  eventIn SFFloat set_a
  eventIn SFFloat set_b
  field SFInt32 events 0
  field SFInt32 processed 0
  url "vrmlscript:
    function set_a(v) { events = events + 1; }
    function set_b(v) { events = events + 1; }
    function eventsProcessed() { processed = processed + 1; }"
}
)"));
    send(L"S", L"set_a", L"1");
    send(L"S", L"set_b", L"1");
    send(L"S", L"set_a", L"1");
    // The cascade is still open here: the three events have been delivered, but eventsProcessed
    // waits for processEvents.
    EXPECT_EQ(out(L"S", L"processed"), L"0");
    player->worldClock().processEvents();
    EXPECT_EQ(out(L"S", L"events"), L"3");
    EXPECT_EQ(out(L"S", L"processed"), L"1");
    // No event arrived since the last call, so this pass must leave processed at 1.
    player->worldClock().processEvents();
    EXPECT_EQ(out(L"S", L"processed"), L"1");
}

TEST_F(ScriptWorld, AVrmlscriptEntryIsPreferredToAnEarlierJavascriptEntry)
{
    ASSERT_TRUE(load(R"(
DEF S Script {
  eventIn SFFloat set_x
  field SFInt32 which 0
  url [ "javascript: function set_x(v) { which = 1; }" "vrmlscript: function set_x(v) { which = 2; }" ]
}
)"));
    // Each entry writes its own number, so which tells the source that ran: 1 would mean that the
    // first entry won by its position.
    send(L"S", L"set_x", L"1");
    EXPECT_EQ(out(L"S", L"which"), L"2");
}

TEST_F(ScriptWorld, ValuesStoredIntoFieldsFollowTheFieldType)
{
    ASSERT_TRUE(load(R"(
DEF S Script {
  eventIn SFFloat set_x
  field SFInt32 up 0
  field SFInt32 down 0
  field SFBool flag FALSE
  field SFString text ""
  eventIn SFVec3f set_v
  url "vrmlscript: function set_x(v) { up = 2.9; down = -2.9; flag = 1; text = 'a' + v; set_x = 3; set_v = '1 2 3'; }"
}
)"));
    // Storing into SFInt32 cuts toward zero: 2.9 gives 2 and -2.9 gives -2, where rounding down
    // would give -3. A nonzero number becomes TRUE in an SFBool, and 'a' + 1 joins as the text a1.
    send(L"S", L"set_x", L"1");
    EXPECT_EQ(out(L"S", L"up"), L"2");
    EXPECT_EQ(out(L"S", L"down"), L"-2");
    EXPECT_EQ(out(L"S", L"flag"), L"TRUE");
    EXPECT_EQ(out(L"S", L"text"), L"a1");
    // An eventIn's variable is read-only: a number refused silently, anything else with a message.
    EXPECT_EQ(reporter.texts(testsupport::Level::Error).size(), 1u);
    EXPECT_TRUE(anyText(reporter.texts(testsupport::Level::Error),
                        L"script error: can not assign to readonly variable in "));
}

TEST_F(ScriptWorld, UnloadingRunsShutdownAndAUrlChangeRecompilesOnTheNextTraversal)
{
    ASSERT_TRUE(load(R"(
DEF S Script {
  eventIn SFFloat set_x
  eventOut SFFloat y
  field SFInt32 down 0
  url "vrmlscript: function set_x(v) { y = v * 2; } function shutdown() { down = 7; }"
}
)"));
    GvScript& node = script(L"S");
    send(L"S", L"set_x", L"1");
    ASSERT_EQ(node.state(), VsScriptState::Initialized);
    // Unloading runs shutdown before the program goes, and the fields keep their values: down is
    // still readable as 7 afterwards.
    node.unload();
    EXPECT_EQ(node.state(), VsScriptState::NotLoaded);
    EXPECT_EQ(out(L"S", L"down"), L"7");

    // The value is parsed as field text, so the source needs its own quotes. Setting url on an
    // unloaded node does not compile it; that waits for a traversal that loads Scripts.
    send(L"S", L"url", L"\"vrmlscript: function set_x(v) { y = v * 3; }\"");
    EXPECT_EQ(node.state(), VsScriptState::NotLoaded);
    send(L"S", L"set_x", L"1");
    EXPECT_EQ(out(L"S", L"y"), L"2");  // unloaded: the event is ignored
    GTraversal traversal;
    prepareLoading(traversal);
    node.doGeneric(traversal);
    EXPECT_EQ(node.state(), VsScriptState::Initialized);
    // The new source multiplies by 3, so 3 proves the recompile; the old program would give 2
    // again.
    send(L"S", L"set_x", L"1");
    EXPECT_EQ(out(L"S", L"y"), L"3");
}

TEST_F(ScriptWorld, ALoadingWalkCompilesWithoutInitializingAndOnlyAboveTheFirstLoadLevel)
{
    ASSERT_TRUE(load(R"(
DEF S Script {
  field SFInt32 started 0
  url "vrmlscript: function initialize() { started = started + 1; }"
}
)"));
    GvScript& node = script(L"S");
    node.unload();
    ASSERT_EQ(node.state(), VsScriptState::NotLoaded);
    // Taken here rather than assumed to be 0, so the checks below hold whether or not initialize
    // already ran while the world was loaded.
    const std::wstring before = out(L"S", L"started");
    GTraversal traversal;
    prepareLoading(traversal);
    // Level 1 must leave the node alone, while level 3, set further down, lets the same call
    // compile it.
    traversal.loadLevel[kLoadScripts] = 1;
    node.doEvents(traversal);
    EXPECT_EQ(node.state(), VsScriptState::NotLoaded);
    traversal.loadLevel[kLoadScripts] = 3;
    // doEvents stops at Compiled, so started has not moved. The doGeneric call after it takes the
    // compiled node on to Initialized, and that is when the script's own code first runs again.
    node.doEvents(traversal);
    EXPECT_EQ(node.state(), VsScriptState::Compiled);
    EXPECT_EQ(out(L"S", L"started"), before);
    node.doGeneric(traversal);
    EXPECT_EQ(node.state(), VsScriptState::Initialized);
    EXPECT_NE(out(L"S", L"started"), before);
}

TEST_F(ScriptWorld, AJavaClassEntryWarnsAndFails)
{
    ASSERT_TRUE(load("DEF S Script { url \"Clock.class\" }\n"));
    GvScript& node = script(L"S");
    GTraversal traversal;
    prepareLoading(traversal);
    // The parser accepts such an entry, since load succeeded; the refusal comes when the node
    // loads. It shows as two warnings, one for the kind of entry and one for the node as a whole,
    // because no other entry is left to try.
    node.doGeneric(traversal);
    EXPECT_EQ(node.state(), VsScriptState::Failed);
    const std::vector<std::wstring> warnings = reporter.warnings();
    EXPECT_TRUE(anyText(warnings, L"Java support for Script node not implemented."));
    EXPECT_TRUE(anyText(warnings, L"Can't load Script node URL in "));
}

TEST_F(ScriptWorld, AFileEntryThatCannotBeReadGivesWayToTheNextEntry)
{
    ASSERT_TRUE(load(R"(
DEF S Script {
  eventIn SFFloat set_x
  eventOut SFFloat y
  url ["missing-script.js", "vrmlscript: function set_x(v) { y = v + 1; }"]
}
)"));
    GvScript& node = script(L"S");
    GTraversal traversal;
    prepareLoading(traversal);
    node.doGeneric(traversal);
    ASSERT_EQ(node.state(), VsScriptState::Initialized);
    send(L"S", L"set_x", L"1");
    // 1 + 1 = 2 comes from the second entry. The warning checked next speaks for the whole node,
    // so one unreadable entry must not raise it when a later one loads.
    EXPECT_EQ(out(L"S", L"y"), L"2");
    EXPECT_FALSE(anyText(reporter.warnings(), L"Can't load Script node URL in "));
}

// Source text of a language not run here is no file to ask for: it is named as such and the next entry runs.
TEST_F(ScriptWorld, AnEntryInAnotherScriptLanguageIsNamedAndSkipped)
{
    ASSERT_TRUE(load(R"(
DEF S Script {
  eventIn SFFloat set_x
  eventOut SFFloat y
  url ["castlescript: function set_x(v) y := v", "vrmlscript: function set_x(v) { y = v + 1; }"]
}
)"));
    GvScript& node = script(L"S");
    GTraversal traversal;
    prepareLoading(traversal);
    node.doGeneric(traversal);
    ASSERT_EQ(node.state(), VsScriptState::Initialized);
    send(L"S", L"set_x", L"1");
    EXPECT_EQ(out(L"S", L"y"), L"2");
    // The reporter has kept everything since the fixture was set up, so loading the world and the
    // walk above may name the language just once between them.
    EXPECT_EQ(reporter.count(L"the script language 'castlescript' is not run here"), 1u) << reporter.all();
    EXPECT_EQ(reporter.all().find(L"File not found"), std::wstring::npos) << reporter.all();
}

TEST_F(ScriptWorld, ABadInterfaceIsASyntaxError)
{
    // SFNothing is no field type. load returns failure if reading the scene fails or if an error
    // was reported meanwhile, so this check does not tell the two apart.
    EXPECT_FALSE(load("DEF S Script { eventIn SFNothing set_x url \"vrmlscript: function a() {}\" }\n"));
}

TEST_F(ScriptWorld, DirectOutputMarksTheScriptAndTheNodesItHolds)
{
    ASSERT_TRUE(load(R"(
DEF S Script { directOutput TRUE field SFNode target DEF T Transform {} url "vrmlscript: function a() {}" }
DEF Q Script { field SFNode target DEF U Transform {} url "vrmlscript: function a() {}" }
)"));
    PointerHashMap visited;
    // The check also marks the nodes it reaches through the Script's fields, so it has to run
    // before T is asked whether it is dynamic.
    EXPECT_TRUE(script(L"S").checkDynamic(visited));
    EXPECT_TRUE(player->getScene()->getNameSpace()->findNodeByText(L"T")->isDynamic());
    PointerHashMap visitedQ;
    // Q differs from S in having no directOutput, and it gets a map of its own so that nothing
    // recorded for S can affect the answer.
    EXPECT_FALSE(script(L"Q").checkDynamic(visitedQ));
    EXPECT_FALSE(player->getScene()->getNameSpace()->findNodeByText(L"U")->isDynamic());
}

TEST_F(ScriptWorld, PrototypeCopiesOfAScriptEachWorkOnTheirOwnFields)
{
    ASSERT_TRUE(load(R"(
PROTO Doubler [ eventIn SFFloat set_x eventOut SFFloat y ] {
  Script { eventIn SFFloat set_x IS set_x eventOut SFFloat y IS y
           url "vrmlscript: function set_x(v) { y = v * 2; }" }
}
DEF P1 Doubler {}
DEF P2 Doubler {}
DEF R1 Script { eventIn SFFloat set_v field SFFloat got 0 url "vrmlscript: function set_v(v) { got = v; }" }
DEF R2 Script { eventIn SFFloat set_v field SFFloat got 0 url "vrmlscript: function set_v(v) { got = v; }" }
ROUTE P1.y TO R1.set_v
ROUTE P2.y TO R2.set_v
)"));
    // The events go to the instances and reach the inner Scripts through the IS mappings. Both are
    // sent before either result is read, so a y shared by the copies would show: the right answers
    // are 1 * 2 = 2 and 5 * 2 = 10.
    send(L"P1", L"set_x", L"1");
    send(L"P2", L"set_x", L"5");
    EXPECT_EQ(out(L"R1", L"got"), L"2");
    EXPECT_EQ(out(L"R2", L"got"), L"10");
}

TEST_F(ScriptWorld, FieldsMappedToPrototypeFieldsHoldTheirValuesAtInitialize)
{
    ASSERT_TRUE(load(R"(
PROTO Pot [ field SFFloat scale 1.0 field SFFloat start 0.0 eventIn SFBool go eventOut SFString text ] {
  Script { field SFFloat scale IS scale field SFFloat start IS start eventIn SFBool go IS go
           eventOut SFString text IS text field SFFloat val 0
           url "vrmlscript: function initialize() { val = 4.0 * start / scale; text = val.toString() + ' ' + (val / 0); }
                function go(v) { }" }
}
DEF P1 Pot {}
DEF P2 Pot { scale 2 start 1 }
DEF P3 Pot { scale 0 }
)"));
    // The function go is empty. The event is there to make sure that each Script has been
    // initialized, since initialize is what writes text.
    for (const wchar_t* pot : {L"P1", L"P2", L"P3"})
        send(pot, L"go", L"TRUE");
    player->worldClock().processEvents();
    // val is 4 * start / scale. P1 has the defaults: 4 * 0 / 1 = 0, and 0 / 0 is NaN. P2 has 4 * 1
    // / 2 = 2, and 2 / 0 is Infinity. P3 has 4 * 0 / 0, which is NaN already and stays so when
    // divided again.
    EXPECT_EQ(out(L"P1", L"text"), L"0 NaN");
    EXPECT_EQ(out(L"P2", L"text"), L"2 Infinity");
    // A field holding NaN reads as the script's number does.
    EXPECT_EQ(out(L"P3", L"text"), L"NaN NaN");
}

TEST_F(ScriptWorld, AScriptFileIsReadAsUtf8UpToItsFirstZeroByte)
{
    ASSERT_TRUE(load(R"(
DEF S Script {
  eventIn SFFloat set_x
  field SFString text ""
  url "vrmlscript: function set_x(v) { text = 'inline'; }"
}
)"));
    testsupport::TempFolder folder;
    {
        // The inner block closes the stream, so the bytes are on disk before loadFile opens the
        // file.
        std::ofstream file(folder.file("s.js"), std::ios::binary);
        // "é" in UTF-8, then a zero byte and bytes that would not compile.
        file << "function set_x(v) { text = '\xC3\xA9' + v; }" << '\0' << "function {";
    }
    GvScript& node = script(L"S");
    // loadFile has three results, all met in this test: -1 when the file can't be read, 1 when its
    // source is in place, and 0 when it was read but does not compile.
    EXPECT_EQ(node.loadFile(folder.wide("missing.js").c_str()), -1);
    ASSERT_EQ(node.loadFile(folder.wide("s.js").c_str()), 1);
    send(L"S", L"set_x", L"1");
    // The two UTF-8 bytes arrive as one character, followed by the event's 1. The text inline
    // would mean that the url's program was still running.
    EXPECT_EQ(out(L"S", L"text"), L"\u00e91");
    {
        std::ofstream file(folder.file("bad.js"), std::ios::binary);
        file << "function {";
    }
    // This is the same text that followed the zero byte above. It fails here, which confirms that
    // the earlier load stopped at that byte.
    EXPECT_EQ(node.loadFile(folder.wide("bad.js").c_str()), 0);
    EXPECT_EQ(node.state(), VsScriptState::Failed);
}

TEST_F(ScriptWorld, ARunTimeMessageNamesTheFunctionTheScriptAndWhereItsUrlWasRead)
{
    ASSERT_TRUE(load(R"(
DEF Clock Script {
  eventIn SFFloat set_x
  url "vrmlscript: function set_x(v) { tick(); } function tick() { return missing.x; }"
}
)",
                     L"clock.wrl"));
    const std::wstring location = L"function tick() in Script Clock (clock.wrl:  5)";
    send(L"Clock", L"set_x", L"1");
    const std::vector<std::wstring> first = reporter.texts(testsupport::Level::Error);
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first.back().find(location), std::wstring::npos) << testing::PrintToString(reporter.records());

    // A source read from a file keeps the location of the url field.
    testsupport::TempFolder folder;
    {
        std::ofstream file(folder.file("clock.js"), std::ios::binary);
        file << "function set_x(v) { tick(); }\nfunction tick() { return other.y; }\n";
    }
    ASSERT_EQ(script(L"Clock").loadFile(folder.wide("clock.js").c_str()), 1);
    send(L"Clock", L"set_x", L"1");
    const std::vector<std::wstring> second = reporter.texts(testsupport::Level::Error);
    // Without a new message, back() would return the one from the first run, which holds the same
    // location, and the next check would pass for nothing.
    ASSERT_GT(second.size(), first.size());
    EXPECT_NE(second.back().find(location), std::wstring::npos) << testing::PrintToString(reporter.records());
}

TEST_F(ScriptWorld, TheScriptsFieldsAreTheWrappersOfTheirTypes)
{
    ASSERT_TRUE(load(R"(
DEF S Script {
  eventIn SFFloat go
  eventIn MFFloat set_list
  exposedField MFFloat list [ 1 2 3 ]
  field SFInt32 count 0
  field SFInt32 negative 0
  field SFNode nothing NULL
  field SFInt32 isNull 0
  field SFString text "abc"
  field SFString upper ""
  field SFInt32 listEvents 0
  url "vrmlscript:
    function go(v) {
      list.length = 5;
      count = list.length;
      list.length = -1;
      negative = list.length;
      isNull = (nothing == null);
      upper = text.toUpperCase();
    }
    function set_list(v) { listEvents = v.length; }"
}
ROUTE S.list_changed TO S.set_list
)"));
    // Growing list to 5 pads it with zeros. The length of -1 is refused with a message and leaves
    // 5 in place, so count and negative both read 5. The route from list_changed to set_list is
    // there to catch an event from the resizing.
    send(L"S", L"go", L"1");
    EXPECT_EQ(out(L"S", L"count"), L"5");
    EXPECT_EQ(out(L"S", L"negative"), L"5");
    EXPECT_EQ(out(L"S", L"list"), L"[1, 2, 3, 0, 0]");
    // Resizing sends no event.
    EXPECT_EQ(out(L"S", L"listEvents"), L"0");
    EXPECT_TRUE(anyText(reporter.texts(testsupport::Level::Error), L"length Assigment, negative index in "));
    // A NULL SFNode compares equal to the script's null, and the true result is stored in the
    // SFInt32 as 1.
    EXPECT_EQ(out(L"S", L"isNull"), L"1");
    EXPECT_EQ(out(L"S", L"upper"), L"ABC");
}

TEST_F(ScriptWorld, WalksThatVisitEverythingReachTheNodesOfScriptFields)
{
    ASSERT_TRUE(load(R"(
DEF Root Group {
  children [
    DEF S Script { field SFNode root USE Root field MFNode more [ DEF Inner Group {} ] url "vrmlscript: function a() {}" }
  ]
}
)"));
    GvNode* root = player->getScene()->getNameSpace()->findNodeByText(L"Root");
    GvMFNode loops;
    {
        GFindNodeLoopsTraversal search(loops);
        search.initStacks();
        root->traverse(search);
    }
    // Root holds S as a child and S holds Root in a field, so the one loop can be found just by a
    // walk that enters Script fields.
    ASSERT_EQ(loops.getCount(), 1);
    EXPECT_EQ(loops.get1Value(0), root);

    GFindAllNodeTraversal holders;
    // Inner hangs in the MFNode field more of S and nowhere else, so the single match again
    // depends on the walk entering the Script.
    holders.target = player->getScene()->getNameSpace()->findNodeByText(L"Inner");
    holders.initStacks();
    root->traverse(holders);
    EXPECT_EQ(holders.matchCount, 1);
}

TEST_F(ScriptWorld, AScriptThatHoldsItselfIsWalkedOncePerDescent)
{
    ASSERT_TRUE(load(R"(
DEF S Script { field SFNode self USE S field MFNode twice [ USE S, Group {}, USE S ] url "vrmlscript: function a() {}" }
)"));
    // Counts the nodes it visits; without a visited set, as the unloading walk.
    class CountingWalk : public GTraversal {
    public:
        int32_t visit(GNode& node) override
        {
            // Counted before the base class goes on, so a node that is met but not entered again
            // still counts.
            ++visits;
            return GTraversal::visit(node);
        }
        int32_t visits = 0;
    } walk;
    walk.searchAll = true;
    walk.maxDepth = 12;
    // The first descent enters S and meets its four held nodes. An S met below itself is counted
    // but its fields are not entered; entering those three once more would add 3 * 4 visits and
    // give 17.
    script(L"S").traverse(walk);
    // The Script, the Group, and the Script met again from each of its three holds.
    EXPECT_EQ(walk.visits, 5);
}

TEST_F(ScriptWorld, ScriptsInPrototypeBodiesShareTheBodyScopeAndLeaveNothingBehindWhenTheyHoldThemselves)
{
    // The Script holds itself and its body scope, which once held every named node of the body: the
    // sanitizer build's leak check at exit shows what such loops leave.
    ASSERT_TRUE(load(R"(
PROTO Node [] {
  DEF S Script {
    directOutput TRUE
    field SFNode self USE S
    field MFNode more [ Group {}, USE S ]
    url "vrmlscript: function initialize() { }"
  }
}
DEF N1 Node {}
DEF N2 Node {}
)")) << reporter.all();
    // Finds the Script that an instance expanded to. The result is null unless the expansion is
    // exactly one node and that node is a Script, which the assertions below turn into a failure.
    const auto copyIn = [this](const wchar_t* instance) {
        const auto* node = rtCast<GvProtoInstance>(player->getScene()->getNameSpace()->findNodeByText(instance));
        return node != nullptr && node->expansion().getCount() == 1 ? rtCast<GvScript>(node->expansion().get1Value(0))
                                                                    : nullptr;
    };
    GvScript* first = copyIn(L"N1");
    GvScript* second = copyIn(L"N2");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_NE(first->nameSpace(), nullptr);
    // Each instance has its own Script, yet both point to one body scope instead of a copy for
    // each.
    EXPECT_EQ(first->nameSpace(), second->nameSpace());
    // S is named in the body, but the scope no longer lists it: an entry there would close a loop
    // from the Script to its scope and back.
    EXPECT_EQ(first->nameSpace()->getNodes().getCount(), 0);
}

// The corpus's world of a Script that holds itself inside a prototype loads, and leaves nothing behind.
TEST_F(ScriptWorld, TheCorpusWorldOfAPrototypeScriptHoldingItselfLoads)
{
    REQUIRE_CORPUS();
    std::filesystem::path found;
    std::error_code error;
    // With an error code passed in, a folder that can't be opened gives an empty walk instead of
    // an exception, and the assertion below then reports the missing world.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(testsupport::corpusFolder(), error))
        if (entry.path().filename() == "self-referential-script-in-proto.wrl") found = entry.path();
    ASSERT_FALSE(found.empty()) << "the corpus has no self-referential-script-in-proto.wrl";
    std::ifstream corpus(found);
    const std::string world((std::istreambuf_iterator<char>(corpus)), std::istreambuf_iterator<char>());
    // load puts its own header line in front of the text. A header line in the file itself then
    // reads as a comment, since # starts one.
    EXPECT_TRUE(load(world)) << reporter.all();
}

TEST_F(ScriptWorld, ATimeSensorDrivesAnInterpolatorThroughAScript)
{
    ASSERT_TRUE(load(R"(
DEF Timer TimeSensor { cycleInterval 10 loop TRUE }
DEF Invert Script {
  eventIn SFFloat set_fraction
  eventOut SFFloat value_changed
  url "vrmlscript: function set_fraction(f, t) { value_changed = 1 - f; }"
}
DEF Mover PositionInterpolator { key [ 0 1 ] keyValue [ 0 0 0 10 0 0 ] }
DEF T Transform { children Shape { geometry Box {} } }
ROUTE Timer.fraction_changed TO Invert.set_fraction
ROUTE Invert.value_changed TO Mover.set_fraction
ROUTE Mover.value_changed TO T.set_translation
)"));
    // The time is set before the events are processed, so the sensor works from it. By the VRML97
    // rule, with startTime 0 and a cycle of 10, time 1 gives fraction 0.1, inverted 0.9, and a
    // translation near 9 0 0; time 3.5 gives 0.35, 0.65 and about 6.5 0 0. The checks ask just
    // that the position moves. Two times a whole cycle apart would give the same fraction and
    // defeat them.
    player->setTime(1.0);
    player->worldClock().processEvents();
    const std::wstring first = out(L"T", L"translation");
    player->setTime(3.5);
    player->worldClock().processEvents();
    const std::wstring second = out(L"T", L"translation");
    EXPECT_NE(first, L"0 0 0");
    EXPECT_NE(first, second);
}

TEST_F(ScriptWorld, AScriptRoutedToItselfEndsItsCascade)
{
    ASSERT_TRUE(load(R"(
DEF S Script {
  eventIn SFFloat set_x
  eventOut SFFloat y
  field SFInt32 calls 0
  url "vrmlscript: function set_x(v) { calls = calls + 1; y = v + 1; }"
}
ROUTE S.y TO S.set_x
)"));
    send(L"S", L"set_x", L"1");
    // Each call writes y, which is routed back to set_x, so the main point is that this call
    // returns at all. How many rounds run first is left open; the check asks for at least one.
    player->worldClock().processEvents();
    EXPECT_NE(out(L"S", L"calls"), L"0");
}

TEST(GvScriptNode, TheBaseUrlIsTheOneOfTheFirstTraversalThatLoadsIt)
{
    RecordingBrowserServices browser;
    browser.worldBaseUrl = GBaseUrl(L"http://example.test/first/");
    GvNodeHandle hold(new GvScript);
    auto& node = static_cast<GvScript&>(*hold);
    node.url.setValue(GString(L"vrmlscript: function initialize() { }"));
    GTraversal traversal;
    traversal.loadLevel[kLoadScripts] = 1;
    traversal.browser = &browser;
    // Level 1 is too low to load the Script, so no base URL is taken yet although the traversal
    // has a browser.
    node.doGeneric(traversal);
    EXPECT_TRUE(node.getBaseUrl().isEmpty());
    traversal.loadLevel[kLoadScripts] = 3;
    node.doGeneric(traversal);
    EXPECT_EQ(std::wstring(node.getBaseUrl().text()), L"http://example.test/first/");
    browser.worldBaseUrl = GBaseUrl(L"http://example.test/second/");
    // The browser now has another base, but the node is already loaded and must keep the one it
    // took at its first load.
    node.doGeneric(traversal);
    EXPECT_EQ(std::wstring(node.getBaseUrl().text()), L"http://example.test/first/");
}

TEST(GvScriptNode, AScriptNothingHoldsYetSurvivesItsOwnCalls)
{
    // A plain pointer on purpose: no handle holds the node during load, initialize and unload, so
    // a temporary hold that is taken and dropped inside those calls must not delete it.
    auto* script = new GvScript;
    script->url.setValue(GString(L"vrmlscript: function initialize() { } function shutdown() { }"));
    EXPECT_EQ(script->load(), 1);
    EXPECT_TRUE(script->initialize());
    script->unload();
    EXPECT_EQ(script->state(), VsScriptState::NotLoaded);
    // The handle takes the node over at the end and releases it when the test returns.
    GvNodeHandle hold(script);
}
