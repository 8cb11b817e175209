#pragma once
// The interfaces of the movie layer: filters and pins, the graph manager's control, seeking and event
// interfaces, and the sample grabber, audio and video controls. Each keeps the members the engine uses.

#include <cstdint>

#include "platform/com/IStream.h"
#include "platform/com/MemoryStream.h"
#include "platform/com/Moniker.h"
#include "platform/dshow/DShowTypes.h"

struct IPin;
struct IBaseFilter;
struct IFilterGraph;
struct IMediaSample;

struct FILTER_INFO {
    wchar_t achName[128];
    IFilterGraph* pGraph;  // one reference, released by the caller
};

struct PIN_INFO {
    IBaseFilter* pFilter;  // one reference, released by the caller
    PIN_DIRECTION dir;
    wchar_t achName[128];
};

struct IEnumPins : IUnknown {
    virtual HRESULT Next(uint32_t count, IPin** pins, uint32_t* fetched) = 0;
    virtual HRESULT Skip(uint32_t count) = 0;
    virtual HRESULT Reset() = 0;
};

struct IEnumFilters : IUnknown {
    virtual HRESULT Next(uint32_t count, IBaseFilter** filters, uint32_t* fetched) = 0;
    virtual HRESULT Skip(uint32_t count) = 0;
    virtual HRESULT Reset() = 0;
};

struct IEnumMediaTypes : IUnknown {
    // Each type is CoTaskMemAlloc'd; the caller frees it with deleteMediaType.
    virtual HRESULT Next(uint32_t count, AM_MEDIA_TYPE** types, uint32_t* fetched) = 0;
    virtual HRESULT Skip(uint32_t count) = 0;
    virtual HRESULT Reset() = 0;
};

struct IPin : IUnknown {
    virtual HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT ConnectedTo(IPin** pin) = 0;
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION* direction) = 0;
    virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT EnumMediaTypes(IEnumMediaTypes** types) = 0;
    virtual HRESULT EndOfStream() = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
};

struct IMediaSample : IUnknown {
    virtual HRESULT GetPointer(uint8_t** buffer) = 0;
    virtual int32_t GetSize() = 0;
    virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
    virtual HRESULT IsSyncPoint() = 0;
    virtual int32_t GetActualDataLength() = 0;
    // S_FALSE when the sample's type is the connection's.
    virtual HRESULT GetMediaType(AM_MEDIA_TYPE** type) = 0;
};

// The input side of a pin that takes samples pushed to it.
struct IMemInputPin : IUnknown {
    // S_OK to go on, S_FALSE (or a failure) to stop sending.
    virtual HRESULT Receive(IMediaSample* sample) = 0;
};

struct IMediaFilter : IPersist {
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    // start: the graph clock's time (100 ns units) at which stream time 0 is presented.
    virtual HRESULT Run(REFERENCE_TIME start) = 0;
    virtual HRESULT GetState(uint32_t milliseconds, FILTER_STATE* state) = 0;
};

struct IBaseFilter : IMediaFilter {
    virtual HRESULT EnumPins(IEnumPins** pins) = 0;
    virtual HRESULT FindPin(const wchar_t* id, IPin** pin) = 0;
    virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
    virtual HRESULT JoinFilterGraph(IFilterGraph* graph, const wchar_t* name) = 0;
};

struct IAMFilterMiscFlags : IUnknown {
    virtual uint32_t GetMiscFlags() = 0;
};

struct IFilterGraph : IUnknown {
    virtual HRESULT AddFilter(IBaseFilter* filter, const wchar_t* name) = 0;
    virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
    virtual HRESULT EnumFilters(IEnumFilters** filters) = 0;
    virtual HRESULT FindFilterByName(const wchar_t* name, IBaseFilter** filter) = 0;
    virtual HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT Disconnect(IPin* pin) = 0;
};

struct IGraphBuilder : IFilterGraph {
    virtual HRESULT Connect(IPin* out, IPin* in) = 0;
    virtual HRESULT Render(IPin* out) = 0;
    virtual HRESULT RenderFile(const wchar_t* file, const wchar_t* playList) = 0;
    virtual HRESULT AddSourceFilter(const wchar_t* file, const wchar_t* name, IBaseFilter** filter) = 0;
};

using OAFilterState = int32_t;
using OAEVENT = intptr_t;
using OAHWND = intptr_t;
using LONG_PTR = intptr_t;

struct IMediaControl : IUnknown {
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetState(int32_t milliseconds, OAFilterState* state) = 0;
    virtual HRESULT StopWhenReady() = 0;
};

struct IMediaSeeking : IUnknown {
    virtual HRESULT GetCapabilities(uint32_t* capabilities) = 0;
    virtual HRESULT CheckCapabilities(uint32_t* capabilities) = 0;
    virtual HRESULT GetDuration(int64_t* duration) = 0;
    virtual HRESULT GetCurrentPosition(int64_t* position) = 0;
    virtual HRESULT SetPositions(int64_t* current, uint32_t currentFlags, int64_t* stop, uint32_t stopFlags) = 0;
    virtual HRESULT GetPreroll(int64_t* preroll) = 0;
    virtual HRESULT SetRate(double rate) = 0;
    virtual HRESULT GetRate(double* rate) = 0;
};

struct IMediaEvent : IUnknown {
    // The handle is signalled while events wait (HANDLE of platform/win32/Event.h).
    virtual HRESULT GetEventHandle(OAEVENT* handle) = 0;
    // E_ABORT when no event came within the timeout.
    virtual HRESULT GetEvent(int32_t* code, LONG_PTR* param1, LONG_PTR* param2, int32_t milliseconds) = 0;
    virtual HRESULT FreeEventParams(int32_t code, LONG_PTR param1, LONG_PTR param2) = 0;
};

struct IMediaEventEx : IMediaEvent {
    virtual HRESULT SetNotifyWindow(OAHWND window, int32_t message, LONG_PTR instance) = 0;
    virtual HRESULT SetNotifyFlags(int32_t flags) = 0;
    virtual HRESULT GetNotifyFlags(int32_t* flags) = 0;
};

struct IMediaEventSink : IUnknown {
    // EC_OLE_EVENT's parameters are BSTRs the graph takes over.
    virtual HRESULT Notify(int32_t code, LONG_PTR param1, LONG_PTR param2) = 0;
};

struct IObjectWithSite : IUnknown {
    virtual HRESULT SetSite(IUnknown* site) = 0;
    virtual HRESULT GetSite(REFIID iid, void** site) = 0;
};

struct IAMGraphBuilderCallback : IUnknown {
    virtual HRESULT SelectedFilter(IMoniker* moniker) = 0;
    virtual HRESULT CreatedFilter(IBaseFilter* filter) = 0;
};

struct IFileSourceFilter : IUnknown {
    virtual HRESULT Load(const wchar_t* fileName, const AM_MEDIA_TYPE* type) = 0;
    // The name is CoTaskMemAlloc'd; type may be null.
    virtual HRESULT GetCurFile(wchar_t** fileName, AM_MEDIA_TYPE* type) = 0;
};

struct ISampleGrabberCB : IUnknown {
    virtual HRESULT SampleCB(double time, IMediaSample* sample) = 0;
    virtual HRESULT BufferCB(double time, uint8_t* buffer, int32_t length) = 0;
};

struct ISampleGrabber : IUnknown {
    virtual HRESULT SetOneShot(int32_t oneShot) = 0;
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT SetBufferSamples(int32_t buffer) = 0;
    // size in bytes; with a null buffer only the size is told.
    virtual HRESULT GetCurrentBuffer(int32_t* size, int32_t* buffer) = 0;
    virtual HRESULT GetCurrentSample(IMediaSample** sample) = 0;
    // which: 0 SampleCB, 1 BufferCB.
    virtual HRESULT SetCallback(ISampleGrabberCB* callback, int32_t which) = 0;
};

struct IBasicAudio : IUnknown {
    virtual HRESULT put_Volume(int32_t volume) = 0;
    virtual HRESULT get_Volume(int32_t* volume) = 0;
    virtual HRESULT put_Balance(int32_t balance) = 0;
    virtual HRESULT get_Balance(int32_t* balance) = 0;
};

struct IBasicVideo : IUnknown {
    virtual HRESULT GetVideoSize(int32_t* width, int32_t* height) = 0;
    virtual HRESULT get_AvgTimePerFrame(double* seconds) = 0;
};

struct IVideoWindow : IUnknown {
    virtual HRESULT get_Visible(int32_t* visible) = 0;
    virtual HRESULT put_Visible(int32_t visible) = 0;
    virtual HRESULT put_Owner(OAHWND owner) = 0;
};

struct IDirectSound8;
struct IDirectSoundBuffer;

// Answered by audio renderers only: the sound device and the buffer they play into (null until the
// input's format is known).
struct IAMDirectSound : IUnknown {
    virtual HRESULT GetDirectSoundInterface(IDirectSound8** device) = 0;
    virtual HRESULT GetSecondaryBufferInterface(IDirectSoundBuffer** buffer) = 0;
};

struct IVMRFilterConfig9 : IUnknown {
    virtual HRESULT SetNumberOfStreams(uint32_t streams) = 0;
    virtual HRESULT GetNumberOfStreams(uint32_t* streams) = 0;
    virtual HRESULT SetRenderingMode(uint32_t mode) = 0;
};

// Capability record of a video capture format (128 bytes).
struct VIDEO_STREAM_CONFIG_CAPS {
    GUID guid;
    uint32_t VideoStandard;
    SIZE InputSize;
    SIZE MinCroppingSize;
    SIZE MaxCroppingSize;
    int32_t CropGranularityX;
    int32_t CropGranularityY;
    int32_t CropAlignX;
    int32_t CropAlignY;
    SIZE MinOutputSize;
    SIZE MaxOutputSize;
    int32_t OutputGranularityX;
    int32_t OutputGranularityY;
    int32_t StretchTapsX;
    int32_t StretchTapsY;
    int32_t ShrinkTapsX;
    int32_t ShrinkTapsY;
    int64_t MinFrameInterval;
    int64_t MaxFrameInterval;
    int32_t MinBitsPerSecond;
    int32_t MaxBitsPerSecond;
};
static_assert(sizeof(VIDEO_STREAM_CONFIG_CAPS) == 128);

// The formats a capture pin offers and the one it uses.
struct IAMStreamConfig : IUnknown {
    virtual HRESULT SetFormat(AM_MEDIA_TYPE* type) = 0;
    // The type is CoTaskMemAlloc'd; free it with deleteMediaType.
    virtual HRESULT GetFormat(AM_MEDIA_TYPE** type) = 0;
    virtual HRESULT GetNumberOfCapabilities(int32_t* count, int32_t* size) = 0;
    virtual HRESULT GetStreamCaps(int32_t index, AM_MEDIA_TYPE** type, uint8_t* caps) = 0;
};

// Buffer sizes a capture pin is asked to use; -1 leaves a value to the pin.
struct ALLOCATOR_PROPERTIES {
    int32_t cBuffers;
    int32_t cbBuffer;
    int32_t cbAlign;
    int32_t cbPrefix;
};
struct IAMBufferNegotiation : IUnknown {
    virtual HRESULT SuggestAllocatorProperties(const ALLOCATOR_PROPERTIES* properties) = 0;
    virtual HRESULT GetAllocatorProperties(ALLOCATOR_PROPERTIES* properties) = 0;
};

// Analog video: a crossbar routes physical inputs (a tuner, composite, S-video) to its outputs.
constexpr int32_t PhysConn_Video_Tuner = 1;
struct IAMCrossbar : IUnknown {
    virtual HRESULT get_PinCounts(int32_t* outputs, int32_t* inputs) = 0;
    virtual HRESULT CanRoute(int32_t output, int32_t input) = 0;
    virtual HRESULT Route(int32_t output, int32_t input) = 0;
    virtual HRESULT get_IsRoutedTo(int32_t output, int32_t* input) = 0;
    // physicalType: a PhysConn_ value.
    virtual HRESULT get_CrossbarPinInfo(int32_t isInput, int32_t index, int32_t* related, int32_t* physicalType) = 0;
};

struct IAMTVTuner : IUnknown {
    virtual HRESULT get_Channel(int32_t* channel, int32_t* videoSubChannel, int32_t* audioSubChannel) = 0;
    virtual HRESULT ChannelMinMax(int32_t* minimum, int32_t* maximum) = 0;
    virtual HRESULT get_VideoFrequency(int32_t* frequency) = 0;
    virtual HRESULT SignalPresent(int32_t* strength) = 0;
};

struct IAMAnalogVideoDecoder : IUnknown {
    virtual HRESULT get_TVFormat(int32_t* format) = 0;
};

// What a graph's owner lends the layer: nested opens go through it, its limit bounds every frame, and the
// layer's debugger output reaches it. Set on a graph through IGraphHostSite.
struct IGraphHost : IUnknown {
    // A stream over location for reading, checked by the owner; a failure when it may not be opened.
    virtual HRESULT OpenMedia(const wchar_t* location, IStream** stream) = 0;
    // The largest decoded frame, in bytes, a filter may hold.
    virtual uint64_t MaxFrameBytes() = 0;
    virtual void DebugOutput(const wchar_t* text) = 0;
};

struct IGraphHostSite : IUnknown {
    virtual HRESULT SetGraphHost(IGraphHost* host) = 0;
    // S_FALSE and null without a host.
    virtual HRESULT GetGraphHost(IGraphHost** host) = 0;
};

extern const IID IID_IPin;
extern const IID IID_IEnumPins;
extern const IID IID_IEnumFilters;
extern const IID IID_IEnumMediaTypes;
extern const IID IID_IMediaSample;
extern const IID IID_IMemInputPin;
extern const IID IID_IMediaFilter;
extern const IID IID_IBaseFilter;
extern const IID IID_IAMFilterMiscFlags;
extern const IID IID_IFilterGraph;
extern const IID IID_IGraphBuilder;
extern const IID IID_IMediaControl;
extern const IID IID_IMediaSeeking;
extern const IID IID_IMediaEvent;
extern const IID IID_IMediaEventEx;
extern const IID IID_IMediaEventSink;
extern const IID IID_IObjectWithSite;
extern const IID IID_IAMGraphBuilderCallback;
extern const IID IID_IFileSourceFilter;
extern const IID IID_ISampleGrabberCB;
extern const IID IID_ISampleGrabber;
extern const IID IID_IBasicAudio;
extern const IID IID_IBasicVideo;
extern const IID IID_IVideoWindow;
extern const IID IID_IAMDirectSound;
extern const IID IID_IVMRFilterConfig9;
extern const IID IID_IGraphHost;
extern const IID IID_IAMStreamConfig;
extern const IID IID_IAMCrossbar;
extern const IID IID_IAMBufferNegotiation;
extern const IID IID_IAMTVTuner;
extern const IID IID_IAMAnalogVideoDecoder;
extern const IID IID_IGraphHostSite;

extern const CLSID CLSID_FilterGraph;
extern const CLSID CLSID_VideoMixingRenderer9;
extern const CLSID CLSID_DSoundRender;
extern const CLSID CLSID_SampleGrabber;
extern const CLSID CLSID_NullRenderer;
extern const CLSID CLSID_AsyncReader;
extern const CLSID CLSID_URLReader;
extern const CLSID CLSID_WMAsfReader;
extern const CLSID CLSID_NetShowSource;
extern const CLSID CLSID_DvdGraphBuilder;
extern const CLSID CLSID_MP4Source;
extern const CLSID CLSID_MKVSource;
extern const CLSID CLSID_RtspSource;
extern const CLSID CLSID_MatroskaSplitter;
extern const CLSID CLSID_MP4SplitterFilter;
extern const CLSID CLSID_MP4SplitterFilterDecoders;
extern const CLSID CLSID_FfdshowVideo;
extern const CLSID CLSID_FfdshowAudio;
extern const CLSID CLSID_VC1DecFilter;
extern const CLSID CLSID_MPEG2DecFilter;
extern const CLSID CLSID_H264DecFilter;
extern const CLSID CLSID_AACDecFilter;
// The layer's own container source and decoder under their own ids.
extern const CLSID CLSID_MediaSource;
extern const CLSID CLSID_MediaDecoder;
