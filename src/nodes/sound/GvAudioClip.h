#pragma once

// The AudioClip node: a sound file and the time window it plays in. Its "duration" is -1 while no file is
// loaded; "isActive" follows the window as the sounds that play it ask.

#include "nodes/sound/GvAudioNode.h"
#include "traversal/GvMediaControl.h"
#include "traversal/GvSceneInfoNode.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvTimeFields.h"

class GvAudioClip : public GvAudioNode, public GvSceneInfoNode, public GvMediaControl {
    RT_DECLARE_TYPE(GvAudioClip);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 4;

    GvAudioClip();

    Kind sceneInfoKind() const override { return Kind::kAudio; }
    void stopMedia() override {}
    void setMediaOption(const wchar_t*) override {}

    double getPitch() const override { return pitch.getValue(); }
    // Whether the clip plays at now; a change of the answer sets and sends "isActive".
    bool isActiveAt(double now) override;
    // The length of the loaded file in seconds, sent as "duration"; -1 without a file.
    void setDuration(double seconds);

    int32_t setStartTime(GvField* value);
    int32_t setStopTime(GvField* value);

    GvSFString description;
    GvSFBool loop;
    GvSFFloat pitch;
    GvSFTime startTime;
    GvSFTime stopTime;
    GvMFString url;
    GvSFTime duration;
    GvSFBool isActive;

private:
    void applyStartTime(double value);

    double acceptedStart_ = 0.0;
    double heldStart_ = 0.0;
    double heldAt_ = -1.0;
};
