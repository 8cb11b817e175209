#pragma once

// What a collaboration client tells its consumer (the world's collaboration node): the connection, the
// login, the other users, chat, the server's announcements and the client's own status texts.

#include "base/GPoint.h"
#include "base/GString.h"
#include "base/Rotation.h"

#include <Poco/UUID.h>

#include <cstdint>
#include <vector>

// A participant as the consumer keeps it; the client only hands these on.
class IColaborateUser {
public:
    virtual ~IColaborateUser() = default;
};

class IColaborateClientEvents {
public:
    // Kinds of onUserRecord.
    static constexpr int32_t kUserJoined = 1;
    static constexpr int32_t kUserLeft = 2;
    static constexpr int32_t kUserDisappeared = 3;
    static constexpr int32_t kUserKicked = 4;
    // Levels of onMessage.
    static constexpr int32_t kLevelError = 2;
    static constexpr int32_t kLevelProgress = 3;

    virtual ~IColaborateClientEvents() = default;

    // After a disconnection the server or an error caused; status as CColaborateClient_impl lists them.
    virtual void onDisconnected(int32_t status) = 0;
    // The login answer; empty texts and session id 0 when refused.
    virtual void onLoginResult(bool accepted, const GString& nickname, int32_t sessionId, const GString& avatar) = 0;
    virtual void onUserPose(int32_t sessionId, const Point3<float>& position, const Rotation& orientation) = 0;
    // Kinds other than joined carry empty texts and a zero pose.
    virtual void onUserRecord(int32_t kind, int32_t sessionId, const GString& nickname, const GString& avatar,
                              const Point3<float>& position, const Rotation& orientation) = 0;
    virtual void onChat(const std::vector<GString>& texts, int32_t sessionId) = 0;
    // The server's attention flag.
    virtual void onAttention() = 0;
    // True once the server's hello is accepted; false when the connection failed or ended.
    virtual void onConnectionStatus(bool connected) = 0;
    virtual void onMessage(int32_t level, bool fromServer, const GString& text) = 0;
    virtual void onAnnouncement(const GString& text, uint16_t number, const Poco::UUID& id) = 0;
    virtual IColaborateUser* findUser(int32_t sessionId) = 0;
    virtual IColaborateUser* getOwnUser() = 0;
};
