#include "nodes/networking/GvEventStreamSensor.h"

#include "nodes/networking/GvStreamValues.h"
#include "nodes/networking/GvUserData.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvParser.h"
#include "vrml/GvTextParser.h"

RT_DEFINE_TYPE(GvEventStreamSensor, GvSensor)
GvFieldTable* GvEventStreamSensor::fieldTable = nullptr;
int32_t GvEventStreamSensor::firstInstance = 1;
void GvEventStreamSensor::destroyFieldTable() { gvDestroyFieldTable(fieldTable, firstInstance); }
// As a Script's, the table a sensor answers with is its own: the standard fields, then its declarations.
GvFieldTable* GvEventStreamSensor::getFieldTable() const { return interface_.get(); }

GvEventStreamSensor::GvEventStreamSensor()
{
    for (GvField* output : {static_cast<GvField*>(&httpResponse), static_cast<GvField*>(&isActive),
                            static_cast<GvField*>(&initialized), static_cast<GvField*>(&hasLock),
                            static_cast<GvField*>(&lockOwner)})
        markOutput(*output);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    constexpr int32_t kOut = GvFieldEntry::kEventOut;
    constexpr int32_t kIn = GvFieldEntry::kEventIn;
    {
        GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
        table.addField(L"connection", connection, kExposed);
        table.addField(L"streamName", streamName, kExposed);
        table.addField(L"httpRequest", httpRequest, kIn);
        table.addField(L"httpResponse", httpResponse, kOut);
        table.addField(L"isActive", isActive, kOut);
        table.addField(L"enabled", enabled, kExposed);
        table.addField(L"initialized", initialized, kOut);
        addMetadataField(table, metadata);
        table.addField(L"lockMode", lockMode, GvFieldEntry::kField);
        table.addField(L"requestLock", requestLock, kIn);
        table.addField(L"hasLock", hasLock, kOut);
        table.addField(L"lockOwner", lockOwner, kOut);
    }
    interface_ = std::make_unique<GvFieldTable>();
    interface_->appendCopies(*fieldTable, 0);
    instanceFields_.resize(static_cast<size_t>(kStandardFieldCount));
}

GvEventStreamSensor::~GvEventStreamSensor()
{
    detach();
    for (auto& field : instanceFields_)
        if (field != nullptr)
            field->removeAllConnections();
}

GvField* GvEventStreamSensor::getField(int32_t index) const
{
    if (index < kStandardFieldCount)
        return GvSensor::getField(index);
    if (index >= static_cast<int32_t>(instanceFields_.size()))
        return nullptr;
    return instanceFields_[static_cast<size_t>(index)].get();
}

GvFieldTable* GvEventStreamSensor::getInterfaceTable() const
{
    return interface_.get();
}

void GvEventStreamSensor::createInstanceFields()
{
    interface_->makeInstanceFields(kStandardFieldCount, this, instanceFields_);
    for (int32_t i = kStandardFieldCount; i < static_cast<int32_t>(instanceFields_.size()); ++i) {
        GvField* field = instanceFields_[static_cast<size_t>(i)].get();
        if (field == nullptr)
            continue;
        // Input capability (0x08) is what gets sent; an eventIn has no output, an eventOut no input.
        field->setFlag(GvField::kStreamable | GvField::kReserved);
        const int32_t kind = interface_->getEntry(i)->kind;
        if (kind == GvFieldEntry::kEventIn)
            field->clearFlag(GvField::kReserved);
        else if (kind == GvFieldEntry::kEventOut)
            field->clearFlag(GvField::kStreamable);
    }
}

bool GvEventStreamSensor::readBody(GvTextParser& parser)
{
    const bool read = GvFieldTable::readBodyWithDeclarations(parser, this);
    if (!read)
        reportSyntaxError(&parser, 4, L"Bad interface specification for EventStreamSensor %s", getName().text());
    buildDeclaredFields(parser);
    return read;
}

void GvEventStreamSensor::buildDeclaredFields(GvParser& reader)
{
    createInstanceFields();
    if (reader.protoBeingDefined == nullptr)
        initialize();
}

GvNode* GvEventStreamSensor::newInstance() const
{
    auto* copy = new GvEventStreamSensor;
    copy->interface_->appendCopies(*interface_, kStandardFieldCount);
    copy->createInstanceFields();
    return copy;
}

void GvEventStreamSensor::afterProtoCopy(const GvNode&)
{
    initialize();
}

void GvEventStreamSensor::initialize()
{
    const GString& mode = lockMode.getValue();
    strong_ = mode == GString(L"strong");
    locking_ = strong_ || mode == GString(L"weak");
    holdsLock_ = false;
    if (connection.getValue() != nullptr) {
        registeredStream_ = streamName.getValue();
        registerWithConnection();
    }
    registeredConnection_.set(connection.getValue());
    setUp_ = true;
}

void GvEventStreamSensor::detach()
{
    cancelPendingLock();
    unregisterFrom(registeredConnection_.get());
    registeredConnection_.set(nullptr);
    client_.reset();
}

bool GvEventStreamSensor::loggedIn() const
{
    return client_ && client_.get()->getState() == CColaborateClientCore::kLoggedIn;
}

void GvEventStreamSensor::registerWithConnection()
{
    auto* net = rtCast<GvNetConnection>(connection.getValue());
    if (net == nullptr)
        return;
    net->registerStreamer(registeredStream_, this);
    if (initialized.getValue())
        initialized.setValue(false);
    if (lastState_ == 2 && client_)
        client_.get()->subscribe(registeredStream_);
}

void GvEventStreamSensor::unregisterFrom(GvNode* node)
{
    if (auto* net = rtCast<GvNetConnection>(node))
        net->unregisterStreamer(registeredStream_, this);
}

void GvEventStreamSensor::cancelPendingLock()
{
    if (pendingLock_ != 0 && client_)
        client_.get()->cancelLockRequest(pendingLock_);
    pendingLock_ = 0;
}

void GvEventStreamSensor::setConnectionState(int32_t state)
{
    if (state == lastState_)
        return;
    if ((state == 1 || state == 2) && !client_) {
        if (auto* net = rtCast<GvNetConnection>(connection.getValue()))
            client_.assign(net->collaborationClient());
    }
    if (state == 2 && client_)
        client_.get()->subscribe(registeredStream_);
    lastState_ = state;
}

int32_t GvEventStreamSensor::fieldChanged(GvField* field)
{
    if (!setUp_)
        return 0;
    if (field == &streamName) {
        onStreamNameChanged();
    } else if (field == &connection) {
        onConnectionChanged();
    } else if (field == &requestLock) {
        onRequestLock();
    } else {
        for (int32_t i = kStandardFieldCount; i < static_cast<int32_t>(instanceFields_.size()); ++i) {
            if (instanceFields_[static_cast<size_t>(i)].get() == field) {
                sendField(i);
                break;
            }
        }
    }
    return 0;
}

void GvEventStreamSensor::onStreamNameChanged()
{
    if (streamName.getValue() == registeredStream_)
        return;
    cancelPendingLock();
    if (initialized.getValue())
        initialized.setValue(false);
    if (connection.getValue() != nullptr) {
        unregisterFrom(connection.getValue());
        registeredStream_ = streamName.getValue();
        registerWithConnection();
    } else {
        registeredStream_ = streamName.getValue();
    }
}

void GvEventStreamSensor::onConnectionChanged()
{
    cancelPendingLock();
    unregisterFrom(registeredConnection_.get());
    client_.reset();
    lastState_ = -1;
    if (connection.getValue() != nullptr) {
        registeredStream_ = streamName.getValue();
        registerWithConnection();
    }
    registeredConnection_.set(connection.getValue());
}

void GvEventStreamSensor::onRequestLock()
{
    if (!locking_ || !loggedIn())
        return;
    cancelPendingLock();
    if (requestLock.getValue())
        pendingLock_ = client_.get()->requestLock(registeredStream_, strong_, this, 0);
    else
        client_.get()->releaseLock(registeredStream_);
}

void GvEventStreamSensor::sendField(int32_t index)
{
    GvField* field = instanceFields_[static_cast<size_t>(index)].get();
    if (applying_ || field == nullptr || !field->hasFlag(GvField::kStreamable) || !enabled.getValue() ||
        (locking_ && !holdsLock_) || !loggedIn())
        return;
    CFieldValue value;
    if (!gvFieldToWire(*field, value))
        return;
    client_.get()->sendEvent(registeredStream_, GString(interface_->getEntry(index)->name.text()), value);
}

void GvEventStreamSensor::onStreamValue(int32_t, const GString& name, const CFieldValue& value, bool isEvent)
{
    if (!enabled.getValue() || (initialized.getValue() != 0) != isEvent)
        return;
    const int32_t index = interface_->indexOf(name.text());
    if (index < kStandardFieldCount || index >= static_cast<int32_t>(instanceFields_.size()))
        return;
    GvField* field = instanceFields_[static_cast<size_t>(index)].get();
    if (field == nullptr)
        return;
    // Written as any change is, but not sent back: two participants would bounce it for ever.
    applying_ = true;
    gvWireToField(value, *field);
    applying_ = false;
}

void GvEventStreamSensor::onStreamInitialized(int32_t)
{
    if (!initialized.getValue())
        initialized.setValue(true);
}

void GvEventStreamSensor::setLockOwner(GvNode* user)
{
    GvNode* current = rtCast<GvUserData>(lockOwner.getValue());
    if (user != current)
        lockOwner.setValue(user);
}

void GvEventStreamSensor::onLockAnswer(int32_t, bool granted)
{
    pendingLock_ = 0;
    holdsLock_ = granted;
    if (granted && client_)
        setLockOwner(dynamic_cast<GvUserData*>(client_.get()->getOwnUser()));
    // Sent even when it repeats the last value: the answer itself is news.
    if (hasLock.getValue() == granted)
        hasLock.touch();
    else
        hasLock.setValue(granted);
}

void GvEventStreamSensor::onLockOwner(int32_t, int32_t owner)
{
    if (!client_)
        return;
    holdsLock_ = owner != 0 && owner == client_.get()->getSessionId();
    setLockOwner(owner != 0 ? dynamic_cast<GvUserData*>(client_.get()->findUser(owner)) : nullptr);
    hasLock.setValue(holdsLock_);
}
