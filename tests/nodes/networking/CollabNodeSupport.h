#pragma once
// What the networking node tests share: the browser's collaboration side and a recording stream endpoint.

#include <Poco/Util/MapConfiguration.h>

#include <cstdint>
#include <string>
#include <vector>

#include "nodes/networking/GvNetConnection.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvCollaborationHost.h"

namespace collabnodetest {

// The browser's side the networking nodes reach: settings, the collaboration node, the overlay flags.
class TestCollaborationHost : public GvWorldServices, public GvCollaborationHost {
public:
    TestCollaborationHost() : settings_(new Poco::Util::MapConfiguration) {}

    GvCollaborationHost* collaborationHost() override { return this; }
    const Poco::Util::AbstractConfiguration* settings() const override { return settings_.get(); }
    void setCollaborationNode(GvNode* node, LoginTarget*) override { node_ = node; }
    GvNode* collaborationNode() const override { return node_; }
    void setOverlayRequested(bool on) override { overlay = on; }
    void withdrawOverlay() override { withdrawn = true; }
    bool isOverlayRequested() const override { return overlay; }

    Poco::Util::MapConfiguration& config() { return *settings_; }
    void allow(uint16_t port) { settings_->setString("Network.allowedHosts", "127.0.0.1:" + std::to_string(port)); }

    bool overlay = false;
    bool withdrawn = false;

private:
    Poco::AutoPtr<Poco::Util::MapConfiguration> settings_;
    GvNode* node_ = nullptr;
};

// An endpoint that records the states it is told.
struct RecordingEndpoint : GvNetConnection::Endpoint {
    void setConnectionState(int32_t state) override { told.push_back(state); }
    IStreamer* streamer() override { return nullptr; }
    std::vector<int32_t> told;
};

}  // namespace collabnodetest
