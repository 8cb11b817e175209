// The world services the script engine's Browser object reaches through VsBrowserWorld: thin forwards to
// the browser's world operations, plus the view matrices of the last frame.

#include <vector>

#include "base/Matrix.h"
#include "core/GPlayer.h"
#include "traversal/GRenderState.h"
#include "vrml/GvSFPath.h"
#include "vrml/GvScene.h"

GvNode* GPlayer::worldBrowserNode() { return this; }

GvScene* GPlayer::worldScene() const { return getScene(); }

GString GPlayer::worldBaseUrlText() const { return getWorldBaseUrl().base; }

std::unique_ptr<GvMFNode> GPlayer::worldCreateFromString(const wchar_t* text, const wchar_t* base,
                                                         const wchar_t* description, bool internal,
                                                         GvNameSpace* nameSpace)
{
    return createVrmlFromString(text, base, description, false, internal, nameSpace);
}

void GPlayer::worldCreateFromUrl(const GvMFString& urls, GvNode* target, const wchar_t* eventIn, const wchar_t* base)
{
    createVrmlFromURL(urls, target, eventIn, base);
}

void GPlayer::worldLoadUrl(const GvMFString& urls, const GvMFString* parameters, GvNode* node)
{
    loadURL(urls, parameters, node);
}

void GPlayer::worldReplaceNodes(const GvMFNode& nodes) { replaceWorldNodes(nodes); }

void GPlayer::worldRebuildSceneInfo() { updateSceneInfo(0, 1); }

int32_t GPlayer::worldPrefetch(const GvMFNode& nodes, bool flagA, bool flagB)
{
    std::vector<GvNode*> list;
    list.reserve(static_cast<size_t>(nodes.getCount()));
    for (int32_t i = 0; i < nodes.getCount(); ++i)
        if (GvNode* node = nodes.get1Value(i))
            list.push_back(node);
    if (list.empty())
        return -1;
    return loadInlinesOf(list, flagA, flagB);
}

void GPlayer::worldUnloadUnusedProtos()
{
    if (GRenderState* state = getRenderState())
        state->purgeResources();
}

int32_t GPlayer::worldUnloadTextures(int32_t a, int32_t)
{
    GRenderState* state = getRenderState();
    if (state == nullptr)
        return 0;
    if (a != 0)
        state->purgeTextures();
    return 1;
}

std::unique_ptr<GvSFPath> GPlayer::worldFindNode(GvNode* node) { return findNode(node); }

bool GPlayer::worldAddRoute(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn, bool trace)
{
    return addRoute(from, eventOut, to, eventIn, trace);
}

bool GPlayer::worldDeleteRoute(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn)
{
    return deleteRoute(from, eventOut, to, eventIn);
}

bool GPlayer::worldAddRouteInScene(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn,
                                   bool trace, const wchar_t* sceneName)
{
    return addRouteInScene(from, eventOut, to, eventIn, trace, sceneName);
}

bool GPlayer::worldDeleteRouteInScene(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn,
                                      const wchar_t* sceneName)
{
    return deleteRouteInScene(from, eventOut, to, eventIn, sceneName);
}

GvNode* GPlayer::worldNavigator(bool geo) { return geo ? getGeoNavigator() : getNavigator(); }

GvNodeHandle GPlayer::worldRayHit(const Point3<float>& from, const Point3<float>& to, GvNode* root)
{
    return computeRayHit(from, to, root);
}

bool GPlayer::worldAllRayHits(const Point3<float>& from, const Point3<float>& to, GvNode* root, GvMFNode& out)
{
    return computeAllRayHits(from, to, root, out);
}

GvNodeHandle GPlayer::worldPickAt(float x, float y) { return computeRayHitAtPoint(x, y); }

bool GPlayer::worldPickArea(const Point3<float>& corner1, const Point3<float>& corner2, GvMFNode& out)
{
    return pickArea(corner1, corner2, out);
}

GvNodeHandle GPlayer::worldLastHit() { return getLastHit(); }

void GPlayer::worldViewMatrix(int32_t which, Matrix& out)
{
    const bool screen = which == 0 || which == 1;
    out = screen ? lastViewProjectionMatrix.getValue() : lastViewMatrix.getValue();
    // Screen to world and camera to world run the other way.
    if (which == 0 || which == 2)
        out.invert();
}
