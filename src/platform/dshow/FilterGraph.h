/*
 * Declares one reference-counted object that answers for building, playback control, seeking,
 * events, site and persistence, so these roles share the same members. Building works on filters_,
 * with private connecting helpers that carry a depth the public calls do not have. Events come in
 * through Notify, which filters may call from their streaming threads, and leave through GetEvent;
 * the queue has a mutex and a condition variable declared beside it.
 */
#pragma once
// The graph manager: holds the filters of one graph, connects pins (through the graph's own filters
// first, then the layer's decoder and renderers, each picked filter shown to the site's
// IAMGraphBuilderCallback), drives the filters' states on the graph clock, queues the filters' events,
// forwards seeking to the source, and saves and loads itself through IPersistStream.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dshow/FilterBase.h"
#include "platform/win32/Event.h"

class FilterGraph final : public IGraphBuilder,
                          public IMediaControl,
                          public FixedRateSeeking,
                          public IMediaEventEx,
                          public IMediaEventSink,
                          public IObjectWithSite,
                          public IPersistStream,
                          public IGraphHostSite {
public:
    // The constructor and destructor are private, so outside code cannot put a graph on the stack
    // or delete it; it gets one here and lets it go through Release.
    static HRESULT create(IUnknown* outer, REFIID iid, void** object);

    // Several bases bring their own IUnknown, so a cast to IUnknown has to name one of them, and
    // COM identity needs the same choice for every query.
    HRESULT QueryInterface(REFIID iid, void** object) override;
    COM_REFERENCE_COUNT();

    // IFilterGraph and IGraphBuilder.
    HRESULT AddFilter(IBaseFilter* filter, const wchar_t* name) override;
    HRESULT RemoveFilter(IBaseFilter* filter) override;
    HRESULT EnumFilters(IEnumFilters** filters) override;
    HRESULT FindFilterByName(const wchar_t* name, IBaseFilter** filter) override;
    HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override;
    HRESULT Disconnect(IPin* pin) override;
    HRESULT Connect(IPin* out, IPin* in) override;
    HRESULT Render(IPin* out) override;
    HRESULT RenderFile(const wchar_t* file, const wchar_t* playList) override;
    HRESULT AddSourceFilter(const wchar_t* file, const wchar_t* name, IBaseFilter** filter) override;

    // IMediaControl.
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT GetState(int32_t milliseconds, OAFilterState* state) override;
    HRESULT StopWhenReady() override;

    // IMediaSeeking.
    HRESULT GetCapabilities(uint32_t* capabilities) override;
    HRESULT CheckCapabilities(uint32_t* capabilities) override;
    HRESULT GetDuration(int64_t* duration) override;
    HRESULT GetCurrentPosition(int64_t* position) override;
    HRESULT SetPositions(int64_t* current, uint32_t currentFlags, int64_t* stop, uint32_t stopFlags) override;

    // IMediaEventEx and IMediaEventSink.
    HRESULT GetEventHandle(OAEVENT* handle) override;
    // The caller passes the three values on to FreeEventParams when done, because some event codes
    // carry allocated parameters.
    HRESULT GetEvent(int32_t* code, LONG_PTR* param1, LONG_PTR* param2, int32_t milliseconds) override;
    HRESULT FreeEventParams(int32_t code, LONG_PTR param1, LONG_PTR param2) override;
    HRESULT SetNotifyWindow(OAHWND window, int32_t message, LONG_PTR instance) override;
    HRESULT SetNotifyFlags(int32_t flags) override;
    HRESULT GetNotifyFlags(int32_t* flags) override;
    HRESULT Notify(int32_t code, LONG_PTR param1, LONG_PTR param2) override;

    // IObjectWithSite.
    HRESULT SetSite(IUnknown* site) override;
    HRESULT GetSite(REFIID iid, void** site) override;

    // IPersistStream.
    HRESULT GetClassID(CLSID* clsid) override;
    // S_OK means changed since the last save, so a caller that asks before saving will save each
    // time.
    HRESULT IsDirty() override { return S_OK; }
    HRESULT Load(IStream* stream) override;
    HRESULT Save(IStream* stream, int32_t clearDirty) override;
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override;

    // IGraphHostSite.
    HRESULT SetGraphHost(IGraphHost* host) override;
    HRESULT GetGraphHost(IGraphHost** host) override;

    static constexpr size_t kMaxFilters = 64;
    static constexpr uint32_t kMaxSavedBytes = 1u << 20;

private:
    FilterGraph();
    ~FilterGraph();

    struct Entry {
        ComRef<IBaseFilter> filter;
        std::wstring name;
    };
    // Plain values without a destructor: dropping an Event frees nothing that its parameters may
    // point to.
    struct Event {
        int32_t code;
        LONG_PTR param1;
        LONG_PTR param2;
    };

    // The vector is a copy, so walking it survives a change to filters_. Its raw pointers hold no
    // reference, so a filter removed meanwhile needs another owner to stay alive.
    std::vector<IBaseFilter*> snapshot() const;
    // A new filter of the class, shown to the builder callback and added to the graph.
    HRESULT addPickedFilter(const CLSID& clsid, const wchar_t* name, ComRef<IBaseFilter>& filter);
    HRESULT renderPin(IPin* out, int depth);
    HRESULT renderOutputs(IBaseFilter* filter, int depth);
    HRESULT connectThrough(IPin* out, IPin* in, int depth);
    void setAll(FILTER_STATE state, REFERENCE_TIME start);
    ComRef<IMediaSeeking> seeker() const;
    void post(const Event& event);
    void clearEvents();

    std::vector<Entry> filters_;
    ComRef<IUnknown> site_;
    ComRef<IAMGraphBuilderCallback> callback_;
    ComRef<IGraphHost> host_;
    FILTER_STATE state_ = State_Stopped;
    REFERENCE_TIME runStart_ = 0;
    REFERENCE_TIME pausedPosition_ = 0;
    int32_t notifyFlags_ = 0;

    // Not recursive: a method that holds it must not call another one that locks it.
    std::mutex eventLock_;
    // A wait can wake without a notification, so the waiter has to test its condition again under
    // the lock.
    std::condition_variable eventArrived_;
    std::deque<Event> events_;
    EventHandle eventHandle_{true};
    int32_t renderers_ = 0;
    int32_t completes_ = 0;
    bool completePosted_ = false;
};
