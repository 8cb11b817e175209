#pragma once

// The NetConnection node: a connection to a server that a world names (address, port, protocol). Every
// frame one step of its state machine connects, notices failures, retries after a growing wait and tells
// "isActive", the stream endpoints registered with it and its collaboration node what happened. Protocols 1
// (TCP) and 3 (collaboration) connect only to a host:port listed in the setting "Network.allowedHosts"
// (blank-separated, empty by default); any other stays idle, reported once. For the collaboration protocol
// the node is the client's directory of stream endpoints.

#include <cstdint>
#include <map>
#include <vector>

#include "net/CColaborateClient_impl.h"
#include "net/CHttpConnection_impl.h"
#include "net/CTcpConnection_impl.h"
#include "net/CUdpConnection_impl.h"
#include "net/IStreamerList.h"
#include "nodes/time/GvSensor.h"
#include "traversal/GvSceneInfoNode.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvTimeFields.h"

class GvNetConnection : public GvSensor, public GvSceneInfoNode, public IStreamerList {
    RT_DECLARE_TYPE(GvNetConnection);
    GV_DECLARE_FIELD_TABLE();

    // States.
    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kConnecting = 1;
    static constexpr int32_t kConnected = 2;
    static constexpr int32_t kFailed = 3;
    static constexpr int32_t kDisconnected = 4;
    static constexpr int32_t kLoggedIn = 5;
    // Protocols.
    static constexpr int32_t kHttp = 0;
    static constexpr int32_t kTcp = 1;
    static constexpr int32_t kUdp = 2;
    static constexpr int32_t kCollaboration = 3;
    // Seconds between attempts after a failed or dropped connection: a step longer each time up to the
    // most, and back to none once a connection held for the most.
    static constexpr double kBackOffStep = 5.0;
    static constexpr double kMaxBackOff = 60.0;

    // What the node tells the stream endpoints registered with it (the event stream sensors).
    class Endpoint {
    public:
        // 0 gone, 1 connected, 2 logged in.
        virtual void setConnectionState(int32_t state) = 0;
        virtual IStreamer* streamer() = 0;

    protected:
        ~Endpoint() = default;
    };
    // And its collaboration node, when the connection is ready.
    class Consumer {
    public:
        virtual void attachClient() = 0;

    protected:
        ~Consumer() = default;
    };

    GvNetConnection();
    ~GvNetConnection() override;

    int32_t state() const { return state_; }
    bool isLoggedIn() const { return loggedIn_; }
    CColaborateClient_impl* collaborationClient() const { return client_.get(); }
    void setConsumer(Consumer* consumer) { consumer_ = consumer; }
    Consumer* consumer() const { return consumer_; }

    void registerStreamer(const GString& stream, Endpoint* endpoint);
    void unregisterStreamer(const GString& stream, Endpoint* endpoint);

    // IStreamerList.
    void findStreamers(const GString& stream, std::vector<Entry>& out) override;

    // GvSceneInfoNode: one step of the state machine each frame.
    Kind sceneInfoKind() const override { return Kind::kNetConnection; }
    bool updateConnection() override;

    GvMFString address;
    GvSFInt32 port;
    GvSFTime timeOut;
    GvSFInt32 protocol;
    GvSFBool secure;

private:
    void startAttempt();
    // Lengthens the wait before the next attempt, with one line saying what happened (what: "failed",
    // "dropped") and the wait.
    void backOffAfter(const wchar_t* what);
    // Whether the settings list host:port for this world to connect to; reports a refusal once.
    bool hostAllowed(const GString& host, int32_t port);
    void notify(int32_t state);
    void setActiveState(bool active) { setActive(active); }

    int32_t state_ = kIdle;
    bool loggedIn_ = false;
    bool refusalReported_ = false;
    ComRef<CTcpConnection_impl> tcp_;
    ComRef<CUdpConnection_impl> udp_;
    ComRef<CHttpConnection_impl> http_;
    ComRef<CColaborateClient_impl> client_;
    std::map<std::wstring, std::vector<Endpoint*>> registry_;
    Consumer* consumer_ = nullptr;
    // World time of the last attempt; -1 before the first.
    double lastAttempt_ = -1;
    double backOff_ = 0;
    double connectedAt_ = 0;
};
