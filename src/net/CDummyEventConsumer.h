/*
 * Each callback discards its arguments and both lookups return null, so a client can point at this
 * object from the start and call its consumer without a null check. Code that asks for a user must
 * still handle null, as no user is found here.
 */
#pragma once

// The consumer of a client that has none: it does nothing and knows no users.

#include "net/IColaborateClientEvents.h"

class CDummyEventConsumer final : public IColaborateClientEvents {
public:
    void onDisconnected(int32_t) override {}
    void onLoginResult(bool, const GString&, int32_t, const GString&) override {}
    void onUserPose(int32_t, const Point3<float>&, const Rotation&) override {}
    void onUserRecord(int32_t, int32_t, const GString&, const GString&, const Point3<float>&, const Rotation&) override {}
    void onChat(const std::vector<GString>&, int32_t) override {}
    void onAttention() override {}
    void onConnectionStatus(bool) override {}
    void onMessage(int32_t, bool, const GString&) override {}
    void onAnnouncement(const GString&, uint16_t, const Poco::UUID&) override {}
    IColaborateUser* findUser(int32_t) override { return nullptr; }
    IColaborateUser* getOwnUser() override { return nullptr; }
};
