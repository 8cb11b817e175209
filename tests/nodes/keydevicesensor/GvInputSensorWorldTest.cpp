#include <gtest/gtest.h>

#include <string>

#include "core/GPlayer.h"
#include "io/GMemoryStreams.h"
#include "nodes/core/GvEvent.h"
#include "nodes/keydevicesensor/GvDeviceSensor.h"
#include "nodes/keydevicesensor/GvKeySensorX3D.h"
#include "support/RecordingReporter.h"
#include "traversal/GvSceneInfo.h"
#include "vrml/GvByteReader.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvReader.h"
#include "vrml/GvScene.h"
#include "vrml/GvTextParser.h"

namespace {

// A browser with a world read from text whose header is given.
class InputSensorWorld : public ::testing::Test {
protected:
    void TearDown() override { player->shutdown(); }

    ::testing::AssertionResult load(const std::string& bytes)
    {
        if (defaultNodeFactory.load() == nullptr)
            createEngineFactories();
        GStreamOnByteArray stream(bytes.data(), static_cast<uint32_t>(bytes.size()));
        GvByteReader byteReader(&stream);
        GvTextParser parser;
        parser.reporter = &reporter;
        parser.setInputReader(&byteReader);
        if (bytes.rfind("#X3D", 0) == 0) {
            parser.nodeFactory = sceneNodeFactory();
            parser.fieldFactory = sceneFieldFactory();
            if (!parser.readHeader())
                return ::testing::AssertionFailure() << "no header";
            parser.readProfile();
        }
        auto* world = new GvScene;
        GvNodeHandle held(world);
        if (world->readScene(parser) != 0 || !reporter.texts(testsupport::Level::Error).empty())
        {
            auto failure = ::testing::AssertionFailure() << "the world did not read:";
            for (const auto& text : reporter.texts(testsupport::Level::Error))
                failure << " " << testing::PrintToString(text);
            return failure;
        }
        if (player->replaceWorld(world, nullptr, true, true) != 0)
            return ::testing::AssertionFailure() << "the world did not load";
        return ::testing::AssertionSuccess();
    }

    GvNode* named(const wchar_t* name) { return player->getScene()->getNameSpace()->findNodeByText(name); }

    testsupport::RecordingReporter reporter;
    GPlayerHandle player = GPlayer::create();
};

TEST_F(InputSensorWorld, InputSensorsAreFiledInTheirListsAndDeviceMasksCompleteOnReading)
{
    ASSERT_TRUE(load("#VRML V2.0 utf8\n"
                     "DEF K KeySensor { }\n"
                     "DEF S StringSensor { deletionAllowed FALSE }\n"
                     "DEF M MouseSensor { }\n"
                     "DEF All DeviceSensor { }\n"
                     "DEF Keys DeviceSensor { eventType \"key\" }\n"
                     "DEF T TriggerSensor { }\n"
                     "DEF E Event { }\n"));
    const GvSceneInfo* info = player->getSceneInfo(false);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->keySensors.getCount(), 2);
    EXPECT_EQ(info->mouseSensors.getCount(), 1);
    EXPECT_EQ(info->deviceSensors.getCount(), 2);
    EXPECT_EQ(info->triggerSensors.getCount(), 1);
    EXPECT_EQ(rtCast<GvDeviceSensor>(named(L"All"))->eventMask(), 0xbfffffffu);
    EXPECT_EQ(rtCast<GvDeviceSensor>(named(L"Keys"))->eventMask(), 0x2200e0u);
    EXPECT_NE(rtCast<GvEvent>(named(L"E")), nullptr);
}

TEST_F(InputSensorWorld, AnX3dKeySensorIsTheX3dClass)
{
    ASSERT_TRUE(load("#X3D V3.0 utf8\nPROFILE Immersive\nDEF K KeySensor { }\n"));
    GvNode* sensor = named(L"K");
    ASSERT_NE(sensor, nullptr);
    EXPECT_NE(rtCast<GvKeySensorX3D>(sensor), nullptr);
    EXPECT_EQ(player->getSceneInfo(false)->keySensors.getCount(), 1);
}

}  // namespace
