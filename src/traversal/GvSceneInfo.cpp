#include "traversal/GvSceneInfo.h"

#include <algorithm>

#include "traversal/GPathTraversal.h"
#include "vrml/GTraversal.h"
#include "traversal/GvAgingInline.h"
#include "traversal/GvLoadableInline.h"
#include "traversal/GvMediaControl.h"
#include "traversal/GvSceneInfoNode.h"
#include "traversal/GvScriptControl.h"
#include "vrml/GvGroupingNode.h"
#include "vrml/GvProto.h"

namespace {

using Kind = GvSceneInfoNode::Kind;

Kind kindOf(const GvNode& node)
{
    const auto* member = dynamic_cast<const GvSceneInfoNode*>(&node);
    return member != nullptr ? member->sceneInfoKind() : Kind::kOther;
}

bool isTimeDependentClass(const GvNode& node)
{
    const auto* member = dynamic_cast<const GvSceneInfoNode*>(&node);
    return member != nullptr && member->isTimeDependent();
}

// Held by someone besides the list (and besides a hold taken while it is visited).
bool heldElsewhere(const GvNode* node, int32_t holds = 1)
{
    return node != nullptr && node->refCount() > holds;
}

// A light counts when it lies directly in a grouping node (or at the root): the ones that light their
// whole group.
bool lightsItsGroup(const GPathLink* link)
{
    const GvNode* parent = link != nullptr ? link->node : nullptr;
    return parent == nullptr || rtCast<GvGroupingNode>(parent) != nullptr ||
           parent->hasFlag(GvNode::kChoosesChild) || rtCast<GvProtoInstance>(parent) != nullptr;
}

// The path from the root to node, whose parent chain ends at link.
GvPath pathTo(GvNode& node, const GPathLink* link)
{
    GPathLink own;
    own.node = &node;
    own.parent = const_cast<GPathLink*>(link);
    GvPath path;
    path.setFromParentChain(&own);
    return path;
}

}  // namespace

GvSceneInfo::GvSceneInfo() = default;

GvSceneInfo::~GvSceneInfo()
{
    clear(true);
}

GvMFNode* GvSceneInfo::listAt(int32_t index)
{
    GvMFNode* const lists[kListCount] = {
        &timeSensors, &audioNodes, &soundNodes, &tickAgain, &timeDependentNodes, &movieTextures,
        &scripts, &scriptsToInitialize, &scriptsToUnload, &menuSensors, &deviceSensors, &keySensors,
        &mouseSensors, &triggerSensors, &netConnections, &spareNodes, &inlines, &loadSensors,
    };
    return index >= 0 && index < kListCount ? lists[index] : nullptr;
}

void GvSceneInfo::reset()
{
    nodeCount = 0;
    firstBackground.set(nullptr);
    firstFog.set(nullptr);
    firstNavigationInfo.set(nullptr);
    firstWorldInfo.set(nullptr);
    firstCamera.set(nullptr);
    firstViewpoint.set(nullptr);
    firstLight.set(nullptr);
    endCollection();
}

void GvSceneInfo::clear(bool release)
{
    reset();
    if (release) {
        for (int32_t i = 0; i < releasedWithWorld.getCount(); ++i) {
            if (auto* member = dynamic_cast<GvSceneInfoNode*>(releasedWithWorld.get1Value(i)))
                member->worldReleased();
        }
    }
    releasedWithWorld.removeAll();
    if (release && loopNodes.getCount() > 0) {
        // A loop keeps its nodes alive through each other: each lets go of what it holds first.
        for (int32_t i = loopNodes.getCount() - 1; i >= 0; --i) {
            if (GvNode* node = loopNodes.get1Value(i))
                node->disposeChildren();
        }
    }
    loopNodes.removeAll();
    viewpoints.clear();
    viewpointPaths.clear();
    viewpointIndex_.clear();
    viewpointsIndexed_ = 0;
    viewpointMatrices.clear();
    lights.clear();
    lightPaths.clear();
    for (int32_t i = 0; i < kListCount; ++i)
        listAt(i)->removeAll();
    scratch_.clear();
}

const GvPath* GvSceneInfo::findViewpointPath(const GvNode& viewpoint) const
{
    if (viewpointsIndexed_ > viewpoints.size()) {
        viewpointIndex_.clear();
        viewpointsIndexed_ = 0;
    }
    for (; viewpointsIndexed_ < viewpoints.size(); ++viewpointsIndexed_)
        viewpointIndex_.emplace(viewpoints[viewpointsIndexed_].get(), viewpointsIndexed_);
    const auto found = viewpointIndex_.find(&viewpoint);
    if (found == viewpointIndex_.end() || found->second >= viewpointPaths.size())
        return nullptr;
    const GvPath& path = viewpointPaths[found->second];
    return path.isEmpty() ? nullptr : &path;
}

bool GvSceneInfo::hasTimeDependentNodes() const
{
    return audioNodes.getCount() > 0 || soundNodes.getCount() > 0 || timeDependentNodes.getCount() > 0 ||
           movieTextures.getCount() > 0;
}

// Collection.

void GvSceneInfo::beginCollection()
{
    timeDependentMembers_.clear();
    for (int32_t i = 0; i < timeDependentNodes.getCount(); ++i)
        timeDependentMembers_.insert(timeDependentNodes.get1Value(i));
    collecting_ = true;
}

void GvSceneInfo::endCollection()
{
    collecting_ = false;
    timeDependentMembers_.clear();
}

void GvSceneInfo::addTimeDependent(GvNode& node)
{
    if (!collecting_) {
        timeDependentNodes.addUnique(&node);
        return;
    }
    if (timeDependentMembers_.insert(&node).second)
        timeDependentNodes.append(&node);
}

bool GvSceneInfo::collect(GPathTraversal& traversal, GNode& visited, bool loop)
{
    auto* node = rtCast<GvNode>(&visited);
    if (node == nullptr)
        return false;
    const GPathLink* link = traversal.pathTop;
    // A loop is kept in a list only: flag 0x200 (kListedFirst) moves nodes to the front of child lists.
    if (loop)
        (traversal.loopOwner != nullptr ? *traversal.loopOwner : loopNodes).addUnique(node);
    if (traversal.browser != nullptr)
        node->setBrowser(traversal.browser);
    ++nodeCount;

    const Kind kind = kindOf(*node);
    if (collectBindables && traversal.inlineLevel == 0) {
        GvNodeHandle* first = nullptr;
        switch (kind) {
        case Kind::kBackground: first = &firstBackground; break;
        case Kind::kFog: first = &firstFog; break;
        case Kind::kNavigationInfo: first = &firstNavigationInfo; break;
        case Kind::kWorldInfo: first = &firstWorldInfo; break;
        case Kind::kCamera: first = &firstCamera; break;
        default: break;
        }
        if (first != nullptr && !*first)
            first->set(node);
    }

    if (traversal.attributeNesting == 0) {
        if (node->hasFlag(GvNode::kLight)) {
            node->setFlag(GvNode::kRegistered);
            if (lightsItsGroup(link)) {
                lights.emplace_back(node);
                lightPaths.push_back(pathTo(*node, link));
                // The start index marks a light inside a layer or composite texture.
                lightPaths.back().findSubSceneRoot();
                if (!firstLight)
                    firstLight.set(node);
            }
        } else if (kind == Kind::kViewpoint) {
            node->setFlag(GvNode::kRegistered);
            const GvNode* parent = link != nullptr ? link->node : nullptr;
            if (parent == nullptr || !parent->hasFlag(GvNode::kStartsSubScene)) {
                viewpoints.emplace_back(node);
                const Matrix* matrix = traversal.getMatrix();
                viewpointMatrices.push_back(matrix != nullptr ? *matrix : Matrix());
                GvPath path = pathTo(*node, link);
                const bool cut = path.findSubSceneRoot() > 0;
                viewpointPaths.push_back(std::move(path));
                if (!cut && !firstViewpoint)
                    firstViewpoint.set(node);
            }
        } else if (kind == Kind::kViewpointGroup) {
            if (auto* member = dynamic_cast<GvSceneInfoNode*>(node))
                member->addOwnViewpoints(*this, traversal);
        }
    }

    if (kind == Kind::kReleasedWithWorld)
        addReleasedWithWorld(node);
    // A rebuilt list keeps the world's sounds, which register themselves only once.
    if (kind == Kind::kSound) {
        if (!collecting_)
            soundNodes.addUnique(node);
        else if (timeDependentMembers_.insert(node).second)
            soundNodes.append(node);
    }

    // Sounds have a list of their own: a node in two lists would be ticked twice, and each list would take
    // the other's reference for the scene's and never let it go.
    if (isTimeDependentClass(*node) && kind != Kind::kTimeSensor && kind != Kind::kMovieTexture &&
        kind != Kind::kAudio && kind != Kind::kSound) {
        node->setFlag(GvNode::kRegistered);
        addTimeDependent(*node);
    }
    return true;
}

void GvSceneInfo::addSensor(GvNode* node)
{
    if (node == nullptr)
        return;
    GvMFNode* list = nullptr;
    switch (kindOf(*node)) {
    case Kind::kTimeSensor: list = &timeSensors; break;
    case Kind::kMenuSensor: list = &menuSensors; break;
    case Kind::kDeviceSensor: list = &deviceSensors; break;
    case Kind::kKeySensor: list = &keySensors; break;
    case Kind::kMouseSensor: list = &mouseSensors; break;
    case Kind::kTriggerSensor: list = &triggerSensors; break;
    case Kind::kNetConnection: list = &netConnections; break;
    case Kind::kLoadSensor: list = &loadSensors; break;
    default: return;
    }
    node->setFlag(GvNode::kRegistered);
    list->addUnique(node);
}

void GvSceneInfo::addScript(GvNode* node)
{
    if (node == nullptr)
        return;
    scripts.addUnique(node);
    const auto* script = dynamic_cast<const GvScriptControl*>(node);
    if (script != nullptr && script->scriptState() == GvScriptControl::kStateLoaded)
        scriptsToInitialize.addUnique(node);
    node->setFlag(GvNode::kRegistered);
}

void GvSceneInfo::addReleasedWithWorld(GvNode* node)
{
    if (node != nullptr)
        releasedWithWorld.addUnique(node);
}

void GvSceneInfo::addInline(GvNode* node)
{
    if (node == nullptr)
        return;
    inlines.addUnique(node);
    node->setFlag(GvNode::kRegistered);
}

// Per-frame operations.

namespace {

// Moves the list's nodes into holds and empties the list.
void takeAll(GvMFNode& list, std::vector<GvNodeHandle>& holds)
{
    holds.clear();
    holds.reserve(static_cast<size_t>(list.getCount()));
    for (int32_t i = 0; i < list.getCount(); ++i)
        holds.emplace_back(list.get1Value(i));
    list.removeAll();
}

// Lends the record's reused storage to one operation and takes it back afterwards; an operation started
// from inside another gets storage of its own.
class ScratchLoan {
public:
    explicit ScratchLoan(std::vector<GvNodeHandle>& home) : home_(home) { holds.swap(home_); }
    ~ScratchLoan()
    {
        holds.clear();
        if (holds.capacity() > home_.capacity())
            holds.swap(home_);
    }
    ScratchLoan(const ScratchLoan&) = delete;
    ScratchLoan& operator=(const ScratchLoan&) = delete;

    std::vector<GvNodeHandle> holds;

private:
    std::vector<GvNodeHandle>& home_;
};

}  // namespace

bool GvSceneInfo::initializePendingScripts()
{
    ScratchLoan loan(scratch_);
    takeAll(scriptsToInitialize, loan.holds);
    bool ran = false;
    for (const GvNodeHandle& hold : loan.holds) {
        auto* script = dynamic_cast<GvScriptControl*>(hold.get());
        // The hold taken here is one more reference.
        if (script != nullptr && heldElsewhere(hold.get(), 2) &&
            script->scriptState() == GvScriptControl::kStateLoaded) {
            script->initializeScript();
            ran = true;
        }
    }
    return ran;
}

bool GvSceneInfo::unloadPendingScripts()
{
    ScratchLoan loan(scratch_);
    takeAll(scriptsToUnload, loan.holds);
    bool ran = false;
    for (const GvNodeHandle& hold : loan.holds) {
        auto* script = dynamic_cast<GvScriptControl*>(hold.get());
        if (script == nullptr || !heldElsewhere(hold.get(), 2))
            continue;
        const int32_t state = script->scriptState();
        if (state == GvScriptControl::kStateLoaded || state == GvScriptControl::kStateRunning) {
            script->unloadScript();
            ran = true;
        }
    }
    return ran;
}

void GvSceneInfo::tickNodes(double time)
{
    // Nodes a tick adds to tickAgain wait for the next pass.
    ScratchLoan loan(scratch_);
    takeAll(tickAgain, loan.holds);
    for (const GvNodeHandle& hold : loan.holds) {
        if (hold)
            hold->tick(time);
    }
}

void GvSceneInfo::tickTimeSensors(double time)
{
    tickAgain.removeAll();
    for (int32_t i = 0; i < timeSensors.getCount(); ++i) {
        GvNode* sensor = timeSensors.get1Value(i);
        if (!heldElsewhere(sensor))
            continue;
        const GvNodeHandle hold(sensor);
        tickAgain.remove(sensor);
        sensor->tick(time);
    }
    for (int32_t pass = 0; pass < kMaxTickAgainPasses && tickAgain.getCount() > 0; ++pass)
        tickNodes(time);
    timeSensors.removeUnreferenced();
}

bool GvSceneInfo::tickList(GvMFNode& list, double time)
{
    bool changed = false;
    for (int32_t i = 0; i < list.getCount(); ++i) {
        GvNode* node = list.get1Value(i);
        if (!heldElsewhere(node))
            continue;
        const GvNodeHandle hold(node);
        if (node->tick(time) != 0)
            changed = true;
    }
    list.removeUnreferenced();
    return changed;
}

bool GvSceneInfo::tickMovies(double time)
{
    return tickList(movieTextures, time);
}

bool GvSceneInfo::tickSounds(double time)
{
    endCollection();
    bool changed = tickList(soundNodes, time);
    changed = tickList(timeDependentNodes, time) || changed;
    audioNodes.removeUnreferenced();
    return changed;
}

bool GvSceneInfo::updateNetConnections()
{
    bool changed = false;
    for (int32_t i = 0; i < netConnections.getCount(); ++i) {
        GvNode* node = netConnections.get1Value(i);
        auto* connection = dynamic_cast<GvSceneInfoNode*>(node);
        if (connection == nullptr || !heldElsewhere(node))
            continue;
        const GvNodeHandle hold(node);
        if (connection->updateConnection())
            changed = true;
    }
    netConnections.removeUnreferenced();
    return changed;
}

void GvSceneInfo::updateSoundsForFrame(double time)
{
    for (int32_t i = 0; i < soundNodes.getCount(); ++i) {
        GvNode* node = soundNodes.get1Value(i);
        auto* sound = dynamic_cast<GvMediaControl*>(node);
        if (sound == nullptr || !heldElsewhere(node))
            continue;
        const GvNodeHandle hold(node);
        if (time > sound->nextSoundUpdateTime() || !sound->soundStarted())
            sound->updateSound(time);
    }
    audioNodes.removeUnreferenced();
}

void GvSceneInfo::stopMedia()
{
    endCollection();
    for (GvMFNode* list : {&soundNodes, &timeDependentNodes, &movieTextures}) {
        for (int32_t i = 0; i < list->getCount(); ++i) {
            GvNode* node = list->get1Value(i);
            if (auto* media = dynamic_cast<GvMediaControl*>(node); media != nullptr && heldElsewhere(node)) {
                const GvNodeHandle hold(node);
                media->stopMedia();
            }
        }
        list->removeUnreferenced();
    }
}

void GvSceneInfo::setMediaOption(const wchar_t* option)
{
    for (GvMFNode* list : {&movieTextures, &soundNodes}) {
        for (int32_t i = 0; i < list->getCount(); ++i) {
            GvNode* node = list->get1Value(i);
            if (auto* media = dynamic_cast<GvMediaControl*>(node); media != nullptr && heldElsewhere(node)) {
                const GvNodeHandle hold(node);
                media->setMediaOption(option);
            }
        }
    }
    audioNodes.removeUnreferenced();
}

int32_t GvSceneInfo::nextRandom()
{
    // The classic linear congruential sequence, kept per record so that worlds do not share it.
    randomState_ = randomState_ * 1103515245u + 12345u;
    return static_cast<int32_t>((randomState_ / 65536u) % 32768u);
}

void GvSceneInfo::collectUnusedScripts()
{
    const int32_t count = scripts.getCount();
    if (count == 0)
        return;
    int32_t slice = count / 6 >= 11 ? count / 6 : 10;
    const int32_t k = slice * 10 / 100;
    if (k > 0)
        slice += nextRandom() % (2 * k) - k;
    if (count < slice) {
        slice = count;
        scriptSlicePosition = 0;
    } else {
        scriptSlicePosition %= count;
    }

    // Scripts held by the list alone are disposed of; the list is then rebuilt once without them.
    std::vector<bool> disposed;
    for (int32_t n = 0; n < slice; ++n) {
        const int32_t index = (scriptSlicePosition + n) % count;
        GvNode* node = scripts.get1Value(index);
        if (node == nullptr || node->refCount() != 1)
            continue;
        const GvNodeHandle hold(node);
        if (auto* script = dynamic_cast<GvScriptControl*>(node)) {
            const int32_t state = script->scriptState();
            if (state == GvScriptControl::kStateLoaded || state == GvScriptControl::kStateRunning)
                script->unloadScript();
        }
        node->disposeChildren();
        disposed.resize(static_cast<size_t>(count));
        disposed[static_cast<size_t>(index)] = true;
    }
    if (!disposed.empty()) {
        ScratchLoan loan(scratch_);
        for (int32_t i = 0; i < scripts.getCount(); ++i) {
            if (i >= count || !disposed[static_cast<size_t>(i)])
                loan.holds.emplace_back(scripts.get1Value(i));
        }
        scripts.removeAll();
        for (const GvNodeHandle& hold : loan.holds)
            scripts.append(hold.get());
    }
    scriptSlicePosition += slice;
}

int32_t GvSceneInfo::unloadOldInlines(int32_t minimum, int32_t amount, double time)
{
    struct Candidate {
        GvNode* node;
        GvAgingInline* aging;
        double lastUse;
    };
    std::vector<Candidate> candidates;
    for (int32_t i = 0; i < inlines.getCount(); ++i) {
        GvNode* node = inlines.get1Value(i);
        auto* aging = dynamic_cast<GvAgingInline*>(node);
        if (aging == nullptr || !heldElsewhere(node))
            continue;
        if (aging->inlineLoadState() == GvLoadableInline::kContentLoaded && aging->lastUseTime() < time)
            candidates.push_back({node, aging, aging->lastUseTime()});
    }
    const auto count = static_cast<int32_t>(candidates.size());
    if (count == 0 || count < minimum)
        return 0;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.lastUse < b.lastUse; });
    int32_t n = count;
    if (amount < 0)
        n = std::min<int64_t>(count, -static_cast<int64_t>(amount) / 1000);
    else if (amount > 0)
        n = std::min<int64_t>(count, static_cast<int64_t>(count) * amount / 1000);
    for (int32_t i = 0; i < n; ++i) {
        const GvNodeHandle hold(candidates[static_cast<size_t>(i)].node);
        candidates[static_cast<size_t>(i)].aging->unloadInline();
    }
    inlines.removeUnreferenced();
    return n;
}
