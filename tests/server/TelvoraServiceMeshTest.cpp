// A mesh world past its session's memory limit stops at its line, while another page's world goes on drawing.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "support/TelvoraServiceClient.h"
#include "support/TempFolder.h"
#include "vrml/FieldTestSupport.h"

namespace {

using servicetest::commandMessage;
using servicetest::Page;
using servicetest::ServiceProcess;

TEST(TelvoraServiceMesh, AnObjPastTheWorldsBudgetStopsWhileAnotherPageDraws)
{
    testsupport::TempFolder folder{"telvora-mesh"};
    const std::string settings = folder.path() + "/mesh.properties";
    // 32 MB a world; the test's file packs far tighter than pages usually send.
    std::ofstream(settings) << "Browser.memoryLimit=33554432\nBrowser.inflationRatio=100000\n";
    ServiceProcess service(folder.path(), "0", settings);
    ASSERT_NE(service.port(), 0);

    Page kept(service.port());
    ASSERT_TRUE(kept.receiveStartingWith("SESSION:"));
    kept.send(commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"moving.wrl","3":"","4":""})",
                             "#VRML V2.0 utf8\n"
                             "DEF T Transform { children Shape { geometry Box { } } }\n"
                             "DEF Clock TimeSensor { loop TRUE cycleInterval 2 }\n"
                             "DEF Mover PositionInterpolator { key [ 0 1 ] keyValue [ -1 0 0 1 0 0 ] }\n"
                             "ROUTE Clock.fraction_changed TO Mover.set_fraction\n"
                             "ROUTE Mover.value_changed TO T.set_translation\n"));
    ASSERT_TRUE(kept.receiveFrame().ok);

    // 200 MB of faces over three vertices, gzipped.
    std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    obj.reserve(size_t{200} << 20);
    while (obj.size() < (size_t{200} << 20))
        obj += "f 1 2 3\n";
    const std::string packed = fieldtest::gzipped(obj);
    obj.clear();
    obj.shrink_to_fit();

    Page hostile(service.port());
    ASSERT_TRUE(hostile.receiveStartingWith("SESSION:"));
    const std::string world =
        commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"big.obj","3":"","4":""})", packed);
    hostile.send(commandMessage(R"({"0":"COMMANDSIZE","1":)" + std::to_string(world.size()) + "}"));
    hostile.send(world);
    const std::optional<std::string> refusal = hostile.receiveStartingWith("TEXT:ERROR;");
    ASSERT_TRUE(refusal.has_value());
    EXPECT_NE(refusal->find("World exceeds the memory limit of 32 MB"), std::string::npos) << *refusal;
    EXPECT_NE(refusal->find("big.obj"), std::string::npos) << *refusal;
    EXPECT_NE(refusal->find(" line "), std::string::npos) << *refusal;

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(kept.receiveFrame().ok);
}

}  // namespace
