#pragma once

// A browser with a world read from classic-encoding text, for tests of Script nodes in worlds.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/EngineClasses.h"
#include "core/GPlayer.h"
#include "core/GPlayerNodeEvents.h"
#include "io/GMemoryStreams.h"
#include "script/GvScript.h"
#include "support/RecordingReporter.h"
#include "vrml/GTraversal.h"
#include "vrml/GvByteReader.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvScene.h"
#include "vrml/GvTextParser.h"

namespace testsupport {

// A browser with a world read from classic-encoding text (given without its header); events are sent by
// name and the cascade's end (eventsProcessed) comes with processEvents.
class ScriptWorld : public ::testing::Test {
protected:
    void SetUp() override { player->setReporter(&reporter); }
    void TearDown() override { player->shutdown(); }

    // With a source name, the parser reads as from a file of that name.
    ::testing::AssertionResult load(const std::string& body, const wchar_t* sourceName = nullptr)
    {
        return loadInto(*player, reporter, body, sourceName);
    }

    // The world into another browser, whose reading messages go to reporter.
    static ::testing::AssertionResult loadInto(GPlayer& browser, RecordingReporter& reporter, const std::string& body,
                                               const wchar_t* sourceName = nullptr)
    {
        if (defaultNodeFactory.load() == nullptr)
            createEngineFactories(engineClassTables());
        const std::string bytes = "#VRML V2.0 utf8\n" + body;
        GStreamOnByteArray stream(bytes.data(), static_cast<uint32_t>(bytes.size()));
        GvByteReader byteReader(&stream);
        GvTextParser parser;
        parser.reporter = &reporter;
        if (sourceName != nullptr)
            parser.sourceName = sourceName;
        parser.setInputReader(&byteReader);
        auto* world = new GvScene;
        GvNodeHandle held(world);
        if (world->readScene(parser) != 0 || !reporter.texts(Level::Error).empty())
            return ::testing::AssertionFailure() << "the world did not read";
        if (browser.replaceWorld(world, nullptr, true, true) != 0)
            return ::testing::AssertionFailure() << "the world did not load";
        return ::testing::AssertionSuccess();
    }

    GvScript& script(const wchar_t* name)
    {
        GvNode* node = player->getScene()->getNameSpace()->findNodeByText(name);
        EXPECT_NE(rtCast<GvScript>(node), nullptr) << "no Script named so";
        return *rtCast<GvScript>(node);
    }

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

    // A traversal that loads and registers Scripts, as the browser's load step runs it.
    void prepareLoading(GTraversal& traversal)
    {
        traversal.loadLevel[kLoadScripts] = 3;
        traversal.browser = player.get();
    }

    bool anyText(const std::vector<std::wstring>& texts, const std::wstring& part)
    {
        for (const std::wstring& text : texts)
            if (text.find(part) != std::wstring::npos)
                return true;
        return false;
    }

    RecordingReporter reporter;
    GPlayerHandle player = GPlayer::create();
};

}  // namespace testsupport
