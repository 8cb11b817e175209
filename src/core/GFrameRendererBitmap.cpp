// Render to bitmap, screenshots and thumbnails.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/GFrameRenderer.h"

#include "core/GFramePass.h"
#include "core/GPlayer.h"
#include "core/GScreenImage.h"
#include "core/GWorldServices.h"
#include "io/GFileType.h"
#include "media/image/CDX9ImageReader.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Window.h"
#include "traversal/GOffscreenTarget.h"
#include "traversal/GRenderBitmapMethod.h"
#include "traversal/GRenderDevice.h"
#include "traversal/GRenderState.h"
#include "vrml/GvStringFields.h"

namespace {

bool booleanText(const std::wstring& value)
{
    return value == L"TRUE" || value == L"true" || value == L"on" || value == L"ON";
}

// "name=value" pairs separated by commas; blanks before a name are skipped, a value runs to the next comma.
void applyOptions(GRenderBitmapMethod& method, const wchar_t* text)
{
    if (text == nullptr)
        return;
    const std::wstring all(text);
    size_t at = 0;
    while (at < all.size()) {
        while (at < all.size() && (all[at] == L' ' || all[at] == L'\t'))
            ++at;
        const size_t comma = std::min(all.find(L',', at), all.size());
        const std::wstring pair = all.substr(at, comma - at);
        at = comma + 1;
        const size_t equals = pair.find(L'=');
        if (equals == std::wstring::npos)
            continue;
        const std::wstring name = pair.substr(0, equals);
        const std::wstring value = pair.substr(equals + 1);
        auto number = [&value] { return static_cast<int32_t>(std::wcstol(value.c_str(), nullptr, 10)); };
        if (name == L"alpha") {
            if (booleanText(value))
                method.alphaBits = 8;
        } else if (name == L"pbuffer") {
            method.usePbuffer = booleanText(value);
        } else if (name == L"transparent") {
            method.transparent = booleanText(value);
        } else if (name == L"blurr") {
            method.blurTiles = booleanText(value);
        } else if (name == L"quality") {
            method.quality = number();
        } else if (name == L"pbufferWidth") {
            method.pbufferWidth = number();
        } else if (name == L"pbufferHeight") {
            method.pbufferHeight = number();
        } else if (name == L"stereoEnable") {
            method.stereoEnable = booleanText(value);
        } else if (name == L"UseCurrentMultiSampling") {
            method.useCurrentMultiSampling = booleanText(value);
        } else if (name.compare(0, 14, L"multiThreading") == 0) {
            method.multiThreading = booleanText(value);
        }
    }
}

// Whether path resolves to a place strictly below folder (neither may be empty).
bool isBelowFolder(const GString& folder, const wchar_t* path)
{
    namespace fs = std::filesystem;
    if (folder.isEmpty() || path == nullptr || *path == 0)
        return false;
    std::error_code error;
    const fs::path base = fs::weakly_canonical(fs::path(stdWideToUtf8(folder.text())), error);
    if (error)
        return false;
    fs::path wanted(stdWideToUtf8(path));
    if (wanted.is_relative())
        wanted = base / wanted;
    const fs::path resolved = fs::weakly_canonical(wanted, error);
    if (error)
        return false;
    const fs::path relative = resolved.lexically_relative(base);
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

std::string base64(const uint8_t* data, size_t size)
{
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3) {
        const uint32_t a = data[i];
        const uint32_t b = i + 1 < size ? data[i + 1] : 0;
        const uint32_t c = i + 2 < size ? data[i + 2] : 0;
        const uint32_t word = (a << 16) | (b << 8) | c;
        out += kDigits[(word >> 18) & 63];
        out += kDigits[(word >> 12) & 63];
        out += i + 1 < size ? kDigits[(word >> 6) & 63] : '=';
        out += i + 2 < size ? kDigits[word & 63] : '=';
    }
    return out;
}

constexpr int32_t kThumbnailQuality = 70;
constexpr auto kJpeg = static_cast<int32_t>(GFileType::Jpeg);
constexpr auto kBmp = static_cast<int32_t>(GFileType::Bmp);
constexpr auto kPng = static_cast<int32_t>(GFileType::Png);

// A decimal thumbnail side; 0 for a value of 0 or below or no number, at most the largest frame side.
int32_t sizeParameter(const GString& text)
{
    const long long value = std::wcstoll(text.text(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(value, 0, GFrameSizeLimit::kLargestSide));
}

}  // namespace

std::unique_ptr<GRenderBitmapMethod> GFrameRenderer::createBitmapMethod(const wchar_t* options)
{
    auto method = std::make_unique<GRenderBitmapMethod>();
    method->quality = 70;
    method->overlay = true;
    method->transparent = false;
    applyOptions(*method, options);
    if (GRenderDevice* device = player_.getRenderDevice()) {
        if (std::unique_ptr<GOffscreenTarget> target = device->createOffscreenTarget())
            method->setOffscreenTarget(std::move(target));
    }
    return method;
}

void GFrameRenderer::releaseOffscreenTargets()
{
    if (GRenderDevice* device = player_.getRenderDevice())
        device->releaseOffscreenTargets();
}

bool GFrameRenderer::renderToBitmap(const wchar_t* path, int32_t width, int32_t height, const wchar_t* options,
                                    std::unique_ptr<GRenderBitmapMethod>* kept, bool* newFrame)
{
    if (newFrame != nullptr)
        *newFrame = false;
    player_.worldServices().processPendingWorldChanges();
    // A kept method that reads frames back for its caller needs no file name: no path is made per frame.
    const bool readBack = kept != nullptr && *kept && (*kept)->readsBackOnly();
    const int32_t type = readBack ? GRenderBitmapMethod::kImageJpeg : path != nullptr ? fileTypeFromName(path) : -1;
    if (type != GRenderBitmapMethod::kImageBmp && type != GRenderBitmapMethod::kImageJpeg)
        return false;
    GRenderState* state = player_.getRenderState();
    if (state == nullptr)
        return false;
    width = static_cast<int16_t>(width);
    height = static_cast<int16_t>(height);

    std::unique_ptr<GRenderBitmapMethod> created;
    GRenderBitmapMethod* method = kept != nullptr ? kept->get() : nullptr;
    if (method == nullptr) {
        created = createBitmapMethod(options);
        method = created.get();
    }
    if (stereoMethod_ == nullptr)
        method->stereoEnable = false;
    // Files go only below the folder the host named; memory frames need none.
    if (!method->writesToMemory() && !isBelowFolder(frameFolder_, path))
        return false;

    // The lock's release leaves no context current; the target is made and the viewport read against it.
    if (GRenderDevice* renderDevice = player_.getRenderDevice())
        renderDevice->makeCurrent();
    GString renderPath;
    if (!readBack) {
        renderPath = path;
        if (!method->stereoEnable && type == GRenderBitmapMethod::kImageJpeg)
            renderPath.append(L".bmp");
    }
    method->imageType = type;
    int32_t x = 0;
    int32_t y = 0;
    int32_t viewportWidth = 0;
    int32_t viewportHeight = 0;
    state->getViewport(x, y, viewportWidth, viewportHeight);
    if (method->begin(readBack ? nullptr : renderPath.text(), width, height, x, y, viewportWidth, viewportHeight,
                      state) < 0)
        return false;
    if (kept != nullptr && created)
        *kept = std::move(created);

    GRenderMethod* savedRender = renderMethod_;
    GRenderMethod* savedStereo = stereoMethod_;
    renderMethod_ = method;
    // A stereo method composes its views into the image when the image is one tile; a larger image is drawn
    // without it.
    if (!method->stereoEnable && method->passCount() != 1)
        stereoMethod_ = nullptr;
    // The frame has the bitmap's size; the window gets its own back afterwards.
    const int32_t savedWidth = player_.windowWidth();
    const int32_t savedHeight = player_.windowHeight();
    const bool resized = savedWidth != width || savedHeight != height;
    if (resized)
        player_.setWindowSize(width, height);
    player_.isRendering.setValue(true);
    RECT target{0, 0, width, height};
    RECT client{};
    HWND__* window = player_.getWindow();
    if (window != nullptr && GetClientRect(window, &client) && client.right > client.left &&
        client.bottom > client.top)
        target = client;
    const int32_t flags = method->stereoEnable ? 0 : GPlayer::kFrameNoPresent | (method->transparent ? 0x4 : 0);
    renderFrame(target, flags);
    player_.isRendering.setValue(false);
    if (resized)
        player_.setWindowSize(savedWidth, savedHeight);
    renderMethod_ = savedRender;
    stereoMethod_ = savedStereo;
    if (newFrame != nullptr)
        *newFrame = method->wroteImage();
    // A method that is not kept finishes its writers when it goes.
    created.reset();
    return true;
}

bool GFrameRenderer::takeScreenshot(GString& out)
{
    GRenderDevice* renderDevice = player_.getRenderDevice();
    if (renderDevice == nullptr)
        return false;
    // A device that encodes its back buffer itself hands a JPEG file; the others are read into a BMP file.
    std::vector<uint8_t> bytes;
    const HRESULT captured = renderDevice->captureBackBuffer(GRenderBitmapMethod::kImageJpeg, bytes);
    const bool encoded = captured != E_NOTIMPL;
    if (encoded) {
        if (FAILED(captured))
            return false;
    } else {
        // The back buffer as a 32-bit BMP file image in memory: no temporary file.
        GRenderState* state = player_.getRenderState();
        GScreenImage image;
        if (state == nullptr || !image.read(*renderDevice, *state))
            return false;
        bytes = image.bmpFile();
    }
    const std::string url = std::string("data:image/") + (encoded ? "jpeg" : "bmp") + ";base64," +
                            base64(bytes.data(), bytes.size());
    out = GString(utf8ToStdWide(url).c_str());
    return true;
}

bool GFrameRenderer::makeThumbnail(const GvMFString* parameters, GvMFString& out)
{
    int32_t thumbnailWidth = 128;
    int32_t thumbnailHeight = 128;
    int32_t format = kJpeg;
    if (parameters != nullptr) {
        GString value;
        if (parameters->findParameter(L"thumbnailWidth", value))
            thumbnailWidth = sizeParameter(value);
        if (parameters->findParameter(L"thumbnailHeight", value))
            thumbnailHeight = sizeParameter(value);
        if (parameters->findParameter(L"format", value) && fileTypeFromExtension(value.text()) > 0)
            format = fileTypeFromExtension(value.text());
    }
    GRenderDevice* device = player_.getRenderDevice();
    GRenderState* state = player_.getRenderState();
    GScreenImage screen;
    if (device == nullptr || state == nullptr || !screen.read(*device, *state))
        return false;
    // JPEG and PNG are written as such; every other format as BMP, and the URL names what it holds.
    const auto dataUrl = [format](const GScreenImage& image) {
        const int32_t written = format == kJpeg || format == kPng ? format : kBmp;
        const std::vector<uint8_t> bytes = written == kJpeg  ? image.jpegFile(kThumbnailQuality)
                                           : written == kPng ? image.pngFile()
                                                             : image.bmpFile();
        return bytes.empty() ? std::wstring() : dataUrlText(written, bytes);
    };
    const std::wstring original = dataUrl(screen);
    const GString width = GString::fromFormat(16, L"%d", screen.width);
    const GString height = GString::fromFormat(16, L"%d", screen.height);
    const wchar_t* entries[8] = {L"original", original.c_str(), L"thumbnail", L"", L"width", width.text(),
                                 L"height", height.text()};
    out.setValues(8, entries);
    // A thumbnail is a frame too: its sides stay within the frame-size limit.
    const GThumbnailGeometry geometry =
        thumbnailGeometry(screen.width, screen.height, thumbnailWidth, thumbnailHeight);
    if (!imageSizeLimit.allows(geometry.width, geometry.height))
        return false;
    const std::wstring thumbnail = dataUrl(screen.scaled(geometry));
    entries[3] = thumbnail.c_str();
    out.setValues(8, entries);
    return !original.empty() && !thumbnail.empty();
}
