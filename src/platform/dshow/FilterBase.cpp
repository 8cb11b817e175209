#include "platform/dshow/FilterBase.h"

#include "platform/com/ComCreate.h"

#include <chrono>
#include <cwchar>
#include <new>

namespace {

void copyName(wchar_t (&target)[128], const std::wstring& name)
{
    const size_t n = std::min<size_t>(name.size(), 127);
    std::wmemcpy(target, name.c_str(), n);
    target[n] = 0;
}


template <class Interface, class Base, const IID& kIid>
class PointerEnum final : public Base {
public:
    explicit PointerEnum(const std::vector<Interface*>& items)
    {
        for (Interface* item : items) {
            ComRef<Interface> held;
            held.assign(item);
            items_.push_back(std::move(held));
        }
    }
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown || iid == kIid)
            return comHandOut(static_cast<Base*>(this), object);
        return E_NOINTERFACE;
    }
    COM_REFERENCE_COUNT();

    HRESULT Next(uint32_t count, Interface** out, uint32_t* fetched) override
    {
        if (out == nullptr)
            return E_POINTER;
        uint32_t n = 0;
        for (; n < count && next_ < items_.size(); ++n, ++next_) {
            out[n] = items_[next_].get();
            out[n]->AddRef();
        }
        if (fetched != nullptr)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(uint32_t count) override
    {
        next_ = std::min(items_.size(), next_ + count);
        return next_ < items_.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        next_ = 0;
        return S_OK;
    }

private:
    ~PointerEnum() = default;
    std::vector<ComRef<Interface>> items_;
    size_t next_ = 0;
};

class TypeEnum final : public IEnumMediaTypes {
public:
    explicit TypeEnum(std::vector<MediaType> types) : types_(std::move(types)) {}
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        return comQuerySingle(static_cast<IEnumMediaTypes*>(this), iid, IID_IEnumMediaTypes, object);
    }
    COM_REFERENCE_COUNT();

    HRESULT Next(uint32_t count, AM_MEDIA_TYPE** out, uint32_t* fetched) override
    {
        if (out == nullptr)
            return E_POINTER;
        uint32_t n = 0;
        for (; n < count && next_ < types_.size(); ++next_) {
            out[n] = createMediaType(types_[next_].get());
            if (out[n] == nullptr)
                break;
            ++n;
        }
        if (fetched != nullptr)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(uint32_t count) override
    {
        next_ = std::min(types_.size(), next_ + count);
        return next_ < types_.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        next_ = 0;
        return S_OK;
    }

private:
    ~TypeEnum() = default;
    std::vector<MediaType> types_;
    size_t next_ = 0;
};

}  // namespace

REFERENCE_TIME graphClockNow()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 100;
}

bool waitForPresentation(std::unique_lock<std::mutex>& hold, std::condition_variable& changed,
                         const FILTER_STATE& state, REFERENCE_TIME runStart, REFERENCE_TIME streamTime)
{
    const auto due = std::chrono::steady_clock::time_point(std::chrono::nanoseconds((runStart + streamTime) * 100));
    changed.wait_until(hold, due, [&] { return state != State_Running; });
    return state == State_Running;
}

std::vector<ComRef<IPin>> filterPins(IBaseFilter* filter, HRESULT* result)
{
    std::vector<ComRef<IPin>> pins;
    IEnumPins* list = nullptr;
    const HRESULT hr = filter != nullptr ? filter->EnumPins(&list) : E_POINTER;
    if (result != nullptr)
        *result = hr;
    if (FAILED(hr) || list == nullptr)
        return pins;
    IPin* pin = nullptr;
    while (list->Next(1, &pin, nullptr) == S_OK) {
        ComRef<IPin> held;
        held.assign(pin);
        pin->Release();
        pins.push_back(std::move(held));
    }
    list->Release();
    return pins;
}

std::vector<ComRef<IBaseFilter>> graphFilterList(IFilterGraph* graph)
{
    std::vector<ComRef<IBaseFilter>> filters;
    IEnumFilters* list = nullptr;
    if (graph == nullptr || FAILED(graph->EnumFilters(&list)) || list == nullptr)
        return filters;
    IBaseFilter* filter = nullptr;
    while (list->Next(1, &filter, nullptr) == S_OK) {
        ComRef<IBaseFilter> held;
        held.assign(filter);
        filter->Release();
        filters.push_back(std::move(held));
    }
    list->Release();
    return filters;
}

HRESULT FixedRateSeeking::GetPreroll(int64_t* preroll)
{
    if (preroll == nullptr)
        return E_POINTER;
    *preroll = 0;
    return S_OK;
}

HRESULT FixedRateSeeking::SetRate(double rate) { return rate == 1.0 ? S_OK : E_NOTIMPL; }

HRESULT FixedRateSeeking::GetRate(double* rate)
{
    if (rate == nullptr)
        return E_POINTER;
    *rate = 1.0;
    return S_OK;
}

HRESULT createPinEnum(const std::vector<IPin*>& pins, IEnumPins** result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = new (std::nothrow) PointerEnum<IPin, IEnumPins, IID_IEnumPins>(pins);
    return *result != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT createFilterEnum(const std::vector<IBaseFilter*>& filters, IEnumFilters** result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = new (std::nothrow) PointerEnum<IBaseFilter, IEnumFilters, IID_IEnumFilters>(filters);
    return *result != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT createMediaTypeEnum(const std::vector<MediaType>& types, IEnumMediaTypes** result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = new (std::nothrow) TypeEnum(types);
    return *result != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Samples.

ComRef<MediaSample> MediaSample::create(size_t bytes)
{
    ComRef<MediaSample> sample;
    auto* created = new (std::nothrow) MediaSample();
    if (created == nullptr)
        return sample;
    try {
        created->bytes_.resize(bytes);
    } catch (const std::bad_alloc&) {
        created->Release();
        return sample;
    }
    created->actualLength = bytes;
    sample.assign(created);
    created->Release();
    return sample;
}

HRESULT MediaSample::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IMediaSample)
        return comHandOut(static_cast<IMediaSample*>(this), object);
    return E_NOINTERFACE;
}

HRESULT MediaSample::GetPointer(uint8_t** buffer)
{
    if (buffer == nullptr)
        return E_POINTER;
    *buffer = bytes_.data();
    return S_OK;
}

HRESULT MediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end)
{
    if (start == nullptr || end == nullptr)
        return E_POINTER;
    if (!hasTime)
        return VFW_E_WRONG_STATE;
    *start = this->start;
    *end = this->end;
    return S_OK;
}

HRESULT MediaSample::GetMediaType(AM_MEDIA_TYPE** type)
{
    if (type == nullptr)
        return E_POINTER;
    *type = nullptr;
    return S_FALSE;
}

// Pins.

PinBase::PinBase(FilterBase& filter, PIN_DIRECTION direction, std::wstring name)
    : filter_(filter), direction_(direction), name_(std::move(name))
{
}

PinBase::~PinBase() = default;

HRESULT PinBase::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IPin)
        return comHandOut(static_cast<IPin*>(this), object);
    if (iid == IID_IMemInputPin && direction_ == PINDIR_INPUT)
        return comHandOut(static_cast<IMemInputPin*>(this), object);
    return E_NOINTERFACE;
}

uint32_t PinBase::AddRef() { return filter_.AddRef(); }

uint32_t PinBase::Release() { return filter_.Release(); }

HRESULT PinBase::checkMediaType(const AM_MEDIA_TYPE& type) { return filter_.checkInput(*this, type); }

std::vector<MediaType> PinBase::mediaTypes()
{
    return direction_ == PINDIR_OUTPUT ? filter_.outputTypes(*this) : filter_.inputTypes(*this);
}

HRESULT PinBase::tryConnect(IPin* receivePin, const AM_MEDIA_TYPE& type)
{
    if (direction_ == PINDIR_OUTPUT) {
        bool offered = false;
        for (const MediaType& own : mediaTypes())
            offered = offered || (own.get().majortype == type.majortype && own.get().subtype == type.subtype);
        if (!offered)
            return VFW_E_NO_ACCEPTABLE_TYPES;
    }
    peer_.assign(receivePin);
    type_ = MediaType(type);
    HRESULT hr = receivePin->ReceiveConnection(this, &type);
    if (SUCCEEDED(hr)) {
        void* input = nullptr;
        if (SUCCEEDED(receivePin->QueryInterface(IID_IMemInputPin, &input))) {
            peerInput_.assign(static_cast<IMemInputPin*>(input));
            static_cast<IMemInputPin*>(input)->Release();
        }
        hr = filter_.onConnected(*this);
        if (SUCCEEDED(hr))
            return S_OK;
        receivePin->Disconnect();
    }
    peer_.reset();
    peerInput_.reset();
    type_ = MediaType();
    return hr;
}

HRESULT PinBase::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type)
{
    if (receivePin == nullptr)
        return E_POINTER;
    if (direction_ != PINDIR_OUTPUT)
        return VFW_E_INVALID_DIRECTION;
    if (peer_)
        return VFW_E_ALREADY_CONNECTED;
    if (filter_.state() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    if (type != nullptr && type->majortype != GUID_NULL && type->subtype != GUID_NULL)
        return tryConnect(receivePin, *type);
    HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
    for (const MediaType& own : mediaTypes()) {
        if (type != nullptr && type->majortype != GUID_NULL && type->majortype != own.get().majortype)
            continue;
        const HRESULT hr = tryConnect(receivePin, own.get());
        if (SUCCEEDED(hr))
            return hr;
        last = hr;
    }
    return last == VFW_E_NO_ACCEPTABLE_TYPES || last == VFW_E_INVALIDMEDIATYPE ? VFW_E_NO_ACCEPTABLE_TYPES : last;
}

HRESULT PinBase::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type)
{
    if (connector == nullptr || type == nullptr)
        return E_POINTER;
    if (direction_ != PINDIR_INPUT)
        return VFW_E_INVALID_DIRECTION;
    if (peer_)
        return VFW_E_ALREADY_CONNECTED;
    HRESULT hr = checkMediaType(*type);
    if (hr != S_OK)
        return FAILED(hr) ? hr : VFW_E_INVALIDMEDIATYPE;
    peer_.assign(connector);
    type_ = MediaType(*type);
    hr = filter_.onConnected(*this);
    if (FAILED(hr)) {
        peer_.reset();
        type_ = MediaType();
    }
    return hr;
}

HRESULT PinBase::Disconnect()
{
    if (!peer_)
        return S_FALSE;
    peer_.reset();
    peerInput_.reset();
    type_ = MediaType();
    filter_.onDisconnected(*this);
    return S_OK;
}

HRESULT PinBase::ConnectedTo(IPin** pin)
{
    if (pin == nullptr)
        return E_POINTER;
    *pin = peer_.get();
    if (*pin == nullptr)
        return VFW_E_NOT_CONNECTED;
    (*pin)->AddRef();
    return S_OK;
}

HRESULT PinBase::ConnectionMediaType(AM_MEDIA_TYPE* type)
{
    if (type == nullptr)
        return E_POINTER;
    if (!peer_) {
        *type = AM_MEDIA_TYPE{};
        return VFW_E_NOT_CONNECTED;
    }
    return copyMediaType(*type, type_.get());
}

HRESULT PinBase::QueryPinInfo(PIN_INFO* info)
{
    if (info == nullptr)
        return E_POINTER;
    info->pFilter = &filter_;
    filter_.AddRef();
    info->dir = direction_;
    copyName(info->achName, name_);
    return S_OK;
}

HRESULT PinBase::QueryDirection(PIN_DIRECTION* direction)
{
    if (direction == nullptr)
        return E_POINTER;
    *direction = direction_;
    return S_OK;
}

HRESULT PinBase::QueryAccept(const AM_MEDIA_TYPE* type)
{
    if (type == nullptr)
        return E_POINTER;
    return direction_ == PINDIR_INPUT && checkMediaType(*type) == S_OK ? S_OK : S_FALSE;
}

HRESULT PinBase::EnumMediaTypes(IEnumMediaTypes** types) { return createMediaTypeEnum(mediaTypes(), types); }

HRESULT PinBase::EndOfStream()
{
    return direction_ == PINDIR_INPUT ? filter_.onEndOfStream(*this) : E_UNEXPECTED;
}

HRESULT PinBase::Receive(IMediaSample* sample)
{
    if (sample == nullptr)
        return E_POINTER;
    return filter_.onReceive(*this, sample);
}

HRESULT PinBase::deliver(IMediaSample* sample)
{
    IMemInputPin* input = peerInput_.get();
    return input != nullptr ? input->Receive(sample) : S_FALSE;
}

HRESULT PinBase::deliverEndOfStream()
{
    IPin* peer = peer_.get();
    return peer != nullptr ? peer->EndOfStream() : S_FALSE;
}

// Filters.

FilterBase::FilterBase(const CLSID& clsid, uint32_t miscFlags) : clsid_(clsid), miscFlags_(miscFlags) {}

FilterBase::~FilterBase()
{
    for (auto& pin : pins_)
        pin->Disconnect();
}

PinBase& FilterBase::addPin(PIN_DIRECTION direction, const wchar_t* name)
{
    pins_.push_back(std::make_unique<PinBase>(*this, direction, name));
    return *pins_.back();
}

HRESULT FilterBase::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IPersist || iid == IID_IMediaFilter || iid == IID_IBaseFilter)
        return comHandOut(static_cast<IBaseFilter*>(this), object);
    if (iid == IID_IAMFilterMiscFlags && miscFlags_ != 0)
        return comHandOut(static_cast<IAMFilterMiscFlags*>(this), object);
    return E_NOINTERFACE;
}

HRESULT FilterBase::GetClassID(CLSID* clsid)
{
    if (clsid == nullptr)
        return E_POINTER;
    *clsid = clsid_;
    return S_OK;
}

FILTER_STATE FilterBase::state() const
{
    std::lock_guard<std::mutex> hold(stateLock_);
    return state_;
}

void FilterBase::onStateChange(FILTER_STATE, FILTER_STATE) {}

HRESULT FilterBase::Stop()
{
    {
        std::lock_guard<std::mutex> hold(stateLock_);
        onStateChange(state_, State_Stopped);
        state_ = State_Stopped;
    }
    stateChanged_.notify_all();
    return S_OK;
}

HRESULT FilterBase::Pause()
{
    {
        std::lock_guard<std::mutex> hold(stateLock_);
        onStateChange(state_, State_Paused);
        state_ = State_Paused;
    }
    stateChanged_.notify_all();
    return S_OK;
}

HRESULT FilterBase::Run(REFERENCE_TIME start)
{
    {
        std::lock_guard<std::mutex> hold(stateLock_);
        runStart_ = start;
        onStateChange(state_, State_Running);
        state_ = State_Running;
    }
    stateChanged_.notify_all();
    return S_OK;
}

HRESULT FilterBase::GetState(uint32_t, FILTER_STATE* state)
{
    if (state == nullptr)
        return E_POINTER;
    *state = this->state();
    return S_OK;
}

HRESULT FilterBase::EnumPins(IEnumPins** pins)
{
    std::vector<IPin*> list;
    for (auto& pin : pins_)
        list.push_back(pin.get());
    return createPinEnum(list, pins);
}

HRESULT FilterBase::FindPin(const wchar_t* id, IPin** pin)
{
    if (id == nullptr || pin == nullptr)
        return E_POINTER;
    *pin = nullptr;
    for (auto& own : pins_)
        if (own->name() == id) {
            *pin = own.get();
            own->AddRef();
            return S_OK;
        }
    return VFW_E_NOT_FOUND;
}

HRESULT FilterBase::QueryFilterInfo(FILTER_INFO* info)
{
    if (info == nullptr)
        return E_POINTER;
    copyName(info->achName, name_);
    info->pGraph = graph_;
    if (graph_ != nullptr)
        graph_->AddRef();
    return S_OK;
}

HRESULT FilterBase::JoinFilterGraph(IFilterGraph* graph, const wchar_t* name)
{
    graph_ = graph;
    // Held without a count, as the graph pointer is: the graph outlives its filters' membership, and a
    // streaming thread never touches the graph's count (it may be going away).
    eventSink_ = nullptr;
    void* sink = nullptr;
    if (graph != nullptr && SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, &sink))) {
        eventSink_ = static_cast<IMediaEventSink*>(sink);
        eventSink_->Release();
    }
    name_ = name != nullptr ? name : L"";
    return S_OK;
}

ComRef<IGraphHost> FilterBase::graphHost() const
{
    ComRef<IGraphHost> host;
    void* site = nullptr;
    if (graph_ != nullptr && SUCCEEDED(graph_->QueryInterface(IID_IGraphHostSite, &site))) {
        IGraphHost* found = nullptr;
        static_cast<IGraphHostSite*>(site)->GetGraphHost(&found);
        static_cast<IGraphHostSite*>(site)->Release();
        host.assign(found);
        if (found != nullptr)
            found->Release();
    }
    return host;
}

void FilterBase::notifyGraph(int32_t code, LONG_PTR param1, LONG_PTR param2)
{
    if (eventSink_ != nullptr)
        eventSink_->Notify(code, param1, param2);
}

HRESULT FilterBase::checkInput(PinBase&, const AM_MEDIA_TYPE&) { return VFW_E_INVALIDMEDIATYPE; }

std::vector<MediaType> FilterBase::outputTypes(PinBase&) { return {}; }

std::vector<MediaType> FilterBase::inputTypes(PinBase&) { return {}; }

HRESULT FilterBase::onConnected(PinBase&) { return S_OK; }

void FilterBase::onDisconnected(PinBase&) {}

HRESULT FilterBase::onReceive(PinBase&, IMediaSample*) { return E_UNEXPECTED; }

HRESULT FilterBase::onEndOfStream(PinBase&) { return S_OK; }
