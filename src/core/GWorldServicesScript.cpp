// The world services the script engine's Browser object reaches through VsBrowserWorld: thin forwards to
// the browser's world operations, plus the view matrices of the last frame.

#include "core/GPicker.h"
#include "core/GWorldServices.h"

#include <vector>

#include "base/Matrix.h"
#include "core/GPlayer.h"
#include "core/GWorldLoader.h"
#include "io/GUrl.h"
#include "traversal/GRenderState.h"
#include "vrml/GvSFPath.h"
#include "vrml/GvScene.h"

// The player is itself a node, so it serves directly as the Browser node.
GvNode* GWorldServices::worldBrowserNode() { return &player_; }

GvScene* GWorldServices::worldScene() const { return player_.getScene(); }

GString GWorldServices::worldBaseUrlText() const { return player_.getWorldBaseUrl().base; }

std::unique_ptr<GvMFNode> GWorldServices::worldCreateFromString(const wchar_t* text, const wchar_t* base,
                                                                const wchar_t* description, bool internal,
                                                                GvNameSpace* nameSpace)
{
    // The fixed false is the interface-scene choice: through this path a script's nodes go into
    // the world or, when internal, into a scene of their own.
    return createVrmlFromString(text, base, description, false, internal, nameSpace);
}

// Nothing comes back to the caller because the files arrive later;
// completePendingCreateVrmlFromUrl then delivers the nodes to the target's eventIn.
void GWorldServices::worldCreateFromUrl(const GvMFString& urls, GvNode* target, const wchar_t* eventIn,
                                        const wchar_t* base)
{
    createVrmlFromURL(urls, target, eventIn, base);
}

void GWorldServices::worldLoadUrl(const GvMFString& urls, const GvMFString* parameters, GvNode* node)
{
    loadURL(urls, parameters, node);
}

// The replacement is only queued, so the calling script goes on in the old world until
// processPendingWorldChanges carries it out.
void GWorldServices::worldReplaceNodes(const GvMFNode& nodes) { replaceWorldNodes(nodes); }

void GWorldServices::worldRebuildSceneInfo() { player_.updateSceneInfo(0, 1); }

// Null entries are dropped so that the loader gets real nodes only. A list of two nulls counts as
// empty and gives -1; otherwise the loader's own result is returned.
int32_t GWorldServices::worldPrefetch(const GvMFNode& nodes, bool flagA, bool flagB)
{
    std::vector<GvNode*> list;
    list.reserve(static_cast<size_t>(nodes.getCount()));
    for (int32_t i = 0; i < nodes.getCount(); ++i)
        if (GvNode* node = nodes.get1Value(i))
            list.push_back(node);
    if (list.empty())
        return -1;
    return player_.worldLoader().loadInlinesOf(list, flagA, flagB);
}

void GWorldServices::worldUnloadUnusedProtos() { player_.worldLoader().unloadUnusedPrototypes(); }

// Only the first number matters, and the second is ignored. The result tells whether there is a
// render state, not whether textures went: with a = 0 nothing is purged and the answer is still 1.
int32_t GWorldServices::worldUnloadTextures(int32_t a, int32_t)
{
    GRenderState* state = player_.getRenderState();
    if (state == nullptr)
        return 0;
    if (a != 0)
        state->purgeTextures();
    return 1;
}

std::unique_ptr<GvSFPath> GWorldServices::worldFindNode(GvNode* node) { return findNode(node); }

bool GWorldServices::worldAddRoute(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn,
                                   bool trace)
{
    return addRoute(from, eventOut, to, eventIn, trace);
}

bool GWorldServices::worldDeleteRoute(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn)
{
    return deleteRoute(from, eventOut, to, eventIn);
}

bool GWorldServices::worldAddRouteInScene(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn,
                                          bool trace, const wchar_t*)
{
    // A world's Script routes only inside its world, whichever built-in scene it names.
    return addRouteIn(player_.getScene(), from, eventOut, to, eventIn, trace);
}

// The scene name is ignored just as in worldAddRouteInScene, so a route added under one name can
// be deleted under another. Both must keep using the player's scene, or scripts could not remove
// what they added.
bool GWorldServices::worldDeleteRouteInScene(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn,
                                             const wchar_t*)
{
    return deleteRouteIn(player_.getScene(), from, eventOut, to, eventIn);
}

GvNode* GWorldServices::worldNavigator(bool geo) { return geo ? getGeoNavigator() : getNavigator(); }

GvNodeHandle GWorldServices::worldRayHit(const Point3<float>& from, const Point3<float>& to, GvNode* root)
{
    return player_.computeRayHit(from, to, root);
}

bool GWorldServices::worldAllRayHits(const Point3<float>& from, const Point3<float>& to, GvNode* root, GvMFNode& out)
{
    return player_.picker().computeAllRayHits(from, to, root, out);
}

GvNodeHandle GWorldServices::worldPickAt(float x, float y) { return player_.computeRayHitAtPoint(x, y); }

bool GWorldServices::worldPickArea(const Point3<float>& corner1, const Point3<float>& corner2, GvMFNode& out)
{
    return player_.picker().pickArea(corner1, corner2, out);
}

GvNodeHandle GWorldServices::worldLastHit() { return getLastHit(); }

GvNodeHandle GWorldServices::worldCollision(GvNode* moving, const Matrix& placement, GvNode* obstacle,
                                            const Matrix& obstacleMatrix)
{
    return player_.picker().computeCollision(moving, placement, obstacle, obstacleMatrix);
}

// The lowest values choose the matrix and its direction: 0 is screen to world, 1 world to screen,
// 2 camera to world, and any other value world to camera. The matrices are those the player last
// stored, so a camera moved since then does not show in them yet.
void GWorldServices::worldViewMatrix(int32_t which, Matrix& out)
{
    const bool screen = which == 0 || which == 1;
    // The stored matrix is copied into out first, so the inversion below works on the caller's
    // copy and leaves the player's field as it was.
    out = screen ? player_.lastViewProjectionMatrix.getValue() : player_.lastViewMatrix.getValue();
    // Screen to world and camera to world run the other way.
    if (which == 0 || which == 2)
        out.invert();
}
