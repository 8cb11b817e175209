#pragma once

// The MovieTexture node: a texture whose image changes with world time. Its url names a movie or stream, an
// animated GIF or a still image; the node loads it through its file reference, picks a player by what it
// got, keeps the player in step with startTime, stopTime, speed and loop, and makes the newest frame its
// texture when it is applied. Decoded frames are charged to the world's memory budget.

#include <cstdint>
#include <memory>
#include <vector>

#include "io/GFileRef.h"
#include "nodes/texturing/GvTexture.h"
#include "nodes/time/GvStartStopEvents.h"
#include "traversal/GvMediaControl.h"
#include "traversal/GvSceneInfoNode.h"
#include "traversal/GvSoundSource.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvTimeFields.h"
#include "vrml/GvVectorFields.h"

class GGifAnimation;
class GImageBuffer;
class DSPlayerTex;
class GMediaStreamPlayer;
class GvFieldTableBuilder;
class GvMemoryBudget;

class GvMovieTexture : public GvTexture, public GvSceneInfoNode, public GvMediaControl, public GvSoundSource {
    RT_DECLARE_TYPE(GvMovieTexture);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 60;
    static constexpr uint32_t kClassFlags = 0x0B;

    // Players.
    enum PlayerKind : int32_t { kPlayerNone = 0, kPlayerStill = 1, kPlayerGif = 2, kPlayerStream = 3, kPlayerTexture = 4 };
    // Load states (those of the file reference).
    static constexpr int32_t kStateStart = 0;
    static constexpr int32_t kStateEmpty = 1;
    static constexpr int32_t kStateFailed = 2;
    static constexpr int32_t kStateUnreadable = 4;
    static constexpr int32_t kStateGivenUp = 5;
    static constexpr int32_t kStateCancelled = 6;
    static constexpr int32_t kStateHere = 9;
    static constexpr int32_t kStateDone = 11;

    GvMovieTexture();
    ~GvMovieTexture() override;

    Kind sceneInfoKind() const override { return Kind::kMovieTexture; }
    // The world goes: its players stop and free their threads; the next render loads the media again.
    void stopMedia() override;
    // The browser's pause option: "TRUE" holds a playing movie, "FALSE" lets it go on.
    void setMediaOption(const wchar_t* option) override;

    // The texture's load operation: the ".mpd" rewrite, the thumbnail, then the load machine.
    int32_t load(GTraversal& traversal) override;
    // Puts the newest frame on the render state.
    int32_t apply(GTraversal& traversal) override;
    // The render walk runs the load machine.
    int32_t doRender(GTraversal& traversal) override;
    // The loading walk starts fetching the file.
    int32_t doEvents(GTraversal& traversal) override;
    // The frame's time step.
    int32_t tick(double time) override;
    int32_t fieldChanged(GvField* field) override;
    void deviceLost(GRenderState* renderState) override;
    void releaseResources(GRenderState* renderState) override;
    // Beside the node's own interfaces: the player's filter graph (IGraphBuilder) and the interfaces of the
    // device texture the node holds.
    HRESULT QueryInterface(REFIID iid, void** object) override;

    // Opens the local file (or the url itself for streams) by its file-type code; negative on failure.
    virtual int32_t openMedia(GTraversal& traversal, const wchar_t* localFile, const wchar_t* url, int32_t fileType);
    // Drops the players, their frames and the device texture; player kind 0.
    virtual void closeMedia();
    // The time step with world time t: isActive by the window, then the frame step.
    void updateTime(double t);
    // 1 when a new frame waits, -1 when playback failed, else 0.
    int32_t updateFrame(double t);

    // The movie's sound for a Sound node whose source the node is: an AudioClip of the same file and time
    // window; the movie's own players then stay silent.
    GvNode* soundClip() override;

    int32_t onStartTime(GvField* value);
    int32_t onStopTime(GvField* value);

    int32_t playerKind() const { return playerKind_; }
    int32_t loadState() const { return state_; }
    int32_t currentFrame() const { return currentFrame_; }
    int32_t lastUploadedFrame() const { return lastUploadedFrame_; }
    double mediaDuration() const { return mediaDuration_; }
    GMediaStreamPlayer* streamPlayer() const { return stream_.get(); }
    GGifAnimation* gifAnimation() const { return gif_.get(); }
    DSPlayerTex* texturePlayer() const { return texPlayer_.get(); }

    GvSFBool loop;
    GvSFFloat speed;
    GvSFTimeAbs startTime;
    GvSFTime stopTime;
    GvMFString url;
    GvSFTime duration;
    GvSFBool isActive;
    GvSFBool setPause;
    GvSFBool setUnload;
    GvSFTime setSeekTime;
    GvSFFloat setVolume;
    GvSFString setShowPropertyPage;
    GvSFBool isLoaded;
    GvSFBool isEos;
    GvSFTime mediaTime;
    GvSFVec2f imageSize;
    GvSFFloat imageAspect;
    GvSFBool scaleImage;
    GvSFBool loadMedia;
    GvSFBool thumbEnabled;
    GvSFVec2f thumbSize;
    GvSFNode thumbTexture;
    GvSFBool showThumb;
    GvSFBool stream;

protected:
    // The fields both movie nodes give in this order: the player's controls (set_pause ... set_showPropertyPage),
    // and from mediaTime to stream.
    void addPlayerControls(GvFieldTableBuilder& table);
    void addImageFields(GvFieldTableBuilder& table);
    bool isOutput(const GvField* field) const override;
    // The load machine over the file reference; 1 once the media is open. The loading walk (preload) only
    // fetches: 1 once the file is here, the render walk opens it.
    int32_t loadStep(GTraversal& traversal, bool preload = false);
    // Charges bytes of decoded frames for the media held; false, reported once per url, when the world's
    // budget has no room for them.
    bool chargeFrames(GTraversal* traversal, int64_t bytes, const wchar_t* name);
    void releaseCharges();
    // Stores and sends isActive only when it changes.
    void setActive(bool active);
    // The sound nodes among the parents.
    void collectSoundParents(std::vector<GvNode*>& sounds);
    // Frame rate, frame count and last uploaded frame of a fresh open, the previous media closed.
    void startOpen();
    // After an open: the time step with the world time, and registration with the browser.
    void finishOpen(GTraversal& traversal);
    double worldTime() const;
    // The texture path: a player whose renderer writes frames into device textures.
    int32_t openTexturePlayer(GTraversal& traversal, GRenderState& state, const wchar_t* localFile,
                              const wchar_t* url, int32_t fileType);
    // What the texture player opens for a local file or stream name (a capture scheme may name another).
    virtual GString texturePlayerName(const wchar_t* name) const { return GString(name); }
    // After the first stream opened: further streams of the same graph (a stereo pair's right eye).
    virtual void openFurtherStreams(GRenderState&, DSPlayerTex&, const wchar_t* /*name*/) {}
    // The player's newest left frame into the node's device texture.
    void applyTexturePlayerFrame(GRenderState& state);
    // The player's newest left frame into into; true when the player had a new one.
    bool takeTexturePlayerFrame(GTextureHandle& into);
    // The apply steps every player kind shares: registration and the thumbnail; true when the thumbnail
    // was applied instead (result in applied).
    bool applyThumbnail(GTraversal& traversal, int32_t& applied);

    int32_t playerKind_ = kPlayerNone;
    int32_t currentFrame_ = 0;
    int32_t lastUploadedFrame_ = -1;
    int32_t frameCount_ = 1;
    double frameRate_ = 1.0;
    double mediaDuration_ = 1.0;
    double referenceTime_ = 0.0;
    GvStartStopEvents startStop_;
    bool newFrame_ = false;

private:
    int32_t startEntry(GTraversal& traversal);
    int32_t nextEntry(GTraversal& traversal);
    int32_t currentState();
    void resetLoad();
    int32_t openGif(GTraversal& traversal, const wchar_t* localFile, const wchar_t* name);
    int32_t openStill(GTraversal& traversal, const wchar_t* localFile, const wchar_t* url, int32_t fileType);
    int32_t openStream(GTraversal& traversal, const wchar_t* localFile, const wchar_t* url, int32_t fileType);
    int32_t updateStreamFrame(double t);
    // Whether frames follow a held (stepped) clock: each shows the world time's place in the movie, whatever
    // time it takes to make.
    bool followsHeldClock() const;
    // The frame of world time t's place in the movie; the end sent when a movie that does not loop is past it.
    int32_t showHeldFrame(double t);
    // The player's frame at position (seconds) made and kept; false when none came.
    bool streamFrameAt(double position);
    bool textureFrameAt(double position);
    int32_t updateTextureFrame(double t);
    // Runs the texture player; false (the media closed, its state sent) when it cannot run.
    bool runTexturePlayer();
    void waitForFirstFrame();
    // The stream's surface into an image and onto the device.
    int32_t uploadStreamFrame(GTraversal& traversal, GRenderState& state, uint32_t uploadFlags);
    int32_t uploadGifFrame(GTraversal& traversal, GRenderState& state, uint32_t uploadFlags);
    const wchar_t* currentUrl() const;
    // The lent clip takes the url, time window, loop and speed of the movie.
    void syncSoundClip();
    // Silences the players' own sound while a Sound plays the movie's.
    void silencePlayers();

    GFileRef fileRef_;
    int32_t state_ = kStateStart;
    int32_t urlIndex_ = 0;
    bool retry_ = true;
    std::unique_ptr<GGifAnimation> gif_;
    std::unique_ptr<GMediaStreamPlayer> stream_;
    struct PlayerRelease {
        void operator()(DSPlayerTex* player) const;
    };
    std::unique_ptr<DSPlayerTex, PlayerRelease> texPlayer_;
    std::shared_ptr<GvMemoryBudget> budget_;
    int64_t charged_ = 0;
    // Bytes of one copied frame, charged while the stream plays.
    int64_t frameCharge_ = 0;
    bool frameRefused_ = false;
    bool endNoted_ = false;
    // At speed 0 the first frame was asked for: the player stays paused on it.
    bool heldAtFirstFrame_ = false;
    // set_pause or the browser's pause holds the player until it is resumed.
    bool paused_ = false;
    // The place in the movie of the frame a held clock asked for last (-1: none); a stream that gave no frame
    // in time plays on its own clock from then on.
    double heldPosition_ = -1.0;
    bool heldFailed_ = false;
    GvNodeHandle soundClip_;
};
