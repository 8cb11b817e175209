// telvora-service with a textured world: the relative image file of an ImageTexture is asked of the page,
// and the frames show it once the page sends the file.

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

TEST(TelvoraServiceTexture, ARelativeImageIsAskedForAndShowsOnceSent)
{
    testsupport::TempFolder folder{"telvora-service-texture"};
    ServiceProcess service(folder.path());
    ASSERT_NE(service.port(), 0) << service.address();
    Page page(service.port());
    ASSERT_TRUE(page.receiveStartingWith("SESSION:"));

    // A box filling most of the view, its front face the image: top left red, top right green, bottom left
    // blue, bottom right white.
    const std::string world = "#VRML V2.0 utf8\n"
                              "Viewpoint { position 0 0 5 }\n"
                              "Shape { appearance Appearance { texture ImageTexture { url \"quadrants.png\" } }\n"
                              "  geometry Box { size 4 4 0.1 } }\n";
    page.send(commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"t.wrl","3":"model/vrml","4":""})",
                             world));
    // Frames keep coming while the file is missing: the request is looked for among a bounded number.
    std::optional<std::string> request;
    for (int i = 0; i < 200 && !(request && request->starts_with("LOADURL:")); ++i)
        request = page.receive();
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, "LOADURL:http://example.test/quadrants.png");

    std::ifstream in(std::string(TELVORA_TEST_DATA) + "/texturing/quadrants.png", std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(png.empty());
    page.send(commandMessage(R"({"0":"REQFILE","1":"http://example.test/","2":"quadrants.png","3":"image/png","4":""})",
                             png));

    // Frames until the texture is on the box (bounded); the quadrants' middles lie a quarter of the face
    // off the centre.
    bool textured = false;
    jpegtest::Image frame;
    for (int i = 0; i < 100 && !textured; ++i) {
        frame = page.receiveFrame();
        ASSERT_TRUE(frame.ok);
        const uint8_t* topLeft = frame.at(frame.width / 2 - 60, frame.height / 2 - 60);
        textured = topLeft[0] > 150 && topLeft[1] < 90 && topLeft[2] < 90;
    }
    ASSERT_TRUE(textured);
    const uint8_t* topRight = frame.at(frame.width / 2 + 60, frame.height / 2 - 60);
    const uint8_t* bottomLeft = frame.at(frame.width / 2 - 60, frame.height / 2 + 60);
    EXPECT_TRUE(topRight[1] > 150 && topRight[0] < 90) << int(topRight[0]) << " " << int(topRight[1]);
    EXPECT_TRUE(bottomLeft[2] > 150 && bottomLeft[0] < 90) << int(bottomLeft[0]) << " " << int(bottomLeft[2]);
}

}  // namespace
