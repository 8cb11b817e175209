// telvora-service with a world that inlines a file: the file is asked of the page, and the frames show its
// content once the page sends it.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "support/JpegDecode.h"
#include "support/TelvoraServiceClient.h"
#include "support/TempFolder.h"

namespace {

using servicetest::commandMessage;
using servicetest::Page;
using servicetest::ServiceProcess;

std::string fixture(const char* name)
{
    std::ifstream in(std::string(TELVORA_TEST_DATA) + "/render/inline/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(TelvoraServiceInline, TheInlinedFileIsAskedForAndDrawsOnceSent)
{
    testsupport::TempFolder folder{"telvora-service-inline"};
    ServiceProcess service(folder.path());
    ASSERT_NE(service.port(), 0) << service.address();
    Page page(service.port());
    ASSERT_TRUE(page.receiveStartingWith("SESSION:"));

    const std::string world = fixture("world.wrl");
    ASSERT_FALSE(world.empty());
    page.send(commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"world.wrl","3":"model/vrml","4":""})",
                             world));
    std::optional<std::string> request;
    for (int i = 0; i < 200 && !(request && request->starts_with("LOADURL:")); ++i)
        request = page.receive();
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, "LOADURL:http://example.test/box.wrl");

    page.send(commandMessage(R"({"0":"REQFILE","1":"http://example.test/","2":"box.wrl","3":"model/vrml","4":""})",
                             fixture("box.wrl")));
    bool red = false;
    jpegtest::Image frame;
    for (int i = 0; i < 100 && !red; ++i) {
        frame = page.receiveFrame();
        ASSERT_TRUE(frame.ok);
        const uint8_t* centre = frame.at(frame.width / 2, frame.height / 2);
        red = centre[0] > 200 && centre[1] < 60 && centre[2] < 60;
    }
    EXPECT_TRUE(red);
}

}  // namespace
