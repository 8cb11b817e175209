#include "nodes/sound/GvSoundNode.h"

#include <cmath>

#include "base/Matrix.h"
#include "io/GReporter.h"
#include "media/sound/GDSSoundDevice.h"
#include "media/sound/GDSSoundEmitter.h"
#include "media/sound/GSoundLoad.h"
#include "nodes/sound/GvAudioClip.h"
#include "nodes/sound/GvAudioNode.h"
#include "traversal/GGeometryTraversal.h"
#include "traversal/GvSoundSource.h"
#include "vrml/GTraversal.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvMemoryBudget.h"
#include "vrml/GvTextureServices.h"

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
    if (rtCast<GvAudioNode>(child) != nullptr || dynamic_cast<GvSoundSource*>(child) != nullptr) {
        source.setValue(child);
        return true;
    }
    return GvChildNode::addChild(child);
}

int32_t GvSoundNode::fieldChanged(GvField* field)
{
    if (field == &source || field == &spatialize)
        releaseEmitter();
    rangeSent_ = false;
    setRedraw();
    return GvChildNode::fieldChanged(field);
}

GvAudioNode* GvSoundNode::sourceClip() const
{
    GvNode* node = source.getValue();
    if (node != nullptr)
        node = node->getEffectiveNode(true);
    if (auto* lender = dynamic_cast<GvSoundSource*>(node))
        node = lender->soundClip();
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
    releaseCharge();
    state = kNew;
}

void GvSoundNode::releaseCharge()
{
    if (budget_)
        budget_->release(charged_);
    budget_.reset();
    charged_ = 0;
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

int32_t GvSoundNode::doRender(GTraversal& traversal)
{
    GvBrowserServices* browser = getBrowser() != nullptr ? getBrowser() : traversal.browser;
    if (browser == nullptr)
        return 0;
    if (!hasFlag(kRegistered))
        browser->registerNode(this);
    auto* clip = rtCast<GvAudioClip>(sourceClip());
    GvWorldServices* world = browser->getWorldServices();
    GDSSoundDevice* device = clip != nullptr && world != nullptr && state != kFailed ? world->soundDevice() : nullptr;
    if (clip == nullptr || device == nullptr) {
        state = kFailed;
        return 0;
    }
    const double now = browser->getTime();
    if (state == kNew || state == kWaiting) {
        if (!clip->loadClip(traversal)) {
            state = clip->hasFailed() ? kFailed : kWaiting;
            return 0;
        }
        if (!createEmitterFromClip(traversal, *clip, *device, now))
            return 0;
    }
    if (emitter_ == nullptr || !emitter_->hasBuffer()) {
        releaseEmitter();
        return 0;
    }
    ++emitter_->keep;
    if (state == kReady) {
        startIfActive(traversal, *clip, now);
        return 0;
    }
    if (clip->isActive.getValue() == 0 || !clip->isActiveAt(now)) {
        stopEmitter();
        return 1;
    }
    bool playing = false;
    emitter_->getPlaybackInfo(&playing, nullptr, nullptr, nullptr, nullptr);
    if (!playing) {
        state = kReady;
        clip->isActive.setValue(false);
    }
    updateSpatial(traversal, *clip);
    return 1;
}

void GvSoundNode::startIfActive(GTraversal& traversal, GvAudioClip& clip, double now)
{
    if (!clip.isActiveAt(now)) {
        emitter_->stop();
        return;
    }
    // A clip shorter than a millisecond starts at its beginning.
    const double length = static_cast<double>(emitter_->durationMs) / 1000.0;
    const double offset = length > 0.001 ? std::fmod(std::max(now - clip.startTime.getValue(), 0.0), length) : 0.0;
    state = kPlaying;
    updateSpatial(traversal, clip);
    emitter_->start(clip.loop.getValue() != 0, offset);
}

namespace {

// Marks the clip's file failed once, with one message; a shortened or non-WAVE file loses its cached copy.
void failClip(GTraversal& traversal, GvAudioClip& clip, int32_t error)
{
    if (clip.hasFailed())
        return;
    reportError(traversal.getReporter(), L"Error: Sound file '%s' refused: %s", clip.fileName().text(),
                soundLoadErrorText(error));
    clip.markFailed(error == kSoundErrorShortened || error == kSoundErrorNotWave);
}

}  // namespace

bool GvSoundNode::createEmitterFromClip(GTraversal& traversal, GvAudioClip& clip, GDSSoundDevice& device, double)
{
    GvBrowserServices* browser = getBrowser() != nullptr ? getBrowser() : traversal.browser;
    GvTextureServices* services = browser != nullptr ? browser->getTextureServices() : nullptr;
    std::shared_ptr<GvMemoryBudget> budget = services != nullptr ? services->textureMemoryBudget() : nullptr;
    const int64_t room = budget ? std::max<int64_t>(budget->limit() - budget->charged(), 0)
                                : static_cast<int64_t>(kMaxDecodedSoundBytes);
    GDSSoundEmitter* made = device.createEmitter();
    made->extraFlags = DSBCAPS_CTRLVOLUME | (clip.pitch.getValue() != 1.0f ? DSBCAPS_CTRLFREQUENCY : 0) | emitterFlags();
    const bool opened = made->openFile(clip.localFile().text(), spatialize.getValue() != 0,
                                       static_cast<size_t>(std::min<int64_t>(room, kMaxDecodedSoundBytes)));
    // Samples shared with another sound of the file were charged when they were made.
    const int64_t bytes = opened && !made->sharesSamples() ? made->bufferSize : 0;
    const bool charged = opened && (!budget || budget->charge(bytes));
    if (!charged) {
        const int32_t error = made->error;
        made->release();
        state = kFailed;
        const bool overBudget = budget && (error == E_OUTOFMEMORY || opened);
        if (overBudget && budget->claimReport(GvMemoryBudget::Refusal::kSound))
            reportError(traversal.getReporter(), L"Sound \"%s\" in %s refused: its samples would pass the world's memory limit of %lld MB",
                        clip.fileName().text(), traversal.currentWorldUrl(nullptr).text(),
                        static_cast<long long>(budget->limit() >> 20));
        else if (!overBudget && error != 0)
            failClip(traversal, clip, error);
        return false;
    }
    // A file that loaded with a damage code fails the clip for its other sounds; this one keeps its samples.
    if (made->error > 99)
        failClip(traversal, clip, made->error);
    setEmitter(made);
    made->release();
    if (budget) {
        budget_ = std::move(budget);
        charged_ = bytes;
    }
    ++made->keep;
    rangeSent_ = false;
    emitterOpened(*made);
    updateSpatial(traversal, clip);
    clip.setDuration(static_cast<double>(made->durationMs) / 1000.0);
    state = kReady;
    device.update();
    return true;
}

void GvSoundNode::updateSpatial(GTraversal& traversal, GvAudioClip& clip)
{
    if (emitter_ == nullptr)
        return;
    float place[3];
    float facing[3];
    getLocation(place, facing);
    Point3<float> location{place[0], place[1], place[2]};
    Point3<float> direction{facing[0], facing[1], facing[2]};
    float scale = 1.0f;
    if (auto* geometry = rtCast<GGeometryTraversal>(&traversal)) {
        if (const Matrix* matrix = geometry->getMatrix()) {
            Point3<float> moved;
            matrix->transformPoint(location, moved);
            location = moved;
            matrix->transformVector(direction, moved);
            const float length = std::sqrt(moved.x * moved.x + moved.y * moved.y + moved.z * moved.z);
            direction = length > 0.0f ? Point3<float>{moved.x / length, moved.y / length, moved.z / length} : direction;
            scale = matrix->averageScale();
        }
    }
    emitter_->setPosition(location.x, location.y, location.z);
    emitter_->setDirection(direction.x, direction.y, direction.z);
    emitter_->setPitch(clip.getPitch());
    emitter_->priority = priority.getValue();
    if (!rangeSent_ || scale != lastScale_) {
        sendRange(*emitter_, scale);
        rangeSent_ = true;
        lastScale_ = scale;
    }
}

int32_t GvSoundNode::tick(double time)
{
    auto* clip = rtCast<GvAudioClip>(sourceClip());
    if (state != kPlaying || clip == nullptr || emitter_ == nullptr)
        return 0;
    if (!emitter_->hasBuffer()) {
        releaseEmitter();
        return 0;
    }
    bool playing = false;
    if (clip->isActiveAt(time))
        emitter_->getPlaybackInfo(&playing, nullptr, nullptr, nullptr, nullptr);
    if (!playing) {
        stopEmitter();
        if (clip->isActive.getValue() != 0)
            clip->isActive.setValue(false);
        return 1;
    }
    return 0;
}
