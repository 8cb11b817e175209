#include "nodes/sound/GvAudioClip.h"

#include <algorithm>
#include <limits>

#include "io/GFile.h"
#include "io/GFileFailure.h"
#include "io/GReporter.h"
#include "io/GResourceManager.h"
#include "media/sound/GDSSoundEmitter.h"
#include "nodes/sound/GvSoundNode.h"
#include "vrml/GTraversal.h"
#include "vrml/GvBrowserServices.h"

RT_DEFINE_TYPE(GvAudioClip, GvAudioNode)
GV_DEFINE_FIELD_TABLE(GvAudioClip)

GvAudioClip::GvAudioClip()
{
    pitch.setValue(1.0f);
    duration.setValue(-1.0);
    // Outputs are not written with the node.
    for (GvField* output : {static_cast<GvField*>(&duration), static_cast<GvField*>(&isActive)}) {
        output->setFlag(GvField::kReserved);
        output->clearFlag(GvField::kStreamable);
    }
    constexpr int32_t none = -1;
    constexpr float kFloatMax = std::numeric_limits<float>::max();
    constexpr float kFloatLowest = std::numeric_limits<float>::lowest();
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 6, 6, 8, 1);
    table.addFieldWithCodes(L"description", description, kExposed, 0, 0, 0, 0, none);
    table.addFieldWithCodes(L"loop", loop, kExposed, 0, 1, 1, 1, none);
    table.addFieldWithCodes(L"pitch", pitch, kExposed, 0, 2, 2, 2, 0, 0, 0, 7, -1, 0.0f, kFloatMax);
    table.addFieldWithCodes(L"startTime", startTime, kExposed, 0, 3, 3, 3, none, 0, 0, -1, -1, kFloatLowest, kFloatMax,
                            static_cast<GvEventHandler>(&GvAudioClip::setStartTime));
    table.addFieldWithCodes(L"stopTime", stopTime, kExposed, 0, 4, 4, 4, none, 0, 0, -1, -1, kFloatLowest, kFloatMax,
                            static_cast<GvEventHandler>(&GvAudioClip::setStopTime));
    table.addFieldWithCodes(L"url", url, kExposed, 0, 5, 5, 5, none);
    table.addFieldWithCodes(L"duration", duration, GvFieldEntry::kEventOut, 0, none, none, 6, none);
    table.addFieldWithCodes(L"isActive", isActive, GvFieldEntry::kEventOut, 0, none, none, 7, none);
    table.completeCoding();
    addMetadataField(table, metadata);
}

bool GvAudioClip::isActiveAt(double now)
{
    const double start = startTime.getValue();
    const double stop = stopTime.getValue();
    const double length = duration.getValue();
    const bool looping = loop.getValue() != 0;
    const bool wasActive = isActive.getValue() != 0;
    const GvBrowserServices* browser = getBrowser();
    bool active = false;
    if (now < start || (browser != nullptr && startsBeforeLoad(startTime, looping, browser->worldLoadTime())))
        active = false;
    else if (start < stop)
        active = now < (looping ? stop : std::min(stop, start + length));
    else
        active = looping || length < 0.0 || wasActive || now <= start + length;
    if (active != wasActive)
        isActive.setValue(active);
    return active;
}

void GvAudioClip::setDuration(double seconds)
{
    if (duration.getValue() != seconds)
        duration.setValue(seconds);
}

void GvAudioClip::applyStartTime(double value)
{
    startTime.setValue(value);
    acceptedStart_ = value;
    if (GvBrowserServices* browser = getBrowser())
        browser->addPendingTimeNode(this);
}

int32_t GvAudioClip::setStartTime(GvField* value)
{
    const auto* received = rtCast<GvSFTime>(value);
    if (received == nullptr)
        return 0;
    // A start received while playing is only remembered: a stop of the same value at the same time applies it.
    if (startStop_.start(startTime, received->getValue(), isActive.getValue() != 0, getTime()))
        applyStartTime(received->getValue());
    return 0;
}

int32_t GvAudioClip::setStopTime(GvField* value)
{
    const auto* received = rtCast<GvSFTime>(value);
    if (received == nullptr)
        return 0;
    const auto result = startStop_.stop(stopTime, startTime, received->getValue(), isActive.getValue() != 0,
                                        getTime(), true, [this](double start) { applyStartTime(start); });
    if (result != GvStartStopEvents::Stop::kAccepted)
        return 0;
    if (GvBrowserServices* browser = getBrowser())
        browser->addPendingTimeNode(this);
    return 0;
}

int32_t GvAudioClip::fieldChanged(GvField* field)
{
    if (field == &url) {
        fileRef_.release();
        urlIndex_ = 0;
        requested_ = false;
        loaded_ = false;
        failed_ = false;
        localPath_ = GString();
        fileName_ = GString();
        setDuration(-1.0);
    }
    for (GvNode* parent : getParents()) {
        auto* sound = rtCast<GvSoundNode>(parent);
        if (sound == nullptr)
            continue;
        if (field == &url)
            sound->releaseEmitter();
        else if (field == &pitch && sound->emitter() != nullptr)
            sound->emitter()->setPitch(pitch.getValue());
        else if (field == &loop && sound->emitter() != nullptr)
            sound->emitter()->setLoop(loop.getValue() != 0);
    }
    setRedraw();
    return GvAudioNode::fieldChanged(field);
}

int32_t GvAudioClip::startEntry(GTraversal& traversal)
{
    GvBrowserServices* browser = getBrowser() != nullptr ? getBrowser() : traversal.browser;
    GResourceManager* manager = browser != nullptr ? browser->getResourceManager() : nullptr;
    const GString entry = url[urlIndex_];
    // The same path as the other media: the background loader asks the page or reads the disk.
    if (manager != nullptr && traversal.hasResourceManager) {
        const int32_t state =
            traversal.loadFileReference(fileRef_, entry.text(), L"AudioClip", 0, 0, urlIndex_, nullptr);
        if (state != kLoadStateUrlSet || fileRef_.file() == nullptr)
            return state;
        return manager->requestLoad(fileRef_, 1.0f);
    }
    // Without a background loader the file is read at once.
    const GBaseUrl* current = traversal.currentBaseUrl();
    const GBaseUrl base = current != nullptr ? *current : GBaseUrl();
    int64_t stamp = 0;
    const GString referrer = traversal.currentWorldUrl(&stamp);
    return fileRef_.open(base.effectiveBase().text(), entry.text(), referrer.text(), L"AudioClip",
                         traversal.loadFlags, urlIndex_, traversal.getReporter(),
                         browser != nullptr ? browser->getWorldFile() : nullptr, stamp);
}

bool GvAudioClip::loadClip(GTraversal& traversal)
{
    // Each turn settles the current URL or moves on to the next, so the loop ends with the list.
    while (!loaded_ && !failed_) {
        if (urlIndex_ >= url.getCount()) {
            markFailed(false);
            break;
        }
        int32_t state = kLoadStateFailed;
        if (!requested_) {
            state = startEntry(traversal);
            // Held back behind other loads, it is asked for on a later pass; an empty URL fails.
            requested_ = state != kLoadStateUrlSet;
            if (state == kLoadStateInitial)
                state = kLoadStateFailed;
        } else if (fileRef_.file() != nullptr) {
            state = fileRef_.getLoadState();
        }
        if (state == kLoadStateLoaded) {
            if (GFile* file = fileRef_.file()) {
                file->lock();
                localPath_ = file->localPath;
                fileName_ = file->url.isEmpty() ? file->localPath : file->url;
                file->unlock();
            }
            loaded_ = !localPath_.isEmpty();
            if (loaded_)
                break;
        } else if (state != kLoadStateFailed && state != kLoadStateUnreadable && state != kLoadStateCancelled) {
            // Asked for and on its way (or held back behind other loads): a later pass looks again.
            ++traversal.pendingLoads;
            return false;
        }
        if (urlIndex_ + 1 < url.getCount()) {
            ++urlIndex_;
            requested_ = false;
            fileRef_.release();
            continue;
        }
        // A data: URL's load has said in one line what was wrong with it.
        if (!wideStartsWith(url[urlIndex_].text(), L"data:"))
            reportFileNotFound(traversal.getReporter(), fileFailure(fileRef_, url[urlIndex_]));
        markFailed(false);
    }
    return loaded_;
}

void GvAudioClip::markFailed(bool deleteCopy)
{
    if (deleteCopy)
        fileRef_.deleteLocalFile();
    fileRef_.release();
    loaded_ = false;
    failed_ = true;
    setDuration(-1.0);
}
