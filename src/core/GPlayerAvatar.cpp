#include "core/GPlayerAvatar.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "base/BBox.h"
#include "core/GPlayer.h"
#include "core/GPlayerOptions.h"
#include "core/GViewpointBinding.h"
#include "core/GWorldServices.h"
#include "nodes/grouping/GvAvatar.h"
#include "nodes/grouping/GvSwitch.h"
#include "nodes/grouping/GvTransform.h"
#include "traversal/GCamera.h"
#include "traversal/GvSceneInfo.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvProto.h"
#include "vrml/GvRouteConnection.h"
#include "vrml/GvScene.h"

namespace {

int32_t eventInOf(GvNode& node, const wchar_t* name, const RTTypeInfo& type)
{
    const GvFieldTable* table = node.getFieldTable();
    return table != nullptr ? table->findEventInOfType(name, type) : -1;
}

void sendTo(GvNode* node, int32_t index, GvField& value)
{
    if (node != nullptr && index >= 0)
        sendEventIn(&value, node, index);
}

void sendChoice(GvNode* node, int32_t index, int32_t choice)
{
    GvSFInt32 value;
    value.setValue(choice);
    sendTo(node, index, value);
}

}  // namespace

GPlayerAvatar::GPlayerAvatar(GPlayer& player) : player_(player)
{
    notifications_.fill(-1);
}

void GPlayerAvatar::sendAvatarTimeEvent(GvNode* node, int32_t index)
{
    GvSFTime now;
    now.setValue(player_.getTime());
    sendTo(node, index, now);
}

void GPlayerAvatar::setMyAvatarNode(GvNode* node)
{
    // The node may be held only by the lists it is taken from below.
    const GvNodeHandle hold(node);
    GvScene* world = player_.getScene();
    if (GvNode* bound = player_.boundAvatar.getValue()) {
        sendAvatarTimeEvent(binding_.eventNode.get(), notifications_[kLeaveWorld]);
        if (world != nullptr) {
            world->removeRootNode(bound);
            if (binding_.gestureRoute)
                world->deleteRouteNode(static_cast<GvRoute*>(binding_.gestureRoute.get()));
        }
        player_.setRedraw();
    }
    binding_ = GAvatarBinding();
    notifications_.fill(-1);
    if (node == nullptr) {
        player_.boundAvatar.setValue(nullptr);
        shown_ = false;
        updateFollow();
        return;
    }

    const RTTypeInfo& vector = GvSFVec3f::rtTypeInfo;
    const auto takeTransform = [&](GvNode& target) {
        binding_.transformNode.set(&target);
        binding_.translationIndex = eventInOf(target, L"set_translation", vector);
        if (binding_.translationIndex < 0)
            binding_.translationIndex = eventInOf(target, L"set_position", vector);
        binding_.scaleIndex = eventInOf(target, L"set_scale", vector);
        binding_.rotationIndex = eventInOf(target, L"set_rotation", GvSFRotation::rtTypeInfo);
    };
    takeTransform(*node);
    const bool ownPosition = binding_.translationIndex >= 0;
    GvNodeHandle top(node);
    if (binding_.translationIndex < 0 || binding_.rotationIndex < 0) {
        GvNodeHandle wrapper(new GvTransform);
        wrapper->setBrowser(&player_);
        static_cast<GvTransform&>(*wrapper).children.append(node);
        if (world != nullptr)
            world->removeRootNode(node);
        takeTransform(*wrapper);
        top = wrapper;
    }
    binding_.whichChoiceIndex = eventInOf(*node, L"set_whichChoice", GvSFInt32::rtTypeInfo);
    if (binding_.whichChoiceIndex >= 0) {
        binding_.switchNode.set(node);
    } else {
        GvNodeHandle chooser(new GvSwitch);
        chooser->setBrowser(&player_);
        const int32_t choiceIndex = eventInOf(*chooser, L"set_whichChoice", GvSFInt32::rtTypeInfo);
        sendChoice(chooser.get(), choiceIndex, 0);
        static_cast<GvSwitch&>(*chooser).choice.append(top.get());
        if (world != nullptr)
            world->removeRootNode(node);
        binding_.switchNode = chooser;
        binding_.whichChoiceIndex = choiceIndex;
        top = chooser;
    }

    binding_.eventNode.set(node);
    for (int32_t i = 0; i < kNotificationCount; ++i)
        notifications_[static_cast<size_t>(i)] = eventInOf(*node, GvAvatar::kEventInputNames[i], GvSFTime::rtTypeInfo);

    player_.worldServices().loadInlinesOfNode(node);
    if (GvSceneInfo* info = player_.getSceneInfo(false))
        info->initializePendingScripts();

    binding_.gestureNode.set(node);
    binding_.gestureIndex = eventInOf(*node, L"set_gesture", GvSFInt32::rtTypeInfo);
    takeAvatarSize(*node, ownPosition);
    GvAvatar::findNumberedGestures(*node, binding_.gestureIndices);

    shown_ = binding_.translationIndex >= 0;
    if (shown_) {
        sendTo(node, eventInOf(*node, L"set_url", GvSFString::rtTypeInfo), player_.myAvatarURL);
        sendTo(node, eventInOf(*node, L"set_nickname", GvSFString::rtTypeInfo), player_.myAvatarName);
        GvSFBool pilot;
        pilot.setValue(true);
        sendTo(node, eventInOf(*node, L"set_isPilot", GvSFBool::rtTypeInfo), pilot);
        GvSFVec3f eye;
        eye.setValue(player_.getWorldCamera().eye);
        sendTo(binding_.transformNode.get(), binding_.translationIndex, eye);

        const GvFieldTable* table = node->getFieldTable();
        binding_.gestureChangedIndex =
            table != nullptr ? table->findEventOutOfType(L"gesture_changed", GvSFInt32::rtTypeInfo) : -1;
        if (binding_.gestureChangedIndex >= 0 && world != nullptr) {
            GvNodeHandle route(new GvRoute);
            static_cast<GvRoute&>(*route).set(node, binding_.gestureChangedIndex, &player_,
                                              player_.getFieldTable()->indexOf(L"myAvatarGesture"));
            if (world->addRouteNode(static_cast<GvRoute*>(route.get()), false))
                binding_.gestureRoute = route;
        }
        if (player_.options().addAvatarTopLevel && world != nullptr)
            world->addRootNode(top.get());
        sendAvatarTimeEvent(node, notifications_[kEnterWorld]);
    }

    player_.boundAvatar.setValue(top.get());
    player_.getNavigationCamera().invalidate();
    player_.setRedraw();
    updateFollow();
}

void GPlayerAvatar::takeAvatarSize(GvNode& node, bool ownPosition)
{
    const GvFieldTable* table = node.getFieldTable();
    binding_.avatarSizeIndex = table != nullptr ? table->findEventOut(L"avatarSize", false) : -1;
    GViewpointBinding& sizes = player_.binding();
    if (binding_.avatarSizeIndex >= 0) {
        if (auto* given = rtCast<GvMFFloat>(node.getField(binding_.avatarSizeIndex)))
            player_.myAvatarAvatarSize.copyFrom(*given);
        else
            player_.myAvatarAvatarSize.setCount(0);
        player_.myAvatarAvatarSize.touch();
        const GvMFFloat& values = player_.myAvatarAvatarSize;
        if (values.getCount() > 0)
            sizes.collisionDistance = sizes.collisionDistanceLocal = values[0];
        if (values.getCount() > 1)
            sizes.avatarHeight = sizes.avatarHeightLocal = values[1];
        if (values.getCount() > 2)
            sizes.stepHeight = sizes.stepHeightLocal = values[2];
        return;
    }
    BBox box;
    if (ownPosition || !player_.computeBBox(node, box, false) || box.isEmpty())
        return;
    if (box.minimum.y < 0.0f)
        sizes.avatarHeight = sizes.avatarHeightLocal = -box.minimum.y;
    const float width = box.maximum.x - box.minimum.x;
    const float depth = box.maximum.z - box.minimum.z;
    sizes.collisionDistance = sizes.collisionDistanceLocal =
        std::max(sizes.collisionDistance, 0.55f * std::sqrt(width * width + depth * depth));
}

void GPlayerAvatar::requestAvatar(const GString& url)
{
    GvMFString urls;
    for (const GString* each : std::initializer_list<const GString*>{&url, &player_.options().defaultAvatarUrl}) {
        if (!each->isEmpty())
            urls.appendWithoutTouch(*each);
    }
    player_.createVrmlFromURL(urls, &player_, L"set_myAvatarNodes", nullptr);
}

int32_t GPlayerAvatar::loadMyAvatar(const GString& url)
{
    if (player_.getScene() == nullptr)
        return -1;
    requestAvatar(url);
    return 1;
}

bool GPlayerAvatar::showMyAvatar(bool on)
{
    GvNode* avatar = player_.myAvatar.getValue();
    // The switch found belongs to the avatar bound last, which need not be the one asked for now.
    if (avatar != nullptr && binding_.whichChoiceIndex >= 0 && binding_.eventNode.get() == avatar) {
        shown_ = on;
        sendChoice(binding_.switchNode.get(), binding_.whichChoiceIndex, on ? 0 : -1);
    } else if (on) {
        if (avatar == nullptr)
            loadMyAvatar(player_.myAvatarURL.getValue());
        else
            setMyAvatarNode(avatar);
    } else if (shown_) {
        shown_ = false;
        setMyAvatarNode(nullptr);
    }
    updateFollow();
    return shown_;
}

void GPlayerAvatar::setMyAvatarNodes(const GvMFNode& nodes)
{
    for (int32_t i = 0; i < nodes.getCount(); ++i) {
        GvNode* node = nodes.get1Value(i);
        if (node == nullptr || GvAvatar::isFigureSetting(*node))
            continue;
        player_.myAvatar.setValue(node);
        if (shown_ || player_.isThirdPersonView())
            setMyAvatarNode(node);
        return;
    }
}

void GPlayerAvatar::setMyAvatarUrl(const GString& url)
{
    player_.myAvatarURL.setValue(url);
    requestAvatar(url);
}

void GPlayerAvatar::setMyAvatarGesture(int32_t gesture)
{
    GvNode* node = binding_.gestureNode.get();
    if (node == nullptr)
        return;
    const std::vector<int32_t>& numbered = binding_.gestureIndices;
    if (gesture >= 0 && static_cast<size_t>(gesture) < numbered.size() && numbered[static_cast<size_t>(gesture)] >= 0) {
        sendAvatarTimeEvent(node, numbered[static_cast<size_t>(gesture)]);
        return;
    }
    GvSFInt32 value;
    value.setValue(gesture);
    sendTo(node, binding_.gestureIndex, value);
}

void GPlayerAvatar::worldStarted()
{
    // Without an avatar to show again the view stays as the world set it (a Camera's offset).
    GvNode* avatar = player_.myAvatar.getValue();
    if (!player_.isThirdPersonView() || avatar == nullptr)
        return;
    setMyAvatarNode(avatar);
    player_.setThirdPersonView(shown_);
}

void GPlayerAvatar::updateFollow()
{
    GPlayerOptions& options = player_.options();
    options.avatarFollow = options.avatarFollowOrientation = shown_ && player_.boundAvatar.getValue() != nullptr;
}
