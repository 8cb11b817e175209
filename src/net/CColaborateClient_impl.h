#pragma once

// The client side of the collaboration protocol: it connects to a server over TCP, says hello, logs in,
// keeps the connection alive, streams the own pose and chat, sends and receives stream events and locks,
// and turns what the server sends into calls on its consumer and on the streamers its directory names. It
// has no thread: its owner calls process once per frame. A client needs the wire keys to connect; without
// them connect fails as if no connection could be made.

#include "net/CColaborateClientCore.h"
#include "net/CDummyEventConsumer.h"
#include "net/CFrameDecoder.h"
#include "net/CInputAssocs.h"
#include "net/COutputAssocs.h"
#include "net/CScaledAxis.h"
#include "net/CTcpConnection_impl.h"
#include "net/CTokenList.h"
#include "net/CWireCipher.h"

#include <Poco/Timespan.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <vector>

class CMessageReader;
class CMessageWriter;

// What a client takes from its host: the clock and the seed of its random draws (tests set both) and the
// send timeout of its connection.
struct CClientEnvironment {
    // Microseconds since 1970; Poco's Timestamp when empty.
    std::function<int64_t()> clock;
    // 0 draws a seed from the system.
    uint32_t seed = 0;
    Poco::Timespan sendTimeout{5, 0};
    // Takes (and, given a negative count, gives back) the bytes of the token names a server has the client
    // keep; a definition that does not fit is a protocol error. Empty for no budget but the list's own.
    std::function<bool(int64_t)> charge;
};

class CColaborateClient_impl final : public CColaborateClientCore {
public:
    // Disconnection statuses (onDisconnected).
    static constexpr int32_t kStatusServerClosed = 1;
    static constexpr int32_t kStatusServerQuit = 2;
    static constexpr int32_t kStatusProtocolError = 3;
    static constexpr int32_t kStatusNetworkError = 4;
    static constexpr int32_t kStatusTooLong = 5;
    static constexpr int32_t kStatusClosedInFrame = 6;
    static constexpr int32_t kStatusServerFull = 7;
    static constexpr int32_t kStatusEmptyRun = 8;
    // The protocol version sent in the hello, and the pose throttle's interval.
    static constexpr uint8_t kProtocolVersion = 4;
    static constexpr int64_t kPoseIntervalMicroseconds = 30000;

    static ComRef<CColaborateClient_impl> create(std::optional<CCipherKeys> keys, CClientEnvironment environment = {});
    ~CColaborateClient_impl() override;

    void setEventConsumer(IColaborateClientEvents* consumer) override;
    void setStreamDirectory(IStreamerList* directory) override { directory_ = directory; }
    void connect(const wchar_t* host, int32_t port) override;
    void disconnect() override { closeConnection(true); }
    int32_t getState() override;
    GString getHost() override;
    int32_t getPort() override;
    void setCredentials(const wchar_t* first, const wchar_t* second, const wchar_t* third) override;
    void logout() override { closeConnection(true); }
    void sendChat(const std::vector<GString>& texts) override;
    void setPose(const Point3<float>& position, const Rotation& orientation) override;
    bool sendEvent(const GString& stream, const GString& field, const CFieldValue& value) override;
    uint16_t requestLock(const GString& stream, bool strong, IStreamer* streamer, int32_t index) override;
    void releaseLock(const GString& stream) override;
    void cancelLockRequest(uint16_t handle) override;
    void subscribe(const GString& stream) override;
    void setSceneName(const wchar_t* name) override { sceneName_ = name; }
    bool process() override;
    void breakOut() override { breakOut_ = true; }
    int32_t getSessionId() override { return sessionId_; }
    IColaborateUser* findUser(int32_t sessionId) override { return consumer_->findUser(sessionId); }
    IColaborateUser* getOwnUser() override { return consumer_->getOwnUser(); }

    // Reads one value as received messages carry it (the server's protocol version decides raw bytes).
    bool decodeValue(CMessageReader& reader, CFieldValue& value) const;
    // Bytes as if read from the connection: framed, deciphered and handled as process does. The fuzz
    // target feeds the client this way.
    void acceptReceivedBytes(const uint8_t* bytes, size_t count);
    // One deciphered message (type byte and body) handled as if a frame had carried it.
    void acceptMessage(const uint8_t* bytes, size_t count);
    // Whether login texts are still held (they are wiped once sent or on disconnection).
    bool holdsCredentials() const { return credentialsPending_; }

private:
    struct LockRequest {
        IStreamer* streamer = nullptr;
        int32_t index = 0;
        bool answered = false;
    };
    // The own reference taken while the client calls out: a consumer may drop the last one meanwhile.
    class KeepAlive;

    CColaborateClient_impl(std::optional<CCipherKeys> keys, CClientEnvironment environment);

    int64_t now() const;
    void report(int32_t level, const wchar_t* text);
    void pollConnect();
    void closeConnection(bool quit);
    void failWithStatus(int32_t status);
    void wipeCredentials();
    // Frames and writes a finished message; false when it was not sent (the reason is reported).
    bool sendMessage(CMessageWriter& writer, bool failOnError = true);
    void sendHello();
    void sendLogin();
    void sendPose();
    void sendPoseIfDue();
    void sendKeepAlive();
    void receive();
    void drainQueue();
    void dispatch(CMessageReader& reader);
    void handleHello(CMessageReader& reader);
    void handleLoginAnswer(CMessageReader& reader);
    void handleUserRecords(CMessageReader& reader);
    void handleUserPoses(CMessageReader& reader);
    void handleChat(CMessageReader& reader);
    void handleTokenDefinitions(CMessageReader& reader);
    void handleEvent(CMessageReader& reader);
    void handleLock(CMessageReader& reader);
    void handleLockOwners(CMessageReader& reader);
    void handleSnapshot(CMessageReader& reader);
    void handleAnnouncement(CMessageReader& reader);
    void handleQuit(CMessageReader& reader);
    // Every streamer of stream, from the directory (none without one).
    std::vector<std::pair<IStreamer*, int32_t>> streamersOf(const GString& stream);
    void tellLockOwner(const GString& stream, int32_t owner);
    void trimLockRequests();
    bool sendsInState() const;
    CPose readPose(CMessageReader& reader);

    int32_t state_ = kIdle;
    int32_t sessionId_ = 0;
    int32_t serverVersion_ = 0;
    GString sceneName_;
    std::optional<CCipherKeys> keys_;

    CFrameDecoder decoder_;
    std::unique_ptr<std::array<uint8_t, kMaxWireFrame>> sendBuffer_;
    std::deque<CIncoming> queue_;

    CDummyEventConsumer dummy_;
    IColaborateClientEvents* consumer_ = &dummy_;
    IStreamerList* directory_ = nullptr;
    ComRef<CTcpConnection_impl> connection_;
    GString host_;
    int32_t port_ = 0;

    CPose pose_;
    int64_t poseDeadline_ = 0;
    bool posePending_ = false;

    CTokenList tokens_;
    CInputAssocs tableA_{tokens_};
    CInputAssocs tableB_{tokens_};
    COutputAssocs output_{tokens_};
    bool firstMessage_ = true;
    // Counts closes: a handler stops delivering once a callback has closed the connection under it.
    uint64_t generation_ = 0;

    bool halted_ = false;
    bool breakOut_ = false;
    bool helloSent_ = false;
    bool credentialsPending_ = false;
    // Each text with its terminator, so that the wipe covers it too.
    std::array<std::vector<wchar_t>, 3> credentials_;

    std::vector<LockRequest> lockRequests_;
    int64_t keepAliveStamp_ = 0;
    double keepAliveInterval_ = 0;

    std::function<int64_t()> clock_;
    Poco::Timespan sendTimeout_;
    std::mt19937 random_;
};
