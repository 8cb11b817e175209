/*
 * Runs the input sensors inside a player, with worlds read from text, to cover what direct calls
 * to a sensor cannot. Loading must pick the right node class, file each sensor in the scene info's
 * lists and complete the device masks. Keys and focus changes then enter through the player's
 * device handler, which passes them to the sensors and answers whether a device sensor consumed
 * them. Each test loads its own world first, since the node lookups and the handler work on the
 * player's current scene.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/EngineClasses.h"
#include "core/GPlayer.h"
#include "io/GMemoryStreams.h"
#include "navigation/CDeviceHandler.h"
#include "nodes/core/GvEvent.h"
#include "nodes/keydevicesensor/GvDeviceSensor.h"
#include "nodes/keydevicesensor/GvKeySensor.h"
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
    // The player is shut down while the fixture's members still exist; its handle is released only
    // afterwards.
    void TearDown() override { player->shutdown(); }

    ::testing::AssertionResult load(const std::string& bytes)
    {
        // The factories are global and outlive a test, so they are created once and later loads
        // reuse them.
        if (defaultNodeFactory.load() == nullptr)
            createEngineFactories(engineClassTables());
        GStreamOnByteArray stream(bytes.data(), static_cast<uint32_t>(bytes.size()));
        GvByteReader byteReader(&stream);
        GvTextParser parser;
        parser.reporter = &reporter;
        parser.setInputReader(&byteReader);
        // An X3D world needs the scene's factories in place before its header is read, and its
        // PROFILE line taken before the nodes. For other headers the parser is handed straight to
        // readScene.
        if (bytes.rfind("#X3D", 0) == 0) {
            parser.nodeFactory = sceneNodeFactory();
            parser.fieldFactory = sceneFieldFactory();
            if (!parser.readHeader())
                return ::testing::AssertionFailure() << "no header";
            parser.readProfile();
        }
        auto* world = new GvScene;
        // Holds the scene so that it is released when a failed read returns early.
        GvNodeHandle held(world);
        // An error that was only reported also counts as a failed read, even when readScene
        // returns 0, so a test cannot go on with half a world.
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

    // Looks the name up in the scene that is current at the time of the call. Several callers use
    // the result without testing it, so the name must be one that the loaded text gives with DEF.
    GvNode* named(const wchar_t* name) { return player->getScene()->getNameSpace()->findNodeByText(name); }

    // Declared before the player, so it is destroyed after it.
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
    // Two, because the StringSensor is filed in the same list as the KeySensor.
    EXPECT_EQ(info->keySensors.getCount(), 2);
    EXPECT_EQ(info->mouseSensors.getCount(), 1);
    EXPECT_EQ(info->deviceSensors.getCount(), 2);
    EXPECT_EQ(info->triggerSensors.getCount(), 1);
    // No eventType is given, so reading completes the mask to all bits but 0x40000000. The sensor
    // below names "key" and keeps just those bits.
    EXPECT_EQ(rtCast<GvDeviceSensor>(named(L"All"))->eventMask(), 0xbfffffffu);
    EXPECT_EQ(rtCast<GvDeviceSensor>(named(L"Keys"))->eventMask(), 0x2200e0u);
    EXPECT_NE(rtCast<GvEvent>(named(L"E")), nullptr);
}

// The header decides the class: the same KeySensor name that gives a GvKeySensor in a VRML world
// gives a GvKeySensorX3D here, and it is still filed among the key sensors.
TEST_F(InputSensorWorld, AnX3dKeySensorIsTheX3dClass)
{
    ASSERT_TRUE(load("#X3D V3.0 utf8\nPROFILE Immersive\nDEF K KeySensor { }\n"));
    GvNode* sensor = named(L"K");
    ASSERT_NE(sensor, nullptr);
    EXPECT_NE(rtCast<GvKeySensorX3D>(sensor), nullptr);
    EXPECT_EQ(player->getSceneInfo(false)->keySensors.getCount(), 1);
}

// A Script routed from the first device sensor's "event" that clears the record's returnValue consumes the
// event: the later device sensor never sees it and the device handler answers 1. Left alone, both see it.
// (The Script sends TRUE first: an eventOut assigned the value it holds sends nothing.)
TEST_F(InputSensorWorld, AScriptClearingReturnValueStopsTheDeliveryToLaterDeviceSensors)
{
    ASSERT_TRUE(load("#VRML V2.0 utf8\n"
                     "DEF First DeviceSensor { eventType \"keydown\" event DEF E Event { } }\n"
                     "DEF Second DeviceSensor { eventType \"keydown\" }\n"
                     "DEF S Script {\n"
                     "  eventIn SFNode set_event\n"
                     "  eventIn SFBool set_consume\n"
                     "  eventOut SFBool returnValue\n"
                     "  field SFBool consume TRUE\n"
                     "  url \"vrmlscript: function set_consume(v) { consume = v; }\n"
                     "    function set_event(e) { if (consume) { returnValue = true; returnValue = false; } }\"\n"
                     "}\n"
                     "ROUTE First.event TO S.set_event\n"
                     "ROUTE S.returnValue TO E.set_returnValue\n"));
    auto& first = *rtCast<GvDeviceSensor>(named(L"First"));
    auto& second = *rtCast<GvDeviceSensor>(named(L"Second"));
    CDeviceHandler& handler = *player->eventDispatcher.getDeviceHandler();
    // The whole round trip happens within this call: the first sensor fills E and sends it, the
    // route runs the script, and the script's FALSE travels back to E before the dispatch looks at
    // returnValue. If routes were delivered later, the answer would be 0.
    EXPECT_EQ(handler.onKeyDown(0, 'A'), 1);
    EXPECT_TRUE(first.isActive.getValue());
    EXPECT_FALSE(second.isActive.getValue());
    auto& own = *rtCast<GvEvent>(named(L"E"));
    EXPECT_FALSE(own.returnValue.getValue());
    // E was written in "event" in the world, so it is filled as the sensor's own record and can be
    // read after the dispatch.
    EXPECT_EQ(own.keyCode.getValue(), 'A');

    // The value is given as text. From here the script leaves returnValue alone.
    ASSERT_TRUE(player->sendEventByName(L"S", L"set_consume", L"FALSE"));
    EXPECT_EQ(handler.onKeyDown(0, 'B'), 0);
    EXPECT_TRUE(second.isActive.getValue());
    // The FALSE left by the first key was set back to TRUE for the second.
    EXPECT_TRUE(own.returnValue.getValue());
}

// The browser's option "sensorEnable" without "Key" keeps keys from the key sensors; a key held when the
// view loses the focus is released.
TEST_F(InputSensorWorld, KeySensorsFollowTheSensorEnableOptionAndLetGoWhenTheFocusGoes)
{
    ASSERT_TRUE(load("#VRML V2.0 utf8\nDEF K KeySensor { }\n"));
    auto& sensor = *rtCast<GvKeySensor>(named(L"K"));
    CDeviceHandler& handler = *player->eventDispatcher.getDeviceHandler();
    ASSERT_TRUE(player->setOption(L"sensorEnable", L"Key=FALSE"));
    // The handler holds this key back, so the sensor stays inactive although it is enabled itself.
    handler.onKeyDown(0, 'A');
    EXPECT_FALSE(sensor.isActive.getValue());
    ASSERT_TRUE(player->setOption(L"sensorEnable", L"Key"));
    handler.onKeyDown(0, 'A');
    EXPECT_TRUE(sensor.isActive.getValue());
    EXPECT_EQ(sensor.keyPress.getValue(), 'A');
    // No key-up follows once the focus is gone, so the loss itself must release the held key;
    // otherwise the sensor would stay active. The release carries the code of the key that was
    // down, 'A'.
    handler.onFocus(false);
    EXPECT_FALSE(sensor.isActive.getValue());
    EXPECT_EQ(sensor.keyRelease.getValue(), 'A');
}

}  // namespace
