// The browser's world loading and unloading: replacing the world, the per-frame completion of background
// loads, the direct load of a file at hand, the options a world may set and the world's scene information.

#include "core/GWorldLoader.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <cwctype>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include <Poco/File.h>

#include "core/GFrameRenderer.h"
#include "core/GPicker.h"
#include "core/GPlayer.h"
#include "nodes/grouping/GvInlineRegistry.h"
#include "core/GPlayerNavigationHost.h"
#include "core/GPlayerNavigationWorld.h"
#include "core/GPlayerOptions.h"
#include "core/GPlayerResources.h"
#include "core/GViewpointBinding.h"
#include "core/GWorldClock.h"
#include "core/GWorldNavigationMode.h"
#include "core/GWorldServices.h"
#include "io/GFileType.h"
#include "io/GReporter.h"
#include "io/GResourceManager.h"
#include "navigation/CNavigation.h"
#include "nodes/networking/GvQWCollaborate.h"
#include "nodes/time/GvSensor.h"
#include "platform/win32/CodePage.h"
#include "traversal/GFindAllNodeTraversal.h"
#include "traversal/GRenderModeSettings.h"
#include "traversal/GGvBBoxTraversal.h"
#include "traversal/GGvSceneInfoTraversal.h"
#include "traversal/GLoadInlinesTraversal.h"
#include "traversal/GRenderDevice.h"
#include "traversal/GRenderState.h"
#include "traversal/GUnloadTraversal.h"
#include "traversal/GvSceneInfo.h"
#include "traversal/GvSceneInfoNode.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvProto.h"
#include "vrml/GvReader.h"
#include "vrml/GvScene.h"

namespace {

bool isWorldFileType(int32_t type)
{
    // Pictures and movies are shown on a textured quad (the formats table's media entries).
    return (type >= 10 && type <= 16) || type == 90 || type == 5 || type == 6 || (type >= 18 && type <= 21) ||
           type == 23 || type == 109 || isMediaWorldFileType(type);
}

std::wstring trimmed(const std::wstring& text)
{
    const size_t first = text.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos)
        return std::wstring();
    const size_t last = text.find_last_not_of(L" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

GWorldLoader::GWorldLoader(GPlayer& player, GPlayerResources& resources) : player_(player)
{
    // A new world is no file of the current one.
    mainFileRef_.setCounted(false);
    resources.onWorldLoaded = [this](GFile& file, int32_t result, bool loaded) {
        worldFileLoaded(file, result, loaded);
    };
    resources.onFileLoaded = [this](GFile& file, int32_t) { otherFileLoaded(file); };
}

GWorldLoader::~GWorldLoader() = default;

GvScene* GWorldLoader::getScene() const
{
    return static_cast<GvScene*>(scene_.get());
}

bool GWorldLoader::isVrml2World() const
{
    const GvScene* scene = getScene();
    return scene != nullptr && scene->vrml2.getValue() != 0;
}

bool GWorldLoader::isWorldOptionAllowed(const wchar_t* name)
{
    if (name == nullptr || name[0] == 0)
        return false;
    // What belongs to the host and the session, not to the world it shows.
    static const wchar_t* const kRefused[] = {L"base", L"verbose", L"fullScreen", L"fullScreenWindowed",
                                              L"viewport"};
    for (const wchar_t* refused : kRefused) {
        if (wideEqualsNoCase(name, refused))
            return false;
    }
    std::wstring lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) { return std::towlower(c); });
    return !wideStartsWith(lower.c_str(), L"rendermethod") && !wideStartsWith(lower.c_str(), L"device.");
}

int32_t GWorldLoader::applyWorldOptions(const wchar_t* text)
{
    int32_t applied = 0;
    std::wstring rest(text != nullptr ? text : L"");
    size_t position = 0;
    while (position <= rest.size()) {
        size_t comma = rest.find(L',', position);
        if (comma == std::wstring::npos)
            comma = rest.size();
        const std::wstring entry = rest.substr(position, comma - position);
        position = comma + 1;
        const size_t equals = entry.find(L'=');
        if (equals == std::wstring::npos)
            continue;
        const std::wstring name = trimmed(entry.substr(0, equals));
        const std::wstring value = trimmed(entry.substr(equals + 1));
        if (!isWorldOptionAllowed(name.c_str())) {
            reportWarning(player_.getReporter(), L"The world may not set the option '%s'\n", name.c_str());
            continue;
        }
        if (player_.setOption(name.c_str(), value.c_str()))
            ++applied;
    }
    return applied;
}

GvSceneInfo* GWorldLoader::getSceneInfo(bool refresh)
{
    if (!sceneInfo_ || (refresh && sceneInfoDirty_ > 0))
        updateSceneInfo(1, 0);
    return sceneInfo_.get();
}

int32_t GWorldLoader::updateSceneInfo(int32_t, int32_t)
{
    ++sceneInfoUpdates_;
    if (!sceneInfo_)
        sceneInfo_ = std::make_unique<GvSceneInfo>();
    sceneInfo_->clear(false);
    if (GvScene* world = getScene()) {
        buildingSceneInfo_ = true;
        GGvSceneInfoTraversal traversal(sceneInfo_.get());
        traversal.browser = &player_;
        traversal.initStacks();
        world->traverse(traversal);
        // The interface scene and the built-in scene while shown keep their sensors in the lists too.
        const GWorldServices& services = player_.worldServices();
        if (GvScene* interfaceScene = services.interfaceScene())
            interfaceScene->traverse(traversal);
        if (GvScene* builtin = services.builtinScene(); builtin != nullptr && services.isBuiltinSceneShown())
            builtin->traverse(traversal);
        buildingSceneInfo_ = false;
    }
    // "viewpoints" and the viewpoint index follow the scene information's list.
    player_.binding().viewpointListChanged(*sceneInfo_);
    sceneInfoDirty_ = 0;
    player_.setRedraw();
    return 0;
}

int32_t GWorldLoader::unloadWorld()
{
    player_.onUnload.setValue(player_.getWorldTime());
    if (auto* collaboration = rtCast<GvQWCollaborate>(player_.worldServices().collaborationNode()))
        collaboration->shutdown();
    player_.picker().forgetWorld();
    player_.setMyAvatarNode(nullptr);
    player_.binding().clearBindings();
    player_.binding().clearViewpoints();
    // An Inline whose file is still on its way is held by the file: unloading lets both go.
    unloadAllInlines();
    if (sceneInfo_) {
        sceneInfo_->stopMedia();
        sceneInfo_->clear(true);
    }
    // The lists that describe the world go before it, so that its end sees which of its nodes only it holds
    // (and breaks their loops); its destruction may then hand nodes to the unload queue.
    pendingExternProtos_.removeAll();
    scene_.set(nullptr);
    sceneInfo_.reset();
    return 1;
}

int32_t GWorldLoader::replaceWorld(GvScene* newScene, GFile* file, bool startWorld, bool bindViewpoint)
{
    // The caller may hand over a scene nobody holds yet: it is held here until it is the world.
    const GvNodeHandle hold(newScene);
    if (GRenderState* state = player_.getRenderState()) {
        player_.getRenderDevice()->makeCurrent();
        // Nothing the old world set on the device carries over to the new one.
        state->releaseSceneResources();
        state->disableAllLights();
        state->releaseAllTextures(true);
        state->clearBoundTextures();
        state->frameNumber = 0;
        state->drawCalls = 0;
        state->primitivesDrawn = 0;
        state->setNormalize(true);
    }
    player_.frameRenderer().setViewChanged(true);
    unloadWorld();
    player_.worldClock().resetWorldClock();
    player_.forgetPassBoundReport();
    freshWorld_ = true;
    worldBox_.setEmpty();
    player_.protoScenes.removeAll();
    if (GRenderState* state = player_.getRenderState())
        state->purgeResources();

    bool is2D = false;
    if (newScene != nullptr) {
        newScene->setBrowser(&player_);
        is2D = newScene->is2D.getValue() != 0;
        if (newScene->worldUrl.getValue().isEmpty() && file != nullptr)
            newScene->worldUrl.setValue(file->url);
        if (newScene->baseUrl.getValue().isEmpty() && file != nullptr)
            newScene->baseUrl.setValue(file->url);
    }
    resetViewState(is2D);
    // Scenes the world makes from now on (Inlines, scripts' strings) share its names.
    player_.setWorldNames(newScene != nullptr ? newScene->nameTable() : player_.newWorldNames());
    scene_.set(newScene);
    mainFile_ = GFileHolder(file);
    // The files the world asks for count against its budget's file limit.
    if (file != nullptr && newScene != nullptr)
        file->setRequestCount(newScene->memoryBudget());
    releaseQueuedNodes();
    if (newScene != nullptr)
        player_.worldServices().setStartSceneShown(false);

    if (newScene != nullptr) {
        worldBaseUrl_ = GBaseUrl(newScene->baseUrl.getValue().isEmpty() ? newScene->worldUrl.getValue().text()
                                                                       : newScene->baseUrl.getValue().text());
        updateSceneInfo(1, 0);
        // A world starts in the default render mode unless its options name another.
        player_.frameRenderer().setRenderMode(GRenderModeSettings::kRenderModeGouraud);
        if (GvNode* info = sceneInfo_->firstWorldInfo.get()) {
            if (auto* lines = rtCast<GvMFString>(info->getFieldByName(L"info"))) {
                for (int32_t i = 0; i < lines->getCount(); ++i) {
                    const GString& line = (*lines)[i];
                    if (wideStartsWith(line.text(), L"options:"))
                        applyWorldOptions(line.text() + std::wcslen(L"options:"));
                }
            }
        }
        computeWorldBox(false);
    }
    GResourceManager* resourceManager = player_.getResourceManager();
    if (resourceManager != nullptr)
        resourceManager->purgeUnused();
    applyWorldStartNavigationMode(is2D);
    if (newScene == nullptr)
        return -1;
    if (bindViewpoint)
        player_.binding().bindFirstViewpoint();
    GWorldClock& clock = player_.worldClock();
    if (startWorld) {
        player_.startWorld();
        clock.startWorldClock();
    }
    // Binding and starting may have changed the world (Scripts, inlines): measure it again.
    if (sceneInfoDirty_ > 1) {
        updateSceneInfo(1, 0);
        computeWorldBox(false);
    }

    applySideFile();
    player_.worldUrl.setValue(getWorldUrl());
    clock.state().worldStartTime = clock.getClockTime();
    clock.state().lastClockTime = clock.state().worldStartTime;
    player_.onLoad.setValue(clock.getWorldTime());
    if (resourceManager != nullptr)
        player_.onResourcesLoaded.setValue(static_cast<float>(resourceManager->completedCount()),
                                           static_cast<float>(resourceManager->queuedCount()));
    // The interface scene hears of the new world.
    if (const VADU_UI* bridge = player_.worldServices().uiBridge(); bridge != nullptr && bridge->sceneField() != nullptr)
        bridge->sceneField()->setValue(newScene);
    return 0;
}

namespace {

// A box walk of the world as the browser sees it: view-dependent nodes measure in the frame's view.
void prepareBoxWalk(GGvBBoxTraversal& traversal, GPlayer& player, bool declared)
{
    traversal.setViewContext(&player.getWorldCamera());
    traversal.setViewFrustum(&player.getCamera(), 0);
    traversal.skipAttributes = true;
    traversal.useDeclaredBoxes = declared;
    traversal.searchAll = !declared;
    traversal.initStacks();
}

}  // namespace

int32_t GWorldLoader::computeWorldBox(bool declared)
{
    player_.binding().worldBoxStale = 0;
    // The scene's own box was taken from the last measure: it must not answer for the new one.
    if (GvScene* world = getScene()) {
        const GvOwnFieldChanges own;
        world->resetBBoxSize();
    }
    GGvBBoxTraversal traversal;
    prepareBoxWalk(traversal, player_, declared);
    const int32_t result = player_.frameRenderer().traverseScene(traversal);
    worldBox_ = traversal.worldBox;
    return result;
}

BBox GWorldLoader::getSceneBBox()
{
    GGvBBoxTraversal traversal;
    prepareBoxWalk(traversal, player_, true);
    player_.frameRenderer().traverseSceneWithoutAvatar(traversal);
    return traversal.worldBox;
}

const GString& GWorldLoader::getWorldUrl() const
{
    if (const GvScene* world = getScene(); world != nullptr && !world->worldUrl.getValue().isEmpty())
        return world->worldUrl.getValue();
    if (mainFile_)
        return mainFile_->url;
    return player_.worldUrl.getValue();
}

int32_t GWorldLoader::applySideFile()
{
    // Without a cache folder there is no side file: world data never names a local path of its own.
    const GString folder = cacheRootFolder();
    if (folder.isEmpty())
        return 0;
    const GString& url = getWorldUrl();
    GString cacheName;
    if (url.isEmpty() || !cacheNameForUrl(url.text(), cacheName))
        return 0;
    std::wstring path;
    if (!wideStartsWith(url.text(), folder.text())) {
        path = folder.text();
        if (path.back() != L'/' && path.back() != L'\\')
            path += L'/';
        path += cacheName.text();
    } else {
        path = url.text();
    }
    path += L".url";
    if (!mayOpenLocalPath(path.c_str()))
        return 0;
    std::wifstream in(stdWideToUtf8(path));
    if (!in)
        return 0;
    static const wchar_t* const kKeys[][2] = {{L"focalDistance", L"stereoFocalDistance"},
                                              {L"eyeSeparation", L"stereoSeparation"},
                                              {L"eyeVertSeparation", L"stereoVertSeparation"}};
    int32_t applied = 0;
    bool inStereo = false;
    std::wstring line;
    while (std::getline(in, line)) {
        line = trimmed(line);
        if (!line.empty() && line.front() == L'[') {
            inStereo = wideEqualsNoCase(line.c_str(), L"[Stereo]");
            continue;
        }
        const size_t equals = line.find(L'=');
        if (!inStereo || equals == std::wstring::npos)
            continue;
        const std::wstring key = trimmed(line.substr(0, equals));
        const std::wstring value = trimmed(line.substr(equals + 1));
        for (const auto& entry : kKeys) {
            if (wideEqualsNoCase(key.c_str(), entry[0]) && player_.setOption(entry[1], value.c_str()))
                ++applied;
        }
    }
    return applied;
}

void GWorldLoader::adoptWorld(GvScene* scene, GFile* file, int32_t type)
{
    if (GRenderDevice* device = player_.getRenderDevice())
        device->makeCurrent();
    if (GRenderState* state = player_.getRenderState()) {
        state->resetMaterialAlpha();
        state->setLightingAllowed(true);
        state->setTextureAlphaTest(false);
    }
    player_.setTexturing(true);
    replaceWorld(scene, file, true, true);
    // Worlds converted from the other scene formats bind their first viewpoint once more after the start.
    if (type == 5 || type == 6 || (type >= 18 && type <= 21) || type == 23 || type == 109)
        player_.binding().bindFirstViewpoint();
}

int32_t GWorldLoader::readFile(const wchar_t* url, int32_t type, GFile* file)
{
    if (player_.getRenderState() == nullptr)
        return 0;
    player_.getRenderDevice()->makeCurrent();
    if (!isWorldFileType(type))
        return -1;
    auto* sceneFile = rtCast<GSceneFile>(file);
    GvNodeHandle world;
    int32_t result = 0;
    if (sceneFile != nullptr && sceneFile->getScene() != nullptr) {
        world.set(sceneFile->getScene());
        result = sceneFile->readResult();
    } else {
        world.set(new GvScene);
        auto& fresh = static_cast<GvScene&>(*world);
        fresh.setBrowser(&player_);
        fresh.setNameTable(player_.newWorldNames());
        if (file != nullptr) {
            fresh.worldUrl.setValue(file->url);
            fresh.baseUrl.setValue(file->url);
        }
        result = readSceneFile(url, type, sceneFile, player_.getReporter(), &fresh, 0);
    }
    // A world that did not read leaves the current one in place.
    if (result < 0)
        return result;
    adoptWorld(static_cast<GvScene*>(world.get()), file, type);
    return result;
}

int32_t GWorldLoader::loadScene(const wchar_t* url)
{
    GResourceManager* resourceManager = player_.getResourceManager();
    if (url == nullptr || resourceManager == nullptr)
        return -1;
    reportStatus(player_.getReporter(), L"Loading scene '%s' ...", url);
    // The current world's file is the template: the new world is fetched as its files are.
    const GFileHolder current(player_.getWorldFile());
    mainFileRef_.release();
    mainFileRef_.openAsync(getWorldBaseUrl(), url, L"", L"MAIN", 0x211, 0, player_.getReporter(), current.get(),
                           nullptr, resourceManager);
    auto* file = rtCast<GSceneFile>(mainFileRef_.file());
    if (file == nullptr)
        return mainFileRef_.getLoadState();
    // The world is read into a scene of its own; the current one stays until it has arrived.
    GvNodeHandle target(new GvScene);
    auto& fresh = static_cast<GvScene&>(*target);
    fresh.setBrowser(&player_);
    fresh.setNameTable(player_.newWorldNames());
    fresh.worldUrl.setValue(mainFileRef_.getUrl());
    fresh.baseUrl.setValue(mainFileRef_.getBaseUrl());
    file->setScene(&fresh, true);
    // The file holds the scene now; the loader thread counts on it once the request is out.
    target.set(nullptr);
    player_.resources().setWorldFile(file);
    resourceManager->cancelAll();
    // The status counts this world's files only.
    resourceManager->startCounting();
    mainRequestState_ = kMainRequestPending;
    mainRequestUrl_ = mainFileRef_.getUrl();
    resourceManager->requestLoad(mainFileRef_, 1.0f);
    return mainFileRef_.getLoadState();
}

int32_t GWorldLoader::startFileLoad(GFile* file)
{
    GResourceManager* resourceManager = player_.getResourceManager();
    auto* sceneFile = rtCast<GSceneFile>(file);
    if (sceneFile == nullptr || resourceManager == nullptr || file->localPath.isEmpty())
        return -1;
    if (!file->mayOpen(file->localPath.text())) {
        reportError(player_.getReporter(), L"Load failed: '%s' lies outside the allowed folders\n",
                    file->getUrl().isEmpty() ? file->localPath.text() : file->getUrl().text());
        return -1;
    }
    if (!isWorldFileType(file->type))
        return -1;
    GvNodeHandle target(new GvScene);
    auto& fresh = static_cast<GvScene&>(*target);
    fresh.setBrowser(&player_);
    fresh.setNameTable(player_.newWorldNames());
    fresh.worldUrl.setValue(file->url);
    fresh.baseUrl.setValue(file->url);
    mainFileRef_.release();
    mainFileRef_.setFile(file);
    sceneFile->setScene(&fresh, true);
    // The file holds the scene now; the loader thread counts on it once the request is out.
    target.set(nullptr);
    player_.resources().setWorldFile(file);
    resourceManager->cancelAll();
    // The status counts this world's files only.
    resourceManager->startCounting();
    mainRequestState_ = kMainRequestPending;
    mainRequestUrl_ = file->url;
    resourceManager->requestLoad(mainFileRef_, 1.0f);
    return 0;
}

int32_t GWorldLoader::loadFile(GFile* file)
{
    if (file == nullptr || file->localPath.isEmpty())
        return -1;
    // World data never opens local files outside the cache and installation folders.
    if (!file->mayOpen(file->localPath.text())) {
        reportError(player_.getReporter(), L"Load failed: '%s' lies outside the allowed folders\n",
                    file->getUrl().text());
        return -1;
    }
    const GFileHolder hold(file);
    return readFile(file->localPath.text(), file->type, file);
}

int32_t GWorldLoader::fileArrived(GFile& file, GvScene* arrived, int32_t readResult)
{
    if (arrived == nullptr)
        return readFile(file.localPath.text(), file.type, &file);
    // The read reported its own failure; it is not read a second time.
    if (readResult < 0)
        return readResult;
    adoptWorld(arrived, &file, file.type);
    return readResult;
}

bool GWorldLoader::completeLoads()
{
    GResourceManager* resourceManager = player_.getResourceManager();
    if (resourceManager == nullptr)
        return false;
    GPlayerResources& resources = player_.resources();
    resources.setProgressShown(!freshWorld_);
    const bool arrived = resources.processLoadedResources(*resourceManager);
    if (arrived)
        player_.setRedraw();
    const Point2d<float> counts{static_cast<float>(resourceManager->completedCount()),
                                static_cast<float>(resourceManager->queuedCount())};
    GvSFVec2f& loaded = player_.onResourcesLoaded;
    const Point2d<float>& shown = loaded.getValue();
    if (loaded.getConnections() != nullptr && (shown.x != counts.x || shown.y != counts.y)) {
        loaded.setValue(counts);
    }
    return arrived;
}

namespace {

// What both load passes take from the browser.
void prepareLoadPass(GLoadInlinesTraversal& traversal, GPlayer& player)
{
    const GPlayerOptions& options = player.options();
    traversal.browser = &player;
    traversal.hasResourceManager = player.getResourceManager() != nullptr;
    traversal.preloadInlines = options.preloadInlines;
    traversal.maxInlineLevel = options.maxInlineDepth;
    traversal.copyBaseUrls = 1;
    traversal.skipAttributes = true;
    traversal.bspOrderMode = player.bspMode;
    traversal.setViewContext(&player.getWorldCamera());
    traversal.setViewFrustum(&player.getCamera(), 0);
    traversal.loadLevel[kLoadPrototypes] = 3;
    traversal.loadLevel[kLoadScripts] = 3;
}

}  // namespace

int32_t GWorldLoader::unloadUnusedPrototypes()
{
    GvScene* world = player_.getScene();
    if (world == nullptr)
        return 0;
    const GvNameSpace* names = world->getNameSpace();
    const GvMFNode* declared = names != nullptr ? &names->getProtoList() : nullptr;
    // Copies: unloading a body may change the lists.
    std::vector<GvNodeHandle> protos;
    for (int32_t i = 0; i < world->protos.getCount(); ++i)
        protos.emplace_back(world->protos.get1Value(i));
    for (const GvNodeHandle& held : protos) {
        auto* proto = rtCast<GvProto>(held.get());
        if (proto == nullptr)
            continue;
        // The world's list, the name scope's list and the copy above hold it; anything more uses it.
        const int32_t holders = 2 + (declared != nullptr && declared->indexOf(proto) >= 0 ? 1 : 0);
        if (proto->refCount() > holders)
            continue;
        GUnloadTraversal unload;
        unload.browser = &player_;
        unload.initStacks();
        proto->doCallback(unload);
    }
    if (GRenderState* state = player_.getRenderState())
        state->purgeTextures();
    return 0;
}

int32_t GWorldLoader::loadInlines(int32_t stopValue, bool inlines, bool media)
{
    GLoadInlinesTraversal traversal;
    prepareLoadPass(traversal, player_);
    traversal.searchAll = true;
    if (inlines) {
        traversal.loadLevel[kLoadInlines] = 3;
        traversal.loadLevel[kLoadShells] = 2;
    }
    // No sound device: audio does not load.
    if (media) {
        traversal.loadLevel[kLoadImageTextures] = 3;
        traversal.loadLevel[kLoadMovieTextures] = 3;
    }
    if (inlines || media)
        traversal.stopAtPending = stopValue;
    traversal.initStacks();
    player_.frameRenderer().traverseScene(traversal);
    if (GvScene* interfaceScene = player_.worldServices().interfaceScene())
        interfaceScene->traverse(traversal);
    return 1;
}

int32_t GWorldLoader::loadInlinesOf(const std::vector<GvNode*>& nodes, bool inlines, bool media)
{
    GLoadInlinesTraversal traversal;
    const GPlayerOptions& options = player_.options();
    prepareLoadPass(traversal, player_);
    traversal.searchAll = immediateInlines_ > 0;
    traversal.loadLevel[kLoadShells] = 3;
    if (inlines)
        traversal.loadLevel[kLoadInlines] = 3;
    if (media && options.texturing) {
        traversal.loadLevel[kLoadImageTextures] = 3;
        traversal.loadLevel[kLoadMovieTextures] = 3;
    }
    int32_t result = 0;
    for (GvNode* node : nodes) {
        if (node != nullptr)
            result = std::max(result, traversal.run(*node));
    }
    return result;
}

void GWorldLoader::otherFileLoaded(GFile& file)
{
    player_.worldServices().completePendingCreateVrmlFromUrl(&file);
    GResourceManager* resourceManager = player_.getResourceManager();
    if (immediateInlines_ <= 0 || GSceneFile::inlineLink == nullptr || resourceManager == nullptr)
        return;
    auto* sceneFile = rtCast<GSceneFile>(&file);
    GvScene* content = sceneFile != nullptr ? sceneFile->getScene() : nullptr;
    GvNode* inlineNode = content != nullptr && GSceneFile::inlineLink->isInline(*content)
                             ? GSceneFile::inlineLink->owner(*content)
                             : nullptr;
    if (inlineNode == nullptr)
        return;
    // The Inline the content is read for takes it, and loads what lies below it, at once.
    const std::vector<GvNode*> owners = inlineNode->getParents();
    const int32_t waiting = resourceManager->requestQueueSize();
    loadInlinesOf(owners, waiting == 0, waiting < 5);
}

void GWorldLoader::worldFileLoaded(GFile& file, int32_t result, bool loaded)
{
    auto* sceneFile = rtCast<GSceneFile>(&file);
    if (!loaded) {
        // The old world stays; the target scene goes.
        if (sceneFile != nullptr)
            sceneFile->setScene(nullptr, false);
        if (&file == mainFileRef_.file())
            mainFileRef_.release();
        mainRequestState_ = kMainRequestFailed;
        return;
    }
    const GvNodeHandle arrived(sceneFile != nullptr ? sceneFile->getScene() : nullptr);
    const int32_t readResult = sceneFile != nullptr ? sceneFile->readResult() : result;
    if (sceneFile != nullptr)
        sceneFile->setScene(nullptr, false);
    if (auto* world = static_cast<GvScene*>(arrived.get())) {
        world->worldUrl.setValue(file.url);
        if (world->baseUrl.getValue().isEmpty())
            world->baseUrl.setValue(file.url);
    }
    int32_t adopted = kLoadResultFailed;
    // A world too large for the process fails its load with a line of its own instead of ending the
    // session: what it made so far goes, so that the failure line and the frames after it have room.
    try {
        adopted = fileArrived(file, static_cast<GvScene*>(arrived.get()), readResult);
    } catch (const std::bad_alloc&) {
        if (arrived && getScene() == arrived.get())
            unloadWorld();
        const GString& name = file.url.isEmpty() ? file.localPath : file.url;
        reportError(player_.getReporter(), L"%s: not loaded, out of memory", name.text());
    }
    if (&file == mainFileRef_.file())
        mainFileRef_.release();
    mainRequestState_ = adopted >= 0 ? kMainRequestLoaded : kMainRequestFailed;
}

void GWorldLoader::releaseWorld()
{
    // The lists that describe the world go before it, so that its end sees which of its nodes only it holds
    // (and breaks their loops); its destruction may then hand nodes to the unload queue.
    unloadAllInlines();
    if (sceneInfo_)
        sceneInfo_->clear(true);
    reportedMissingImages_.clear();
    pendingExternProtos_.removeAll();
    scene_.set(nullptr);
    sceneInfo_.reset();
    player_.protoScenes.removeAll();
    releaseQueuedNodes();
}

void GWorldLoader::cancelMainLoad()
{
    if (auto* pending = rtCast<GSceneFile>(mainFileRef_.file()))
        pending->setScene(nullptr, false);
    mainFileRef_.release();
}

namespace {

// The file of that name in folder; empty without a folder.
GString fileInFolder(const wchar_t* folder, const wchar_t* name)
{
    if (folder == nullptr || folder[0] == 0)
        return GString();
    GString path(folder);
    if (path.text()[path.length() - 1] != L'/')
        path.append(L"/");
    path.append(name);
    return path;
}

}  // namespace

int32_t GWorldLoader::loadStartWorld(const wchar_t* folder)
{
    const GString path = fileInFolder(folder, L"qwTelvoraVrml.wrl");
    if (path.isEmpty())
        return -1;
    // Only a file inside the allowed folders (the installation folder is one) becomes the world.
    if (!Poco::File(stdWideToUtf8(path.text())).exists() || !mayOpenLocalPath(path.text()))
        return -1;
    GFileHolder file(new GSceneFile);
    GString url(L"file://");
    url.append(path.text());
    file->url = url;
    file->localPath = path;
    file->type = 10;
    return loadFile(file.get());
}

int32_t GWorldLoader::loadBuiltinScene(const wchar_t* folder)
{
    const GString path = fileInFolder(folder, L"logoScene.wrl");
    if (path.isEmpty() || !Poco::File(stdWideToUtf8(path.text())).exists())
        return -1;
    const GvNodeHandle made(new GvScene);
    auto& scene = static_cast<GvScene&>(*made);
    scene.setBrowser(&player_);
    scene.setNameTable(player_.newWorldNames());
    const GString url = GString::fromFormat(32, L"vesk://[%d]", 2);
    scene.worldUrl.setValue(url);
    scene.baseUrl.setValue(url);
    scene.vrml2.setValue(true);
    const int32_t result = readSceneFile(path.text(), 10, nullptr, player_.getReporter(), &scene, 0);
    if (result < 0)
        return result;
    GWorldServices& services = player_.worldServices();
    services.setBuiltinScene(&scene);
    services.setStartSceneShown(true);
    return result;
}

GvScene* GWorldLoader::findProtoWorld(const wchar_t* url) const
{
    if (url == nullptr)
        return nullptr;
    const GvMFNode& worlds = player_.protoScenes;
    for (int32_t i = 0; i < worlds.getCount(); ++i) {
        auto* world = rtCast<GvScene>(worlds.get1Value(i));
        if (world != nullptr && world->worldUrl.getValue().equalsText(url))
            return world;
    }
    return nullptr;
}

void GWorldLoader::addProtoWorld(GvScene* world)
{
    player_.protoScenes.addUnique(world);
}

void GWorldLoader::registerNode(GvNode* node)
{
    // Before the scene information exists, or while a world replacement builds it, its traversal finds
    // the node itself.
    if (node == nullptr || !sceneInfo_ || buildingSceneInfo_)
        return;
    GvSceneInfo& info = *sceneInfo_;
    auto* sorted = dynamic_cast<GvSceneInfoNode*>(node);
    const GvSceneInfoNode::Kind kind = sorted != nullptr ? sorted->sceneInfoKind() : GvSceneInfoNode::Kind::kOther;
    GvMFNode* list = nullptr;
    switch (kind) {
    case GvSceneInfoNode::Kind::kTimeSensor:
        addTimeSensor(node);
        break;
    case GvSceneInfoNode::Kind::kMenuSensor:
    case GvSceneInfoNode::Kind::kDeviceSensor:
    case GvSceneInfoNode::Kind::kKeySensor:
    case GvSceneInfoNode::Kind::kMouseSensor:
    case GvSceneInfoNode::Kind::kTriggerSensor:
    case GvSceneInfoNode::Kind::kNetConnection:
        info.addSensor(node);
        break;
    case GvSceneInfoNode::Kind::kMovieTexture: list = &info.movieTextures; break;
    case GvSceneInfoNode::Kind::kAudio: list = &info.audioNodes; break;
    case GvSceneInfoNode::Kind::kSound:
        list = &info.soundNodes;
        sceneInfoDirty_ = 1;
        break;
    case GvSceneInfoNode::Kind::kScript:
        info.addScript(node);
        break;
    case GvSceneInfoNode::Kind::kReleasedWithWorld:
        info.addReleasedWithWorld(node);
        break;
    case GvSceneInfoNode::Kind::kInline:
        info.addInline(node);
        break;
    case GvSceneInfoNode::Kind::kViewpoint:
        node->setFlag(GvNode::kRegistered);
        break;
    default:
        // Other sensors are filed nowhere; the mark keeps their walks from asking again.
        if (rtCast<GvSensor>(node) != nullptr)
            node->setFlag(GvNode::kRegistered);
        break;
    }
    if (list != nullptr) {
        list->addUnique(node);
        node->setFlag(GvNode::kRegistered);
    }
    if (node->hasFlag(GvNode::kLight)) {
        // A light changes what the scene information knows of the world's lights.
        sceneInfoDirty_ = 1;
        node->setFlag(GvNode::kRegistered);
        player_.setRedraw();
    }
    // A time sensor is ticked through its own list only: a second list would tick it twice a frame.
    if (sorted != nullptr && sorted->isTimeDependent() && kind != GvSceneInfoNode::Kind::kTimeSensor) {
        if (node->getBrowser() == nullptr)
            node->setBrowser(&player_);
        info.timeDependentNodes.addUnique(node);
        node->setFlag(GvNode::kRegistered);
    }
}

void GWorldLoader::addTimeSensor(GvNode* node)
{
    if (node == nullptr || !sceneInfo_)
        return;
    sceneInfo_->timeSensors.addUnique(node);
    node->setFlag(GvNode::kRegistered);
    // Registering starts a stopped clock; a clock the host holds (the pause option, a stepped run) stays
    // held, as it does when a whole world with sensors arrives, so an Inline's sensors keep its time.
    GWorldClock::State& clock = player_.worldClock().state();
    if (!clock.clockRunning && clock.autoStart)
        clock.clockRunning = true;
    player_.setRedraw();
}

void GWorldLoader::addPendingTimeNode(GvNode* node)
{
    if (node != nullptr && sceneInfo_)
        sceneInfo_->tickAgain.addUnique(node);
}

void GWorldLoader::instanceExpanded(const GvMFNode& expansion)
{
    ++instancesExpanded_;
    for (int32_t i = 0; i < expansion.getCount(); ++i)
        registerNode(expansion.get1Value(i));
}

void GWorldLoader::sceneChanged()
{
    ++sceneChangeCounter_;
    if (unloadingInlines_)
        markSceneInfoDirty();
    else
        updateSceneInfo(0, 1);
}

void GWorldLoader::unloadAllInlines()
{
    // One walk of the scene for each Inline unloaded would make a world of many Inlines quadratic to close.
    unloadingInlines_ = true;
    player_.getInlineRegistry()->unloadAll();
    unloadingInlines_ = false;
}

bool GWorldLoader::firstMissingImageReport(const wchar_t* name)
{
    return reportedMissingImages_.insert(name != nullptr ? name : L"").second;
}

int32_t GWorldLoader::queueNodesForUnload(GvMFNode& nodes)
{
    int32_t added = 0;
    for (int32_t i = 0; i < nodes.getCount(); ++i) {
        if (releasedNodes_.addUnique(nodes.get1Value(i)))
            ++added;
    }
    return added;
}

void GWorldLoader::releaseQueuedNodes()
{
    // A released node may queue further nodes; those go in the next round. Nodes that hold each other
    // would keep each other alive once the queue lets go, so their cycles are broken first.
    GvMFNode round;
    while (releasedNodes_.getCount() > 0) {
        round.addNodes(releasedNodes_);
        releasedNodes_.removeAll();
        GFindAllNodeTraversal::clearDisposingCycles(round);
        round.removeAll();
    }
}

void GWorldLoader::resetViewState(bool is2D)
{
    GViewpointBinding& binding = player_.binding();
    binding.resetNavigationValues();
    binding.noVisibilityLimit = true;
    GPlayerOptions& options = player_.options();
    CNavigation& navigation = player_.navigation();
    navigation.player = &player_;
    navigation.host = &player_.navigationHost();
    navigation.world = &player_.navigationWorld();
    navigation.camera = &player_.getNavigationCamera();
    navigation.activeCamera = &player_.getWorldCamera();
    navigation.thirdPersonCamera = &player_.getThirdPersonCamera();
    navigation.clearFollowTarget();
    navigation.groundDetection = options.groundDetection;
    navigation.gravity = options.gravity;
    navigation.collisionDetection = options.collisionDetection;
    navigation.mode = resetNavigationMode(is2D);
    navigation.effectiveMode = navigation.mode;
    if (!options.headlight) {
        options.headlight = true;
        player_.notifySettingsChanged();
    }
}

void GWorldLoader::applyWorldStartNavigationMode(bool is2D)
{
    if (!sceneInfo_)
        return;
    CNavigation& navigation = player_.navigation();
    navigation.mode = worldStartNavigationMode(is2D, player_.viewpoints.getCount() > 0,
                                               sceneInfo_->firstNavigationInfo.get() != nullptr, navigation.mode);
    navigation.effectiveMode = navigation.mode;
}
