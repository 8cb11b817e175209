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
    RT_CLASS_AS(GvSound, kNode, RTClassStatus::kNotHeard),
    RT_CLASS_AS(GvSound2, kNode, RTClassStatus::kNotHeard),
    RT_CLASS(GvSoundFx, kNode),
    RT_CLASS_AS(GvSoundFxChorus, kNode, RTClassStatus::kNotHeard),
    RT_CLASS_AS(GvSoundFxCompressor, kNode, RTClassStatus::kNotHeard),
    RT_CLASS_AS(GvSoundFxDistortion, kNode, RTClassStatus::kNotHeard),
    RT_CLASS_AS(GvSoundFxEcho, kNode, RTClassStatus::kNotHeard),
    RT_CLASS_AS(GvSoundFxFlanger, kNode, RTClassStatus::kNotHeard),
    RT_CLASS_AS(GvSoundFxGargle, kNode, RTClassStatus::kNotHeard),
    RT_CLASS_AS(GvSoundFXParametricEqualizer, kNode, RTClassStatus::kNotHeard),
    RT_CLASS_AS(GvSoundFxWavesReverb, kNode, RTClassStatus::kNotHeard),
    RT_CLASS_AS(GvSoundFxWavesReverbI3DL2, kNode, RTClassStatus::kNotHeard),
};

}  // namespace

RTClassTable soundNodeClasses()
{
    return kClasses;
}
