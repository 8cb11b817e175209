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
int32_t GPlayerWorldControl::replaceWorld(GvScene* scene, GFile* file, bool startWorld, bool bindViewpoint)
{
    return player().worldLoader().replaceWorld(scene, file, startWorld, bindViewpoint);
}
int32_t GPlayerWorldControl::unloadWorld() { return player().worldLoader().unloadWorld(); }
int32_t GPlayerWorldControl::loadScene(const wchar_t* url) { return player().worldLoader().loadScene(url); }
GvSceneInfo* GPlayerWorldControl::getSceneInfo(bool refresh) { return player().worldLoader().getSceneInfo(refresh); }
int32_t GPlayerWorldControl::updateSceneInfo(int32_t mode, int32_t force) {
    return player().worldLoader().updateSceneInfo(mode, force);
}
BBox GPlayerWorldControl::getSceneBBox() { return player().worldLoader().getSceneBBox(); }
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
double GPlayerWorldControl::setTime(double time) { return player().worldClock().setTime(time); }
double GPlayer::getClockTime() const { return worldClock().getClockTime(); }
double GPlayerWorldControl::getWorldTime() { return player().worldClock().getWorldTime(); }
double GPlayerWorldControl::tickTime() { return player().worldClock().tickTime(); }
bool GPlayerWorldControl::advanceFrame() { return player().worldClock().advanceFrame(); }
double GPlayer::worldLoadTime() const { return worldClock().worldLoadTime(); }
bool GPlayer::worldTimeHeld() const { return worldClock().state().clockPaused; }
void GPlayer::queueScriptEvents(GvNode* node) { worldClock().queueScriptEvents(node); }

// Frames, render to file and the texture budget.
const GViewMatrices& GPlayerWorldControl::viewMatrices() const { return player().frameRenderer().viewMatrices(); }
GRenderMethod* GPlayer::renderMethod() const { return frameRenderer().renderMethod(); }
GvBrowserServices::FrameBackground GPlayer::frameBackground() { return frameRenderer().frameBackground(); }
int32_t GPlayerWorldControl::setRenderMode(int32_t code) { return player().frameRenderer().setRenderMode(code); }
bool GPlayerWorldControl::renderToBitmap(const wchar_t* path, int32_t width, int32_t height, const wchar_t* options,
                                         std::unique_ptr<GRenderBitmapMethod>* kept, bool* newFrame)
{
    return player().frameRenderer().renderToBitmap(path, width, height, options, kept, newFrame);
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
void GPlayerPicking::windowToNormalized(const Point3<float>& window, Point3<float>& normalized)
{
    player().picker().windowToNormalized(window, normalized);
}
void GPlayerPicking::normalizedToWindow(const Point3<float>& normalized, Point3<float>& window)
{
    player().picker().normalizedToWindow(normalized, window);
}
void GPlayerPicking::getPickRay(const Point3<float>& normalized, Point3<float>& from, Point3<float>& to)
{
    player().picker().getPickRay(normalized, from, to);
}
uint32_t GPlayerPicking::pickAtPoint(float x, float y, int32_t kind, uint32_t modifiers, GSensorHandlerList* handlers)
{
    return player().picker().pickAtPoint(x, y, kind, modifiers, handlers);
}
GvNodeHandle GPlayerPicking::computeRayHitAtPoint(float x, float y) {
    return player().picker().computeRayHitAtPoint(x, y);
}
GvNodeHandle GPlayerPicking::computeRayHit(const Point3<float>& from, const Point3<float>& to, GvNode* root)
{
    return player().picker().computeRayHit(from, to, root);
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
int32_t GPlayerPicking::findGround(const Point3<float>& position, Point3<float>& newPosition,
                                   Point3<float>& groundPoint, Point3<float>& groundNormal) {
    return player().picker().findGround(position, newPosition, groundPoint, groundNormal);
}
bool GPlayerPicking::collisionQuery(int32_t kind, const Matrix& placement, const Point3<float>& start,
                                    const Point3<float>& end, GShell* probe, Point3<float>& touch,
                                    Point3<float>& normal, int32_t flags) {
    return player().picker().collisionQuery(kind, placement, start, end, probe, touch, normal, flags);
}

// The world services for scripts and automation, and the built-in scenes.
GvBrowserViewServices* GPlayer::getViewServices() { return worldServices().viewServices(); }
GvWorldServices* GPlayer::getWorldServices() { return &worldServices(); }
std::unique_ptr<GvMFNode> GPlayerWorldEditing::createVrmlFromString(const wchar_t* text, const wchar_t* base,
                                                                    const wchar_t* description, bool intoInterfaceScene,
                                                                    bool internal, GvNameSpace* nameSpace)
{
    return player().worldServices().createVrmlFromString(text, base, description, intoInterfaceScene, internal,
                                                         nameSpace);
}
void GPlayerWorldEditing::createVrmlFromURL(const GvMFString& urls, GvNode* target, const wchar_t* eventIn,
                                            const wchar_t* base) {
    player().worldServices().createVrmlFromURL(urls, target, eventIn, base);
}
bool GPlayerWorldEditing::addRoute(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn,
                                   bool trace) {
    return player().worldServices().addRoute(from, eventOut, to, eventIn, trace);
}
bool GPlayerWorldEditing::deleteRoute(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn)
{
    return player().worldServices().deleteRoute(from, eventOut, to, eventIn);
}
bool GPlayerWorldEditing::addRouteInScene(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn,
                                          bool trace, const wchar_t* sceneName) {
    return player().worldServices().addRouteInScene(from, eventOut, to, eventIn, trace, sceneName);
}
bool GPlayerWorldEditing::deleteRouteInScene(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn,
                                             const wchar_t* sceneName)
{
    return player().worldServices().deleteRouteInScene(from, eventOut, to, eventIn, sceneName);
}
void GPlayerWorldEditing::loadURL(const GvMFString& urls, const GvMFString* parameters, GvNode* node)
{
    player().worldServices().loadURL(urls, parameters, node);
}
GvNodeHandle GPlayerWorldEditing::getLastHit() { return player().worldServices().getLastHit(); }
GvNode* GPlayerWorldEditing::getNavigator() { return player().worldServices().getNavigator(); }
GvNode* GPlayerWorldEditing::getGeoNavigator() { return player().worldServices().getGeoNavigator(); }
bool GPlayerWorldEditing::cleanCache(const wchar_t* url, int64_t timeStamp) {
    return player().worldServices().cleanCache(url, timeStamp);
}

// The user's avatar.
void GPlayer::setMyAvatarNode(GvNode* node) { avatar().setMyAvatarNode(node); }
bool GPlayer::showMyAvatar(bool on) { return avatar().showMyAvatar(on); }

GPlayer& GPlayerWorldControl::player() { return static_cast<GPlayer&>(*this); }
const GPlayer& GPlayerWorldControl::player() const { return static_cast<const GPlayer&>(*this); }
GPlayer& GPlayerPicking::player() { return static_cast<GPlayer&>(*this); }
GPlayer& GPlayerWorldEditing::player() { return static_cast<GPlayer&>(*this); }
