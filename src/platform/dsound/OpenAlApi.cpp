#include "platform/dsound/OpenAlApi.h"

#include "platform/posix/LibrarySymbol.h"

#include <dlfcn.h>

#include <string>

namespace {

constexpr const char* kLibrary = "libopenal.so.1";

struct Loaded {
    const OpenAlApi* api = nullptr;
    std::string failure;
};

// Opens the library and binds every entry point. The library is never closed: its mixer threads and
// tables outlive any one device.
Loaded load()
{
    Loaded loaded;
    void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (library == nullptr) {
        loaded.failure = std::string("sound needs ") + kLibrary + ", which cannot be opened";
        return loaded;
    }
    static OpenAlApi api;
    const char* missing = nullptr;
    const auto bind = [library, &missing](const char* name, auto& function) {
        if (missing == nullptr && !bindLibrarySymbol(library, name, function))
            missing = name;
    };
#define TELVORA_BIND(name) bind(#name, api.name)
    TELVORA_BIND(alcLoopbackOpenDeviceSOFT);
    TELVORA_BIND(alcIsRenderFormatSupportedSOFT);
    TELVORA_BIND(alcRenderSamplesSOFT);
    TELVORA_BIND(alcResetDeviceSOFT);
    TELVORA_BIND(alcCreateContext);
    TELVORA_BIND(alcDestroyContext);
    TELVORA_BIND(alcCloseDevice);
    TELVORA_BIND(alcGetIntegerv);
    TELVORA_BIND(alcGetThreadContext);
    TELVORA_BIND(alcSetThreadContext);
    TELVORA_BIND(alGetError);
    TELVORA_BIND(alDistanceModel);
    TELVORA_BIND(alDopplerFactor);
    TELVORA_BIND(alSpeedOfSound);
    TELVORA_BIND(alListenerf);
    TELVORA_BIND(alListener3f);
    TELVORA_BIND(alListenerfv);
    TELVORA_BIND(alGenBuffers);
    TELVORA_BIND(alDeleteBuffers);
    TELVORA_BIND(alBufferData);
    TELVORA_BIND(alGenSources);
    TELVORA_BIND(alDeleteSources);
    TELVORA_BIND(alSourcef);
    TELVORA_BIND(alSource3f);
    TELVORA_BIND(alSourcei);
    TELVORA_BIND(alSource3i);
    TELVORA_BIND(alGetSourcei);
    TELVORA_BIND(alSourcePlay);
    TELVORA_BIND(alSourceStop);
    TELVORA_BIND(alSourceQueueBuffers);
    TELVORA_BIND(alSourceUnqueueBuffers);
    TELVORA_BIND(alGenEffects);
    TELVORA_BIND(alDeleteEffects);
    TELVORA_BIND(alEffecti);
    TELVORA_BIND(alEffectf);
    TELVORA_BIND(alGenAuxiliaryEffectSlots);
    TELVORA_BIND(alDeleteAuxiliaryEffectSlots);
    TELVORA_BIND(alAuxiliaryEffectSloti);
    TELVORA_BIND(alAuxiliaryEffectSlotf);
#undef TELVORA_BIND
    if (missing != nullptr) {
        loaded.failure = std::string("sound needs ") + kLibrary + " with " + missing + ", which it lacks";
        return loaded;
    }
    loaded.api = &api;
    return loaded;
}

const Loaded& loaded()
{
    static const Loaded kLoaded = load();
    return kLoaded;
}

}  // namespace

const OpenAlApi* openAlApi() { return loaded().api; }

const char* openAlFailure() { return loaded().failure.c_str(); }

const OpenAlApi& openAl() { return *loaded().api; }
