#pragma once

// The AudioClip node: a sound file and the time window it plays in. Its "duration" is -1 while no file is
// loaded; "isActive" follows the window as the sounds that play it ask.

#include "io/GFileRef.h"
#include "nodes/sound/GvAudioNode.h"
#include "nodes/time/GvStartStopEvents.h"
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
    // A new url starts over; pitch and loop go to the sounds that play the clip.
    int32_t fieldChanged(GvField* field) override;

    // Asks for the file of the current URL (through the browser's background loader when it has one),
    // then the next URLs; true once the file is here, false while it is on its way. When every URL failed
    // it reports so once and gives up.
    bool loadClip(GTraversal& traversal);
    bool isLoaded() const { return loaded_; }
    // In the file states' numbering: 1 loaded, 2 failed, 0 waiting for its load; -1 without a URL.
    int32_t loadState() const { return loaded_ ? 1 : failed_ ? 2 : url.getCount() > 0 ? 0 : -1; }
    bool hasFailed() const { return failed_; }
    const GString& localFile() const { return localPath_; }
    // The loaded file as the world names it: its URL, else its local path.
    const GString& fileName() const { return fileName_; }
    // The file could not be played: given up, and a cached copy (deleteCopy) deleted.
    void markFailed(bool deleteCopy);

    GvSFString description;
    GvSFBool loop;
    GvSFFloat pitch;
    GvSFTimeAbs startTime;
    GvSFTime stopTime;
    GvMFString url;
    GvSFTime duration;
    GvSFBool isActive;

private:
    void applyStartTime(double value);
    // Asks for the file of the current URL; the reference's state.
    int32_t startEntry(GTraversal& traversal);

    GFileRef fileRef_;
    int32_t urlIndex_ = 0;
    // The current URL was asked for.
    bool requested_ = false;
    bool loaded_ = false;
    bool failed_ = false;
    GString localPath_;
    GString fileName_;
    double acceptedStart_ = 0.0;
    GvStartStopEvents startStop_;
};
