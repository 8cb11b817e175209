#pragma once
// OpenAL Soft's entry points, bound when a world first plays a sound: the programs do not link the library,
// so a process that plays no sound maps none of it.

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

struct OpenAlApi {
    // The loopback device and its context
    decltype(&::alcLoopbackOpenDeviceSOFT) alcLoopbackOpenDeviceSOFT = nullptr;
    decltype(&::alcIsRenderFormatSupportedSOFT) alcIsRenderFormatSupportedSOFT = nullptr;
    decltype(&::alcRenderSamplesSOFT) alcRenderSamplesSOFT = nullptr;
    decltype(&::alcResetDeviceSOFT) alcResetDeviceSOFT = nullptr;
    decltype(&::alcCreateContext) alcCreateContext = nullptr;
    decltype(&::alcDestroyContext) alcDestroyContext = nullptr;
    decltype(&::alcCloseDevice) alcCloseDevice = nullptr;
    decltype(&::alcGetIntegerv) alcGetIntegerv = nullptr;
    decltype(&::alcGetThreadContext) alcGetThreadContext = nullptr;
    decltype(&::alcSetThreadContext) alcSetThreadContext = nullptr;
    // The listener and the world's settings
    decltype(&::alGetError) alGetError = nullptr;
    decltype(&::alDistanceModel) alDistanceModel = nullptr;
    decltype(&::alDopplerFactor) alDopplerFactor = nullptr;
    decltype(&::alSpeedOfSound) alSpeedOfSound = nullptr;
    decltype(&::alListenerf) alListenerf = nullptr;
    decltype(&::alListener3f) alListener3f = nullptr;
    decltype(&::alListenerfv) alListenerfv = nullptr;
    // Buffers and sources
    decltype(&::alGenBuffers) alGenBuffers = nullptr;
    decltype(&::alDeleteBuffers) alDeleteBuffers = nullptr;
    decltype(&::alBufferData) alBufferData = nullptr;
    decltype(&::alGenSources) alGenSources = nullptr;
    decltype(&::alDeleteSources) alDeleteSources = nullptr;
    decltype(&::alSourcef) alSourcef = nullptr;
    decltype(&::alSource3f) alSource3f = nullptr;
    decltype(&::alSourcei) alSourcei = nullptr;
    decltype(&::alSource3i) alSource3i = nullptr;
    decltype(&::alGetSourcei) alGetSourcei = nullptr;
    decltype(&::alSourcePlay) alSourcePlay = nullptr;
    decltype(&::alSourceStop) alSourceStop = nullptr;
    decltype(&::alSourceQueueBuffers) alSourceQueueBuffers = nullptr;
    decltype(&::alSourceUnqueueBuffers) alSourceUnqueueBuffers = nullptr;
    // The effect extension
    decltype(&::alGenEffects) alGenEffects = nullptr;
    decltype(&::alDeleteEffects) alDeleteEffects = nullptr;
    decltype(&::alEffecti) alEffecti = nullptr;
    decltype(&::alEffectf) alEffectf = nullptr;
    decltype(&::alGenAuxiliaryEffectSlots) alGenAuxiliaryEffectSlots = nullptr;
    decltype(&::alDeleteAuxiliaryEffectSlots) alDeleteAuxiliaryEffectSlots = nullptr;
    decltype(&::alAuxiliaryEffectSloti) alAuxiliaryEffectSloti = nullptr;
    decltype(&::alAuxiliaryEffectSlotf) alAuxiliaryEffectSlotf = nullptr;
};

// The entry points, bound on the first call (the library then stays mapped until the process ends); null
// when the library or an entry point is missing, and openAlFailure() then says which.
const OpenAlApi* openAlApi();
// Why openAlApi() is null; empty when it is not.
const char* openAlFailure();

// The bound entry points, for code that runs only once openAlApi() has answered: the sound layer's objects,
// which exist only on a mixer that opened.
const OpenAlApi& openAl();
