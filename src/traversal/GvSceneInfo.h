#pragma once

// The per-world record of the nodes that need per-frame service (time sensors, media, time-dependent nodes,
// scripts, network connections, Inlines), the special input sensors, the first bindable node of each kind,
// and the lights and viewpoints with their paths. GGvSceneInfoTraversal fills it by walking the scene;
// nodes created later are added through the add operations. Every list holds counted references: a node
// that only a list still holds has left the scene, and the operation that meets it removes it untouched.

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/Matrix.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvPath.h"

class GPathTraversal;

class GvSceneInfo {
public:
    static constexpr int32_t kListCount = 18;
    // Passes of tickNodes after the time sensors' own within one frame.
    static constexpr int32_t kMaxTickAgainPasses = 6;

    GvSceneInfo();
    ~GvSceneInfo();
    GvSceneInfo(const GvSceneInfo&) = delete;
    GvSceneInfo& operator=(const GvSceneInfo&) = delete;

    // Starts a collection: until the next reset or clear, collect keeps timeDependentNodes free of
    // repeats without searching it.
    void beginCollection();
    void endCollection();
    // Records one node met by the traversal, as a loop when it was met inside its own visit; false for a
    // node that is not a GvNode.
    bool collect(GPathTraversal& traversal, GNode& node, bool loop);
    void addSensor(GvNode* node);
    void addScript(GvNode* node);
    void addInline(GvNode* node);
    void addReleasedWithWorld(GvNode* node);

    // Zeroes nodeCount and forgets the first nodes of each kind.
    void reset();
    // reset, then empties the arrays and every list; with release the loop nodes first let go of what they
    // hold, so that cycles through them are broken.
    void clear(bool release);
    bool hasTimeDependentNodes() const;
    // The path listed with the viewpoint (its first listing); null when it is not listed.
    const GvPath* findViewpointPath(const GvNode& viewpoint) const;

    // Per-frame operations, in the browser's order.
    bool initializePendingScripts();
    void tickTimeSensors(double time);
    bool tickMovies(double time);
    bool tickSounds(double time);
    bool updateNetConnections();
    bool unloadPendingScripts();
    void collectUnusedScripts();
    void tickNodes(double time);
    void updateSoundsForFrame(double time);
    void stopMedia();
    void setMediaOption(const wchar_t* option);
    // Unloads the loaded Inlines unused since before time, oldest first: none when fewer than minimum are;
    // all for amount 0, at most -amount / 1000 for a negative amount, amount per mille of them otherwise.
    // The number unloaded.
    int32_t unloadOldInlines(int32_t minimum, int32_t amount, double time);

    int32_t nodeCount = 0;
    bool collectBindables = true;
    GvNodeHandle firstBackground;
    GvNodeHandle firstFog;
    GvNodeHandle firstNavigationInfo;
    GvNodeHandle firstWorldInfo;
    GvNodeHandle firstCamera;
    // The first viewpoint that is not inside a layer or composite texture.
    GvNodeHandle firstViewpoint;
    GvNodeHandle firstLight;

    // Nodes found as their own ancestors.
    GvMFNode loopNodes;
    std::vector<GvNodeHandle> viewpoints;
    std::vector<GvPath> viewpointPaths;
    std::vector<Matrix> viewpointMatrices;
    std::vector<GvNodeHandle> lights;
    std::vector<GvPath> lightPaths;

    GvMFNode timeSensors;
    GvMFNode audioNodes;
    GvMFNode soundNodes;
    // Nodes to tick once more in this frame; nodes add themselves during their tick.
    GvMFNode tickAgain;
    GvMFNode timeDependentNodes;
    GvMFNode movieTextures;
    GvMFNode scripts;
    GvMFNode scriptsToInitialize;
    GvMFNode scriptsToUnload;
    GvMFNode menuSensors;
    GvMFNode deviceSensors;
    GvMFNode keySensors;
    GvMFNode mouseSensors;
    GvMFNode triggerSensors;
    GvMFNode netConnections;
    GvMFNode loadSensors;
    // Cleared with the others; nothing here fills it.
    GvMFNode spareNodes;
    // Inlines, for unloading by age.
    GvMFNode inlines;
    // Nodes told when the world is released (clear with release).
    GvMFNode releasedWithWorld;

    // Where collectUnusedScripts continues.
    int32_t scriptSlicePosition = 0;

private:
    // Each listed viewpoint's first index in viewpoints, for the listings made so far; the lists only grow
    // until clear, which empties it.
    mutable std::unordered_map<const GvNode*, size_t> viewpointIndex_;
    mutable size_t viewpointsIndexed_ = 0;
    GvMFNode* listAt(int32_t index);
    // The number the script collection's slice is varied by: 0 ... 32767, from a sequence of this record.
    int32_t nextRandom();
    // Nodes of the list referenced elsewhere get their time hook; those held only by the list go.
    bool tickList(GvMFNode& list, double time);
    void addTimeDependent(GvNode& node);

    // Reused between frames, so that per-frame operations do not allocate.
    std::vector<GvNodeHandle> scratch_;
    // The nodes of timeDependentNodes during a collection, when collecting is set.
    std::unordered_set<const GvNode*> timeDependentMembers_;
    bool collecting_ = false;
    uint32_t randomState_ = 1;
};
