// The browser's operations that its jobs carry out: each forwards to the job that holds the state.

#include "core/GPlayer.h"

#include "core/GFrameRenderer.h"
#include "core/GPicker.h"
#include "core/GPlayerAvatar.h"
#include "core/GPlayerControl.h"
#include "core/GPlayerOptions.h"
#include "core/GPlayerResources.h"
#include "core/GWorldClock.h"
#include "core/GWorldLoader.h"
#include "core/GWorldServices.h"
#include "io/GFile.h"
#include "vrml/GvScene.h"
#include "traversal/GRaySelectTraversal.h"
#include "vrml/GvSFPath.h"

// World loading.
GvScene* GPlayer::getScene() const { return worldLoader().getScene(); }
int32_t GPlayer::replaceWorld(GvScene* scene, GFile* file, bool startWorld, bool bindViewpoint)
{
    return worldLoader().replaceWorld(scene, file, startWorld, bindViewpoint);
}
int32_t GPlayer::unloadWorld() { return worldLoader().unloadWorld(); }
int32_t GPlayer::loadScene(const wchar_t* url) { return worldLoader().loadScene(url); }
GvSceneInfo* GPlayer::getSceneInfo(bool refresh) { return worldLoader().getSceneInfo(refresh); }
int32_t GPlayer::updateSceneInfo(int32_t mode, int32_t force) { return worldLoader().updateSceneInfo(mode, force); }
BBox GPlayer::getSceneBBox() { return worldLoader().getSceneBBox(); }
const GString& GPlayer::getWorldUrl() const { return worldLoader().getWorldUrl(); }
const GBaseUrl& GPlayer::getWorldBaseUrl() const { return worldLoader().getWorldBaseUrl(); }
GFile* GPlayer::getWorldFile() const { return resources().worldFile(); }
GvNode* GPlayer::findProto(const wchar_t* url, const wchar_t* name) const
{
    return worldServices().findSceneProto(url, name);
}
void GPlayer::addProtoWorld(GvScene* world) { worldLoader().addProtoWorld(world); }
void GPlayer::addPendingExternProto(GvNode* proto) { worldLoader().addPendingExternProto(proto); }
void GPlayer::removePendingExternProto(GvNode* proto) { worldLoader().removePendingExternProto(proto); }
void GPlayer::countLoadStarted() { worldLoader().countLoadStarted(); }
void GPlayer::countLoadFailed() { worldLoader().countLoadFailed(); }
void GPlayer::countLoadFinished() { worldLoader().countLoadFinished(); }
bool GPlayer::keepDefNamesInProtos() const { return options().protoInstanceCopyName != 0; }
void GPlayer::instanceExpanded(const GvMFNode& expansion) { worldLoader().instanceExpanded(expansion); }
int32_t GPlayer::queueNodesForUnload(GvMFNode& nodes) { return worldLoader().queueNodesForUnload(nodes); }
void GPlayer::sceneChanged() { worldLoader().sceneChanged(); }
void GPlayer::registerNode(GvNode* node) { worldLoader().registerNode(node); }
void GPlayer::addTimeSensor(GvNode* node) { worldLoader().addTimeSensor(node); }
void GPlayer::addPendingTimeNode(GvNode* node) { worldLoader().addPendingTimeNode(node); }
void GPlayer::viewpointListChanged() { worldLoader().markSceneInfoDirty(); }

// World time and the frame step.
double GPlayer::getTime() const { return worldClock().browserTime(); }
const double* GPlayer::timeAddress() const { return worldClock().timeAddress(); }
double GPlayer::setTime(double time) { return worldClock().setTime(time); }
double GPlayer::getClockTime() const { return worldClock().getClockTime(); }
double GPlayer::getWorldTime() { return worldClock().getWorldTime(); }
double GPlayer::tickTime() { return worldClock().tickTime(); }
bool GPlayer::advanceFrame() { return worldClock().advanceFrame(); }
double GPlayer::worldLoadTime() const { return worldClock().worldLoadTime(); }
bool GPlayer::worldTimeHeld() const { return worldClock().state().clockPaused; }
void GPlayer::queueScriptEvents(GvNode* node) { worldClock().queueScriptEvents(node); }

// Frames, render to file and the texture budget.
const GViewMatrices& GPlayer::viewMatrices() const { return frameRenderer().viewMatrices(); }
GRenderMethod* GPlayer::renderMethod() const { return frameRenderer().renderMethod(); }
GvBrowserServices::FrameBackground GPlayer::frameBackground() { return frameRenderer().frameBackground(); }
int32_t GPlayer::setRenderMode(int32_t code) { return frameRenderer().setRenderMode(code); }
bool GPlayer::renderToBitmap(const wchar_t* path, int32_t width, int32_t height, const wchar_t* options,
                             std::unique_ptr<GRenderBitmapMethod>* kept, bool* newFrame)
{
    return frameRenderer().renderToBitmap(path, width, height, options, kept, newFrame);
}
bool GPlayer::mayCreateTexture() const { return frameRenderer().mayCreateTexture(); }
bool GPlayer::mayReadInline() const { return frameRenderer().mayReadInline(); }
void GPlayer::countInlineRead() { frameRenderer().countInlineRead(); }
void GPlayer::countTextureCreated(bool failed) { frameRenderer().countTextureCreated(failed); }
bool GPlayer::firstMissingImageReport(const wchar_t* name) { return worldLoader().firstMissingImageReport(name); }

std::shared_ptr<GvMemoryBudget> GPlayer::textureMemoryBudget()
{
    const GvScene* world = getScene();
    return world != nullptr ? world->memoryBudget() : nullptr;
}

// Picking, the end-of-frame sensor lists and the avatar's collision queries.
void GPlayer::windowToNormalized(const Point3<float>& window, Point3<float>& normalized)
{
    picker().windowToNormalized(window, normalized);
}
void GPlayer::normalizedToWindow(const Point3<float>& normalized, Point3<float>& window)
{
    picker().normalizedToWindow(normalized, window);
}
void GPlayer::getPickRay(const Point3<float>& normalized, Point3<float>& from, Point3<float>& to)
{
    picker().getPickRay(normalized, from, to);
}
uint32_t GPlayer::pickAtPoint(float x, float y, int32_t kind, uint32_t modifiers, GSensorHandlerList* handlers)
{
    return picker().pickAtPoint(x, y, kind, modifiers, handlers);
}
GvNodeHandle GPlayer::computeRayHitAtPoint(float x, float y) { return picker().computeRayHitAtPoint(x, y); }
GvNodeHandle GPlayer::computeRayHit(const Point3<float>& from, const Point3<float>& to, GvNode* root)
{
    return picker().computeRayHit(from, to, root);
}
void GPlayer::preparePick(GRaySelectTraversal& traversal) { picker().setUpPick(traversal); }
bool GPlayer::walkPick(GRaySelectTraversal& traversal, GvNode* root) { return picker().walkPick(traversal, root); }
bool GPlayer::pickRayAt(const Point3<float>& position, Point3<float>& from, Point3<float>& to)
{
    picker().getPickRay(position, from, to);
    return true;
}
const GRayHit* GPlayer::pickWithSensors(float x, float y) { return picker().pickWithSensors(x, y); }
GvPointerServices* GPlayer::getPointerServices() { return picker().playerControl(); }
void GPlayer::addActiveSensor(GvNode* sensor) { picker().addActiveSensor(sensor); }
void GPlayer::addActiveZone(GvNode* zone) { picker().addActiveZone(zone); }
int32_t GPlayer::findGround(const Point3<float>& position, Point3<float>& newPosition, Point3<float>& groundPoint,
                            Point3<float>& groundNormal)
{
    return picker().findGround(position, newPosition, groundPoint, groundNormal);
}
bool GPlayer::collisionQuery(int32_t kind, const Matrix& placement, const Point3<float>& start,
                             const Point3<float>& end, GShell* probe, Point3<float>& touch, Point3<float>& normal,
                             int32_t flags)
{
    return picker().collisionQuery(kind, placement, start, end, probe, touch, normal, flags);
}

// The world services for scripts and automation, and the built-in scenes.
GvBrowserViewServices* GPlayer::getViewServices() { return worldServices().viewServices(); }
GvWorldServices* GPlayer::getWorldServices() { return &worldServices(); }
std::unique_ptr<GvMFNode> GPlayer::createVrmlFromString(const wchar_t* text, const wchar_t* base,
                                                        const wchar_t* description, bool intoInterfaceScene,
                                                        bool internal, GvNameSpace* nameSpace)
{
    return worldServices().createVrmlFromString(text, base, description, intoInterfaceScene, internal, nameSpace);
}
void GPlayer::createVrmlFromURL(const GvMFString& urls, GvNode* target, const wchar_t* eventIn, const wchar_t* base)
{
    worldServices().createVrmlFromURL(urls, target, eventIn, base);
}
bool GPlayer::addRoute(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn, bool trace)
{
    return worldServices().addRoute(from, eventOut, to, eventIn, trace);
}
bool GPlayer::deleteRoute(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn)
{
    return worldServices().deleteRoute(from, eventOut, to, eventIn);
}
bool GPlayer::addRouteInScene(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn, bool trace,
                              const wchar_t* sceneName)
{
    return worldServices().addRouteInScene(from, eventOut, to, eventIn, trace, sceneName);
}
bool GPlayer::deleteRouteInScene(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn,
                                 const wchar_t* sceneName)
{
    return worldServices().deleteRouteInScene(from, eventOut, to, eventIn, sceneName);
}
void GPlayer::loadURL(const GvMFString& urls, const GvMFString* parameters, GvNode* node)
{
    worldServices().loadURL(urls, parameters, node);
}
GvNodeHandle GPlayer::getLastHit() { return worldServices().getLastHit(); }
GvNode* GPlayer::getNavigator() { return worldServices().getNavigator(); }
GvNode* GPlayer::getGeoNavigator() { return worldServices().getGeoNavigator(); }
bool GPlayer::cleanCache(const wchar_t* url, int64_t timeStamp) { return worldServices().cleanCache(url, timeStamp); }

// The user's avatar.
void GPlayer::setMyAvatarNode(GvNode* node) { avatar().setMyAvatarNode(node); }
bool GPlayer::showMyAvatar(bool on) { return avatar().showMyAvatar(on); }
