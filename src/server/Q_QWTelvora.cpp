#include "server/Q_QWTelvora.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <new>

#include <Poco/Exception.h>
#include <Poco/Thread.h>
#include <mutex>

#include "core/GFrameRenderer.h"
#include "core/GFramePass.h"
#include "core/GPlayer.h"
#include "core/GPlayerNodeEvents.h"
#include "core/GPlayerResources.h"
#include "core/GWorldLoader.h"
#include "core/GWorldServices.h"
#include "io/FileCache.h"
#include "io/GFileInfo.h"
#include "io/GFileType.h"
#include "io/GReporter.h"
#include "io/GResourceManager.h"
#include "io/GUrl.h"
#include "script/VsScriptRuntime.h"
#include "server/MessageSink.h"
#include "traversal/GRenderBitmapMethod.h"
#include "vrml/GSceneFile.h"

namespace {

double secondsNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

using PlayerLock = std::lock_guard<GPlayer>;

// Report errors, progress as status, never shared with another session's request for the same URL.
constexpr uint32_t kMainFileFlags = 0x211;

int64_t modifiedTime(int64_t time)
{
    return time / 1000000 > 0 ? time : 0;
}

int32_t mainFileType(const GFile& file, const GString& contentType)
{
    return worldFileTypeOfFile(file.getUrl().text(), contentType.text(), file.localPath.text(),
                               file.sessionHandle() ? file.sessionHandle()->uploadFolder() : GString());
}

}  // namespace

Q_QWTelvora::Q_QWTelvora(MessageSink& owner, size_t consoleLines, size_t queuedCommands)
    : reporter_(consoleLines), queuedCommands_(queuedCommands > 0 ? queuedCommands : 1), owner_(&owner)
{
}

std::shared_ptr<Q_QWTelvora> Q_QWTelvora::create(MessageSink& owner, size_t consoleLines, size_t queuedCommands)
{
    return std::shared_ptr<Q_QWTelvora>(new Q_QWTelvora(owner, consoleLines, queuedCommands), &Q_QWTelvora::release);
}

void Q_QWTelvora::release(Q_QWTelvora* session)
{
    {
        const std::lock_guard<std::mutex> hold(session->retireLock_);
        if (session->onThread_) {
            session->released_ = true;
            session->retireWake_.notify_all();
            return;
        }
    }
    delete session;
}

void Q_QWTelvora::runOn(Poco::Thread& thread)
{
    {
        const std::lock_guard<std::mutex> hold(retireLock_);
        onThread_ = true;
    }
    try {
        thread.startFunc([this] {
            run();
            {
                std::unique_lock<std::mutex> hold(retireLock_);
                retireWake_.wait(hold, [this] { return released_; });
            }
            delete this;
        });
    } catch (...) {
        const std::lock_guard<std::mutex> hold(retireLock_);
        onThread_ = false;
        throw;
    }
}

Q_QWTelvora::~Q_QWTelvora()
{
    if (handle_)
        handle_->revoke();
    encoder_.reset();
    if (host_) {
        if (mainFile_) {
            const PlayerLock hold(*player_);
            mainFile_->cancel();
            mainFile_.reset();
        }
        host_->release();
        host_.reset();
    }
    mainFile_.reset();
    // The page's files go with the session.
    FileCache::removeFolder(uploadFolder_);
}

bool Q_QWTelvora::init(const std::string& sessionId)
{
    uploadFolder_ = FileCache::sessionFolder(stringFromUtf8(sessionId));
    // The page's own files, file: URLs among them, come from the page: the service reads none of its disk.
    handle_ = std::make_shared<GSessionHandle>(&Q_QWTelvora::onLoadUrl, this, uploadFolder_, true);
    host_ = std::make_unique<GPlayerHost>();
    host_->attach(&reporter_);
    if (!host_->initialize(frameWidth_, frameHeight_)) {
        host_->release();
        host_.reset();
        return false;
    }
    player_ = host_->player();
    player_->worldServices().scriptRuntime()->random.seed(static_cast<uint32_t>(std::time(nullptr)));
    return true;
}

void Q_QWTelvora::setImageSizeLimit(const GFrameSizeLimit& limit)
{
    if (player_ != nullptr)
        player_->frameRenderer().imageSizeLimit = limit;
}

void Q_QWTelvora::stop()
{
    {
        const std::lock_guard<std::mutex> hold(pauseLock_);
        stop_.store(true);
    }
    {
        // A connection waiting for room gives up.
        const std::lock_guard<std::mutex> hold(commandLock_);
    }
    commandRoom_.notify_all();
    // A script that never returns would keep this thread waiting for the session thread for ever.
    if (player_ != nullptr)
        player_->requestScriptStop();
    pauseWake_.notify_all();
}

void Q_QWTelvora::setRequestedSize(int32_t width, int32_t height)
{
    requestedWidth_ = width;
    requestedHeight_ = height;
}

bool Q_QWTelvora::post(std::function<void()> command, bool inPause)
{
    std::unique_lock<std::mutex> hold(commandLock_);
    commandRoom_.wait(hold, [this] { return commands_.size() < queuedCommands_ || ended_ || stop_.load(); });
    if (ended_ || stop_.load())
        return false;
    commands_.push_back({std::move(command), inPause});
    if (!inPause)
        return true;
    pauseCommands_.store(true);
    hold.unlock();
    {
        // Taken so that a pause about to wait sees the flag or the wake.
        const std::lock_guard<std::mutex> pausing(pauseLock_);
    }
    pauseWake_.notify_all();
    return true;
}

void Q_QWTelvora::runTaken()
{
    commandRoom_.notify_all();
    for (const QueuedCommand& command : running_) {
        if (stop_.load())
            break;
        command.run();
    }
    running_.clear();
}

void Q_QWTelvora::runCommands()
{
    {
        const std::lock_guard<std::mutex> hold(commandLock_);
        // The running queue is kept from pass to pass, so a pass without commands allocates nothing.
        running_.swap(commands_);
        pauseCommands_.store(false);
    }
    runTaken();
}

void Q_QWTelvora::runPauseCommands()
{
    {
        const std::lock_guard<std::mutex> hold(commandLock_);
        // From the front only, so that every command still runs in arrival order.
        while (!commands_.empty() && commands_.front().inPause) {
            running_.push_back(std::move(commands_.front()));
            commands_.pop_front();
        }
        pauseCommands_.store(false);
    }
    runTaken();
}

void Q_QWTelvora::deliverInput()
{
    CEventDispatcher& dispatcher = host_->dispatcher();
    input_.deliver(dispatcher);
    if (rePickTimer_.due(secondsNow()))
        dispatcher.rePick();
    // Every handler's per-frame call comes before the frame step runs navigation.
    dispatcher.idleHandlers();
}

void Q_QWTelvora::run()
{
    bool outOfMemory = false;
    try {
        for (;;) {
            const auto passStart = std::chrono::steady_clock::now();
            if (!runPass())
                break;
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - passStart);
            pace(elapsed.count());
        }
    } catch (const std::bad_alloc&) {
        if (!closeOnOutOfMemory_)
            throw;
        outOfMemory = true;
    }
    encoder_.reset();
    {
        const std::lock_guard<std::mutex> hold(commandLock_);
        ended_ = true;
        commands_.clear();
    }
    commandRoom_.notify_all();
    if (outOfMemory) {
        const std::lock_guard<std::mutex> hold(sinkLock_);
        if (owner_ != nullptr)
            owner_->sessionOutOfMemory();
    }
}

void Q_QWTelvora::checkMainLoad(GPlayer& player)
{
    const int32_t state = player.worldLoader().getMainRequestState();
    if (state == GWorldLoader::kMainRequestPending)
        return;
    loading_ = false;
    const bool loaded = state == GWorldLoader::kMainRequestLoaded;
    if (loaded)
        loaded_.store(true);
    reportLoadResult(mainUrl_, loaded);
}

bool Q_QWTelvora::runPass()
{
    if (stop_.load())
        return false;
    runCommands();
    bool frameRead = false;
    if (player_ != nullptr) {
        GPlayer& player = *player_;
        const PlayerLock hold(player);
        if (stop_.load())
            return false;
        if (loading_ && !loaded_.load()) {
            // Nothing is drawn before the first world: only its read is taken back.
            player.worldLoader().completeLoads();
            checkMainLoad(player);
        }
        if (loaded_.load()) {
            deliverInput();
            GFramePassInput input;
            const int32_t width = requestedWidth_;
            const int32_t height = requestedHeight_;
            if (width > 0 && height > 0) {
                // The window takes the frame's own size, so the frames never resize the device back and forth.
                frameWidth_ = evenFrameSide(width);
                frameHeight_ = evenFrameSide(height);
                input.resize = true;
                input.width = frameWidth_;
                input.height = frameHeight_;
                requestedWidth_ = 0;
                requestedHeight_ = 0;
                encoder_.reset();
            }
            // Every frame is read back for the page, the first after a load or resize included; the step
            // holds only the session, so it needs no allocation of its own.
            const GFrameRenderStep render = [this](GPlayer& target, bool& newFrame) {
                if (!encoder_) {
                    encoder_ = target.frameRenderer().createBitmapMethod(L"");
                    encoder_->setReadBackOnly(true);
                }
                return target.renderToBitmap(nullptr, frameWidth_, frameHeight_, L"", &encoder_, &newFrame);
            };
            const GFramePassResult result = runFramePass(player, input, render);
            if (result.failed)
                return false;
            frameRead = result.newFrame && encoder_ != nullptr;
            if (result.newFrame)
                rePickTimer_.frameRendered(secondsNow());
            if (!loading_ && player.worldLoader().getMainRequestState() == GWorldLoader::kMainRequestPending) {
                // A link or a script asked for another world: it ends with the same line as the page's own.
                loading_ = true;
                mainUrl_ = player.worldLoader().mainRequestUrl();
                reporter_.newWorld();
            }
            if (loading_)
                checkMainLoad(player);
        }
    }
    // Encoded now that the browser's lock is let go.
    std::shared_ptr<const std::vector<uint8_t>> frame = frameRead ? encodeFrame() : nullptr;
    const std::vector<ConsoleLine> lines = reporter_.takeLines();
    const std::lock_guard<std::mutex> hold(sinkLock_);
    if (owner_ != nullptr) {
        if (frame) {
            owner_->sendSharedFrame(std::move(frame));
            if (framesSent_++ == 0)
                firstFrameSeconds_ =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - created_).count();
        }
        for (const ConsoleLine& line : lines)
            owner_->sendConsole(line.text, line.kept);
    }
    return true;
}

std::string Q_QWTelvora::summary() const
{
    char first[32] = "no frame";
    if (firstFrameSeconds_ >= 0.0)
        std::snprintf(first, sizeof(first), "first frame after %.2f s", firstFrameSeconds_);
    return "world " + (mainUrl_.isEmpty() ? std::string("none") : stringToUtf8(shownUrl(mainUrl_))) + ", " + first +
           ", " + std::to_string(framesSent_) + " frames";
}

std::shared_ptr<const std::vector<uint8_t>> Q_QWTelvora::encodeFrame()
{
    const FileBitmap& image = encoder_->readBackImage();
    if (image.bytesPerPixel != 4 || image.pixels.size() < size_t(image.rowLength) * size_t(image.height()))
        return nullptr;
    // The frame's own buffer, handed whole to the connection: the session keeps no hold on it.
    auto frame = std::make_shared<std::vector<uint8_t>>();
    frame->reserve(lastFrameBytes_ + lastFrameBytes_ / 4);
    if (!jpeg_.encode(image.pixels.data(), image.width(), image.height(), image.rowLength, encoder_->quality, *frame))
        return nullptr;
    lastFrameBytes_ = frame->size();
    return frame;
}

void Q_QWTelvora::pace(int64_t elapsedMilliseconds)
{
    if (elapsedMilliseconds >= kPassMilliseconds)
        return;
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kPassMilliseconds - elapsedMilliseconds);
    std::unique_lock<std::mutex> hold(pauseLock_);
    // The page's answers to the world's requests that come meanwhile run at once: they wait for no pass.
    while (!stop_.load() && std::chrono::steady_clock::now() < until) {
        if (pauseCommands_.load()) {
            hold.unlock();
            runPauseCommands();
            hold.lock();
            continue;
        }
        pauseWake_.wait_until(hold, until);
    }
}

void Q_QWTelvora::loadMainFile(const GString& url, const GString& contentType, int64_t time, int64_t size,
                               const GString& cachePath)
{
    if (player_ == nullptr) {
        reportLoadResult(url, false);
        return;
    }
    GPlayer& player = *player_;
    const PlayerLock hold(player);
    if (mainFile_) {
        mainFile_->cancel();
        mainFile_.reset();
    }
    GFileHolder file(new GSceneFile);
    GFile& f = *file;
    f.deferred = 1;
    f.flags = kMainFileFlags;
    f.setReporter(&reporter_);
    // First: the handle decides how the URL below is taken (a file: URL stays the page's).
    f.setSessionHandle(handle_);
    f.lock();
    f.lastModified = modifiedTime(time);
    f.size = size;
    f.unlock();
    f.setBaseUrl(L"");
    if (!url.isEmpty())
        f.setUrl(url.text());
    f.lock();
    if (!contentType.isEmpty())
        f.contentType = contentType;
    f.local = 1;
    f.unlock();
    f.setLoadState(kLoadStateLoaded);
    f.cacheFileName = cachePath;
    f.setLocalPath(cachePath.text(), kLocalCopyCacheFile, true);
    f.cacheFileName = cachePath;
    f.type = mainFileType(f, contentType);
    if (!f.getUrl().isEmpty() && (f.flags & (kFileFetchNewest | kFileReload)) == 0) {
        GString found;
        GFileInfo info;
        bool reload = false;
        if (FileCache::findCachedFileIn(uploadFolder_, f.getUrl().text(), f.notOlderThan, found, &info, reload))
            f.cacheFileTime = 0;
    }
    if (readGate_)
        static_cast<GSceneFile&>(f).setReadGate(readGate_);
    mainFile_ = file;
    mainUrl_ = url;
    reporter_.newWorld();
    if (player.worldLoader().startFileLoad(file.get()) >= 0)
        loading_ = true;
    else
        reportLoadResult(url, false);
}

void Q_QWTelvora::reportLoadResult(const GString& url, bool loaded)
{
    // Through the reporter, so the line follows the reader's own messages to the page, which however many
    // there are never push it out.
    const std::wstring line =
        loaded ? std::wstring(L"World loaded: ") + url.text() : std::wstring(L"World not loaded: ") + url.text() + L"\n";
    reporter_.outcome(!loaded, line.c_str());
}

bool Q_QWTelvora::storeUpload(const GString& url, const uint8_t* bytes, size_t size, int64_t time, GString& path)
{
    return FileCache::storeBytes(uploadFolder_, url.text(), bytes, size, time, path);
}

void Q_QWTelvora::fileArrived(const GString& url, const GString& contentType, int64_t time,
                              const GString& cachePath)
{
    if (player_ == nullptr || player_->getResourceManager() == nullptr)
        return;
    player_->getResourceManager()->deliverFile(url.text(), contentType.text(), modifiedTime(time) / 1000000,
                                               cachePath.text());
}

void Q_QWTelvora::fileFailed(const GString& url, int32_t status)
{
    if (player_ == nullptr || player_->getResourceManager() == nullptr)
        return;
    player_->getResourceManager()->failFile(url.text(), status);
}

void Q_QWTelvora::getNodeEventOut(int32_t id, const GString& node, const GString& field)
{
    std::string answer = "RETURN:" + std::to_string(id) + ";";
    GString value;
    bool found = false;
    if (player_ != nullptr && loaded_.load()) {
        const PlayerLock hold(*player_);
        found = getNodeEventOutText(*player_, node.text(), field.text(), value);
    }
    answer += found ? stringToUtf8(value) : std::string("undefined");
    sendToOwner(answer);
}

void Q_QWTelvora::setNodeEventIn(int32_t id, const GString& node, const GString& event, const GString& value)
{
    bool done = false;
    if (player_ != nullptr) {
        const PlayerLock hold(*player_);
        player_->tickTime();
        done = player_->sendEventByName(node.text(), event.text(), value.text());
        // The event may change the picture: the next pass draws.
        if (done)
            player_->setRedraw();
    }
    sendToOwner("RETURN:" + std::to_string(id) + ";" + (done ? "true" : "false"));
}

void Q_QWTelvora::requestUrl(const wchar_t* url)
{
    const std::string message = "LOADURL:" + stringToUtf8(url != nullptr ? url : L"");
    const std::lock_guard<std::mutex> hold(sinkLock_);
    MessageSink* target = viewer_ != nullptr ? viewer_ : owner_;
    if (target == nullptr)
        return;
    target->sendMessage(message.data(), message.size());
}

void Q_QWTelvora::onLoadUrl(void* context, const wchar_t* url)
{
    if (context != nullptr)
        static_cast<Q_QWTelvora*>(context)->requestUrl(url);
}

void Q_QWTelvora::setViewer(MessageSink* viewer)
{
    const std::lock_guard<std::mutex> hold(sinkLock_);
    viewer_ = viewer;
}

void Q_QWTelvora::clearViewer(MessageSink* viewer)
{
    const std::lock_guard<std::mutex> hold(sinkLock_);
    if (viewer_ == viewer)
        viewer_ = nullptr;
}

void Q_QWTelvora::detachOwner()
{
    // Outside the sink lock: a request under way holds the handle and waits for that lock.
    if (handle_)
        handle_->revoke();
    const std::lock_guard<std::mutex> hold(sinkLock_);
    owner_ = nullptr;
}

void Q_QWTelvora::sendToOwner(const std::string& text)
{
    const std::lock_guard<std::mutex> hold(sinkLock_);
    if (owner_ != nullptr)
        owner_->sendMessage(text.data(), text.size());
}
