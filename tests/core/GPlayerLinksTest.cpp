// Link activation through the player control: viewpoints, events for the page, worlds loaded here and URLs
// handed to the host.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/EngineClasses.h"
#include "core/GBrowserAutomation.h"
#include "core/GPicker.h"
#include "core/GPlayer.h"
#include "core/GPlayerControl.h"
#include "core/GPlayerHandle.h"
#include "core/GPlayerOptions.h"
#include "core/GViewpointBinding.h"
#include "io/FileCache.h"
#include "io/GFile.h"
#include "platform/win32/CodePage.h"
#include "support/FolderTestSupport.h"
#include "support/RecordingReporter.h"
#include "support/TempFolder.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvScene.h"
#include "vrml/GvStringFields.h"

namespace {

// Every openUrl call with its texts ("-" for none).
struct RecordingHostExtension : GPlayerHostExtension {
    int32_t showCursor(int32_t) override { return 0; }
    int32_t setPointerPosition(int32_t, int32_t, int32_t) override { return 0; }
    bool openUrl(const wchar_t* url, const wchar_t* value, const wchar_t* target, int32_t,
                 const wchar_t* application) override
    {
        const auto text = [](const wchar_t* t) { return std::wstring(t != nullptr ? t : L"-"); };
        calls.push_back(text(url) + L"|" + text(value) + L"|" + text(target) + L"|" + text(application));
        return answer;
    }
    std::vector<std::wstring> calls;
    bool answer = true;
};

using Texts = std::vector<const wchar_t*>;

// A string list holding the texts.
struct Strings {
    explicit Strings(const Texts& texts) { list.setValues(static_cast<int32_t>(texts.size()), texts.data()); }
    GvMFString list;
};

// Runs in a cache folder of its own, so that session folders exist.
class GPlayerLinks : public foldertest::CacheFolderTest {
protected:
    GPlayerLinks() : CacheFolderTest("telvora-links-cache") {}
    void SetUp() override
    {
        CacheFolderTest::SetUp();
        if (defaultNodeFactory.load() == nullptr)
            createEngineFactories(engineClassTables());
        addAllowedLocalRoot(std::filesystem::path(folder.path()).wstring().c_str());
        player->setReporter(&log);
        player->startLoader();
        control.player = player.get();
        control.hostExtension = &host;
        player->picker().setPlayerControl(&control);
        worldUrl = std::filesystem::path(folder.file("world.wrl")).wstring();
        std::ofstream(folder.file("next.wrl")) << "#VRML V2.0 utf8\nGroup { }\n";
        std::ofstream(folder.file("page.html")) << "<html></html>\n";
        auto* world = new GvScene;
        world->setBrowser(player.get());
        world->worldUrl.setValue(worldUrl.c_str());
        world->baseUrl.setValue(worldUrl.c_str());
        EXPECT_EQ(player->replaceWorld(world, nullptr, true, true), 0);
        EXPECT_TRUE(world->addVrmlFromString(L"DEF Near Viewpoint { position 0 0 10 }\n"
                                             L"DEF Far Viewpoint { position 100 0 10 }\n",
                                             &log, nullptr))
            << log.all();
        player->updateSceneInfo(0, 1);
    }
    void TearDown() override
    {
        player->picker().setPlayerControl(nullptr);
        player->shutdown();
        CacheFolderTest::TearDown();
    }
    GvNode* named(const wchar_t* name) const { return player->getScene()->getNameSpace()->findNode(GAtom(name)); }
    int32_t link(const Texts& urls, const Texts& parameters)
    {
        return control.activateLink(Strings(urls).list, Strings(parameters).list, worldUrl.c_str());
    }
    bool loadStarted(const std::wstring& part) const
    {
        return log.saw(testsupport::Level::Status, L"Loading scene '" + part);
    }

    testsupport::TempFolder folder{"telvora-links"};
    testsupport::TempFolder outside{"telvora-links-outside"};
    testsupport::RecordingReporter log;
    GPlayerHandle player = GPlayer::create();
    GPlayerControl control;
    RecordingHostExtension host;
    std::wstring worldUrl;
};

TEST_F(GPlayerLinks, EachKindOfLinkGoesWhereItBelongs)
{
    std::ofstream(outside.file("away.wrl")) << "#VRML V2.0 utf8\n";
    const std::wstring away = L"file://" + std::filesystem::path(outside.file("away.wrl")).wstring();
    struct Case {
        const char* name;
        Texts urls;
        Texts parameters;
        int32_t answer;
        const wchar_t* loads;     // part of the URL loaded here; null: none
        const wchar_t* hostCall;  // the host extension's call; null: none
    };
    const Case cases[] = {
        {"event with name and value", Texts({L"OnEvent ( clicked , 42 ) "}), Texts({L"target=side"}), 1, nullptr,
         L"clicked|42|side|OnEvent"},
        {"event without parentheses", Texts({L"OnEvent"}), Texts({}), 1, nullptr, L"||-|OnEvent"},
        {"target goes to the host", Texts({L"next.wrl"}), Texts({L"target=_blank"}), 1, nullptr,
         nullptr},
        {"world without target loads", Texts({L"next.wrl"}), Texts({}), 1, L"next.wrl", nullptr},
        {"empty first url", Texts({L"", L"next.wrl"}), Texts({}), 0, nullptr, nullptr},
        {"internal application loads any type", Texts({L"page.html"}), Texts({L"application=internal"}), 1,
         L"page.html", nullptr},
        {"page goes to the host", Texts({L"page.html"}), Texts({}), 1, nullptr, nullptr},
        {"file outside the allowed folders", Texts({away.c_str()}), Texts({}), 1, nullptr, nullptr},
        {"script url never runs", Texts({L"javascript:alert(1)"}), Texts({}), 1, nullptr,
         L"javascript:alert(1)|-|-|-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        host.calls.clear();
        EXPECT_EQ(link(c.urls, c.parameters), c.answer);
        if (c.loads != nullptr) {
            EXPECT_TRUE(loadStarted(std::filesystem::path(folder.path()).wstring())) << log.all();
        }
        EXPECT_EQ(log.saw(testsupport::Level::Status, L"Loading scene"), c.loads != nullptr) << log.all();
        if (c.loads != nullptr) {
            EXPECT_TRUE(host.calls.empty());
            continue;
        }
        if (c.answer == 0) {
            EXPECT_TRUE(host.calls.empty());
            continue;
        }
        ASSERT_EQ(host.calls.size(), 1u);
        if (c.hostCall != nullptr) {
            EXPECT_EQ(host.calls[0], c.hostCall);
        }
    }
    // The target and the refused local file reach the host resolved, with their targets.
    host.calls.clear();
    link(Texts({L"next.wrl"}), Texts({L"target=_blank"}));
    EXPECT_EQ(host.calls.at(0), std::filesystem::path(folder.file("next.wrl")).wstring() + L"|-|_blank|-");
}

// "#" names bind the viewpoint; an unknown one is handed on like any URL.
TEST_F(GPlayerLinks, ViewpointNamesBindHere)
{
    player->options().viewpointAnimation = false;
    EXPECT_EQ(link(Texts({L"#Far"}), Texts({})), 1);
    EXPECT_EQ(player->boundViewpoint.getValue(), named(L"Far"));
    EXPECT_TRUE(host.calls.empty());
    host.answer = false;
    EXPECT_EQ(link(Texts({L"#Nowhere"}), Texts({L"target=x"})), 0);
    EXPECT_EQ(host.calls.size(), 1u);
}

// A session's folder opens only to that session: a file: link into another session's folder loads nothing.
TEST_F(GPlayerLinks, AnotherSessionsFolderIsNotLoaded)
{
    const GString other = FileCache::sessionFolder(GString(L"links-other"));
    ASSERT_FALSE(other.isEmpty());
    const std::filesystem::path file = std::filesystem::path(stdWideToUtf8(other.text())) / "their.wrl";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "#VRML V2.0 utf8\n";
    const std::wstring url = L"file://" + file.wstring();
    EXPECT_EQ(link(Texts({url.c_str()}), Texts({})), 1);
    EXPECT_FALSE(log.saw(testsupport::Level::Status, L"Loading scene")) << log.all() << url;
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0], url + L"|-|-|-");
    std::filesystem::remove_all(file.parent_path());
}

// An automation client's observer with bit 0x02 opens the URLs instead of this browser and the host.
TEST_F(GPlayerLinks, AnObserverOpensTheLinks)
{
    struct Observer final : BrowserObserver {
        HRESULT QueryInterface(REFIID iid, void** object) override
        {
            if (iid != IID_IUnknown && iid != IID_BrowserObserver)
                return E_NOINTERFACE;
            return comHandOut(static_cast<BrowserObserver*>(this), object);
        }
        uint32_t AddRef() override { return ++refs; }
        uint32_t Release() override { return --refs; }
        int32_t openUrl(const wchar_t* url, const wchar_t* target) override
        {
            opened.push_back(std::wstring(url) + L"|" + (target != nullptr ? target : L"-"));
            return 0;
        }
        uint32_t refs = 1;
        std::vector<std::wstring> opened;
    } observer;
    int16_t taken = 0;
    ASSERT_EQ(player->automation().setObserver(&observer, 0x02, &taken), S_OK);
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(link(Texts({L"next.wrl"}), Texts({})), 1);
    ASSERT_EQ(observer.opened.size(), 1u);
    EXPECT_EQ(observer.opened[0], std::filesystem::path(folder.file("next.wrl")).wstring() + L"|-");
    EXPECT_FALSE(log.saw(testsupport::Level::Status, L"Loading scene"));
    EXPECT_TRUE(host.calls.empty());
    ASSERT_EQ(player->automation().setObserver(nullptr, 0, &taken), S_OK);
    EXPECT_EQ(observer.refs, 1u);
}

// Without a host extension an event answers 0 and nothing else happens.
TEST_F(GPlayerLinks, EventsWithoutHostAnswerZero)
{
    control.hostExtension = nullptr;
    EXPECT_EQ(link(Texts({L"OnEvent(a,b)"}), Texts({})), 0);
    EXPECT_EQ(link(Texts({L"page.html"}), Texts({})), 0);
}

}  // namespace
