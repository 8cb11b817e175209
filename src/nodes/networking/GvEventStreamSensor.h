#pragma once

// The EventStreamSensor: shares the values of the fields it declares (as a Script does) with the other
// participants of a collaboration, as the stream "streamName" on the NetConnection its "connection" names.
// A change of a declared field that takes input is sent while logged in (and, with "lockMode" "strong" or
// "weak", while this participant holds the stream's lock); values from the server are written into the
// field of the same name and type, and a value written so is not sent back. The server's snapshot comes
// first ("initialized"); live events are applied only after it.

#include <cstdint>
#include <memory>
#include <vector>

#include "net/CColaborateClient_impl.h"
#include "net/IStreamer.h"
#include "nodes/networking/GvNetConnection.h"
#include "nodes/time/GvSensor.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvStringFields.h"

class GvFieldTable;
class GvTextParser;

class GvEventStreamSensor : public GvSensor, public IStreamer, public GvNetConnection::Endpoint {
    RT_DECLARE_TYPE(GvEventStreamSensor);
    GV_DECLARE_FIELD_TABLE();

    // The declared fields follow the standard ones.
    static constexpr int32_t kStandardFieldCount = 12;

    GvEventStreamSensor();
    ~GvEventStreamSensor() override;

    // Takes "lockMode" and registers with the connection; field changes count from then on.
    void initialize();
    // Cancels a waiting lock request, leaves the connection and lets go of the client.
    void detach();
    bool isSetUp() const { return setUp_; }

    // GvNode.
    GvField* getField(int32_t index) const override;
    GvFieldTable* getInterfaceTable() const override;
    bool readBody(GvTextParser& parser) override;
    // The XML reader's declarations: the field objects, then, outside a PROTO definition, the set-up.
    bool takesFieldDeclarations() const override { return true; }
    void buildDeclaredFields(GvParser& reader) override;
    GvNode* newInstance() const override;
    // A PROTO instance's copy is set up once its fields are copied.
    void afterProtoCopy(const GvNode& source) override;
    bool sendsOwnEvents() const override { return true; }
    int32_t fieldChanged(GvField* field) override;

    // GvNetConnection::Endpoint.
    void setConnectionState(int32_t state) override;
    IStreamer* streamer() override { return this; }

    // IStreamer.
    void onStreamValue(int32_t index, const GString& field, const CFieldValue& value, bool isEvent) override;
    void onStreamInitialized(int32_t index) override;
    void onLockAnswer(int32_t index, bool granted) override;
    void onLockOwner(int32_t index, int32_t owner) override;

    GvSFNode connection;
    GvSFString streamName;
    GvSFString httpRequest;
    GvMFString httpResponse;
    GvSFBool initialized;
    GvSFString lockMode;
    GvSFBool requestLock;
    GvSFBool hasLock;
    GvSFNode lockOwner;

private:
    void createInstanceFields();
    void registerWithConnection();
    void unregisterFrom(GvNode* node);
    void onStreamNameChanged();
    void onConnectionChanged();
    void onRequestLock();
    void sendField(int32_t index);
    void cancelPendingLock();
    void setLockOwner(GvNode* user);
    bool loggedIn() const;

    std::unique_ptr<GvFieldTable> interface_;
    // Index-aligned with the interface; null for the standard entries.
    std::vector<std::unique_ptr<GvField>> instanceFields_;
    GString registeredStream_;
    GvNodeHandle registeredConnection_;
    ComRef<CColaborateClient_impl> client_;
    bool setUp_ = false;
    bool locking_ = false;
    bool strong_ = false;
    bool holdsLock_ = false;
    uint16_t pendingLock_ = 0;
    int32_t lastState_ = -1;
    // Set while a received value is written: it is not sent back.
    bool applying_ = false;
};
