// telvora-service with a world whose Script drives an interpolator that moves a box: with the source inline,
// and with the source in a file beside the world, which is asked of the page and runs once the page sends it.

#include <gtest/gtest.h>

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

TEST(TelvoraServiceScript, AScriptFileBesideTheWorldIsAskedForAndRunsOnceSent)
{
    testsupport::TempFolder folder{"telvora-service-script"};
    ServiceProcess service(folder.path());
    ASSERT_NE(service.port(), 0) << service.address();
    Page page(service.port());
    ASSERT_TRUE(page.receiveStartingWith("SESSION:"));

    page.send(commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"w.wrl","3":"model/vrml","4":""})",
                             movingBoxWorld("flip.js")));
    std::optional<std::string> request;
    for (int i = 0; i < 200 && !(request && request->starts_with("LOADURL:")); ++i)
        request = page.receive();
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, "LOADURL:http://example.test/flip.js");

    const std::string source = "function set_fraction(f, t) { value_changed = 1 - f; }\n";
    page.send(commandMessage(
        R"({"0":"REQFILE","1":"http://example.test/","2":"flip.js","3":"text/javascript","4":""})", source));

    EXPECT_TRUE(framesChange(page));
}

}  // namespace
