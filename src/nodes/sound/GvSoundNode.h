#pragma once

// The base of the Sound nodes: an intensity, a priority and a source, and at most one emitter of the
// browser's sound device that plays the source.

#include <memory>

#include "traversal/GvMediaControl.h"
#include "traversal/GvSceneInfoNode.h"
#include "vrml/GvAbstractNodes.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"

class GDSSoundDevice;
class GDSSoundEmitter;
class GvAudioClip;
class GvAudioNode;
class GvMemoryBudget;

class GvSoundNode : public GvChildNode, public GvSceneInfoNode, public GvMediaControl {
    RT_DECLARE_TYPE(GvSoundNode);
    GV_DECLARE_FIELD_TABLE();

    // States of the node's emitter.
    enum State : int32_t { kNew = 0, kFailed = 2, kReady = 3, kPlaying = 4, kWaiting = 5 };

    ~GvSoundNode() override;

    Kind sceneInfoKind() const override { return Kind::kSound; }
    void stopMedia() override { stopEmitter(); }
    void setMediaOption(const wchar_t*) override {}

    // An audio node becomes the source; metadata goes to the metadata field; anything else is refused.
    bool addChild(GvNode* child) override;
    int32_t fieldChanged(GvField* field) override;

    GvAudioNode* sourceClip() const;
    GDSSoundEmitter* emitter() const { return emitter_; }
    // Takes a reference to emitter as the node's (releasing the one it had).
    void setEmitter(GDSSoundEmitter* emitter);
    // Stops and drops the emitter; state kNew.
    virtual void releaseEmitter();
    void stopEmitter();
    // The node's place in its own coordinates.
    virtual void getLocation(float location[3], float direction[3]) const;
    // Sends the node's range and intensity, scaled by scale, to emitter.
    virtual void sendRange(GDSSoundEmitter& emitter, float scale);
    int32_t setUnload(GvField* value);

    // The frame step: loads the clip, makes the emitter, starts and stops it by the clip's window and keeps
    // its place, range and pitch in step with the scene.
    int32_t doRender(GTraversal& traversal) override;
    // The time step between frames: a clip that ended or whose window closed stops its emitter.
    int32_t tick(double time) override;

    GvSFFloat intensity;
    GvSFFloat priority;
    GvSFNode source;
    GvSFBool spatialize;

    int32_t state = kNew;

protected:
    GvSoundNode();
    // Extra buffer flags the node asks of its emitter.
    virtual uint32_t emitterFlags() const { return 0; }
    // After the emitter opened: Sound2 sets its distance model and effects.
    virtual void emitterOpened(GDSSoundEmitter&) {}
    // Position, direction, pitch, priority and, when they changed, the scaled range; Sound2 its effects.
    virtual void updateSpatial(GTraversal& traversal, GvAudioClip& clip);

    GDSSoundEmitter* emitter_ = nullptr;
    float lastScale_ = 1.0f;
    bool rangeSent_ = false;

private:
    bool createEmitterFromClip(GTraversal& traversal, GvAudioClip& clip, GDSSoundDevice& device, double now);
    void startIfActive(GTraversal& traversal, GvAudioClip& clip, double now);
    void releaseCharge();

    std::shared_ptr<GvMemoryBudget> budget_;
    int64_t charged_ = 0;
};
