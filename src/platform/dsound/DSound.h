#pragma once
// The DirectSound 8 interfaces the sound device uses: the device, the primary buffer and 3D listener,
// secondary buffers with their 3D and effect interfaces, and the nine standard effects. The layer mixes
// with OpenAL on a loopback device, so no sound card is opened: a device paces itself in real time, or a
// caller paces it by hand through IDirectSoundLoopback and reads the mixed samples.

#include <cstdint>

#include "platform/com/ComClassTable.h"
#include "platform/com/ComTypes.h"
#include "platform/d3d9/D3D9Types.h"
#include "platform/win32/DeviceContext.h"
#include "platform/win32/WaveFormat.h"

// Description sizes are those the callers name: 20 bytes without the 3D algorithm, 36 with it.
constexpr uint32_t kDSBufferDesc1Size = 20;
constexpr uint32_t kDSBufferDescSize = 36;

struct DSBUFFERDESC {
    uint32_t dwSize = kDSBufferDescSize;
    uint32_t dwFlags = 0;
    uint32_t dwBufferBytes = 0;
    uint32_t dwReserved = 0;
    const WAVEFORMATEX* lpwfxFormat = nullptr;
    GUID guid3DAlgorithm{};
};

struct DSCAPS {
    uint32_t dwSize = sizeof(DSCAPS);
    uint32_t dwFlags;
    uint32_t dwMinSecondarySampleRate;
    uint32_t dwMaxSecondarySampleRate;
    uint32_t dwPrimaryBuffers;
    uint32_t dwMaxHwMixingAllBuffers;
    uint32_t dwMaxHwMixingStaticBuffers;
    uint32_t dwMaxHwMixingStreamingBuffers;
    uint32_t dwFreeHwMixingAllBuffers;
    uint32_t dwFreeHwMixingStaticBuffers;
    uint32_t dwFreeHwMixingStreamingBuffers;
    uint32_t dwMaxHw3DAllBuffers;
    uint32_t dwMaxHw3DStaticBuffers;
    uint32_t dwMaxHw3DStreamingBuffers;
    uint32_t dwFreeHw3DAllBuffers;
    uint32_t dwFreeHw3DStaticBuffers;
    uint32_t dwFreeHw3DStreamingBuffers;
    uint32_t dwTotalHwMemBytes;
    uint32_t dwFreeHwMemBytes;
    uint32_t dwMaxContigFreeHwMemBytes;
    uint32_t dwUnlockTransferRateHwBuffers;
    uint32_t dwPlayCpuOverheadSwBuffers;
    uint32_t dwReserved1;
    uint32_t dwReserved2;
};

struct DSBCAPS {
    uint32_t dwSize = sizeof(DSBCAPS);
    uint32_t dwFlags;
    uint32_t dwBufferBytes;
    uint32_t dwUnlockTransferRate;
    uint32_t dwPlayCpuOverhead;
};

struct DSEFFECTDESC {
    uint32_t dwSize = sizeof(DSEFFECTDESC);
    uint32_t dwFlags = 0;
    GUID guidDSFXClass{};
    uintptr_t dwReserved1 = 0;
    uintptr_t dwReserved2 = 0;
};

// Buffer flags.
constexpr uint32_t DSBCAPS_PRIMARYBUFFER = 0x1;
constexpr uint32_t DSBCAPS_STATIC = 0x2;
constexpr uint32_t DSBCAPS_LOCHARDWARE = 0x4;
constexpr uint32_t DSBCAPS_LOCSOFTWARE = 0x8;
constexpr uint32_t DSBCAPS_CTRL3D = 0x10;
constexpr uint32_t DSBCAPS_CTRLFREQUENCY = 0x20;
constexpr uint32_t DSBCAPS_CTRLPAN = 0x40;
constexpr uint32_t DSBCAPS_CTRLVOLUME = 0x80;
constexpr uint32_t DSBCAPS_CTRLPOSITIONNOTIFY = 0x100;
constexpr uint32_t DSBCAPS_CTRLFX = 0x200;
constexpr uint32_t DSBCAPS_STICKYFOCUS = 0x4000;
constexpr uint32_t DSBCAPS_GLOBALFOCUS = 0x8000;
constexpr uint32_t DSBCAPS_GETCURRENTPOSITION2 = 0x10000;
constexpr uint32_t DSBCAPS_MUTE3DATMAXDISTANCE = 0x20000;
constexpr uint32_t DSBCAPS_LOCDEFER = 0x40000;

constexpr uint32_t DSBSTATUS_PLAYING = 0x1;
constexpr uint32_t DSBSTATUS_LOOPING = 0x4;
constexpr uint32_t DSBPLAY_LOOPING = 0x1;
constexpr uint32_t DSBLOCK_FROMWRITECURSOR = 0x1;
constexpr uint32_t DSBLOCK_ENTIREBUFFER = 0x2;

constexpr uint32_t DSBSIZE_MIN = 4;
constexpr uint32_t DSBSIZE_MAX = 0x0FFFFFFF;
constexpr uint32_t DSBFREQUENCY_ORIGINAL = 0;
constexpr uint32_t DSBFREQUENCY_MIN = 100;
constexpr uint32_t DSBFREQUENCY_MAX = 200000;
constexpr int32_t DSBVOLUME_MIN = -10000;
constexpr int32_t DSBVOLUME_MAX = 0;
constexpr int32_t DSBPAN_LEFT = -10000;
constexpr int32_t DSBPAN_RIGHT = 10000;

constexpr uint32_t DSSCL_NORMAL = 1;
constexpr uint32_t DSSCL_PRIORITY = 2;
constexpr uint32_t DSSCL_EXCLUSIVE = 3;
constexpr uint32_t DSSCL_WRITEPRIMARY = 4;

constexpr uint32_t DSSPEAKER_HEADPHONE = 1;
constexpr uint32_t DSSPEAKER_MONO = 2;
constexpr uint32_t DSSPEAKER_QUAD = 3;
constexpr uint32_t DSSPEAKER_STEREO = 4;
constexpr uint32_t DSSPEAKER_SURROUND = 5;
constexpr uint32_t DSSPEAKER_5POINT1 = 6;
constexpr uint32_t DSSPEAKER_7POINT1 = 7;
constexpr uint32_t DSSPEAKER_GEOMETRY_WIDE = 20;

constexpr uint32_t DSCAPS_PRIMARYMONO = 0x1;
constexpr uint32_t DSCAPS_PRIMARYSTEREO = 0x2;
constexpr uint32_t DSCAPS_PRIMARY8BIT = 0x4;
constexpr uint32_t DSCAPS_PRIMARY16BIT = 0x8;
constexpr uint32_t DSCAPS_CONTINUOUSRATE = 0x10;
constexpr uint32_t DSCAPS_SECONDARYMONO = 0x100;
constexpr uint32_t DSCAPS_SECONDARYSTEREO = 0x200;
constexpr uint32_t DSCAPS_SECONDARY8BIT = 0x400;
constexpr uint32_t DSCAPS_SECONDARY16BIT = 0x800;

constexpr uint32_t DS3D_IMMEDIATE = 0;
constexpr uint32_t DS3D_DEFERRED = 1;
constexpr uint32_t DS3DMODE_NORMAL = 0;
constexpr uint32_t DS3DMODE_HEADRELATIVE = 1;
constexpr uint32_t DS3DMODE_DISABLE = 2;
constexpr float DS3D_DEFAULTMINDISTANCE = 1.0f;
constexpr float DS3D_DEFAULTMAXDISTANCE = 1e9f;
constexpr uint32_t DS3D_DEFAULTCONEANGLE = 360;

constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// Effect results of SetFX.
constexpr uint32_t DSFXR_PRESENT = 0;
constexpr uint32_t DSFXR_LOCSOFTWARE = 2;
constexpr uint32_t DSFXR_FAILED = 4;
constexpr uint32_t DSFXR_UNKNOWN = 5;

constexpr HRESULT DSERR_ALLOCATED = static_cast<HRESULT>(0x8878000Au);
constexpr HRESULT DSERR_CONTROLUNAVAIL = static_cast<HRESULT>(0x8878001Eu);
constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);
constexpr HRESULT DSERR_PRIOLEVELNEEDED = static_cast<HRESULT>(0x88780046u);
constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064u);
constexpr HRESULT DSERR_UNINITIALIZED = static_cast<HRESULT>(0x887800AAu);
constexpr HRESULT DSERR_FXUNAVAILABLE = static_cast<HRESULT>(0x887800B0u);
constexpr HRESULT DSERR_OBJECTNOTFOUND = static_cast<HRESULT>(0x88781161u);
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);

struct IDirectSoundBuffer;

struct IDirectSound8 : IUnknown {
    // outer must be null.
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** buffer,
                                      IUnknown* outer) = 0;
    virtual HRESULT GetCaps(DSCAPS* caps) = 0;
    virtual HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, uint32_t level) = 0;
    virtual HRESULT Compact() = 0;
    virtual HRESULT GetSpeakerConfig(uint32_t* config) = 0;
    virtual HRESULT SetSpeakerConfig(uint32_t config) = 0;
    virtual HRESULT Initialize(const GUID* device) = 0;
    virtual HRESULT VerifyCertification(uint32_t* certified) = 0;
};

struct IDirectSoundBuffer : IUnknown {
    virtual HRESULT GetCaps(DSBCAPS* caps) = 0;
    virtual HRESULT GetCurrentPosition(uint32_t* play, uint32_t* write) = 0;
    virtual HRESULT GetFormat(WAVEFORMATEX* format, uint32_t bytes, uint32_t* written) = 0;
    virtual HRESULT GetVolume(int32_t* volume) = 0;
    virtual HRESULT GetPan(int32_t* pan) = 0;
    virtual HRESULT GetFrequency(uint32_t* frequency) = 0;
    virtual HRESULT GetStatus(uint32_t* status) = 0;
    virtual HRESULT Initialize(IDirectSound8* device, const DSBUFFERDESC* description) = 0;
    // The locked bytes from offset, in one part or two across the end of the buffer.
    virtual HRESULT Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                         uint32_t* secondBytes, uint32_t flags) = 0;
    virtual HRESULT Play(uint32_t reserved, uint32_t priority, uint32_t flags) = 0;
    virtual HRESULT SetCurrentPosition(uint32_t position) = 0;
    virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
    // Hundredths of a decibel, -10000 (silent) to 0.
    virtual HRESULT SetVolume(int32_t volume) = 0;
    virtual HRESULT SetPan(int32_t pan) = 0;
    virtual HRESULT SetFrequency(uint32_t frequency) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Unlock(void* first, uint32_t firstBytes, void* second, uint32_t secondBytes) = 0;
    virtual HRESULT Restore() = 0;
};

struct IDirectSoundBuffer8 : IDirectSoundBuffer {
    virtual HRESULT SetFX(uint32_t count, const DSEFFECTDESC* effects, uint32_t* results) = 0;
    virtual HRESULT AcquireResources(uint32_t flags, uint32_t count, uint32_t* results) = 0;
    // The index-th effect of class (GUID_All_Objects: of any class) as interface iid.
    virtual HRESULT GetObjectInPath(const GUID& object, uint32_t index, REFIID iid, void** result) = 0;
};

struct IDirectSound3DBuffer : IUnknown {
    virtual HRESULT GetConeAngles(uint32_t* inside, uint32_t* outside) = 0;
    virtual HRESULT GetConeOrientation(D3DVECTOR* orientation) = 0;
    virtual HRESULT GetConeOutsideVolume(int32_t* volume) = 0;
    virtual HRESULT GetMaxDistance(float* distance) = 0;
    virtual HRESULT GetMinDistance(float* distance) = 0;
    virtual HRESULT GetMode(uint32_t* mode) = 0;
    virtual HRESULT GetPosition(D3DVECTOR* position) = 0;
    virtual HRESULT GetVelocity(D3DVECTOR* velocity) = 0;
    virtual HRESULT SetConeAngles(uint32_t inside, uint32_t outside, uint32_t apply) = 0;
    virtual HRESULT SetConeOrientation(float x, float y, float z, uint32_t apply) = 0;
    virtual HRESULT SetConeOutsideVolume(int32_t volume, uint32_t apply) = 0;
    virtual HRESULT SetMaxDistance(float distance, uint32_t apply) = 0;
    virtual HRESULT SetMinDistance(float distance, uint32_t apply) = 0;
    virtual HRESULT SetMode(uint32_t mode, uint32_t apply) = 0;
    virtual HRESULT SetPosition(float x, float y, float z, uint32_t apply) = 0;
    virtual HRESULT SetVelocity(float x, float y, float z, uint32_t apply) = 0;
};

struct IDirectSound3DListener : IUnknown {
    virtual HRESULT GetDistanceFactor(float* factor) = 0;
    virtual HRESULT GetDopplerFactor(float* factor) = 0;
    virtual HRESULT GetOrientation(D3DVECTOR* front, D3DVECTOR* top) = 0;
    virtual HRESULT GetPosition(D3DVECTOR* position) = 0;
    virtual HRESULT GetRolloffFactor(float* factor) = 0;
    virtual HRESULT GetVelocity(D3DVECTOR* velocity) = 0;
    virtual HRESULT SetDistanceFactor(float factor, uint32_t apply) = 0;
    virtual HRESULT SetDopplerFactor(float factor, uint32_t apply) = 0;
    virtual HRESULT SetOrientation(float frontX, float frontY, float frontZ, float topX, float topY, float topZ,
                                   uint32_t apply) = 0;
    virtual HRESULT SetPosition(float x, float y, float z, uint32_t apply) = 0;
    virtual HRESULT SetRolloffFactor(float factor, uint32_t apply) = 0;
    virtual HRESULT SetVelocity(float x, float y, float z, uint32_t apply) = 0;
    // Applies every deferred listener and buffer setting of the device at once.
    virtual HRESULT CommitDeferredSettings() = 0;
};

// The layer's own pacing interface, queried from IDirectSound8.
struct IDirectSoundLoopback : IUnknown {
    // realTime: a thread of the device mixes as time passes (the default); otherwise only Render mixes.
    virtual HRESULT SetPacing(bool realTime) = 0;
    // Mixes frames frames into samples (16-bit, interleaved in the primary buffer's channel count).
    virtual HRESULT Render(uint32_t frames, int16_t* samples) = 0;
    virtual HRESULT GetMixFormat(uint32_t* rate, uint32_t* channels) = 0;
};

// The standard effects' parameter records.
struct DSFXChorus {
    float fWetDryMix, fDepth, fFeedback, fFrequency;
    int32_t lWaveform;
    float fDelay;
    int32_t lPhase;
};
struct DSFXCompressor {
    float fGain, fAttack, fRelease, fThreshold, fRatio, fPredelay;
};
struct DSFXDistortion {
    float fGain, fEdge, fPostEQCenterFrequency, fPostEQBandwidth, fPreLowpassCutoff;
};
struct DSFXEcho {
    float fWetDryMix, fFeedback, fLeftDelay, fRightDelay;
    int32_t lPanDelay;
};
struct DSFXFlanger {
    float fWetDryMix, fDepth, fFeedback, fFrequency;
    int32_t lWaveform;
    float fDelay;
    int32_t lPhase;
};
struct DSFXGargle {
    uint32_t dwRateHz, dwWaveShape;
};
struct DSFXParamEq {
    float fCenter, fBandwidth, fGain;
};
struct DSFXWavesReverb {
    float fInGain, fReverbMix, fReverbTime, fHighFreqRTRatio;
};
struct DSFX_I3DL2REVERB {
    int32_t lRoom, lRoomHF;
    float flRoomRolloffFactor, flDecayTime, flDecayHFRatio;
    int32_t lReflections;
    float flReflectionsDelay;
    int32_t lReverb;
    float flReverbDelay, flDiffusion, flDensity, flHFReference;
};

// One effect interface per parameter record; SetAllParameters refuses values outside the published ranges
// with E_INVALIDARG and keeps the ones it had.
template <class Parameters>
struct IDirectSoundFX : IUnknown {
    virtual HRESULT SetAllParameters(const Parameters* parameters) = 0;
    virtual HRESULT GetAllParameters(Parameters* parameters) = 0;
};
using IDirectSoundFXChorus8 = IDirectSoundFX<DSFXChorus>;
using IDirectSoundFXCompressor8 = IDirectSoundFX<DSFXCompressor>;
using IDirectSoundFXDistortion8 = IDirectSoundFX<DSFXDistortion>;
using IDirectSoundFXEcho8 = IDirectSoundFX<DSFXEcho>;
using IDirectSoundFXFlanger8 = IDirectSoundFX<DSFXFlanger>;
using IDirectSoundFXGargle8 = IDirectSoundFX<DSFXGargle>;
using IDirectSoundFXParamEq8 = IDirectSoundFX<DSFXParamEq>;
using IDirectSoundFXWavesReverb8 = IDirectSoundFX<DSFXWavesReverb>;
using IDirectSoundFXI3DL2Reverb8 = IDirectSoundFX<DSFX_I3DL2REVERB>;

extern const IID IID_IDirectSound8;
extern const IID IID_IDirectSoundBuffer;
extern const IID IID_IDirectSoundBuffer8;
extern const IID IID_IDirectSound3DBuffer;
extern const IID IID_IDirectSound3DListener;
extern const IID IID_IDirectSoundLoopback;
extern const GUID GUID_All_Objects;
extern const GUID DS3DALG_NO_VIRTUALIZATION;
extern const GUID DS3DALG_HRTF_FULL;
extern const GUID DS3DALG_HRTF_LIGHT;

extern const GUID GUID_DSFX_STANDARD_CHORUS;
extern const GUID GUID_DSFX_STANDARD_COMPRESSOR;
extern const GUID GUID_DSFX_STANDARD_DISTORTION;
extern const GUID GUID_DSFX_STANDARD_ECHO;
extern const GUID GUID_DSFX_STANDARD_FLANGER;
extern const GUID GUID_DSFX_STANDARD_GARGLE;
extern const GUID GUID_DSFX_STANDARD_PARAMEQ;
extern const GUID GUID_DSFX_WAVES_REVERB;
extern const GUID GUID_DSFX_STANDARD_I3DL2REVERB;
extern const IID IID_IDirectSoundFXChorus8;
extern const IID IID_IDirectSoundFXCompressor8;
extern const IID IID_IDirectSoundFXDistortion8;
extern const IID IID_IDirectSoundFXEcho8;
extern const IID IID_IDirectSoundFXFlanger8;
extern const IID IID_IDirectSoundFXGargle8;
extern const IID IID_IDirectSoundFXParamEq8;
extern const IID IID_IDirectSoundFXWavesReverb8;
extern const IID IID_IDirectSoundFXI3DL2Reverb8;

// The built-in "dsound.dll" entry: a new device with its own loopback output. device must be null (the
// default device); outer must be null.
HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** result, IUnknown* outer);
