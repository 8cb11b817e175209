// The browser's world operations for scripts and automation: nodes from text, routes by event names, the
// deferred world replacement and link activation, placing and reading the camera, a node's path, the last
// pick and the clean-up of a cached file.

#include <cmath>
#include <cwchar>
#include <cwctype>
#include <memory>

#include "base/Matrix.h"
#include "base/Rotation.h"
#include "core/GPlayer.h"
#include "io/FileCache.h"
#include "io/GFile.h"
#include "io/GReporter.h"
#include "io/GUrl.h"
#include "navigation/GCameraMotion.h"
#include "nodes/navigation/GvGeoNavigator.h"
#include "nodes/navigation/GvNavigator.h"
#include "nodes/picking/GvRayHitInfo.h"
#include "traversal/GCamera.h"
#include "traversal/GvSceneInfo.h"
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

bool hasPrefix(const wchar_t* text, const wchar_t* prefix)
{
    return text != nullptr && std::wcsncmp(text, prefix, std::wcslen(prefix)) == 0;
}

bool equalsIgnoringCase(const wchar_t* a, const wchar_t* b)
{
    if (a == nullptr || b == nullptr)
        return false;
    for (; *a != 0 && *b != 0; ++a, ++b) {
        if (std::towlower(static_cast<wint_t>(*a)) != std::towlower(static_cast<wint_t>(*b)))
            return false;
    }
    return *a == *b;
}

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

}  // namespace

int32_t GPlayer::childChanged(GvNode* child)
{
    binding_.boundNodeChanged(child);
    return 0;
}

void GPlayer::resetBackgroundState()
{
    currentBackground.nodes[0].set(nullptr);
    currentBackground.nodes[1].set(nullptr);
    currentBackground.text = GString();
}

GvNode* GPlayer::findSceneProto(const wchar_t* url, const wchar_t* name) const
{
    const bool hasUrl = url != nullptr && url[0] != 0;
    GvScene* found = hasUrl ? findProtoWorld(url) : nullptr;
    if (found == nullptr) {
        GvScene* world = getScene();
        if (world != nullptr && (!hasUrl || world->worldUrl.getValue().equalsText(url)))
            found = world;
    }
    if (found == nullptr && hasUrl && sceneInfo) {
        for (int32_t i = 0; i < sceneInfo->inlines.getCount() && found == nullptr; ++i) {
            const GvNode* inlineNode = sceneInfo->inlines.get1Value(i);
            GvScene* content = inlineNode != nullptr ? inlineContent(*inlineNode) : nullptr;
            if (content != nullptr && content->worldUrl.getValue().equalsText(url))
                found = content;
        }
    }
    if (found == nullptr)
        return nullptr;
    if (name != nullptr && name[0] != 0)
        return found->getNameSpace()->findProto(GAtom(name), false);
    return found->findProto(GAtom());
}

float GPlayer::frameRate() const
{
    const float average = frameStats.averageRenderMs;
    return average > 0.0f ? 1000.0f / average : 0.0f;
}

void GPlayer::replaceWorldNodes(const GvMFNode& nodes)
{
    const GvNodeHandle made(new GvScene);
    auto& next = static_cast<GvScene&>(*made);
    next.setBrowser(this);
    if (const GvScene* world = getScene()) {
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
    pendingWorldSet = true;
    pendingWorld = made;
}

bool GPlayer::processPendingWorldChanges()
{
    bool changed = false;
    if (pendingWorldSet) {
        pendingWorldSet = false;
        const GvNodeHandle next = std::move(pendingWorld);
        replaceWorld(static_cast<GvScene*>(next.get()), nullptr, true, true);
        changed = true;
    }
    if (pendingLinkSet) {
        pendingLinkSet = false;
        activateLink(pendingLinkUrls, pendingLinkParams, getWorldBaseUrl());
        return true;
    }
    return changed;
}

void GPlayer::activateLink(const GvMFString& urls, const GvMFString&, const GBaseUrl&)
{
    reportWarning(getReporter(), L"Link activation is not available: %s",
                  urls.getCount() > 0 ? urls[0].text() : L"");
}

int32_t GPlayer::loadInlinesOfNode(GvNode* node)
{
    if (node == nullptr)
        return -1;
    return loadInlinesOf({node}, true, true);
}

std::unique_ptr<GvMFNode> GPlayer::createVrmlFromString(const wchar_t* text, const wchar_t* base,
                                                        const wchar_t* description, bool intoInterfaceScene,
                                                        bool internal, GvNameSpace* nameSpace)
{
    GvNodeHandle internalScene;
    GvScene* target = nullptr;
    if (internal) {
        internalScene.set(new GvScene);
        target = static_cast<GvScene*>(internalScene.get());
        target->setBrowser(this);
        target->worldUrl.setValue(kInternalSceneUrl);
    } else if (!intoInterfaceScene) {
        // The interface scene belongs to a user-interface bridge, which this browser has none of.
        target = getScene();
    }
    if (target == nullptr || text == nullptr)
        return nullptr;
    const GString baseText = base != nullptr && base[0] != 0 ? GString(base) : getWorldBaseUrl().base;

    ErrorCountingReporter reporter(getReporter());
    const GvNodeHandle result(target->createVrmlFromString(text, &reporter, description, nameSpace));
    if (!result || reporter.errors > 0)
        return nullptr;
    auto& made = static_cast<GvScene&>(*result);
    made.baseUrl.setValue(baseText);
    loadInlinesOfNode(&made);

    auto nodes = std::make_unique<GvMFNode>();
    for (int32_t i = 0; i < made.children.getCount(); ++i)
        nodes->append(made.children.get1Value(i));
    redrawRequested = 1;
    return nodes;
}

void GPlayer::createVrmlFromURL(const GvMFString&, GvNode*, const wchar_t*, const wchar_t*)
{
    // The request node that loads the files and delivers their nodes comes with the Inline family.
}

void GPlayer::completePendingCreateVrmlFromUrl(const GFile* file)
{
    if (file != nullptr && file->requesterType.equalsText(L"EXTERNPROTO"))
        updateSceneInfo(0, 1);
}

bool GPlayer::addRoute(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn, bool trace)
{
    GvScene* world = getScene();
    return world != nullptr && addRouteByNames(*world, from, eventOut, to, eventIn, trace);
}

bool GPlayer::deleteRoute(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn)
{
    GvScene* world = getScene();
    return world != nullptr && world->deleteRouteByNames(from, eventOut, to, eventIn);
}

GvScene* GPlayer::routeSceneByName(const wchar_t* sceneName) const
{
    // Without a logo scene or a user-interface bridge both names stand for the world, so a world's script
    // reaches nothing beyond its own scene.
    if (equalsIgnoringCase(sceneName, L"LOGO") || equalsIgnoringCase(sceneName, L"UI"))
        return getScene();
    return nullptr;
}

bool GPlayer::addRouteInScene(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn, bool trace,
                              const wchar_t* sceneName)
{
    GvScene* scene = routeSceneByName(sceneName);
    if (scene == nullptr || eventOut == nullptr)
        return false;
    GString source(eventOut);
    static constexpr wchar_t kWindowSize[] = L"windowSize";
    if (hasPrefix(eventOut, kWindowSize)) {
        source = L"renderSize";
        source.append(eventOut + std::wcslen(kWindowSize));
    }
    return addRouteByNames(*scene, from, source.text(), to, eventIn, trace);
}

bool GPlayer::deleteRouteInScene(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn,
                                 const wchar_t* sceneName)
{
    GvScene* scene = routeSceneByName(sceneName);
    return scene != nullptr && scene->deleteRouteByNames(from, eventOut, to, eventIn);
}

void GPlayer::loadURL(const GvMFString& urls, const GvMFString* parameters, GvNode*)
{
    if (urls.getCount() == 0)
        return;
    bool hasTarget = false;
    for (int32_t i = 0; parameters != nullptr && i < parameters->getCount(); ++i)
        hasTarget = hasTarget || hasPrefix((*parameters)[i].text(), L"target=");
    if ((!hasTarget && !hasPrefix(urls[0].text(), L"OnEvent")) || pendingLinkSet) {
        pendingLinkSet = true;
        pendingLinkUrls.copyFrom(urls);
        if (parameters != nullptr)
            pendingLinkParams.copyFrom(*parameters);
        else
            pendingLinkParams.setCount(0);
        return;
    }
    const GvMFString none;
    activateLink(urls, parameters != nullptr ? *parameters : none, getWorldBaseUrl());
}

int32_t GPlayer::setViewpointPose(const Point3<float>& position, const Rotation& orientation, int32_t flags)
{
    // An animated pose is placed at once: view transitions are not built yet.
    if ((flags & (kPoseAnimate | kPoseLeaveViewpoint)) != 0)
        binding_.bindViewpoint(nullptr);
    GCamera& view = *navigationCamera;
    const Point3<float> oldEye = view.eye;
    if ((flags & kPoseRelative) != 0) {
        GCameraMotion::dolly(view, position.x, position.y, position.z);
        GCameraMotion::turn(view, orientation.x);
        GCameraMotion::pitch(view, orientation.y);
        GCameraMotion::roll(view, orientation.z);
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
        if (collideMove(oldEye, view.eye, hitPoint, hitNormal))
            GCameraMotion::translate(view, hitPoint - view.eye);
    }
    redrawRequested = 1;
    return 0;
}

void GPlayer::getCameraPose(Point3<float>& position, Rotation& orientation, int32_t which) const
{
    const GCamera& from = which == 1 ? *camera : which == 2 ? getCamera() : *navigationCamera;
    position = from.eye;
    orientation = computeLookAtOrientation(from.eye, from.target, from.up);
}

int32_t GPlayer::getViewpoints(GvMFNode& out)
{
    if (sceneInfo) {
        for (const GvNodeHandle& viewpoint : sceneInfo->viewpoints)
            out.append(viewpoint.get());
    }
    return 1;
}

std::unique_ptr<GvSFPath> GPlayer::findNode(GvNode* node)
{
    if (node == nullptr) {
        reportWarning(getReporter(), L"Browser.findNode(): node undefined.");
        return nullptr;
    }
    GvPath path;
    if (!bindingHost_.findPath(*node, path))
        return nullptr;
    return std::make_unique<GvSFPath>(path);
}

GvNodeHandle GPlayer::getLastHit()
{
    if (!lastHit)
        return GvNodeHandle();
    GvNodeHandle made(new GvRayHitInfo);
    made->setBrowser(this);
    static_cast<GvRayHitInfo&>(*made).setFromPickRecord(*lastHit);
    return made;
}

GvNode* GPlayer::getNavigator()
{
    if (!navigatorNode) {
        navigatorNode.set(new GvNavigator);
        navigatorNode->setBrowser(this);
    }
    return navigatorNode.get();
}

GvNode* GPlayer::getGeoNavigator()
{
    if (!geoNavigatorNode) {
        geoNavigatorNode.set(new GvGeoNavigator);
        geoNavigatorNode->setBrowser(this);
    }
    return geoNavigatorNode.get();
}

bool GPlayer::cleanCache(const wchar_t* url, int64_t timeStamp)
{
    reportWarning(getReporter(), L"cleanCache for url:%s", url != nullptr ? url : L"");
    GString path;
    if (url == nullptr || !FileCache::cacheFileForUrl(url, path))
        return false;
    return FileCache::deleteOlderThan(path.text(), timeStamp / 1000000);
}
