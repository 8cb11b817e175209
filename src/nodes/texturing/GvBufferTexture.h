#pragma once

// A texture whose pixels an embedding application writes from its own threads through the node's
// IBufferTexture interface. The node makes an empty texture of its fields' size and format at the first
// render. Where the back end hands out its device texture, writes go straight into it and a resize makes a
// new one that the next apply adopts; elsewhere a write copies the pixels into the node's buffer under the
// node's lock and the next apply uploads the buffer on the render thread (where the device context is
// current). The next frame's tick asks for one redraw however many writes came.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "nodes/texturing/GvTexture.h"
#include "platform/com/IBufferTexture.h"
#include "traversal/GvSceneInfoNode.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvStringFields.h"

class GWritableTexture;

class GvBufferTexture : public GvTexture, public GvSceneInfoNode {
    RT_DECLARE_TYPE(GvBufferTexture);
    GV_DECLARE_FIELD_TABLE();

    GvBufferTexture();
    ~GvBufferTexture() override;

    // The empty texture from the fields; 1 when made, -1 for a format without an upload.
    int32_t createBufferTexture(GTraversal& traversal);

    int32_t load(GTraversal& traversal) override;
    int32_t apply(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t fieldChanged(GvField* field) override;
    // One redraw for the writes since the last tick.
    int32_t tick(double time) override;
    void deviceLost(GRenderState* renderState) override;
    void releaseResources(GRenderState* renderState) override;
    HRESULT QueryInterface(REFIID iid, void** object) override;

    Kind sceneInfoKind() const override { return Kind::kOther; }
    bool isTimeDependent() const override { return true; }

    // The node's second interface.
    IBufferTexture& bufferInterface() { return interface_; }
    // How often the texture was made from the fields.
    int32_t creations() const { return creations_; }
    int32_t pendingUpdates() const { return updateCount_.load(); }

    GvSFString format;
    GvSFInt32 pixelWidth;
    GvSFInt32 pixelHeight;
    GvSFInt32 levels;
    GvSFBool setUnload;
    GvSFInt32 setLodIn;
    GvSFBool isLoaded;

protected:
    bool isOutput(const GvField* field) const override { return field == &isLoaded || GvTexture::isOutput(field); }

private:
    class Interface final : public IBufferTexture {
    public:
        explicit Interface(GvBufferTexture& owner) : owner_(owner) {}
        HRESULT QueryInterface(REFIID iid, void** object) override { return owner_.QueryInterface(iid, object); }
        uint32_t AddRef() override { return owner_.AddRef(); }
        uint32_t Release() override { return owner_.Release(); }
        // No type library describes the interface.
        HRESULT GetTypeInfoCount(uint32_t* count) override;
        HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
        HRESULT GetIDsOfNames(REFIID, OLECHAR**, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
        HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override
        {
            return E_NOTIMPL;
        }
        HRESULT resize(int32_t width, int32_t height, int32_t levels, int32_t format, int32_t reserved) override;
        HRESULT getDesc(int32_t* width, int32_t* height, int32_t* levels, int32_t* format) override;
        HRESULT hasTexture(int32_t* value) override;
        HRESULT writeLevel(int32_t level, int32_t reserved, const void* pixels, int32_t pitch) override;
        HRESULT writeRect(int32_t width, int32_t height, int32_t level, int32_t sourceFormat, int32_t reserved,
                          const void* pixels, int32_t pitch) override;
        HRESULT getDeviceTexture(IUnknown** texture) override;

    private:
        GvBufferTexture& owner_;
    };

    // Rows of width x height at pitch into the buffer's top left corner (caller holds lock_).
    void copyIn(int32_t width, int32_t height, const void* pixels, int32_t pitch);
    // The buffer into the device texture when writes came since the last upload.
    void uploadWrites(GTraversal& traversal);
    // Applies a resize asked through the interface to the size fields (frame thread).
    void takeResize();
    void releaseBuffer();
    // The device texture the interface writes into, shared with the caller; empty without one.
    std::shared_ptr<GWritableTexture> writableTexture() const;
    // A write found the texture gone: the next apply makes it again from the fields.
    void dropLostTexture(const GWritableTexture* texture);
    HRESULT resizeDeviceTexture(int32_t width, int32_t height, int32_t levels, int32_t format);
    HRESULT writeDeviceLevel(int32_t level, const void* pixels, int32_t pitch);

    Interface interface_{*this};
    // Guards everything below that the interface touches.
    mutable std::mutex lock_;
    std::vector<uint8_t> pixels_;
    int32_t bufferWidth_ = 0;
    int32_t bufferHeight_ = 0;
    int32_t bufferFormat_ = 0;
    int32_t bytesPerPixel_ = 0;
    bool written_ = false;
    bool parameterChanged_ = false;
    struct Resize {
        int32_t width, height, levels, format;
    };
    std::unique_ptr<Resize> resize_;
    std::shared_ptr<GWritableTexture> deviceTexture_;
    // A resize made a new device texture for the next apply to take.
    bool adoptPending_ = false;
    bool deviceTextureLost_ = false;
    std::atomic<int32_t> updateCount_{0};
    int32_t creations_ = 0;
};
