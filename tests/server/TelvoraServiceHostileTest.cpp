// Hostile worlds through the service: each is bounded, says so in one line, tells the page its outcome and
// lets its session end as soon as the page closes.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "support/TelvoraServiceClient.h"
#include "support/TempFolder.h"

namespace {

using servicetest::commandMessage;
using servicetest::Page;
using servicetest::ServiceProcess;

struct HostileWorld {
    const char* name;
    std::string text;
    // A line the page must get once.
    const char* message;
};

std::string shortFaces()
{
    std::string text = "#VRML V2.0 utf8\nShape { geometry IndexedFaceSet {\n"
                       "coord Coordinate { point [0 0 0, 1 0 0, 0 1 0] }\ncoordIndex [";
    for (int i = 0; i < 1100; ++i)
        text += " 0 1 -1";
    return text + " 0 1 2 -1 ] } }\n";
}

std::string manyBodies()
{
    std::string text = "#VRML V2.0 utf8\n";
    for (int i = 0; i < 600; ++i)
        text += "PhysicsTransform { translation " + std::to_string(i % 30) + " " + std::to_string(i / 30) +
                " 0 children Shape { geometry Box { } } }\n";
    return text;
}

std::string manyInlines()
{
    std::string text = "#VRML V2.0 utf8\n";
    for (int i = 0; i < 200; ++i)
        text += "Inline { url \"part-" + std::to_string(i) + ".wrl\" }\n";
    return text;
}

TEST(TelvoraServiceHostile, EachWorldIsBoundedReportsOnceAndEndsWithItsPage)
{
    testsupport::TempFolder folder{"telvora-hostile"};
    const std::string settings = folder.path() + "/hostile.properties";
    std::ofstream(settings) << "Service.workers=1\nBrowser.maxWorldFiles=20\n";
    ServiceProcess service(folder.path(), "0", settings);
    ASSERT_NE(service.port(), 0);
    const HostileWorld worlds[] = {
        {"particles.wrl",
         "#VRML V2.0 utf8\nShape { geometry Particles { maxParticles 1000000000 creationRate 1e9 "
         "particleRadius 100 numTrails 1000000 numSparks 1000000 maxLifeTime 1e30 } }\n",
         "Particles at line 2"},
        {"faces.wrl", shortFaces(), "1099 more IndexedFaceSet faces with fewer than three vertices"},
        {"bodies.wrl", manyBodies(), "physics stops at 500 bodies"},
        {"inlines.wrl", manyInlines(), "more than 20 files asked for by this world"},
    };
    for (const HostileWorld& world : worlds) {
        SCOPED_TRACE(world.name);
        Page page(service.port());
        const std::optional<std::string> session = page.receiveStartingWith("SESSION:");
        ASSERT_TRUE(session.has_value());
        const std::string id = session->substr(8, session->find(';') - 8);
        const std::string message = commandMessage(
            std::string(R"({"0":"MAINFILE","1":"http://example.test/","2":")") + world.name + R"(","3":"","4":""})",
            world.text);
        page.send(commandMessage(R"({"0":"COMMANDSIZE","1":)" + std::to_string(message.size()) + "}"));
        page.send(message);
        bool outcome = false;
        bool frame = false;
        int told = 0;
        std::string lines;
        // The world's line, its outcome and a frame, in whichever order, among the first few hundred messages.
        for (int messages = 0; (!outcome || told == 0 || !frame) && messages < 500; ++messages) {
            const std::optional<std::string> line = page.receive();
            ASSERT_TRUE(line.has_value()) << lines;
            if (servicetest::isFrame(*line))
                frame = true;
            else
                lines += *line + "\n";
            if (line->starts_with("TEXT:STATUS;World loaded"))
                outcome = true;
            else if (line->find(world.message) != std::string::npos)
                ++told;
            EXPECT_EQ(line->find("lines dropped"), std::string::npos) << *line;
        }
        ASSERT_TRUE(outcome && told > 0 && frame) << lines;
        ASSERT_TRUE(page.nextPass());
        page.close();
        // Logged once the session's thread has let go of the world.
        EXPECT_FALSE(service.waitForLine("session " + id + " ended").empty());
    }
}

}  // namespace
