#include "core/GPlayer.h"

#include "formats/GSceneFormats.h"
#include "io/GReporter.h"
#include "traversal/GFindAllNodeTraversal.h"
#include "traversal/GFindNodeLoopsTraversal.h"
#include "traversal/GGvBBoxTraversal.h"
#include "vrml/GvField.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvProto.h"
#include "vrml/GvScene.h"

GPlayer::GPlayer()
{
    installSceneFormats();
}

GPlayer::~GPlayer()
{
    // The lists that describe the world go before it, so that its end sees which of its nodes only it holds
    // (and breaks their loops); its destruction may then hand nodes to the unload queue.
    registeredNodes_.removeAll();
    timeDependentNodes_.removeAll();
    pendingExternProtos.removeAll();
    scene_.set(nullptr);
    protoWorlds.removeAll();
    releaseQueuedNodes();
}

void GPlayer::lock()
{
    lock_.enter();
    ++lockCount_;
}

void GPlayer::unlock()
{
    --lockCount_;
    lock_.leave();
}

GvScene* GPlayer::getScene() const
{
    return static_cast<GvScene*>(scene_.get());
}

void GPlayer::setScene(GvScene* scene)
{
    if (scene != nullptr)
        scene->setBrowser(this);
    scene_.set(scene);
    if (scene != nullptr) {
        worldUrl = scene->worldUrl.getValue();
        worldBaseUrl = GBaseUrl(scene->baseUrl.getValue().isEmpty() ? worldUrl.text()
                                                                     : scene->baseUrl.getValue().text());
    }
}

bool GPlayer::isVrml2World() const
{
    const GvScene* scene = getScene();
    return scene != nullptr && scene->vrml2.getValue() != 0;
}

GReporter* GPlayer::getReporter() const
{
    return reporter_ != nullptr ? reporter_ : currentReporter();
}

void GPlayer::setTime(double time)
{
    time_ = time;
    if (reporter_ != nullptr)
        setCurrentReporter(reporter_);
}

GvScene* GPlayer::findProtoWorld(const wchar_t* url) const
{
    if (url == nullptr)
        return nullptr;
    for (int32_t i = 0; i < protoWorlds.getCount(); ++i) {
        auto* world = rtCast<GvScene>(protoWorlds.get1Value(i));
        if (world != nullptr && world->worldUrl.getValue().equalsText(url))
            return world;
    }
    return nullptr;
}

GvNode* GPlayer::findProto(const wchar_t* url, const wchar_t* name) const
{
    GvScene* main = getScene();
    GvScene* world = nullptr;
    if (url == nullptr || (main != nullptr && main->worldUrl.getValue().equalsText(url)))
        world = main;
    else
        world = findProtoWorld(url);
    if (world == nullptr)
        return nullptr;
    if (name != nullptr && name[0] != 0)
        return world->getNameSpace()->findProto(GAtom(name), false);
    return world->findProto(GAtom());
}

int32_t GPlayer::updateSceneInfo(int32_t, int32_t)
{
    ++sceneInfoUpdates;
    setRedraw();
    return 0;
}

void GPlayer::registerNode(GvNode* node)
{
    if (node != nullptr)
        registeredNodes_.addUnique(node);
}

int32_t GPlayer::queueNodesForUnload(GvMFNode& nodes)
{
    int32_t added = 0;
    for (int32_t i = 0; i < nodes.getCount(); ++i) {
        if (unloadQueue_.addUnique(nodes.get1Value(i)))
            ++added;
    }
    return added;
}

void GPlayer::releaseQueuedNodes()
{
    // A released node may queue further nodes; those go in the next round. Nodes that hold each other
    // would keep each other alive once the queue lets go, so their cycles are broken first.
    GvMFNode round;
    while (unloadQueue_.getCount() > 0) {
        round.addNodes(unloadQueue_);
        unloadQueue_.removeAll();
        GFindAllNodeTraversal::clearDisposingCycles(round);
        round.removeAll();
    }
}

bool GPlayer::processLoadedResources()
{
    if (resourceManager_ == nullptr)
        return false;
    const bool arrived = resources_.processLoadedResources(*resourceManager_);
    if (arrived)
        setRedraw();
    return arrived;
}

GFile* GPlayer::getWorldFile() const
{
    return resources_.worldFile();
}

void GPlayer::addProtoWorld(GvScene* world)
{
    protoWorlds.addUnique(world);
}

void GPlayer::instanceExpanded(const GvMFNode& expansion)
{
    ++instancesExpanded;
    for (int32_t i = 0; i < expansion.getCount(); ++i)
        registerNode(expansion.get1Value(i));
}

void GPlayer::sceneChanged()
{
    ++sceneChangeCounter;
    updateSceneInfo(0, 1);
}

void GPlayer::findNodeLoops(const GvMFNode& nodes, GvMFNode& loops)
{
    GFindNodeLoopsTraversal search(loops);
    search.browser = this;
    search.initStacks();
    for (int32_t i = 0; i < nodes.getCount() && !search.stop; ++i) {
        if (GvNode* node = nodes.get1Value(i))
            node->traverse(search);
    }
}

HRESULT GPlayer::queryBrowser(IDispatch** result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = nullptr;
    return S_OK;
}

bool GPlayer::computeBBox(GvNode& node, BBox& box, bool)
{
    // The player holds no camera yet: a box in the view measures view-dependent nodes as the object does.
    return GGvBBoxTraversal::nodeBBox(node, this, nullptr, nullptr, box);
}
