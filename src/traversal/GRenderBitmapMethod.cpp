#include "traversal/GRenderBitmapMethod.h"

#include <Poco/ThreadPool.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "media/image/GImageBuffer.h"
#include "media/image/GJpegWriter.h"
#include "traversal/FileBitmapWriter.h"
#include "traversal/GOffscreenTarget.h"
#include "traversal/GRenderDevice.h"
#include "traversal/GRenderState.h"
#include "traversal/GglRenderTraversal.h"

RT_DEFINE_TYPE(GRenderBitmapMethod, GRenderMethod)

namespace {

constexpr int32_t kMaxWriters = 4;

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Encodes image into the file or, with memory set, into a fresh buffer stored in *memory.
HRESULT encodeJpeg(const wchar_t* fileName, int32_t quality, const FileBitmap& image, uint8_t** memory,
                   uint32_t& size)
{
    size = 0;
    const int32_t width = image.width();
    const int32_t height = image.height();
    const int32_t bytesPerPixel = image.bytesPerPixel;
    if (width <= 0 || height <= 0 || (bytesPerPixel != 3 && bytesPerPixel != 4)
        || image.pixels.size() < size_t(image.rowLength) * size_t(height)
        || image.rowLength < width * bytesPerPixel)
        return E_FAIL;
    GJpegWriter writer;
    // The library reads the rows as they were read back: no row is converted or copied.
    writer.layout = bytesPerPixel == 4 ? GJpegWriter::Layout::kBgrx : GJpegWriter::Layout::kBgr;
    if (writer.open(fileName, width, height, quality, memory) != S_OK)
        return E_FAIL;
    HRESULT result = S_OK;
    // The source is bottom-up and the JPEG top-down: the last source row is the first scanline.
    for (int32_t y = height - 1; y >= 0 && result == S_OK; --y)
        result = writer.writeRow(image.pixels.data() + size_t(y) * size_t(image.rowLength));
    const HRESULT closed = writer.close();
    if (result != S_OK || closed != S_OK)
        return E_FAIL;
    size = writer.outputSize;
    return S_OK;
}

// Copies a w x h tile of 32-bit pixels into a bottom-up image of the given pitch at (x, y) from the bottom.
void copyTile(const uint8_t* tile, int32_t w, int32_t h, uint8_t* image, int32_t pitch, int32_t x, int32_t y)
{
    for (int32_t row = 0; row < h; ++row)
        std::memcpy(image + size_t(y + row) * size_t(pitch) + size_t(x) * 4, tile + size_t(row) * size_t(w) * 4,
                    size_t(w) * 4);
}

}  // namespace

GRenderBitmapMethod::GRenderBitmapMethod() = default;

GRenderBitmapMethod::~GRenderBitmapMethod()
{
    stopWriters();
    if (target_ && targetBound_)
        target_->unbind();
    target_.reset();
    bitmap_.close();
}

void GRenderBitmapMethod::setOffscreenTarget(std::unique_ptr<GOffscreenTarget> target)
{
    if (target_ && targetBound_)
        target_->unbind();
    targetBound_ = false;
    target_ = std::move(target);
    targetReady_ = false;
    targetTried_ = false;
}

void GRenderBitmapMethod::startWriters()
{
    if (pool_)
        return;
    stopWriters_ = false;
    pool_ = std::make_unique<Poco::ThreadPool>(2, 16, 60);
    const int32_t count = std::min(pool_->capacity(), kMaxWriters);
    for (int32_t i = 0; i < count; ++i) {
        writers_.push_back(std::make_unique<FileBitmapWriter>(*this));
        pool_->start(*writers_.back());
    }
}

void GRenderBitmapMethod::stopWriters()
{
    if (!pool_)
        return;
    {
        std::lock_guard<std::mutex> guard(jobLock_);
        stopWriters_ = true;
    }
    jobSignal_.notify_all();
    pool_->joinAll();
    pool_.reset();
    writers_.clear();
}

int32_t GRenderBitmapMethod::begin(const wchar_t* fileName, int32_t width, int32_t height, int32_t viewportX,
                                   int32_t viewportY, int32_t viewportWidth, int32_t viewportHeight,
                                   GRenderState* renderState)
{
    wroteImage_ = false;
    readBackMs_ = 0.0;
    encodeMs_ = 0.0;
    // A refused image runs no pass.
    columns_ = 0;
    rows_ = 0;
    if (multiThreading)
        startWriters();
    viewport_[0] = viewportX;
    viewport_[1] = viewportY;
    viewport_[2] = viewportWidth;
    viewport_[3] = viewportHeight;
    whole_[0] = 0;
    whole_[1] = 0;
    whole_[2] = width;
    whole_[3] = height;
    // The whole image is described up front, so that an image too large to hold is refused here instead of
    // being cut to a tile later.
    const HRESULT described = bitmap_.describe(width, height);
    if (described != S_OK)
        return described;

    // The target is made against the render state's current context.
    if (target_ && renderState && !targetReady_ && !targetTried_ && usePbuffer) {
        targetTried_ = true;
        targetReady_ = target_->create(std::min(width, pbufferWidth), std::min(height, pbufferHeight), alphaBits);
    }
    const int32_t tileWidth = targetReady_ ? target_->width() : viewportWidth;
    const int32_t tileHeight = targetReady_ ? target_->height() : viewportHeight;
    if (tileWidth <= 0 || tileHeight <= 0)
        return E_INVALIDARG;
    if (!stereoEnable && imageType == kImageBmp && !multiThreading) {
        const HRESULT created = bitmap_.create(fileName, width, height);
        if (created != S_OK)
            return created;
    }
    tileWidth_ = tileWidth;
    tileHeight_ = tileHeight;
    columns_ = std::max(1, (width + tileWidth_ - 1) / tileWidth_);
    rows_ = std::max(1, (height + tileHeight_ - 1) / tileHeight_);
    tilesPerImage_ = columns_ * rows_;
    tileCounter_ = 0;
    newImage_ = true;
    // Frames read back for the caller are named by no file.
    if (fileName != nullptr) {
        fileName_ = fileName;
        beginName_ = fileName;
    }
    return 0;
}

int32_t GRenderBitmapMethod::passCount()
{
    return columns_ * rows_;
}

int32_t GRenderBitmapMethod::beginFrame(GglRenderTraversal& traversal)
{
    GRenderState* state = traversal.renderState;
    if (state)
        state->getViewport(windowViewport_[0], windowViewport_[1], windowViewport_[2], windowViewport_[3]);
    if (targetReady_ && !targetBound_ && state) {
        if (!target_->sharesTextures())
            state->clearBoundTextures();
        targetBound_ = target_->bind();
        state->applyFrameState();
    }
    std::copy(std::begin(whole_), std::end(whole_), traversal.windowRect);
    return 0;
}

int32_t GRenderBitmapMethod::beginPass(GglRenderTraversal& traversal, int32_t pass)
{
    pass_ = pass;
    if (stereoEnable && newImage_) {
        fileName_ = sequenceName(beginName_, pass);
        if (imageType == kImageJpeg)
            fileName_.append(L".bmp");
        else if (!multiThreading)
            bitmap_.create(fileName_.text(), whole_[2], whole_[3]);
        tileCounter_ = 0;
    }
    const int32_t x = tileWidth_ * (tileCounter_ % columns_);
    const int32_t y = tileHeight_ * (tileCounter_ / columns_);
    tile_[0] = x;
    tile_[1] = y;
    tile_[2] = std::max(0, std::min(tileWidth_, whole_[2] - x));
    tile_[3] = std::max(0, std::min(tileHeight_, whole_[3] - y));
    std::copy(std::begin(whole_), std::end(whole_), traversal.windowRect);
    std::copy(std::begin(tile_), std::end(tile_), traversal.tileRect);
    traversal.renderingTile = tilesPerImage_ > 1;
    // Layers are placed in the whole image and culled by the tile.
    const int32_t* layerParent = traversal.renderingTile ? whole_ : tile_;
    std::copy(layerParent, layerParent + 4, traversal.viewportRect);
    if (GRenderState* state = traversal.renderState) {
        state->setViewport(0, 0, tile_[2], tile_[3]);
        state->clearAll();
    }
    if (hasCamera_)
        applyTileCamera(traversal);
    ++tileCounter_;
    newImage_ = tileCounter_ >= tilesPerImage_;
    return 0;
}

int32_t GRenderBitmapMethod::setViewContext(GglRenderTraversal& traversal, GCamera* camera)
{
    if (!camera) {
        traversal.setViewContext(nullptr);
        return 0;
    }
    viewCamera_ = *camera;
    if (whole_[2] > 0 && whole_[3] > 0)
        viewCamera_.pixelAspect = double(whole_[2]) / double(whole_[3]);
    viewCamera_.invalidate();
    viewCamera_.updateMatrices();
    traversal.setViewContext(&viewCamera_);
    return 0;
}

int32_t GRenderBitmapMethod::setupCamera(GglRenderTraversal& traversal, GCamera& camera)
{
    baseCamera_ = camera;
    hasCamera_ = true;
    applyTileCamera(traversal);
    return 0;
}

void GRenderBitmapMethod::applyTileCamera(GglRenderTraversal& traversal)
{
    tileCamera_ = baseCamera_;
    if (whole_[2] > 0 && whole_[3] > 0)
        tileCamera_.pixelAspect = double(whole_[2]) / double(whole_[3]);
    tileCamera_.invalidate();
    tileCamera_.updateMatrices();
    // The culling frustum stays the whole view's: a superset of the tile's, so nothing visible is dropped.
    frustumCamera_ = tileCamera_;
    traversal.setViewFrustum(&frustumCamera_, stereoEye);
    GRenderState* state = traversal.renderState;
    if (!state)
        return;
    if (tilesPerImage_ > 1 && state->projectsToGLClipSpace())
        setTileProjection(tileCamera_);
    else if (tilesPerImage_ > 1)
        setTileWindow(tileCamera_);
    state->setCamera(tileCamera_, stereoEye);
}

void GRenderBitmapMethod::setTileWindow(GCamera& camera) const
{
    const double w = camera.effectiveWidth;
    const double h = camera.effectiveHeight;
    if (!(w != 0.0) || !(h != 0.0) || whole_[2] <= 0 || whole_[3] <= 0)
        return;
    // Tiles count from the bottom-left of the image; the window offset moves the centre in the target plane.
    camera.effectiveWidth = w * double(tile_[2]) / whole_[2];
    camera.effectiveHeight = h * double(tile_[3]) / whole_[3];
    camera.windowOffsetX += ((tile_[2] * 0.5 + tile_[0]) / whole_[2] - 0.5) * w;
    camera.windowOffsetY += ((tile_[3] * 0.5 + tile_[1]) / whole_[3] - 0.5) * h;
}

void GRenderBitmapMethod::setTileProjection(GCamera& camera) const
{
    const double w = camera.effectiveWidth;
    const double h = camera.effectiveHeight;
    const double n = camera.nearDistance;
    const double f = camera.farDistance;
    const double d = (camera.eye - camera.target).length();
    if (!(w > 0.0) || !(h > 0.0) || !(f > n) || (camera.perspective && !(n > 0.0 && d > 0.0)))
        return;
    // The tile's part of the window in the plane of the target, then at the near plane for a perspective.
    const double s = camera.perspective ? n / d : 1.0;
    const double left = s * (-w / 2 + w * double(tile_[0]) / whole_[2]);
    const double right = s * (-w / 2 + w * double(tile_[0] + tile_[2]) / whole_[2]);
    const double bottom = s * (-h / 2 + h * double(tile_[1]) / whole_[3]);
    const double top = s * (-h / 2 + h * double(tile_[1] + tile_[3]) / whole_[3]);
    // OpenGL's frustum and ortho matrices, stored column by column as the render state loads them.
    float(&m)[4][4] = camera.explicitProjection.m;
    for (auto& column : m)
        std::fill(std::begin(column), std::end(column), 0.0f);
    if (camera.perspective) {
        m[0][0] = float(2 * n / (right - left));
        m[1][1] = float(2 * n / (top - bottom));
        m[2][0] = float((right + left) / (right - left));
        m[2][1] = float((top + bottom) / (top - bottom));
        m[2][2] = float(-(f + n) / (f - n));
        m[2][3] = -1.0f;
        m[3][2] = float(-2 * f * n / (f - n));
    } else {
        m[0][0] = float(2 / (right - left));
        m[1][1] = float(2 / (top - bottom));
        m[2][2] = float(-2 / (f - n));
        m[3][0] = float(-(right + left) / (right - left));
        m[3][1] = float(-(top + bottom) / (top - bottom));
        m[3][2] = float(-(f + n) / (f - n));
        m[3][3] = 1.0f;
    }
    camera.explicitProjectionSet = true;
    camera.explicitProjectionGL = true;
    camera.invalidate();
}

int32_t GRenderBitmapMethod::endPass(GglRenderTraversal& traversal)
{
    GRenderState* state = traversal.renderState;
    auto* device = state ? static_cast<GRenderDevice*>(state->device()) : nullptr;
    if (!device)
        return -1;
    const int32_t w = tile_[2];
    const int32_t h = tile_[3];
    // The first tile of an image starts it clean; any tile that fails spoils the whole image.
    if (tileCounter_ <= 1)
        imageSpoiled_ = false;
    const bool complete = tileCounter_ >= tilesPerImage_;
    if (w <= 0 || h <= 0) {
        imageSpoiled_ = true;
        return -1;
    }
    const bool whole = tilesPerImage_ == 1;
    const bool assemble = !whole && (imageType == kImageJpeg || multiThreading) && !targetImage_;
    const size_t imageBytes = size_t(bitmap_.rowLength) * size_t(bitmap_.height());
    std::vector<uint8_t>& readBuffer = whole ? bitmap_.pixels : tilePixels_;
    readBuffer.resize(size_t(w) * size_t(h) * 4);
    if (assemble)
        bitmap_.pixels.resize(imageBytes);

    BITMAPINFOHEADER header;
    header.biWidth = w;
    header.biHeight = h;
    header.biBitCount = 32;
    header.biSizeImage = uint32_t(readBuffer.size());
    // Rows count from the top of the window, or of the bound target, where the state draws top-down; else from
    // the bottom.
    const int32_t drawnHeight = targetBound_ ? target_->height() : windowViewport_[3];
    RECT source;
    source.left = 0;
    source.top = state->renderTargetsTopDown() ? std::max(0, drawnHeight - h) : 0;
    source.right = w;
    source.bottom = source.top + h;
    const auto readStart = std::chrono::steady_clock::now();
    const bool read = device->readPixels(header, readBuffer.data(), source);
    readBackMs_ += millisecondsSince(readStart);
    if (!read) {
        imageSpoiled_ = true;
        if (complete && bitmap_.isOpen())
            bitmap_.close();
        return -1;
    }
    if (blurTiles) {
        std::vector<uint8_t> smooth(readBuffer.size());
        blur(readBuffer.data(), smooth.data(), w, h);
        readBuffer.swap(smooth);
    }

    if (targetImage_) {
        if (!targetImage_->pixels || targetImage_->width != whole_[2] || targetImage_->height != whole_[3]
            || targetImage_->format != kPixelRGBX) {
            if (targetImage_->allocate(kPixelRGBX, whole_[2], whole_[3]) != 0)
                return -1;
        }
        copyTile(readBuffer.data(), w, h, targetImage_->pixels, targetImage_->pitch, tile_[0], tile_[1]);
        wroteImage_ = complete && !imageSpoiled_;
        return stereoEnable ? (complete ? pass_ : pass_ - 1) : 0;
    }
    if (assemble)
        copyTile(readBuffer.data(), w, h, bitmap_.pixels.data(), bitmap_.rowLength, tile_[0], tile_[1]);
    else if (imageType == kImageBmp && !multiThreading) {
        if (bitmap_.writeTile(tile_[0], tile_[1], readBuffer.data(), w, h) != S_OK)
            imageSpoiled_ = true;
        if (complete)
            bitmap_.close();
    }
    if (!complete)
        return stereoEnable ? pass_ - 1 : 0;
    if (imageSpoiled_) {
        wroteImage_ = false;
        return -1;
    }
    deliverImage();
    return stereoEnable ? pass_ : 0;
}

int32_t GRenderBitmapMethod::deliverImage()
{
    if (readBackOnly_) {
        wroteImage_ = true;
        return 0;
    }
    // Memory output is encoded here on the rendering thread: the caller's buffer never meets a writer.
    if (multiThreading && !(imageType == kImageJpeg && outputBuffer_)) {
        queueJob();
        wroteImage_ = true;
        return 0;
    }
    if (imageType == kImageJpeg) {
        const GString name = withoutBmpExtension(fileName_);
        const auto encodeStart = std::chrono::steady_clock::now();
        wroteImage_ = writeJpeg(name.text(), quality, bitmap_) == S_OK;
        encodeMs_ = millisecondsSince(encodeStart);
        return wroteImage_ ? 0 : -1;
    }
    wroteImage_ = true;
    return 0;
}

void GRenderBitmapMethod::queueJob()
{
    {
        std::lock_guard<std::mutex> guard(jobLock_);
        Job* job = nullptr;
        for (const auto& candidate : jobs_) {
            if (candidate->state == 0) {
                job = candidate.get();
                break;
            }
        }
        if (!job) {
            jobs_.push_back(std::make_unique<Job>());
            job = jobs_.back().get();
        }
        // The job takes the image's buffer; the method reads the next frame into the job's old one.
        job->bitmap.copyDescription(bitmap_);
        job->bitmap.pixels.swap(bitmap_.pixels);
        job->fileName = fileName_;
        job->imageType = imageType;
        job->quality = quality;
        job->state = 1;
    }
    jobSignal_.notify_one();
}

void GRenderBitmapMethod::runWriter()
{
    std::unique_lock<std::mutex> lock(jobLock_);
    for (;;) {
        Job* job = nullptr;
        jobSignal_.wait(lock, [&] {
            for (const auto& candidate : jobs_) {
                if (candidate->state == 1) {
                    job = candidate.get();
                    return true;
                }
            }
            return stopWriters_;
        });
        if (!job)
            return;
        job->state = 2;
        lock.unlock();
        writeJob(*job);
        lock.lock();
        job->state = 0;
    }
}

void GRenderBitmapMethod::writeJob(Job& job)
{
    if (job.imageType == kImageJpeg) {
        uint32_t size = 0;
        const GString name = withoutBmpExtension(job.fileName);
        encodeJpeg(name.text(), job.quality, job.bitmap, nullptr, size);
        return;
    }
    if (job.bitmap.create(job.fileName.text(), job.bitmap.width(), job.bitmap.height()) == S_OK) {
        job.bitmap.writeRows(job.bitmap.pixels.data(), job.bitmap.rowLength, job.bitmap.rowLength,
                             job.bitmap.height(), 0);
        job.bitmap.close();
    }
}

int32_t GRenderBitmapMethod::endFrame(GglRenderTraversal& traversal)
{
    GRenderState* state = traversal.renderState;
    if (targetBound_) {
        target_->unbind();
        targetBound_ = false;
        if (state)
            state->applyFrameState();
    }
    if (state)
        state->setViewport(windowViewport_[0], windowViewport_[1], windowViewport_[2], windowViewport_[3]);
    tileCounter_ = 0;
    newImage_ = true;
    traversal.renderingTile = false;
    return 0;
}

HRESULT GRenderBitmapMethod::writeJpeg(const wchar_t* fileName, int32_t jpegQuality, const FileBitmap& image)
{
    if (outputBuffer_) {
        std::free(*outputBuffer_);
        *outputBuffer_ = nullptr;
        lastJpegSize_ = 0;
    }
    uint32_t size = 0;
    const HRESULT result = encodeJpeg(fileName, jpegQuality, image, outputBuffer_, size);
    if (outputBuffer_ && result != S_OK) {
        // A failed image is no image: the caller's pointer holds nothing.
        std::free(*outputBuffer_);
        *outputBuffer_ = nullptr;
    }
    lastJpegSize_ = result == S_OK ? size : 0;
    return result;
}

void GRenderBitmapMethod::blur(const uint8_t* source, uint8_t* target, int32_t width, int32_t height)
{
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* out = target + (size_t(y) * size_t(width) + size_t(x)) * 4;
            for (int32_t c = 0; c < 3; ++c) {
                int32_t sum = 0;
                for (int32_t dy = -1; dy <= 1; ++dy) {
                    const int32_t sy = std::clamp(y + dy, 0, height - 1);
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        const int32_t sx = std::clamp(x + dx, 0, width - 1);
                        sum += source[(size_t(sy) * size_t(width) + size_t(sx)) * 4 + size_t(c)];
                    }
                }
                out[c] = uint8_t(sum / 9);
            }
            out[3] = source[(size_t(y) * size_t(width) + size_t(x)) * 4 + 3];
        }
    }
}

GString GRenderBitmapMethod::sequenceName(const GString& name, int32_t index)
{
    int32_t split = name.reverseFindChar(L'_');
    if (split < 0)
        split = name.reverseFindChar(L'.');
    if (split < 0)
        split = name.length();
    GString result = name.substring(0, split);
    GString number;
    number.format(L"_%d", index);
    result.appendString(number);
    result.appendString(name.mid(split));
    return result;
}

GString GRenderBitmapMethod::withoutBmpExtension(const GString& name)
{
    GString result = name;
    if (result.endsWith(L".bmp"))
        result.truncate(result.length() - 4);
    return result;
}
