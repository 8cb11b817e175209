#pragma once

// The browser's world: loading, replacing and unloading it ("onUnload", "onLoad"), the main file and its
// background load, the options a world may set, its scene information and the nodes that join it later,
// the worlds loaded for prototypes, pending EXTERNPROTOs, the load counters and the queue of nodes released
// outside node code.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/BBox.h"
#include "io/GFile.h"
#include "io/GUrl.h"
#include "vrml/GSceneFile.h"
#include "vrml/GvNodeFields.h"

class GPlayer;
class GPlayerResources;
class GvScene;
class GvSceneInfo;

class GWorldLoader {
public:
    // Takes the results of the world file and of the other files from resources.
    GWorldLoader(GPlayer& player, GPlayerResources& resources);
    ~GWorldLoader();
    GWorldLoader(const GWorldLoader&) = delete;
    GWorldLoader& operator=(const GWorldLoader&) = delete;

    // The loaded world; null before a world is loaded. The loader holds a reference.
    GvScene* getScene() const;
    bool isVrml2World() const;
    // Makes scene (or no scene) the world: the old world is unloaded ("onUnload"), the new one attached,
    // its scene information built and its options applied, then "onLoad" fires. Runs without a render
    // state too. 0, or -1 when scene is none.
    int32_t replaceWorld(GvScene* scene, GFile* file, bool startWorld, bool bindViewpoint);
    // Releases the current world; 1.
    int32_t unloadWorld();
    // Drops the world, the lists that describe it and the worlds loaded for prototypes.
    void releaseWorld();
    // Requests the world at url through the resource manager, fetched as the current world's files are (a
    // session's page is asked for it); it arrives in completeLoads. The main request state is pending
    // meanwhile. The request's load state.
    int32_t loadScene(const wchar_t* url);
    // Lets go of a main file still loading: its scene goes with it.
    void cancelMainLoad();
    // The start-up world "qwTelvoraVrml.wrl" of folder (the installation folder at device creation); the
    // read result, -1 when there is none or it lies outside the allowed folders.
    int32_t loadStartWorld(const wchar_t* folder);
    // The built-in start scene "logoScene.wrl" of folder (the installation folder at device creation) into
    // the world services, shown; the read result, -1 when there is none.
    int32_t loadBuiltinScene(const wchar_t* folder);
    // Loads a file that is present locally as the world; the read result, negative on failure (the old
    // world stays).
    int32_t loadFile(GFile* file);
    // Loads a scene file that is present locally as the next world without holding the browser meanwhile:
    // a resource worker reads it into a scene of its own, and the frame that takes the result back
    // (completeLoads) replaces the world. 0 when started (the main request state is pending), -1 when the
    // file is refused (the old world stays).
    int32_t startFileLoad(GFile* file);
    // Reads a file of a type into a new world; the read result or -1; 0 without a render state.
    int32_t readFile(const wchar_t* url, int32_t type, GFile* file);
    // Completes a main-file load delivered by the resource manager: the read result, negative when the old
    // world stays.
    int32_t fileArrived(GFile& file, GvScene* scene, int32_t readResult);
    // Once per frame, on the browser's thread: the resource manager's finished loads and the progress.
    bool completeLoads();
    // Starts the loads below the nodes: Inline worlds with inlines, textures and movies with media (while
    // texturing is on). The largest result of the passes.
    int32_t loadInlinesOf(const std::vector<GvNode*>& nodes, bool inlines, bool media);
    // The world's PROTOs that nothing but its declarations holds (no instance, no other scene) drop what
    // their bodies loaded; then unreferenced textures go. 0.
    int32_t unloadUnusedPrototypes();
    // One pass over the whole world, hidden parts included: Inline worlds with inlines, textures and movies
    // with media; with either, stopValue set stops Inline loads at the first file still on its way. 1.
    int32_t loadInlines(int32_t stopValue, bool inlines, bool media);
    // The main request's state: 1 pending, 11 loaded, 2 failed.
    static constexpr int32_t kMainRequestPending = 1;
    static constexpr int32_t kMainRequestLoaded = 11;
    static constexpr int32_t kMainRequestFailed = 2;
    int32_t getMainRequestState() const { return mainRequestState_; }
    // The URL of the last main request (loadScene or startFileLoad).
    const GString& mainRequestUrl() const { return mainRequestUrl_; }
    // Set when a world was set; cleared by the session after the first rendered frame.
    bool isFreshWorld() const { return freshWorld_; }
    void setFreshWorld(bool fresh) { freshWorld_ = fresh; }
    // Above 0: the inlines of a world load at once.
    void setImmediateInlines(int32_t count) { immediateInlines_ = count; }

    // The "name=value" entries of a world's "options:" line; the number applied. Options that belong to the
    // host or the session are refused, sizes are bounded.
    int32_t applyWorldOptions(const wchar_t* text);
    static bool isWorldOptionAllowed(const wchar_t* name);

    // The scene information, rebuilt when there is none, or on refresh after changes.
    GvSceneInfo* getSceneInfo(bool refresh);
    // The scene information as it stands; null without one.
    GvSceneInfo* sceneInfo() const { return sceneInfo_.get(); }
    // Rebuilds the scene information (bindable nodes, sensors, lights, viewpoints). 0.
    int32_t updateSceneInfo(int32_t mode, int32_t force);
    // The world's bounding box as last measured; empty without a world.
    const BBox& worldBox() const { return worldBox_; }
    // Measures the world from the view into worldBox: with declared, groups answer their declared boxes;
    // otherwise every node is searched. Clears the bindings' stale mark; the walk's answer.
    int32_t computeWorldBox(bool declared);
    // The same walk from declared boxes without the user's avatar; worldBox stays as it is.
    BBox getSceneBBox();
    // The next frame rebuilds the scene information.
    void markSceneInfoDirty() { ++sceneInfoDirty_; }
    bool isSceneInfoDirty() const { return sceneInfoDirty_ > 0; }
    // Sorts a node that joined the world after its scene information was built into that information's
    // lists by kind.
    void registerNode(GvNode* node);
    // Appends a time sensor to the time-sensor list, marks it registered and keeps frames coming.
    void addTimeSensor(GvNode* node);
    // Queues a time sensor whose start or stop changed for another tick within this frame; nothing
    // without scene information.
    void addPendingTimeNode(GvNode* node);
    void instanceExpanded(const GvMFNode& expansion);
    // Nodes were put into a scene from text: the scene information follows.
    void sceneChanged();

    // The scene's "worldUrl", else the main file's URL.
    const GString& getWorldUrl() const;
    const GBaseUrl& getWorldBaseUrl() const { return worldBaseUrl_; }
    void addProtoWorld(GvScene* world);
    // The world loaded for prototypes with that "worldUrl"; null when none.
    GvScene* findProtoWorld(const wchar_t* url) const;
    // EXTERNPROTO declarations still loading.
    const GvMFNode& pendingExternProtos() const { return pendingExternProtos_; }
    void addPendingExternProto(GvNode* proto) { pendingExternProtos_.addUnique(proto); }
    void removePendingExternProto(GvNode* proto) { pendingExternProtos_.remove(proto); }

    // Load statistics.
    void countLoadStarted() { ++loadsStarted_; }
    void countLoadFailed() { ++loadsFailed_; }
    void countLoadFinished() { ++loadsFinished_; }
    int32_t loadsStarted() const { return loadsStarted_; }
    int32_t loadsFailed() const { return loadsFailed_; }
    int32_t loadsFinished() const { return loadsFinished_; }
    int32_t instancesExpanded() const { return instancesExpanded_; }
    // Raised by one each time nodes from text are put into a scene.
    int32_t sceneChangeCounter() const { return sceneChangeCounter_; }
    // Raised each time the scene information was rebuilt.
    int32_t sceneInfoUpdates() const { return sceneInfoUpdates_; }
    // True the first time a missing image of this world is reported.
    bool firstMissingImageReport(const wchar_t* name);

    // Adds the field's nodes, without duplicates, to the nodes released later; the number added.
    int32_t queueNodesForUnload(GvMFNode& nodes);
    // Releases what queueNodesForUnload collected; called outside node code, once per frame.
    void releaseQueuedNodes();
    const GvMFNode& unloadQueue() const { return releasedNodes_; }

private:
    // Unloads every Inline of the world, walking the scene for its information at most once after.
    void unloadAllInlines();
    // Makes scene, read from a file of type, the world: the render state's defaults, then replaceWorld.
    void adoptWorld(GvScene* scene, GFile* file, int32_t type);
    // The view state a new world starts from: navigation values, the gravity direction, the controller's
    // switches and the navigation mode (none for a 2D world, else examine).
    void resetViewState(bool is2D);
    // The world's start mode once its options are applied: examine for a 3D world with viewpoints and no
    // navigation info.
    void applyWorldStartNavigationMode(bool is2D);
    // The stereo values of the world's ".url" side file in the download cache; the number applied.
    int32_t applySideFile();
    // Any other file's result: with immediateInlines, an Inline's content loads what lies below it.
    void otherFileLoaded(GFile& file);
    // The world file's result, taken back on the frame's thread.
    void worldFileLoaded(GFile& file, int32_t result, bool loaded);

    GPlayer& player_;
    GvMFNode pendingExternProtos_;
    GvNodeHandle scene_;
    GBaseUrl worldBaseUrl_;
    GvMFNode releasedNodes_;
    std::unique_ptr<GvSceneInfo> sceneInfo_;
    BBox worldBox_;
    bool buildingSceneInfo_ = false;
    // Set while the world's Inlines are unloaded as a whole: their changes only mark the scene information.
    bool unloadingInlines_ = false;
    int32_t sceneInfoDirty_ = 0;
    GFileHolder mainFile_;
    GSceneFileRef mainFileRef_;
    int32_t mainRequestState_ = 0;
    GString mainRequestUrl_;
    bool freshWorld_ = false;
    int32_t immediateInlines_ = 0;
    int32_t sceneChangeCounter_ = 0;
    int32_t sceneInfoUpdates_ = 0;
    int32_t loadsStarted_ = 0;
    int32_t loadsFailed_ = 0;
    int32_t loadsFinished_ = 0;
    int32_t instancesExpanded_ = 0;
    // Missing images reported in this world (cleared with the world).
    std::unordered_set<std::wstring> reportedMissingImages_;
};
