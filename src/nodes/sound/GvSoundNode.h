#pragma once

// The base of the Sound nodes: an intensity, a priority and a source, and at most one emitter of the
// browser's sound device that plays the source.

#include "traversal/GvMediaControl.h"
#include "traversal/GvSceneInfoNode.h"
#include "vrml/GvAbstractNodes.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"

class GDSSoundEmitter;
class GvAudioNode;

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

    GvSFFloat intensity;
    GvSFFloat priority;
    GvSFNode source;
    GvSFBool spatialize;

    int32_t state = kNew;

protected:
    GvSoundNode();

    GDSSoundEmitter* emitter_ = nullptr;
};
