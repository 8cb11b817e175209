// telvora-service has no host for native script objects: a Script whose url names one asks the page for
// nothing and fails, while the rest of the world (a Script whose file the page sends) runs on.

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

// Starts a service, loads one world with two Scripts on the same clock, and plays the page's part
// by hand. The first file request shows which Script's url the service follows; the reply to it
// lets the second Script run. From then on the clock, that Script, the interpolator and the box
// form one chain, so a change between frames shows that the chain works end to end.
TEST(TelvoraServiceNativeScript, AnObjectEntryLoadsNothingAndTheWorldRunsOn)
{
    testsupport::TempFolder folder{"telvora-service-native"};
    ServiceProcess service(folder.path());
    ASSERT_NE(service.port(), 0) << service.address();
    Page page(service.port());
    ASSERT_TRUE(page.receiveStartingWith("SESSION:"));

    const std::string world = "#VRML V2.0 utf8\n"
                              "Viewpoint { position 0 0 10 }\n"
                              "DEF Native Script { eventIn SFFloat set_fraction\n"
                              "  url \"object: clsid={5C1D0001-0000-4000-8000-000000000001} data=libc.so.6\" }\n"
                              "DEF Clock TimeSensor { cycleInterval 1 loop TRUE }\n"
                              "DEF Flip Script { eventIn SFFloat set_fraction eventOut SFFloat value_changed\n"
                              "  url \"flip.js\" }\n"
                              "DEF Mover PositionInterpolator { key [0 1] keyValue [-3 0 0, 3 0 0] }\n"
                              "DEF Box1 Transform { children Shape { appearance Appearance { material Material {\n"
                              "  diffuseColor 1 1 1 } } geometry Box {} } }\n"
                              "ROUTE Clock.fraction_changed TO Native.set_fraction\n"
                              "ROUTE Clock.fraction_changed TO Flip.set_fraction\n"
                              "ROUTE Flip.value_changed TO Mover.set_fraction\n"
                              "ROUTE Mover.value_changed TO Box1.set_translation\n";
    page.send(commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"w.wrl","3":"model/vrml","4":""})",
                             world));
    // The only file asked for is the other Script's.
    std::optional<std::string> request;
    // Frames and console lines may come before the request, so up to 200 messages are passed over.
    // The loop stops at the first LOADURL, so a request for the Native url sent ahead of flip.js
    // would fail the comparison below.
    for (int i = 0; i < 200 && !(request && request->starts_with("LOADURL:")); ++i)
        request = page.receive();
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, "LOADURL:http://example.test/flip.js");

    // The script turns the box's path round: a clock fraction of 0.25 gives 0.75, which the
    // interpolator maps to x = -3 + 0.75 * 6 = 1.5.
    const std::string source = "function set_fraction(f, t) { value_changed = 1 - f; }\n";
    page.send(commandMessage(
        R"({"0":"REQFILE","1":"http://example.test/","2":"flip.js","3":"text/javascript","4":""})", source));

    jpegtest::Image first = page.receiveFrame();
    ASSERT_TRUE(first.ok);
    bool changed = false;
    for (int i = 0; i < 200 && !changed; ++i) {
        const jpegtest::Image next = page.receiveFrame();
        ASSERT_TRUE(next.ok);
        // Pixels of frames with another width differ without any movement, so such a frame does
        // not count.
        changed = next.rgb != first.rgb && next.width == first.width;
    }
    EXPECT_TRUE(changed);
}

}  // namespace
