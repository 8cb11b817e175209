#pragma once

// One session: the engine one page drives. Its thread alone uses the engine: each pass runs the commands the
// connection queued (worlds, delivered files, node events, sizes) in arrival order, then the frame loop
// (input, resize, the frame pass, a JPEG frame when the picture changed, the console lines, 40 ms pacing);
// the page's files that arrive during the pause are handed on at once.
// A world is read on the resource workers and only replaces the old one when it has arrived. Everything
// the session sends is queued on its connection; nothing here waits on the network.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Poco/Runnable.h>

#include "base/GPoint.h"
#include "base/GString.h"
#include "io/GFile.h"
#include "media/image/GJpegFrameEncoder.h"
#include "navigation/CRePickTimer.h"
#include "server/GPlayerHost.h"
#include "server/InputQueue.h"
#include "server/Web_Reporter.h"

class GPlayer;
struct GFrameSizeLimit;
class GRenderBitmapMethod;
class MessageSink;
namespace Poco { class Thread; }

class Q_QWTelvora final : public Poco::Runnable {
public:
    // The frame size of a new session.
    static constexpr int32_t kInitialWidth = 512;
    static constexpr int32_t kInitialHeight = 384;
    // The shortest time between the starts of two passes.
    static constexpr int32_t kPassMilliseconds = 40;

    static constexpr size_t kDefaultQueuedCommands = 256;

    // consoleLines bounds the reporter's lines between two passes, queuedCommands the commands waiting for
    // the session thread.
    explicit Q_QWTelvora(MessageSink& owner, size_t consoleLines = Web_Reporter::kDefaultLines,
                         size_t queuedCommands = kDefaultQueuedCommands);
    ~Q_QWTelvora() override;
    // A session whose last release, once runOn has started its thread, is handed to that thread: whichever
    // connection lets go last, the engine is freed where it ran. Before runOn it is freed in place.
    static std::shared_ptr<Q_QWTelvora> create(MessageSink& owner, size_t consoleLines = Web_Reporter::kDefaultLines,
                                               size_t queuedCommands = kDefaultQueuedCommands);
    // Runs the frame loop on thread; the thread then waits for the last release and frees the session.
    void runOn(Poco::Thread& thread);
    Q_QWTelvora(const Q_QWTelvora&) = delete;
    Q_QWTelvora& operator=(const Q_QWTelvora&) = delete;

    // Makes the engine; without a device the session keeps none, and its engine commands answer "undefined"
    // and "false". The page's files go to a folder of the download cache named by sessionId.
    bool init(const std::string& sessionId);
    bool hasEngine() const { return player_ != nullptr; }
    // Before runOn: the largest images the browser makes besides the frames (screenshot thumbnails).
    void setImageSizeLimit(const GFrameSizeLimit& limit);
    // The session's browser; null without an engine.
    GPlayer* player() const { return player_; }

    // The frame loop; returns once stop was asked for or a render failed. A pass that runs out of memory
    // ends the loop: with closeOnOutOfMemory the owner is told (sessionOutOfMemory), else the bad_alloc
    // goes on to the thread's top (a worker process ends there).
    void run() override;
    // Set before the thread starts: the session shares its process with others that go on.
    void closeOnOutOfMemory(bool close) { closeOnOutOfMemory_ = close; }
    // One pass of the loop without its pacing: the queued commands, input, resize, the frame pass with its
    // frame, the console lines. False when the loop ends there.
    bool runPass();
    // Runs command on the session thread before its next pass, after the commands posted before it; with
    // inPause, in the pause before that pass once those have run (a file the page answers with: it changes
    // no frame). Waits while the queue is full; false (command dropped) once the session has stopped or its
    // loop ended.
    bool post(std::function<void()> command, bool inPause = false);
    // Ends the loop at its next pass, waking it from its pause; the browser's scripts end their loops and
    // calls at once, so a pass running a script that never returns ends too.
    void stop();

    // The page's pointer input, delivered by the next pass.
    InputQueue& input() { return input_; }
    // Session thread: the size of the next frames.
    void setRequestedSize(int32_t width, int32_t height);

    // Stores a file the page sent for url in the session's folder (time: its resource time in microseconds);
    // false when it cannot be stored. path receives where it was stored.
    bool storeUpload(const GString& url, const uint8_t* bytes, size_t size, int64_t time, GString& path);
    // The folder of the page's files; empty without a cache folder.
    const GString& uploadFolder() const { return uploadFolder_; }

    // Session thread: a world the page supplied, stored at cachePath. time is microseconds since 1970, 0 for
    // none. The world is read in the background; the old one stays until it has arrived. Ends with the
    // console line "World loaded: url" or "World not loaded: url".
    void loadMainFile(const GString& url, const GString& contentType, int64_t time, int64_t size,
                      const GString& cachePath);
    // Session thread: a file the engine asked for has arrived at cachePath.
    void fileArrived(const GString& url, const GString& contentType, int64_t time, const GString& cachePath);
    // Session thread: the page cannot supply url (status: its HTTP-like status, e.g. 404): its loads fail as
    // a download would.
    void fileFailed(const GString& url, int32_t status);
    // Session thread: answer "RETURN:id;" + the value or "undefined", on the owner's connection.
    void getNodeEventOut(int32_t id, const GString& node, const GString& field);
    // Answer "RETURN:id;" + "true" or "false", on the owner's connection.
    void setNodeEventIn(int32_t id, const GString& node, const GString& event, const GString& value);
    // "LOADURL:" + url to the viewer when one is attached, else to the owner.
    void requestUrl(const wchar_t* url);
    // The request hook of the session's files, reached through the session's handle; context is the session.
    static void onLoadUrl(void* context, const wchar_t* url);

    // A second page that views the session; a later one replaces an earlier one.
    void setViewer(MessageSink* viewer);
    // Clears the viewer when it is this one.
    void clearViewer(MessageSink* viewer);
    // The owner's connection is going: nothing is sent to it any more, and the session's files ask nothing.
    void detachOwner();

    Web_Reporter& reporter() { return reporter_; }
    bool isLoaded() const { return loaded_.load(); }
    // Session thread: a main world is being read.
    bool isLoading() const { return loading_; }
    // Called on the reading thread before each later main world is read (a test holds the read there).
    void setReadGate(std::function<void()> gate) { readGate_ = std::move(gate); }

    // For the line that ends the session, once its thread has ended: the last main world's URL, the
    // seconds from the session's start to its first frame (negative without one) and the frames sent.
    std::string summary() const;

private:
    // The release of create's sessions: in place, or posted to the session's thread once that runs.
    static void release(Q_QWTelvora* session);
    // Queues one message for the owner's connection; nothing once the owner has gone.
    void sendToOwner(const std::string& text);
    // The input of one pass, under the browser's lock.
    void deliverInput();
    void runCommands();
    // The commands at the queue's front that may run in the pause.
    void runPauseCommands();
    // Runs the commands taken into running_ (room in the queue is signalled first), then empties it.
    void runTaken();
    // The main world's read has ended: loaded or not.
    void checkMainLoad(GPlayer& player);
    // "World loaded: " or "World not loaded: " + url, once per main file.
    void reportLoadResult(const GString& url, bool loaded);
    // Waits for the rest of the pass or until stop is asked for.
    void pace(int64_t elapsedMilliseconds);

    // The frame read back in the pass as a JPEG stream, encoded outside the browser's lock; null when it
    // cannot be encoded.
    std::shared_ptr<const std::vector<uint8_t>> encodeFrame();

    Web_Reporter reporter_;
    std::unique_ptr<GPlayerHost> host_;
    GPlayer* player_ = nullptr;  // the host's

    InputQueue input_;
    int32_t requestedWidth_ = 0;
    int32_t requestedHeight_ = 0;
    // The frame method of the passes, made again after each resize: it reads each frame back for the session.
    std::unique_ptr<GRenderBitmapMethod> encoder_;
    // The session's one JPEG compressor, and the size of its last frame (the next one's first capacity).
    GJpegFrameEncoder jpeg_;
    size_t lastFrameBytes_ = 0;
    // The resting pointer is re-picked from the frame loop (engine thread only).
    CRePickTimer rePickTimer_;
    int32_t frameWidth_ = kInitialWidth;
    int32_t frameHeight_ = kInitialHeight;

    std::atomic<bool> stop_{false};
    std::atomic<bool> loaded_{false};
    bool loading_ = false;
    std::function<void()> readGate_;
    // The commands for the session thread.
    std::mutex commandLock_;
    std::condition_variable commandRoom_;
    struct QueuedCommand {
        std::function<void()> run;
        bool inPause = false;
    };
    std::deque<QueuedCommand> commands_;
    // Set when a command that may run in the pause was queued: the pause runs those at the queue's front.
    std::atomic<bool> pauseCommands_{false};
    // The commands of the pass being run (session thread only).
    std::deque<QueuedCommand> running_;
    size_t queuedCommands_;
    bool ended_ = false;
    std::mutex pauseLock_;
    std::condition_variable pauseWake_;
    // The last release waits here for the session's thread (runOn) to free the session.
    std::mutex retireLock_;
    std::condition_variable retireWake_;
    bool onThread_ = false;
    bool released_ = false;

    GFileHolder mainFile_;
    // The page's URL of the world being read, for its load-result line.
    GString mainUrl_;
    std::chrono::steady_clock::time_point created_ = std::chrono::steady_clock::now();
    double firstFrameSeconds_ = -1.0;
    int64_t framesSent_ = 0;
    // Every file of the session's worlds holds the handle; it is revoked before the session goes.
    std::shared_ptr<GSessionHandle> handle_;
    GString uploadFolder_;

    // Guards the two connections while a message goes out, so neither is torn down mid-send.
    std::mutex sinkLock_;
    MessageSink* owner_;   // not owned
    bool closeOnOutOfMemory_ = false;
    MessageSink* viewer_ = nullptr;  // not owned
};
