#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <Poco/Util/LayeredConfiguration.h>

#include "core/EngineClasses.h"
#include "core/GDeviceDescription.h"
#include "core/GFrameRenderer.h"
#include "core/GPlayer.h"
#include "core/GPlayerHandle.h"
#include "navigation/CNavigation.h"
#include "core/GPlayerOptions.h"
#include "core/GWorldLoader.h"
#include "io/GFile.h"
#include "io/GResourceManager.h"
#include "platform/win32/Window.h"
#include "support/RecordingReporter.h"
#include "support/TempFolder.h"
#include "support/WorldPlayer.h"
#include "traversal/GCamera.h"
#include "traversal/GRenderDevice.h"
#include "traversal/GRenderState.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvMemoryBudget.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvReader.h"
#include "vrml/GvScene.h"

namespace {

std::wstring text(const GvField* field)
{
    const auto* value = rtCast<GvSFString>(field);
    return value != nullptr ? std::wstring(value->getValue().text()) : L"<not a string>";
}

Point2d<float> windowSizeOf(const GPlayer& player)
{
    return player.windowSize.getValue();
}

// A settings file in folder that bounds a session's names to entries.
std::wstring nameBudgetSettings(const testsupport::TempFolder& folder, int entries)
{
    const std::filesystem::path settings = std::filesystem::path(folder.path()) / "telvora.properties";
    std::ofstream(settings) << "Browser.nameEntries = " << entries << "\n";
    return settings.wstring();
}

// A world in folder of five WorldInfo nodes named prefix1 .. prefix5.
std::wstring fiveNamesWorld(const testsupport::TempFolder& folder, const char* file, const std::string& prefix)
{
    const std::filesystem::path path = std::filesystem::path(folder.path()) / file;
    std::ofstream out(path);
    out << "#VRML V2.0 utf8\n";
    for (int i = 1; i <= 5; ++i)
        out << "DEF " << prefix << i << " WorldInfo { title \"x\" }\n";
    return path.wstring();
}

}  // namespace

TEST(GPlayerTest, TwoBrowsersShareOneFieldTableButHoldTheirOwnFields)
{
    const GPlayerHandle first = GPlayer::create();
    GvFieldTable* table = GPlayer::fieldTable;
    ASSERT_NE(table, nullptr);
    const int32_t entries = table->getNumFields();
    const GPlayerHandle second = GPlayer::create();

    EXPECT_EQ(GPlayer::fieldTable, table);
    EXPECT_EQ(table->getNumFields(), entries);
    EXPECT_EQ(entries, 75);
    EXPECT_EQ(table->indexOf(L"name"), 9);
    EXPECT_EQ(table->indexOf(L"version"), 10);
    EXPECT_EQ(table->indexOf(L"phantomGeometry"), 73);
    EXPECT_EQ(table->indexOf(L"fontTextures"), 74);

    for (const GPlayerHandle* browser : {&first, &second}) {
        GPlayer& player = **browser;
        EXPECT_STREQ(player.typeName(), L"Browser");
        EXPECT_EQ(text(player.getFieldByName(L"name")), L"MervikKT3D");
        EXPECT_EQ(text(player.getFieldByName(L"version")), L"8.300");
        EXPECT_EQ(player.getBrowser(), static_cast<GvBrowserServices*>(&player));
    }
    // Each browser's fields are its own: a change in one does not reach the other.
    first->argument.setValue(L"changed");
    EXPECT_EQ(text(second->getFieldByName(L"argument")), L"");
    EXPECT_NE(first->getFieldByName(L"name"), second->getFieldByName(L"name"));
}

TEST(GPlayerTest, FieldsStartWithTheirDefaultsAndEventOutsAreNotStreamed)
{
    const GPlayerHandle player = GPlayer::create();
    EXPECT_TRUE(player->isRedrawRequested());
    EXPECT_EQ(player->lockDepth(), 0);
    EXPECT_EQ(text(player->getFieldByName(L"navigationMode")), L"NONE");
    EXPECT_EQ(player->thirdPersonMode.getValue(), 1);
    EXPECT_FLOAT_EQ(player->followDolly.getValue().z, -3.0f);
    EXPECT_FLOAT_EQ(player->followPan.getValue().y, -0.1f);
    EXPECT_DOUBLE_EQ(player->onLoad.getValue(), -1.0);
    EXPECT_GT(player->currentMemoryUsage.getValue(), 0.0);

    GvFieldTable& table = *GPlayer::fieldTable;
    for (int32_t i = 0; i < table.getNumFields(); ++i) {
        const GvFieldEntry& entry = *table.getEntry(i);
        const GvField* field = player->getField(i);
        if (field == nullptr)
            continue;
        EXPECT_EQ(field->hasFlag(GvField::kStreamable), entry.kind != GvFieldEntry::kEventOut)
            << entry.name.text();
    }
}

TEST(GPlayerTest, HandlerEventsReachTheirFields)
{
    const GPlayerHandle player = GPlayer::create();
    GvFieldTable& table = *GPlayer::fieldTable;
    GvSFString mode;
    mode.setValue(L"EXAMINE");
    const GvFieldEntry* entry = table.getEntry(table.findEventIn(L"set_navigationMode", false));
    ASSERT_NE(entry, nullptr);
    entry->callHandler(player.get(), &mode);
    EXPECT_EQ(player->navigationMode.getValue(), GString(L"EXAMINE"));
    EXPECT_EQ(player->navigation().mode, CNavigation::kModeExamine);
}

TEST(GPlayerTest, CameraFollowsTheThirdPersonFlagAndStartsFromTheWorldCamera)
{
    const GPlayerHandle player = GPlayer::create();
    GCamera& main = player->getCamera();
    main.eye = Point3<float>{1.0f, 2.0f, 3.0f};
    EXPECT_TRUE(player->setThirdPersonView(true));
    GCamera& third = player->getCamera();
    EXPECT_NE(&third, &main);
    EXPECT_EQ(third.eye.x, 1.0f);
    EXPECT_FALSE(player->setThirdPersonView(false));
    EXPECT_EQ(&player->getCamera(), &main);
}

TEST(GPlayerTest, LockIsReentrantAndHoldsOffOtherThreads)
{
    const GPlayerHandle player = GPlayer::create();
    player->lock();
    player->lock();
    EXPECT_EQ(player->lockDepth(), 2);

    std::atomic<bool> entered{false};
    std::thread other([&] {
        player->lock();
        entered = true;
        player->unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered.load());
    player->unlock();
    EXPECT_FALSE(entered.load() && player->lockDepth() != 0);
    player->unlock();
    other.join();
    EXPECT_TRUE(entered.load());
    EXPECT_EQ(player->lockDepth(), 0);
}

TEST(GPlayerTest, ShutdownStopsTheLoaderAndLeavesTheWorldOnce)
{
    const GPlayerHandle player = GPlayer::create();
    player->startLoader();
    GResourceManager* manager = player->getResourceManager();
    ASSERT_NE(manager, nullptr);
    // A second start replaces the first pair instead of adding one.
    player->startLoader();
    EXPECT_NE(player->getResourceManager(), nullptr);
    player->replaceWorld(new GvScene, nullptr, false, false);
    player->shutdown();
    EXPECT_EQ(player->getResourceManager(), nullptr);
    EXPECT_EQ(player->getScene(), nullptr);
    player->shutdown();
}

TEST(GPlayerTest, NavigationInputStaysLockedUntilEveryRequestIsTakenBack)
{
    const GPlayerHandle player = GPlayer::create();
    player->lockNavigationInput(true);
    player->lockNavigationInput(true);
    player->lockNavigationInput(false);
    EXPECT_TRUE(player->isNavigationInputLocked());
    player->lockNavigationInput(false);
    EXPECT_FALSE(player->isNavigationInputLocked());
}

TEST(GPlayerTest, PropertiesFileIsReadIntoTheLayeredConfiguration)
{
    testsupport::TempFolder folder("gplayer-config");
    const std::filesystem::path file = std::filesystem::path(folder.path()) / "telvora.properties";
    {
        std::ofstream out(file);
        out << "General.stereoMode = off\n";
    }
    const GPlayerHandle player = GPlayer::create();
    player->loadConfiguration(file.wstring().c_str());
    const Poco::Util::LayeredConfiguration* configuration = player->getConfiguration();
    ASSERT_NE(configuration, nullptr);
    EXPECT_EQ(configuration->getString("General.stereoMode", ""), "off");
    EXPECT_EQ(configuration->getString("application.configDir", ""), file.string());

    // A missing file leaves an empty configuration in place of the earlier one.
    player->loadConfiguration((std::filesystem::path(folder.path()) / "missing.properties").wstring().c_str());
    ASSERT_NE(player->getConfiguration(), nullptr);
    EXPECT_FALSE(player->getConfiguration()->has("General.stereoMode"));
}

// A value out of its range is reported with its key and range, and the default stands in for it.
TEST(GPlayerTest, SettingsOutOfTheirRangeAreReportedAndTakeTheirDefaults)
{
    testsupport::TempFolder folder("gplayer-ranges");
    const std::filesystem::path file = std::filesystem::path(folder.path()) / "telvora.properties";
    std::ofstream(file) << "Browser.memoryLimit = abc\nBrowser.maxParticles = -1\nBrowser.maxShapeInstances = 1000\n";
    testsupport::RecordingReporter log;
    const GPlayerHandle player = GPlayer::create();
    player->setReporter(&log);
    player->loadConfiguration(file.wstring().c_str());
    EXPECT_EQ(log.count(L"Browser.memoryLimit is \"abc\", not a whole number from 1048576"), 1u) << log.all();
    EXPECT_EQ(log.count(L"Browser.maxParticles is \"-1\""), 1u) << log.all();
    EXPECT_EQ(log.count(L"Browser.maxShapeInstances"), 0u) << log.all();
    EXPECT_EQ(player->memoryLimit(), kGvDefaultMemoryLimit);
    EXPECT_EQ(player->maxParticles(), kGvDefaultMaxParticles);
    EXPECT_EQ(player->maxShapeInstances(), 1000u);
    player->setReporter(nullptr);
}

// "Browser.memoryLimit" bounds each world the browser reads, a world whose own limit was set keeps it, and the
// process's settings file (the service's) comes before the browser's own.
TEST(GPlayerTest, TheMemoryLimitSettingBoundsEachWorld)
{
    if (defaultNodeFactory.load() == nullptr)
        createEngineFactories(engineClassTables());
    testsupport::TempFolder folder("gplayer-memory");
    const std::filesystem::path base(folder.path());
    std::ofstream(base / "telvora.properties") << "Browser.memoryLimit = 1048576\nGeneral.stereoMode = off\n";
    std::ofstream(base / "service.properties") << "Browser.memoryLimit = 67108864\n";
    {
        // Four megabytes of floats.
        std::ofstream world(base / "floats.wrl");
        world << "#VRML V2.0 utf8\nMetadataFloat { value [\n";
        for (int i = 0; i < 1000000; ++i)
            world << "0 ";
        world << "] }\n";
    }
    const std::wstring world = (base / "floats.wrl").wstring();
    const GPlayerHandle player = GPlayer::create();
    const auto read = [&](int64_t ownLimit, testsupport::RecordingReporter& log) {
        GvNodeHandle held(new GvScene);
        auto* scene = static_cast<GvScene*>(held.get());
        scene->setBrowser(player.get());
        if (ownLimit > 0)
            scene->memoryBudget()->setLimit(ownLimit);
        readSceneFile(world.c_str(), 0, nullptr, &log, scene, 0);
    };

    player->loadConfiguration((base / "telvora.properties").wstring().c_str());
    EXPECT_EQ(player->memoryLimit(), 1048576);
    testsupport::RecordingReporter limited, ownLimit;
    read(0, limited);
    EXPECT_EQ(limited.count(testsupport::Level::Error, L"World exceeds the memory limit of 1 MB"), 1u)
        << limited.all();
    read(kGvDefaultMemoryLimit, ownLimit);
    EXPECT_TRUE(ownLimit.errors().empty()) << ownLimit.all();

    GPlayer::setProcessSettingsFile((base / "service.properties").string());
    player->loadConfiguration((base / "telvora.properties").wstring().c_str());
    GPlayer::setProcessSettingsFile("");
    EXPECT_EQ(player->memoryLimit(), 67108864);
    EXPECT_EQ(player->getConfiguration()->getString("General.stereoMode", ""), "off");
    testsupport::RecordingReporter serviceLimit;
    read(0, serviceLimit);
    EXPECT_TRUE(serviceLimit.errors().empty()) << serviceLimit.all();
}

// The names a world reads go to its browser's table, within the session's budget, and leave with the
// browser; the process table never sees them, so one session's names cannot crowd out another's.
TEST(GPlayerTest, WorldNamesStayWithTheirSessionWithinItsBudget)
{
    if (defaultNodeFactory.load() == nullptr)
        createEngineFactories(engineClassTables());
    testsupport::TempFolder folder("gplayer-names");
    const std::wstring settings = nameBudgetSettings(folder, 3);
    const std::wstring worldA = fiveNamesWorld(folder, "a.wrl", "sessionNameA");
    const std::wstring worldB = fiveNamesWorld(folder, "b.wrl", "sessionNameB");
    const auto read = [](GPlayer& player, const std::wstring& path, GReporter& log, GvNodeHandle& held) {
        held.set(new GvScene);
        auto* scene = static_cast<GvScene*>(held.get());
        scene->setBrowser(&player);
        readSceneFile(path.c_str(), 0, nullptr, &log, scene, 0);
        return scene;
    };
    {
        // Class tables of what the worlds use are built before the count is taken.
        testsupport::RecordingReporter warmLog;
        const GPlayerHandle warm = GPlayer::create();
        GvNodeHandle held;
        read(*warm, worldB, warmLog, held);
    }
    const size_t processEntries = globalAtomTable().entryCount();

    std::weak_ptr<GAtomTable> firstNames;
    {
        testsupport::RecordingReporter firstLog, secondLog;
        const GPlayerHandle first = GPlayer::create();
        first->loadConfiguration(settings.c_str());
        firstNames = first->nameTable();
        GvNodeHandle firstWorld, secondWorld;
        const GvScene* a = read(*first, worldA, firstLog, firstWorld);
        EXPECT_TRUE(firstLog.saw(L"Too many distinct names in this session; \"sessionNameA4\" not read"))
            << firstLog.all();
        EXPECT_NE(a->getNameSpace()->findNodeByText(L"sessionNameA3"), nullptr);
        EXPECT_EQ(first->nameTable()->entryCount(), 3u);

        const GPlayerHandle second = GPlayer::create();
        const GvScene* b = read(*second, worldB, secondLog, secondWorld);
        EXPECT_TRUE(secondLog.errors().empty()) << secondLog.all();
        for (const wchar_t* name : {L"sessionNameB1", L"sessionNameB5"})
            EXPECT_NE(b->getNameSpace()->findNodeByText(name), nullptr) << name;
        // A session does not see another's names.
        EXPECT_EQ(a->getNameSpace()->findNodeByText(L"sessionNameB1"), nullptr);
        EXPECT_EQ(atomFind(L"sessionNameA1"), nullptr);
        EXPECT_EQ(atomFind(L"sessionNameB1"), nullptr);
        first->shutdown();
        second->shutdown();
    }
    EXPECT_TRUE(firstNames.expired());
    EXPECT_EQ(globalAtomTable().entryCount(), processEntries);
}

// Once the program's vocabulary is built at start, reading, running and drawing a world of many kinds of
// node, a Script and routes adds nothing to the process table.
class GPlayerVocabulary : public testsupport::WorldPlayer {};

TEST_F(GPlayerVocabulary, AfterStartUpWorldsAddNoProcessNames)
{
    // As the service does at start; names the program makes later go to the part after the seal.
    sealProcessVocabulary(engineClassTables());
    const size_t vocabulary = globalAtomTable().entryCount();

    testsupport::TempFolder folder("gplayer-vocabulary");
    const std::filesystem::path path = std::filesystem::path(folder.path()) / "world.wrl";
    std::ofstream(path) << R"(#VRML V2.0 utf8
PROTO Ball [ field SFFloat r 1 exposedField SFColor tint 1 0 0 ] {
  Shape { appearance Appearance { material Material { diffuseColor IS tint } } geometry Sphere { radius IS r } }
}
DEF Spin Transform { children [
  Shape { appearance Appearance { texture PixelTexture { image 1 1 3 0xff0000 } }
          geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 0 1 0] } coordIndex [0 1 2 -1] } }
  Ball { tint 0 1 0 }
  DEF Touch TouchSensor {}
] }
DEF Clock TimeSensor { loop TRUE cycleInterval 2 }
DEF Turn OrientationInterpolator { key [0 1] keyValue [0 1 0 0, 0 1 0 3.14] }
DEF Logic Script {
  eventIn SFFloat tick
  eventOut SFVec3f where
  field MFFloat seen []
  url "vrmlscript: function tick(f) { seen[seen.length] = f; where = new SFVec3f(f, 0, 0);
                                      a = new Array(); a[0] = where.x; s = 'n' + a.length; }"
}
ROUTE Clock.fraction_changed TO Turn.set_fraction
ROUTE Turn.value_changed TO Spin.set_rotation
ROUTE Clock.fraction_changed TO Logic.tick
ROUTE Logic.where TO Spin.set_translation
)";
    player->setReporter(&reporter);
    ASSERT_TRUE(createDevice(64, 48));
    GvNodeHandle held(new GvScene);
    auto* scene = static_cast<GvScene*>(held.get());
    scene->setBrowser(player.get());
    scene->setNameTable(player->newWorldNames());
    ASSERT_EQ(readSceneFile(path.wstring().c_str(), 0, nullptr, &reporter, scene, 0), 0) << reporter.all();
    ASSERT_EQ(player->replaceWorld(scene, nullptr, true, true), 0);
    ASSERT_TRUE(frames(5));
    EXPECT_TRUE(reporter.errors().empty()) << reporter.all();
    std::wstring later;
    for (uint32_t bucket = 0; bucket < globalAtomTable().bucketCount(); ++bucket) {
        for (const GAtomEntry* entry = globalAtomTable().bucketHead(bucket); entry != nullptr; entry = entry->next)
            later += std::wstring(entry->text) + L" ";
    }
    EXPECT_EQ(globalAtomTable().entryCount(), vocabulary) << std::string(later.begin(), later.end());
}

// Inside one session each main world reads its names into a table of its own: the worlds present at once
// share the session's budget, and a world's table and its charge go when the world is replaced.
TEST(GPlayerTest, EachWorldOfASessionHasANameTableThatGoesWithIt)
{
    if (defaultNodeFactory.load() == nullptr)
        createEngineFactories(engineClassTables());
    testsupport::TempFolder folder("gplayer-world-names");
    testsupport::RecordingReporter log;
    const GPlayerHandle player = GPlayer::create();
    player->loadConfiguration(nameBudgetSettings(folder, 8).c_str());
    // As the loader makes a main world: a table of its own before it is read.
    const auto read = [&](const std::wstring& path) {
        GvNodeHandle held(new GvScene);
        auto* scene = static_cast<GvScene*>(held.get());
        scene->setBrowser(player.get());
        scene->setNameTable(player->newWorldNames());
        readSceneFile(path.c_str(), 0, nullptr, &log, scene, 0);
        return held;
    };
    GvNodeHandle a = read(fiveNamesWorld(folder, "a.wrl", "worldNameA"));
    ASSERT_EQ(player->replaceWorld(static_cast<GvScene*>(a.get()), nullptr, false, false), 0);
    const std::weak_ptr<GAtomTable> namesOfA = player->nameTable();
    EXPECT_EQ(player->nameBudget().entryCount(), 5u);

    // World B is read while A is the world: the two share the budget of 8.
    const GvNodeHandle b = read(fiveNamesWorld(folder, "b.wrl", "worldNameB"));
    const auto* sceneB = static_cast<const GvScene*>(b.get());
    EXPECT_TRUE(log.saw(L"Too many distinct names in this session; \"worldNameB4\" not read")) << log.all();
    EXPECT_NE(sceneB->getNameSpace()->findNodeByText(L"worldNameB3"), nullptr);
    EXPECT_EQ(sceneB->getNameSpace()->findNodeByText(L"worldNameA1"), nullptr);
    EXPECT_NE(sceneB->nameTable(), namesOfA.lock());

    // Once B replaces A, A's table goes with A and its names with it.
    ASSERT_EQ(player->replaceWorld(static_cast<GvScene*>(b.get()), nullptr, false, false), 0);
    a = GvNodeHandle();
    EXPECT_TRUE(namesOfA.expired());
    EXPECT_EQ(player->nameTable(), sceneB->nameTable());
    EXPECT_EQ(player->nameBudget().entryCount(), 3u);
    const GvNodeHandle c = read(fiveNamesWorld(folder, "c.wrl", "worldNameC"));
    EXPECT_NE(static_cast<const GvScene*>(c.get())->getNameSpace()->findNodeByText(L"worldNameC5"), nullptr);
    EXPECT_EQ(player->nameBudget().entryCount(), 8u);
    player->shutdown();
}

// Device creation: the OpenGL device on the off-screen renderer.
struct GPlayerDevice : ::testing::Test {
    void TearDown() override
    {
        player->shutdown();
        if (window != nullptr)
            DestroyWindow(window);
    }

    GPlayerHandle player = GPlayer::create();
    HWND window = nullptr;
};

TEST_F(GPlayerDevice, WithoutRectangleOrWindowTheWindowIs300By300)
{
    ASSERT_EQ(player->createDevice(GDeviceDescription{}, nullptr), 0);
    EXPECT_EQ(player->getDeviceKind(), GPlayer::kDeviceOpenGL);
    ASSERT_NE(player->getRenderDevice(), nullptr);
    ASSERT_NE(player->getRenderState(), nullptr);
    EXPECT_FLOAT_EQ(windowSizeOf(*player).x, 300.0f);
    EXPECT_FLOAT_EQ(windowSizeOf(*player).y, 300.0f);
    EXPECT_FLOAT_EQ(player->windowAspect.getValue(), 1.0f);
    // The background loader comes with the device; the default avatar lies in the installation folder.
    EXPECT_NE(player->getResourceManager(), nullptr);
    const std::wstring avatar = player->myAvatarURL.getValue().text();
    EXPECT_EQ(avatar.rfind(L"file://", 0), 0u) << avatar;
    EXPECT_NE(avatar.find(L"avatar.wrl"), std::wstring::npos);
}

TEST_F(GPlayerDevice, TheRectangleOrElseTheWindowGivesTheSize)
{
    struct Case {
        bool withRectangle;
        bool withWindow;
        float width;
        float height;
    };
    for (const Case& c : {Case{true, true, 120, 90}, Case{false, true, 64, 48}}) {
        SCOPED_TRACE(c.withRectangle);
        player = GPlayer::create();
        window = CreateWindowExW(0, L"TestView", L"View", WS_OVERLAPPEDWINDOW, 0, 0, 64, 48, nullptr, nullptr,
                                 nullptr, nullptr);
        GDeviceDescription description;
        description.window = c.withWindow ? window : nullptr;
        description.deviceContext = c.withWindow ? GetDC(window) : nullptr;
        const RECT rectangle{10, 10, 130, 100};
        ASSERT_EQ(player->createDevice(description, c.withRectangle ? &rectangle : nullptr), 0);
        EXPECT_FLOAT_EQ(windowSizeOf(*player).x, c.width);
        EXPECT_FLOAT_EQ(windowSizeOf(*player).y, c.height);
        EXPECT_NEAR(player->getNavigationCamera().pixelAspect, double(c.width) / c.height, 1e-9);
        player->shutdown();
        DestroyWindow(window);
        window = nullptr;
    }
}

TEST_F(GPlayerDevice, TextureSizeOptionLimitsTheRenderState)
{
    ASSERT_EQ(player->createDevice(GDeviceDescription{}, nullptr), 0);
    GRenderState& state = *player->getRenderState();
    player->setMaxTextureSize(11);
    int32_t width = 0;
    int32_t height = 0;
    state.getTextureSizeLimit(width, height);
    EXPECT_LE(width, 1024);
    EXPECT_LE(height, 1024);
    EXPECT_EQ(player->getMaxTextureSize(), 11);
}

TEST_F(GPlayerDevice, ViewInitialisationPreparesTheRenderStateAndMarksTheView)
{
    ASSERT_EQ(player->createDevice(GDeviceDescription{}, nullptr), 0);
    player->setBackgroundColor(Point3<float>{0.25f, 0.5f, 0.75f});
    player->frameRenderer().setViewChanged(false);
    player->onViewInitialized(player->getRenderDevice());
    EXPECT_TRUE(player->frameRenderer().viewChanged());
    EXPECT_TRUE(player->getRenderState()->normalize);
    EXPECT_EQ(player->onDeviceReset(player->getRenderDevice()), GPlayer::kDeviceOpenGL);
    // Releasing the device's resources twice is harmless.
    player->releaseDeviceResources();
    player->releaseDeviceResources();
}

TEST_F(GPlayerDevice, StartWorldBesideTheProgramLoadsOnlyFromAnAllowedFolder)
{
    if (defaultNodeFactory.load() == nullptr)
        createEngineFactories(engineClassTables());
    ASSERT_EQ(player->createDevice(GDeviceDescription{}, nullptr), 0);
    testsupport::TempFolder folder("gplayer-start");
    std::ofstream(std::filesystem::path(folder.path()) / "qwTelvoraVrml.wrl") << "#VRML V2.0 utf8\nGroup { }\n";
    const std::wstring wideFolder = std::filesystem::path(folder.path()).wstring();

    EXPECT_EQ(player->worldLoader().loadStartWorld(wideFolder.c_str()), -1);
    EXPECT_EQ(player->getScene(), nullptr);

    addAllowedLocalRoot(wideFolder.c_str());
    EXPECT_GE(player->worldLoader().loadStartWorld(wideFolder.c_str()), 0);
    resetAllowedLocalRoots();
    ASSERT_NE(player->getScene(), nullptr);
    EXPECT_EQ(player->getScene()->children.getCount(), 1);
    EXPECT_NE(std::wstring(player->getWorldUrl().text()).find(L"qwTelvoraVrml.wrl"), std::wstring::npos);
}

TEST(GPlayerTest, PrintReachesTheReporterAsATraceMessage)
{
    testsupport::RecordingReporter log;
    const GPlayerHandle player = GPlayer::create();
    player->setReporter(&log);
    player->print(L"hello");
    EXPECT_EQ(log.count(testsupport::Level::Trace, L"hello"), 1u);
}

TEST(GPlayerTest, SecondFullScreenRequestAnswersTheFlagAndLeavingClearsIt)
{
    const GPlayerHandle player = GPlayer::create();
    EXPECT_TRUE(player->setWindowPlacement(true));
    EXPECT_TRUE(player->setWindowPlacement(true));
    EXPECT_FALSE(player->setWindowPlacement(false));
    EXPECT_FALSE(player->options().fullScreen);
}

TEST(GPlayerTest, MovingFlagFollowsTheNavigationController)
{
    const GPlayerHandle player = GPlayer::create();
    EXPECT_TRUE(player->setMoving(true));
    EXPECT_TRUE(player->isMoving.getValue());
    EXPECT_FALSE(player->setMoving(false));
}

TEST_F(GPlayerDevice, TheContextFollowsTheThreadThatHoldsTheLock)
{
    // Device creation and world loading run on the receive thread, frames on the session thread.
    ASSERT_EQ(player->createDevice(GDeviceDescription{}, nullptr), 0);
    for (int32_t round = 0; round < 2; ++round) {
        bool madeCurrent = false;
        std::thread session([&] {
            player->lock();
            madeCurrent = player->getRenderDevice()->makeCurrent();
            player->unlock();
        });
        session.join();
        EXPECT_TRUE(madeCurrent) << round;
        player->lock();
        EXPECT_TRUE(player->getRenderDevice()->makeCurrent()) << round;
        player->unlock();
    }
}

TEST_F(GPlayerDevice, TexturingAndColourMaterialFollowInEveryPassStyle)
{
    ASSERT_EQ(player->createDevice(GDeviceDescription{}, nullptr), 0);
    GRenderState& state = *player->getRenderState();
    for (bool on : {false, true}) {
        player->setTexturing(on);
        for (const GPassStyle& style : state.passStyles)
            EXPECT_EQ((style.flags & GRenderModeSettings::kStyleTextured) != 0, on);
    }
    EXPECT_TRUE(player->setColorMaterial());
    for (const GPassStyle& style : state.passStyles)
        EXPECT_NE(style.flags & GRenderModeSettings::kStyleColorMaterial, 0u);
    EXPECT_EQ(state.shadeModel, GRenderState::kShadeSmooth);
}

TEST_F(GPlayerDevice, HeadlightTakesTheNextLightIndexAndIsReleasedWithoutADirection)
{
    ASSERT_EQ(player->createDevice(GDeviceDescription{}, nullptr), 0);
    int32_t counter = 0;
    const Point3<float> direction{0.0f, 0.0f, -2.0f};
    EXPECT_EQ(player->frameRenderer().placeHeadlight(&direction, counter), 1);
    EXPECT_EQ(counter, 1);
    EXPECT_EQ(player->frameRenderer().placeHeadlight(nullptr, counter), 1);
    EXPECT_EQ(counter, 1);
}

// As a service worker starts, in a process of its own: the first session's browser, made after the seal,
// adds nothing to the process table, so look-ups of names it lacks stay without a lock.
TEST(GPlayerVocabularyDeathTest, AFirstBrowserAfterStartUpAddsNoProcessNames)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            createEngineFactories(engineClassTables());
            sealProcessVocabulary(engineClassTables());
            const size_t vocabulary = globalAtomTable().entryCount();
            GPlayer::create()->shutdown();
            std::_Exit(globalAtomTable().entryCount() == vocabulary ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
