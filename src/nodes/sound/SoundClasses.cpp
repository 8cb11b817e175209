#include "nodes/sound/SoundClasses.h"

#include "nodes/sound/GvAudioClip.h"
#include "nodes/sound/GvAudioNode.h"
#include "nodes/sound/GvSound.h"
#include "nodes/sound/GvSound2.h"
#include "nodes/sound/GvSoundFx.h"
#include "nodes/sound/GvSoundNode.h"
#include "nodes/sound/GvSoundFxChorus.h"
#include "nodes/sound/GvSoundFxCompressor.h"
#include "nodes/sound/GvSoundFxDistortion.h"
#include "nodes/sound/GvSoundFxEcho.h"
#include "nodes/sound/GvSoundFxFlanger.h"
#include "nodes/sound/GvSoundFxGargle.h"
#include "nodes/sound/GvSoundFXParametricEqualizer.h"
#include "nodes/sound/GvSoundFxWavesReverb.h"
#include "nodes/sound/GvSoundFxWavesReverbI3DL2.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvAudioNode, kNode),
    RT_CLASS(GvAudioClip, kNode),
    RT_CLASS(GvSoundNode, kNode),
    RT_CLASS(GvSound, kNode),
    RT_CLASS(GvSound2, kNode),
    RT_CLASS(GvSoundFx, kNode),
    RT_CLASS(GvSoundFxChorus, kNode),
    RT_CLASS(GvSoundFxCompressor, kNode),
    RT_CLASS(GvSoundFxDistortion, kNode),
    RT_CLASS(GvSoundFxEcho, kNode),
    RT_CLASS(GvSoundFxFlanger, kNode),
    RT_CLASS(GvSoundFxGargle, kNode),
    RT_CLASS(GvSoundFXParametricEqualizer, kNode),
    RT_CLASS(GvSoundFxWavesReverb, kNode),
    RT_CLASS(GvSoundFxWavesReverbI3DL2, kNode),
};

}  // namespace

RTClassTable soundNodeClasses()
{
    return kClasses;
}
