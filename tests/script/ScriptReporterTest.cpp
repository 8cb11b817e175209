// Script and writer messages reach the reporter of the browser the Script runs in, and no other.

#include <gtest/gtest.h>

#include <string>

#include "formats/GvSave.h"
#include "core/GPlayerHandle.h"
#include "support/TempFolder.h"
#include "support/WorldPlayer.h"

namespace {

using testsupport::Level;
using testsupport::RecordingReporter;

class ScriptReporter : public testsupport::ScriptWorld {};

// Each place a small script reaches at run time that reports through the Script's reporter. Those that
// report only while the reporter echoes errors as status say so.
TEST_F(ScriptReporter, EveryReportingPlaceReachesTheBrowsersReporter)
{
    struct Case {
        const char* body;
        Level level;
        const wchar_t* message;
        bool onlyWhileEchoing;
    };
    const Case cases[] = {
        {"undefinedFunction(1);", Level::Warning,
         L"function undefinedFunction with 1 arguments not defined in function go()", false},
        {"var x = 5[0];", Level::Error, L"script error: Bad array variable", true},
        {"'abc'.charAt('x');", Level::Error, L"SFString:Bad Argument for function charAt . (Num Args = 1)", true},
        {"var s = new SFString(1, 2, 3, 4, 5, 6, 7, 8, 9);", Level::Error,
         L"string constructor not implemented in function go()", true},
        {"var m = new SFMatrix(); m[3] = 'a';", Level::Error, L"VsSFMatrix:Bad assignment in function go()", true},
        {"img.getPixel();", Level::Error, L"VsSFImage:Bad Argument for function getPixel . (Num Args = 0)", true},
        {"var p = new SFPath(1, 2);", Level::Error, L"VsSFPath::Bad assignment in function go()", true},
        {"f(1, 2);", Level::Warning, L"argument count #2  mismatch for function f", true},
        {"var v = new SFVec3f(1, 2, 3); v.x = 'a';", Level::Error, L"SFVec3f:Bad assignment in function go()", true},
    };
    for (const Case& c : cases) {
        for (const bool echo : {false, true}) {
            SCOPED_TRACE(std::string(c.body) + (echo ? " (echoing)" : ""));
            reporter.clear();
            reporter.setEchoErrorsAsStatus(echo);
            ASSERT_TRUE(load(std::string("DEF S Script { eventIn SFBool go field SFImage img 1 1 3 0xFF0000\n"
                                         "  url \"vrmlscript: function f(a) { } function go() { ") +
                             c.body + " }\" }\n"))
                << reporter.all();
            send(L"S", L"go", L"TRUE");
            EXPECT_EQ(reporter.saw(c.level, c.message), echo || !c.onlyWhileEchoing) << reporter.all();
        }
    }
}

// A Script that writes a node as text, in each of two browsers: the writer's warning goes to the browser
// of the Script that asked, and so does a save without a reporter of its own.
TEST_F(ScriptReporter, WriterMessagesReachTheWritingBrowserOnly)
{
    const std::string world = "DEF B Shape { bboxSize 2 2 2 geometry Box { } }\n"
                              "DEF S Script { eventIn SFBool go field SFNode shape USE B\n"
                              "  url \"vrmlscript: function go(v) { shape.toVrmlString(); }\" }\n";
    const wchar_t* warning = L"X3D field bboxSize of GvShape not exported to VRML97";
    RecordingReporter otherReporter;
    const GPlayerHandle other = GPlayer::create();
    other->setReporter(&otherReporter);
    ASSERT_TRUE(load(world)) << reporter.all();
    ASSERT_TRUE(loadInto(*other, otherReporter, world)) << otherReporter.all();

    send(L"S", L"go", L"TRUE");
    EXPECT_EQ(reporter.count(Level::Warning, warning), 1u) << reporter.all();
    EXPECT_EQ(otherReporter.count(warning), 0u) << otherReporter.all();

    ASSERT_TRUE(other->sendEventByName(L"S", L"go", L"TRUE"));
    EXPECT_EQ(otherReporter.count(Level::Warning, warning), 1u) << otherReporter.all();
    EXPECT_EQ(reporter.count(warning), 1u) << reporter.all();

    testsupport::TempFolder folder{"script-reporter"};
    const std::wstring saved = folder.wide("saved.wrl");
    ASSERT_TRUE(saveScene(other->getScene(), saved.c_str(), nullptr));
    EXPECT_TRUE(otherReporter.saw(Level::Status, L"Saved scene to ")) << otherReporter.all();
    EXPECT_EQ(reporter.count(L"Saved scene to "), 0u) << reporter.all();
    other->shutdown();
}

}  // namespace
