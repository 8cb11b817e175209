/*
 * Links a world to a collaboration client and keeps the list of participants. The first tick
 * registers the node with the browser and its connection node; attachClient then takes the client
 * over, and every later tick passes on the own pose and lets the client process. The client
 * answers through the on... callbacks, which update the user nodes and announce them through
 * hasJoined, hasLeft, hasMoved and hasSaid. userList_, userIndex_ and each user's idx describe the
 * same order and have to change together, with the own user at index 0. Each listed user also has
 * an entry in userBytes_ for what it takes from the world's budget.
 */
#include "nodes/networking/GvQWCollaborate.h"

#include <cmath>
#include <string>

#include "io/GReporter.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvBudgetCharge.h"

RT_DEFINE_TYPE(GvQWCollaborate, GvNodeMetadata)
GV_DEFINE_FIELD_TABLE(GvQWCollaborate)

namespace {

// A client asks for another pass only after a break-out; the cap bounds a tick whatever happens.
constexpr int32_t kMaxPassesPerTick = 64;

}  // namespace

GvQWCollaborate::GvQWCollaborate()
{
    logOut.setValue(-1.0);
    logOut.setDefault(true);
    // No turn about the z axis, the same as the initial ownOrientation_, so field and copy agree
    // before the world sets anything.
    userOri.setValue(0, 0, 1, 0);
    userOri.setDefault(true);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"loginResult", loginResult, kExposed);
    table.addField(L"tryLogin", tryLogin, kExposed);
    table.addField(L"sessionId", sessionId, kExposed);
    table.addField(L"users", users, kExposed);
    table.addField(L"hasJoined", hasJoined, kExposed);
    table.addField(L"logOut", logOut, kExposed);
    table.addField(L"hasLeft", hasLeft, kExposed);
    table.addField(L"hasMoved", hasMoved, kExposed);
    table.addField(L"hasSaid", hasSaid, kExposed);
    table.addField(L"sceneName", sceneName, kExposed);
    table.addField(L"userPos", userPos, kExposed);
    table.addField(L"userOri", userOri, kExposed);
    table.addField(L"meSay", meSay, kExposed);
    table.addField(L"connection", connection, kExposed);
}

GvQWCollaborate::~GvQWCollaborate()
{
    // Another node may have taken over as collaboration node or consumer in the meantime, so each
    // registration is cleared only if it still names this one.
    if (GvCollaborationHost* browser = host(); browser != nullptr && browser->collaborationNode() == this)
        browser->setCollaborationNode(nullptr, nullptr);
    if (auto* net = rtCast<GvNetConnection>(connectionHold_.get()); net != nullptr && net->consumer() == this)
        net->setConsumer(nullptr);
    if (client_)
        client_.get()->setEventConsumer(nullptr);
    for (GString& text : credentials_)
        text = GString();
    // releaseUser takes the session by value and erases its entry, so the loop ends and the key
    // stays usable while its entry goes.
    while (!userBytes_.empty())
        releaseUser(userBytes_.begin()->first);
}

GvCollaborationHost* GvQWCollaborate::host() const
{
    GvBrowserServices* browser = getBrowser();
    GvWorldServices* world = browser != nullptr ? browser->getWorldServices() : nullptr;
    return world != nullptr ? world->collaborationHost() : nullptr;
}

GvNetConnection* GvQWCollaborate::connectionNode() const
{
    // Looks at the node registered with on the first tick, not at what "connection" holds now, so
    // that clean-up reaches the right one.
    return rtCast<GvNetConnection>(connectionHold_.get());
}

int32_t GvQWCollaborate::tick(double)
{
    if (!initialized_) {
        if (!registered_) {
            if (GvCollaborationHost* browser = host())
                browser->setCollaborationNode(this, this);
            registered_ = true;
        }
        if (auto* net = rtCast<GvNetConnection>(connection.getValue())) {
            connectionHold_.set(net);
            net->setConsumer(this);
            // The connection calls attachClient only at the moment it comes up; if that was before
            // this registration, the client has to be fetched here.
            if (net->state() == GvNetConnection::kConnected)
                attachClient();
        }
        sceneNameCopy_ = sceneName.getValue();
        initialized_ = true;
        return 0;
    }
    // The pose goes first so that the processing in the same tick already works with it.
    updateOwnPose();
    runClient();
    return 0;
}

void GvQWCollaborate::runClient()
{
    if (!client_)
        return;
    // process() calls back into this node, so a reference of its own keeps the client alive until
    // the loop ends, even if client_ changes meanwhile. Work left after 64 passes waits for the
    // next tick.
    const ComRef<CColaborateClient_impl> hold = client_;
    for (int32_t i = 0; i < kMaxPassesPerTick && hold.get()->process(); ++i) {
    }
}

void GvQWCollaborate::shutdown()
{
    if (client_)
        client_.get()->logout();
}

void GvQWCollaborate::attachClient()
{
    GvNetConnection* net = connectionNode();
    if (net == nullptr)
        return;
    // The connection has a client only under the collaboration protocol; with another one client_
    // ends up empty and the node stays passive.
    client_.assign(net->collaborationClient());
    if (!client_)
        return;
    CColaborateClient_impl& attached = *client_.get();
    // The consumer is set before anything else so that no event of the client is missed, and
    // processing starts last, when scene name, pose and credentials are in place.
    attached.setEventConsumer(this);
    attached.setSceneName(sceneNameCopy_.text());
    attached.setPose(ownPosition_, ownOrientation_);
    // The client has just been given the current pose, so the next tick need not send it again.
    positionChanged_ = false;
    orientationChanged_ = false;
    if (credentialsPending_) {
        attached.setCredentials(credentials_[0].text(), credentials_[1].text(), credentials_[2].text());
        // Credentials are handed over once and then wiped; a later reconnection finds none pending
        // here.
        credentialsPending_ = false;
        for (GString& text : credentials_)
            text = GString();
    }
    runClient();
}

void GvQWCollaborate::setCredentials(const wchar_t* first, const wchar_t* second, const wchar_t* third)
{
    // Older pending credentials are dropped first, so the latest call wins. The arguments must
    // therefore not point into credentials_.
    for (GString& text : credentials_)
        text = GString();
    credentialsPending_ = false;
    if (client_) {
        client_.get()->setCredentials(first, second, third);
        return;
    }
    credentials_[0] = first;
    credentials_[1] = second;
    credentials_[2] = third;
    credentialsPending_ = true;
}

int32_t GvQWCollaborate::fieldChanged(GvField* field)
{
    if (field == &tryLogin) {
        // Missing entries count as empty texts and those after the third are ignored: two entries
        // "a" and "b" give "a", "b" and "".
        const wchar_t* texts[3] = {L"", L"", L""};
        for (int32_t i = 0; i < 3 && i < tryLogin.getCount(); ++i)
            texts[i] = tryLogin[i].text();
        setCredentials(texts[0], texts[1], texts[2]);
    } else if (field == &logOut) {
        if (client_)
            client_.get()->logout();
    } else if (field == &userPos) {
        // Only noted here and sent by the next tick, so several changes of position and
        // orientation within a frame cost one setPose.
        ownPosition_ = userPos.getValue();
        positionChanged_ = true;
    } else if (field == &userOri) {
        ownOrientation_ = userOri.getValue();
        orientationChanged_ = true;
    } else if (field == &meSay) {
        // Without a client the text is dropped, not kept for later.
        if (client_) {
            std::vector<GString> texts;
            for (int32_t i = 0; i < meSay.getCount(); ++i)
                texts.push_back(meSay[i]);
            client_.get()->sendChat(texts);
        }
    }
    return 0;
}

void GvQWCollaborate::updateOwnPose()
{
    if (!positionChanged_ && !orientationChanged_)
        return;
    if (client_)
        client_.get()->setPose(ownPosition_, ownOrientation_);
    // Distances depend on the own position alone, so a mere turn leaves them as they are.
    if (positionChanged_) {
        for (const GvNodeHandle& held : userList_)
            setDistance(*static_cast<GvUserData*>(held.get()));
    }
    positionChanged_ = false;
    orientationChanged_ = false;
}

void GvQWCollaborate::setDistance(GvUserData& user)
{
    const Point3<float>& at = user.position.getValue();
    const float dx = at.x - ownPosition_.x;
    const float dy = at.y - ownPosition_.y;
    const float dz = at.z - ownPosition_.z;
    // A user at (3, 4, 0) seen from (0, 0, 0) is at distance 5.
    user.distance.setValue(std::sqrt(dx * dx + dy * dy + dz * dz));
}

int32_t GvQWCollaborate::indexOf(int32_t session) const
{
    const auto found = userIndex_.find(session);
    // The -1 for an unknown session may be passed straight to removeUser, which ignores it.
    return found != userIndex_.end() ? found->second : -1;
}

void GvQWCollaborate::publishUsers()
{
    users.removeAll();
    for (const GvNodeHandle& held : userList_)
        users.append(held.get());
    users.touch();
}

void GvQWCollaborate::refuseUser(const wchar_t* reason)
{
    // One report for the life of the node, whichever limit was hit first; later refusals are
    // silent.
    if (userRefusalReported_)
        return;
    userRefusalReported_ = true;
    GvBrowserServices* browser = getBrowser();
    reportError(browser != nullptr ? browser->getReporter() : nullptr,
                L"QWCollaborate: %s; later users are not listed", reason);
}

bool GvQWCollaborate::chargeUser(int32_t session, const GString& nick, const GString& avatar)
{
    // A session never holds two charges, so whatever it had is given back before the new one is
    // taken.
    releaseUser(session);
    // The own user counts too: with 1024 records in the list the next one is refused.
    if (userList_.size() >= kMaxUsers) {
        refuseUser(GString::fromFormat(96, L"the server listed more than %d users", int(kMaxUsers)).text());
        return false;
    }
    // With a 2-byte wchar_t, a nickname of 5 and an avatar text of 20 characters come to 2048 + 25
    // * 2 = 2098 bytes. The lengths are widened before they are added, so the sum cannot overflow
    // an int.
    const int64_t bytes =
        kUserBytes + (int64_t{nick.length()} + int64_t{avatar.length()}) * int64_t{sizeof(wchar_t)};
    if (!budget_)
        budget_ = gvWorldBudget(getBrowser());
    if (budget_ && !budget_->charge(bytes)) {
        refuseUser(L"the users pass the world's memory limit");
        return false;
    }
    // Without a budget 0 is noted, so that a budget found later is never given back bytes it was
    // not charged.
    userBytes_[session] = budget_ ? bytes : 0;
    return true;
}

void GvQWCollaborate::releaseUser(int32_t session)
{
    const auto found = userBytes_.find(session);
    if (found == userBytes_.end())
        return;
    if (budget_)
        budget_->release(found->second);
    userBytes_.erase(found);
}

void GvQWCollaborate::addUser(int32_t session, const Point3<float>& position, const wchar_t* state,
                              const GString& nick, const GString& avatar, const Rotation& orientation)
{
    // A repeated join of a session replaces its record; the own record, first of several, stays.
    if (const int32_t known = indexOf(session); known >= 0) {
        // With others listed, removeUser would refuse index 0 and a second record for the same
        // session would follow, so the join is ignored instead. Alone in the list, the own record
        // is replaced.
        if (known == 0 && userList_.size() > 1)
            return;
        removeUser(known, L"rejoined");
    }
    // The old record is already gone here, so a repeated join that does not fit leaves the session
    // unlisted.
    if (!chargeUser(session, nick, avatar))
        return;
    auto* user = new GvUserData;
    const GvNodeHandle held(user);
    user->setBrowser(getBrowser());
    // The new user goes to the end, so its index is the size of the list before it is added.
    const auto index = static_cast<int32_t>(userList_.size());
    user->idx.setValue(index);
    user->sessionId.setValue(session);
    user->nickname.setValue(nick);
    user->avatarString.setValue(avatar);
    user->loginState.setValue(state);
    user->position.setValue(position);
    user->orientation.setValue(orientation);
    user->isMoving.setValue(false);
    userList_.push_back(held);
    userIndex_[session] = index;
    publishUsers();
    // Announced only after the record is complete and both list and index know it, so findUser
    // already finds the session.
    hasJoined.setValue(user);
    user->loginState.setValue(state);
    user->avatarString.setValue(avatar);
    user->position.setValue(position);
    user->orientation.setValue(orientation);
    user->isMoving.setValue(false);
    // The field is emptied at once so that it does not go on naming the user; the same is done for
    // hasLeft, hasMoved and hasSaid.
    hasJoined.setValue(nullptr, false);
}

void GvQWCollaborate::removeUser(int32_t index, const wchar_t* state)
{
    // Turns away unknown users (-1), an empty list, and the own user as long as others are listed,
    // because index 0 has to stay the own record.
    if (index < 0 || index >= static_cast<int32_t>(userList_.size()) || (index == 0 && userList_.size() > 1))
        return;
    // This handle keeps the node alive after the list lets go of it, until hasLeft has been
    // emptied.
    const GvNodeHandle held = userList_[static_cast<size_t>(index)];
    auto* user = static_cast<GvUserData*>(held.get());
    user->isMoving.setValue(false);
    user->loginState.setValue(state);
    hasLeft.setValue(user);
    releaseUser(user->sessionId.getValue());
    userIndex_.erase(user->sessionId.getValue());
    userList_.erase(userList_.begin() + index);
    // Everyone behind the gap moves up by one. If index 1 of four leaves, the users at 2 and 3
    // become 1 and 2, both in idx and in userIndex_.
    for (size_t i = static_cast<size_t>(index); i < userList_.size(); ++i) {
        auto* later = static_cast<GvUserData*>(userList_[i].get());
        later->idx.setValue(static_cast<int32_t>(i));
        userIndex_[later->sessionId.getValue()] = static_cast<int32_t>(i);
    }
    publishUsers();
    hasLeft.setValue(nullptr, false);
}

void GvQWCollaborate::removeAllUsers()
{
    // Goes from the back so that no record has to be renumbered, and takes the own user last
    // because removeUser refuses it earlier. On an empty list the final call does nothing.
    while (userList_.size() >= 2)
        removeUser(static_cast<int32_t>(userList_.size()) - 1, L"logout");
    removeUser(0, L"logout");
}

void GvQWCollaborate::onDisconnected(int32_t)
{
    loggedIn_ = false;
    removeAllUsers();
}

void GvQWCollaborate::onLoginResult(bool accepted, const GString& nickname, int32_t session, const GString& avatar)
{
    if (accepted) {
        loggedIn_ = true;
        // The own user gets index 0 by being added to an empty list, which onDisconnected leaves
        // behind after an earlier session. It is listed, and sessionId set, before loginResult
        // goes out.
        addUser(session, ownPosition_, L"logged-in", nickname, avatar, ownOrientation_);
        sessionId.setValue(session);
    }
    // Sent on every answer, also when it repeats the last one.
    if (loginResult.getValue() == accepted)
        loginResult.touch();
    else
        loginResult.setValue(accepted);
}

void GvQWCollaborate::onUserPose(int32_t session, const Point3<float>& position, const Rotation& orientation)
{
    const int32_t index = indexOf(session);
    if (index < 0)
        return;
    auto* user = static_cast<GvUserData*>(userList_[static_cast<size_t>(index)].get());
    user->position.setValue(position);
    user->orientation.setValue(orientation);
    // Position, orientation and distance are all up to date before hasMoved names the user.
    setDistance(*user);
    hasMoved.setValue(user);
    hasMoved.setValue(nullptr, false);
}

void GvQWCollaborate::onUserRecord(int32_t kind, int32_t session, const GString& nickname, const GString& avatar,
                                   const Point3<float>& position, const Rotation& orientation)
{
    switch (kind) {
    case kUserJoined: addUser(session, position, L"joined", nickname, avatar, orientation); break;
    // A departure of a session that is not listed gives index -1 and has no effect.
    case kUserLeft: removeUser(indexOf(session), L"left"); break;
    case kUserDisappeared: removeUser(indexOf(session), L"disappeared"); break;
    case kUserKicked: removeUser(indexOf(session), L"was kicked"); break;
    default: break;
    }
}

void GvQWCollaborate::onChat(const std::vector<GString>& texts, int32_t session)
{
    const int32_t index = indexOf(session);
    if (index < 0)
        return;
    auto* user = static_cast<GvUserData*>(userList_[static_cast<size_t>(index)].get());
    std::vector<const wchar_t*> pointers;
    for (const GString& text : texts)
        pointers.push_back(text.text());
    // The pointers lead into texts, which lasts for the whole call. The chat is filled in before
    // hasSaid names the speaker; text from an unlisted session has already been dropped.
    user->chat.setValues(static_cast<int32_t>(pointers.size()), pointers.data());
    hasSaid.setValue(user);
    hasSaid.setValue(nullptr, false);
}

void GvQWCollaborate::onAttention()
{
    if (GvCollaborationHost* browser = host(); browser != nullptr && browser->isOverlayRequested())
        browser->withdrawOverlay();
}

void GvQWCollaborate::onConnectionStatus(bool connected)
{
    GvCollaborationHost* browser = host();
    // The browser is called only when its overlay request differs from the connection status, so a
    // repeated status does nothing.
    if (browser != nullptr && browser->isOverlayRequested() != connected)
        browser->setOverlayRequested(connected);
}

void GvQWCollaborate::onMessage(int32_t level, bool fromServer, const GString& text)
{
    GvBrowserServices* browser = getBrowser();
    GReporter* reporter = browser != nullptr ? browser->getReporter() : nullptr;
    if (reporter == nullptr)
        return;
    std::wstring line = fromServer ? L"QW Collaborate Server: " : L"QW Collaborate Client: ";
    line += text.text();
    // A message with a level outside these four is dropped.
    switch (level) {
    case 0: reporter->warning(line.c_str()); break;
    case 1: reporter->status(line.c_str()); break;
    case kLevelError: reporter->error(line.c_str()); break;
    case kLevelProgress: reporter->trace(line.c_str()); break;
    default: break;
    }
}

IColaborateUser* GvQWCollaborate::findUser(int32_t session)
{
    const int32_t index = indexOf(session);
    // The pointer is lent: the node belongs to userList_ and may go once the user is removed. The
    // cast holds because addUser puts nothing but GvUserData nodes into the list.
    return index < 0 ? nullptr : static_cast<GvUserData*>(userList_[static_cast<size_t>(index)].get());
}

IColaborateUser* GvQWCollaborate::getOwnUser()
{
    return userList_.empty() ? nullptr : static_cast<GvUserData*>(userList_.front().get());
}
