#pragma once

// The collaboration client as its owners see it. Owners hold it by reference count and call process every
// frame while it answers true; everything, the callbacks included, runs on the owner's thread.

#include "base/GPoint.h"
#include "base/GString.h"
#include "base/Rotation.h"
#include "net/CRefCountible.h"

#include <cstdint>
#include <vector>

struct CFieldValue;
class IColaborateClientEvents;
class IColaborateUser;
class IStreamer;
class IStreamerList;

class CColaborateClientCore : public CRefCountible {
public:
    // States.
    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kConnecting = 1;
    static constexpr int32_t kConnected = 2;
    static constexpr int32_t kFailed = 3;
    static constexpr int32_t kReadyToLogin = 4;
    static constexpr int32_t kLoginSent = 5;
    static constexpr int32_t kLoggedIn = 6;

    // Null restores the do-nothing consumer.
    virtual void setEventConsumer(IColaborateClientEvents* consumer) = 0;
    virtual void setStreamDirectory(IStreamerList* directory) = 0;
    virtual void connect(const wchar_t* host, int32_t port) = 0;
    // Closes the connection, saying goodbye when it is established.
    virtual void disconnect() = 0;
    virtual int32_t getState() = 0;
    virtual GString getHost() = 0;
    virtual int32_t getPort() = 0;
    // Kept for the login after the server's hello, or sent at once when ready to log in.
    virtual void setCredentials(const wchar_t* first, const wchar_t* second, const wchar_t* third) = 0;
    virtual void logout() = 0;
    // Logged in only: the texts joined into one chat message.
    virtual void sendChat(const std::vector<GString>& texts) = 0;
    virtual void setPose(const Point3<float>& position, const Rotation& orientation) = 0;
    // Logged in only; false when the value or a name cannot be sent.
    virtual bool sendEvent(const GString& stream, const GString& field, const CFieldValue& value) = 0;
    // The request handle, 0 when refused (no handle left).
    virtual uint16_t requestLock(const GString& stream, bool strong, IStreamer* streamer, int32_t index) = 0;
    virtual void releaseLock(const GString& stream) = 0;
    // The answer to handle then reaches nobody.
    virtual void cancelLockRequest(uint16_t handle) = 0;
    virtual void subscribe(const GString& stream) = 0;
    virtual void setSceneName(const wchar_t* name) = 0;
    virtual bool process() = 0;
    // The running pass stops handling queued messages and answers true.
    virtual void breakOut() = 0;
    virtual int32_t getSessionId() = 0;
    virtual IColaborateUser* findUser(int32_t sessionId) = 0;
    virtual IColaborateUser* getOwnUser() = 0;
};
