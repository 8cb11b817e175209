#include "nodes/sound/GvSoundNode.h"

#include "media/GDSSoundEmitter.h"
#include "nodes/sound/GvAudioNode.h"

RT_DEFINE_ABSTRACT_TYPE(GvSoundNode, GvChildNode)
GV_DEFINE_FIELD_TABLE(GvSoundNode)

GvSoundNode::GvSoundNode()
{
    intensity.setValue(1.0f);
    spatialize.setValue(true);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"intensity", intensity, GvFieldEntry::kExposedField);
    table.addField(L"priority", priority, GvFieldEntry::kExposedField);
    table.addField(L"source", source, GvFieldEntry::kExposedField);
    table.addField(L"spatialize", spatialize, GvFieldEntry::kField);
    addMetadataField(table, metadata);
}

GvSoundNode::~GvSoundNode() { releaseEmitter(); }

bool GvSoundNode::addChild(GvNode* child)
{
    if (rtCast<GvAudioNode>(child) != nullptr) {
        source.setValue(child);
        return true;
    }
    return GvChildNode::addChild(child);
}

int32_t GvSoundNode::fieldChanged(GvField* field)
{
    if (field == &source || field == &spatialize)
        releaseEmitter();
    setRedraw();
    return GvChildNode::fieldChanged(field);
}

GvAudioNode* GvSoundNode::sourceClip() const
{
    GvNode* node = source.getValue();
    if (node != nullptr)
        node = node->getEffectiveNode(true);
    return rtCast<GvAudioNode>(node);
}

void GvSoundNode::setEmitter(GDSSoundEmitter* emitter)
{
    if (emitter != nullptr)
        emitter->addRef();
    releaseEmitter();
    emitter_ = emitter;
}

void GvSoundNode::releaseEmitter()
{
    if (GDSSoundEmitter* old = emitter_) {
        emitter_ = nullptr;
        if (state == kPlaying)
            old->stop();
        old->releaseBuffers();
        old->release();
    }
    state = kNew;
}

void GvSoundNode::stopEmitter()
{
    if (emitter_ != nullptr && state == kPlaying) {
        emitter_->stop();
        state = kReady;
    }
}

void GvSoundNode::getLocation(float location[3], float direction[3]) const
{
    location[0] = location[1] = location[2] = 0.0f;
    direction[0] = direction[1] = 0.0f;
    direction[2] = 1.0f;
}

void GvSoundNode::sendRange(GDSSoundEmitter& emitter, float) { emitter.setIntensity(intensity.getValue()); }

int32_t GvSoundNode::setUnload(GvField* value)
{
    const auto* flag = rtCast<GvSFBool>(value);
    if (flag != nullptr && flag->getValue() != 0)
        releaseEmitter();
    return 0;
}
