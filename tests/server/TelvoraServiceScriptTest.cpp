// telvora-service with a world whose Script drives an interpolator that moves a box: with the source inline,
// and with the source in a file beside the world, which is asked of the page and runs once the page sends it;
// and Script errors, which reach the page of their own session only.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "support/JpegDecode.h"
#include "support/TelvoraServiceClient.h"
#include "support/TempFolder.h"

namespace {

using servicetest::commandMessage;
using servicetest::Page;
using servicetest::ServiceProcess;

// The world, with the Script's url entry.
std::string movingBoxWorld(const std::string& scriptUrl)
{
    return "#VRML V2.0 utf8\n"
           "Viewpoint { position 0 0 10 }\n"
           "DEF Clock TimeSensor { cycleInterval 1 loop TRUE }\n"
           "DEF Flip Script { eventIn SFFloat set_fraction eventOut SFFloat value_changed\n"
           "  url \"" + scriptUrl + "\" }\n"
           "DEF Mover PositionInterpolator { key [0 1] keyValue [-3 0 0, 3 0 0] }\n"
           "DEF Box1 Transform { children Shape { appearance Appearance { material Material {\n"
           "  diffuseColor 1 1 1 } } geometry Box {} } }\n"
           "ROUTE Clock.fraction_changed TO Flip.set_fraction\n"
           "ROUTE Flip.value_changed TO Mover.set_fraction\n"
           "ROUTE Mover.value_changed TO Box1.set_translation\n";
}

// Whether the box moves: two frames (of a bounded number) differ.
::testing::AssertionResult framesChange(Page& page)
{
    jpegtest::Image first = page.receiveFrame();
    if (!first.ok)
        return ::testing::AssertionFailure() << "no frame";
    for (int i = 0; i < 200; ++i) {
        const jpegtest::Image next = page.receiveFrame();
        if (!next.ok)
            return ::testing::AssertionFailure() << "no frame";
        if (next.rgb != first.rgb && next.width == first.width)
            return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the frames stay the same";
}

TEST(TelvoraServiceScript, AnInlineScriptDrivesTheScene)
{
    testsupport::TempFolder folder{"telvora-service-inline-script"};
    ServiceProcess service(folder.path());
    ASSERT_NE(service.port(), 0) << service.address();
    Page page(service.port());
    ASSERT_TRUE(page.receiveStartingWith("SESSION:"));
    page.send(commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"w.wrl","3":"model/vrml","4":""})",
                             movingBoxWorld("vrmlscript: function set_fraction(f, t) { value_changed = 1 - f; }")));
    EXPECT_TRUE(framesChange(page));
}

// A script file beside the world is asked of the page and runs once sent; a file the page cannot give at first
// is asked for once more, and runs when the page then sends it.
TEST(TelvoraServiceScript, AScriptFileBesideTheWorldIsAskedForAndRunsOnceSent)
{
    for (const int refusals : {0, 1}) {
        SCOPED_TRACE(refusals);
        testsupport::TempFolder folder{"telvora-service-script"};
        ServiceProcess service(folder.path());
        ASSERT_NE(service.port(), 0) << service.address();
        Page page(service.port());
        ASSERT_TRUE(page.receiveStartingWith("SESSION:"));

        page.send(commandMessage(
            R"({"0":"MAINFILE","1":"http://example.test/","2":"w.wrl","3":"model/vrml","4":""})",
            movingBoxWorld("flip.js")));
        for (int refused = 0; refused <= refusals; ++refused) {
            if (refused > 0)
                page.send(commandMessage(
                    R"({"0":"REQFILE","1":"","2":"http://example.test/flip.js","3":"","4":"","5":404})"));
            std::optional<std::string> request;
            for (int i = 0; i < 200 && !(request && request->starts_with("LOADURL:")); ++i)
                request = page.receive();
            ASSERT_TRUE(request);
            EXPECT_EQ(*request, "LOADURL:http://example.test/flip.js");
        }

        const std::string source = "function set_fraction(f, t) { value_changed = 1 - f; }\n";
        page.send(commandMessage(
            R"({"0":"REQFILE","1":"http://example.test/","2":"flip.js","3":"text/javascript","4":""})", source));

        EXPECT_TRUE(framesChange(page));
    }
}

// A Script error on every tick reaches the page of its own session as a "TEXT:" line, as the Script's print
// output does, and never the page of another session running the same world with another error.
TEST(TelvoraServiceScript, ScriptErrorsReachTheirOwnPageOnly)
{
    testsupport::TempFolder folder{"telvora-service-script-error"};
    ServiceProcess service(folder.path());
    ASSERT_NE(service.port(), 0) << service.address();
    const auto world = [](const std::string& name) {
        return "#VRML V2.0 utf8\n"
               "DEF T TimeSensor { loop TRUE }\n"
               "DEF S Script { eventIn SFTime tick\n"
               "  url \"vrmlscript: function tick(t) { print(\\\"hello " + name + "\\\"); " + name + "(1); }\" }\n"
               "ROUTE T.time TO S.tick\n"
               "Shape { geometry Box {} }\n";
    };
    struct Session {
        std::string name;
        std::string other;
        std::unique_ptr<Page> page;
        bool printed = false;
        std::optional<std::string> reported;
    };
    Session sessions[] = {{"undefinedFirst", "undefinedSecond", nullptr, false, std::nullopt},
                          {"undefinedSecond", "undefinedFirst", nullptr, false, std::nullopt}};
    for (Session& s : sessions) {
        s.page = std::make_unique<Page>(service.port());
        ASSERT_TRUE(s.page->receiveStartingWith("SESSION:"));
        s.page->send(commandMessage(
            R"({"0":"MAINFILE","1":"http://example.test/","2":"w.wrl","3":"model/vrml","4":""})", world(s.name)));
    }
    const auto done = [](const Session& s) { return s.printed && s.reported.has_value(); };
    for (int i = 0; i < 800 && !(done(sessions[0]) && done(sessions[1])); ++i) {
        Session& s = sessions[i % 2];
        if (done(s))
            continue;
        const std::optional<std::string> message = s.page->receive();
        ASSERT_TRUE(message) << s.name;
        if (!message->starts_with("TEXT:"))
            continue;
        EXPECT_EQ(message->find(s.other), std::string::npos) << s.name << " got " << *message;
        s.printed = s.printed || message->starts_with("TEXT:TRACE;hello " + s.name);
        if (message->find("function " + s.name + " with 1 arguments not defined") != std::string::npos)
            s.reported = message;
    }
    for (const Session& s : sessions) {
        EXPECT_TRUE(s.printed) << s.name;
        ASSERT_TRUE(s.reported) << s.name;
        EXPECT_TRUE(s.reported->starts_with("TEXT:WARNING;script error: function " + s.name)) << *s.reported;
    }
}

// The service's frame-size limit bounds the thumbnails of Browser.createScreenShot too: with sides of 100
// pixels at most, a 64x48 thumbnail is made and a 256x192 one is not; by default both are.
TEST(TelvoraServiceScript, ScreenshotThumbnailsStayWithinTheServiceFrameLimit)
{
    struct Case {
        const char* settings;
        const char* made;
    };
    const Case cases[] = {{"", "3"}, {"Service.maxFrameWidth=100\nService.maxFrameHeight=100\n", "1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        testsupport::TempFolder folder{"telvora-service-screenshot"};
        std::string settingsFile;
        if (*c.settings != 0) {
            settingsFile = folder.path() + "/service.properties";
            std::ofstream(settingsFile) << c.settings;
        }
        ServiceProcess service(folder.path(), "0", settingsFile);
        ASSERT_NE(service.port(), 0) << service.address();
        Page page(service.port());
        ASSERT_TRUE(page.receiveStartingWith("SESSION:"));
        // made: 1 for the small thumbnail, 2 for the large one.
        page.send(commandMessage(
            R"({"0":"MAINFILE","1":"http://example.test/","2":"w.wrl","3":"model/vrml","4":""})",
            "#VRML V2.0 utf8\n"
            "Shape { geometry Box {} }\n"
            "DEF Shot Script { eventIn SFBool shoot eventOut SFInt32 made\n"
            "  url \"vrmlscript: function thumbnail(w, h) {\n"
            "    var list = Browser.createScreenShot(new MFString('thumbnailWidth=' + w, 'thumbnailHeight=' + h));\n"
            "    return list.length == 8 && list[3].length > 0; }\n"
            "  function shoot(v) { made = (thumbnail('64', '48') ? 1 : 0) + (thumbnail('256', '192') ? 2 : 0); }\" }\n"));
        ASSERT_TRUE(page.receiveFrame().ok);
        page.send(commandMessage(R"({"0":"setNodeEventIn","1":"Shot","2":"shoot","3":"TRUE","4":7})"));
        EXPECT_EQ(page.receiveStartingWith("RETURN:7;"), "RETURN:7;true");
        // The event may run in a later pass than the one that took it.
        std::optional<std::string> made;
        for (int id = 8; id < 58 && (!made || *made == "0"); ++id) {
            const std::string prefix = "RETURN:" + std::to_string(id) + ";";
            page.send(commandMessage(R"({"0":"getNodeEventOut","1":"Shot","2":"made","3":)" + std::to_string(id) +
                                     "}"));
            made = page.receiveStartingWith(prefix);
            ASSERT_TRUE(made);
            made = made->substr(prefix.size());
        }
        EXPECT_EQ(made, c.made);
    }
}

}  // namespace
