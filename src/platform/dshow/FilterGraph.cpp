#include "platform/dshow/FilterGraph.h"

#include "platform/com/ComCreate.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

namespace {

constexpr int kMaxDepth = 6;
constexpr size_t kMaxConnections = 256;
constexpr size_t kMaxSavedText = 4096;
constexpr HRESULT VFW_S_PARTIAL_RENDER = 0x00040242;
constexpr char kSavedHead[] = "TelvoraGraph 1\n";

struct Candidate {
    const CLSID* clsid;
    const wchar_t* name;
};

// What the graph adds to render a pin, in the order it tries them.
const Candidate kRenderChain[] = {
    {&CLSID_MediaDecoder, L"Media Decoder"},
    {&CLSID_VideoMixingRenderer9, L"Video Mixing Renderer 9"},
    {&CLSID_DSoundRender, L"Default DirectSound Device"},
};

PIN_DIRECTION directionOf(IPin* pin)
{
    PIN_DIRECTION direction = PINDIR_INPUT;
    pin->QueryDirection(&direction);
    return direction;
}

bool isConnected(IPin* pin)
{
    IPin* peer = nullptr;
    if (pin->ConnectedTo(&peer) == S_OK && peer != nullptr) {
        peer->Release();
        return true;
    }
    return false;
}

ComRef<IBaseFilter> ownerOf(IPin* pin)
{
    ComRef<IBaseFilter> owner;
    PIN_INFO info{};
    if (SUCCEEDED(pin->QueryPinInfo(&info)) && info.pFilter != nullptr) {
        owner.assign(info.pFilter);
        info.pFilter->Release();
    }
    return owner;
}

uint32_t flagsOf(IBaseFilter* filter)
{
    ComRef<IAMFilterMiscFlags> flags = comQuery<IAMFilterMiscFlags>(filter, IID_IAMFilterMiscFlags);
    return flags ? flags.get()->GetMiscFlags() : 0;
}

bool hasConnectedInput(IBaseFilter* filter)
{
    for (const ComRef<IPin>& pin : filterPins(filter))
        if (directionOf(pin.get()) == PINDIR_INPUT && isConnected(pin.get()))
            return true;
    return false;
}

std::wstring guidText(const GUID& guid)
{
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

// Saved text: "<byte count>:<bytes>" fields keep names with blanks and line breaks whole.
void appendField(std::string& out, const std::wstring& text)
{
    const std::string utf8 = stdWideToUtf8(text);
    out += std::to_string(utf8.size());
    out += ':';
    out += utf8;
}

class SavedReader {
public:
    explicit SavedReader(std::string_view text) : text_(text) {}
    bool literal(std::string_view word)
    {
        if (text_.substr(0, word.size()) != word)
            return false;
        text_.remove_prefix(word.size());
        return true;
    }
    bool number(size_t& value, size_t limit)
    {
        value = 0;
        size_t digits = 0;
        while (!text_.empty() && text_[0] >= '0' && text_[0] <= '9' && digits < 9) {
            value = value * 10 + static_cast<size_t>(text_[0] - '0');
            text_.remove_prefix(1);
            ++digits;
        }
        return digits != 0 && value <= limit;
    }
    bool field(std::wstring& value)
    {
        size_t count = 0;
        if (!number(count, kMaxSavedText) || !literal(":") || text_.size() < count)
            return false;
        value = utf8ToStdWide(text_.substr(0, count));
        text_.remove_prefix(count);
        return true;
    }

private:
    std::string_view text_;
};

}  // namespace

FilterGraph::FilterGraph() = default;

FilterGraph::~FilterGraph()
{
    Stop();
    while (!filters_.empty())
        RemoveFilter(filters_.back().filter.get());
    clearEvents();
}

HRESULT FilterGraph::create(IUnknown* outer, REFIID iid, void** object)
{
    return handOutCreated(new (std::nothrow) FilterGraph(), outer, iid, object);
}

HRESULT FilterGraph::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IFilterGraph || iid == IID_IGraphBuilder)
        return comHandOut(static_cast<IGraphBuilder*>(this), object);
    if (iid == IID_IMediaControl)
        return comHandOut(static_cast<IMediaControl*>(this), object);
    if (iid == IID_IMediaSeeking)
        return comHandOut(static_cast<IMediaSeeking*>(this), object);
    if (iid == IID_IMediaEvent || iid == IID_IMediaEventEx)
        return comHandOut(static_cast<IMediaEventEx*>(this), object);
    if (iid == IID_IMediaEventSink)
        return comHandOut(static_cast<IMediaEventSink*>(this), object);
    if (iid == IID_IObjectWithSite)
        return comHandOut(static_cast<IObjectWithSite*>(this), object);
    if (iid == IID_IPersist || iid == IID_IPersistStream)
        return comHandOut(static_cast<IPersistStream*>(this), object);
    if (iid == IID_IGraphHostSite)
        return comHandOut(static_cast<IGraphHostSite*>(this), object);
    // The video and audio controls are those of a connected renderer.
    if (iid == IID_IBasicVideo || iid == IID_IVideoWindow || iid == IID_IBasicAudio) {
        for (IBaseFilter* filter : snapshot())
            if ((flagsOf(filter) & AM_FILTER_MISC_FLAGS_IS_RENDERER) != 0 && hasConnectedInput(filter) &&
                SUCCEEDED(filter->QueryInterface(iid, object)))
                return S_OK;
    }
    return E_NOINTERFACE;
}

std::vector<IBaseFilter*> FilterGraph::snapshot() const
{
    std::vector<IBaseFilter*> list;
    for (const Entry& entry : filters_)
        list.push_back(entry.filter.get());
    return list;
}

HRESULT FilterGraph::AddFilter(IBaseFilter* filter, const wchar_t* name)
{
    if (filter == nullptr)
        return E_POINTER;
    if (filters_.size() >= kMaxFilters)
        return E_OUTOFMEMORY;
    for (const Entry& entry : filters_)
        if (entry.filter.get() == filter)
            return VFW_E_DUPLICATE_NAME;
    std::wstring unique = name != nullptr ? std::wstring(name).substr(0, 127) : L"Filter";
    const auto taken = [this](const std::wstring& text) {
        return std::any_of(filters_.begin(), filters_.end(), [&](const Entry& e) { return e.name == text; });
    };
    for (int n = 1; taken(unique); ++n) {
        wchar_t suffix[8];
        std::swprintf(suffix, 8, L" %04d", n);
        unique = (name != nullptr ? std::wstring(name).substr(0, 120) : L"Filter") + suffix;
    }
    const HRESULT hr = filter->JoinFilterGraph(this, unique.c_str());
    if (FAILED(hr))
        return hr;
    Entry entry{{}, unique};
    entry.filter.assign(filter);
    filters_.push_back(std::move(entry));
    return S_OK;
}

HRESULT FilterGraph::RemoveFilter(IBaseFilter* filter)
{
    const auto found = std::find_if(filters_.begin(), filters_.end(),
                                     [filter](const Entry& e) { return e.filter.get() == filter; });
    if (found == filters_.end())
        return VFW_E_NOT_IN_GRAPH;
    ComRef<IBaseFilter> held = found->filter;
    held.get()->Stop();
    for (const ComRef<IPin>& pin : filterPins(filter)) {
        IPin* peer = nullptr;
        if (pin.get()->ConnectedTo(&peer) == S_OK && peer != nullptr) {
            peer->Disconnect();
            peer->Release();
        }
        pin.get()->Disconnect();
    }
    filters_.erase(found);
    held.get()->JoinFilterGraph(nullptr, nullptr);
    return S_OK;
}

HRESULT FilterGraph::EnumFilters(IEnumFilters** filters) { return createFilterEnum(snapshot(), filters); }

HRESULT FilterGraph::FindFilterByName(const wchar_t* name, IBaseFilter** filter)
{
    if (name == nullptr || filter == nullptr)
        return E_POINTER;
    *filter = nullptr;
    for (const Entry& entry : filters_)
        if (entry.name == name) {
            *filter = entry.filter.get();
            (*filter)->AddRef();
            return S_OK;
        }
    return VFW_E_NOT_FOUND;
}

HRESULT FilterGraph::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type)
{
    if (out == nullptr || in == nullptr)
        return E_POINTER;
    if (state_ != State_Stopped)
        return VFW_E_NOT_STOPPED;
    return out->Connect(in, type);
}

HRESULT FilterGraph::Disconnect(IPin* pin)
{
    if (pin == nullptr)
        return E_POINTER;
    return pin->Disconnect();
}

HRESULT FilterGraph::addPickedFilter(const CLSID& clsid, const wchar_t* name, ComRef<IBaseFilter>& filter)
{
    if (callback_) {
        const std::wstring display = L"@device:sw:{083863F1-70DE-11D0-BD40-00A0C911CE86}\\" + guidText(clsid);
        IMoniker* moniker = nullptr;
        HRESULT hr = createNamedMoniker(display.c_str(), nullptr, &moniker);
        if (SUCCEEDED(hr)) {
            hr = callback_.get()->SelectedFilter(moniker);
            moniker->Release();
        }
        if (FAILED(hr))
            return hr;
    }
    void* created = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &created);
    if (FAILED(hr))
        return hr;
    filter.assign(static_cast<IBaseFilter*>(created));
    static_cast<IBaseFilter*>(created)->Release();
    if (callback_ && FAILED(hr = callback_.get()->CreatedFilter(filter.get()))) {
        filter.reset();
        return hr;
    }
    hr = AddFilter(filter.get(), name);
    if (FAILED(hr))
        filter.reset();
    return hr;
}

HRESULT FilterGraph::renderOutputs(IBaseFilter* filter, int depth)
{
    HRESULT result = S_OK;
    for (const ComRef<IPin>& pin : filterPins(filter)) {
        if (directionOf(pin.get()) != PINDIR_OUTPUT || isConnected(pin.get()))
            continue;
        const HRESULT hr = renderPin(pin.get(), depth);
        if (FAILED(hr))
            result = hr;
    }
    return result;
}

HRESULT FilterGraph::renderPin(IPin* out, int depth)
{
    if (depth > kMaxDepth)
        return VFW_E_CANNOT_RENDER;
    ComRef<IBaseFilter> owner = ownerOf(out);
    // The graph's own filters first.
    for (IBaseFilter* filter : snapshot()) {
        if (filter == owner.get())
            continue;
        for (const ComRef<IPin>& in : filterPins(filter)) {
            if (directionOf(in.get()) != PINDIR_INPUT || isConnected(in.get()))
                continue;
            if (FAILED(out->Connect(in.get(), nullptr)))
                continue;
            if (SUCCEEDED(renderOutputs(filter, depth + 1)))
                return S_OK;
            out->Disconnect();
            in.get()->Disconnect();
        }
    }
    for (const Candidate& candidate : kRenderChain) {
        ComRef<IBaseFilter> filter;
        if (FAILED(addPickedFilter(*candidate.clsid, candidate.name, filter)))
            continue;
        for (const ComRef<IPin>& in : filterPins(filter.get())) {
            if (directionOf(in.get()) != PINDIR_INPUT || FAILED(out->Connect(in.get(), nullptr)))
                continue;
            if (SUCCEEDED(renderOutputs(filter.get(), depth + 1)))
                return S_OK;
            break;
        }
        RemoveFilter(filter.get());
    }
    return VFW_E_CANNOT_RENDER;
}

HRESULT FilterGraph::connectThrough(IPin* out, IPin* in, int depth)
{
    if (SUCCEEDED(out->Connect(in, nullptr)))
        return S_OK;
    if (depth > kMaxDepth)
        return VFW_E_CANNOT_CONNECT;
    ComRef<IBaseFilter> filter;
    if (FAILED(addPickedFilter(CLSID_MediaDecoder, L"Media Decoder", filter)))
        return VFW_E_CANNOT_CONNECT;
    for (const ComRef<IPin>& pin : filterPins(filter.get()))
        if (directionOf(pin.get()) == PINDIR_INPUT && SUCCEEDED(out->Connect(pin.get(), nullptr)))
            for (const ComRef<IPin>& next : filterPins(filter.get()))
                if (directionOf(next.get()) == PINDIR_OUTPUT && SUCCEEDED(connectThrough(next.get(), in, depth + 1)))
                    return S_OK;
    RemoveFilter(filter.get());
    return VFW_E_CANNOT_CONNECT;
}

HRESULT FilterGraph::Connect(IPin* out, IPin* in)
{
    if (out == nullptr || in == nullptr)
        return E_POINTER;
    if (state_ != State_Stopped)
        return VFW_E_NOT_STOPPED;
    if (directionOf(out) != PINDIR_OUTPUT || directionOf(in) != PINDIR_INPUT)
        return VFW_E_INVALID_DIRECTION;
    return connectThrough(out, in, 0);
}

HRESULT FilterGraph::Render(IPin* out)
{
    if (out == nullptr)
        return E_POINTER;
    if (state_ != State_Stopped)
        return VFW_E_NOT_STOPPED;
    return renderPin(out, 0);
}

HRESULT FilterGraph::AddSourceFilter(const wchar_t* file, const wchar_t* name, IBaseFilter** filter)
{
    if (file == nullptr || filter == nullptr)
        return E_POINTER;
    *filter = nullptr;
    void* created = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_MediaSource, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &created);
    if (FAILED(hr))
        return hr;
    ComRef<IBaseFilter> source;
    source.assign(static_cast<IBaseFilter*>(created));
    static_cast<IBaseFilter*>(created)->Release();
    hr = AddFilter(source.get(), name != nullptr ? name : file);
    if (FAILED(hr))
        return hr;
    ComRef<IFileSourceFilter> loader = comQuery<IFileSourceFilter>(source.get(), IID_IFileSourceFilter);
    hr = loader ? loader.get()->Load(file, nullptr) : E_NOINTERFACE;
    if (FAILED(hr)) {
        RemoveFilter(source.get());
        return hr;
    }
    *filter = source.get();
    source.get()->AddRef();
    return S_OK;
}

HRESULT FilterGraph::RenderFile(const wchar_t* file, const wchar_t*)
{
    if (file == nullptr)
        return E_POINTER;
    if (state_ != State_Stopped)
        return VFW_E_NOT_STOPPED;
    IBaseFilter* source = nullptr;
    HRESULT hr = AddSourceFilter(file, file, &source);
    if (FAILED(hr))
        return hr;
    int rendered = 0;
    int failed = 0;
    for (const ComRef<IPin>& pin : filterPins(source))
        if (directionOf(pin.get()) == PINDIR_OUTPUT)
            (SUCCEEDED(renderPin(pin.get(), 0)) ? rendered : failed) += 1;
    if (rendered == 0) {
        RemoveFilter(source);
        source->Release();
        return VFW_E_CANNOT_RENDER;
    }
    source->Release();
    return failed != 0 ? VFW_S_PARTIAL_RENDER : S_OK;
}

void FilterGraph::setAll(FILTER_STATE state, REFERENCE_TIME start)
{
    // Sources change last, so a streaming thread only ever meets filters already in the new state.
    std::vector<IBaseFilter*> order = snapshot();
    std::stable_partition(order.begin(), order.end(),
                          [](IBaseFilter* f) { return (flagsOf(f) & AM_FILTER_MISC_FLAGS_IS_SOURCE) == 0; });
    for (IBaseFilter* filter : order) {
        if (state == State_Stopped)
            filter->Stop();
        else if (state == State_Paused)
            filter->Pause();
        else
            filter->Run(start);
    }
}

HRESULT FilterGraph::Run()
{
    if (state_ == State_Running)
        return S_OK;
    if (state_ == State_Stopped) {
        int32_t renderers = 0;
        for (IBaseFilter* filter : snapshot())
            if ((flagsOf(filter) & AM_FILTER_MISC_FLAGS_IS_RENDERER) != 0 && hasConnectedInput(filter))
                ++renderers;
        {
            std::lock_guard<std::mutex> hold(eventLock_);
            renderers_ = renderers;
            completes_ = 0;
            completePosted_ = false;
        }
        setAll(State_Paused, 0);
        state_ = State_Paused;
    }
    runStart_ = graphClockNow() - pausedPosition_;
    setAll(State_Running, runStart_);
    state_ = State_Running;
    return S_OK;
}

HRESULT FilterGraph::Pause()
{
    if (state_ == State_Paused)
        return S_OK;
    if (state_ == State_Running)
        pausedPosition_ = graphClockNow() - runStart_;
    else {
        std::lock_guard<std::mutex> hold(eventLock_);
        completes_ = 0;
        completePosted_ = false;
    }
    setAll(State_Paused, 0);
    state_ = State_Paused;
    return S_OK;
}

HRESULT FilterGraph::Stop()
{
    if (state_ == State_Stopped)
        return S_OK;
    setAll(State_Stopped, 0);
    state_ = State_Stopped;
    pausedPosition_ = 0;
    return S_OK;
}

HRESULT FilterGraph::GetState(int32_t, OAFilterState* state)
{
    if (state == nullptr)
        return E_POINTER;
    *state = state_;
    return S_OK;
}

HRESULT FilterGraph::StopWhenReady()
{
    const HRESULT hr = Pause();
    return FAILED(hr) ? hr : Stop();
}

ComRef<IMediaSeeking> FilterGraph::seeker() const
{
    for (IBaseFilter* filter : snapshot()) {
        ComRef<IMediaSeeking> seeking = comQuery<IMediaSeeking>(filter, IID_IMediaSeeking);
        if (seeking)
            return seeking;
    }
    return {};
}

HRESULT FilterGraph::GetCapabilities(uint32_t* capabilities)
{
    if (capabilities == nullptr)
        return E_POINTER;
    *capabilities = 0;
    ComRef<IMediaSeeking> seeking = seeker();
    return seeking ? seeking.get()->GetCapabilities(capabilities) : E_NOTIMPL;
}

HRESULT FilterGraph::CheckCapabilities(uint32_t* capabilities)
{
    if (capabilities == nullptr)
        return E_POINTER;
    ComRef<IMediaSeeking> seeking = seeker();
    if (!seeking) {
        *capabilities = 0;
        return E_NOTIMPL;
    }
    return seeking.get()->CheckCapabilities(capabilities);
}

HRESULT FilterGraph::GetDuration(int64_t* duration)
{
    if (duration == nullptr)
        return E_POINTER;
    *duration = 0;
    ComRef<IMediaSeeking> seeking = seeker();
    return seeking ? seeking.get()->GetDuration(duration) : E_NOTIMPL;
}

HRESULT FilterGraph::GetCurrentPosition(int64_t* position)
{
    if (position == nullptr)
        return E_POINTER;
    if (state_ == State_Running)
        *position = graphClockNow() - runStart_;
    else if (state_ == State_Paused)
        *position = pausedPosition_;
    else {
        ComRef<IMediaSeeking> seeking = seeker();
        *position = 0;
        if (seeking)
            seeking.get()->GetCurrentPosition(position);
    }
    return S_OK;
}

HRESULT FilterGraph::SetPositions(int64_t* current, uint32_t currentFlags, int64_t* stop, uint32_t stopFlags)
{
    ComRef<IMediaSeeking> seeking = seeker();
    if (!seeking)
        return E_NOTIMPL;
    if ((currentFlags & 0x3) != AM_SEEKING_AbsolutePositioning)
        return seeking.get()->SetPositions(current, currentFlags, stop, stopFlags);
    if (current == nullptr)
        return E_POINTER;
    const FILTER_STATE was = state_;
    Stop();
    const HRESULT hr = seeking.get()->SetPositions(current, currentFlags, stop, stopFlags);
    pausedPosition_ = SUCCEEDED(hr) ? std::max<int64_t>(0, *current) : 0;
    const REFERENCE_TIME position = pausedPosition_;
    if (was == State_Paused)
        Pause();
    else if (was == State_Running)
        Run();
    pausedPosition_ = was == State_Stopped ? position : pausedPosition_;
    return hr;
}

HRESULT FilterGraph::GetEventHandle(OAEVENT* handle)
{
    if (handle == nullptr)
        return E_POINTER;
    *handle = reinterpret_cast<OAEVENT>(eventHandle_.get());
    return S_OK;
}

HRESULT FilterGraph::GetEvent(int32_t* code, LONG_PTR* param1, LONG_PTR* param2, int32_t milliseconds)
{
    if (code == nullptr || param1 == nullptr || param2 == nullptr)
        return E_POINTER;
    std::unique_lock<std::mutex> hold(eventLock_);
    const auto ready = [this] { return !events_.empty(); };
    if (milliseconds < 0)
        eventArrived_.wait(hold, ready);
    else if (!eventArrived_.wait_for(hold, std::chrono::milliseconds(milliseconds), ready)) {
        *code = 0;
        *param1 = *param2 = 0;
        return E_ABORT;
    }
    const Event event = events_.front();
    events_.pop_front();
    if (events_.empty())
        ResetEvent(eventHandle_.get());
    *code = event.code;
    *param1 = event.param1;
    *param2 = event.param2;
    return S_OK;
}

HRESULT FilterGraph::FreeEventParams(int32_t code, LONG_PTR param1, LONG_PTR param2)
{
    if (code == EC_OLE_EVENT) {
        SysFreeString(reinterpret_cast<BSTR>(param1));
        SysFreeString(reinterpret_cast<BSTR>(param2));
    }
    return S_OK;
}

HRESULT FilterGraph::SetNotifyWindow(OAHWND, int32_t, LONG_PTR) { return S_OK; }

HRESULT FilterGraph::SetNotifyFlags(int32_t flags)
{
    notifyFlags_ = flags;
    return S_OK;
}

HRESULT FilterGraph::GetNotifyFlags(int32_t* flags)
{
    if (flags == nullptr)
        return E_POINTER;
    *flags = notifyFlags_;
    return S_OK;
}

void FilterGraph::post(const Event& event)
{
    events_.push_back(event);
    SetEvent(eventHandle_.get());
    eventArrived_.notify_all();
}

void FilterGraph::clearEvents()
{
    std::lock_guard<std::mutex> hold(eventLock_);
    for (const Event& event : events_)
        FreeEventParams(event.code, event.param1, event.param2);
    events_.clear();
    ResetEvent(eventHandle_.get());
}

HRESULT FilterGraph::Notify(int32_t code, LONG_PTR param1, LONG_PTR param2)
{
    std::lock_guard<std::mutex> hold(eventLock_);
    // The graph completes once every renderer that was connected at the start has reached its end.
    if (code == EC_COMPLETE) {
        ++completes_;
        if (completePosted_ || completes_ < std::max(renderers_, 1))
            return S_OK;
        completePosted_ = true;
    }
    post(Event{code, param1, param2});
    return S_OK;
}

HRESULT FilterGraph::SetSite(IUnknown* site)
{
    site_.assign(site);
    callback_ = comQuery<IAMGraphBuilderCallback>(site, IID_IAMGraphBuilderCallback);
    return S_OK;
}

HRESULT FilterGraph::GetSite(REFIID iid, void** site)
{
    if (site == nullptr)
        return E_POINTER;
    *site = nullptr;
    return site_ ? site_.get()->QueryInterface(iid, site) : E_FAIL;
}

HRESULT FilterGraph::SetGraphHost(IGraphHost* host)
{
    host_.assign(host);
    return S_OK;
}

HRESULT FilterGraph::GetGraphHost(IGraphHost** host)
{
    if (host == nullptr)
        return E_POINTER;
    *host = host_.get();
    if (*host == nullptr)
        return S_FALSE;
    (*host)->AddRef();
    return S_OK;
}

HRESULT FilterGraph::GetClassID(CLSID* clsid)
{
    if (clsid == nullptr)
        return E_POINTER;
    *clsid = CLSID_FilterGraph;
    return S_OK;
}

HRESULT FilterGraph::Save(IStream* stream, int32_t)
{
    if (stream == nullptr)
        return E_POINTER;
    std::string text = kSavedHead;
    const std::vector<IBaseFilter*> filters = snapshot();
    for (size_t i = 0; i < filters.size(); ++i) {
        CLSID clsid{};
        filters[i]->GetClassID(&clsid);
        std::wstring file;
        ComRef<IFileSourceFilter> loader = comQuery<IFileSourceFilter>(filters[i], IID_IFileSourceFilter);
        wchar_t* name = nullptr;
        if (loader && loader.get()->GetCurFile(&name, nullptr) == S_OK && name != nullptr)
            file = name;
        CoTaskMemFree(name);
        text += "F ";
        appendField(text, guidText(clsid));
        text += ' ';
        appendField(text, filters_[i].name);
        text += ' ';
        appendField(text, file);
        text += '\n';
    }
    for (size_t i = 0; i < filters.size(); ++i) {
        const std::vector<ComRef<IPin>> pins = filterPins(filters[i]);
        for (size_t p = 0; p < pins.size(); ++p) {
            IPin* peer = nullptr;
            if (directionOf(pins[p].get()) != PINDIR_OUTPUT || pins[p].get()->ConnectedTo(&peer) != S_OK)
                continue;
            ComRef<IBaseFilter> owner = ownerOf(peer);
            const auto to = std::find(filters.begin(), filters.end(), owner.get());
            const std::vector<ComRef<IPin>> peerPins = filterPins(owner.get());
            const auto toPin = std::find_if(peerPins.begin(), peerPins.end(),
                                            [peer](const ComRef<IPin>& pin) { return pin.get() == peer; });
            peer->Release();
            if (to == filters.end() || toPin == peerPins.end())
                continue;
            text += "C " + std::to_string(i) + ' ' + std::to_string(p) + ' ' +
                    std::to_string(to - filters.begin()) + ' ' + std::to_string(toPin - peerPins.begin()) + '\n';
        }
    }
    text += "E\n";
    return stream->Write(text.data(), static_cast<uint32_t>(text.size()), nullptr);
}

HRESULT FilterGraph::Load(IStream* stream)
{
    if (stream == nullptr)
        return E_POINTER;
    if (state_ != State_Stopped)
        return VFW_E_NOT_STOPPED;
    std::vector<uint8_t> bytes;
    HRESULT hr = readRestOfStream(stream, bytes, kMaxSavedBytes);
    if (FAILED(hr))
        return hr == E_OUTOFMEMORY ? VFW_E_INVALID_FILE_FORMAT : hr;
    SavedReader reader(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!reader.literal(kSavedHead))
        return VFW_E_INVALID_FILE_FORMAT;
    std::vector<ComRef<IBaseFilter>> loaded;
    while (reader.literal("F ")) {
        std::wstring clsidText;
        std::wstring name;
        std::wstring file;
        CLSID clsid{};
        if (loaded.size() >= kMaxFilters || !reader.field(clsidText) || !reader.literal(" ") ||
            !reader.field(name) || !reader.literal(" ") || !reader.field(file) || !reader.literal("\n") ||
            FAILED(CLSIDFromString(clsidText.c_str(), &clsid)))
            return VFW_E_INVALID_FILE_FORMAT;
        void* created = nullptr;
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &created);
        if (FAILED(hr))
            return hr;
        ComRef<IBaseFilter> filter;
        filter.assign(static_cast<IBaseFilter*>(created));
        static_cast<IBaseFilter*>(created)->Release();
        if (FAILED(hr = AddFilter(filter.get(), name.c_str())))
            return hr;
        if (!file.empty()) {
            ComRef<IFileSourceFilter> loader = comQuery<IFileSourceFilter>(filter.get(), IID_IFileSourceFilter);
            hr = loader ? loader.get()->Load(file.c_str(), nullptr) : E_NOINTERFACE;
            if (FAILED(hr))
                return hr;
        }
        loaded.push_back(std::move(filter));
    }
    size_t connections = 0;
    while (reader.literal("C ")) {
        size_t from = 0, fromPin = 0, to = 0, toPin = 0;
        if (loaded.empty() || ++connections > kMaxConnections || !reader.number(from, loaded.size() - 1) || !reader.literal(" ") ||
            !reader.number(fromPin, 1000) || !reader.literal(" ") || !reader.number(to, loaded.size() - 1) ||
            !reader.literal(" ") || !reader.number(toPin, 1000) || !reader.literal("\n"))
            return VFW_E_INVALID_FILE_FORMAT;
        const std::vector<ComRef<IPin>> outs = filterPins(loaded[from].get());
        const std::vector<ComRef<IPin>> ins = filterPins(loaded[to].get());
        if (fromPin >= outs.size() || toPin >= ins.size())
            return VFW_E_INVALID_FILE_FORMAT;
        if (FAILED(hr = ConnectDirect(outs[fromPin].get(), ins[toPin].get(), nullptr)))
            return hr;
    }
    return reader.literal("E\n") ? S_OK : VFW_E_INVALID_FILE_FORMAT;
}

HRESULT FilterGraph::GetSizeMax(ULARGE_INTEGER* size)
{
    if (size == nullptr)
        return E_POINTER;
    size->QuadPart = kMaxSavedBytes;
    return S_OK;
}
