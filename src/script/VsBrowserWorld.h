#pragma once

// What the Browser object's world, node, route and picking methods ask of the browser beyond
// GvBrowserServices. The browser hands out its implementation as its world services; the script layer
// reaches it from the browser services it holds (vsBrowserWorld) and never includes the browser itself.

#include <cstdint>
#include <memory>

#include "base/GPoint.h"
#include "base/GString.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvNode.h"

class GvMFNode;
class GvMFString;
class GvNameSpace;
class GvScene;
class GvSFPath;
class Matrix;
struct VsScriptRuntime;

class VsBrowserWorld : public GvWorldServices {
public:
    // The browser node itself (its "name" and "version" fields).
    virtual GvNode* worldBrowserNode() = 0;
    // The loaded world; null before one is loaded.
    virtual GvScene* worldScene() const = 0;
    // The world's base URL text (the scene's "baseUrl", else the main file's, else empty).
    virtual GString worldBaseUrlText() const = 0;

    // New root nodes parsed from text (internal: in a scene of their own); null on failure.
    virtual std::unique_ptr<GvMFNode> worldCreateFromString(const wchar_t* text, const wchar_t* base,
                                                            const wchar_t* description, bool internal,
                                                            GvNameSpace* nameSpace) = 0;
    virtual void worldCreateFromUrl(const GvMFString& urls, GvNode* target, const wchar_t* eventIn,
                                    const wchar_t* base) = 0;
    // node: the calling Script for URLs relative to its base; null for the world's base.
    virtual void worldLoadUrl(const GvMFString& urls, const GvMFString* parameters, GvNode* node) = 0;
    virtual void worldReplaceNodes(const GvMFNode& nodes) = 0;
    virtual void worldRebuildSceneInfo() = 0;
    // The loads below the nodes; the last load answer, -1 without nodes.
    virtual int32_t worldPrefetch(const GvMFNode& nodes, bool flagA, bool flagB) = 0;
    virtual void worldUnloadUnusedProtos() = 0;
    // 0 without a render state.
    virtual int32_t worldUnloadTextures(int32_t a, int32_t b) = 0;

    virtual std::unique_ptr<GvSFPath> worldFindNode(GvNode* node) = 0;
    virtual bool worldAddRoute(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn,
                               bool trace) = 0;
    virtual bool worldDeleteRoute(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn) = 0;
    // In the built-in scene of that name (the world when the browser has none of it).
    virtual bool worldAddRouteInScene(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn,
                                      bool trace, const wchar_t* sceneName) = 0;
    virtual bool worldDeleteRouteInScene(GvNode* from, const wchar_t* eventOut, GvNode* to,
                                         const wchar_t* eventIn, const wchar_t* sceneName) = 0;
    // Made on first use and kept by the browser.
    virtual GvNode* worldNavigator(bool geo) = 0;

    // New ray-hit nodes; none when nothing was hit.
    virtual GvNodeHandle worldRayHit(const Point3<float>& from, const Point3<float>& to, GvNode* root) = 0;
    virtual bool worldAllRayHits(const Point3<float>& from, const Point3<float>& to, GvNode* root,
                                 GvMFNode& out) = 0;
    virtual GvNodeHandle worldPickAt(float x, float y) = 0;
    virtual bool worldPickArea(const Point3<float>& corner1, const Point3<float>& corner2, GvMFNode& out) = 0;
    virtual GvNodeHandle worldLastHit() = 0;
    // A new collision record of the moving node's geometry, placed by placement, against the obstacle (the
    // world when null) placed by obstacleMatrix; none when they do not touch.
    virtual GvNodeHandle worldCollision(GvNode* moving, const Matrix& placement, GvNode* obstacle,
                                        const Matrix& obstacleMatrix) = 0;
    // The matrix of the last rendered frame: 0 screen to world, 1 world to screen, 2 camera to world,
    // 3 world to camera.
    virtual void worldViewMatrix(int32_t which, Matrix& out) = 0;
    // What the browser's Scripts share as they run (never null): their calls' budget, Array collections and
    // random sequence.
    virtual const std::shared_ptr<VsScriptRuntime>& scriptRuntime() = 0;

protected:
    ~VsBrowserWorld() override = default;
};

// The browser's world services; null for a browser without them.
VsBrowserWorld* vsBrowserWorld(GvBrowserServices& browser);
