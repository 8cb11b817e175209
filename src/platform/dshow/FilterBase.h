#pragma once
// The common frame of the layer's filters: a filter owns its pins, whose references count on the filter;
// output pins push samples to the input pin they are connected to. A filter's state changes come from
// its graph's thread; samples arrive on the source's streaming thread.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/ComRef.h"
#include "platform/dshow/DShowInterfaces.h"
#include "platform/dshow/MediaType.h"

class FilterBase;

constexpr HRESULT CLASS_E_NOAGGREGATION_VALUE = static_cast<HRESULT>(0x80040110u);

// A sample over its own bytes.
class MediaSample final : public IMediaSample {
public:
    static ComRef<MediaSample> create(size_t bytes);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    COM_REFERENCE_COUNT();

    HRESULT GetPointer(uint8_t** buffer) override;
    int32_t GetSize() override { return static_cast<int32_t>(bytes_.size()); }
    HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
    HRESULT IsSyncPoint() override { return syncPoint ? S_OK : S_FALSE; }
    int32_t GetActualDataLength() override { return static_cast<int32_t>(actualLength); }
    HRESULT GetMediaType(AM_MEDIA_TYPE** type) override;

    std::vector<uint8_t>& bytes() { return bytes_; }
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    bool hasTime = false;
    bool syncPoint = true;
    size_t actualLength = 0;

private:
    MediaSample() = default;
    ~MediaSample() = default;
    std::vector<uint8_t> bytes_;
};

class PinBase : public IPin, public IMemInputPin {
public:
    PinBase(FilterBase& filter, PIN_DIRECTION direction, std::wstring name);
    virtual ~PinBase();

    HRESULT QueryInterface(REFIID iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** pin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT QueryPinInfo(PIN_INFO* info) override;
    HRESULT QueryDirection(PIN_DIRECTION* direction) override;
    HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT EnumMediaTypes(IEnumMediaTypes** types) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }
    HRESULT Receive(IMediaSample* sample) override;

    bool isConnected() const { return static_cast<bool>(peer_); }
    const MediaType& connectionType() const { return type_; }
    PIN_DIRECTION direction() const { return direction_; }
    const std::wstring& name() const { return name_; }
    // Output side: pushes to the connected input pin; S_FALSE when there is none to take it.
    HRESULT deliver(IMediaSample* sample);
    HRESULT deliverEndOfStream();

    // What the pin takes and offers; the filter's hooks decide.
    virtual HRESULT checkMediaType(const AM_MEDIA_TYPE& type);
    virtual std::vector<MediaType> mediaTypes();

private:
    HRESULT tryConnect(IPin* receivePin, const AM_MEDIA_TYPE& type);

    FilterBase& filter_;
    PIN_DIRECTION direction_;
    std::wstring name_;
    ComRef<IPin> peer_;
    ComRef<IMemInputPin> peerInput_;
    MediaType type_;
};

class FilterBase : public IBaseFilter, public IAMFilterMiscFlags {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override;
    COM_REFERENCE_COUNT();

    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(uint32_t milliseconds, FILTER_STATE* state) override;
    HRESULT EnumPins(IEnumPins** pins) override;
    HRESULT FindPin(const wchar_t* id, IPin** pin) override;
    HRESULT QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT JoinFilterGraph(IFilterGraph* graph, const wchar_t* name) override;
    uint32_t GetMiscFlags() override { return miscFlags_; }

    // Hooks of the pins.
    virtual HRESULT checkInput(PinBase& pin, const AM_MEDIA_TYPE& type);
    virtual std::vector<MediaType> outputTypes(PinBase& pin);
    // The types an input pin names as its preferred ones; none by default.
    virtual std::vector<MediaType> inputTypes(PinBase& pin);
    virtual HRESULT onConnected(PinBase& pin);
    virtual void onDisconnected(PinBase& pin);
    virtual HRESULT onReceive(PinBase& pin, IMediaSample* sample);
    virtual HRESULT onEndOfStream(PinBase& pin);

    FILTER_STATE state() const;
    // The graph this filter was added to (not counted: the graph holds the filter), or null.
    IFilterGraph* graph() const { return graph_; }
    // The graph's host, or null.
    ComRef<IGraphHost> graphHost() const;
    // Sends an event to the graph.
    void notifyGraph(int32_t code, LONG_PTR param1, LONG_PTR param2);
    std::vector<std::unique_ptr<PinBase>>& pins() { return pins_; }

protected:
    FilterBase(const CLSID& clsid, uint32_t miscFlags);
    virtual ~FilterBase();
    PinBase& addPin(PIN_DIRECTION direction, const wchar_t* name);
    // Called with the filter's lock held around each state change.
    virtual void onStateChange(FILTER_STATE from, FILTER_STATE to);

    mutable std::mutex stateLock_;
    std::condition_variable stateChanged_;
    FILTER_STATE state_ = State_Stopped;
    REFERENCE_TIME runStart_ = 0;

private:
    CLSID clsid_;
    uint32_t miscFlags_;
    IFilterGraph* graph_ = nullptr;
    IMediaEventSink* eventSink_ = nullptr;
    std::wstring name_;
    std::vector<std::unique_ptr<PinBase>> pins_;
};

// The graph clock: 100 ns units of a steady clock, common to the process.
REFERENCE_TIME graphClockNow();
// Sleeps until the clock shows time or the state leaves running; false when it left.
bool waitForPresentation(std::unique_lock<std::mutex>& hold, std::condition_variable& changed,
                         const FILTER_STATE& state, REFERENCE_TIME runStart, REFERENCE_TIME streamTime);

// Every pin of a filter, and every filter of a graph, with one reference each; result (may be null) gets the
// enumeration's result.
std::vector<ComRef<IPin>> filterPins(IBaseFilter* filter, HRESULT* result = nullptr);
std::vector<ComRef<IBaseFilter>> graphFilterList(IFilterGraph* graph);

// The end of a create function: hands out iid of a new object (made with one reference, which goes).
template <class T>
HRESULT handOutCreated(T* created, IUnknown* outer, REFIID iid, void** object)
{
    if (object == nullptr) {
        if (created != nullptr)
            created->Release();
        return E_POINTER;
    }
    *object = nullptr;
    if (outer != nullptr || created == nullptr) {
        if (created != nullptr)
            created->Release();
        return created == nullptr ? E_OUTOFMEMORY : CLASS_E_NOAGGREGATION_VALUE;
    }
    const HRESULT hr = created->QueryInterface(iid, object);
    created->Release();
    return hr;
}

// The seeking members that are the same for every seekable object of the layer: no preroll, rate 1 only.
class FixedRateSeeking : public IMediaSeeking {
public:
    HRESULT GetPreroll(int64_t* preroll) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double* rate) override;
};

// Enumerators over snapshots.
HRESULT createPinEnum(const std::vector<IPin*>& pins, IEnumPins** result);
HRESULT createFilterEnum(const std::vector<IBaseFilter*>& filters, IEnumFilters** result);
HRESULT createMediaTypeEnum(const std::vector<MediaType>& types, IEnumMediaTypes** result);
