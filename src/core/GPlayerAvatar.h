#pragma once

// The user's own avatar: binding a node tree as the avatar (wrapped into a Transform and a Switch where it
// cannot be moved or hidden itself), its size for navigation, its gestures and notifications, loading it
// from a URL and showing or hiding it.

#include <array>
#include <cstdint>

#include "base/GString.h"
#include "core/GAvatarBinding.h"

class GPlayer;
class GvMFNode;
class GvNode;

class GPlayerAvatar {
public:
    explicit GPlayerAvatar(GPlayer& player);
    GPlayerAvatar(const GPlayerAvatar&) = delete;
    GPlayerAvatar& operator=(const GPlayerAvatar&) = delete;

    const GAvatarBinding& binding() const { return binding_; }
    bool isShown() const { return shown_; }

    // Binds the node as the avatar, or unbinds the bound one without a node.
    void setMyAvatarNode(GvNode* node);
    // -1 without a world; otherwise asks for the avatar from url, falling back to the default avatar file,
    // and answers 1.
    int32_t loadMyAvatar(const GString& url);
    // Shows or hides the avatar, binding or loading it when needed; whether it is shown afterwards.
    bool showMyAvatar(bool on);
    // The browser's time to the node's eventIn; nothing without a node or with a negative index.
    void sendAvatarTimeEvent(GvNode* node, int32_t index);

    // The Browser eventIns.
    void setMyAvatarNodes(const GvMFNode& nodes);
    void setMyAvatarUrl(const GString& url);
    void setMyAvatarGesture(int32_t gesture);
    // A world that starts in the third-person view gets the avatar again.
    void worldStarted();

private:
    enum Notification { kEnterWorld, kLeaveWorld, kNotificationCount = 11 };

    // The nodes of url, else of the default avatar file, go to the Browser's "set_myAvatarNodes".
    void requestAvatar(const GString& url);
    // The avatar's size from its "avatarSize" output, else from its box when it was wrapped.
    void takeAvatarSize(GvNode& node, bool ownPosition);
    // Avatar follow is on while an avatar is bound and shown.
    void updateFollow();

    GPlayer& player_;
    GAvatarBinding binding_;
    std::array<int32_t, kNotificationCount> notifications_;
    bool shown_ = false;
};
