#pragma once

// The QWCollaborate node: a world's part in a collaboration over the NetConnection node its "connection"
// names. It attaches to that connection's client as the client's consumer, logs in with "tryLogin" (or a
// log-in the browser holds), hands over the own pose from "userPos" and "userOri", chats through "meSay",
// and keeps the other participants as UserData nodes in "users", own user first. It is ticked every frame:
// it hands pose changes to the client and runs the client's processing.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "net/CColaborateClient_impl.h"
#include "net/IColaborateClientEvents.h"
#include "nodes/networking/GvNetConnection.h"
#include "nodes/networking/GvUserData.h"
#include "traversal/GvSceneInfoNode.h"
#include "vrml/GvAbstractNodes.h"
#include "vrml/GvCollaborationHost.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvTimeFields.h"
#include "vrml/GvVectorFields.h"

class GvMemoryBudget;

class GvQWCollaborate : public GvNodeMetadata,
                        public GvSceneInfoNode,
                        public IColaborateClientEvents,
                        public GvNetConnection::Consumer,
                        public GvCollaborationHost::LoginTarget {
    RT_DECLARE_TYPE(GvQWCollaborate);
    GV_DECLARE_FIELD_TABLE();

    GvQWCollaborate();
    ~GvQWCollaborate() override;

    // The first tick registers the node with the browser and its connection; every later one hands over
    // pose changes and runs the client until it has nothing more to do.
    int32_t tick(double time) override;
    // "tryLogin", "logOut", "userPos", "userOri" and "meSay".
    int32_t fieldChanged(GvField* field) override;
    bool sendsOwnEvents() const override { return true; }
    Kind sceneInfoKind() const override { return Kind::kOther; }
    bool isTimeDependent() const override { return true; }

    // The browser's world is going: log out.
    virtual void shutdown();
    // The connection is up: take its client.
    void attachClient() override;
    // Passed to the attached client, or kept until one is attached.
    void setCredentials(const wchar_t* first, const wchar_t* second, const wchar_t* third);
    void logIn(const wchar_t* first, const wchar_t* second, const wchar_t* third) override
    {
        setCredentials(first, second, third);
    }
    CColaborateClient_impl* client() const { return client_.get(); }

    // IColaborateClientEvents.
    void onDisconnected(int32_t status) override;
    void onLoginResult(bool accepted, const GString& nickname, int32_t sessionId, const GString& avatar) override;
    void onUserPose(int32_t sessionId, const Point3<float>& position, const Rotation& orientation) override;
    void onUserRecord(int32_t kind, int32_t sessionId, const GString& nickname, const GString& avatar,
                      const Point3<float>& position, const Rotation& orientation) override;
    void onChat(const std::vector<GString>& texts, int32_t sessionId) override;
    void onAttention() override;
    void onConnectionStatus(bool connected) override;
    void onMessage(int32_t level, bool fromServer, const GString& text) override;
    void onAnnouncement(const GString&, uint16_t, const Poco::UUID&) override {}
    IColaborateUser* findUser(int32_t sessionId) override;
    IColaborateUser* getOwnUser() override;

    GvSFBool loginResult;
    GvMFString tryLogin;
    GvSFInt32 sessionId;
    GvMFNode users;
    GvSFNode hasJoined;
    GvSFTime logOut;
    GvSFNode hasLeft;
    GvSFNode hasMoved;
    GvSFNode hasSaid;
    GvSFString sceneName;
    GvSFVec3f userPos;
    GvSFRotation userOri;
    GvMFString meSay;
    GvSFNode connection;

private:
    GvCollaborationHost* host() const;
    GvNetConnection* connectionNode() const;
    void runClient();
    void updateOwnPose();
    void addUser(int32_t session, const Point3<float>& position, const wchar_t* state, const GString& nick,
                 const GString& avatar, const Rotation& orientation);
    void removeUser(int32_t index, const wchar_t* state);
    // Takes the bytes of a new user's record from the world's budget, within kMaxUsers; false, reported
    // once, when it does not fit.
    bool chargeUser(int32_t session, const GString& nick, const GString& avatar);
    void releaseUser(int32_t session);
    void refuseUser(const wchar_t* reason);
    void removeAllUsers();
    // Rewrites "users" from the list and sends it once.
    void publishUsers();
    void setDistance(GvUserData& user);
    int32_t indexOf(int32_t session) const;

    bool initialized_ = false;
    bool registered_ = false;
    bool loggedIn_ = false;
    bool positionChanged_ = false;
    bool orientationChanged_ = false;
    GString sceneNameCopy_;
    Point3<float> ownPosition_{0, 0, 0};
    Rotation ownOrientation_{0, 0, 1, 0};
    ComRef<CColaborateClient_impl> client_;
    // The connection registered with; held so that it outlives the node's clean-up.
    GvNodeHandle connectionHold_;
    bool credentialsPending_ = false;
    GString credentials_[3];
    std::vector<GvNodeHandle> userList_;
    std::unordered_map<int32_t, int32_t> userIndex_;
    // The users a server may list, and the bytes each record holds of the world's budget by session.
    static constexpr size_t kMaxUsers = 1024;
    static constexpr int64_t kUserBytes = 2048;
    std::shared_ptr<GvMemoryBudget> budget_;
    std::unordered_map<int32_t, int64_t> userBytes_;
    bool userRefusalReported_ = false;
};
