/*
 * Loads a mesh from the entries of a url list and keeps it as the node's shell, driven by a state
 * number that buildShell advances. Each call moves as far as it can without waiting: an entry is
 * started, polled while it loads, then parsed, and a failed entry hands over to the next. The
 * events pass and rendering both call buildShell, so loading progresses over successive
 * traversals. fileRef_, urlIndex_ and state_ belong together, and a new url resets all three.
 */
#include "nodes/geometry3d/GvStaticMesh.h"

#include "geometry/GShell.h"
#include "geometry/GStaticMeshFile.h"
#include "io/GFile.h"
#include "io/GFileFailure.h"
#include "io/GFileStream.h"
#include "io/GReporter.h"
#include "io/GResourceManager.h"
#include "io/GUrl.h"
#include "nodes/rendering/GvVertexSetSupport.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GTraversal.h"

RT_DEFINE_TYPE(GvStaticMesh, GvGeometryNode)
GV_DEFINE_FIELD_TABLE(GvStaticMesh)

GvStaticMesh::GvStaticMesh()
{
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"url", url, kExposed);
    table.addField(L"isLoaded", isLoaded, kExposed);
    table.addField(L"useTransparentQuality", useTransparentQuality, kExposed);
    table.addField(L"metadata", metadata, kExposed, nullptr, GvFieldEntry::kX3dField);
}

GvStaticMesh::~GvStaticMesh() = default;

void GvStaticMesh::setLoaded(bool loaded)
{
    isLoaded.setValue(loaded);
}

int32_t GvStaticMesh::startEntry(GTraversal& traversal)
{
    const GString entry = url[urlIndex_];
    GvBrowserServices* browser = getBrowser() != nullptr ? getBrowser() : traversal.browser;
    GResourceManager* manager = browser != nullptr ? browser->getResourceManager() : nullptr;
    // The background path needs both a manager and a traversal that allows it. loadFileReference
    // may already answer a final or loading state; only a reference whose url is merely set still
    // has to be requested.
    if (manager != nullptr && traversal.hasResourceManager) {
        const int32_t state =
            traversal.loadFileReference(fileRef_, entry.text(), L"StaticMesh", 0, 0, urlIndex_, nullptr);
        if (state != kLoadStateUrlSet || fileRef_.file() == nullptr)
            return state;
        return manager->requestLoad(fileRef_, 1.0f);
    }
    // Without a background loader the file is read at once.
    const GBaseUrl* current = traversal.currentBaseUrl();
    const GString base = current != nullptr ? current->effectiveBase() : GString();
    int64_t stamp = 0;
    const GString referrer = traversal.currentWorldUrl(&stamp);
    const int32_t state = fileRef_.open(base.text(), entry.text(), referrer.text(), L"StaticMesh",
                                        traversal.loadFlags, urlIndex_, traversal.getReporter(),
                                        browser != nullptr ? browser->getWorldFile() : nullptr, stamp);
    // Nothing would load the file later on this path, so a reference left at url set counts as
    // failed and the list moves on instead of waiting.
    return state == kLoadStateUrlSet ? kLoadStateFailed : state;
}

void GvStaticMesh::reportMissing(GTraversal& traversal)
{
    GReporter* reporter = traversal.getReporter();
    if (reporter == nullptr || reporter->isMuted())
        return;
    reportFileNotFound(reporter, fileFailure(fileRef_, urlIndex_ < url.getCount() ? url[urlIndex_] : GString()));
}

int32_t GvStaticMesh::nextEntry(GTraversal& traversal)
{
    // With two entries, a failure at index 0 moves to index 1, and a failure there finds 1 + 1 < 2
    // false. A cancelled load skips the remaining entries and ends the search at once.
    if (state_ != kLoadStateCancelled && urlIndex_ + 1 < url.getCount()) {
        ++urlIndex_;
        fileRef_.release();
        return kStateNotStarted;
    }
    if (state_ != kLoadStateCancelled && retry_) {
        retry_ = false;
        urlIndex_ = 0;
        fileRef_.release();
        return kStateNotStarted;
    }
    // The report reads fileRef_, so it has to come before the release.
    reportMissing(traversal);
    fileRef_.release();
    setLoaded(false);
    return kStateAllFailed;
}

void GvStaticMesh::parse(GTraversal& traversal)
{
    state_ = kStateParsing;
    GString local;
    if (GFile* file = fileRef_.file()) {
        // The names are copied under the file's lock, and the slower reading below runs without
        // it.
        file->lock();
        // The readable local copy; a file of the local disk has no copy of its own.
        local = file->contentName.isEmpty() ? file->localPath : file->contentName;
        file->unlock();
    }
    GvNodeHandle shell;
    HRESULT opened = E_FAIL;
    // Streams are counted; the one reference made here is given back below.
    auto* stream = new GFileStream(local.text(), &opened);
    if (SUCCEEDED(opened) && stream->isOpen())
        readStaticMeshFile(*stream, stream->fileSize(), shell);
    stream->Release();
    if (auto* built = static_cast<GShell*>(shell.get())) {
        state_ = kStateLoaded;
        // The attribute is added before setShell, so the node receives the shell already marked
        // flat.
        built->addAttributes(GShell::kAttributeFlat);
        setLoaded(true);
        setShell(built);
    } else {
        // This value is among the loader's failure states, so the next buildShell call passes it
        // to nextEntry and tries the following url.
        state_ = kStateUnreadable;
        setShell(nullptr);
        reportWarning(traversal.getReporter(), L"StaticMesh: cannot read the mesh file '%s'", local.text());
    }
    fileRef_.release();
    invalidate();
}

int32_t GvStaticMesh::buildShell(GTraversal& traversal)
{
    // Each pass through the list moves on by one state; the bound keeps a loader that answers
    // unexpectedly from spinning.
    for (int32_t step = 0; step <= 2 * url.getCount() + 4; ++step) {
        // A break leaves only the switch, so the new state is handled in the next pass; a return
        // ends the work for this traversal. A failing entry takes two passes, one to start it and
        // one to move on: three bad urls use six of the eleven passes allowed, and a seventh sees
        // the final state.
        switch (state_) {
        case kStateNotStarted:
            if (url.getCount() == 0) {
                state_ = kStateNoUrl;
                setLoaded(false);
                return 0;
            }
            state_ = startEntry(traversal);
            break;
        case kLoadStateFailed:
        case kLoadStateUnreadable:
        case kLoadStateCancelled:
            state_ = nextEntry(traversal);
            break;
        case kLoadStateRequested:
        case kLoadStateQueued:
            if (fileRef_.file() != nullptr)
                state_ = fileRef_.getLoadState();
            if (state_ == kLoadStateRequested || state_ == kLoadStateQueued) {
                // The count tells the traversal that something is still loading; the node looks
                // again at the next call.
                ++traversal.pendingLoads;
                return 0;
            }
            break;
        case kLoadStateLoaded:
            // A shell kept from an earlier url is replaced here.
            parse(traversal);
            return 0;
        default:
            // No URL, failed for good, loaded, or a loader state to wait on.
            if (state_ != kStateNoUrl && state_ != kStateAllFailed && state_ != kStateLoaded &&
                fileRef_.file() != nullptr) {
                // A changed state goes round the loop again, so a file that has just arrived is
                // parsed in this same call.
                const int32_t polled = fileRef_.getLoadState();
                if (polled != state_) {
                    state_ = polled;
                    break;
                }
                ++traversal.pendingLoads;
            }
            return 0;
        }
    }
    return 0;
}

int32_t GvStaticMesh::doEvents(GTraversal& traversal)
{
    buildShell(traversal);
    return 0;
}

int32_t GvStaticMesh::doRender(GTraversal& traversal)
{
    if (state_ != kStateLoaded)
        buildShell(traversal);
    return gvsets::renderFaces(*this, traversal, {.cullFaces = false, .invisibleResult = -4});
}

int32_t GvStaticMesh::doBBox(GTraversal& traversal)
{
    // Until a mesh has been read there is nothing to bound, and the base class is not asked.
    if (getShell() == nullptr)
        return 0;
    return GvGeometryNode::doBBox(traversal);
}

int32_t GvStaticMesh::fieldChanged(GvField* field)
{
    if (field == &url) {
        // The old reference is dropped first, so that a load begun for the previous list cannot be
        // taken for the new one. The next buildShell call starts again at entry 0.
        fileRef_.release();
        state_ = kStateNotStarted;
        urlIndex_ = 0;
        setLoaded(false);
        invalidate();
        return 0;
    }
    // The flag only reports progress and has no effect on the shape, so its change stops here and
    // is not passed to the base class.
    if (field == &isLoaded)
        return 0;
    return GvGeometryNode::fieldChanged(field);
}
