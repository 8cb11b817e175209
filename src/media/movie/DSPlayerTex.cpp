#include "media/movie/DSPlayerTex.h"

#include "io/GReporter.h"
#include "media/image/GImageBuffer.h"
#include "media/movie/DirectShowUtils.h"
#include "platform/d3d9/D3DX9.h"
#include "platform/dshow/MultiMediaStream.h"

#include <cstdarg>

DSPlayerTex::DSPlayerTex() = default;

DSPlayerTex::~DSPlayerTex()
{
    creatorText.clear();
    device.reset();
    rightRenderer.reset();
    leftRenderer.reset();
}

HRESULT DSPlayerTex::addVideoRenderer(IBaseFilter** filter)
{
    if (filter != nullptr)
        *filter = nullptr;
    HRESULT hr = graphBuilder ? S_OK : createGraph();
    if (FAILED(hr))
        return hr;
    std::weak_ptr<FailureQueue> queue = failures_;
    ComRef<CTextureRenderer> renderer =
        CTextureRenderer::create(device.get(), [queue](HRESULT failure, const wchar_t* text) {
            if (std::shared_ptr<FailureQueue> held = queue.lock()) {
                std::lock_guard<std::mutex> hold(held->lock);
                held->failures.emplace_back(failure, GString(text));
            }
        });
    if (!renderer)
        return E_OUTOFMEMORY;
    void* base = nullptr;
    hr = renderer.get()->QueryInterface(IID_IBaseFilter, &base);
    if (FAILED(hr))
        return hr;
    IBaseFilter* added = static_cast<IBaseFilter*>(base);
    hr = graphBuilder.get()->AddFilter(added, L"TextureRenderer9");
    if (FAILED(hr)) {
        added->Release();
        return hr;
    }
    (eyeIndex == 1 ? rightRenderer : leftRenderer) = renderer;
    if (filter != nullptr)
        *filter = added;
    else
        added->Release();
    return hr;
}

HRESULT DSPlayerTex::open(const wchar_t* url, int32_t fileType)
{
    HRESULT hr = DSPlayer::open(url, fileType);
    reportQueuedFailures();
    ComRef<CTextureRenderer>& slot = eyeIndex == 1 ? rightRenderer : leftRenderer;
    if ((SUCCEEDED(hr) || hr == E_NOINTERFACE) && slot && !slot.get()->inputConnected()) {
        // The open took the unconnected renderer out of the graph. A video stream it refused every type of
        // leaves the texture nothing to show: the open fails.
        const bool refused = slot.get()->storedMediaType().get().majortype == MEDIATYPE_Video;
        slot.reset();
        if (refused) {
            hr = VFW_E_TYPE_NOT_ACCEPTED;
            reportFailure(hr, L"Failed to load media file %s ", shown());
            return hr;
        }
    }
    // Without a window renderer or sound the graph answers no basic-audio or video-window interface, the
    // open's last question: a connected texture renderer makes it a working open all the same.
    if (hr == E_NOINTERFACE && slot && slot.get()->inputConnected())
        hr = S_OK;
    return hr;
}

void DSPlayerTex::reportQueuedFailures()
{
    std::vector<std::pair<HRESULT, GString>> taken;
    {
        std::lock_guard<std::mutex> hold(failures_->lock);
        taken.swap(failures_->failures);
    }
    for (const auto& [hr, text] : taken)
        reportFailure(hr, L"%s", text.text());
}

bool DSPlayerTex::update(bool* newFrame)
{
    reportQueuedFailures();
    CTextureRenderer* left = leftRenderer.get();
    if (left == nullptr)
        return false;
    GString text;
    processGraphEvents(text);
    if (ended) {
        lastResult = MS_S_ENDOFSTREAM;
        return false;
    }
    bool fresh = left->texturesCreated.load() > 0 || left->texturesReleased.load() > 0;
    if (left->framesRendered.load() > 0) {
        fresh = true;
        if (showFirstFrame) {
            stopWhenReady();
            setVolume(volume);
            showFirstFrame = false;
        }
    }
    if (CTextureRenderer* right = rightRenderer.get())
        fresh = fresh || right->texturesCreated.load() > 0 || right->framesRendered.load() > 0;
    if (fresh && newFrame != nullptr)
        *newFrame = true;
    return true;
}

void DSPlayerTex::fillTexture(DSPlayerTexTarget& target, int32_t eye)
{
    CTextureRenderer* source = renderer(eye);
    if (source == nullptr ||
        (source->texturesReleased.load() == 0 && source->texturesCreated.load() == 0 &&
         source->framesRendered.load() == 0))
        return;
    if (source->texturesReleased.load() > 0) {
        source->setDevice(device.get());
        const MediaType stored = source->storedMediaType();
        source->SetMediaType(&stored.get());
        source->texturesReleased.exchange(0);
    }
    if (source->texturesCreated.load() > 0 || source->framesRendered.load() > 0) {
        const ComRef<IDirect3DTexture9> texture = source->currentTextureRef();
        DSPlayerTexFrame frame;
        frame.imageWidth = source->videoWidth;
        frame.imageHeight = source->videoHeight;
        frame.textureWidth = source->textureWidth;
        frame.textureHeight = source->textureHeight;
        frame.format = source->textureFormat;
        frame.topDown = source->topDownTexture;
        frame.hasAlpha = pixelFormatHasAlpha(int32_t(source->textureFormat));
        target.takeMovieTexture(texture.get(), frame);
        source->texturesCreated.exchange(0);
    }
    source->framesRendered.exchange(0);
}

void DSPlayerTex::setDevice(IDirect3DDevice9* newDevice) { device.assign(newDevice); }

void DSPlayerTex::closeGraph()
{
    DSPlayer::closeGraph();
    leftRenderer.reset();
    rightRenderer.reset();
    device.reset();
}

void DSPlayerTex::dropDeviceObjects()
{
    if (leftRenderer)
        leftRenderer.get()->releaseTextures();
    if (rightRenderer)
        rightRenderer.get()->releaseTextures();
    device.reset();
}

bool DSPlayerTex::getVideoSize(int32_t* width, int32_t* height)
{
    if (width == nullptr || height == nullptr)
        return false;
    lastResult = S_OK;
    if (!leftRenderer)
        return DSPlayer::getVideoSize(width, height);
    *width = leftRenderer.get()->videoWidth;
    *height = leftRenderer.get()->videoHeight;
    return true;
}

bool DSPlayerTex::getAspectRatio(float* aspect)
{
    if (aspect == nullptr)
        return false;
    if (!leftRenderer)
        return DSPlayer::getAspectRatio(aspect);
    *aspect = static_cast<float>(leftRenderer.get()->aspectRatio);
    return true;
}

HRESULT DSPlayerTex::reportFailure(HRESULT hr, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    // Never a box: the text goes to the reporter's error slot.
    sendFailure(hr, format, args, L"%s\n%s", true);
    va_end(args);
    return hr;
}

void DSPlayerTex::saveFrame(int32_t eye, const wchar_t* path) const
{
    CTextureRenderer* source = renderer(eye);
    if (source == nullptr)
        return;
    const ComRef<IDirect3DTexture9> texture = source->currentTextureRef();
    IDirect3DSurface9* surface = nullptr;
    if (!texture || FAILED(texture.get()->GetSurfaceLevel(0, &surface)) || surface == nullptr)
        return;
    D3DXSaveSurfaceToFileW(path, D3DXIFF_DDS, surface, nullptr, nullptr);
    surface->Release();
}
