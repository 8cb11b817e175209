#pragma once

// The browser's frames: one frame of the world on the render device through the frame's render method, the
// render modes, the default render nodes, the entry of every walk over the world, the frame statistics that
// steer the adaptive tessellation, the per-frame texture budget, and rendering to a bitmap (the JPEG frames
// the session sends), screenshots and thumbnails.

#include <cstdint>
#include <memory>

#include "base/GPoint.h"
#include "base/GString.h"
#include "core/GFramePass.h"
#include "traversal/GRenderStateTypes.h"
#include "traversal/GViewMatrices.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvNode.h"

class GCamera;
class GFuzzyController;
class GGvglRenderTraversal;
class GPlayer;
class GRenderBitmapMethod;
class GRenderMethod;
class GTraversal;
class GvMFString;
struct RECT;
struct Rotation;

class GFrameRenderer {
public:
    // Cooperative-level answers renderFrame acts on.
    static constexpr int32_t kDeviceLost = static_cast<int32_t>(0x88760868u);
    static constexpr int32_t kDeviceNotReset = static_cast<int32_t>(0x88760869u);
    static constexpr int32_t kSurfaceLost = static_cast<int32_t>(0x887601C2u);
    static constexpr int32_t kWrongMode = static_cast<int32_t>(0x8876024Bu);
    static constexpr int32_t kNoExclusiveMode = static_cast<int32_t>(0x887600E1u);
    static constexpr int32_t kExclusiveModeAlreadySet = static_cast<int32_t>(0x88760245u);

    struct FrameStats {
        double lastRenderMs = 0.0;
        double frameIntervalMs = 0.0;
        double renderMsRing[8] = {};
        int32_t primitiveRing[8] = {};
        int32_t drawCallRing[8] = {};
        int32_t ringIndex = 0;
        double minRenderMs = 0.0;
        double maxRenderMs = 0.0;
        double lastFrameEndMs = 0.0;
        int32_t traversalStats[6] = {};
        float lastRenderSeconds = 0.0f;
        int32_t averageDrawCalls = 0;
        int32_t averagePrimitives = 0;
        int32_t further[3] = {};
        float averageRenderMs = 0.0f;
    };

    explicit GFrameRenderer(GPlayer& player);
    // The LineProperties line sets use when their Appearance has none ("lineWidth" sets its scale).
    GvNode* defaultLineProperties();
    ~GFrameRenderer();
    GFrameRenderer(const GFrameRenderer&) = delete;
    GFrameRenderer& operator=(const GFrameRenderer&) = delete;

    // One frame of the world on the device; true when drawn (presented or not), false when the device
    // could not draw. The rectangle is (left, top, right, bottom) in pixels; the flags are GPlayer's kFrame
    // bits.
    bool renderFrame(const RECT& target, int32_t flags);
    // A frame is being drawn: what the drawing itself stores in fields (boxes, levels) asks for no frame.
    bool isDrawing() const { return drawing_; }
    // Walks the world (and the user-interface scene when the traversal asks) with the default nodes set.
    int32_t traverseScene(GTraversal& traversal);
    int32_t traverseNode(GTraversal& traversal, GvNode* node);
    int32_t traverseSceneWithoutAvatar(GTraversal& traversal);
    GTraversal* getCurrentTraversal() const { return currentTraversal_; }
    void createDefaultRenderNodes();
    int32_t setRenderMode(int32_t code);
    // The code set; 0 without a render state.
    int32_t setRenderModeByName(const wchar_t* name);
    // 1 while the transparent render mode lowers the global alpha.
    int32_t transparentMode() const { return transparentMode_; }
    // With a direction, a white directional headlight shining against it at the counter's light index,
    // which then increments; without one the headlight is released. 1.
    int32_t placeHeadlight(const Point3<float>* direction, int32_t& lightCounter);
    // The world's global directional lights (those at its root and those set global), each at the counter's
    // light index in the frame's view, which then increments; lights off, hidden by a Switch or inside a
    // layer are skipped.
    void placeGlobalLights(int32_t& lightCounter);
    // The frame's render method: the plain one, or the bitmap method while renderToBitmap runs; null
    // before the first frame.
    GRenderMethod* renderMethod() const { return renderMethod_; }
    // The background the frames draw behind the world, for passes that draw their own.
    GvBrowserServices::FrameBackground frameBackground();
    // The method the option "rendermethod" set (the anti-alias method), which frames then use; null
    // gives the frames their plain method back.
    void setOptionMethod(std::unique_ptr<GRenderMethod> method);
    GRenderMethod* optionMethod() const { return optionMethod_.get(); }
    // The browser's stereo method, which the frames render through while it is set (not owned).
    void setStereoMethod(GRenderMethod* method) { stereoMethod_ = method; }
    GRenderMethod* stereoMethod() const { return stereoMethod_; }
    // The stereo method and the two further render methods hear of a new window size.
    void resizeMethods(GRenderState* state);
    // The view needs a complete new frame.
    void setViewChanged(bool changed) { viewChanged_ = changed; }
    bool viewChanged() const { return viewChanged_; }
    // The active camera's matrices, taken by every frame before it draws.
    const GViewMatrices& viewMatrices() const { return viewMatrices_; }

    // The next still frame that runs no periodic purge loads everything the world holds, hidden parts too.
    void requestFullLoad() { fullLoadRequested_ = true; }
    bool isFullLoadRequested() const { return fullLoadRequested_; }
    // While set, the periodic purge keeps the device memory of unused textures.
    void setKeepTextures(bool keep) { keepTextures_ = keep; }
    // The per-frame load limits: Inline worlds, -, textures, -.
    const int32_t* getLoadLimits() const { return loadLimits_; }

    const FrameStats& getFrameStats() const { return frameStats_; }
    int32_t getFrameCounter() const { return frameCounter_; }
    int32_t getFailedFrames() const { return failedFrames_; }
    bool wasFrameRendered() const { return frameRendered_; }
    // Frames per second by the average frame time; 0 before a timed frame.
    float frameRate() const;
    // Frame-rate driven tessellation: the controller's target and one frame's nudge of the scale.
    float setTargetFps(float fps);
    float adaptTessellation(float frameSeconds);
    // Textures created in this frame below the frame's limit.
    bool mayCreateTexture() const;
    void countTextureCreated(bool failed);
    // Inline content read in this frame below the frame's limit.
    bool mayReadInline() const { return frameLoadCounters_[2] < loadLimits_[0]; }
    void countInlineRead() { ++frameLoadCounters_[2]; }
    int32_t texturesLoaded() const { return texturesLoaded_; }
    int32_t texturesFailed() const { return texturesFailed_; }

    // A bitmap method as renderToBitmap makes one: quality 70, overlay on, the options applied and, on
    // OpenGL, the pixel-buffer target. The caller keeps it and may point its output at memory.
    std::unique_ptr<GRenderBitmapMethod> createBitmapMethod(const wchar_t* options);
    // Renders one frame of width x height through a bitmap method. kept, when given, keeps the method
    // between calls (the caller owns it). newFrame, when given, tells whether a new image was encoded: a
    // frame the device refused answers true with no new frame. File output goes only below the frame folder.
    bool renderToBitmap(const wchar_t* path, int32_t width, int32_t height, const wchar_t* options,
                        std::unique_ptr<GRenderBitmapMethod>* kept, bool* newFrame = nullptr);
    // The folder below which renderToBitmap may write files; empty allows none.
    void setFrameFolder(const GString& folder) { frameFolder_ = folder; }
    const GString& frameFolder() const { return frameFolder_; }
    // The off-screen targets of the bitmap methods handed out: released before the render state goes.
    void releaseOffscreenTargets();
    // The back buffer as a data URL.
    bool takeScreenshot(GString& out);
    // "original", the back buffer's data URL, "thumbnail", its scaled copy's (empty when scaling failed or the
    // copy would pass imageSizeLimit), "width", "height" and their values; JPEG unless "format" names another
    // type, which is written as BMP. False when either image is missing.
    bool makeThumbnail(const GvMFString* parameters, GvMFString& out);
    GFrameSizeLimit imageSizeLimit;
    // Before the device goes: the headlight lets go of its light.
    void releaseDeviceObjects();

private:
    // After the passes: the world box measured again (unless this frame measured it or the scene
    // information is locked), and with the automatic depth range a box the world outgrew refits far.
    void keepWorldBox(bool measured);
    // Measures the world's box and notes the scene's change count it was measured at.
    void measureWorldBox();
    // The bound background (or the one set in its place) re-applied when changed, then drawn.
    void drawBackground(GGvglRenderTraversal& traversal);
    // The user's avatar, while it follows the camera, stands at the eye (ahead of it by the follow
    // distance outside the third-person view) and turns with the camera.
    void moveAvatarWithCamera(const GCamera& camera, const Rotation& orientation);
    // Over the world: the fade layer while a fade transition runs, then the built-in scene while shown.
    void drawOverlays(GGvglRenderTraversal& traversal);

    GPlayer& player_;
    // The frame's render method (a plain one made on first use) and a stereo method that wraps it.
    GRenderMethod* renderMethod_ = nullptr;
    GRenderMethod* stereoMethod_ = nullptr;  // not owned
    std::unique_ptr<GRenderMethod> plainMethod_;
    std::unique_ptr<GRenderMethod> optionMethod_;
    std::unique_ptr<GRenderMethod> renderModeMethod_;
    int32_t renderModeSettingPending_ = -1;
    bool drawFrame(const RECT& target, int32_t flags);
    int32_t transparentMode_ = 0;
    GTraversal* currentTraversal_ = nullptr;
    // Device scenes begun and not yet ended: a frame inside a frame is refused.
    int32_t openScenes_ = 0;
    bool viewChanged_ = false;
    int32_t failedFrames_ = 0;
    bool frameRendered_ = false;
    bool drawing_ = false;
    int32_t frameCounter_ = 0;
    int32_t frameLoadCounters_[7] = {};
    int32_t loadLimits_[4] = {10, 0, 10, 0};
    bool fullLoadRequested_ = false;
    bool keepTextures_ = false;
    // Clock time of the last change of the camera outputs.
    double lastCameraChangeTime_ = 0.0;
    FrameStats frameStats_;
    // The scene's change count when the world's box was last measured (none yet: the largest value).
    uint64_t boxChangeCount_ = ~uint64_t{0};
    std::unique_ptr<GFuzzyController> nurbsController_;
    int32_t texturesLoaded_ = 0;
    int32_t texturesFailed_ = 0;
    GvNodeHandle defaultAppearance_;
    GvNodeHandle defaultMaterial_;
    GvNodeHandle defaultLineProperties_;
    GvNodeHandle defaultTexture_;
    GvNodeHandle defaultBoxShell_;
    GLightHandle headlightHandle_;
    GViewMatrices viewMatrices_;
    GString frameFolder_;
};
