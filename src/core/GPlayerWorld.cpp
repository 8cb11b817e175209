// The browser's world loading and unloading: replacing the world, the per-frame completion of background
// loads, the direct load of a file at hand and the options a world may set.

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <cwctype>
#include <fstream>
#include <string>
#include <vector>

#include "core/GPlayer.h"
#include "io/GFile.h"
#include "io/GReporter.h"
#include "io/GResourceManager.h"
#include "io/GUrl.h"
#include "navigation/CEventKinds.h"
#include "platform/win32/CodePage.h"
#include "traversal/GGvSceneInfoTraversal.h"
#include "traversal/GLoadInlinesTraversal.h"
#include "traversal/GRenderDevice.h"
#include "traversal/GRenderState.h"
#include "traversal/GvSceneInfo.h"
#include "vrml/GSceneFile.h"
#include "vrml/GvReader.h"
#include "vrml/GvScene.h"

namespace {

// worldFileLoaded leaves one of these two values in mainRequestState: this one after the file went
// on to fileArrived, the next one when it did not load.
constexpr int32_t kWorldLoadedRequestState = 11;
constexpr int32_t kWorldFailedRequestState = 2;
// Bounds of the options a world may set about tessellation and buffer sizes.
constexpr int32_t kWorldTessellationMinimum = 3;
constexpr int32_t kWorldTessellationMaximum = 128;
constexpr int32_t kWorldVertexCountMinimum = 9;
constexpr int32_t kWorldVertexCountMaximum = 1048576;

// Decides which types readFile takes as a world. The ranges have gaps: 16 and 18 pass, 17 does
// not, and readFile answers -1 for it before a scene is created.
bool isWorldFileType(int32_t type)
{
    return (type >= 10 && type <= 16) || type == 90 || type == 5 || type == 6 || (type >= 18 && type <= 21) ||
           type == 23 || type == 109;
}

// Compares case exactly. A caller that wants to ignore case lowers the text first, as
// isWorldOptionAllowed does.
bool startsWith(const wchar_t* text, const wchar_t* prefix)
{
    return std::wcsncmp(text, prefix, std::wcslen(prefix)) == 0;
}

// Ignores case. The loop stops at the end of the shorter text, so the last comparison holds only
// if both end together: "clear" and "clearX" differ there, 0 against 'X'.
bool sameName(const wchar_t* a, const wchar_t* b)
{
    for (; *a != 0 && *b != 0; ++a, ++b) {
        if (std::towlower(*a) != std::towlower(*b))
            return false;
    }
    return *a == *b;
}

// Strips blanks, tabs and line ends from both sides; a blank text gives an empty one. For " on\r"
// first is 1 and last is 2, so two characters from index 1 remain.
std::wstring trimmed(const std::wstring& text)
{
    const size_t first = text.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos)
        return std::wstring();
    const size_t last = text.find_last_not_of(L" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

// Works by refusal: a name that is not refused here passes, and setOption then decides whether it
// exists. setOption does not ask this itself, so code that hands it text from a world must ask
// first, as applyWorldOptions does.
bool GPlayer::isWorldOptionAllowed(const wchar_t* name)
{
    if (name == nullptr || name[0] == 0)
        return false;
    // What belongs to the host and the session, not to the world it shows.
    static const wchar_t* const kRefused[] = {L"base", L"verbose", L"fullScreen", L"fullScreenWindowed",
                                              L"viewport"};
    for (const wchar_t* refused : kRefused) {
        if (sameName(name, refused))
            return false;
    }
    // The two prefixes are tested on a lowered copy because startsWith heeds case; "RenderMethodX"
    // is refused just like "rendermethod".
    std::wstring lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) { return std::towlower(c); });
    return !startsWith(lower.c_str(), L"rendermethod") && !startsWith(lower.c_str(), L"device.");
}

// Answers true when the name is known and its value could be used. A numeric option with unusable
// text matches no branch, so it falls through to false and leaves the old value in place.
bool GPlayer::setOption(const wchar_t* name, const wchar_t* value)
{
    if (name == nullptr || value == nullptr)
        return false;
    wchar_t* end = nullptr;
    // wcstod stops at the first character that does not belong to the number, so "12px" counts as
    // 12, and end stays at value if nothing was read. The limit below also protects the casts to
    // int32_t, since converting a double beyond that range is undefined.
    double number = std::wcstod(value, &end);
    // Numbers outside the integer range or not finite are no option values.
    const bool isNumber = end != value && std::isfinite(number) && std::fabs(number) < 2147483647.0;
    // Other texts mean off for the switches below, "1" and "yes" included; they are not rejected.
    const bool isTrue = sameName(value, L"TRUE") || sameName(value, L"on");
    if (sameName(name, L"primitiveTessellation") && isNumber) {
        primitiveTessellation = static_cast<int32_t>(number);
        return true;
    }
    if ((sameName(name, L"maxverts") || sameName(name, L"maxVertexCount")) && isNumber) {
        setMaxVertices(static_cast<int32_t>(number));
        return true;
    }
    if (sameName(name, L"stereoSeparation") && isNumber) {
        stereoSeparation = static_cast<float>(number);
        return true;
    }
    if (sameName(name, L"stereoVertSeparation") && isNumber) {
        stereoVertSeparation = static_cast<float>(number);
        return true;
    }
    if (sameName(name, L"stereoFocalDistance") && isNumber) {
        stereoFocalDistance = static_cast<float>(number);
        return true;
    }
    // Zero and negative rates are not taken: they reach the end of the method and answer false.
    if (sameName(name, L"NurbsTargetFps") && isNumber && number > 0.0) {
        setTargetFps(static_cast<float>(number));
        setRedraw();
        return true;
    }
    // These two names are compared exactly: "Clear" is no option.
    if (std::wcscmp(name, L"renderMode") == 0) {
        // The answer is true whatever the value says, so it tells that the name was known, not
        // that the mode changed.
        setRenderModeByName(value);
        return true;
    }
    if (std::wcscmp(name, L"clear") == 0) {
        // Four exact spellings switch clearing on. Unlike isTrue this heeds case, so "On" switches
        // it off.
        clearFrame = std::wcscmp(value, L"TRUE") == 0 || std::wcscmp(value, L"true") == 0 ||
                     std::wcscmp(value, L"on") == 0 || std::wcscmp(value, L"ON") == 0;
        return true;
    }
    if (sameName(name, L"relativeTime")) {
        // The player's flag and the clock's copy must agree, and clockRealTime is their opposite;
        // change the three together.
        relativeTime = isTrue;
        worldClock.relativeTime = isTrue;
        worldClock.clockRealTime = !isTrue;
        return true;
    }
    if (sameName(name, L"wwwProgress")) {
        wwwProgress = isTrue;
        return true;
    }
    if (sameName(name, L"headlight")) {
        headlight = isTrue;
        return true;
    }
    if (sameName(name, L"fullScreen")) {
        setWindowPlacement(isTrue);
        return true;
    }
    if (sameName(name, L"sensorEnable")) {
        sensorEnable = applySensorEnableOption(value, sensorEnable, getReporter());
        return true;
    }
    return false;
}

// Takes "name=value" entries parted by commas and answers how many were set. From "headlight=on,
// fullScreen=TRUE, x" the first is set, the second is refused with a warning and the third has no
// '=' and is skipped, which gives 1.
int32_t GPlayer::applyWorldOptions(const wchar_t* text)
{
    int32_t applied = 0;
    std::wstring rest(text != nullptr ? text : L"");
    size_t position = 0;
    // The last entry has no comma after it, so comma becomes the length and position ends one past
    // it, which stops the loop. For "a=1" that is 3, then 4. A trailing comma yields one empty
    // entry, skipped for want of '='.
    while (position <= rest.size()) {
        size_t comma = rest.find(L',', position);
        if (comma == std::wstring::npos)
            comma = rest.size();
        const std::wstring entry = rest.substr(position, comma - position);
        position = comma + 1;
        // The first '=' splits the entry, so a value may hold further ones, but it can't hold a
        // comma.
        const size_t equals = entry.find(L'=');
        if (equals == std::wstring::npos)
            continue;
        const std::wstring name = trimmed(entry.substr(0, equals));
        std::wstring value = trimmed(entry.substr(equals + 1));
        if (!isWorldOptionAllowed(name.c_str())) {
            reportWarning(getReporter(), L"The world may not set the option '%s'\n", name.c_str());
            continue;
        }
        // Tessellation and buffer sizes stay within bounds that no world can push the device past.
        if (sameName(name.c_str(), L"primitiveTessellation") || sameName(name.c_str(), L"maxverts") ||
            sameName(name.c_str(), L"maxVertexCount")) {
            const bool tessellation = sameName(name.c_str(), L"primitiveTessellation");
            const double low = tessellation ? kWorldTessellationMinimum : kWorldVertexCountMinimum;
            const double high = tessellation ? kWorldTessellationMaximum : kWorldVertexCountMaximum;
            wchar_t* end = nullptr;
            const double number = std::wcstod(value.c_str(), &end);
            // NaN has to be sorted out here because clamp's comparisons do not catch it. Infinity
            // may pass, as clamp brings it to a bound.
            if (end == value.c_str() || std::isnan(number))
                continue;
            // Clamped first, then cut to a whole number and turned back into text for setOption: a
            // tessellation of 2 becomes "3", 12.7 becomes "12" and 500 becomes "128".
            value = std::to_wstring(static_cast<int64_t>(std::clamp(number, low, high)));
        }
        if (setOption(name.c_str(), value.c_str()))
            ++applied;
    }
    return applied;
}

// Builds the information on first use. Without refresh an existing one is returned even if
// sceneInfoDirty says that the scene has changed since.
GvSceneInfo* GPlayer::getSceneInfo(bool refresh)
{
    if (!sceneInfo || (refresh && sceneInfoDirty > 0))
        updateSceneInfo(1, 0);
    return sceneInfo.get();
}

// Rebuilds the information from the start instead of patching it. Without a world it ends up
// empty, and the binding is still told, so the viewpoint list empties too.
int32_t GPlayer::updateSceneInfo(int32_t, int32_t)
{
    ++sceneInfoUpdates;
    if (!sceneInfo)
        sceneInfo = std::make_unique<GvSceneInfo>();
    sceneInfo->clear(false);
    if (GvScene* world = getScene()) {
        // Raised just for the length of the traversal; an early return added between here and the
        // reset below would leave it set.
        buildingSceneInfo = true;
        GGvSceneInfoTraversal traversal(sceneInfo.get());
        traversal.browser = this;
        traversal.initStacks();
        world->traverse(traversal);
        buildingSceneInfo = false;
    }
    // "viewpoints" and the viewpoint index follow the scene information's list.
    binding().viewpointListChanged(*sceneInfo);
    // Cleared after the traversal, so getSceneInfo(true) returns this result until something
    // raises the count again.
    sceneInfoDirty = 0;
    setRedraw();
    return 0;
}

// Lets go of the current world in a fixed order: the unload event goes out while the scene is
// still in place, then what refers to its nodes is dropped, then the scene itself.
int32_t GPlayer::unloadWorld()
{
    onUnload.setValue(getWorldTime());
    for (GvMFNode* list :
         {&overTouchSensors, &activeTouchSensors, &activeVisibilitySensors, &activeProximitySensors, &activeZones}) {
        if (list->getCount() > 0)
            list->removeAll();
    }
    // The last pick and the sensor drags name nodes of the world that goes.
    lastHit.reset();
    resetSensorHandlers();
    // A MouseSensor of the world that goes may have forced the cursor and so held the session's pointer.
    if (playerControl != nullptr)
        playerControl->setForcedCursor(false);
    pendingAnchor = nullptr;
    pickResult = 0;
    if (boundAvatar.getValue() != nullptr)
        boundAvatar.setValue(nullptr);
    binding().clearBindings();
    binding().clearViewpoints();
    if (sceneInfo) {
        // stopMedia is called on the scene information, so it has to run before clear empties
        // that.
        sceneInfo->stopMedia();
        sceneInfo->clear(true);
    }
    // The lists that describe the world go before it, so that its end sees which of its nodes only it holds
    // (and breaks their loops); its destruction may then hand nodes to the unload queue.
    pendingExternProtos.removeAll();
    scene_.set(nullptr);
    // The emptied object outlasts the release of the scene above. The next getSceneInfo or
    // updateSceneInfo creates a new one.
    sceneInfo.reset();
    return 1;
}

// Makes newScene the world, or leaves the browser without one if it is null. Answers 0, or -1 for
// null. The order matters throughout: device state, unloading, the new scene, its options, its
// viewpoint and clock, the side file and last the load event.
int32_t GPlayer::replaceWorld(GvScene* newScene, GFile* file, bool startWorld, bool bindViewpoint)
{
    // The caller may hand over a scene nobody holds yet: it is held here until it is the world.
    const GvNodeHandle hold(newScene);
    if (GRenderState* state = getRenderState()) {
        // The device has to be current before textures and other state are released on it.
        renderDevice->makeCurrent();
        // Nothing the old world set on the device carries over to the new one.
        state->resetMaterials();
        state->disableAllLights();
        state->releaseAllTextures(true);
        state->clearBoundTextures();
        state->frameNumber = 0;
        state->drawCalls = 0;
        state->primitivesDrawn = 0;
        state->setNormalize(true);
    }
    viewChanged = true;
    unloadWorld();
    resetWorldClock();
    // While this is set, completeLoads keeps the progress display off.
    freshWorld = true;
    protoScenes.removeAll();
    // A second pass over the render state, made after unloadWorld has let go of the old scene.
    if (GRenderState* state = getRenderState())
        state->purgeResources();

    bool is2D = false;
    if (newScene != nullptr) {
        newScene->setBrowser(this);
        is2D = newScene->is2D.getValue() != 0;
        // Addresses that the scene already carries win; the file's address just fills the empty
        // ones.
        if (newScene->worldUrl.getValue().isEmpty() && file != nullptr)
            newScene->worldUrl.setValue(file->url);
        if (newScene->baseUrl.getValue().isEmpty() && file != nullptr)
            newScene->baseUrl.setValue(file->url);
    }
    resetViewState(is2D);
    scene_.set(newScene);
    // Replaces the holder of the previous main file. getWorldUrl falls back on this file when the
    // scene has no address.
    mainFile = GFileHolder(file);
    // Empties the queue to which the old scene's destruction may have handed nodes.
    releaseQueuedNodes();
    if (newScene != nullptr)
        startSceneShown = false;

    if (newScene != nullptr) {
        // Relative addresses resolve against the scene's base address, or its world address if it
        // has no base.
        worldBaseUrl = GBaseUrl(newScene->baseUrl.getValue().isEmpty() ? newScene->worldUrl.getValue().text()
                                                                       : newScene->baseUrl.getValue().text());
        // Has to run before the option lines are read, because firstWorldInfo comes from this
        // traversal.
        updateSceneInfo(1, 0);
        if (GvNode* info = sceneInfo->firstWorldInfo.get()) {
            if (auto* lines = rtCast<GvMFString>(info->getFieldByName(L"info"))) {
                for (int32_t i = 0; i < lines->getCount(); ++i) {
                    const GString& line = (*lines)[i];
                    // The prefix heeds case: "options:headlight=on" is applied,
                    // "Options:headlight=on" is plain text.
                    if (startsWith(line.text(), L"options:"))
                        applyWorldOptions(line.text() + std::wcslen(L"options:"));
                }
            }
        }
    }
    if (resourceManager != nullptr)
        resourceManager->purgeUnused();
    applyWorldStartNavigationMode(is2D);
    // Without a new scene the work ends here: view and navigation mode are reset, but no clock is
    // started and no load event is sent.
    if (newScene == nullptr)
        return -1;
    if (bindViewpoint)
        binding().bindFirstViewpoint();
    if (startWorld) {
        // Needs this-> because the parameter of the same name hides the method.
        this->startWorld();
        startWorldClock();
    }

    // Runs after the world's own options, so its stereo values override theirs, and after scene_
    // and mainFile are set, because it looks up its file through getWorldUrl.
    applySideFile();
    worldUrl.setValue(getWorldUrl());
    // Both times take the same reading and are set before onLoad asks for the world time.
    worldClock.worldStartTime = getClockTime();
    worldClock.lastClockTime = worldClock.worldStartTime;
    onLoad.setValue(getWorldTime());
    if (resourceManager != nullptr)
        onResourcesLoaded.setValue(static_cast<float>(resourceManager->completedCount()),
                                   static_cast<float>(resourceManager->queuedCount()));
    return 0;
}

// Looks first at the scene, then at the main file, then at the last address shown. The reference
// points into whichever one answered, so copy the text before replacing the world.
const GString& GPlayer::getWorldUrl() const
{
    if (const GvScene* world = getScene(); world != nullptr && !world->worldUrl.getValue().isEmpty())
        return world->worldUrl.getValue();
    if (mainFile)
        return mainFile->url;
    return worldUrl.getValue();
}

// Reads stereo settings from a small text file in the cache folder and answers how many were
// applied. A missing address, cache name or file gives 0 and changes nothing.
int32_t GPlayer::applySideFile()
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
    // An address that already starts with the cache folder is taken as the path itself. Otherwise
    // the path is folder plus cache name: "C:\cache" and "ab.wrl" give "C:\cache\ab.wrl.url" with
    // the suffix.
    if (!startsWith(url.text(), folder.text())) {
        path = folder.text();
        // back() needs a text that is not empty, which the check on folder above ensures.
        if (path.back() != L'/' && path.back() != L'\\')
            path += L'/';
        path += cacheName.text();
    } else {
        path = url.text();
    }
    path += L".url";
    // Asked about the finished path, suffix included, because one of the two branches takes it
    // from the world's address.
    if (!mayOpenLocalPath(path.c_str()))
        return 0;
    std::wifstream in(stdWideToUtf8(path));
    if (!in)
        return 0;
    // Left the key in the file, right the option it sets: "eyeSeparation=0.06" sets
    // stereoSeparation to 0.06.
    static const wchar_t* const kKeys[][2] = {{L"focalDistance", L"stereoFocalDistance"},
                                              {L"eyeSeparation", L"stereoSeparation"},
                                              {L"eyeVertSeparation", L"stereoVertSeparation"}};
    int32_t applied = 0;
    bool inStereo = false;
    std::wstring line;
    while (std::getline(in, line)) {
        line = trimmed(line);
        if (!line.empty() && line.front() == L'[') {
            // Another section header switches this off again, so keys count only below "[Stereo]".
            inStereo = sameName(line.c_str(), L"[Stereo]");
            continue;
        }
        const size_t equals = line.find(L'=');
        if (!inStereo || equals == std::wstring::npos)
            continue;
        const std::wstring key = trimmed(line.substr(0, equals));
        const std::wstring value = trimmed(line.substr(equals + 1));
        for (const auto& entry : kKeys) {
            // setOption refuses text that is no number, so such a line is not counted.
            if (sameName(key.c_str(), entry[0]) && setOption(entry[1], value.c_str()))
                ++applied;
        }
    }
    return applied;
}

// Reads a world at once and puts it in place. The answer is the reader's result, where a negative
// one means failure, -1 for a type that is no world, and 0 without a render state, when nothing is
// read.
int32_t GPlayer::readFile(const wchar_t* url, int32_t type, GFile* file)
{
    if (getRenderState() == nullptr)
        return 0;
    renderDevice->makeCurrent();
    if (GRenderState* state = getRenderState()) {
        state->resetMaterialAlpha();
        state->setLightingAllowed(true);
        state->setTextureAlphaTest(false);
    }
    setTexturing(true);
    if (!isWorldFileType(type))
        return -1;
    auto* sceneFile = rtCast<GSceneFile>(file);
    GvNodeHandle world;
    int32_t result = 0;
    // The file may carry a scene that has been read already. That one is used along with its
    // stored result, and nothing is read again.
    if (sceneFile != nullptr && sceneFile->getScene() != nullptr) {
        world.set(sceneFile->getScene());
        result = sceneFile->readResult();
    } else {
        world.set(new GvScene);
        auto& fresh = static_cast<GvScene&>(*world);
        fresh.setBrowser(this);
        if (file != nullptr) {
            fresh.worldUrl.setValue(file->url);
            fresh.baseUrl.setValue(file->url);
        }
        // The scene has its browser and addresses before reading starts, so they are in place
        // while its content is read.
        result = readSceneFile(url, type, sceneFile, getReporter(), &fresh, 0);
    }
    // A world that did not read leaves the current one in place.
    if (result < 0)
        return result;
    replaceWorld(static_cast<GvScene*>(world.get()), file, true, true);
    // Worlds converted from the other scene formats bind their first viewpoint once more after the start.
    if (type == 5 || type == 6 || (type >= 18 && type <= 21) || type == 23 || type == 109)
        binding().bindFirstViewpoint();
    return result;
}

// Starts a load and returns its state, or -1 without an address or resource manager. The world
// changes later, when worldFileLoaded gets the file.
int32_t GPlayer::loadScene(const wchar_t* url)
{
    if (url == nullptr || resourceManager == nullptr)
        return -1;
    reportStatus(getReporter(), L"Loading scene '%s' ...", url);
    mainFileRef.release();
    mainFileRef.openAsync(getWorldBaseUrl(), url, L"", L"MAIN", 0x211, 0, 0, getReporter(), nullptr, nullptr,
                          resourceManager);
    auto* file = rtCast<GSceneFile>(mainFileRef.file());
    // What was opened is not a scene file, so no load is requested and the current world stays.
    if (file == nullptr)
        return mainFileRef.getLoadState();
    // The world is read into a scene of its own; the current one stays until it has arrived.
    GvNodeHandle target(new GvScene);
    auto& fresh = static_cast<GvScene&>(*target);
    fresh.setBrowser(this);
    fresh.worldUrl.setValue(mainFileRef.getUrl());
    fresh.baseUrl.setValue(mainFileRef.getBaseUrl());
    // The file carries the target scene from here on; worldFileLoaded takes it off again.
    file->setScene(&fresh, true);
    resources_.setWorldFile(file);
    // Has to come before requestLoad, or it would cancel the new request as well.
    resourceManager->cancelAll();
    resourceManager->requestLoad(mainFileRef, 1.0f);
    return mainFileRef.getLoadState();
}

// The direct counterpart of loadScene: the file must already have a local path, and the world has
// been replaced or the attempt has failed on return.
int32_t GPlayer::loadFile(GFile* file)
{
    if (file == nullptr || file->localPath.isEmpty())
        return -1;
    // World data never opens local files outside the cache and installation folders.
    if (!mayOpenLocalPath(file->localPath.text())) {
        reportError(getReporter(), L"Load failed: '%s' lies outside the allowed folders\n", file->localPath.text());
        return -1;
    }
    // Keeps the file alive during the call, since replaceWorld gives mainFile a new holder and the
    // old one may have been the last to hold this file.
    const GFileHolder hold(file);
    return readFile(file->localPath.text(), file->type, file);
}

// A scene that was read with result 0 becomes the world directly. Otherwise the local file is read
// again; worldFileLoaded has taken the scene off the file by then, so readFile starts with a new
// one.
void GPlayer::fileArrived(GFile& file, GvScene* arrived, int32_t readResult)
{
    if (readResult != 0 || arrived == nullptr)
        readFile(file.localPath.text(), file.type, &file);
    else
        replaceWorld(arrived, &file, true, true);
}

// Takes in finished background loads and answers whether something arrived, in which case a redraw
// is due.
bool GPlayer::completeLoads()
{
    if (resourceManager == nullptr)
        return false;
    resources_.setProgressShown(!freshWorld);
    const bool arrived = resources_.processLoadedResources(*resourceManager);
    if (arrived)
        setRedraw();
    const Point2d<float> counts{static_cast<float>(resourceManager->completedCount()),
                                static_cast<float>(resourceManager->queuedCount())};
    const Point2d<float>& shown = onResourcesLoaded.getValue();
    // Sent only if something listens and a count differs from the last value, so a quiet frame
    // sends no event.
    if (onResourcesLoaded.getConnections() != nullptr && (shown.x != counts.x || shown.y != counts.y)) {
        onResourcesLoaded.setValue(counts);
    }
    return arrived;
}

// Runs one traversal over the nodes and answers the largest result. Prototypes, scripts and shells
// are requested in each call; inlines and textures depend on the flags, and textures also on
// texturing being on.
int32_t GPlayer::loadInlinesOf(const std::vector<GvNode*>& nodes, bool inlines, bool media)
{
    GLoadInlinesTraversal traversal;
    traversal.browser = this;
    traversal.maxInlineLevel = maxInlineDepth;
    traversal.copyBaseUrls = 1;
    traversal.skipAttributes = true;
    traversal.searchAll = immediateInlines > 0;
    traversal.loadLevel[kLoadPrototypes] = 3;
    traversal.loadLevel[kLoadScripts] = 3;
    traversal.loadLevel[kLoadShells] = 3;
    if (inlines)
        traversal.loadLevel[kLoadInlines] = 3;
    if (media && texturing) {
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

// Follows up on files other than the world: when the content of an Inline arrives, what lies below
// it is requested straight away. It does nothing unless immediateInlines is above 0.
void GPlayer::otherFileLoaded(GFile& file)
{
    if (immediateInlines <= 0 || GSceneFile::inlineLink == nullptr || resourceManager == nullptr)
        return;
    auto* sceneFile = rtCast<GSceneFile>(&file);
    GvScene* content = sceneFile != nullptr ? sceneFile->getScene() : nullptr;
    if (content == nullptr || !GSceneFile::inlineLink->isInline(*content))
        return;
    // The Inline that holds the content loads what lies below it at once.
    const std::vector<GvNode*> owners = content->getParents();
    // The queue length, taken before new requests are made, sets how much is added. With 0
    // waiting, inlines and textures are requested; with 1 to 4, textures without inlines; from 5
    // on, neither.
    const int32_t waiting = resourceManager->requestQueueSize();
    loadInlinesOf(owners, waiting == 0, waiting < 5);
}

// Ends what loadScene began. On failure the current world is left alone; on success the scene
// moves from the file into the browser. Both ways finish by setting mainRequestState.
void GPlayer::worldFileLoaded(GFile& file, int32_t result, bool loaded)
{
    auto* sceneFile = rtCast<GSceneFile>(&file);
    if (!loaded) {
        // The old world stays; the target scene goes.
        if (sceneFile != nullptr)
            sceneFile->setScene(nullptr, false);
        // mainFileRef may name a newer request by now, which must not be dropped along with this
        // file.
        if (&file == mainFileRef.file())
            mainFileRef.release();
        mainRequestState = kWorldFailedRequestState;
        return;
    }
    // Holds the scene before setScene(nullptr) below takes it off the file, which could otherwise
    // end it. The read result is fetched before that as well.
    const GvNodeHandle arrived(sceneFile != nullptr ? sceneFile->getScene() : nullptr);
    const int32_t readResult = sceneFile != nullptr ? sceneFile->readResult() : result;
    if (sceneFile != nullptr)
        sceneFile->setScene(nullptr, false);
    if (auto* world = static_cast<GvScene*>(arrived.get())) {
        // The world address is overwritten with that of the file that arrived, while a base
        // address already set is kept.
        world->worldUrl.setValue(file.url);
        if (world->baseUrl.getValue().isEmpty())
            world->baseUrl.setValue(file.url);
    }
    fileArrived(file, static_cast<GvScene*>(arrived.get()), readResult);
    // Compared again after the world was replaced, so a load started in the meantime keeps its
    // reference.
    if (&file == mainFileRef.file())
        mainFileRef.release();
    mainRequestState = kWorldLoadedRequestState;
}
