#include "vrml/GvObserverConnection.h"

#include "vrml/GvField.h"
#include "vrml/GvNode.h"

RT_DEFINE_TYPE(GvComEventOutObserverConnection, GvConnectionBase)
RT_DEFINE_TYPE(GvCCallbackConnection, GvConnectionBase)

GvComEventOutObserverConnection::GvComEventOutObserverConnection(EventOutObserver* observer, IDispatch* userData,
                                                                 const double* time)
    : observer_(observer), userData_(userData), time_(time)
{
    if (observer_ != nullptr)
        observer_->AddRef();
    if (userData_ != nullptr)
        userData_->AddRef();
}

GvComEventOutObserverConnection::~GvComEventOutObserverConnection()
{
    if (observer_ != nullptr)
        observer_->Release();
    if (userData_ != nullptr)
        userData_->Release();
}

int32_t GvComEventOutObserverConnection::fire(GvField* source)
{
    if (source == nullptr || observer_ == nullptr)
        return 0;
    IDispatch* eventOut = nullptr;
    if (FAILED(source->QueryInterface(IID_EventOut, reinterpret_cast<void**>(&eventOut))) || eventOut == nullptr)
        return 0;
    observer_->callbackTriggered(eventOut, time_ != nullptr ? *time_ : 0.0, userData_);
    eventOut->Release();
    return 1;
}

bool GvComEventOutObserverConnection::isObserverConnection(const GvConnectionBase* connection, const void* observer)
{
    const auto* self = rtCast<GvComEventOutObserverConnection>(connection);
    return self != nullptr && self->observer_ == observer;
}

GvCCallbackConnection::~GvCCallbackConnection()
{
    if (cleanUp != nullptr)
        cleanUp(userData);
}

int32_t GvCCallbackConnection::fire(GvField* source)
{
    if (callback != nullptr)
        callback(userData, source, time != nullptr ? *time : 0.0);
    return 0;
}
