#pragma once
// Records, ids and result codes of the movie layer: media types with their format blocks, laid out as
// the Windows media framework lays them out, and the event and seeking codes of its graphs.

#include <cstdint>

#include "platform/com/ComTypes.h"
#include "platform/win32/Bitmap.h"
#include "platform/win32/WaveFormat.h"

using REFERENCE_TIME = int64_t;

// Units of 100 ns in one second.
constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;

enum PIN_DIRECTION : int32_t { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };
enum FILTER_STATE : int32_t { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    int32_t bFixedSizeSamples;
    int32_t bTemporalCompression;
    uint32_t lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    uint32_t cbFormat;
    uint8_t* pbFormat;
};

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    uint32_t dwBitRate;
    uint32_t dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};

struct VIDEOINFOHEADER2 {
    RECT rcSource;
    RECT rcTarget;
    uint32_t dwBitRate;
    uint32_t dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    uint32_t dwInterlaceFlags;
    uint32_t dwCopyProtectFlags;
    uint32_t dwPictAspectRatioX;
    uint32_t dwPictAspectRatioY;
    uint32_t dwControlFlags;
    uint32_t dwReserved2;
    BITMAPINFOHEADER bmiHeader;
};


static_assert(sizeof(VIDEOINFOHEADER) == 88 && sizeof(VIDEOINFOHEADER2) == 112);

extern const GUID MEDIATYPE_Video;
extern const GUID MEDIATYPE_Audio;
extern const GUID MEDIATYPE_Stream;
extern const GUID MEDIASUBTYPE_YV12;
extern const GUID MEDIASUBTYPE_YUY2;
extern const GUID MEDIASUBTYPE_RGB32;
extern const GUID MEDIASUBTYPE_RGB24;
extern const GUID MEDIASUBTYPE_PCM;
// Further video subtypes, for renderers that take them.
extern const GUID MEDIASUBTYPE_UYVY;
extern const GUID MEDIASUBTYPE_YUYV;
extern const GUID MEDIASUBTYPE_NV12;
extern const GUID MEDIASUBTYPE_AYUV;
extern const GUID MEDIASUBTYPE_ARGB32;
extern const GUID MEDIASUBTYPE_RGB565;
extern const GUID MEDIASUBTYPE_RGB555;
extern const GUID MEDIASUBTYPE_RGB8;
extern const GUID MEDIASUBTYPE_ARGB1555;
extern const GUID MEDIASUBTYPE_ARGB4444;
extern const GUID MEDIASUBTYPE_A2R10G10B10;
extern const GUID MEDIASUBTYPE_A2B10G10R10;
extern const GUID FORMAT_VideoInfo;
extern const GUID FORMAT_VideoInfo2;
extern const GUID FORMAT_MPEGVideo;
extern const GUID FORMAT_MPEG2Video;
extern const GUID FORMAT_WaveFormatEx;
extern const GUID GUID_NULL;

// Compressed packets from the layer's container source; the format block is a MediaPacketFormat.
extern const GUID MEDIASUBTYPE_MediaPacket;
extern const GUID FORMAT_MediaPacket;

// What the container source tells its decoder about one stream: a fixed head, then extraBytes codec bytes.
struct MediaPacketFormat {
    int32_t codecId;
    int32_t codecTag;
    int32_t width;
    int32_t height;
    int32_t pixelFormat;
    int32_t sampleRate;
    int32_t channels;
    int32_t sampleFormat;
    int32_t blockAlign;
    int32_t bitsPerCodedSample;
    int64_t bitRate;
    int32_t timeBaseNum;
    int32_t timeBaseDen;
    uint32_t extraBytes;
};

// Result codes.
constexpr HRESULT VFW_S_STATE_INTERMEDIATE = 0x00040237;
constexpr HRESULT VFW_S_NO_MORE_ITEMS = 0x00040103;
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = static_cast<HRESULT>(0x8004022Au);
constexpr HRESULT VFW_E_INVALIDMEDIATYPE = static_cast<HRESULT>(0x80040200u);
constexpr HRESULT VFW_E_NOT_CONNECTED = static_cast<HRESULT>(0x80040209u);
constexpr HRESULT VFW_E_ALREADY_CONNECTED = static_cast<HRESULT>(0x80040204u);
constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = static_cast<HRESULT>(0x80040207u);
constexpr HRESULT VFW_E_INVALID_DIRECTION = static_cast<HRESULT>(0x80040208u);
constexpr HRESULT VFW_E_NOT_STOPPED = static_cast<HRESULT>(0x80040224u);
constexpr HRESULT VFW_E_WRONG_STATE = static_cast<HRESULT>(0x80040227u);
constexpr HRESULT VFW_E_CANNOT_CONNECT = static_cast<HRESULT>(0x80040217u);
constexpr HRESULT VFW_E_CANNOT_RENDER = static_cast<HRESULT>(0x80040218u);
constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216u);
constexpr HRESULT VFW_E_NO_AUDIO_HARDWARE = static_cast<HRESULT>(0x80040256u);
constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE = static_cast<HRESULT>(0x80040240u);
constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = static_cast<HRESULT>(0x80040265u);
constexpr HRESULT VFW_E_DUPLICATE_NAME = static_cast<HRESULT>(0x8004022Bu);
constexpr HRESULT VFW_E_NOT_IN_GRAPH = static_cast<HRESULT>(0x8004025Fu);
constexpr HRESULT VFW_E_INVALID_FILE_FORMAT = static_cast<HRESULT>(0x8004022Fu);
constexpr HRESULT VFW_E_BUFFER_OVERFLOW = static_cast<HRESULT>(0x8004020Du);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT NS_E_UNRECOGNIZED_STREAM_TYPE = static_cast<HRESULT>(0xC00D0026u);

// Graph events.
constexpr int32_t EC_COMPLETE = 0x01;
constexpr int32_t EC_USERABORT = 0x02;
constexpr int32_t EC_ERRORABORT = 0x03;
constexpr int32_t EC_PAUSED = 0x0E;
constexpr int32_t EC_BUFFERING_DATA = 0x11;
constexpr int32_t EC_OLE_EVENT = 0x18;
constexpr int32_t EC_GRAPH_CHANGED = 0x50;
constexpr int32_t EC_WMT_INDEX_EVENT = 0x251;

// Seeking capabilities and flags.
constexpr uint32_t AM_SEEKING_CanSeekAbsolute = 0x1;
constexpr uint32_t AM_SEEKING_CanSeekForwards = 0x2;
constexpr uint32_t AM_SEEKING_CanSeekBackwards = 0x4;
constexpr uint32_t AM_SEEKING_CanGetCurrentPos = 0x8;
constexpr uint32_t AM_SEEKING_CanGetStopPos = 0x10;
constexpr uint32_t AM_SEEKING_CanGetDuration = 0x20;
constexpr uint32_t AM_SEEKING_NoPositioning = 0x0;
constexpr uint32_t AM_SEEKING_AbsolutePositioning = 0x1;

constexpr uint32_t AM_FILTER_MISC_FLAGS_IS_RENDERER = 0x1;
constexpr uint32_t AM_FILTER_MISC_FLAGS_IS_SOURCE = 0x2;

// A copy of type whose format block is a fresh CoTaskMemAlloc'd block; E_OUTOFMEMORY leaves target empty.
HRESULT copyMediaType(AM_MEDIA_TYPE& target, const AM_MEDIA_TYPE& source);
// Frees the format block and the object reference of type; the record itself stays.
void freeMediaType(AM_MEDIA_TYPE& type);
// A CoTaskMemAlloc'd copy of type, or null.
AM_MEDIA_TYPE* createMediaType(const AM_MEDIA_TYPE& type);
// The format block of type viewed as T when it is at least that large, else null.
template <class T>
const T* formatAs(const AM_MEDIA_TYPE& type)
{
    return type.pbFormat != nullptr && type.cbFormat >= sizeof(T) ? reinterpret_cast<const T*>(type.pbFormat)
                                                                   : nullptr;
}
