#pragma once
// The movie player of a Direct3D 9 render state: a DSPlayer whose video renderer writes frames into device
// textures, one renderer per eye in one graph. Each frame the owner asks update whether something arrived and
// has fillTexture hand the renderer's newest texture to its device texture by reference. After a device
// loss dropDeviceObjects lets the textures go; the next fillTexture, after setDevice, makes them again.

#include <memory>
#include <mutex>
#include <vector>

#include "media/movie/CTextureRenderer.h"
#include "media/movie/DSPlayer.h"
#include "media/movie/DSPlayerTexTarget.h"

class DSPlayerTex final : public DSPlayer {
public:
    DSPlayerTex();

    HRESULT addVideoRenderer(IBaseFilter** filter) override;
    bool update(bool* newFrame) override;
    void closeGraph() override;
    HRESULT open(const wchar_t* url, int32_t fileType) override;
    void dropDeviceObjects() override;
    bool getVideoSize(int32_t* width, int32_t* height) override;
    bool getAspectRatio(float* aspect) override;
    HRESULT reportFailure(HRESULT hr, const wchar_t* format, ...) override;

    // Hands the eye's newest texture (0 left, 1 right) to target; nothing when no counter was raised.
    void fillTexture(DSPlayerTexTarget& target, int32_t eye);
    // The device the renderers make textures on (one reference); given to each at creation or re-creation.
    void setDevice(IDirect3DDevice9* device);
    // Writes the eye's newest frame texture to path as a DDS file; nothing without one.
    void saveFrame(int32_t eye, const wchar_t* path) const;
    // The renderer of an eye, or null.
    CTextureRenderer* renderer(int32_t eye) const { return (eye == 0 ? leftRenderer : rightRenderer).get(); }

    ComRef<CTextureRenderer> leftRenderer;
    ComRef<CTextureRenderer> rightRenderer;
    // The renderer slot addVideoRenderer fills: 0 left, 1 right.
    int32_t eyeIndex = 0;
    // Filled by the creator; the player does not consult them.
    bool canYuy2 = false;
    bool canUyvy = false;
    bool canYv12 = false;
    GString creatorText;
    ComRef<IDirect3DDevice9> device;

protected:
    ~DSPlayerTex() override;

private:
    // Failures the renderers tell on the graph's threads, reported on the owner's thread.
    struct FailureQueue {
        std::mutex lock;
        std::vector<std::pair<HRESULT, GString>> failures;
    };
    void reportQueuedFailures();

    std::shared_ptr<FailureQueue> failures_ = std::make_shared<FailureQueue>();
};
