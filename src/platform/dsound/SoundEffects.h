#pragma once
// The nine standard effects on OpenAL's effect extension: each effect owns an effect and an auxiliary slot
// of its device's context, which the buffer that holds it sends to.

#include <AL/al.h>

#include <memory>

#include "platform/dsound/DSound.h"

class SoundMixer;

class SoundEffect {
public:
    virtual ~SoundEffect() = default;
    virtual IUnknown* unknown() = 0;
    virtual const GUID& classId() const = 0;
    virtual ALuint slot() const = 0;
};

// A new effect of class classId with its default parameters (one reference), or null with the failure in
// result: REGDB_E_CLASSNOTREG for an unknown class, DSERR_FXUNAVAILABLE when the mixer cannot make it.
SoundEffect* createSoundEffect(const std::shared_ptr<SoundMixer>& mixer, const GUID& classId, HRESULT& result);
