#include "platform/dsound/SoundEffects.h"

#include "platform/dsound/OpenAlApi.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

#include "platform/com/ComObject.h"
#include "platform/dsound/SoundMixer.h"

namespace {

template <class T>
bool within(T value, double low, double high)
{
    return value >= low && value <= high;
}
float decibels(float db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }
float millibels(int32_t mb) { return static_cast<float>(std::pow(10.0, mb / 2000.0)); }

// Each record: the published ranges, and how the values reach OpenAL's nearest effect.
struct Chorus {
    using Parameters = DSFXChorus;
    static constexpr ALenum kType = AL_EFFECT_CHORUS;
    static const GUID& classId() { return GUID_DSFX_STANDARD_CHORUS; }
    static const IID& iid() { return IID_IDirectSoundFXChorus8; }
    static Parameters defaults() { return {50, 10, 25, 1.1f, 1, 16, 3}; }
    static bool valid(const Parameters& p)
    {
        return within(p.fWetDryMix, 0, 100) && within(p.fDepth, 0, 100) && within(p.fFeedback, -99, 99) &&
               within(p.fFrequency, 0, 10) && within(p.lWaveform, 0, 1) && within(p.fDelay, 0, 20) &&
               within(p.lPhase, 0, 4);
    }
    static float wet(const Parameters& p) { return p.fWetDryMix / 100.0f; }
    static void apply(ALuint e, const Parameters& p)
    {
        openAl().alEffecti(e, AL_CHORUS_WAVEFORM,
                           p.lWaveform == 1 ? AL_CHORUS_WAVEFORM_SINUSOID : AL_CHORUS_WAVEFORM_TRIANGLE);
        openAl().alEffecti(e, AL_CHORUS_PHASE, (p.lPhase - 2) * 90);
        openAl().alEffectf(e, AL_CHORUS_RATE, p.fFrequency);
        openAl().alEffectf(e, AL_CHORUS_DEPTH, p.fDepth / 100.0f);
        openAl().alEffectf(e, AL_CHORUS_FEEDBACK, p.fFeedback / 100.0f);
        openAl().alEffectf(e, AL_CHORUS_DELAY, std::min(p.fDelay / 1000.0f, AL_CHORUS_MAX_DELAY));
    }
};

struct Compressor {
    using Parameters = DSFXCompressor;
    static constexpr ALenum kType = AL_EFFECT_COMPRESSOR;
    static const GUID& classId() { return GUID_DSFX_STANDARD_COMPRESSOR; }
    static const IID& iid() { return IID_IDirectSoundFXCompressor8; }
    static Parameters defaults() { return {0, 10, 200, -20, 3, 4}; }
    static bool valid(const Parameters& p)
    {
        return within(p.fGain, -60, 60) && within(p.fAttack, 0.01f, 500) && within(p.fRelease, 50, 3000) &&
               within(p.fThreshold, -60, 0) && within(p.fRatio, 1, 100) && within(p.fPredelay, 0, 4);
    }
    static float wet(const Parameters& p) { return std::min(decibels(p.fGain), 1.0f); }
    static void apply(ALuint e, const Parameters&) { openAl().alEffecti(e, AL_COMPRESSOR_ONOFF, 1); }
};

struct Distortion {
    using Parameters = DSFXDistortion;
    static constexpr ALenum kType = AL_EFFECT_DISTORTION;
    static const GUID& classId() { return GUID_DSFX_STANDARD_DISTORTION; }
    static const IID& iid() { return IID_IDirectSoundFXDistortion8; }
    static Parameters defaults() { return {-18, 15, 2400, 2400, 8000}; }
    static bool valid(const Parameters& p)
    {
        return within(p.fGain, -60, 0) && within(p.fEdge, 0, 100) && within(p.fPostEQCenterFrequency, 100, 8000) &&
               within(p.fPostEQBandwidth, 100, 8000) && within(p.fPreLowpassCutoff, 100, 8000);
    }
    static float wet(const Parameters&) { return 1.0f; }
    static void apply(ALuint e, const Parameters& p)
    {
        openAl().alEffectf(e, AL_DISTORTION_EDGE, p.fEdge / 100.0f);
        openAl().alEffectf(e, AL_DISTORTION_GAIN, std::clamp(decibels(p.fGain), 0.01f, 1.0f));
        openAl().alEffectf(e, AL_DISTORTION_LOWPASS_CUTOFF, std::max(p.fPreLowpassCutoff, 80.0f));
        openAl().alEffectf(e, AL_DISTORTION_EQCENTER, std::max(p.fPostEQCenterFrequency, 80.0f));
        openAl().alEffectf(e, AL_DISTORTION_EQBANDWIDTH, std::max(p.fPostEQBandwidth, 80.0f));
    }
};

struct Echo {
    using Parameters = DSFXEcho;
    static constexpr ALenum kType = AL_EFFECT_ECHO;
    static const GUID& classId() { return GUID_DSFX_STANDARD_ECHO; }
    static const IID& iid() { return IID_IDirectSoundFXEcho8; }
    static Parameters defaults() { return {50, 50, 500, 500, 0}; }
    static bool valid(const Parameters& p)
    {
        return within(p.fWetDryMix, 0, 100) && within(p.fFeedback, 0, 100) && within(p.fLeftDelay, 1, 2000) &&
               within(p.fRightDelay, 1, 2000) && within(p.lPanDelay, 0, 1);
    }
    static float wet(const Parameters& p) { return p.fWetDryMix / 100.0f; }
    static void apply(ALuint e, const Parameters& p)
    {
        openAl().alEffectf(e, AL_ECHO_DELAY, std::min(p.fLeftDelay / 1000.0f, AL_ECHO_MAX_DELAY));
        openAl().alEffectf(e, AL_ECHO_LRDELAY, std::min(p.fRightDelay / 1000.0f, AL_ECHO_MAX_LRDELAY));
        openAl().alEffectf(e, AL_ECHO_FEEDBACK, std::min(p.fFeedback / 100.0f, 0.99f));
        openAl().alEffectf(e, AL_ECHO_SPREAD, p.lPanDelay != 0 ? -1.0f : 0.0f);
    }
};

struct Flanger {
    using Parameters = DSFXFlanger;
    static constexpr ALenum kType = AL_EFFECT_FLANGER;
    static const GUID& classId() { return GUID_DSFX_STANDARD_FLANGER; }
    static const IID& iid() { return IID_IDirectSoundFXFlanger8; }
    static Parameters defaults() { return {50, 100, -50, 0.25f, 1, 2, 2}; }
    static bool valid(const Parameters& p)
    {
        return within(p.fWetDryMix, 0, 100) && within(p.fDepth, 0, 100) && within(p.fFeedback, -99, 99) &&
               within(p.fFrequency, 0, 10) && within(p.lWaveform, 0, 1) && within(p.fDelay, 0, 4) &&
               within(p.lPhase, 0, 4);
    }
    static float wet(const Parameters& p) { return p.fWetDryMix / 100.0f; }
    static void apply(ALuint e, const Parameters& p)
    {
        openAl().alEffecti(e, AL_FLANGER_WAVEFORM,
                           p.lWaveform == 1 ? AL_FLANGER_WAVEFORM_SINUSOID : AL_FLANGER_WAVEFORM_TRIANGLE);
        openAl().alEffecti(e, AL_FLANGER_PHASE, (p.lPhase - 2) * 90);
        openAl().alEffectf(e, AL_FLANGER_RATE, p.fFrequency);
        openAl().alEffectf(e, AL_FLANGER_DEPTH, p.fDepth / 100.0f);
        openAl().alEffectf(e, AL_FLANGER_FEEDBACK, p.fFeedback / 100.0f);
        openAl().alEffectf(e, AL_FLANGER_DELAY, std::min(p.fDelay / 1000.0f, AL_FLANGER_MAX_DELAY));
    }
};

struct Gargle {
    using Parameters = DSFXGargle;
    static constexpr ALenum kType = AL_EFFECT_RING_MODULATOR;
    static const GUID& classId() { return GUID_DSFX_STANDARD_GARGLE; }
    static const IID& iid() { return IID_IDirectSoundFXGargle8; }
    static Parameters defaults() { return {20, 0}; }
    static bool valid(const Parameters& p) { return p.dwRateHz >= 1 && p.dwRateHz <= 1000 && p.dwWaveShape <= 1; }
    static float wet(const Parameters&) { return 1.0f; }
    static void apply(ALuint e, const Parameters& p)
    {
        openAl().alEffectf(e, AL_RING_MODULATOR_FREQUENCY, static_cast<float>(p.dwRateHz));
        openAl().alEffecti(e, AL_RING_MODULATOR_WAVEFORM, p.dwWaveShape == 1 ? 2 : 0);
    }
};

struct ParamEq {
    using Parameters = DSFXParamEq;
    static constexpr ALenum kType = AL_EFFECT_EQUALIZER;
    static const GUID& classId() { return GUID_DSFX_STANDARD_PARAMEQ; }
    static const IID& iid() { return IID_IDirectSoundFXParamEq8; }
    static Parameters defaults() { return {8000, 12, 0}; }
    static bool valid(const Parameters& p)
    {
        return within(p.fCenter, 80, 16000) && within(p.fBandwidth, 1, 36) && within(p.fGain, -15, 15);
    }
    static float wet(const Parameters&) { return 1.0f; }
    static void apply(ALuint e, const Parameters& p)
    {
        openAl().alEffectf(e, AL_EQUALIZER_MID1_CENTER, std::clamp(p.fCenter, 200.0f, 3000.0f));
        openAl().alEffectf(e, AL_EQUALIZER_MID1_GAIN, std::clamp(decibels(p.fGain), 0.126f, 7.943f));
        openAl().alEffectf(e, AL_EQUALIZER_MID1_WIDTH, std::clamp(p.fBandwidth / 36.0f, 0.01f, 1.0f));
    }
};

struct WavesReverb {
    using Parameters = DSFXWavesReverb;
    static constexpr ALenum kType = AL_EFFECT_REVERB;
    static const GUID& classId() { return GUID_DSFX_WAVES_REVERB; }
    static const IID& iid() { return IID_IDirectSoundFXWavesReverb8; }
    static Parameters defaults() { return {0, 0, 1000, 0.001f}; }
    static bool valid(const Parameters& p)
    {
        return within(p.fInGain, -96, 0) && within(p.fReverbMix, -96, 0) && within(p.fReverbTime, 0.001f, 3000) &&
               within(p.fHighFreqRTRatio, 0.001f, 0.999f);
    }
    static float wet(const Parameters& p) { return decibels(p.fInGain + p.fReverbMix); }
    static void apply(ALuint e, const Parameters& p)
    {
        openAl().alEffectf(e, AL_REVERB_DECAY_TIME, std::clamp(p.fReverbTime / 1000.0f, 0.1f, 20.0f));
        openAl().alEffectf(e, AL_REVERB_DECAY_HFRATIO, std::clamp(p.fHighFreqRTRatio, 0.1f, 2.0f));
    }
};

struct I3DL2Reverb {
    using Parameters = DSFX_I3DL2REVERB;
    static constexpr ALenum kType = AL_EFFECT_EAXREVERB;
    static const GUID& classId() { return GUID_DSFX_STANDARD_I3DL2REVERB; }
    static const IID& iid() { return IID_IDirectSoundFXI3DL2Reverb8; }
    static Parameters defaults() { return {-1000, -100, 0, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100, 100, 5000}; }
    static bool valid(const Parameters& p)
    {
        return within(p.lRoom, -10000, 0) && within(p.lRoomHF, -10000, 0) && within(p.flRoomRolloffFactor, 0, 10) &&
               within(p.flDecayTime, 0.1f, 20) && within(p.flDecayHFRatio, 0.1f, 2) &&
               within(p.lReflections, -10000, 1000) && within(p.flReflectionsDelay, 0, 0.3f) &&
               within(p.lReverb, -10000, 2000) && within(p.flReverbDelay, 0, 0.1f) && within(p.flDiffusion, 0, 100) &&
               within(p.flDensity, 0, 100) && within(p.flHFReference, 20, 20000);
    }
    static float wet(const Parameters&) { return 1.0f; }
    static void apply(ALuint e, const Parameters& p)
    {
        openAl().alEffectf(e, AL_EAXREVERB_GAIN, millibels(p.lRoom));
        openAl().alEffectf(e, AL_EAXREVERB_GAINHF, millibels(p.lRoomHF));
        openAl().alEffectf(e, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, p.flRoomRolloffFactor);
        openAl().alEffectf(e, AL_EAXREVERB_DECAY_TIME, p.flDecayTime);
        openAl().alEffectf(e, AL_EAXREVERB_DECAY_HFRATIO, p.flDecayHFRatio);
        openAl().alEffectf(e, AL_EAXREVERB_REFLECTIONS_GAIN, std::min(millibels(p.lReflections), 3.16f));
        openAl().alEffectf(e, AL_EAXREVERB_REFLECTIONS_DELAY, p.flReflectionsDelay);
        openAl().alEffectf(e, AL_EAXREVERB_LATE_REVERB_GAIN, std::min(millibels(p.lReverb), 10.0f));
        openAl().alEffectf(e, AL_EAXREVERB_LATE_REVERB_DELAY, p.flReverbDelay);
        openAl().alEffectf(e, AL_EAXREVERB_DIFFUSION, p.flDiffusion / 100.0f);
        openAl().alEffectf(e, AL_EAXREVERB_DENSITY, p.flDensity / 100.0f);
        openAl().alEffectf(e, AL_EAXREVERB_HFREFERENCE, std::clamp(p.flHFReference, 1000.0f, 20000.0f));
    }
};

template <class Kind>
class Effect final : public IDirectSoundFX<typename Kind::Parameters>, public SoundEffect {
public:
    using Parameters = typename Kind::Parameters;

    explicit Effect(std::shared_ptr<SoundMixer> mixer) : mixer_(std::move(mixer)) {}
    ~Effect() override
    {
        std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
        SoundMixer::Current current(*mixer_);
        if (slot_ != 0)
            openAl().alDeleteAuxiliaryEffectSlots(1, &slot_);
        if (effect_ != 0)
            openAl().alDeleteEffects(1, &effect_);
    }

    // Lock held.
    bool open()
    {
        SoundMixer::Current current(*mixer_);
        openAl().alGetError();
        openAl().alGenEffects(1, &effect_);
        if (openAl().alGetError() != AL_NO_ERROR) {
            effect_ = 0;
            return false;
        }
        openAl().alEffecti(effect_, AL_EFFECT_TYPE, Kind::kType);
        openAl().alGenAuxiliaryEffectSlots(1, &slot_);
        if (openAl().alGetError() != AL_NO_ERROR) {
            slot_ = 0;
            return false;
        }
        apply();
        return true;
    }

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown || iid == Kind::iid())
            return comHandOut(static_cast<IDirectSoundFX<Parameters>*>(this), object);
        return E_NOINTERFACE;
    }
    COM_REFERENCE_COUNT();

    HRESULT SetAllParameters(const Parameters* parameters) override
    {
        if (parameters == nullptr)
            return E_POINTER;
        if (!Kind::valid(*parameters))
            return E_INVALIDARG;
        std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
        SoundMixer::Current current(*mixer_);
        parameters_ = *parameters;
        apply();
        return S_OK;
    }
    HRESULT GetAllParameters(Parameters* parameters) override
    {
        if (parameters == nullptr)
            return E_POINTER;
        std::lock_guard<std::recursive_mutex> hold(mixer_->mutex());
        *parameters = parameters_;
        return S_OK;
    }

    IUnknown* unknown() override { return static_cast<IDirectSoundFX<Parameters>*>(this); }
    const GUID& classId() const override { return Kind::classId(); }
    ALuint slot() const override { return slot_; }

private:
    void apply()
    {
        Kind::apply(effect_, parameters_);
        openAl().alAuxiliaryEffectSloti(slot_, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect_));
        openAl().alAuxiliaryEffectSlotf(slot_, AL_EFFECTSLOT_GAIN, std::clamp(Kind::wet(parameters_), 0.0f, 1.0f));
    }

    std::shared_ptr<SoundMixer> mixer_;
    Parameters parameters_ = Kind::defaults();
    ALuint effect_ = 0;
    ALuint slot_ = 0;
};

template <class Kind>
SoundEffect* makeEffect(const std::shared_ptr<SoundMixer>& mixer, HRESULT& result)
{
    auto* effect = new (std::nothrow) Effect<Kind>(mixer);
    if (effect == nullptr) {
        result = E_OUTOFMEMORY;
        return nullptr;
    }
    if (!effect->open()) {
        effect->Release();
        result = DSERR_FXUNAVAILABLE;
        return nullptr;
    }
    result = S_OK;
    return effect;
}

}  // namespace

SoundEffect* createSoundEffect(const std::shared_ptr<SoundMixer>& mixer, const GUID& classId, HRESULT& result)
{
    std::lock_guard<std::recursive_mutex> hold(mixer->mutex());
    if (classId == Chorus::classId())
        return makeEffect<Chorus>(mixer, result);
    if (classId == Compressor::classId())
        return makeEffect<Compressor>(mixer, result);
    if (classId == Distortion::classId())
        return makeEffect<Distortion>(mixer, result);
    if (classId == Echo::classId())
        return makeEffect<Echo>(mixer, result);
    if (classId == Flanger::classId())
        return makeEffect<Flanger>(mixer, result);
    if (classId == Gargle::classId())
        return makeEffect<Gargle>(mixer, result);
    if (classId == ParamEq::classId())
        return makeEffect<ParamEq>(mixer, result);
    if (classId == WavesReverb::classId())
        return makeEffect<WavesReverb>(mixer, result);
    if (classId == I3DL2Reverb::classId())
        return makeEffect<I3DL2Reverb>(mixer, result);
    result = REGDB_E_CLASSNOTREG;
    return nullptr;
}
