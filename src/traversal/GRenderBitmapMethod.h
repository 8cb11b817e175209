#pragma once

// The render method that renders the world into an image instead of the window: into the back end's
// off-screen target when one is handed over (in tiles when the image is larger), else into the window in
// viewport-sized tiles, and writes the image as a 32-bit BMP file or as a JPEG file or memory buffer.
// The service's frame path keeps one method and renders every frame through it.
//
// A JPEG larger than one tile is assembled whole in the method's image buffer and encoded after its last
// tile. Memory output is encoded on the rendering thread only; writer threads serve file output alone.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/GString.h"
#include "platform/com/ComTypes.h"
#include "traversal/FileBitmap.h"
#include "traversal/GCamera.h"
#include "traversal/GRenderMethod.h"

namespace Poco {
class ThreadPool;
}

class FileBitmapWriter;
class GImageBuffer;
class GOffscreenTarget;

class GRenderBitmapMethod : public GRenderMethod {
    RT_DECLARE_TYPE(GRenderBitmapMethod);

    static constexpr int32_t kImageBmp = 27;
    static constexpr int32_t kImageJpeg = 32;

    GRenderBitmapMethod();
    ~GRenderBitmapMethod() override;

    // Before the frame loop: writers, off-screen target, tiles and output file. 0, or a negative code (or
    // the file's HRESULT) when the image cannot be made.
    int32_t begin(const wchar_t* fileName, int32_t width, int32_t height, int32_t viewportX, int32_t viewportY,
                  int32_t viewportWidth, int32_t viewportHeight, GRenderState* renderState);

    int32_t passCount() override;
    int32_t currentPass() override { return pass_; }
    int32_t beginFrame(GglRenderTraversal& traversal) override;
    int32_t endFrame(GglRenderTraversal& traversal) override;
    int32_t beginPass(GglRenderTraversal& traversal, int32_t pass) override;
    int32_t endPass(GglRenderTraversal& traversal) override;
    int32_t setViewContext(GglRenderTraversal& traversal, GCamera* camera) override;
    int32_t setupCamera(GglRenderTraversal& traversal, GCamera& camera) override;

    // Encodes image (rows bottom-up, 4 or 3 bytes a pixel B, G, R[, A]) as JPEG: into memory when the output
    // buffer is set (the buffer the caller's pointer held is freed first), else into the file.
    virtual HRESULT writeJpeg(const wchar_t* fileName, int32_t quality, const FileBitmap& image);

    // The back end's off-screen target; none renders into the window.
    void setOffscreenTarget(std::unique_ptr<GOffscreenTarget> target);
    bool hasOffscreenTarget() const { return targetReady_; }

    // The caller's pointer that receives each JPEG image, or null for file output. The buffer it holds is
    // the caller's between frames (malloc'd: release it with free); the next writeJpeg frees it first.
    void setOutputBuffer(uint8_t** buffer) { outputBuffer_ = buffer; }
    // Frames are left as the read-back image (readBackImage) for the caller to encode after the browser's
    // lock is released; nothing is encoded or written here. Memory output, named by no file.
    void setReadBackOnly(bool on) { readBackOnly_ = on; }
    bool readsBackOnly() const { return readBackOnly_; }
    // The last frame's image (rows bottom-up, B, G, R, unused), valid until the next frame; whole only
    // after a frame that wrote an image.
    const FileBitmap& readBackImage() const { return bitmap_; }
    bool writesToMemory() const { return outputBuffer_ != nullptr || readBackOnly_; }
    uint32_t lastJpegSize() const { return lastJpegSize_; }
    // Whether the last frame produced a new image (file or memory).
    bool wroteImage() const { return wroteImage_; }
    // Milliseconds the last frame spent reading its tiles back and encoding its image (0 when it did not).
    double lastReadBackMs() const { return readBackMs_; }
    double lastEncodeMs() const { return encodeMs_; }
    // Tiles go into this image (not owned) instead of a file.
    void setTargetImage(GImageBuffer* image) { targetImage_ = image; }

    // The 3 x 3 box filter on the first three bytes of w x h 32-bit pixels; edge pixels repeat.
    static void blur(const uint8_t* source, uint8_t* target, int32_t width, int32_t height);
    // name up to its last "_", then "_" and the index, then the rest from that "_"; without "_" the index
    // goes before the extension.
    static GString sequenceName(const GString& name, int32_t index);

    // Options, set by the creator.
    bool multiThreading = false;
    bool usePbuffer = true;
    int32_t pbufferWidth = 1024;
    int32_t pbufferHeight = 1024;
    // Alpha bits asked of the off-screen target (8 with the "alpha" option).
    int32_t alphaBits = 0;
    bool useCurrentMultiSampling = true;
    bool blurTiles = false;
    bool transparent = false;
    bool stereoEnable = false;
    // The eye of the stereo view being rendered (the stereo method's camera eye code); 0 without stereo.
    int32_t stereoEye = 0;
    int32_t imageType = kImageJpeg;
    int32_t quality = 70;
    // The built-in overlay scene is drawn into the image; read by the frame path.
    bool overlay = true;

    int32_t tileWidth() const { return tileWidth_; }
    int32_t tileHeight() const { return tileHeight_; }
    // x, y (from the bottom left), width, height of the pass's tile.
    const int32_t* tileRect() const { return tile_; }

private:
    friend class FileBitmapWriter;

    struct Job {
        FileBitmap bitmap;
        int32_t state = 0;  // 0 idle, 1 queued, 2 being written
        GString fileName;
        int32_t imageType = kImageJpeg;
        int32_t quality = 70;
    };

    // The writer loop: takes queued jobs until the stop flag is set and none is left.
    void runWriter();
    void writeJob(Job& job);
    void startWriters();
    void stopWriters();
    void queueJob();
    // The image is complete: writes it as the output type says.
    int32_t deliverImage();
    // The tile's off-axis camera from the one setupCamera was given, on the traversal and the render state.
    void applyTileCamera(GglRenderTraversal& traversal);
    // The OpenGL projection of the current tile's part of the camera's view.
    void setTileProjection(GCamera& camera) const;
    // The other devices build the projection from the camera: its window becomes the tile's part of it.
    void setTileWindow(GCamera& camera) const;
    // A name ending in ".bmp" without it: "frame.jpg.bmp" is encoded as "frame.jpg".
    static GString withoutBmpExtension(const GString& name);

    std::unique_ptr<Poco::ThreadPool> pool_;
    std::mutex jobLock_;
    std::condition_variable jobSignal_;
    std::vector<std::unique_ptr<Job>> jobs_;
    std::vector<std::unique_ptr<FileBitmapWriter>> writers_;
    bool stopWriters_ = false;

    std::unique_ptr<GOffscreenTarget> target_;
    bool targetReady_ = false;
    bool targetBound_ = false;
    // A target that could not be made is not asked again every frame.
    bool targetTried_ = false;
    // The traversal keeps pointers to the view and frustum cameras, so they live here.
    GCamera viewCamera_;
    GCamera baseCamera_;
    GCamera tileCamera_;
    GCamera frustumCamera_;
    bool hasCamera_ = false;
    int32_t windowViewport_[4] = {};

    int32_t viewport_[4] = {};
    int32_t whole_[4] = {};
    int32_t tile_[4] = {};
    int32_t tileWidth_ = 0;
    int32_t tileHeight_ = 0;
    int32_t columns_ = 1;
    int32_t rows_ = 1;
    int32_t pass_ = 0;
    int32_t tileCounter_ = 0;
    bool newImage_ = true;
    int32_t tilesPerImage_ = 1;

    GImageBuffer* targetImage_ = nullptr;
    uint8_t** outputBuffer_ = nullptr;
    bool readBackOnly_ = false;
    uint32_t lastJpegSize_ = 0;
    bool wroteImage_ = false;
    bool imageSpoiled_ = false;
    double readBackMs_ = 0.0;
    double encodeMs_ = 0.0;

    FileBitmap bitmap_;
    std::vector<uint8_t> tilePixels_;
    GString fileName_;
    GString beginName_;
};
