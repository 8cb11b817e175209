/*
 * Plays a GIF, a still image or a movie as a texture, timed by startTime, stopTime, speed and
 * loop. loadStep walks the url list until openMedia accepts an entry, and playerKind_ records
 * which kind of player opened it; updateFrame and apply branch on that value. tick runs
 * updateTime, which settles isActive from the clock before a frame is looked for, and apply brings
 * the frame to the device, with newFrame_ as the signal between them. closeMedia undoes an open
 * and resetLoad restarts the walk, so a new url or an unload needs both.
 */
#include "nodes/texturing/GvMovieTexture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <thread>
#include <vector>

#include "io/GFile.h"
#include "io/GFileFailure.h"
#include "io/GFileStream.h"
#include "io/GFileType.h"
#include "io/GReporter.h"
#include "io/GResourceManager.h"
#include "media/image/GGifAnimation.h"
#include "media/image/GImageBuffer.h"
#include "media/image/GSurfaceImageCopy.h"
#include "media/movie/DSPlayerTex.h"
#include "media/movie/DSPlayerTexTarget.h"
#include "media/movie/GMediaStreamPlayer.h"
#include "nodes/sound/GvAudioClip.h"
#include "nodes/sound/GvSoundNode.h"
#include "nodes/texturing/GvImageTexture.h"
#include "platform/com/ComObject.h"
#include "platform/com/Storage.h"
#include "platform/dshow/DShowInterfaces.h"
#include "platform/win32/Event.h"
#include "traversal/GRenderState.h"
#include "traversal/GTexture.h"
#include "traversal/GRenderStateTypes.h"
#include "traversal/GRenderTraversal.h"
#include "vrml/GTraversal.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvMemoryBudget.h"
#include "vrml/GvTextureServices.h"

RT_DEFINE_TYPE(GvMovieTexture, GvTexture)
GV_DEFINE_FIELD_TABLE(GvMovieTexture)

namespace {

// Stands in for the length of media that have none to go by; followsHeldClock excludes it, since a
// position cannot be taken modulo an unknown length.
constexpr double kEndlessDuration = 1e30;
// From this priority upward a file is opened at once instead of being queued in the background.
constexpr float kMovieBackgroundPriority = 100.0f;
constexpr int32_t kMovieLoadLevelAll = 3;
// Hundredths of a decibel, the DirectShow unit: -100 dB, the lowest volume it takes.
constexpr int32_t kSilentVolume = -10000;
constexpr std::chrono::milliseconds kFirstFrameWait{1000};
// A held clock waits for its frame; this only catches a stream that hangs.
constexpr uint32_t kHeldFrameWaitMs = 60000;
constexpr std::chrono::milliseconds kHeldFramePoll{1};
constexpr HRESULT kNotRunning = static_cast<HRESULT>(0x8004040Au);
constexpr HRESULT kCannotConnect = static_cast<HRESULT>(0x80040217u);
constexpr HRESULT kCannotRender = static_cast<HRESULT>(0x80040218u);
// Graph states of the texture player.
constexpr int32_t kGraphStopped = 0;
constexpr int32_t kGraphRunning = 2;
constexpr double kMovieUnitsPerSecond = 10000000.0;
// Frames of a movie are made without mipmaps and replaced as they come.
constexpr uint32_t kFrameUploadFlags = GvTexture::kCreateNoMipmaps | GvTexture::kCreateAnimated;
// Still images are the image file types other than GIF.
constexpr int32_t kFirstImageType = 27;
constexpr int32_t kLastImageType = 48;

// States in which loadStep counts the movie among the traversal's pendingLoads and returns, to be
// asked again on a later walk.
bool isMovieLoadPending(int32_t state)
{
    return state == 7 || state == 8 || state == 10;
}

// The media layer opens exactly the one local file the node's reference fetched, and no other location a
// movie may name.
class MovieGraphHost final : public IGraphHost {
public:
    // A null path becomes an empty one, which OpenMedia refuses, so a host made without a file
    // opens nothing.
    MovieGraphHost(const wchar_t* path, uint64_t cap) : path_(path != nullptr ? path : L""), cap_(cap) {}

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown || iid == IID_IGraphHost)
            return comHandOut(static_cast<IGraphHost*>(this), object);
        return E_NOINTERFACE;
    }
    COM_REFERENCE_COUNT();

    // On success the caller receives the stream together with its only reference and must release
    // it; on failure the pointer is left null.
    HRESULT OpenMedia(const wchar_t* location, IStream** stream) override
    {
        if (location == nullptr || stream == nullptr)
            return E_POINTER;
        *stream = nullptr;
        // The file layer checked the fetched file with its session already.
        if (path_.isEmpty() || !path_.equalsText(location) || !liesBelowAllowedRoot(location))
            return STG_E_ACCESSDENIED;
        HRESULT hr = S_OK;
        // The constructor reports its failure through hr, so the object exists even then and has
        // to be released before returning.
        auto* file = new GFileStream(location, &hr);
        if (FAILED(hr)) {
            file->Release();
            return hr;
        }
        *stream = file;
        return S_OK;
    }
    uint64_t MaxFrameBytes() override { return cap_; }
    void DebugOutput(const wchar_t*) override {}

private:
    // Private, so that only the reference count ends the object; it cannot be put on the stack or
    // deleted by its user.
    ~MovieGraphHost() = default;
    GString path_;
    uint64_t cap_;
};

// The render state's view of movie surfaces, lent to the stream player while it opens.
class RenderStateFit final : public GMovieSurfaceFit {
public:
    // Holds only a reference to the render state and must not outlive it; openStream keeps it in a
    // local for the length of the open.
    explicit RenderStateFit(GRenderState& state) : state_(state) {}
    void fitTextureSize(int32_t& width, int32_t& height, int32_t threshold) override
    {
        state_.fitTextureSize(width, height, threshold);
    }
    int32_t chooseSurfacePixelFormat(const DDPIXELFORMAT& wanted, DDPIXELFORMAT& chosen) override
    {
        return state_.chooseSurfacePixelFormat(wanted, chosen);
    }

private:
    GRenderState& state_;
};

const Poco::Util::AbstractConfiguration* browserSettingsOf(GvBrowserServices* browser)
{
    const GvWorldServices* world = browser != nullptr ? browser->getWorldServices() : nullptr;
    return world != nullptr ? world->settings() : nullptr;
}

}  // namespace

GvMovieTexture::GvMovieTexture()
{
    speed.setValue(1.0f);
    // With startTime also at -1 the test stop > start in updateTime fails, so an untouched
    // stopTime does not end the movie.
    startTime.setValue(-1.0);
    stopTime.setValue(-1.0);
    mediaTime.setValue(-1.0);
    imageSize.setValue(-1.0f, -1.0f);
    imageAspect.setValue(1.0f);
    scaleImage.setValue(true);
    loadMedia.setValue(true);
    for (GvField* output : {static_cast<GvField*>(&isLoaded), static_cast<GvField*>(&isEos),
                            static_cast<GvField*>(&mediaTime), static_cast<GvField*>(&imageSize),
                            static_cast<GvField*>(&imageAspect), static_cast<GvField*>(&isFlipped)})
        markOutput(*output);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    constexpr int32_t kOut = GvFieldEntry::kEventOut;
    constexpr int32_t none = -1;
    // The four counts at the end agree with the codes below, where -1 means no code: seven fields
    // numbered 0 to 6 in the first varying column, five in the next, seven in the third and one,
    // speed, in the last. A coded field added or removed changes the counts as well as the numbers
    // after it.
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 7, 5, 7, 1);
    table.addFieldWithCodes(L"loop", loop, kExposed, 0, 0, 0, 0, none);
    table.addFieldWithCodes(L"speed", speed, kExposed, 0, 1, 1, 1, 0);
    table.addFieldWithCodes(L"startTime", startTime, kExposed, 0, 2, 2, 2, none, 0, 0, -1, -1, -3.4028235e38f,
                            3.4028235e38f, static_cast<GvEventHandler>(&GvMovieTexture::onStartTime));
    table.addFieldWithCodes(L"stopTime", stopTime, kExposed, 0, 3, 3, 3, none, 0, 0, -1, -1, -3.4028235e38f,
                            3.4028235e38f, static_cast<GvEventHandler>(&GvMovieTexture::onStopTime));
    table.addFieldWithCodes(L"url", url, kExposed, 0, 4, 4, 4, none);
    table.addFieldWithCodes(L"repeatS", repeatS, GvFieldEntry::kField, 0, 5, none, none, none);
    table.addFieldWithCodes(L"repeatT", repeatT, GvFieldEntry::kField, 0, 6, none, none, none);
    table.addFieldWithCodes(L"duration", duration, kOut, 0, none, none, 5, none);
    table.addFieldWithCodes(L"isActive", isActive, kOut, 0, none, none, 6, none);
    // Fields from here on are added without codes, so a new one placed below leaves the numbering
    // above alone.
    table.completeCoding();
    addPlayerControls(table);
    table.addField(L"isLoaded", isLoaded, kOut);
    table.addField(L"isFlipped", isFlipped, kOut);
    table.addField(L"isEos", isEos, kOut);
    addImageFields(table);
    table.addField(L"metadata", metadata, kExposed, nullptr, GvFieldEntry::kX3dField);
    if (table.registering())
        table.table().classFlags |= kClassFlags;
    setFlag(0x04);
    // finishOpen and applyThumbnail register the node with the browser later, when a traversal
    // asks for it.
    clearFlag(kRegistered);
}

void GvMovieTexture::addPlayerControls(GvFieldTableBuilder& table)
{
    constexpr int32_t kIn = GvFieldEntry::kEventIn;
    table.addField(L"set_pause", setPause, kIn);
    table.addField(L"set_unload", setUnload, kIn);
    table.addField(L"set_seekTime", setSeekTime, kIn);
    table.addField(L"set_volume", setVolume, kIn);
    table.addField(L"set_showPropertyPage", setShowPropertyPage, kIn);
}

void GvMovieTexture::addImageFields(GvFieldTableBuilder& table)
{
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    constexpr int32_t kOut = GvFieldEntry::kEventOut;
    table.addField(L"mediaTime", mediaTime, kOut);
    table.addField(L"imageSize", imageSize, kOut);
    table.addField(L"imageAspect", imageAspect, kOut);
    table.addField(L"scaleImage", scaleImage, kExposed);
    table.addField(L"parameter", parameter, kExposed);
    table.addField(L"load", loadMedia, kExposed);
    table.addField(L"thumbEnabled", thumbEnabled, kExposed);
    table.addField(L"thumbSize", thumbSize, kExposed);
    table.addField(L"thumbTexture", thumbTexture, kExposed);
    table.addField(L"showThumb", showThumb, kExposed);
    table.addField(L"stream", stream, kExposed);
}

GvMovieTexture::~GvMovieTexture()
{
    // Stops the players and gives the charged bytes back to the budget before the members go.
    closeMedia();
}

bool GvMovieTexture::isOutput(const GvField* field) const
{
    // fieldChanged leaves at once for these fields, so values the node sends itself are not
    // handled as input.
    for (const GvField* output : {static_cast<const GvField*>(&duration), static_cast<const GvField*>(&isActive),
                                  static_cast<const GvField*>(&isLoaded), static_cast<const GvField*>(&isEos),
                                  static_cast<const GvField*>(&mediaTime), static_cast<const GvField*>(&imageSize),
                                  static_cast<const GvField*>(&imageAspect)}) {
        if (field == output)
            return true;
    }
    return GvTexture::isOutput(field);
}

double GvMovieTexture::worldTime() const
{
    const GvBrowserServices* browser = getBrowser();
    return browser != nullptr ? browser->getTime() : 0.0;
}

const wchar_t* GvMovieTexture::currentUrl() const
{
    return urlIndex_ >= 0 && urlIndex_ < url.getCount() ? url[urlIndex_].text() : L"";
}

// updateTime calls this on every tick; the comparison keeps an unchanged value from being set
// again and again.
void GvMovieTexture::setActive(bool active)
{
    if ((isActive.getValue() != 0) != active)
        isActive.setValue(active);
}

// Budget.

bool GvMovieTexture::chargeFrames(GTraversal* traversal, int64_t bytes, const wchar_t* name)
{
    // Without texture services or a budget nothing is counted and the frame is allowed.
    GvTextureServices* services = textureServices();
    std::shared_ptr<GvMemoryBudget> budget = services != nullptr ? services->textureMemoryBudget() : nullptr;
    if (!budget)
        return true;
    if (budget->charge(bytes)) {
        // The budget is kept so that releaseCharges returns the bytes to the one that was charged,
        // even if the services would name another by then.
        budget_ = std::move(budget);
        charged_ += bytes;
        return true;
    }
    // One refusal is reported until releaseCharges clears the flag, and fewer if the services have
    // already reported this name. The size in the message is the total that would have been
    // reached: 6 MB held and 4 MB asked for read as 10240 KB.
    if (!frameRefused_ && services->firstMissingImageReport(name)) {
        GReporter* reporter = traversal != nullptr ? traversal->getReporter() : getBrowser()->getReporter();
        const GString world = traversal != nullptr ? traversal->currentWorldUrl(nullptr) : getBrowser()->getWorldUrl();
        reportError(reporter, L"Image \"%s\" in %s refused: its %lld KB would pass the world's memory limit of %lld MB",
                    name, world.text(), static_cast<long long>((charged_ + bytes) >> 10),
                    static_cast<long long>(budget->limit() >> 20));
    }
    frameRefused_ = true;
    return false;
}

// Returns the sum of all charges in one step. A second call finds no budget and a count of zero,
// so nothing is given back twice.
void GvMovieTexture::releaseCharges()
{
    if (budget_)
        budget_->release(charged_);
    budget_.reset();
    charged_ = 0;
    frameCharge_ = 0;
    frameRefused_ = false;
}

// Loading.

void GvMovieTexture::resetLoad()
{
    // Touches only the walk over url; media already open stay open until closeMedia.
    fileRef_.release();
    state_ = kStateStart;
    urlIndex_ = 0;
    // Allows nextEntry one more walk over the whole list before it gives up.
    retry_ = true;
}

// The states named here are the node's own verdicts and must not be overwritten by the file
// reference. In any other state the reference is asked, which is how a finished background load
// becomes visible to loadStep.
int32_t GvMovieTexture::currentState()
{
    if (state_ == kStateStart || state_ == kStateEmpty || state_ == kStateGivenUp || state_ == kStateDone ||
        state_ == kStateUnreadable || fileRef_.file() == nullptr)
        return state_;
    state_ = fileRef_.getLoadState();
    return state_;
}

// Returns the state the walk continues with: kStateDone for a stream opened in place,
// kStateUnreadable for one that failed, otherwise what the file reference answers.
int32_t GvMovieTexture::startEntry(GTraversal& traversal)
{
    // The list may have become shorter than the index since the last call. The caller makes sure
    // that it is not empty.
    if (urlIndex_ >= url.getCount())
        urlIndex_ = 0;
    const GString entry = url[urlIndex_];
    GvBrowserServices* browser = getBrowser() != nullptr ? getBrowser() : traversal.browser;
    // A stream is played from where it is, never fetched.
    if (stream.getValue() != 0 || isStreamedMediaUrl(entry.text())) {
        // A stream has no local copy, so the entry itself serves both as the file and as the name.
        const int32_t opened = openMedia(traversal, entry.text(), entry.text(), fileTypeFromName(entry.text()));
        if (opened < 0) {
            if (GReporter* reporter = traversal.getReporter(); reporter != nullptr && reporter->echoesErrorsAsStatus())
                reportWarning(reporter, L"Missing or bad media file \"%s\"", entry.text());
            return kStateUnreadable;
        }
        isLoaded.setValue(true);
        return kStateDone;
    }
    const GBaseUrl* current = traversal.currentBaseUrl();
    const GBaseUrl base = current != nullptr ? *current : GBaseUrl();
    GFile* templateFile = browser != nullptr ? browser->getWorldFile() : nullptr;
    const GString referrer = traversal.currentWorldUrl(nullptr);
    GReporter* reporter = traversal.getReporter();
    GResourceManager* manager = browser != nullptr ? browser->getResourceManager() : nullptr;
    // Queued only when there is a manager to queue with, the load level does not demand all movies
    // at once and the priority is below the limit; otherwise the open below blocks until it has an
    // answer.
    const bool background = traversal.hasResourceManager && manager != nullptr &&
                            traversal.loadLevel[kLoadMovieTextures] != kMovieLoadLevelAll &&
                            priority < kMovieBackgroundPriority;
    if (background) {
        int32_t started = fileRef_.openAsync(base, entry.text(), referrer.text(), L"MovieTexture", traversal.loadFlags,
                                             urlIndex_, reporter, templateFile, nullptr, manager);
        // Only an answer of 0 is handed to the manager; any other value is already the state to
        // continue with.
        if (started == 0)
            started = manager->requestLoad(fileRef_, 1.0f + priority);
        return started;
    }
    return fileRef_.open(base.effectiveBase().text(), entry.text(), referrer.text(), L"MovieTexture",
                         traversal.loadFlags, urlIndex_, reporter, templateFile);
}

// With two entries the order is 0, 1, then once more 0, 1, and then the movie is given up.
int32_t GvMovieTexture::nextEntry(GTraversal& traversal)
{
    if (urlIndex_ + 1 < url.getCount()) {
        ++urlIndex_;
        // The old reference is dropped so that the next entry starts with an empty one.
        fileRef_.release();
        return kStateStart;
    }
    if (retry_) {
        retry_ = false;
        urlIndex_ = 0;
        fileRef_.release();
        return kStateStart;
    }
    GReporter* reporter = traversal.getReporter();
    // The report comes before the release because fileFailure reads the reason from the reference.
    if (reporter != nullptr && !reporter->isMuted())
        reportFileNotFound(reporter, fileFailure(fileRef_, currentUrl()));
    fileRef_.release();
    textureFlags |= kApplied;
    isLoaded.setValue(false);
    return kStateGivenUp;
}

// Returns 1 when an entry is open, or when preload has gone as far as it may, and 0 when the load
// is still pending or nothing can be shown. A state change goes around the loop again, so one call
// can pass over several bad entries.
int32_t GvMovieTexture::loadStep(GTraversal& traversal, bool preload)
{
    // Each pass answers or moves to another element: two passes over the list at most.
    const int32_t steps = 4 * (url.getCount() + 2);
    // An entry takes up to three passes: start, open, move on. Two entries walked twice need 12,
    // within the bound of 16.
    for (int32_t step = 0; step < steps; ++step) {
        const int32_t state = currentState();
        switch (state) {
        case kStateStart:
            if (url.getCount() == 0) {
                state_ = kStateEmpty;
                isLoaded.setValue(false);
                return 0;
            }
            // The loading walk fetches files only: a stream, never fetched, is opened by the render walk.
            if (preload && (stream.getValue() != 0 ||
                            isStreamedMediaUrl(url[urlIndex_ < url.getCount() ? urlIndex_ : 0].text())))
                return 1;
            state_ = startEntry(traversal);
            // An unchanged state means that nothing was begun; returning avoids starting the same
            // entry again in this call.
            if (state_ == kStateStart)
                return 0;
            if (state_ == kStateDone)
                return 1;
            break;
        case kStateFailed:
        case kStateUnreadable:
            state_ = nextEntry(traversal);
            if (state_ == kStateGivenUp)
                return 0;
            break;
        case kStateCancelled:
            // A cancelled load ends the walk: the remaining entries are not tried.
            fileRef_.release();
            state_ = kStateGivenUp;
            textureFlags |= kApplied;
            isLoaded.setValue(false);
            return 0;
        case kStateHere: {
            // The file has arrived, but opening it is left to a call without preload, which finds
            // the same state again.
            if (preload)
                return 1;
            const GString local = fileRef_.file() != nullptr ? fileRef_.file()->localPath : GString();
            // The url held by the reference is preferred over the text of the entry, which is used
            // only when the reference has none.
            const GString fileUrl = fileRef_.getUrl().isEmpty() ? GString(currentUrl()) : fileRef_.getUrl();
            // A Windows Media url counts as video whatever type the file reported, which leads
            // openMedia to the movie players.
            const int32_t type = isWindowsMediaUrl(fileUrl.text()) ? fileTypeCode(GFileType::MpegVideo)
                                                                   : fileRef_.getFileType();
            const int32_t opened = openMedia(traversal, local.text(), fileUrl.text(),
                                             type != 0 ? type : fileTypeFromName(fileUrl.text()));
            if (opened >= 0) {
                state_ = kStateDone;
                isLoaded.setValue(true);
                return 1;
            }
            if (GReporter* reporter = traversal.getReporter(); reporter != nullptr && reporter->echoesErrorsAsStatus())
                reportWarning(reporter, L"Missing or bad MovieTexture file \"%s\"", fileUrl.text());
            // The next pass of the loop turns this into a move to the next entry.
            state_ = kStateUnreadable;
            break;
        }
        case kStateDone:
            return 1;
        default:
            if (isMovieLoadPending(state))
                ++traversal.pendingLoads;
            return 0;
        }
    }
    return 0;
}

// Opening.

void GvMovieTexture::startOpen()
{
    // Everything of an earlier open goes first, since each open fills the same members.
    closeMedia();
    // openStill divides the two numbers for its duration; left at these values they give 1 / 3.0,
    // about 0.333 seconds.
    frameRate_ = 3.0;
    frameCount_ = 1;
    lastUploadedFrame_ = -1;
    playerKind_ = kPlayerNone;
}

// A negative result means that no player took the file. Movies go to the texture player first, and
// to the stream player when there is no render state or that player declines, so a failed
// openTexturePlayer has to leave nothing behind.
int32_t GvMovieTexture::openMedia(GTraversal& traversal, const wchar_t* localFile, const wchar_t* urlText,
                                  int32_t fileType)
{
    startOpen();
    int32_t result = -1;
    if (fileType == fileTypeCode(GFileType::Gif))
        result = openGif(traversal, localFile, urlText);
    else if (fileType >= kFirstImageType && fileType <= kLastImageType)
        result = openStill(traversal, localFile, urlText, fileType);
    else if (GRenderState* state = renderStateOf(traversal);
             state != nullptr && (result = openTexturePlayer(traversal, *state, localFile, urlText, fileType)) >= 0)
        result = 0;
    else
        result = openStream(traversal, localFile, urlText, fileType);
    // Once a sound clip has been lent out it plays the sound, and a player opened later would be
    // heard on top of it.
    if (result >= 0 && soundClip_)
        silencePlayers();
    finishOpen(traversal);
    return result;
}

void GvMovieTexture::finishOpen(GTraversal& traversal)
{
    // Sets isActive and looks for a frame right away, without waiting for the next tick; it runs
    // after a failed open too, where updateFrame finds no player.
    updateTime(worldTime());
    GvBrowserServices* browser = getBrowser() != nullptr ? getBrowser() : traversal.browser;
    if (!hasFlag(kRegistered) && traversal.registerNodes && browser != nullptr)
        browser->registerNode(this);
}

int32_t GvMovieTexture::openGif(GTraversal& traversal, const wchar_t* localFile, const wchar_t* name)
{
    gif_ = std::make_unique<GGifAnimation>();
    if (GRenderState* state = renderStateOf(traversal)) {
        if (const GTextureCaps* caps = state->textureCapsRecord()) {
            gif_->powerOfTwo = (caps->flags & GTextureCaps::kPowerOfTwo) != 0 ? 1 : 0;
            // Limits of 0 or less are not passed on, so the decoder keeps its own.
            if (caps->limitWidth > 0 && caps->limitHeight > 0) {
                gif_->maxWidth = caps->limitWidth;
                gif_->maxHeight = caps->limitHeight;
            }
        }
        int32_t width = 0;
        int32_t height = 0;
        state->maxTextureSize(width, height);
        // One number limits both sides: a device maximum of 2048 x 1024 gives 2048.
        gif_->maxScreenSide = std::max(width, height);
    }
    // Each composite frame is charged as it is decoded; the load stops at the world's limit, keeping the
    // frames it has.
    gif_->chargeFrame = [this, &traversal, label = GString(name)](uint64_t bytes) {
        // A refusal sets frameRefused_, so the frames after it do not repeat the report.
        return chargeFrames(&traversal, static_cast<int64_t>(bytes), label.text());
    };
    const int32_t loaded = gif_->load(localFile);
    // The result for a picture larger than maxScreenSide; it is reported once per name where the
    // services can tell.
    if (loaded == -8) {
        GvTextureServices* services = textureServices();
        if (services == nullptr || services->firstMissingImageReport(name)) {
            reportError(traversal.getReporter(),
                        L"GIF movie \"%s\" in %s refused: its %d x %d pixels pass the largest texture side of %d",
                        name, traversal.currentWorldUrl(nullptr).text(), gif_->width, gif_->height,
                        gif_->maxScreenSide);
        }
    }
    // A result of -1 is accepted as long as frames were decoded, so a GIF cut short still plays
    // the part that was read. Any other negative result discards the frames.
    if (gif_->frames.empty() || (loaded < 0 && loaded != -1)) {
        gif_.reset();
        // Frames may have been charged before the load failed.
        releaseCharges();
        playerKind_ = kPlayerNone;
        currentFrame_ = 0;
        lastUploadedFrame_ = -1;
        imageAspect.setValue(1.0f);
        imageSize.setValue(-1.0f, -1.0f);
        duration.setValue(-1.0);
        return -1;
    }
    // The callback captures this call's traversal by reference and would dangle if it stayed in
    // the GIF after the return.
    gif_->chargeFrame = nullptr;
    frameCount_ = static_cast<int32_t>(gif_->frames.size());
    playerKind_ = kPlayerGif;
    mediaDuration_ = gif_->duration;
    duration.setValue(mediaDuration_);
    if (gif_->height > 0)
        imageAspect.setValue(float(gif_->width) / float(gif_->height));
    imageSize.setValue(float(gif_->width), float(gif_->height));
    currentFrame_ = 0;
    // The check above guarantees at least one frame. The first one decides the alpha test for the
    // whole animation.
    const GImageBuffer& first = *gif_->frames.front();
    if (first.hasColorKey || first.paletteAlpha)
        textureFlags |= kAlphaTested;
    else
        textureFlags &= ~kAlphaTested;
    return 0;
}

int32_t GvMovieTexture::openStill(GTraversal& traversal, const wchar_t* localFile, const wchar_t* urlText,
                                  int32_t fileType)
{
    // The inherited loader makes the device texture directly, so a still image has no kept frame
    // and no upload in apply.
    if (loadFromFile(traversal, localFile, urlText, fileType, 0, nullptr) < 1)
        return -1;
    playerKind_ = kPlayerStill;
    mediaDuration_ = double(frameCount_) / frameRate_;
    duration.setValue(mediaDuration_);
    const GTexture* texture = handle.texture();
    const int32_t width = texture != nullptr ? texture->usedWidth : -1;
    const int32_t height = texture != nullptr ? texture->usedHeight : -1;
    if (width >= 1 && height >= 1) {
        // The size is known only after the texture is made, so the charge follows it and a refusal
        // releases the texture again. At four bytes a pixel, 640 x 480 costs 1228800 bytes; the
        // 64-bit product cannot overflow for large sides.
        if (!chargeFrames(&traversal, int64_t(width) * height * 4, urlText)) {
            handle.release();
            playerKind_ = kPlayerNone;
            return -1;
        }
        imageSize.setValue(float(width), float(height));
        imageAspect.setValue(float(width) / float(height));
    } else {
        imageSize.setValue(-1.0f, -1.0f);
    }
    return 0;
}

int32_t GvMovieTexture::openStream(GTraversal& traversal, const wchar_t* localFile, const wchar_t* urlText,
                                   int32_t fileType)
{
    GvBrowserServices* browser = getBrowser() != nullptr ? getBrowser() : traversal.browser;
    GReporter* reporter = browser != nullptr ? browser->getReporter() : traversal.getReporter();
    GRenderState* state = renderStateOf(traversal);
    const wchar_t* shown = stripMediaUrnPrefix(urlText);
    reportStatus(reporter, L"Opening media '%s' ...,", shown);
    stream_ = std::make_unique<GMediaStreamPlayer>();
    stream_->reporter = reporter;
    stream_->browserSettings = browserSettingsOf(browser);
    std::vector<GvNode*> sounds;
    // One parent with spatialize TRUE is enough to ask for 3D sound, and it has to be known before
    // the stream is opened.
    collectSoundParents(sounds);
    for (GvNode* sound : sounds) {
        const GvField* spatialize = sound->getFieldByName(L"spatialize");
        if (const auto* flag = rtCast<const GvSFBool>(spatialize); flag != nullptr && flag->getValue() != 0)
            stream_->wants3DSound = true;
    }
    const uint64_t cap = deviceImageCap(state);
    // A cap of 0 means that the device names none, and the general image limit applies.
    auto* host = new MovieGraphHost(localFile, cap != 0 ? cap : GImageBuffer::kDefaultAllocationCap);
    stream_->graphHost.assign(host);
    // Gives up the local reference; from here the player's graphHost keeps the host alive.
    host->Release();
    IDirectDraw* draw = nullptr;
    // Failure here does not end the open: the player is then left without a DirectDraw object of
    // ours.
    if (SUCCEEDED(DirectDrawCreate(nullptr, &draw, nullptr)) && draw != nullptr) {
        stream_->directDraw.assign(draw);
        draw->Release();
    }
    // Null without a render state, in which case the player opens without fitting its surface to
    // the device.
    std::unique_ptr<RenderStateFit> fit = state != nullptr ? std::make_unique<RenderStateFit>(*state) : nullptr;
    const HRESULT hr = stream_->open(fileType, localFile, fit.get());
    if (FAILED(hr)) {
        GString text;
        GMediaStreamPlayer::getErrorText(hr, text);
        // These two errors, no reader for the format, are always reported; others only where the
        // reporter echoes errors as status.
        if (hr == kCannotConnect || hr == kCannotRender)
            reportWarning(reporter, L"Windows Media:Could not open %s:\n\t%s, the media framework has no reader for it",
                          shown, text.text());
        else if (reporter != nullptr && reporter->echoesErrorsAsStatus())
            reportWarning(reporter, L"Windows Media:Could not open %s:\n\t%s", shown, text.text());
        duration.setValue(-1.0);
        stream_->release();
        stream_.reset();
        playerKind_ = kPlayerNone;
        currentFrame_ = 0;
        lastUploadedFrame_ = -1;
        return -1;
    }
    // A file with sound only has the size 0 x 0 here: no frame is charged and imageSize becomes -1
    // -1.
    const int32_t width = stream_->hasVideo ? stream_->textureWidth : 0;
    const int32_t height = stream_->hasVideo ? stream_->textureHeight : 0;
    // One copied frame is held at a time.
    if (width > 0 && height > 0) {
        frameCharge_ = int64_t(width) * height * 4;
        if (!chargeFrames(&traversal, frameCharge_, urlText)) {
            stream_->release();
            stream_.reset();
            duration.setValue(-1.0);
            return -1;
        }
    }
    // Set before updateTime below, which reaches the stream through this value and may already
    // start it.
    playerKind_ = kPlayerStream;
    // The division drops what is below a millisecond and the factor makes seconds: 25000000
    // becomes 2500 and then 2.5.
    mediaDuration_ = double(stream_->duration / 10000) * 0.001;
    if (mediaDuration_ == 0.0 && stream_->endless)
        mediaDuration_ = kEndlessDuration;
    duration.setValue(mediaDuration_);
    if (width > 0 && height > 0) {
        imageAspect.setValue(float(width) / float(height));
        imageSize.setValue(float(width), float(height));
    } else {
        imageSize.setValue(-1.0f, -1.0f);
    }
    updateTime(worldTime());
    if (isActive.getValue() != 0) {
        // At speed 0 the movie runs just far enough to show its first frame, and heldAtFirstFrame_
        // keeps updateStreamFrame from starting it again.
        if (speed.getValue() == 0.0f) {
            stream_->stopAfterFirstFrame = true;
            heldAtFirstFrame_ = true;
        }
        // updateTime above may have set the stream running already.
        if (stream_->streamState != STREAMSTATE_RUN) {
            stream_->setState(STREAMSTATE_RUN);
            bool fresh = false;
            stream_->update(&fresh);
            newFrame_ = newFrame_ || fresh;
        }
    } else if (stream_->hasVideo && stream_->canSeek) {
        // The first frame shows, silently, while the movie waits for its start.
        stream_->stopAfterFirstFrame = true;
        int32_t volume = 0;
        // The volume is read before the stream is silenced, so that savedVolume holds the real one
        // and not the silent one.
        if (stream_->basicAudio && SUCCEEDED(stream_->basicAudio.get()->get_Volume(&volume)))
            stream_->savedVolume = volume;
        stream_->setVolume(kSilentVolume);
        stream_->setState(STREAMSTATE_RUN);
        bool fresh = false;
        stream_->update(&fresh);
        newFrame_ = newFrame_ || fresh;
    }
    waitForFirstFrame();
    return 0;
}

// Does nothing unless a video frame has been asked for and has not come yet. Otherwise it polls
// every 2 milliseconds for at most about a second, blocking the caller; a movie that is slower
// simply opens without a picture.
void GvMovieTexture::waitForFirstFrame()
{
    // The open waits a bounded time for the first picture, so that the frame drawn next shows the movie
    // rather than a bare shape; later frames are only looked for, never waited on.
    if (!stream_ || !stream_->hasVideo || !stream_->updatePending)
        return;
    const auto end = std::chrono::steady_clock::now() + kFirstFrameWait;
    bool fresh = false;
    while (!stream_->pollFrame(&fresh) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    newFrame_ = newFrame_ || fresh;
}

// Finds parents by their spatialize and source fields, not by their type, from the last parent to
// the first. A node that is a parent more than once is entered once, so closeMedia does not
// release its emitter twice.
void GvMovieTexture::collectSoundParents(std::vector<GvNode*>& sounds)
{
    sounds.clear();
    const std::vector<GvNode*>& parents = getParents();
    for (auto it = parents.rbegin(); it != parents.rend(); ++it) {
        GvNode* parent = *it;
        if (parent != nullptr && parent->getFieldByName(L"spatialize") != nullptr &&
            parent->getFieldByName(L"source") != nullptr &&
            std::find(sounds.begin(), sounds.end(), parent) == sounds.end())
            sounds.push_back(parent);
    }
}

// Leaves state_, urlIndex_ and isActive alone: a caller that wants the entry loaded again also
// calls resetLoad. It can be called with nothing open, as each player is tested first.
void GvMovieTexture::closeMedia()
{
    textureFlags &= ~kApplied;
    handle.release();
    gif_.reset();
    std::vector<GvNode*> sounds;
    collectSoundParents(sounds);
    // The emitters are let go while the players still exist; these are torn down below.
    for (GvNode* parent : sounds) {
        if (auto* sound = rtCast<GvSoundNode>(parent))
            sound->releaseEmitter();
    }
    if (stream_) {
        // Stopped before it is released, so that no frame is being delivered while its objects go.
        stream_->setState(STREAMSTATE_STOP);
        stream_->release();
        stream_.reset();
    }
    if (texPlayer_) {
        texPlayer_->stop(false);
        texPlayer_->closeGraph();
        texPlayer_.reset();
    }
    releaseCharges();
    playerKind_ = kPlayerNone;
    newFrame_ = false;
    endNoted_ = false;
    heldAtFirstFrame_ = false;
    paused_ = false;
    handle.release();
}

// Time.

void GvMovieTexture::updateTime(double t)
{
    const double start = startTime.getValue();
    const double stop = stopTime.getValue();
    const double length = mediaDuration_;
    const GvBrowserServices* browser = getBrowser();
    const bool past =
        browser != nullptr && startsBeforeLoad(startTime, loop.getValue() != 0, browser->worldLoadTime());
    // With startTime 10 and stopTime 20, t = 5 is inactive, t = 15 active, t = 20 still active and
    // t = 21 stopped; the small tolerance keeps rounding at the stop time from ending the movie
    // early.
    if (t < start || past) {
        referenceTime_ = start;
        setActive(false);
    } else if (stop > start && t > stop + 1e-7) {
        referenceTime_ = stop;
        setActive(false);
    } else if (loop.getValue() == 0 && length >= 0.0) {
        // Without loop and with a length of 4 seconds, a movie started at 10 is past its length
        // from just after 14. A length below 0 skips this test.
        if (t - start > length) {
            // A movie's own end of stream ends it; a GIF has none.
            if (playerKind_ == kPlayerGif)
                setActive(false);
        } else if (isEos.getValue() == 0) {
            // After an end of stream isEos stays TRUE and keeps the movie inactive although the
            // clock is still within its length; a new start time clears it.
            setActive(true);
        }
    } else {
        setActive(true);
    }
    // Comes last because the frame functions branch on the isActive value settled above.
    updateFrame(t);
}

// Returns 1 when there is a picture to draw that the device texture does not show yet, 0 when
// nothing changed, and -1 when the texture player could not be started.
int32_t GvMovieTexture::updateFrame(double t)
{
    switch (playerKind_) {
    case kPlayerNone:
        return 0;
    case kPlayerGif: {
        if (!gif_)
            return 0;
        // Started at 10 with speed 2, a GIF of 4 seconds is at (13 - 10) * 2 = 6 at time 13, and 6
        // modulo 4 shows the frame at second 2.
        const double u = std::fmod((t - startTime.getValue()) * double(speed.getValue()), mediaDuration_);
        const int32_t index = gif_->frameAt(static_cast<float>(u));
        // Most ticks fall within the frame already shown; leaving here spares the upload.
        if (index == currentFrame_)
            return 0;
        currentFrame_ = index;
        newFrame_ = true;
        // startTimes are in milliseconds: a frame that begins at 1250 reports 1.25.
        if (isActive.getValue() != 0)
            mediaTime.setValue(gif_->startTimes[static_cast<size_t>(index)] * 0.001);
        return 1;
    }
    case kPlayerStream:
        return updateStreamFrame(t);
    case kPlayerTexture:
        return updateTextureFrame(t);
    default:
        if (currentFrame_ != 0) {
            currentFrame_ = 0;
            return isApplied() ? 1 : 0;
        }
        return 0;
    }
}

int32_t GvMovieTexture::updateStreamFrame(double t)
{
    GMediaStreamPlayer& player = *stream_;
    const bool running = player.streamState == STREAMSTATE_RUN;
    // An inactive stream may still be delivering the first frame it was cued for, so it is stopped
    // only when that frame is no longer awaited or the stream has ended.
    if (isActive.getValue() == 0) {
        // A frame that came and was not shown yet stays waiting: it is the first frame of a movie that
        // waits for its start.
        if (running) {
            if (player.updatePending) {
                bool fresh = false;
                if (!player.update(&fresh) && player.lastResult == MS_S_ENDOFSTREAM)
                    player.setState(STREAMSTATE_STOP);
                newFrame_ = newFrame_ || fresh;
            } else if (!player.stopAfterFirstFrame) {
                // Nothing is pending and no first frame is being cued: the stream was playing and
                // its time is over.
                player.setState(STREAMSTATE_STOP);
            }
        }
        return newFrame_ ? 1 : 0;
    }
    // A held world clock gives each picture by its position, so the free-running playback below is
    // bypassed.
    if (player.canSeek && player.hasVideo && followsHeldClock())
        return showHeldFrame(t);
    // Speed 0 holds the first frame: once shown, the player is not started again.
    if (!running && !paused_ && !(speed.getValue() == 0.0f && heldAtFirstFrame_)) {
        const double elapsed = t - startTime.getValue();
        if (speed.getValue() != 1.0f)
            player.setRate(speed.getValue());
        // A movie joined late starts where it would be by now: 25 seconds after the start of a 10
        // second movie the stream begins at second 5. One that cannot seek begins at 0.
        const double position = mediaDuration_ > 0.0 && player.canSeek && speed.getValue() != 0.0f
                                    ? std::fmod(std::max(elapsed, 0.0), mediaDuration_)
                                    : 0.0;
        if (player.canSeek)
            player.seekSeconds(position);
        // Run only after rate and position are set, so that no frame from the old place is
        // delivered.
        player.setState(STREAMSTATE_RUN);
        if (speed.getValue() == 0.0f) {
            player.stopAfterFirstFrame = true;
            heldAtFirstFrame_ = true;
        }
        endNoted_ = false;
    }
    bool fresh = false;
    if (!player.update(&fresh)) {
        // The end is noted here and acted on below; of the other failures only a stream that is
        // not running ends the activity, and the rest are left for the next tick.
        if (player.lastResult == MS_S_ENDOFSTREAM)
            endNoted_ = true;
        else if (player.lastResult == kNotRunning)
            setActive(false);
    }
    newFrame_ = newFrame_ || fresh;
    double now = 0.0;
    const bool timed = player.currentTime(&now);
    // endNoted_ outlives the tick, so an end that could not be handled yet, such as a failed
    // rewind, is tried again.
    if (player.streamState == STREAMSTATE_RUN && endNoted_) {
        isEos.setValue(true);
        if (loop.getValue() == 0) {
            player.setState(STREAMSTATE_STOP);
            setActive(false);
        } else if (player.canSeek && player.seekSeconds(0.0)) {
            endNoted_ = false;
            // The event still signals the end just passed and would report it again after the
            // rewind.
            if (player.endOfStream != nullptr)
                ResetEvent(player.endOfStream);
            player.update(&fresh);
            newFrame_ = newFrame_ || fresh;
            // Read again after the rewind, so that mediaTime reports the new round and not the end
            // of the last.
            player.currentTime(&now);
            isEos.setValue(false);
        }
    }
    if (isActive.getValue() != 0 && timed)
        mediaTime.setValue(now);
    return newFrame_ ? 1 : 0;
}

// Needs a known length and a speed above 0, because a frame is found as elapsed time times speed,
// modulo the length. One frame that could not be fetched sets heldFailed_ and returns the movie to
// ordinary playback.
bool GvMovieTexture::followsHeldClock() const
{
    const GvBrowserServices* browser = getBrowser();
    return browser != nullptr && browser->worldTimeHeld() && !heldFailed_ && !paused_ && mediaDuration_ > 0.0 &&
           mediaDuration_ < kEndlessDuration && speed.getValue() > 0.0f;
}

int32_t GvMovieTexture::showHeldFrame(double t)
{
    // Started at 4 with speed 2, the clock at 7 asks for position 6; a movie of 4 seconds that
    // loops then shows second 2.
    double position = std::max(t - startTime.getValue(), 0.0) * double(speed.getValue());
    if (position >= mediaDuration_ && loop.getValue() == 0) {
        // Both players are tested because the stream and the texture player share this function.
        if (stream_)
            stream_->setState(STREAMSTATE_STOP);
        if (texPlayer_)
            texPlayer_->stop(false);
        isEos.setValue(true);
        setActive(false);
        return newFrame_ ? 1 : 0;
    }
    position = std::fmod(position, mediaDuration_);
    // The clock has not moved, so the seek, which can block, is skipped.
    if (position == heldPosition_)
        return newFrame_ ? 1 : 0;
    // The frame kept is the first one the player gives after a seek: the key frame at or before the place.
    if (!(playerKind_ == kPlayerStream ? streamFrameAt(position) : textureFrameAt(position))) {
        heldFailed_ = true;
        return newFrame_ ? 1 : 0;
    }
    newFrame_ = true;
    // Kept only after success, so it names the picture really shown.
    heldPosition_ = position;
    mediaTime.setValue(position);
    return 1;
}

// Blocks until the frame has come or kHeldFrameWaitMs has passed; false means that the position
// could not be reached or no new picture came.
bool GvMovieTexture::streamFrameAt(double position)
{
    // The frame is asked for before the stream runs, so the first one decoded after the seek is the one kept.
    GMediaStreamPlayer& player = *stream_;
    // A running stream could deliver a frame from the old place after the seek.
    player.setState(STREAMSTATE_STOP);
    if (!player.seekSeconds(position))
        return false;
    bool fresh = false;
    player.stopAfterFirstFrame = true;
    // A request that is still pending is used as it stands instead of asking twice.
    if (!player.updatePending)
        player.update(&fresh);
    player.setState(STREAMSTATE_RUN);
    return player.waitForFrame(&fresh, kHeldFrameWaitMs) && fresh;
}

bool GvMovieTexture::textureFrameAt(double position)
{
    // A paused graph renders the first sample after the seek into each eye's texture and waits there.
    DSPlayerTex& player = *texPlayer_;
    player.stop(true);
    // The counters are read before the seek, so any change afterwards is a frame from the new
    // position. An eye without a renderer is left out.
    std::vector<std::pair<CTextureRenderer*, int32_t>> eyes;
    for (const int32_t eye : {0, 1})
        if (CTextureRenderer* renderer = player.renderer(eye))
            eyes.emplace_back(renderer, renderer->framesRendered.load());
    bool shown = SUCCEEDED(player.seekSeconds(position)) && SUCCEEDED(player.pause());
    // One deadline serves both eyes together.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHeldFrameWaitMs);
    for (const auto& [renderer, before] : eyes) {
        while (shown && renderer->framesRendered.load() == before) {
            if (std::chrono::steady_clock::now() >= end)
                shown = false;
            else
                std::this_thread::sleep_for(kHeldFramePoll);
        }
    }
    // Stopped again, so that a clock that runs again starts the player from its own place.
    player.stop(false);
    return shown;
}

// Returns 1 when the scene has to be drawn again. A frame that was already waiting before this
// tick has been asked for once and is not asked for again, so an idle GIF or a cued movie costs no
// redraws.
int32_t GvMovieTexture::tick(double time)
{
    const bool waiting = newFrame_;
    updateTime(time);
    // A playing movie asks for every frame; a waiting one only when its frame came.
    const bool playing = (playerKind_ == kPlayerStream || playerKind_ == kPlayerTexture) && isActive.getValue() != 0;
    return (newFrame_ && !waiting) || playing ? 1 : 0;
}

// Loading and applying.

int32_t GvMovieTexture::load(GTraversal& traversal)
{
    // Elements that name DASH manifests play their WebM media.
    std::vector<GString> rewritten;
    bool changed = false;
    for (int32_t i = 0; i < url.getCount(); ++i) {
        GString text = url[i];
        const wchar_t* extension = findExtension(text.text());
        if (extension != nullptr && std::wcscmp(extension, L".mpd") == 0) {
            // Cuts the last three letters and keeps the dot: clip.mpd becomes clip. and then
            // clip.webm. The comparison takes lower case only.
            text = text.substring(0, text.length() - 3);
            text.append(L"webm");
            changed = true;
        }
        rewritten.push_back(std::move(text));
    }
    if (changed) {
        std::vector<const wchar_t*> texts;
        for (const GString& text : rewritten)
            texts.push_back(text.text());
        url.setValues(static_cast<int32_t>(texts.size()), texts.data());
    }
    if (auto* thumb = rtCast<GvImageTexture>(thumbTexture.getValue())) {
        if (!thumb->isApplied())
            thumb->load(traversal);
        // While a valid thumbnail is on show the movie itself is neither fetched nor opened.
        if (showThumb.getValue() != 0 && thumb->handle.isValid())
            return 0;
    }
    if (url.getCount() > 0)
        return loadMedia.getValue() != 0 ? loadStep(traversal) : 0;
    // An empty url counts as loaded: there is no texture, and the alpha flags are cleared so that
    // none remain from an earlier picture.
    playerKind_ = kPlayerNone;
    handle.release();
    textureFlags |= kApplied;
    textureFlags &= ~(kAlphaBlends | kAlphaTested);
    return 1;
}

int32_t GvMovieTexture::doEvents(GTraversal& traversal)
{
    // Runs the walk in its preload form, which fetches files but opens no player.
    if (state_ != kStateDone && traversal.loadLevel[kLoadMovieTextures] > 1 && loadMedia.getValue() != 0 &&
        url.getCount() > 0)
        return loadStep(traversal, true);
    return state_ == kStateDone ? 1 : 0;
}

int32_t GvMovieTexture::doRender(GTraversal& traversal)
{
    // Unlike doEvents this runs the full walk, so a file fetched earlier is opened here.
    if (state_ != kStateDone && traversal.loadLevel[kLoadMovieTextures] > 1 && loadMedia.getValue() != 0 &&
        url.getCount() > 0)
        loadStep(traversal);
    return GvTexture::doRender(traversal);
}

int32_t GvMovieTexture::uploadGifFrame(GTraversal& traversal, GRenderState& state, uint32_t uploadFlags)
{
    if (!gif_ || currentFrame_ < 0 || static_cast<size_t>(currentFrame_) >= gif_->frames.size())
        return 0;
    // The upload reads a view of the kept frame: the device may convert what it is handed.
    GImageBuffer frame;
    GImageBuffer& source = *gif_->frames[static_cast<size_t>(currentFrame_)];
    // The view borrows the pixels of the kept frame, which must therefore stay in place until the
    // upload is done.
    if (frame.wrapMemory(source.pixels, source.format, source.width, source.height) < 0)
        return 0;
    if (source.palette && source.paletteCount > 0) {
        // The palette is copied, at four bytes an entry, 1024 for 256 colors, so that a conversion
        // leaves the kept frame's own palette untouched.
        if (frame.allocPalette(source.paletteCount) < 0)
            return 0;
        std::memcpy(frame.palette.get(), source.palette.get(), static_cast<size_t>(source.paletteCount) * 4);
    }
    frame.hasColorKey = source.hasColorKey;
    std::memcpy(frame.colorKey, source.colorKey, sizeof(frame.colorKey));
    frame.colorKeyIndex = source.colorKeyIndex;
    frame.paletteAlpha = source.paletteAlpha;
    frame.hasAlpha = source.hasAlpha;
    uint32_t flags = 0;
    GTextureParams params;
    startParameters(&state, flags, params);
    const int32_t made = setFromImageBuffer(traversal, frame, flags | uploadFlags, params);
    // Noted whatever the upload returned; if it made no texture, apply tries again because the
    // handle is still invalid.
    lastUploadedFrame_ = currentFrame_;
    newFrame_ = false;
    return made;
}

int32_t GvMovieTexture::uploadStreamFrame(GTraversal& traversal, GRenderState& state, uint32_t uploadFlags)
{
    GMediaStreamPlayer& player = *stream_;
    bool fresh = false;
    // Collects a frame that arrived since the last tick, so the picture drawn is the newest one
    // delivered.
    if (player.pollFrame(&fresh) && fresh)
        newFrame_ = true;
    int32_t made = 0;
    // Only a delivered frame is copied: before the first one the surface holds nothing to show.
    if (newFrame_ && player.hasVideo && player.surface) {
        GImageBuffer image;
        const uint64_t cap = deviceImageCap(&state);
        // The device's cap can only lower the general limit for an image, never raise it.
        if (cap != 0)
            image.allocationCap = std::min(cap, GImageBuffer::kDefaultAllocationCap);
        // When the copy fails newFrame_ stays set and the next apply tries the same frame again.
        if (copySurfaceToImage(image, player.surface.get(), player.palette.get(), &player.surfaceDesc)) {
            uint32_t flags = 0;
            GTextureParams params;
            startParameters(&state, flags, params);
            made = setFromImageBuffer(traversal, image, flags | uploadFlags, params);
            newFrame_ = false;
        }
    }
    // The next frame is asked for only after the present one has been copied out of the surface.
    if (player.streamState == STREAMSTATE_RUN && !player.updatePending) {
        fresh = false;
        player.update(&fresh);
        newFrame_ = newFrame_ || fresh;
    }
    return made;
}

// True means that the thumbnail was applied in place of the movie and applied holds its result;
// otherwise applied is left as it was.
bool GvMovieTexture::applyThumbnail(GTraversal& traversal, int32_t& applied)
{
    GvBrowserServices* browser = getBrowser() != nullptr ? getBrowser() : traversal.browser;
    // Registration is done here as well because a movie behind its thumbnail may not reach
    // finishOpen.
    if (!hasFlag(kRegistered) && traversal.registerNodes && browser != nullptr)
        browser->registerNode(this);
    auto* thumb = rtCast<GvImageTexture>(thumbTexture.getValue());
    if (thumb == nullptr || showThumb.getValue() == 0)
        return false;
    applied = thumb->apply(traversal);
    return true;
}

int32_t GvMovieTexture::apply(GTraversal& traversal)
{
    if (int32_t thumbApplied = 0; applyThumbnail(traversal, thumbApplied))
        return thumbApplied;
    GRenderState* state = renderStateOf(traversal);
    if (state == nullptr)
        return 0;
    // Opens the movie at first use when no walk has loaded it before; load leaves the player at
    // none if the file is still on its way.
    if (state_ != kStateDone && playerKind_ == kPlayerNone)
        load(traversal);
    const uint32_t uploadFlags = kFrameUploadFlags;
    int32_t loadedNow = 0;
    switch (playerKind_) {
    case kPlayerNone:
        // Turned off so that the shape is not drawn with the texture of whatever was rendered
        // before it.
        state->setTexturing(false);
        return 0;
    case kPlayerGif:
        // A GIF frame is uploaded once; an invalid handle, as after a lost device, brings it
        // again.
        if (newFrame_ || !handle.isValid())
            loadedNow = uploadGifFrame(traversal, *state, uploadFlags);
        break;
    case kPlayerStream:
        // Called on every apply, new frame or not, because it also polls the player and asks for
        // the next frame.
        loadedNow = uploadStreamFrame(traversal, *state, uploadFlags);
        break;
    case kPlayerTexture:
        applyTexturePlayerFrame(*state);
        break;
    default:
        break;
    }
    if (!handle.isValid())
        return 0;
    const bool transparent = (traversal.materialFlags & kMaterialTransparent) != 0;
    const int32_t applied = applyToRenderState(traversal, repeatS.getValue(), repeatT.getValue(),
                                               (textureFlags & kAlphaBlends) != 0, transparent);
    // The movie players report a change on each successful apply, as their picture may differ
    // every time; the others only when this call uploaded something.
    if (applied > 0 && (playerKind_ == kPlayerStream || playerKind_ == kPlayerTexture || loadedNow > 0))
        return applied | kResultLoadedNow;
    return applied;
}

// Events.

int32_t GvMovieTexture::onStartTime(GvField* value)
{
    const auto* received = rtCast<GvSFTime>(value);
    if (received == nullptr)
        return 0;
    // startStop_ weighs the new time against the present state; when it refuses, startTime keeps
    // its value and nothing else happens.
    if (!startStop_.start(startTime, received->getValue(), isActive.getValue() != 0, worldTime()))
        return 0;
    startTime.setValue(received->getValue());
    referenceTime_ = received->getValue();
    // Lets updateTime activate a movie that had played to its end.
    isEos.setValue(false);
    // Has the browser evaluate the movie at the new time.
    if (GvBrowserServices* browser = getBrowser())
        browser->addPendingTimeNode(this);
    return 0;
}

int32_t GvMovieTexture::onStopTime(GvField* value)
{
    const auto* received = rtCast<GvSFTime>(value);
    if (received == nullptr)
        return 0;
    GvBrowserServices* browser = getBrowser();
    // Shared by both outcomes below: a start moved by startStop_ and an accepted stop.
    const auto moveTo = [this, browser](double time) {
        referenceTime_ = time;
        if (browser != nullptr)
            browser->addPendingTimeNode(this);
    };
    const double stop = received->getValue();
    // The callback runs if the stop also requires another start time, which is then stored before
    // the clock reference moves to it.
    const auto result = startStop_.stop(stopTime, startTime, stop, isActive.getValue() != 0, worldTime(), false,
                                        [this, &moveTo](double start) {
                                            startTime.setValue(start);
                                            moveTo(start);
                                        });
    if (result == GvStartStopEvents::Stop::kAccepted)
        moveTo(stop);
    return 0;
}

void GvMovieTexture::stopMedia()
{
    // Together these put the node back as before its first load, so the next load begins at the
    // first entry.
    closeMedia();
    resetLoad();
}

// TRUE pauses and FALSE resumes; any other text, and null, changes nothing. Resuming needs an
// active movie, since isActive and not this option decides whether the movie plays at all.
void GvMovieTexture::setMediaOption(const wchar_t* option)
{
    // A paused movie stays paused through its frame steps until it is resumed.
    if (option != nullptr && (std::wcscmp(option, L"TRUE") == 0 || std::wcscmp(option, L"FALSE") == 0))
        paused_ = std::wcscmp(option, L"TRUE") == 0;
    if (option != nullptr && playerKind_ == kPlayerTexture && texPlayer_) {
        const bool running = texPlayer_->getState(true, 0) == kGraphRunning;
        if (std::wcscmp(option, L"TRUE") == 0 && running)
            texPlayer_->pause();
        else if (std::wcscmp(option, L"FALSE") == 0 && !running && isActive.getValue() != 0)
            texPlayer_->run();
        return;
    }
    if (option == nullptr || playerKind_ != kPlayerStream || !stream_)
        return;
    if (std::wcscmp(option, L"TRUE") == 0) {
        // The stream player has no paused state here: it is stopped, and paused_ keeps
        // updateStreamFrame from starting it again.
        stream_->setState(STREAMSTATE_STOP);
    } else if (std::wcscmp(option, L"FALSE") == 0 && isActive.getValue() != 0 &&
               stream_->streamState != STREAMSTATE_RUN) {
        stream_->setState(STREAMSTATE_RUN);
        bool fresh = false;
        stream_->update(&fresh);
        newFrame_ = newFrame_ || fresh;
    }
}

void GvMovieTexture::deviceLost(GRenderState* renderState)
{
    GvTexture::deviceLost(renderState);
    if (texPlayer_)
        texPlayer_->dropDeviceObjects();
    lastUploadedFrame_ = -1;
    // Has the players bring their picture again for the new device. A still image is excluded
    // because no frame of it is kept to upload.
    newFrame_ = playerKind_ != kPlayerNone && playerKind_ != kPlayerStill;
}

void GvMovieTexture::releaseResources(GRenderState* renderState)
{
    deviceLost(renderState);
}

HRESULT GvMovieTexture::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    // The filter graph is answered by whichever player is open, the stream player first.
    if (iid == IID_IGraphBuilder) {
        if (stream_ && stream_->stream) {
            IGraphBuilder* graph = nullptr;
            if (SUCCEEDED(stream_->stream.get()->GetFilterGraph(&graph)) && graph != nullptr) {
                *object = graph;
                // The reference obtained from GetFilterGraph passes to the caller, so it is not
                // released here.
                return S_OK;
            }
        }
        return texPlayer_ ? texPlayer_->QueryInterface(iid, object) : E_NOINTERFACE;
    }
    const HRESULT own = GvTexture::QueryInterface(iid, object);
    // The node's own interfaces come first; without a texture there is nobody else to ask.
    if (SUCCEEDED(own) || handle.isEmpty())
        return own;
    // The device texture of the frame shown answers for its back end's interfaces.
    return handle.texture()->queryDeviceInterface(iid, object);
}

int32_t GvMovieTexture::fieldChanged(GvField* field)
{
    if (isOutput(field))
        return 0;
    if (field == &setPause) {
        // Kept apart from the player's state so that the tick does not mistake a paused player for
        // one that has yet to be started. An inactive movie ignores the event.
        if (isActive.getValue() != 0 && (playerKind_ == kPlayerTexture || playerKind_ == kPlayerStream))
            paused_ = setPause.getValue() != 0;
        if (isActive.getValue() != 0 && playerKind_ == kPlayerTexture && texPlayer_) {
            const int32_t graph = texPlayer_->getState(true, 0);
            if (setPause.getValue() == 0 && graph != kGraphRunning) {
                isEos.setValue(false);
                texPlayer_->run();
            } else if (setPause.getValue() != 0 && graph == kGraphRunning) {
                texPlayer_->pause();
            }
        }
        if (isActive.getValue() != 0 && playerKind_ == kPlayerStream && stream_) {
            if (setPause.getValue() != 0) {
                // A stream is paused by stopping it; resuming runs it and asks for a frame at
                // once.
                stream_->setState(STREAMSTATE_STOP);
            } else {
                isEos.setValue(false);
                if (stream_->streamState != STREAMSTATE_RUN)
                    stream_->setState(STREAMSTATE_RUN);
                bool fresh = false;
                stream_->update(&fresh);
                newFrame_ = newFrame_ || fresh;
            }
        }
        return 0;
    }
    if (field == &setUnload) {
        if (setUnload.getValue() != 0) {
            // The media are closed before the outputs change, so a receiver of isActive or
            // isLoaded finds the node already unloaded.
            closeMedia();
            resetLoad();
            if (isActive.getValue() != 0)
                isActive.setValue(false);
            if (isLoaded.getValue() != 0)
                isLoaded.setValue(false);
            if (GvBrowserServices* browser = getBrowser())
                browser->sceneChanged();
        }
        return 0;
    }
    if (field == &setSeekTime) {
        // Moves the player only; startTime stays, so the place given here holds until the movie is
        // next started from the clock.
        if (playerKind_ == kPlayerStream && stream_)
            stream_->seekSeconds(setSeekTime.getValue());
        if (playerKind_ == kPlayerTexture && texPlayer_) {
            const HRESULT hr = texPlayer_->seekSeconds(setSeekTime.getValue());
            if (FAILED(hr) && texPlayer_->reporter != nullptr) {
                GString text;
                texPlayer_->errorText(hr, text);
                reportError(texPlayer_->reporter, L"MovieTexture %s cannot seek: %s", currentUrl(), text.text());
            }
        }
        return 0;
    }
    if (field == &setVolume) {
        // Hundredths of a decibel, truncated, as the DirectShow player takes them.
        const float value = setVolume.getValue();
        // The clamp keeps the value in the range the cast and the player accept: -25.7 becomes
        // -25, 50 becomes 0 and -20000 becomes -10000. A value that is not finite reaches neither
        // player.
        const int32_t hundredths = std::isfinite(value) ? static_cast<int32_t>(std::clamp(value, -10000.0f, 0.0f)) : 0;
        if (playerKind_ == kPlayerStream && stream_ && std::isfinite(value))
            stream_->setVolume(hundredths);
        if (playerKind_ == kPlayerTexture && texPlayer_ && std::isfinite(value))
            texPlayer_->setVolume(hundredths);
        return 0;
    }
    if (field == &setShowPropertyPage)
        return 0;
    // The lent sound clip has fields of its own, which must follow the ones that steer both
    // picture and sound.
    if (soundClip_ && (field == &startTime || field == &stopTime || field == &loop || field == &speed || field == &url))
        syncSoundClip();
    // A new speed ends the hold on the first frame, so the next tick may start the player again,
    // even if the new speed is 0.
    if (field == &speed)
        heldAtFirstFrame_ = false;
    if (field == &speed && playerKind_ == kPlayerStream && stream_) {
        stream_->setRate(speed.getValue());
        if (speed.getValue() == 0.0f && stream_->streamState == STREAMSTATE_RUN)
            stream_->stopAfterFirstFrame = true;
    }
    if (field == &url) {
        closeMedia();
        resetLoad();
        setRedraw();
    }
    // Takes effect at once on an open texture player; otherwise openTexturePlayer reads the same
    // parameter at the next open.
    if (field == &parameter) {
        GString format;
        if (texPlayer_ && parameter.findParameter(L"videoFormat", format) && !format.isEmpty())
            texPlayer_->setVideoFormat(format.text());
        return 0;
    }
    return GvTexture::fieldChanged(field);
}

// The texture player, on a device that makes its frame textures.

void GvMovieTexture::PlayerRelease::operator()(DSPlayerTex* player) const
{
    // The player is a reference-counted object, so the unique_ptr gives up its reference instead
    // of deleting it.
    if (player != nullptr)
        player->Release();
}

// Each failure returns -1 with texPlayer_ and handle emptied, because openMedia then tries the
// stream player on the same members.
int32_t GvMovieTexture::openTexturePlayer(GTraversal& traversal, GRenderState& state, const wchar_t* localFile,
                                          const wchar_t* urlText, int32_t fileType)
{
    GvBrowserServices* browser = getBrowser() != nullptr ? getBrowser() : traversal.browser;
    GReporter* reporter = browser != nullptr ? browser->getReporter() : traversal.getReporter();
    const wchar_t* shown = stripMediaUrnPrefix(urlText);
    texPlayer_.reset(new DSPlayerTex());
    DSPlayerTex& player = *texPlayer_;
    // The render state refuses when its device cannot make frame textures for the player.
    if (!state.attachMoviePlayer(player)) {
        texPlayer_.reset();
        return -1;
    }
    player.reporter = reporter;
    player.browserSettings = browserSettingsOf(browser);
    player.showErrorBox = false;
    const uint64_t cap = deviceImageCap(&state);
    player.maxFrameBytes = cap != 0 ? cap : GImageBuffer::kDefaultAllocationCap;
    // The fetched file's folder, which the file layer opened for this session: a session's own cache folder
    // opens only to it.
    if (localFile != nullptr && liesBelowAllowedRoot(localFile)) {
        // Takes the path up to the last slash: cache/ab/clip.avi gives cache/ab. A file directly
        // under the root sets no folder.
        if (const wchar_t* slash = std::wcsrchr(localFile, L'/'); slash != nullptr && slash != localFile)
            player.sessionFolder = GString(localFile).substring(0, static_cast<int32_t>(slash - localFile));
    }
    reportStatus(reporter, L"Opening media '%s' ...,", shown);
    if (!state.deviceTextures().newTexture(handle)) {
        texPlayer_.reset();
        return -1;
    }
    textureFlags |= kApplied;
    GString format;
    // The wanted format has to be known before the graph is built by open.
    if (parameter.findParameter(L"videoFormat", format) && !format.isEmpty())
        player.setVideoFormat(format.text());
    std::vector<GvNode*> sounds;
    collectSoundParents(sounds);
    for (GvNode* sound : sounds) {
        if (const auto* flag = rtCast<const GvSFBool>(sound->getFieldByName(L"spatialize")); flag && flag->getValue())
            player.wants3DSound = true;
    }
    const GString opened = texturePlayerName(localFile);
    player.shownName = stripMediaUrnPrefix(urlText);
    if (FAILED(player.open(opened.text(), fileType))) {
        texPlayer_.reset();
        handle.release();
        return -1;
    }
    openFurtherStreams(state, player, localFile);
    int32_t width = 0;
    int32_t height = 0;
    const bool sized = player.getVideoSize(&width, &height) && width > 0 && height > 0;
    // The renderer holds the frames it writes into device textures: one frame's bytes are charged.
    if (sized && !chargeFrames(&traversal, int64_t(width) * height * 4, urlText)) {
        texPlayer_.reset();
        handle.release();
        return -1;
    }
    // The texture renderer stands for the graph's video: the graph offers no video window.
    const bool hasVideo = player.hasVideo || player.videoConnected;
    // Set before updateTime, which may start this very player through updateTextureFrame.
    playerKind_ = kPlayerTexture;
    // The length comes in units of 100 nanoseconds: 25000000 gives 2.5 seconds.
    mediaDuration_ = player.hasDuration ? double(player.duration) / kMovieUnitsPerSecond : 0.0;
    // A graph that cannot seek counts as endless even if it names a length, as positions in it
    // cannot be reached.
    if (!player.canSeek || mediaDuration_ == 0.0)
        mediaDuration_ = kEndlessDuration;
    duration.setValue(mediaDuration_);
    if (sized) {
        imageSize.setValue(float(width), float(height));
        float aspect = 0.0f;
        // An aspect ratio given by the player wins over the pixel counts, because pixels need not
        // be square: 720 x 576 alone would give 1.25 whatever the intended shape.
        imageAspect.setValue(player.getAspectRatio(&aspect) && aspect > 0.0f ? aspect : float(width) / float(height));
    } else {
        imageAspect.setValue(1.0f);
        imageSize.setValue(-1.0f, -1.0f);
    }
    if (speed.getValue() != 1.0f && player.mediaSeeking)
        player.mediaSeeking.get()->SetRate(speed.getValue());
    updateTime(worldTime());
    // updateTime can end in runTexturePlayer, whose failure closes the media and destroys the
    // player; the reference player would then dangle, so this test must come before its next use.
    if (!texPlayer_)
        return -1;
    if (isActive.getValue() != 0) {
        if (speed.getValue() == 0.0f) {
            player.showFirstFrame = true;
            heldAtFirstFrame_ = true;
        }
        // After a false result the player is gone as well, so nothing below may touch it.
        if (player.getState(true, 0) != kGraphRunning && !runTexturePlayer())
            return -1;
        if (player.muted)
            player.unmute();
    } else if (hasVideo && player.canSeek) {
        // Cued silently: the player stops once its first frame is there.
        player.showFirstFrame = true;
        // Muted before it runs, so that no sound is heard while the first frame is cued.
        player.mute();
        player.run();
    }
    // As with the stream player, the open waits a bounded time for the first picture.
    if (CTextureRenderer* left = player.renderer(0); left != nullptr && hasVideo) {
        const auto end = std::chrono::steady_clock::now() + kFirstFrameWait;
        // The left eye's counter stands for both; the wait ends with its first frame or after
        // about a second.
        while (left->framesRendered.load() == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        bool fresh = false;
        player.update(&fresh);
        newFrame_ = newFrame_ || fresh;
    }
    return 0;
}

// On failure the media are closed and texPlayer_ is empty, so a caller that gets false must return
// without using the player. isEos is then left TRUE, which keeps updateTime from activating the
// movie again.
bool GvMovieTexture::runTexturePlayer()
{
    isEos.setValue(false);
    if (SUCCEEDED(texPlayer_->run()))
        return true;
    isEos.setValue(true);
    setActive(false);
    isLoaded.setValue(false);
    closeMedia();
    return false;
}

int32_t GvMovieTexture::updateTextureFrame(double t)
{
    DSPlayerTex& player = *texPlayer_;
    const int32_t graph = player.getState(true, 0);
    const bool running = graph == kGraphRunning;
    if (isActive.getValue() == 0) {
        // A player whose time is over hands in its last frame before it stops; one cued for its
        // first frame goes on until it has that frame.
        if (running && !player.showFirstFrame) {
            bool fresh = false;
            player.update(&fresh);
            newFrame_ = newFrame_ || fresh;
            player.stop(false);
        } else if (player.showFirstFrame) {
            bool fresh = false;
            player.update(&fresh);
            newFrame_ = newFrame_ || fresh;
        }
        return newFrame_ ? 1 : 0;
    }
    if (player.canSeek && (player.hasVideo || player.videoConnected) && followsHeldClock())
        return showHeldFrame(t);
    // Only a stopped graph is started here. A paused graph is in neither state and is left as it
    // is.
    if (graph == kGraphStopped && !paused_ && !(speed.getValue() == 0.0f && heldAtFirstFrame_)) {
        const double elapsed = t - startTime.getValue();
        if (speed.getValue() != 1.0f && player.mediaSeeking)
            player.mediaSeeking.get()->SetRate(speed.getValue());
        // As with the stream player, a late start joins at the elapsed time modulo the length, or
        // at 0 where the graph cannot seek.
        const double position =
            mediaDuration_ > 0.0 && player.canSeek ? std::fmod(std::max(elapsed, 0.0), mediaDuration_) : 0.0;
        if (player.canSeek)
            player.seekSeconds(position);
        if (!runTexturePlayer())
            return -1;
        if (speed.getValue() == 0.0f) {
            player.showFirstFrame = true;
            heldAtFirstFrame_ = true;
        } else {
            player.showFirstFrame = false;
            // The cue for the first frame muted the player; real playback brings the sound back.
            if (player.muted)
                player.unmute();
        }
    }
    bool fresh = false;
    bool ended = false;
    if (!player.update(&fresh)) {
        if (player.lastResult == MS_S_ENDOFSTREAM)
            ended = true;
        else if (player.lastResult == kNotRunning)
            setActive(false);
    }
    newFrame_ = newFrame_ || fresh;
    double now = 0.0;
    const bool timed = SUCCEEDED(player.currentPosition(&now));
    // running was read on entry, so a graph started in this same tick is not taken as ended.
    if (running && ended) {
        isEos.setValue(true);
        if (loop.getValue() != 0 && player.canSeek && SUCCEEDED(player.seekTo(0))) {
            // Cleared before the update, which would otherwise report the end just passed once
            // more.
            player.ended = false;
            player.update(&fresh);
            isEos.setValue(false);
            player.run();
            if (player.muted)
                player.unmute();
        } else {
            // Also taken when a looping movie cannot seek back: it ends like one that plays once.
            player.stop(false);
            setActive(false);
        }
    }
    if (timed)
        mediaTime.setValue(now);
    return newFrame_ ? 1 : 0;
}

void GvMovieTexture::applyTexturePlayerFrame(GRenderState& state)
{
    // The handle can be empty after a lost device; the player then gets a new texture to fill.
    if (handle.texture() == nullptr && state.deviceTextures().newTexture(handle))
        textureFlags |= kApplied;
    takeTexturePlayerFrame(handle);
}

bool GvMovieTexture::takeTexturePlayerFrame(GTextureHandle& into)
{
    bool fresh = false;
    // While a first frame is cued the graph may have stopped already with that frame still to be
    // collected.
    if (texPlayer_->getState(false, 0) == kGraphRunning || texPlayer_->showFirstFrame)
        texPlayer_->update(&fresh);
    // The cast yields null for an empty handle and for any texture the player cannot write to, and
    // then nothing is filled.
    if (auto* target = dynamic_cast<DSPlayerTexTarget*>(into.texture()))
        texPlayer_->fillTexture(*target, 0);
    newFrame_ = false;
    return fresh;
}

// The sound lent to Sound nodes.

GvNode* GvMovieTexture::soundClip()
{
    // Without a url there is no sound to lend, so the caller gets null.
    if (url.getCount() == 0)
        return nullptr;
    if (!soundClip_) {
        auto* clip = new GvAudioClip;
        // The handle owns the clip; later calls return the same one.
        soundClip_ = GvNodeHandle(clip);
        clip->setBrowser(getBrowser());
        // From now on the clip is the only source of the sound; openMedia silences the players
        // opened later.
        silencePlayers();
    }
    syncSoundClip();
    return soundClip_.get();
}

void GvMovieTexture::syncSoundClip()
{
    auto* clip = rtCast<GvAudioClip>(soundClip_.get());
    if (clip == nullptr)
        return;
    if (clip->getBrowser() == nullptr && getBrowser() != nullptr)
        clip->setBrowser(getBrowser());
    // Fields are compared before they are written, so that a clip already in step is not restarted
    // or reloaded by an identical value.
    bool sameUrl = clip->url.getCount() == url.getCount();
    for (int32_t i = 0; sameUrl && i < url.getCount(); ++i)
        sameUrl = clip->url[i].equalsText(url[i].text());
    if (!sameUrl)
        clip->url.assign(url);
    if (clip->startTime.getValue() != startTime.getValue())
        clip->startTime.setValue(startTime.getValue());
    // Copied even when the times agree, as a start received anew with the same value still differs
    // in this.
    clip->startTime.received = startTime.received;
    if (clip->stopTime.getValue() != stopTime.getValue())
        clip->stopTime.setValue(stopTime.getValue());
    if ((clip->loop.getValue() != 0) != (loop.getValue() != 0))
        clip->loop.setValue(loop.getValue() != 0);
    // A pitch plays the sound faster as speed plays the pictures; a speed of 0 or less keeps it as it is.
    const float pitch = speed.getValue() > 0.0f && std::isfinite(speed.getValue()) ? speed.getValue() : 1.0f;
    if (clip->pitch.getValue() != pitch)
        clip->pitch.setValue(pitch);
}

void GvMovieTexture::silencePlayers()
{
    if (stream_) {
        // The saved volume is made silent too, so that restoring it later does not bring the sound
        // back.
        stream_->savedVolume = kSilentVolume;
        stream_->setVolume(kSilentVolume);
    }
    if (texPlayer_)
        texPlayer_->setVolume(kSilentVolume);
}
