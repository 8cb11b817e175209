#pragma once
// Multimedia-stream interfaces: a stream object that reads a movie (with or without a filter graph) into
// media streams, a primary video stream that decodes into DirectDraw surfaces through stream samples whose
// Update completes asynchronously, and a primary audio stream.

#include <cstdint>

#include "platform/com/ComTypes.h"
#include "platform/com/Moniker.h"
#include "platform/ddraw/DirectDraw.h"
#include "platform/dshow/DShowInterfaces.h"
#include "platform/win32/Event.h"

using MSPID = GUID;
using STREAM_TIME = int64_t;

enum STREAM_TYPE : int32_t { STREAMTYPE_READ = 0, STREAMTYPE_WRITE = 1, STREAMTYPE_TRANSFORM = 2 };
enum STREAM_STATE : int32_t { STREAMSTATE_STOP = 0, STREAMSTATE_RUN = 1 };

constexpr HRESULT MS_S_PENDING = static_cast<HRESULT>(0x00040001);
constexpr HRESULT MS_S_NOUPDATE = static_cast<HRESULT>(0x00040002);
constexpr HRESULT MS_S_ENDOFSTREAM = static_cast<HRESULT>(0x00040003);
constexpr HRESULT MS_E_NOSEEKING = static_cast<HRESULT>(0x80040404u);
constexpr HRESULT MS_E_BUSY = static_cast<HRESULT>(0x80040406u);

constexpr uint32_t AMMSF_ADDDEFAULTRENDERER = 0x1;
constexpr uint32_t AMMSF_NOSTALL = 0x4;
constexpr uint32_t AMMSF_RENDERALLSTREAMS = 0x2;
// OpenFile: run once rendered; no clock (samples are taken as fast as they are read).
constexpr uint32_t AMMSF_NOCLOCK = 0x4;
constexpr uint32_t AMMSF_RUN = 0x8;

struct IMediaStream;

struct IMultiMediaStream : IUnknown {
    virtual HRESULT GetInformation(uint32_t* flags, STREAM_TYPE* type) = 0;
    virtual HRESULT GetMediaStream(const MSPID& purpose, IMediaStream** stream) = 0;
    virtual HRESULT GetState(STREAM_STATE* state) = 0;
    virtual HRESULT SetState(STREAM_STATE state) = 0;
    virtual HRESULT GetTime(STREAM_TIME* time) = 0;
    virtual HRESULT GetDuration(STREAM_TIME* duration) = 0;
    virtual HRESULT Seek(STREAM_TIME time) = 0;
    // Signalled once every stream has ended; owned by the stream.
    virtual HRESULT GetEndOfStreamEventHandle(HANDLE* event) = 0;
};

struct IAMMultiMediaStream : IMultiMediaStream {
    virtual HRESULT Initialize(STREAM_TYPE type, uint32_t flags, IGraphBuilder* graph) = 0;
    virtual HRESULT GetFilterGraph(IGraphBuilder** graph) = 0;
    // object: the DirectDraw object for video, null for audio.
    virtual HRESULT AddMediaStream(IUnknown* object, const MSPID* purpose, uint32_t flags, IMediaStream** stream) = 0;
    virtual HRESULT OpenFile(const wchar_t* file, uint32_t flags) = 0;
    virtual HRESULT OpenMoniker(IBindCtx* context, IMoniker* moniker, uint32_t flags) = 0;
};

struct IMediaStream : IUnknown {
    virtual HRESULT GetMultiMediaStream(IMultiMediaStream** stream) = 0;
    virtual HRESULT GetInformation(MSPID* purpose, STREAM_TYPE* type) = 0;
};

using PAPCFUNC = void (*)(uintptr_t);

struct IStreamSample : IUnknown {
    virtual HRESULT GetMediaStream(IMediaStream** stream) = 0;
    virtual HRESULT GetSampleTimes(STREAM_TIME* start, STREAM_TIME* end, STREAM_TIME* current) = 0;
    // 0: the frame is in the sample; MS_S_PENDING: event is signalled when it is; MS_E_BUSY: an update is
    // already under way; MS_S_ENDOFSTREAM: no frame will come.
    virtual HRESULT Update(uint32_t flags, HANDLE event, PAPCFUNC completion, uintptr_t context) = 0;
    virtual HRESULT CompletionStatus(uint32_t flags, uint32_t milliseconds) = 0;
};

struct IDirectDrawStreamSample : IStreamSample {
    virtual HRESULT GetSurface(IDirectDrawSurface** surface, RECT* rect) = 0;
    virtual HRESULT SetRect(const RECT* rect) = 0;
};

struct IDirectDrawMediaStream : IMediaStream {
    virtual HRESULT GetFormat(DDSURFACEDESC* current, IDirectDrawPalette** palette, DDSURFACEDESC* desired,
                              uint32_t* flags) = 0;
    virtual HRESULT SetFormat(const DDSURFACEDESC* format, IDirectDrawPalette* palette) = 0;
    virtual HRESULT CreateSample(IDirectDrawSurface* surface, const RECT* rect, uint32_t flags,
                                 IDirectDrawStreamSample** sample) = 0;
};

// A block of memory a stream sample fills: its size, where it is and how many bytes it holds.
struct IMemoryData : IUnknown {
    // data null: the object allocates size bytes of its own.
    virtual HRESULT SetBuffer(uint32_t size, uint8_t* data, uint32_t flags) = 0;
    virtual HRESULT GetInfo(uint32_t* length, uint8_t** data, uint32_t* actual) = 0;
    virtual HRESULT SetActual(uint32_t actual) = 0;
};

struct IAudioData : IMemoryData {
    virtual HRESULT GetFormat(WAVEFORMATEX* format) = 0;
    virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
};

struct IAudioStreamSample : IStreamSample {
    virtual HRESULT GetAudioData(IAudioData** data) = 0;
};

// The primary audio stream read by the application: PCM in the stream's format into audio data objects.
struct IAudioMediaStream : IMediaStream {
    virtual HRESULT GetFormat(WAVEFORMATEX* format) = 0;
    virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
    virtual HRESULT CreateSample(IAudioData* data, uint32_t flags, IAudioStreamSample** sample) = 0;
};

extern const IID IID_IMultiMediaStream;
extern const IID IID_IAMMultiMediaStream;
extern const IID IID_IMediaStream;
extern const IID IID_IStreamSample;
extern const IID IID_IDirectDrawStreamSample;
extern const IID IID_IDirectDrawMediaStream;
extern const IID IID_IMemoryData;
extern const IID IID_IAudioData;
extern const IID IID_IAudioStreamSample;
extern const IID IID_IAudioMediaStream;
extern const CLSID CLSID_AMMultiMediaStream;
extern const CLSID CLSID_AMAudioData;
extern const MSPID MSPID_PrimaryVideo;
extern const MSPID MSPID_PrimaryAudio;
