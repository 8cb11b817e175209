/*
 * Runs a connection to a server as a state machine that moves one step per updateConnection call.
 * From idle, startAttempt checks the fields, the wait and the allowed hosts, then opens an HTTP,
 * TCP, UDP or collaboration connection. Later steps poll the TCP connection or the collaboration
 * client and turn what they find into isActive and calls to the consumer and the registered
 * endpoints. Endpoints are kept by stream name, and the collaboration client looks them up through
 * findStreamers. Endpoints and consumer are plain pointers the node does not own, so both must
 * detach before they are destroyed.
 */
#include "nodes/networking/GvNetConnection.h"

#include <Poco/Util/AbstractConfiguration.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "io/GReporter.h"
#include "net/CWireCipher.h"
#include "net/CWireText.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvBudgetCharge.h"
#include "vrml/GvCollaborationHost.h"

RT_DEFINE_TYPE(GvNetConnection, GvSensor)
GV_DEFINE_FIELD_TABLE(GvNetConnection)

namespace {

GvCollaborationHost* collaborationHostOf(GvBrowserServices* browser)
{
    GvWorldServices* world = browser != nullptr ? browser->getWorldServices() : nullptr;
    return world != nullptr ? world->collaborationHost() : nullptr;
}

}  // namespace

GvNetConnection::GvNetConnection()
{
    address.setValue(GString(L"localhost"));
    address.setDefault(true);
    secure.setValue(true);
    secure.setDefault(true);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"enabled", enabled, kExposed);
    table.addField(L"address", address, kExposed);
    table.addField(L"port", port, kExposed);
    table.addField(L"timeOut", timeOut, kExposed);
    table.addField(L"protocol", protocol, kExposed);
    table.addField(L"secure", secure, kExposed);
    table.addField(L"isActive", isActive, GvFieldEntry::kEventOut);
    addMetadataField(table, metadata);
}

GvNetConnection::~GvNetConnection()
{
    // A collaboration node or sensor may still hold the client: it must not find this node through it.
    if (client_)
        client_.get()->setStreamDirectory(nullptr);
}

// An endpoint may arrive long after the connection came up, so it is told the current state at
// once rather than at the next change. While the node is idle, connecting or disconnected it is
// told nothing.
void GvNetConnection::registerStreamer(const GString& stream, Endpoint* endpoint)
{
    if (endpoint == nullptr)
        return;
    std::vector<Endpoint*>& endpoints = registry_[stream.text()];
    // An endpoint is listed once per stream, so one notify cannot reach it twice through the same
    // name.
    if (std::find(endpoints.begin(), endpoints.end(), endpoint) == endpoints.end())
        endpoints.push_back(endpoint);
    switch (state_) {
    case kConnected: endpoint->setConnectionState(1); break;
    case kFailed: endpoint->setConnectionState(0); break;
    case kLoggedIn: endpoint->setConnectionState(2); break;
    default: break;
    }
}

void GvNetConnection::unregisterStreamer(const GString& stream, Endpoint* endpoint)
{
    const auto found = registry_.find(stream.text());
    if (found == registry_.end())
        return;
    std::vector<Endpoint*>& endpoints = found->second;
    endpoints.erase(std::remove(endpoints.begin(), endpoints.end(), endpoint), endpoints.end());
    // The name goes with its last endpoint, so the map holds only streams somebody listens to.
    if (endpoints.empty())
        registry_.erase(found);
}

void GvNetConnection::findStreamers(const GString& stream, std::vector<Entry>& out)
{
    const auto found = registry_.find(stream.text());
    if (found == registry_.end())
        return;
    // Adds to what the caller already has in out, in the order of registration.
    for (Endpoint* endpoint : found->second)
        out.emplace_back(endpoint->streamer(), 0);
}

void GvNetConnection::notify(int32_t state)
{
    // A copy: an endpoint may register or leave while it is told.
    std::vector<Endpoint*> endpoints;
    // An endpoint registered under two streams is in the copy twice and is told twice.
    for (const auto& [name, registered] : registry_)
        endpoints.insert(endpoints.end(), registered.begin(), registered.end());
    for (Endpoint* endpoint : endpoints)
        endpoint->setConnectionState(state);
}

bool GvNetConnection::hostAllowed(const GString& host, int32_t portNumber)
{
    GvCollaborationHost* collaboration = collaborationHostOf(getBrowser());
    const Poco::Util::AbstractConfiguration* settings = collaboration != nullptr ? collaboration->settings() : nullptr;
    std::string wanted;
    // A host name that cannot be turned into UTF-8 matches no entry and is refused.
    if (utf8FromWide(host.text(), wanted)) {
        wanted += ":" + std::to_string(portNumber);
        std::istringstream listed(settings != nullptr ? settings->getString("Network.allowedHosts", "") : "");
        for (std::string entry; listed >> entry;) {
            // The whole entry has to match, port included: "localhost" with port 8080 is found as
            // "localhost:8080", not as "localhost" or "localhost:80".
            if (entry == wanted)
                return true;
        }
    }
    // After a refusal the node stays idle and asks again on its next step, so without the flag
    // this error would be written every frame.
    if (!refusalReported_) {
        refusalReported_ = true;
        reportError(getBrowser() != nullptr ? getBrowser()->getReporter() : nullptr, L"NetConnection: %s:%d is not listed in the setting Network.allowedHosts; not connected",
                    host.text(), portNumber);
    }
    return false;
}

void GvNetConnection::startAttempt()
{
    // Without an address or a port the node just stays idle and looks again on the next step, so
    // filling in the fields later is enough to start it.
    if (!enabled.getValue() || address.getCount() == 0 || port.getValue() == 0)
        return;
    const GString host = address[0];
    const int32_t portNumber = port.getValue();
    // After a failed or dropped connection the next attempt waits; timeOut may lengthen the wait, never
    // shorten it.
    const double now = getTime();
    const bool waits = protocol.getValue() == kTcp || protocol.getValue() == kCollaboration;
    // The wait counts from the start of the last attempt and the longer of the two times wins.
    // With timeOut 0 and a first failure (backOff_ 5) the next attempt comes once more than 5 s
    // have passed; with timeOut 20 it takes more than 20 s.
    if (waits && lastAttempt_ >= 0 && now - lastAttempt_ <= std::max(timeOut.getValue(), backOff_))
        return;
    switch (protocol.getValue()) {
    // HTTP and UDP have no connecting phase here: making the object is enough to count as
    // connected, and no attempt time is noted.
    case kHttp:
        http_ = makeCounted<CHttpConnection_impl>();
        state_ = kConnected;
        return;
    case kUdp:
        udp_ = makeCounted<CUdpConnection_impl>();
        state_ = kConnected;
        return;
    case kTcp:
        if (!hostAllowed(host, portNumber))
            return;
        tcp_ = createTcpConnection();
        tcp_.get()->connect(host.text(), portNumber);
        state_ = kConnecting;
        lastAttempt_ = now;
        return;
    case kCollaboration: {
        if (!hostAllowed(host, portNumber))
            return;
        // The client is made once and used again for every later attempt, while TCP gets a new
        // connection object each time.
        if (!client_) {
            GvCollaborationHost* collaboration = collaborationHostOf(getBrowser());
            const Poco::Util::AbstractConfiguration* settings =
                collaboration != nullptr ? collaboration->settings() : nullptr;
            // What a server has the client keep counts against the world's budget.
            CClientEnvironment environment;
            if (std::shared_ptr<GvMemoryBudget> budget = gvWorldBudget(getBrowser())) {
                // The lambda holds its own reference to the budget, so the budget lasts as long as
                // the client can still charge it. A negative amount gives bytes back: -100
                // releases 100 and cannot fail.
                environment.charge = [budget](int64_t bytes) {
                    if (bytes >= 0)
                        return budget->charge(bytes);
                    budget->release(-bytes);
                    return true;
                };
            }
            client_ = CColaborateClient_impl::create(
                settings != nullptr ? readCollaborationKeys(*settings) : std::nullopt, std::move(environment));
        }
        client_.get()->setStreamDirectory(this);
        client_.get()->connect(host.text(), portNumber);
        state_ = kConnecting;
        lastAttempt_ = now;
        return;
    }
    default: return;
    }
}

void GvNetConnection::backOffAfter(const wchar_t* what)
{
    // Successive failures give 5, 10, 15 and so on; the twelfth reaches 60, where it stays.
    backOff_ = std::min(backOff_ + kBackOffStep, kMaxBackOff);
    GvBrowserServices* browser = getBrowser();
    const GString host = address.getCount() > 0 ? address[0] : GString();
    reportWarning(browser != nullptr ? browser->getReporter() : nullptr,
                  L"NetConnection: the connection to %s:%d %s; the next attempt in %d s", host.text(),
                  int(port.getValue()), what, int(std::max(timeOut.getValue(), backOff_)));
}

bool GvNetConnection::updateConnection()
{
    const int32_t before = state_;
    const bool wasActive = isActive.getValue();
    switch (state_) {
    case kIdle: startAttempt(); break;
    case kConnecting:
        // Once a collaboration client exists it decides the outcome, even if tcp_ still holds a
        // connection from an earlier protocol.
        if (tcp_ && !client_) {
            const int32_t tcpState = tcp_.get()->getState();
            if (tcpState == CTcpConnection_impl::kConnected) {
                state_ = kConnected;
                connectedAt_ = getTime();
                setActive(true);
                notify(1);
            } else if (tcpState == CTcpConnection_impl::kFailed) {
                notify(0);
                state_ = kFailed;
                setActive(false);
                backOffAfter(L"failed");
            }
        } else if (client_) {
            const int32_t clientState = client_.get()->getState();
            if (clientState == CColaborateClientCore::kConnected) {
                state_ = kConnected;
                loggedIn_ = false;
                setActive(true);
                // The consumer attaches before the endpoints hear of the connection, so by then it
                // already receives the client's events.
                if (consumer_ != nullptr)
                    consumer_->attachClient();
                notify(1);
                connectedAt_ = getTime();
            } else if (clientState == CColaborateClientCore::kFailed) {
                notify(0);
                state_ = kFailed;
                setActive(false);
                backOffAfter(L"failed");
            }
        }
        break;
    case kConnected:
    case kLoggedIn:
        if (client_) {
            const int32_t clientState = client_.get()->getState();
            // Log-in is noticed only from kConnected, so the endpoints get their 2 once per
            // connection.
            if (state_ == kConnected && clientState == CColaborateClientCore::kLoggedIn) {
                loggedIn_ = true;
                notify(2);
                state_ = kLoggedIn;
            } else if (clientState == CColaborateClientCore::kIdle) {
                loggedIn_ = false;
                setActive(false);
                notify(0);
                state_ = kDisconnected;
                backOffAfter(L"dropped");
            } else if (getTime() - connectedAt_ >= kMaxBackOff) {
                // A connection that held for a while starts the waits afresh.
                backOff_ = 0;
            }
        }
        break;
    case kFailed:
    // Both states last until the next step, which only returns to idle; the step after that may
    // start a new attempt, if the wait is over.
    case kDisconnected: state_ = kIdle; break;
    default: break;
    }
    // True when this step changed the state or isActive; waiting, polling and refused attempts
    // give false.
    return state_ != before || isActive.getValue() != wasActive;
}
