#pragma once

// A frame as several views (two eyes, or up to nine views of a multi-view display) combined for a stereo
// output: side by side, above and below, tiles, colour anaglyph through write masks, stencil interlace,
// quad buffers, page flipping, image plus depth, or views rendered into textures and composed at the end
// of the frame. The mode codes are the browser's stereo mode codes.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/GPoint.h"
#include "traversal/GCamera.h"
#include "traversal/GRenderMethod.h"
#include "traversal/GRenderModeSettings.h"
#include "traversal/GRenderStateTypes.h"
#include "traversal/GRenderTargets.h"
#include "traversal/GShaderParameterSemantic.h"
#include "traversal/GTextureHandle.h"

class GEffect;
class GReporter;
class GvMemoryBudget;

class GRenderMethodStereo : public GRenderMethod, public GShaderParameterSemantic {
    RT_DECLARE_TYPE(GRenderMethodStereo);

    static constexpr int32_t kMaxViews = 12;
    // Colour write mask bits: red 1, green 2, blue 4.
    static constexpr uint32_t kMaskRed = 1;
    static constexpr uint32_t kMaskGreenBlue = 6;

    explicit GRenderMethodStereo(int32_t mode = 0);
    ~GRenderMethodStereo() override;

    // Stores the mode and its view scale; the shader and masks are made again at the next frame. Answers
    // true; a render state leaving quad-buffer mode gets both back buffers cleared.
    virtual bool setMode(GRenderState* state, int32_t mode);
    virtual int32_t mode() const { return mode_; }
    // Where the state runs effects, the mode's composition effect (compositionEffectFile, beside the
    // programs), registered with the state; false when it does not load. OpenGL compiles no effect; display
    // modes whose effect is not built report and answer false.
    virtual bool createCompositionShader(GRenderState* state);
    // "AntiAlias.fx" for the sub-pass mode, "StereoMasks.fx" for two views through their masks,
    // "StereoViews.fx" for the multi-view displays, else "StereoCompose.fx".
    virtual const wchar_t* compositionEffectFile() const;
    virtual void releaseCompositionShader();
    virtual bool needsUpdate() const { return viewsChanged || mode_ == 15; }
    // The two factor queries the browser forwards; no mode uses them.
    virtual float stereoFactor() const { return 0.0f; }
    virtual float viewFactor(int32_t) const { return 0.0f; }
    virtual bool createViewTargets(GRenderState& state, int32_t count, int32_t width, int32_t height);
    virtual void releaseViewTargets(int32_t count);
    virtual bool viewTargetsValid(int32_t count) const;
    virtual void copyFrameToView(GRenderState& state, int32_t view, int32_t width, int32_t height);
    // Draws one view's texture over the target, modulated by the view's mask colour.
    virtual void drawViewOpenGL(GRenderState& state, int32_t view, int32_t width, int32_t height);
    // Every view drawn as a full-target quad under an orthographic projection.
    virtual void composeOpenGL(GRenderState& state, int32_t width, int32_t height);
    // One view's texture through the composition effect's passes, its colour in "ViewColor".
    virtual void drawViewDirect3D(GRenderState& state, int32_t view, int32_t width, int32_t height);
    // Through the composition effect, under Direct3D's orthographic projection: an effect with one scene
    // map adds each view as drawViewDirect3D; one with the left and right maps and masks draws the frame in
    // one quad from both eyes.
    virtual void composeDirect3D(GRenderState& state, int32_t width, int32_t height);
    // One mask per view, pattern-width x pattern-height RGB pixels; the number of masks made.
    virtual int32_t createMasks(GRenderState* state, int32_t count, int32_t patternWidth, int32_t patternHeight);
    virtual void releaseMasks();
    bool isStencilInterlaced() const { return mode_ == 11; }
    // Both scale factors; the value.
    float setUniformScale(float value);
    void setScale(float x, float y);
    float scaleX() const { return scale_[0]; }
    float scaleY() const { return scale_[1]; }
    void setWindowOffset(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void setScreenRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // A window point (y from the bottom) as -1..1 coordinates of its view; false for a point of no view.
    bool pointToView(const int32_t viewport[4], const Point3<float>& point, Point3<float>& viewPoint,
                     int32_t& view) const;
    // 0 or 1 for the split modes, -1 for modes whose views cover the whole viewport.
    int32_t viewOfPoint(const int32_t viewport[4], const Point3<float>& point) const;

    int32_t passCount() override;
    int32_t beginFrame(GglRenderTraversal& traversal) override;
    int32_t endFrame(GglRenderTraversal& traversal) override;
    int32_t currentPass() override { return viewIndex; }
    int32_t beginPass(GglRenderTraversal& traversal, int32_t pass) override;
    int32_t endPass(GglRenderTraversal& traversal) override;
    int32_t viewChanged(int32_t kind, const GCamera* camera) override;
    int32_t optionChanged(const wchar_t* name, const wchar_t* value) override;
    int32_t setupCamera(GglRenderTraversal& traversal, GCamera& camera) override;
    int32_t render(GglRenderTraversal& traversal, GvNode& scene) override;
    bool isEnabled(GRenderState* renderState) override;
    int32_t resize(GRenderState* renderState) override;
    int32_t releaseDeviceObjects(GRenderState* renderState) override;
    int32_t onDeviceLost(GRenderState* renderState) override;
    int32_t onDeviceRestored(GRenderState* renderState) override;

    bool isSceneMapParameter(const char* name) const override;

    // Image-plus-depth: a depth value as the display's disparity value.
    static float depthToDisplay(float depth);
    // Image-plus-depth: the display's header row from the top-left, one value (0 or 1) a pixel, drawn into
    // the blue channel.
    static std::vector<float> depthHeaderRow();
    // Modes whose views are multiplied by their mask before they are added up.
    static bool usesMasks(int32_t mode);
    // The size in pixels of a mode's mask pattern for its number of views.
    static void maskPatternSize(int32_t mode, int32_t views, int32_t& width, int32_t& height);
    // The colour of a view's mask at pattern pixel (x, y), y from the top: each sub-pixel of the display
    // belongs to one view. left and right are the anaglyph's modulation colours.
    static Point3<float> maskColor(int32_t mode, int32_t views, int32_t view, int32_t x, int32_t y,
                                   const Point3<float>& left, const Point3<float>& right);
    // The column pattern of the stencil interlace: byte (column & 1) per pixel, rows padded to alignment.
    static std::vector<uint8_t> columnPattern(int32_t width, int32_t height, int32_t alignment);

    GReporter* reporter = nullptr;  // not owned
    // The world's budget, which the view targets are charged to while they stand; without it nothing is
    // counted.
    std::function<std::shared_ptr<GvMemoryBudget>()> memoryBudget;
    GString baseFolder;
    // The clock of page flipping, in seconds.
    std::function<double()> clock;

    // The size of one view relative to the viewport.
    float viewScale[2] = {1.0f, 1.0f};
    bool composeThroughTextures = false;
    bool viewTargetsDirty = false;
    bool shaderDirty = true;
    bool useRenderTargets = false;
    bool viewsChanged = true;
    bool stencilPatternDirty = false;
    // The device took no stencil pattern: the stencil interlace draws its left view only.
    bool stencilMissing = false;
    int32_t viewIndex = 0;
    // The eye handed to the camera: 0 centre, 1 left, 2 right, 3 one of several views.
    int32_t eye = 0;
    int32_t windowOffset[4] = {};
    int32_t screenRect[4] = {};
    uint32_t leftMask = kMaskRed;
    uint32_t rightMask = kMaskGreenBlue;
    Point3<float> leftColor{1.0f, 0.0f, 0.0f};
    Point3<float> rightColor{0.0f, 1.0f, 1.0f};
    float nearClip = 0.1f;
    float farClip = 100.0f;
    float focusDistance = 10.0f;
    float gamma = 1.0f;
    double flipPeriod = 0.5;
    double flipPhase = 0.0;
    int32_t flipCounter = 0;
    // Views the composition takes (the composing modes without a shader: the mode's eyes).
    int32_t shaderViews = 1;
    float viewResolution[2] = {1.0f, 1.0f};
    int32_t enabledPath = -1;
    int32_t debugMasks = 0;
    // The view targets' pixel format code; -1 (a name not known) falls back on 32-bit ARGB.
    int32_t targetFormat = 21;
    // Their depth format code; -1 falls back on 24-bit depth.
    int32_t targetDepthFormat = 77;
    // The view rectangle of the current pass, y from the bottom.
    GRenderRect view;
    // The camera handed to the traversal and the render state for the current view.
    GCamera viewCamera;

    // Image plus depth.
    bool autoDepthRange = false;
    float minDepth = 0.0f;
    float maxDepth = 1.0f;
    bool depthRangeValid = false;

protected:
    GTextureHandle viewTargets_[kMaxViews];
    GTextureHandle masks_[kMaxViews];
    GTextureHandle depthTarget_;
    GRenderTargets boundTargets_;
    bool shaderReady_ = false;
    // The composition effect where the state runs effects, and the state it is registered with.
    std::unique_ptr<GEffect> compositionEffect_;
    GRenderState* effectState_ = nullptr;
    int32_t viewColorHandle_ = -1;
    // The composition effect takes the two eyes with their masks in one draw ("SceneLeftMap"), else one
    // view a draw ("SceneMap"), with its mask on the next stage where the mode has masks.
    bool twoEyeEffect_ = false;
    int32_t screenSizeHandle_ = -1;
    int32_t maskSizeHandle_ = -1;
    int32_t gammaHandle_ = -1;
    int32_t viewIndexHandle_ = -1;
    int32_t viewCountHandle_ = -1;
    int32_t maskSize_[2] = {1, 1};
    // The last view was copied out of the frame, which still holds it.
    bool frameHoldsView_ = false;
    // Draws the view's quad through every pass of the composition effect with color as its colour.
    void drawThroughEffect(GRenderState& state, int32_t view, const Point4<float>& color, int32_t width,
                           int32_t height, bool flipX, bool flipY);
    int32_t targetsMade_ = 0;
    int32_t masksMade_ = 0;

private:
    // Bytes held against the world's budget while what they count stands.
    struct Charge {
        std::shared_ptr<GvMemoryBudget> budget;
        int64_t bytes = 0;
        void release();
    };
    // Takes bytes into charge (after giving back what it held); past the limit reports once per world,
    // "<what>: <MB> for <whose> pass the world's memory limit of <MB>", and answers false.
    bool take(Charge& charge, int64_t bytes, const wchar_t* what, const wchar_t* whose);
    Charge viewCharge_;
    Charge depthCharge_;
    void saveState(GRenderState& state);
    void restoreState(GRenderState& state);
    void setStereoFields(GglRenderTraversal& traversal) const;
    // Red-blue: the edges and vertices styles draw in the pass colour, set to the eye's colour.
    void tintLinesAndPoints(GRenderState& state, const Point3<float>& tint) const;
    // Image plus depth: the left half's depth drawn as display values into the right half, and the header.
    void depthToRightHalf(GRenderState& state);
    // Where the state asks for a depth target of its own (one readDepth reads, or one with a stencil): one
    // bound in place of the frame's depth until the frame ends, kept for the next frame.
    void bindOwnDepth(GRenderState& state, bool readable);
    GRenderTargets depthBinding_;
    // The current view multiplied by its mask where it was drawn (before it is taken for the composition).
    void applyMask(GRenderState& state, int32_t view);
    // Both eyes' maps and masks bound to their stages and the frame drawn once through the effect.
    void drawViewsAtOnce(GRenderState& state, int32_t width, int32_t height);
    // The effect's passes over the target-sized quad.
    void drawEffectQuad(GRenderState& state, int32_t width, int32_t height, bool flipX, bool flipY);
    // With the host's dump folder set, each view texture and mask as composed, as "view-%d.bmp" and
    // "mask-%d.bmp" in it; a folder where saving fails is told once.
    void dumpViews(GRenderState& state, GglRenderTraversal& traversal);
    // The eye offset of a view of a multi-view mode.
    float viewOffset(int32_t index, int32_t views) const;
    // The views added up over the target: projection for the back end, drawView for each view.
    template <class DrawView>
    void composeViews(GRenderState& state, const Matrix& projection, int32_t views, DrawView drawView);

    int32_t mode_ = 0;
    GString dumpFailedFolder_;
    float scale_[2] = {1.0f, 1.0f};
    bool saved_ = false;
    GRenderRect savedViewport_;
    uint32_t savedColorWriteMask_ = 15;
    int32_t savedBlendSource_ = 0;
    int32_t savedBlendDestination_ = 0;
    bool savedBlending_ = false;
    int32_t previousDrawBuffer_ = 0;
    GPassStyle savedEdges_;
    GPassStyle savedVertices_;
    Point4<float> savedEdgeColor_;
    Point4<float> savedVertexColor_;
};
