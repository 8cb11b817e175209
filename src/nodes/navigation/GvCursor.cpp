#include "nodes/navigation/GvCursor.h"

#include <algorithm>

#include "io/GFile.h"
#include "io/GReporter.h"
#include "io/GResourceManager.h"
#include "io/GUrl.h"
#include "vrml/GTraversal.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvCursorNames.h"
#include "vrml/GvPointerServices.h"

RT_DEFINE_TYPE(GvCursor, GvNodeMetadata)
GV_DEFINE_FIELD_TABLE(GvCursor)

namespace {

constexpr wchar_t kDefaultCursor[] = L"default";

bool isDefaultCursor(const GString& url)
{
    return url.isEmpty() || url == GString(kDefaultCursor);
}

}  // namespace

GvCursor::GvCursor()
{
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"CursorURL", CursorURL, kExposed);
    table.addField(L"CursorType", CursorType, kExposed);
    addMetadataField(table, metadata);
}

GvCursor::~GvCursor() = default;

GvCursor::Entry GvCursor::makeEntry(const GString& url, const GString& typeName)
{
    Entry entry;
    entry.url = url;
    entry.typeName = typeName;
    entry.kind = cursorKindId(typeName.text());
    return entry;
}

bool GvCursor::settled() const
{
    return !firstBuild_ && std::all_of(entries_.begin(), entries_.end(), [](const Entry& entry) {
        return entry.state == kApplied || entry.state == kFileFailed || entry.state == kNoSuchKind;
    });
}

GReporter* GvCursor::reporter() const
{
    if (reporter_ != nullptr)
        return reporter_;
    return getBrowser() != nullptr ? getBrowser()->getReporter() : nullptr;
}

int32_t GvCursor::doRender(GTraversal& traversal)
{
    if (reporter_ == nullptr)
        reporter_ = reporter() != nullptr ? reporter() : traversal.getReporter();
    if (CursorURL.getCount() == 0) {
        loadsNeeded_ = false;
        return 0;
    }
    if (CursorURL.getCount() != CursorType.getCount()) {
        reportError(reporter_, L"CursorURL element length doesn't match CursorType element length");
        loadsNeeded_ = false;
        return 0;
    }
    if (firstBuild_) {
        for (int32_t i = 0; i < CursorURL.getCount(); ++i)
            entries_.push_back(makeEntry(CursorURL[i], CursorType[i]));
        firstBuild_ = false;
    }
    applyReady(traversal);
    if (loadsNeeded_)
        loadStep(traversal);
    return 1;
}

void GvCursor::applyReady(GTraversal& traversal)
{
    GvBrowserServices* browser = getBrowser() != nullptr ? getBrowser() : traversal.browser;
    GvPointerServices* cursors = browser != nullptr ? browser->getPointerServices() : nullptr;
    for (Entry& entry : entries_) {
        if (entry.state == kNew || entry.state == kLoading)
            loadsNeeded_ = true;
        if (entry.state != kReady || browser == nullptr)
            continue;
        if (entry.kind < 0) {
            reportError(reporter_, L"Cursor type %s does not exist", entry.typeName.text());
            entry.state = kNoSuchKind;
            continue;
        }
        if (entry.path != GString(kDefaultCursor)) {
            if (cursors == nullptr || !cursors->setCursorFromFile(entry.kind, entry.path.text()))
                reportError(reporter_, L"Can not load cursor with url %s", entry.url.text());
        } else if (cursors == nullptr || !cursors->restoreCursor(entry.kind)) {
            reportError(reporter_, L"Can not restore cursor %s", entry.typeName.text());
        }
        entry.state = kApplied;
    }
}

int32_t GvCursor::startLoad(GTraversal& traversal, const Entry& entry)
{
    const auto context = static_cast<int32_t>(loadIndex_);
    GvBrowserServices* browser = getBrowser() != nullptr ? getBrowser() : traversal.browser;
    GResourceManager* manager = browser != nullptr ? browser->getResourceManager() : nullptr;
    if (manager != nullptr && traversal.hasResourceManager) {
        const int32_t state =
            traversal.loadFileReference(fileRef_, entry.url.text(), L"CursorNode", 0, 0, context, nullptr);
        if (state != kLoadStateUrlSet || fileRef_.file() == nullptr)
            return state;
        return manager->requestLoad(fileRef_, 1.0f);
    }
    // Without a background loader the file is read at once.
    const GBaseUrl* current = traversal.currentBaseUrl();
    const GString base = current != nullptr ? current->effectiveBase() : GString();
    int64_t stamp = 0;
    const GString referrer = traversal.currentWorldUrl(&stamp);
    const int32_t state = fileRef_.open(base.text(), entry.url.text(), referrer.text(), L"CursorNode",
                                        traversal.loadFlags, context, reporter_,
                                        browser != nullptr ? browser->getWorldFile() : nullptr, stamp);
    return state == kLoadStateUrlSet ? kLoadStateFailed : state;
}

void GvCursor::loadStep(GTraversal& traversal)
{
    // Every pass either ends the step or moves the index on, so the walk is bounded by the entries.
    while (loadIndex_ < entries_.size()) {
        Entry& entry = entries_[loadIndex_];
        if (entry.state != kNew && entry.state != kLoading) {
            ++loadIndex_;
            continue;
        }
        int32_t state = kLoadStateRequested;
        if (entry.state == kNew) {
            if (isDefaultCursor(entry.url)) {
                entry.state = kReady;
                entry.path = entry.url;
                ++loadIndex_;
                continue;
            }
            state = startLoad(traversal, entry);
            entry.state = kLoading;
        } else if (fileRef_.file() != nullptr) {
            state = fileRef_.getLoadState();
        } else {
            state = kLoadStateFailed;
        }
        if (state == kLoadStateLoaded) {
            GString local;
            if (GFile* file = fileRef_.file()) {
                file->lock();
                local = file->localPath.isEmpty() ? file->contentName : file->localPath;
                file->unlock();
            }
            entry.state = kReady;
            entry.path = local;
        } else if (state == kLoadStateFailed || state == kLoadStateCancelled || state == kLoadStateUnreadable) {
            entry.state = kFileFailed;
            reportError(reporter_, L"Can not load cursor with url %s", entry.url.text());
        } else {
            ++traversal.pendingLoads;
            return;
        }
        fileRef_.release();
        ++loadIndex_;
    }
}

int32_t GvCursor::fieldChanged(GvField* field)
{
    if (field != &CursorURL && field != &CursorType)
        return GvNodeMetadata::fieldChanged(field);
    const int32_t listed = std::min(CursorURL.getCount(), CursorType.getCount());
    for (int32_t i = 0; i < listed && static_cast<size_t>(i) < entries_.size(); ++i) {
        Entry& entry = entries_[static_cast<size_t>(i)];
        const bool sameUrl = entry.url == CursorURL[i];
        const bool sameKind = entry.kind == cursorKindId(CursorType[i].text());
        if (!sameKind) {
            reportWarning(reporter(),
                          L"Detected cursor change without reset to default cursor! Please set back to default");
        } else if (!sameUrl) {
            fileRef_.release();
            loadIndex_ = 0;
            entry.path = GString();
            entry.state = kNew;
            entry.url = CursorURL[i];
        }
    }
    // New entries only once the first render built the first ones.
    if (!firstBuild_) {
        for (int32_t i = static_cast<int32_t>(entries_.size()); i < listed; ++i)
            entries_.push_back(makeEntry(CursorURL[i], CursorType[i]));
    }
    setRedraw();
    return 1;
}
