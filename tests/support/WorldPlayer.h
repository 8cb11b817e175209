#pragma once

// A browser for tests: an off-screen OpenGL device, a world read from classic-encoding text, frames and the
// pixels they leave behind. Fixtures derive from WorldPlayer; ScriptWorld adds what Script tests ask of a
// world and PickWorld is the small world the picking records are filled from.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/EngineClasses.h"
#include "core/GDeviceDescription.h"
#include "core/GFrameRenderer.h"
#include "core/GPlayer.h"
#include "core/GPlayerHandle.h"
#include "core/GPlayerNodeEvents.h"
#include "formats/GSceneFormats.h"
#include "io/GMemoryStreams.h"
#include "nodes/geometry3d/GvBox.h"
#include "nodes/grouping/GvTransform.h"
#include "nodes/pointingdevicesensor/GvTouchSensor.h"
#include "nodes/shape/GvShape.h"
#include "device/opengl/GOpenglDeviceWGL.h"
#include "device/opengl/GglRenderState.h"
#include "script/GvScript.h"
#include "support/RecordingReporter.h"
#include "traversal/GCamera.h"
#include "traversal/GRenderDevice.h"
#include "vrml/GTraversal.h"
#include "vrml/GvByteReader.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvReader.h"
#include "vrml/GvScene.h"
#include "vrml/GvTextParser.h"

namespace testsupport {

// Sets up an off-screen OpenGL device of width x height, makes its context current and reads its
// capabilities, as the browser's own device creation does.
inline ::testing::AssertionResult setUpOffscreenDevice(GOpenglDeviceWGL& device, int32_t width, int32_t height,
                                                       int32_t stencilBits = 0)
{
    GglRenderState* state = device.getRenderState();
    if (state == nullptr)
        return ::testing::AssertionFailure() << "the device has no render state";
    if (device.setupContext(width, height, false, true, 0, 24, 0, stencilBits, 0, 0, true) <= 0)
        return ::testing::AssertionFailure() << "no off-screen context";
    device.makeCurrent();
    state->backBufferWidth = width;
    state->backBufferHeight = height;
    if (!state->initCapabilities())
        return ::testing::AssertionFailure() << "no OpenGL capabilities";
    return ::testing::AssertionSuccess();
}

class WorldPlayer : public ::testing::Test {
protected:
    WorldPlayer()
    {
        if (defaultNodeFactory.load() == nullptr)
            createEngineFactories(engineClassTables());
        installSceneFormats();
    }
    void TearDown() override
    {
        if (player)
            player->shutdown();
    }

    // Gives the browser an off-screen device of width x height, which is also its window size.
    ::testing::AssertionResult attachDevice(int32_t width, int32_t height, int32_t stencilBits = 0)
    {
        return attachDevice(std::make_unique<GOpenglDeviceWGL>(nullptr), width, height, stencilBits);
    }
    ::testing::AssertionResult attachDevice(std::unique_ptr<GOpenglDeviceWGL> device, int32_t width, int32_t height,
                                            int32_t stencilBits = 0)
    {
        const ::testing::AssertionResult made = setUpOffscreenDevice(*device, width, height, stencilBits);
        if (!made)
            return made;
        player->adoptDevice(std::move(device));
        player->setWindowSize(width, height);
        width_ = width;
        height_ = height;
        return ::testing::AssertionSuccess();
    }

    // The browser makes its own device of width x height, as a session does (of kind, or of its own choice).
    ::testing::AssertionResult createDevice(int32_t width, int32_t height, int32_t kind = 0)
    {
        const RECT rectangle{0, 0, width, height};
        GDeviceDescription description;
        description.kind = kind;
        if (player->createDevice(description, &rectangle) != 0 || player->getRenderDevice() == nullptr)
            return ::testing::AssertionFailure() << "the browser made no device";
        width_ = width;
        height_ = height;
        return ::testing::AssertionSuccess();
    }

    // Reads classic-encoding text (a VRML 2.0 header is added when it has none) into a new world and makes
    // it the world. With a source name the parser reads as from a file of that name.
    ::testing::AssertionResult load(const std::string& body, const wchar_t* sourceName = nullptr,
                                    bool startWorld = true, bool bindViewpoint = true)
    {
        return loadInto(*player, reporter, body, sourceName, startWorld, bindViewpoint);
    }

    // The same into another browser, whose reading messages go to reporter.
    static ::testing::AssertionResult loadInto(GPlayer& browser, RecordingReporter& reporter, const std::string& body,
                                               const wchar_t* sourceName = nullptr, bool startWorld = true,
                                               bool bindViewpoint = true)
    {
        const bool x3d = body.rfind("#X3D", 0) == 0;
        const std::string bytes = x3d || body.rfind("#VRML", 0) == 0 ? body : "#VRML V2.0 utf8\n" + body;
        GStreamOnByteArray stream(bytes.data(), static_cast<uint32_t>(bytes.size()));
        GvByteReader byteReader(&stream);
        GvTextParser parser;
        parser.reporter = &reporter;
        if (sourceName != nullptr)
            parser.sourceName = sourceName;
        parser.setInputReader(&byteReader);
        if (x3d) {
            parser.nodeFactory = sceneNodeFactory();
            parser.fieldFactory = sceneFieldFactory();
            if (!parser.readHeader())
                return ::testing::AssertionFailure() << "no header";
            parser.readProfile();
        }
        auto* world = new GvScene;
        GvNodeHandle held(world);
        if (world->readScene(parser) != 0 || !reporter.texts(Level::Error).empty()) {
            ::testing::AssertionResult failed = ::testing::AssertionFailure() << "the world did not read:";
            for (const std::wstring& text : reporter.texts(Level::Error))
                failed << ' ' << std::string(text.begin(), text.end());
            return failed;
        }
        if (browser.replaceWorld(world, nullptr, startWorld, bindViewpoint) != 0)
            return ::testing::AssertionFailure() << "the world did not load";
        return ::testing::AssertionSuccess();
    }

    // Renders frames of the device's size without presenting them.
    ::testing::AssertionResult frames(int32_t count = 1)
    {
        for (int32_t i = 0; i < count; ++i) {
            if (!player->frameRenderer().renderFrame(RECT{0, 0, width_, height_}, GPlayer::kFrameNoPresent))
                return ::testing::AssertionFailure() << "frame " << i << " was not drawn";
        }
        return ::testing::AssertionSuccess();
    }

    // The back buffer's pixel at (x, y) as 0xAARRGGBB; the centre without a place.
    uint32_t pixel(int32_t x, int32_t y)
    {
        BITMAPINFOHEADER image;
        image.biWidth = 1;
        image.biHeight = 1;
        image.biBitCount = 32;
        uint32_t value = 0;
        const RECT source{x, y, x + 1, y + 1};
        GRenderDevice* device = player->getRenderDevice();
        EXPECT_TRUE(device != nullptr && device->readPixels(image, &value, source));
        return value;
    }
    uint32_t centre() { return pixel(width_ / 2, height_ / 2); }

    // The world's node DEF'd so at its top level; null without one.
    template <class Node = GvNode>
    Node* named(const wchar_t* name)
    {
        GvScene* world = player->getScene();
        GvNameSpace* names = world != nullptr ? world->getNameSpace() : nullptr;
        return rtCast<Node>(names != nullptr ? names->findNodeByText(name) : nullptr);
    }

    // The text of a named node's field or eventOut, "<none>" without one.
    std::wstring out(const wchar_t* node, const wchar_t* field)
    {
        GString text;
        if (!getNodeEventOutText(*player, node, field, text))
            return L"<none>";
        return text.text();
    }

    void send(const wchar_t* node, const wchar_t* field, const wchar_t* value)
    {
        ASSERT_TRUE(player->sendEventByName(node, field, value));
    }

    static bool anyText(const std::vector<std::wstring>& texts, const std::wstring& part)
    {
        for (const std::wstring& text : texts)
            if (text.find(part) != std::wstring::npos)
                return true;
        return false;
    }

    RecordingReporter reporter;
    GPlayerHandle player = GPlayer::create();
    int32_t width_ = 0;
    int32_t height_ = 0;
};

// A browser whose reporter records: Script tests read its messages. Events are sent by name and the
// cascade's end (eventsProcessed) comes with processEvents.
class ScriptWorld : public WorldPlayer {
protected:
    void SetUp() override { player->setReporter(&reporter); }

    GvScript& script(const wchar_t* name)
    {
        auto* found = named<GvScript>(name);
        EXPECT_NE(found, nullptr) << "no Script named so";
        return *found;
    }

    // A traversal that loads and registers Scripts, as the browser's load step runs it.
    void prepareLoading(GTraversal& traversal)
    {
        traversal.loadLevel[kLoadScripts] = 3;
        traversal.browser = player.get();
    }
};

// A browser on an off-screen device looking down -z from z = 10 at a unit Box in a Transform with a
// TouchSensor beside the Box's Shape, after one frame.
class PickWorld : public WorldPlayer {
protected:
    static constexpr int32_t kWidth = 64;
    static constexpr int32_t kHeight = 48;

    void SetUp() override
    {
        ASSERT_TRUE(attachDevice(kWidth, kHeight));
        shape = new GvShape;
        shape->geometry.setValue(new GvBox);
        group = new GvTransform;
        sensor = new GvTouchSensor;
        group->children.append(sensor);
        group->children.append(shape);
        world = new GvScene;
        world->addChild(group);
        ASSERT_EQ(player->replaceWorld(world, nullptr, true, false), 0);
        player->getNavigationCamera().setEyeTargetUp({0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f},
                                                     GCamera::kFitModeFit, 0.8);
        ASSERT_TRUE(frames());
    }

    GvScene* world = nullptr;
    GvTransform* group = nullptr;
    GvShape* shape = nullptr;
    GvTouchSensor* sensor = nullptr;
};

}  // namespace testsupport
