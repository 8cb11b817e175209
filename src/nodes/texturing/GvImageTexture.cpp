#include "nodes/texturing/GvImageTexture.h"

#include <cwchar>

#include "io/GFile.h"
#include "io/GFileFailure.h"
#include "io/GReporter.h"
#include "io/GResourceManager.h"
#include "io/GUrl.h"
#include "media/image/GImageFile.h"
#include "traversal/GRenderState.h"
#include "traversal/GRenderTraversal.h"
#include "traversal/GTextureParams.h"
#include "vrml/GTraversal.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvTextureServices.h"

RT_DEFINE_TYPE(GvImageTexture, GvTexture)
GV_DEFINE_FIELD_TABLE(GvImageTexture)

namespace {

// Load flags of the parameter words.
constexpr uint32_t kLoadNoCache = 0x8;
constexpr uint32_t kLoadStream = 0x80;
constexpr uint32_t kLoadNoSharing = 0x200;
// Load level at which files are made into textures without the per-frame limit.
constexpr int32_t kLoadLevelAll = 3;
constexpr float kBackgroundPriorityLimit = 100.0f;
constexpr int32_t kReportedNameUnits = 260;

bool isDataUrl(const GString& text)
{
    return std::wcsncmp(text.text(), L"data:", 5) == 0;
}

bool isPending(int32_t state)
{
    return state == 7 || state == 8 || state == 10 || state == 1;
}

// The decode applies the record's size rules; the layouts are left to the device upload, which converts
// what its device does not take.
GImageLoadOptions decodeOptions(const GTextureOptions& record)
{
    GImageLoadOptions options;
    options.flags = 0xFFFFFFFFu;
    options.maxWidth = record.maxWidth;
    options.maxHeight = record.maxHeight;
    options.minWidth = record.minWidth;
    options.minHeight = record.minHeight;
    options.roundUpBelow = record.threshold;
    options.powerOfTwo = record.powerOfTwo ? 1 : 0;
    options.powerOfTwoAlt = record.powerOfTwoMipmapped ? 1 : 0;
    options.square = record.squareOnly ? 1 : 0;
    return options;
}

}  // namespace

GvImageTexture::GvImageTexture()
{
    markOutput(isLoaded);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"url", url, GvFieldEntry::kExposedField);
    table.addField(L"repeatS", repeatS, GvFieldEntry::kExposedField);
    table.addField(L"repeatT", repeatT, GvFieldEntry::kExposedField);
    table.addField(L"set_unload", setUnload, GvFieldEntry::kEventIn);
    table.addField(L"set_priority", setPriority, GvFieldEntry::kEventIn);
    table.addField(L"isLoaded", isLoaded, GvFieldEntry::kEventOut);
    table.addField(L"isFlipped", isFlipped, GvFieldEntry::kEventOut);
    table.addField(L"parameter", parameter, GvFieldEntry::kExposedField);
    addMetadataField(table, metadata);
    if (table.registering())
        table.table().classFlags |= kImageTextureClass;
}

GvImageTexture::~GvImageTexture()
{
    releaseImageCharge();
}

void GvImageTexture::releaseImageCharge()
{
    if (imageBudget_)
        imageBudget_->release(imageCharge_);
    imageBudget_.reset();
    imageCharge_ = 0;
}

bool GvImageTexture::chargePixels(GTraversal& traversal, int64_t bytes, const wchar_t* name)
{
    releaseImageCharge();
    GvTextureServices* services = textureServices();
    std::shared_ptr<GvMemoryBudget> budget = services != nullptr ? services->textureMemoryBudget() : nullptr;
    if (!budget)
        return true;
    if (budget->charge(bytes)) {
        imageBudget_ = std::move(budget);
        imageCharge_ = bytes;
        return true;
    }
    if (services->firstMissingImageReport(name))
        reportError(traversal.getReporter(),
                    L"Image \"%s\" in %s refused: its %lld KB would pass the world's memory limit of %lld MB", name,
                    traversal.currentWorldUrl(nullptr).text(), static_cast<long long>(bytes >> 10),
                    static_cast<long long>(budget->limit() >> 20));
    return false;
}

bool GvImageTexture::chargeImage(GTraversal& traversal, GImageFile& file)
{
    file.lock();
    const int64_t bytes = file.image.byteSize;
    file.unlock();
    return chargePixels(traversal, bytes, urlIndex_ < url.getCount() ? url[urlIndex_].text() : L"");
}

uint64_t GvImageTexture::deviceImageCap(GvTextureServices* services)
{
    return GvTexture::deviceImageCap(services != nullptr ? services->textureRenderState() : nullptr);
}

void GvImageTexture::setLoaded(bool loaded)
{
    isLoaded.setValue(loaded);
}

void GvImageTexture::restart()
{
    loadEntry(0);
}

bool GvImageTexture::isUndecodable(int32_t index) const
{
    return index >= 0 && static_cast<size_t>(index) < undecodable_.size() && undecodable_[static_cast<size_t>(index)];
}

void GvImageTexture::markUndecodable(int32_t index)
{
    if (index < 0 || index >= url.getCount())
        return;
    if (undecodable_.size() < static_cast<size_t>(url.getCount()))
        undecodable_.resize(static_cast<size_t>(url.getCount()), false);
    undecodable_[static_cast<size_t>(index)] = true;
}

int32_t GvImageTexture::currentState()
{
    // Without a file (data URLs, released references) the state is the node's own.
    if (state_ == kStateNotStarted || state_ == kStateNothingToLoad || state_ == kStateAllFailed ||
        state_ == kStateReady || fileRef_.file() == nullptr)
        return state_;
    // Never blocks and never decodes: decoding waits for the per-frame creation limit.
    state_ = fileRef_.getLoadState();
    return state_;
}

int32_t GvImageTexture::startEntry(GTraversal& traversal, bool preload)
{
    auto* render = rtCast<GRenderTraversal>(&traversal);
    if ((!preload && (render == nullptr || !render->applyTextures)) || url.getCount() == 0) {
        fileRef_.release();
        state_ = kStateNothingToLoad;
        setLoaded(false);
        return -1;
    }
    if (urlIndex_ >= url.getCount())
        urlIndex_ = 0;
    // An entry whose file arrived and failed to decode would fail the same way again.
    if (isUndecodable(urlIndex_))
        return kStateUnreadable;
    const GString& entry = url[urlIndex_];
    if (isDataUrl(entry)) {
        // Nothing to fetch: decoded here, and never handed to the loader.
        if (preload)
            return kStatePresent;
        GvTextureServices* services = textureServices();
        const int32_t made = loadFromFile(traversal, nullptr, entry.text(), 0, 0, nullptr);
        if (services != nullptr)
            services->countTextureCreated(made < 1);
        if (made < 1)
            return kStateUnreadable;
        setLoaded(true);
        return kStateReady;
    }

    recordTextureOptions(traversal, preload);
    uint32_t flags = traversal.loadFlags;
    GString value;
    if (findParameter(L"nocache", value))
        flags |= kLoadNoCache;
    if (findParameter(L"stream", value))
        flags |= kLoadStream;
    if (findParameter(L"noSharing", value))
        flags |= kLoadNoSharing;
    int64_t modified = 0;
    getLastModified(modified);

    GvBrowserServices* browser = getBrowser() != nullptr ? getBrowser() : traversal.browser;
    GvTextureServices* services = browser != nullptr ? browser->getTextureServices() : nullptr;
    fileRef_.setReader(services != nullptr ? services->getImageDecoder(false) : nullptr);
    fileRef_.setOwners(nullptr, browser);
    // No image may decode into more than the device's largest texture holds.
    if (const uint64_t cap = decodeCap(services); cap != 0)
        fileRef_.setImageCap(cap);

    const bool background = traversal.hasResourceManager && browser != nullptr &&
                            browser->getResourceManager() != nullptr && allowsBackgroundLoad() &&
                            traversal.loadLevel[kLoadImageTextures] != kLoadLevelAll &&
                            priority < kBackgroundPriorityLimit;
    // The world file is the template of the files the world asks for: it carries how the host fetches.
    const GBaseUrl* current = traversal.currentBaseUrl();
    const GBaseUrl base = current != nullptr ? *current : GBaseUrl();
    GFile* templateFile = browser != nullptr ? browser->getWorldFile() : nullptr;
    int64_t stamp = 0;
    const GString referrer = traversal.currentWorldUrl(&stamp);
    GReporter* reporter = traversal.getReporter();
    int32_t started = 0;
    if (background) {
        GResourceManager* manager = browser->getResourceManager();
        started = fileRef_.openAsync(base, entry.text(), referrer.text(), L"ImageTexture", flags, urlIndex_, reporter,
                                     templateFile, nullptr, manager, modified);
        if (started == 0)
            started = manager->requestLoad(fileRef_, 1.0f + priority);
    } else {
        started = fileRef_.open(base.effectiveBase().text(), entry.text(), referrer.text(), L"ImageTexture", flags,
                                urlIndex_, reporter, templateFile, modified);
    }
    if (GImageFile* file = fileRef_.imageFile(); file != nullptr && fileRef_.file() != nullptr &&
                                                 services != nullptr && services->getImageDecoder(false) != nullptr) {
        // A background decoder produces what the texture asks for.
        uint32_t creation = 0;
        GTextureParams params;
        parseParameters(creation, params);
        GString name;
        file->lock();
        file->textureFlags = creation;
        file->image.deviceFormat = formatParameter(nullptr, name);
        file->unlock();
    }
    return started;
}

void GvImageTexture::recordTextureOptions(GTraversal& traversal, bool preload)
{
    GRenderState* state = renderStateOf(traversal);
    if (state == nullptr) {
        GvTextureServices* services = textureServices();
        state = services != nullptr ? services->textureRenderState() : nullptr;
    }
    GString value;
    const GTextureOptions* live = state != nullptr ? state->getTextureOptions() : nullptr;
    if (live == nullptr || (!preload && findParameter(L"subtexture", value)))
        textureOptions_.reset();
    else
        textureOptions_ = *live;
    if (textureOptions_) {
        const GImageLoadOptions options = decodeOptions(*textureOptions_);
        fileRef_.setOptions(&options);
    } else {
        fileRef_.setOptions(nullptr);
    }
}

int32_t GvImageTexture::nextEntry(GTraversal& traversal)
{
    if (!triesOtherEntries()) {
        const bool again = retry_ && fileRef_.file() != nullptr;
        retry_ = false;
        fileRef_.release();
        if (again)
            return kStateNotStarted;
        textureFlags |= kApplied;
        setLoaded(false);
        return kStateAllFailed;
    }
    if (urlIndex_ + 1 < url.getCount()) {
        ++urlIndex_;
        fileRef_.release();
        return kStateNotStarted;
    }
    if (retry_) {
        retry_ = false;
        urlIndex_ = 0;
        fileRef_.release();
        return kStateNotStarted;
    }
    GReporter* reporter = reportsFailures() ? traversal.getReporter() : nullptr;
    // A file that failed to decode was reported as it failed.
    if (reporter != nullptr && !reporter->isMuted() && !isUndecodable(urlIndex_)) {
        GFileFailure failure = fileFailure(fileRef_, urlIndex_ < url.getCount() ? url[urlIndex_] : GString());
        if (failure.name.length() > kReportedNameUnits)
            failure.name = failure.name.substring(0, kReportedNameUnits);
        const GString& name = failure.name;
        GvTextureServices* services = textureServices();
        // An image whose header claimed more than its file holds failed while it was decoded on arrival.
        GImageFile* image = fileRef_.imageFile();
        if (image != nullptr && reportRefusedClaim(traversal, reporter, *image, name.text())) {
            fileRef_.release();
            textureFlags |= kApplied;
            setLoaded(false);
            return kStateAllFailed;
        }
        const bool first = services == nullptr || services->firstMissingImageReport(name.text());
        if (first && !failure.refused && wideStartsWith(name.text(), L"data:")) {
            const GDataUrlParts parts = dataUrlParts(name);
            const int64_t length = urlIndex_ < url.getCount() ? url[urlIndex_].length() : name.length();
            const wchar_t* problem = parts.problem != nullptr ? parts.problem : L"holds no image read here";
            if (parts.problem == nullptr && services != nullptr && (length - parts.dataStart) / 4 * 3 > services->dataUrlLimit())
                problem = L"holds more than the browser's limit for data: URLs";
            reportError(reporter, L"data: URL with media type %s %s: %s", parts.mediaType.text(), problem,
                        shownUrl(name).text());
        } else if (first) {
            reportFileNotFound(reporter, failure);
        }
    }
    fileRef_.release();
    textureFlags |= kApplied;
    setLoaded(false);
    return kStateAllFailed;
}

bool GvImageTexture::reportRefusedClaim(GTraversal& traversal, GReporter* reporter, GImageFile& file,
                                        const wchar_t* name)
{
    // A header that claims more pixels than its file holds, or than the device's largest texture, is refused
    // before any pixel memory is taken; the browser reports each such image once.
    file.lock();
    const GImageBuffer& image = file.image;
    const bool overFile = image.claimRefused();
    const bool overCap = !overFile && image.capRefused();
    const int32_t width = image.refusedWidth;
    const int32_t height = image.refusedHeight;
    const int64_t fileBytes = image.refusedFileBytes;
    const int64_t bytes = image.refusedBytes;
    const uint64_t cap = image.allocationCap;
    file.unlock();
    GvTextureServices* services = textureServices();
    if (!(overFile || overCap) || (services != nullptr && !services->firstMissingImageReport(name)))
        return overFile || overCap;
    const GString world = traversal.currentWorldUrl(nullptr);
    if (overFile)
        reportError(reporter,
                    L"Image \"%s\" in %s refused: its header claims %d x %d pixels, more than its %lld bytes can hold",
                    name, world.text(), width, height, static_cast<long long>(fileBytes));
    else
        reportError(reporter,
                    L"Image \"%s\" in %s refused: its %d x %d pixels take %lld KB, more than the %lld KB of the "
                    L"largest texture",
                    name, world.text(), width, height, static_cast<long long>(bytes >> 10),
                    static_cast<long long>(cap >> 10));
    return true;
}

int32_t GvImageTexture::makeTexture(GTraversal& traversal)
{
    GImageFile* file = fileRef_.imageFile();
    GvTextureServices* services = textureServices();
    if (file == nullptr)
        return kStateUnreadable;
    file->lock();
    const bool decoded = file->decoded != 0;
    file->unlock();
    // Decoding on the frame thread is what the per-frame limit bounds.
    if (!decoded && traversal.loadLevel[kLoadImageTextures] < kLoadLevelAll && services != nullptr &&
        !services->mayCreateTexture()) {
        ++traversal.pendingLoads;
        return -1;
    }
    bool failed = false;
    file->decodeIfDue(nullptr, failed);
    if (failed) {
        if (urlIndex_ < url.getCount())
            reportRefusedClaim(traversal, traversal.getReporter(), *file, url[urlIndex_].text());
    }

    if (!failed && !chargeImage(traversal, *file)) {
        file->freeImage();
        fileRef_.release();
        markUndecodable(urlIndex_);
        setLoaded(false);
        return kStateUnreadable;
    }
    const int32_t made = failed ? 0 : createFromImageFile(traversal, *file);
    if (services != nullptr)
        services->countTextureCreated(made < 1);
    // The device holds the pixels now; a reload decodes the local copy again.
    file->freeImage();
    if (made < 1) {
        releaseImageCharge();
        GReporter* reporter = traversal.getReporter();
        if (urlIndex_ < url.getCount() && reportsFailures())
            reportWarning(reporter, L"Missing or bad image file \"%s\" (%d)", url[urlIndex_].text(), made);
        fileRef_.removeLocalCopy();
        // Without the reference the load machine reads the node's own state, not the file's "present".
        fileRef_.release();
        markUndecodable(urlIndex_);
        setLoaded(false);
        return kStateUnreadable;
    }
    setLoaded(true);
    return kStateReady;
}

int32_t GvImageTexture::createFromImageFile(GTraversal& traversal, GImageFile& file)
{
    if (setFromImageFile(traversal, file) >= 1)
        return 1;
    // The decoded image, fitted to the recorded options, when there is one; else the back end decodes.
    file.lock();
    GImageBuffer* decoded = file.decoded != 0 && file.image.pixels != nullptr ? &file.image : nullptr;
    file.unlock();
    const GString local = fileRef_.localFile();
    const GString fileUrl = fileRef_.getUrl();
    return loadFromFile(traversal, local.text(), fileUrl.text(), fileRef_.fileType(), 0, decoded);
}

int32_t GvImageTexture::runLoadMachine(GTraversal& traversal, bool preload)
{
    // Each pass either answers or moves to another entry; two passes over the list at most.
    const int32_t steps = 4 * (url.getCount() + 2);
    for (int32_t step = 0; step < steps; ++step) {
        const int32_t state = currentState();
        switch (state) {
        case kStateNotStarted: {
            const int32_t next = startEntry(traversal, preload);
            if (next < 0)
                return 0;
            // A file that has not begun yet reads as requested, not as nothing to load.
            state_ = next == kStateNothingToLoad ? 8 : next;
            if (next == kStateNotStarted)
                return 0;
            if (next == kStateReady)
                return 1;
            break;
        }
        case kStateFailed:
        case kStateUnreadable:
            state_ = nextEntry(traversal);
            if (state_ == kStateAllFailed)
                return 0;
            break;
        case kStateRefused:
            textureFlags |= kApplied;
            fileRef_.release();
            state_ = kStateAllFailed;
            setLoaded(false);
            return 0;
        case kStatePresent: {
            if (preload)
                return 1;
            const int32_t next = makeTexture(traversal);
            if (next < 0)
                return 0;
            state_ = next;
            if (next == kStateReady)
                return 1;
            break;
        }
        case kStateReady:
            if (preload || isApplied())
                return 1;
            if (GImageFile* file = fileRef_.imageFile()) {
                // The device texture went (device loss): made again from the local copy, decoded anew.
                bool failed = false;
                file->decodeIfDue(nullptr, failed);
                const int32_t made = createFromImageFile(traversal, *file);
                file->freeImage();
                if (made >= 1) {
                    setLoaded(true);
                    return 1;
                }
            }
            restart();
            setLoaded(false);
            return 0;
        default:
            if (isPending(state) || state > kStatePresent) {
                ++traversal.pendingLoads;
                return 0;
            }
            return 0;
        }
    }
    return 0;
}

int32_t GvImageTexture::load(GTraversal& traversal)
{
    if (state_ != kStateReady && traversal.loadLevel[kLoadImageTextures] < 2)
        return -1;
    if (url.getCount() == 0) {
        fileRef_.release();
        state_ = kStateNothingToLoad;
        handle.release();
        textureFlags &= ~(kAlphaBlends | kAlphaTested);
        textureFlags |= kApplied;
        return 1;
    }
    return runLoadMachine(traversal, false);
}

int32_t GvImageTexture::apply(GTraversal& traversal)
{
    const bool transparent = (traversal.materialFlags & kMaterialTransparent) != 0;
    if (handle.isValid())
        return applyToRenderState(traversal, repeatS.getValue(), repeatT.getValue(), (textureFlags & kAlphaBlends) != 0,
                                  transparent);
    ++attempts_;
    const int32_t loaded = load(traversal);
    const int32_t applied = applyToRenderState(traversal, repeatS.getValue(), repeatT.getValue(),
                                               (textureFlags & kAlphaBlends) != 0, transparent);
    return loaded >= 1 && applied > 0 ? applied | kResultLoadedNow : applied;
}

bool GvImageTexture::isFailed()
{
    return GvTexture::isFailed() || (state_ >= kStateNothingToLoad && state_ <= kStateRefused);
}

void GvImageTexture::unloadTexture()
{
    textureFlags &= ~kApplied;
    handle.release();
    restart();
    setLoaded(false);
}

void GvImageTexture::loadEntry(int32_t index)
{
    releaseImageCharge();
    fileRef_.release();
    state_ = kStateNotStarted;
    urlIndex_ = index;
    retry_ = true;
}

void GvImageTexture::markReady()
{
    fileRef_.release();
    state_ = kStateReady;
}

int32_t GvImageTexture::doRender(GTraversal& traversal)
{
    if (state_ != kStateReady && traversal.loadLevel[kLoadImageTextures] > 1)
        runLoadMachine(traversal, false);
    return 0;
}

int32_t GvImageTexture::doEvents(GTraversal& traversal)
{
    if (state_ != kStateReady && traversal.loadLevel[kLoadImageTextures] > 1)
        runLoadMachine(traversal, true);
    return state_ == kStateReady ? 1 : 0;
}

int32_t GvImageTexture::doAction(GTraversal& traversal)
{
    GvTexture::doAction(traversal);
    restart();
    return 1;
}

int32_t GvImageTexture::fieldChanged(GvField* field)
{
    if (field == &setUnload) {
        if (setUnload.getValue()) {
            unloadTexture();
            setRedraw();
        }
        return 0;
    }
    if (field == &url || field == &parameter) {
        setRedraw();
        undecodable_.clear();
        textureFlags &= ~kApplied;
        restart();
        return setChanged();
    }
    return GvTexture::fieldChanged(field);
}
