// The browser's world operations for scripts and automation: nodes from text, routes by event names, the
// deferred world replacement and link activation, placing and reading the camera, a node's path, the last
// pick and the clean-up of a cached file.

#include "core/GWorldServices.h"

#include <cmath>
#include <cwchar>
#include <memory>

#include "base/Matrix.h"
#include "base/Rotation.h"
#include "core/GBindingHost.h"
#include "core/GPicker.h"
#include "core/GPlayerControl.h"
#include "core/GPlayerSound.h"
#include "core/GPlayer.h"
#include "core/GPlayerView.h"
#include "core/GViewpointBinding.h"
#include "core/GWorldLoader.h"
#include "io/FileCache.h"
#include "io/GFile.h"
#include "io/GReporter.h"
#include "io/GUrl.h"
#include "nodes/grouping/GvCreateVrmlFromUrl.h"
#include "nodes/navigation/GvCursor.h"
#include "nodes/navigation/GvGeoNavigator.h"
#include "nodes/navigation/GvNavigator.h"
#include "nodes/picking/GvRayHitInfo.h"
#include "traversal/GCamera.h"
#include "traversal/GLoadInlinesTraversal.h"
#include "traversal/GvSceneInfo.h"
#include "vrml/GvBrowserViewServices.h"
#include "vrml/GvCursorNames.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvProto.h"
#include "vrml/GvSFPath.h"
#include "vrml/GvScene.h"

namespace {

// Hands every message on and counts the errors, so that a parse that failed can be told from one that
// only warned.
class ErrorCountingReporter final : public GReporter {
public:
    explicit ErrorCountingReporter(GReporter* next) : next_(next)
    {
        if (next_ != nullptr) {
            setMuted(next_->isMuted());
            setEchoErrorsAsStatus(next_->echoesErrorsAsStatus());
        }
    }
    int32_t warning(const wchar_t* text) override { return next_ != nullptr ? next_->warning(text) : 0; }
    int32_t status(const wchar_t* text) override { return next_ != nullptr ? next_->status(text) : 0; }
    int32_t error(const wchar_t* text) override
    {
        ++errors;
        return next_ != nullptr ? next_->error(text) : 0;
    }
    int32_t info(const wchar_t* text) override { return next_ != nullptr ? next_->info(text) : 0; }
    int32_t trace(const wchar_t* text) override { return next_ != nullptr ? next_->trace(text) : 0; }
    void showConsole(bool show, int32_t second) override
    {
        if (next_ != nullptr)
            next_->showConsole(show, second);
    }
    bool isConsoleShown() override { return next_ != nullptr && next_->isConsoleShown(); }

    int32_t errors = 0;

private:
    GReporter* next_;
};

// The scene an Inline holds as its loaded content; null when none.
GvScene* inlineContent(const GvNode& inlineNode)
{
    const GvFieldTable* table = inlineNode.getFieldTable();
    const int32_t count = table != nullptr ? table->getNumFields() : 0;
    for (int32_t i = 0; i < count; ++i) {
        GvField* field = inlineNode.getField(i);
        if (auto* single = rtCast<GvSFNode>(field)) {
            if (auto* scene = rtCast<GvScene>(single->getValue()))
                return scene;
        } else if (auto* list = rtCast<GvMFNode>(field)) {
            for (int32_t j = 0; j < list->getCount(); ++j) {
                if (auto* scene = rtCast<GvScene>(list->get1Value(j)))
                    return scene;
            }
        }
    }
    return nullptr;
}

// A route by event names added to scene; the scene keeps the route node when it was made.
bool addRouteByNames(GvScene& scene, GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn,
                     bool trace)
{
    if (from == nullptr || to == nullptr || eventOut == nullptr || eventIn == nullptr)
        return false;
    const GvNodeHandle held(new GvRoute);
    auto& route = static_cast<GvRoute&>(*held);
    bool made = false;
    if (route.setByNames(from, eventOut, to, eventIn))
        made = scene.addRouteNode(&route, trace || scene.traceRoutes.getValue());
    if (!made) {
        // A route that is not the scene's lets go of its ends itself, so its end touches no connection.
        route.from.setValue(nullptr, false);
        route.to.setValue(nullptr, false);
    }
    return made;
}

// Overwrites every unit of the text's buffer before it is released, so a secret does not linger in freed
// memory.
void wipe(GString& text)
{
    volatile wchar_t* units = text.getBuffer(0);
    if (units != nullptr) {
        for (int32_t i = 0, n = text.capacity(); i < n; ++i)
            units[i] = 0;
    }
    text.clear();
}

}  // namespace

GWorldServices::GWorldServices(GPlayer& player) : player_(player) {}

GWorldServices::~GWorldServices() = default;

// The browser's sound job owns the device: started at the first sound that asks while sound is wanted.
GDSSoundDevice* GWorldServices::soundDevice() { return player_.sound().getSoundDevice(); }
GDSSoundDevice* GWorldServices::existingSoundDevice() const { return player_.sound().soundDevice(); }

void GWorldServices::resetBackgroundState()
{
    currentBackground_.nodes[0].set(nullptr);
    currentBackground_.nodes[1].set(nullptr);
    currentBackground_.text = GString();
}

GvNode* GWorldServices::findSceneProto(const wchar_t* url, const wchar_t* name) const
{
    const bool hasUrl = url != nullptr && url[0] != 0;
    GvScene* found = hasUrl ? player_.worldLoader().findProtoWorld(url) : nullptr;
    if (found == nullptr) {
        GvScene* world = player_.getScene();
        if (world != nullptr && (!hasUrl || world->worldUrl.getValue().equalsText(url)))
            found = world;
    }
    const GvSceneInfo* sceneInfo = player_.worldLoader().sceneInfo();
    if (found == nullptr && hasUrl && sceneInfo != nullptr) {
        for (int32_t i = 0; i < sceneInfo->inlines.getCount() && found == nullptr; ++i) {
            const GvNode* inlineNode = sceneInfo->inlines.get1Value(i);
            GvScene* content = inlineNode != nullptr ? inlineContent(*inlineNode) : nullptr;
            if (content != nullptr && content->worldUrl.getValue().equalsText(url))
                found = content;
        }
    }
    if (found == nullptr)
        return nullptr;
    if (name != nullptr && name[0] != 0) {
        const GAtomEntry* entry = atomFindName(found->nameTable().get(), name);
        return entry != nullptr ? found->getNameSpace()->findProto(GAtom(entry), false) : nullptr;
    }
    return found->findProto(GAtom());
}

void GWorldServices::replaceWorldNodes(const GvMFNode& nodes)
{
    const GvNodeHandle made(new GvScene);
    auto& next = static_cast<GvScene&>(*made);
    next.setBrowser(&player_);
    if (const GvScene* world = player_.getScene()) {
        const auto take = [](GvSFString& to, const GvSFString& from) {
            to.setValue(from.getValue());
            to.setDefault(false);
            to.touch();
        };
        take(next.worldUrl, world->worldUrl);
        take(next.baseUrl, world->baseUrl);
    }
    // As root nodes with their DEF names, so that the new world finds them by name.
    for (int32_t i = 0; i < nodes.getCount(); ++i)
        next.addRootNode(nodes.get1Value(i));
    pendingWorldSet_ = true;
    pendingWorld_ = made;
}

void GWorldServices::replaceWorldScene(GvScene* scene)
{
    if (scene == nullptr)
        return;
    const GvScene* world = player_.getScene();
    if (world != nullptr && world != scene && scene->worldUrl.getValue().isEmpty()) {
        for (auto [to, from] : {std::pair{&scene->worldUrl, &world->worldUrl}, std::pair{&scene->baseUrl, &world->baseUrl}}) {
            to->setValue(from->getValue());
            to->setDefault(false);
            to->touch();
        }
    }
    pendingWorldSet_ = true;
    pendingWorld_.set(scene);
}

bool GWorldServices::processPendingWorldChanges()
{
    bool changed = false;
    if (pendingWorldSet_) {
        pendingWorldSet_ = false;
        const GvNodeHandle next = std::move(pendingWorld_);
        player_.replaceWorld(static_cast<GvScene*>(next.get()), nullptr, true, true);
        changed = true;
    }
    if (pendingLinkSet_) {
        pendingLinkSet_ = false;
        activateLink(pendingLinkUrls_, pendingLinkParams_, player_.getWorldBaseUrl());
        return true;
    }
    return changed;
}

void GWorldServices::activateLink(const GvMFString& urls, const GvMFString& parameters, const GBaseUrl& base)
{
    // A browser without a player control has nobody to follow links for it.
    if (GPlayerControl* control = player_.picker().playerControl())
        control->activateLink(urls, parameters, base.effectiveBase().text());
    else
        reportWarning(player_.getReporter(), L"Link activation is not available: %s",
                      urls.getCount() > 0 ? urls[0].text() : L"");
}

int32_t GWorldServices::loadInlinesOfNode(GvNode* node)
{
    if (node == nullptr)
        return -1;
    return player_.worldLoader().loadInlinesOf({node}, true, true);
}

GvNodeHandle GWorldServices::createSceneFromString(const wchar_t* text, const wchar_t* base,
                                                  const wchar_t* description, bool intoInterfaceScene, bool internal,
                                                  GvNameSpace* nameSpace)
{
    GvNodeHandle internalScene;
    GvScene* target = nullptr;
    if (internal) {
        internalScene.set(new GvScene);
        target = static_cast<GvScene*>(internalScene.get());
        target->setBrowser(&player_);
        target->worldUrl.setValue(kInternalSceneUrl);
    } else {
        target = intoInterfaceScene ? interfaceScene() : player_.getScene();
    }
    if (target == nullptr || text == nullptr)
        return {};
    const GString baseText = base != nullptr && base[0] != 0 ? GString(base) : player_.getWorldBaseUrl().base;

    ErrorCountingReporter reporter(player_.getReporter());
    GvNodeHandle result(target->createVrmlFromString(text, &reporter, description, nameSpace));
    if (!result || reporter.errors > 0)
        return {};
    auto& made = static_cast<GvScene&>(*result);
    made.baseUrl.setValue(baseText);
    loadInlinesOfNode(&made);
    player_.setRedraw();
    return result;
}

std::unique_ptr<GvMFNode> GWorldServices::createVrmlFromString(const wchar_t* text, const wchar_t* base,
                                                               const wchar_t* description, bool intoInterfaceScene,
                                                               bool internal, GvNameSpace* nameSpace)
{
    const GvNodeHandle result = createSceneFromString(text, base, description, intoInterfaceScene, internal, nameSpace);
    if (!result)
        return nullptr;
    const auto& made = static_cast<const GvScene&>(*result);
    auto nodes = std::make_unique<GvMFNode>();
    for (int32_t i = 0; i < made.children.getCount(); ++i)
        nodes->append(made.children.get1Value(i));
    return nodes;
}

void GWorldServices::createVrmlFromURL(const GvMFString& urls, GvNode* target, const wchar_t* eventIn,
                                       const wchar_t* base)
{
    const GvFieldTable* table = target != nullptr ? target->getFieldTable() : nullptr;
    const int32_t index = table != nullptr && eventIn != nullptr ? table->findEventIn(eventIn, false) : -1;
    if (index < 0 || urls.getCount() == 0)
        return;
    const GvNodeHandle request(new GvCreateVrmlFromUrl);
    auto& made = static_cast<GvCreateVrmlFromUrl&>(*request);
    made.setBrowser(&player_);
    made.url.copyFrom(urls);
    if (base != nullptr && base[0] != 0)
        made.adoptBaseUrl(GBaseUrl(base));
    else
        made.adoptBaseUrl(player_.getWorldBaseUrl());
    made.node.setValue(target);
    made.nodeEvent.setValue(index);
    pendingCreates_.append(&made);
    completePendingCreateVrmlFromUrl(nullptr);
}

void GWorldServices::completePendingCreateVrmlFromUrl(const GFile* file)
{
    if (file != nullptr && file->requesterType.equalsText(L"EXTERNPROTO"))
        player_.updateSceneInfo(0, 1);
    for (int32_t i = pendingCreates_.getCount() - 1; i >= 0; --i) {
        const GvNodeHandle hold(pendingCreates_.get1Value(i));
        auto* request = rtCast<GvCreateVrmlFromUrl>(hold.get());
        if (request == nullptr) {
            pendingCreates_.removeAt(i);
            continue;
        }
        request->fileLoaded(file);
        if (!request->advance(player_))
            continue;
        pendingCreates_.removeAt(i);
        if (request->deliverResult())
            player_.setRedraw();
    }
    stepDefinedCursors();
}

bool GWorldServices::defineCursor(int32_t kind, const GString& url)
{
    const wchar_t* name = cursorKindName(kind);
    if (name == nullptr || url.isEmpty())
        return false;
    const GvNodeHandle made(new GvCursor);
    auto& cursor = static_cast<GvCursor&>(*made);
    cursor.setBrowser(&player_);
    cursor.CursorURL.setValue(url);
    cursor.CursorType.setValue(GString(name));
    definedCursors_.append(&cursor);
    stepDefinedCursors();
    return true;
}

void GWorldServices::stepDefinedCursors()
{
    for (int32_t i = definedCursors_.getCount() - 1; i >= 0; --i) {
        const GvNodeHandle hold(definedCursors_.get1Value(i));
        auto* cursor = rtCast<GvCursor>(hold.get());
        // A file that arrived in one step is applied in the next.
        for (int32_t pass = 0; pass < 2 && cursor != nullptr && !cursor->settled(); ++pass) {
            GLoadInlinesTraversal loader;
            loader.browser = &player_;
            loader.hasResourceManager = player_.getResourceManager() != nullptr;
            loader.initStacks();
            cursor->doRender(loader);
        }
        if (cursor == nullptr || cursor->settled())
            definedCursors_.removeAt(i);
    }
}

bool GWorldServices::addRoute(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn, bool trace)
{
    GvScene* world = player_.getScene();
    return world != nullptr && addRouteByNames(*world, from, eventOut, to, eventIn, trace);
}

bool GWorldServices::deleteRoute(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn)
{
    GvScene* world = player_.getScene();
    return world != nullptr && world->deleteRouteByNames(from, eventOut, to, eventIn);
}

namespace {

// Routes of the built-in scenes name the render size by its older name.
GString renderSizeName(const wchar_t* eventOut)
{
    static constexpr wchar_t kWindowSize[] = L"windowSize";
    GString source(eventOut);
    if (wideStartsWith(eventOut, kWindowSize)) {
        source = L"renderSize";
        source.append(eventOut + std::wcslen(kWindowSize));
    }
    return source;
}

}  // namespace

bool GWorldServices::addRouteIn(GvScene* scene, GvNode* from, const wchar_t* eventOut, GvNode* to,
                                const wchar_t* eventIn, bool trace)
{
    if (scene == nullptr || eventOut == nullptr)
        return false;
    return addRouteByNames(*scene, from, renderSizeName(eventOut).text(), to, eventIn, trace);
}

bool GWorldServices::deleteRouteIn(GvScene* scene, GvNode* from, const wchar_t* eventOut, GvNode* to,
                                   const wchar_t* eventIn)
{
    if (scene == nullptr || eventOut == nullptr || from == nullptr || to == nullptr)
        return false;
    return scene->deleteRouteByNames(from, renderSizeName(eventOut).text(), to, eventIn);
}

bool GWorldServices::addRouteInScene(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn,
                                     bool trace, const wchar_t* sceneName)
{
    return addRouteIn(sceneForSelector(sceneName), from, eventOut, to, eventIn, trace);
}

bool GWorldServices::deleteRouteInScene(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn,
                                        const wchar_t* sceneName)
{
    return deleteRouteIn(sceneForSelector(sceneName), from, eventOut, to, eventIn);
}

void GWorldServices::loadURL(const GvMFString& urls, const GvMFString* parameters, GvNode*)
{
    if (urls.getCount() == 0)
        return;
    bool hasTarget = false;
    for (int32_t i = 0; parameters != nullptr && i < parameters->getCount(); ++i)
        hasTarget = hasTarget || wideStartsWith((*parameters)[i].text(), L"target=");
    if ((!hasTarget && !wideStartsWith(urls[0].text(), L"OnEvent")) || pendingLinkSet_) {
        pendingLinkSet_ = true;
        pendingLinkUrls_.copyFrom(urls);
        if (parameters != nullptr)
            pendingLinkParams_.copyFrom(*parameters);
        else
            pendingLinkParams_.setCount(0);
        return;
    }
    const GvMFString none;
    activateLink(urls, parameters != nullptr ? *parameters : none, player_.getWorldBaseUrl());
}

int32_t GWorldServices::setViewpointPose(const Point3<float>& position, const Rotation& orientation, int32_t flags)
{
    if ((flags & (kPoseAnimate | kPoseLeaveViewpoint)) != 0)
        player_.binding().bindViewpoint(nullptr);
    // An animated pose is placed on a copy that the transition then runs to.
    const bool animate = (flags & kPoseAnimate) != 0;
    GCamera placed = player_.getNavigationCamera();
    GCamera& view = animate ? placed : player_.getNavigationCamera();
    const Point3<float> oldEye = view.eye;
    if ((flags & kPoseRelative) != 0) {
        view.dolly(position.x, position.y, position.z);
        view.turn(orientation.x);
        view.pitch(orientation.y);
        view.roll(orientation.z);
    } else {
        const float distance = (view.eye - view.target).length();
        const double aspect = view.windowHeight != 0.0 ? view.windowWidth / view.windowHeight : 1.0;
        const double fieldOfView = view.getFieldOfView();
        Quaternation turn;
        turn.setAxisAngle(orientation.x, orientation.y, orientation.z, orientation.angle);
        Matrix rotation;
        turn.toMatrix(rotation);
        Point3<float> direction{};
        Point3<float> up{};
        rotation.transformVector(Point3<float>{0.0f, 0.0f, -1.0f}, direction);
        rotation.transformVector(Point3<float>{0.0f, 1.0f, 0.0f}, up);
        // The eye-to-target distance stays; a camera without one looks one unit ahead.
        const float ahead = distance > 0.0f && std::isfinite(distance) ? distance : 1.0f;
        view.eye = position;
        view.target = position + direction.normalized() * ahead;
        view.up = up.normalized();
        const double height = 2.0 * std::tan(fieldOfView / 2.0) * ahead;
        view.windowHeight = height;
        view.windowWidth = aspect * height;
        view.invalidate();
    }
    if ((flags & kPoseStopAtObstacles) != 0) {
        Point3<float> hitPoint{};
        Point3<float> hitNormal{};
        if (player_.picker().collideMove(oldEye, view.eye, hitPoint, hitNormal))
            view.translate(hitPoint - view.eye);
    }
    if (animate)
        player_.view().animateToCamera(placed, -1.0);
    player_.setRedraw();
    return 0;
}

void GWorldServices::getCameraPose(Point3<float>& position, Rotation& orientation, int32_t which) const
{
    const GCamera& from = which == 1   ? player_.getWorldCamera()
                          : which == 2 ? player_.getCamera()
                                       : player_.getNavigationCamera();
    position = from.eye;
    orientation = computeLookAtOrientation(from.eye, from.target, from.up);
}

int32_t GWorldServices::getViewpoints(GvMFNode& out)
{
    if (const GvSceneInfo* sceneInfo = player_.worldLoader().sceneInfo()) {
        for (const GvNodeHandle& viewpoint : sceneInfo->viewpoints)
            out.append(viewpoint.get());
    }
    return 1;
}

std::unique_ptr<GvSFPath> GWorldServices::findNode(GvNode* node)
{
    if (node == nullptr) {
        reportWarning(player_.getReporter(), L"Browser.findNode(): node undefined.");
        return nullptr;
    }
    GvPath path;
    if (!player_.binding().host().findPath(*node, path))
        return nullptr;
    return std::make_unique<GvSFPath>(path);
}

GvNodeHandle GWorldServices::getLastHit()
{
    const GRayHit* lastHit = player_.picker().lastHit();
    if (lastHit == nullptr)
        return GvNodeHandle();
    GvNodeHandle made(new GvRayHitInfo);
    made->setBrowser(&player_);
    static_cast<GvRayHitInfo&>(*made).setFromPickRecord(*lastHit);
    return made;
}

GvNode* GWorldServices::getNavigator()
{
    if (!navigatorNode_) {
        navigatorNode_.set(new GvNavigator);
        navigatorNode_->setBrowser(&player_);
    }
    return navigatorNode_.get();
}

GvNode* GWorldServices::getGeoNavigator()
{
    if (!geoNavigatorNode_) {
        geoNavigatorNode_.set(new GvGeoNavigator);
        geoNavigatorNode_->setBrowser(&player_);
    }
    return geoNavigatorNode_.get();
}

bool GWorldServices::cleanCache(const wchar_t* url, int64_t timeStamp)
{
    reportWarning(player_.getReporter(), L"cleanCache for url:%s", url != nullptr ? url : L"");
    GString path;
    if (url == nullptr || !FileCache::cacheFileForUrl(url, path))
        return false;
    return FileCache::deleteOlderThan(path.text(), timeStamp / 1000000);
}

void GWorldServices::requestLogin(const wchar_t* first, const wchar_t* second, const wchar_t* third)
{
    const wchar_t* const given[3] = {first, second, third};
    for (int32_t i = 0; i < 3; ++i) {
        wipe(loginTexts_[i]);
        loginTexts_[i] = given[i];
    }
    loginPending_ = true;
}

void GWorldServices::performPendingLogin()
{
    if (!loginPending_)
        return;
    if (loginClient_ != nullptr)
        loginClient_->logIn(loginTexts_[0].text(), loginTexts_[1].text(), loginTexts_[2].text());
    loginPending_ = false;
    for (GString& text : loginTexts_)
        wipe(text);
}
