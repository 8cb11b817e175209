#pragma once
// The layer's objects behind the Direct3D 9 interfaces. Internal to platform/d3d9: callers see D3D9.h.

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3D9Gl.h"
#include "platform/d3d9/D3D9Recording.h"
#include "platform/com/ComRef.h"

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class D3D9Device;
class D3D9TextureBase;
class D3D9SwapChain;
class D3D9Args;
class D3D9VertexDeclaration;
template <class Interface>
class D3D9Buffer;

// In a member of a logging object: answers the call as the recording description says, if it says.
#define D3D9_ANSWER(call, args)                              \
    do {                                                     \
        HRESULT answered_ = 0;                               \
        if (answer(call, (args).str(), answered_))           \
            return logged(call, args, answered_);            \
    } while (false)

// Row-vector matrix product a x b.
D3DMATRIX d3d9Multiply(const D3DMATRIX& a, const D3DMATRIX& b);
// The creation and reset parameters as logged arguments.
void d3d9PresentArgs(D3D9Args& args, const D3DPRESENT_PARAMETERS* parameters);

// Reference counting and QueryInterface for one implementation class.
template <class Interface>
class D3D9Counted : public Interface {
public:
    uint32_t AddRef() override { return ++references_; }
    uint32_t Release() override
    {
        const uint32_t left = --references_;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = iid == IID_IUnknown ? static_cast<IUnknown*>(this) : findInterface(iid);
        if (!*object)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }

protected:
    virtual void* findInterface(REFIID iid) = 0;

private:
    std::atomic<uint32_t> references_{1};
};

// Arguments of a logged call, as "name=value, ..." text; empty work in real mode.
class D3D9Args {
public:
    explicit D3D9Args(bool active) : active_(active) {}
    D3D9Args& operator()(const char* name, int64_t value);
    D3D9Args& hex(const char* name, uint64_t value);
    D3D9Args& real(const char* name, double value);
    D3D9Args& text(const char* name, const std::string& value);
    D3D9Args& rect(const char* name, const RECT* value);
    const std::string& str() const { return text_; }

private:
    void separator(const char* name);
    bool active_;
    std::string text_;
};

// One image: a surface, a level of a texture or cube face, or a level of a volume texture. Its bytes are a
// CPU copy (system memory, scratch, locks) and, for the video pools, a GL store given its bytes at the first
// upload.
struct D3D9Image {
    D3DFORMAT format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    bool gpu = false;
    GLuint texture = 0;
    GLenum bindTarget = 0;
    GLenum imageTarget = 0;
    GLint level = 0;
    GLuint renderbuffer = 0;
    // Samples of a multisampled target (its store a renderbuffer); 0 for one sample.
    GLsizei samples = 0;
    std::vector<uint8_t> cpu;
    bool cpuValid = false;
    bool gpuFilled = false;
    // The CPU copy is newer than the GL store, which is filled at the texture's next bind.
    bool uploadPending = false;
    bool locked = false;
    bool lockReadOnly = false;
    D3D9TextureBase* owner = nullptr;

    uint32_t pitch() const { return d3d9RowPitch(format, width); }
    uint32_t rows() const { return d3d9RowCount(format, height); }
    uint64_t bytes() const { return uint64_t(pitch()) * rows() * depth; }
};

// A texture of any kind: its images (faces x levels), its GL texture and the memory it was charged.
class D3D9TextureBase {
public:
    virtual ~D3D9TextureBase() = default;
    D3DRESOURCETYPE kind = D3DRTYPE_TEXTURE;
    D3DFORMAT format = 0;
    D3DPOOL pool = 0;
    uint32_t usage = 0;
    uint32_t levels = 1;
    uint32_t faces = 1;
    uint32_t lod = 0;
    GLuint texture = 0;
    GLenum bindTarget = GL_TEXTURE_2D;
    D3D9Device* ownerDevice = nullptr;
    std::vector<D3D9Image> images;  // face-major: images[face * levels + level]
    // Held around locks, copies and the bind-time uploads of images filled off the context's thread.
    std::mutex pendingLock;
    std::atomic<bool> uploadPending{false};
    D3D9Image& image(uint32_t face, uint32_t level) { return images[face * levels + level]; }
    // After an upload: the levels GL may sample are the filled ones from level 0 on.
    void levelsFilled(D3D9Device& device);
    virtual IDirect3DBaseTexture9* baseInterface() = 0;
};

// What the device charges against its memory figure, refunded when the holder goes.
class D3D9Charge {
public:
    D3D9Charge() = default;
    D3D9Charge(const D3D9Charge&) = delete;
    D3D9Charge& operator=(const D3D9Charge&) = delete;
    ~D3D9Charge();
    HRESULT take(D3D9Device* device, D3DPOOL pool, uint64_t bytes);
    // Takes over other's charge (other then holds none).
    void moveFrom(D3D9Charge& other);

private:
    D3D9Device* device_ = nullptr;
    bool video_ = false;
    uint64_t bytes_ = 0;
};

struct D3D9Stream {
    ComRef<IDirect3DVertexBuffer9> buffer;
    uint32_t offset = 0;
    uint32_t stride = 0;
    uint32_t frequency = 1;
};
constexpr uint32_t kD3D9MaxStreams = 4;

struct D3D9LightSlot {
    D3DLIGHT9 light{};
    bool set = false;
    bool enabled = false;
};

// Where a flexible vertex format puts each part of a vertex; offsets -1 where absent.
struct D3D9FvfLayout {
    uint32_t size = 0;
    int32_t positionSize = 3;
    bool pretransformed = false;
    int32_t normal = -1;
    int32_t pointSize = -1;
    int32_t diffuse = -1;
    int32_t specular = -1;
    uint32_t texCount = 0;
    std::array<int32_t, 8> texOffset{};
    std::array<int32_t, 8> texSize{};
    bool valid = false;
};
D3D9FvfLayout d3d9FvfLayout(uint32_t fvf);

class D3D9Object;

// The device counts the caller's references apart from those its own objects hold: when the caller's last
// goes, the device lets go of everything bound to it (which may hold it in turn), and it is freed once its
// objects are gone too.
class D3D9Device final : public D3D9Counted<IDirect3DDevice9Ex> {
public:
    uint32_t AddRef() override { return ++external_; }
    uint32_t Release() override;
    void holdInternal() { ++internal_; }
    void releaseInternal();

    // gl null: recording mode, logging into log.
    D3D9Device(D3D9Object* direct3d, std::unique_ptr<D3D9GlContext> gl, std::shared_ptr<D3D9CallLog> log,
               const D3DCAPS9& caps, uint64_t memoryBytes);
    ~D3D9Device() override;
    HRESULT initialize(uint32_t adapter, D3DDEVTYPE type, HWND focus, uint32_t behavior,
                       D3DPRESENT_PARAMETERS* parameters);

    // IDirect3DDevice9
    HRESULT TestCooperativeLevel() override;
    uint32_t GetAvailableTextureMem() override;
    HRESULT EvictManagedResources() override;
    HRESULT GetDirect3D(IDirect3D9** direct3d) override;
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT GetDisplayMode(uint32_t swapChain, D3DDISPLAYMODE* mode) override;
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) override;
    HRESULT SetCursorProperties(uint32_t hotSpotX, uint32_t hotSpotY, IDirect3DSurface9* surface) override;
    void SetCursorPosition(int32_t x, int32_t y, uint32_t flags) override;
    int32_t ShowCursor(int32_t show) override;
    HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* parameters, IDirect3DSwapChain9** chain) override;
    HRESULT GetSwapChain(uint32_t index, IDirect3DSwapChain9** chain) override;
    uint32_t GetNumberOfSwapChains() override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) override;
    HRESULT Present(const RECT* source, const RECT* dest, HWND window, const void* dirty) override;
    HRESULT GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t type, IDirect3DSurface9** surface) override;
    HRESULT GetRasterStatus(uint32_t swapChain, D3DRASTER_STATUS* status) override;
    void SetGammaRamp(uint32_t swapChain, uint32_t flags, const void* ramp) override;
    void GetGammaRamp(uint32_t swapChain, void* ramp) override;
    HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture9** texture, void** shared) override;
    HRESULT CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                                D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture,
                                void** shared) override;
    HRESULT CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** texture, void** shared) override;
    HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9** buffer, void** shared) override;
    HRESULT CreateIndexBuffer(uint32_t length, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer, void** shared) override;
    HRESULT CreateRenderTarget(uint32_t width, uint32_t height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                               uint32_t quality, int32_t lockable, IDirect3DSurface9** surface,
                               void** shared) override;
    HRESULT CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format,
                                      D3DMULTISAMPLE_TYPE multiSample, uint32_t quality, int32_t discard,
                                      IDirect3DSurface9** surface, void** shared) override;
    HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                          const POINT* destinationPoint) override;
    HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination) override;
    HRESULT GetFrontBufferData(uint32_t swapChain, IDirect3DSurface9* destination) override;
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                        const RECT* destinationRect, uint32_t filter) override;
    HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override;
    HRESULT CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, void** shared) override;
    HRESULT SetRenderTarget(uint32_t index, IDirect3DSurface9* surface) override;
    HRESULT GetRenderTarget(uint32_t index, IDirect3DSurface9** surface) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(uint32_t count, const void* rects, uint32_t flags, D3DCOLOR color, float z,
                  uint32_t stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT GetMaterial(D3DMATERIAL9* material) override;
    HRESULT SetLight(uint32_t index, const D3DLIGHT9* light) override;
    HRESULT GetLight(uint32_t index, D3DLIGHT9* light) override;
    HRESULT LightEnable(uint32_t index, int32_t enable) override;
    HRESULT GetLightEnable(uint32_t index, int32_t* enable) override;
    HRESULT SetClipPlane(uint32_t index, const float* plane) override;
    HRESULT GetClipPlane(uint32_t index, float* plane) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, uint32_t* value) override;
    HRESULT SetClipStatus(const void* status) override;
    HRESULT GetTexture(uint32_t stage, IDirect3DBaseTexture9** texture) override;
    HRESULT SetTexture(uint32_t stage, IDirect3DBaseTexture9* texture) override;
    HRESULT GetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t* value) override;
    HRESULT SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t value) override;
    HRESULT GetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t* value) override;
    HRESULT SetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t value) override;
    HRESULT ValidateDevice(uint32_t* passes) override;
    HRESULT SetScissorRect(const RECT* rect) override;
    HRESULT GetScissorRect(RECT* rect) override;
    HRESULT SetSoftwareVertexProcessing(int32_t software) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertexIndex, uint32_t minVertexIndex,
                                 uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t primitiveCount, const void* vertices,
                            uint32_t stride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t minVertexIndex, uint32_t vertexCount,
                                   uint32_t primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                   const void* vertices, uint32_t stride) override;
    HRESULT SetFVF(uint32_t fvf) override;
    HRESULT GetFVF(uint32_t* fvf) override;
    HRESULT SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset,
                            uint32_t stride) override;
    HRESULT GetStreamSource(uint32_t stream, IDirect3DVertexBuffer9** buffer, uint32_t* offset,
                            uint32_t* stride) override;
    HRESULT SetStreamSourceFreq(uint32_t stream, uint32_t setting) override;
    HRESULT GetStreamSourceFreq(uint32_t stream, uint32_t* setting) override;
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                    IDirect3DVertexDeclaration9** declaration) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) override;
    HRESULT GetIndices(IDirect3DIndexBuffer9** buffer) override;
    HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override;
    HRESULT CreateVertexShader(const uint32_t* function, IDirect3DVertexShader9** shader) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override;
    HRESULT SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) override;
    HRESULT SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) override;
    HRESULT SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) override;
    HRESULT CreatePixelShader(const uint32_t* function, IDirect3DPixelShader9** shader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
    HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override;
    HRESULT SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) override;
    HRESULT SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) override;
    HRESULT SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) override;
    // IDirect3DDevice9Ex
    HRESULT CheckDeviceState(HWND window) override;
    HRESULT PresentEx(const RECT* source, const RECT* dest, HWND window, const void* dirty, uint32_t flags) override;
    HRESULT ResetEx(D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* fullscreenMode) override;

    // For the layer's objects.
    bool recording() const { return log_ != nullptr; }
    D3D9GlContext* glContext() { return gl_.get(); }
    // Makes the context current; false in recording mode or when it is current elsewhere.
    bool useGl();
    // StretchRect from a YUV surface: converted on the CPU into an X8R8G8B8 or A8R8G8B8 image.
    bool convertYuvImage(D3D9Image& source, const RECT* sourceRect, D3D9Image& destination,
                         const RECT* destinationRect, uint32_t filter);
    // Whether the device draws through GL at all (false in the recording mode).
    bool hasGl() const { return gl_ != nullptr; }
    // On the context's thread: makes the GL texture of one filled off it and gives it its pending images.
    void finishPendingUploads(D3D9TextureBase& texture);
    const D3D9GlCalls& gl() const { return gl_->gl(); }
    // A recording answer for the call, if the description gives one.
    bool answer(const char* call, const std::string& arguments, HRESULT& result);
    HRESULT logged(const char* call, const D3D9Args& arguments, HRESULT result);
    HRESULT charge(D3DPOOL pool, uint64_t bytes);
    void refund(bool video, uint64_t bytes);
    const D3DCAPS9& caps() const { return caps_; }
    // Makes the image's CPU copy current (reading the GL store back); false when it cannot be read.
    bool readImage(D3D9Image& image);
    // The single-sample GL store of image into bytes (resized to the image, its earlier bytes left to be
    // overwritten); false where there is no GL store to read.
    bool readGlStore(const D3D9Image& image, std::vector<uint8_t>& bytes);
    // The depth values (0 to 1, rows top first) of a depth surface drawn into, read from GL and charged as a
    // system-memory copy while they are read; D3DERR_INVALIDCALL for another surface or one never drawn.
    HRESULT readDepth(IDirect3DSurface9* surface, std::vector<float>& depth, uint32_t& width, uint32_t& height);
    // Gives the GL store the CPU copy's bytes.
    void uploadImage(D3D9Image& image);
    // Makes an empty GL store for an image drawn into (render targets).
    void allocateTarget(D3D9Image& image);
    // Resolves a multisampled colour image into the image of one sample (same size and format); false when
    // the context cannot.
    bool resolveImage(D3D9Image& source, D3D9Image& destination);
    void deleteTexture(GLuint texture);
    void deleteRenderbuffer(GLuint renderbuffer);
    void deleteBuffer(GLuint buffer);
    void deleteQuery(GLuint query);
    GLuint newBuffer();
    // A shader object going: its GL shader and the programs linked with it.
    void forgetShader(const void* shader, GLuint glShader);
    GLuint newQuery();
    void bindForUpload(GLenum target, GLuint texture);
    void loseDevice() { lost_ = true; lostReported_ = false; }
    // The engine's GLSL program that draws in place of the fixed-function stages (0: none).
    void setGlProgram(GLuint program);
    D3D9CursorImage cursor() const;
    // Video-pool objects that must be released before Reset.
    std::atomic<int32_t> defaultPoolObjects{0};

protected:
    void* findInterface(REFIID iid) override;

private:
    HRESULT createSwapChainSurfaces(const D3DPRESENT_PARAMETERS& parameters);
    // A GL blit of colour between images in GL (the source a texture level or a renderbuffer).
    void blitColour(const D3D9Image& source, const RECT& from, D3D9Image& destination, const RECT& to, bool filter);
    // Whether surfaces of the format may take the multisample type and quality.
    bool multiSampleAccepted(D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, uint32_t quality);
    HRESULT makeSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DPOOL pool, uint32_t usage,
                        bool lockable, IDirect3DSurface9** surface,
                        D3DMULTISAMPLE_TYPE multiSample = D3DMULTISAMPLE_NONE);
    void resetStates();
    struct DrawCall;
    HRESULT draw(const DrawCall& call);
    // The copies an indexed draw makes: stream 0's indexed-data count with a declaration, else 1.
    uint32_t instanceCount(const DrawCall& call) const;
    // Whether the buffers of the declaration's other streams hold every vertex and copy the draw reads.
    bool streamsHold(const D3D9VertexDeclaration& declaration, uint64_t lastVertex, uint32_t copies) const;
    void applyTargets();
    void applyTransforms(bool pretransformed);
    void applyLights(const D3D9FvfLayout& layout);
    void applyStages(const D3D9FvfLayout& layout, uintptr_t base, uint32_t stride);
    void applyArrays(const D3D9FvfLayout& layout, uintptr_t base, uint32_t stride);
    void applySamplers();
    void applyRaster();
    void markTargetsDrawn();
    bool copyImage(D3D9Image& source, const RECT* sourceRect, D3D9Image& destination, const RECT* destinationRect,
                   bool filter);
    GLuint whiteTexture();

    void unbindAll();
    // The object as this device's own, or null for another implementation's or another device's object.
    template <class Own, class Interface>
    Own* mine(Interface* object)
    {
        Own* own = dynamic_cast<Own*>(object);
        return own && &own->device() == this ? own : nullptr;
    }
    D3D9TextureBase* mineTexture(IDirect3DBaseTexture9* texture);
    // Makes the program of the bound vertex and pixel shaders current with their constants, samplers and the
    // vertex inputs of the layout; false (and nothing bound) unless both are bound and link.
    // With a declaration its elements place the inputs, those of instance streams stepping per copy.
    bool applyProgram(const D3D9FvfLayout& layout, uintptr_t base, uint32_t stride,
                      const D3D9VertexDeclaration* declaration);
    // The buffer's GL object, made and filled when it was never unlocked.
    template <class Interface>
    GLuint glBufferOf(D3D9Buffer<Interface>& buffer);
    // The fixed-function vertex transform to clip space, as GL's column-major matrix: screen positions of
    // pretransformed vertices, or world, view and the projection with Direct3D's pixel centres.
    D3DMATRIX screenToClip() const;
    D3DMATRIX pixelCentredProjection() const;
    void endProgram(const D3D9FvfLayout& layout);
    // Stores count registers of four (or, for booleans, one) values from start; false past the end.
    template <class Value>
    HRESULT setConstants(const char* call, std::vector<Value>& registers, uint32_t width, uint32_t start,
                         const Value* data, uint32_t count);

    std::atomic<uint32_t> external_{1};
    std::atomic<uint32_t> internal_{0};
    ComRef<D3D9Object> direct3d_;
    std::unique_ptr<D3D9GlContext> gl_;
    std::mutex orphanLock_;
    std::vector<GLuint> orphanTextures_;
    std::shared_ptr<D3D9CallLog> log_;
    D3DCAPS9 caps_;
    D3DDEVICE_CREATION_PARAMETERS creation_{};
    D3DPRESENT_PARAMETERS present_{};
    uint64_t memoryLimit_;
    std::atomic<uint64_t> videoUsed_{0};
    std::atomic<uint64_t> systemUsed_{0};
    bool lost_ = false;
    bool lostReported_ = false;
    bool inScene_ = false;

    ComRef<D3D9SwapChain> swapChain_;
    ComRef<IDirect3DSurface9> autoDepth_;
    std::array<ComRef<IDirect3DSurface9>, 4> renderTargets_;
    ComRef<IDirect3DSurface9> depthStencil_;
    std::array<uint32_t, kD3DRenderStateCount> renderStates_{};
    std::array<std::array<uint32_t, kD3DTextureStageStateCount>, kD3DMaxTextureStages> stageStates_{};
    std::array<std::array<uint32_t, kD3DSamplerStateCount>, kD3DMaxSamplers> samplerStates_{};
    std::array<ComRef<IDirect3DBaseTexture9>, kD3DMaxSamplers> textures_;
    D3DMATRIX world_{}, view_{}, projection_{};
    std::array<D3DMATRIX, kD3DMaxTextureStages> textureMatrices_{};
    D3DVIEWPORT9 viewport_{};
    D3DMATERIAL9 material_{};
    std::vector<D3D9LightSlot> lights_;
    std::array<std::array<float, 4>, 6> clipPlanes_{};
    RECT scissor_{};
    uint32_t fvf_ = 0;
    std::array<D3D9Stream, kD3D9MaxStreams> streams_;
    ComRef<IDirect3DVertexDeclaration9> declaration_;
    ComRef<IDirect3DIndexBuffer9> indices_;
    std::vector<float> vertexFloats_, pixelFloats_;
    std::vector<int32_t> vertexInts_, pixelInts_, vertexBools_, pixelBools_;
    ComRef<IDirect3DVertexShader9> vertexShader_;
    ComRef<IDirect3DPixelShader9> pixelShader_;
    // Linked programs by their vertex and pixel shader.
    std::map<std::pair<const void*, const void*>, GLuint> programs_;
    GLuint glProgram_ = 0;
    std::array<GLuint, 2> constantBuffers_{};
    std::vector<uint32_t> cursorPixels_;
    uint32_t cursorWidth_ = 0, cursorHeight_ = 0, cursorHotX_ = 0, cursorHotY_ = 0;
    bool cursorShown_ = false;

    GLuint framebuffer_ = 0;
    GLuint readFramebuffer_ = 0;
    std::array<GLuint, kD3DMaxSamplers> samplers_{};
    GLuint white_ = 0;
    bool targetsDirty_ = true;
    bool samplersDirty_ = true;
    bool rasterDirty_ = true;
    bool lightsDirty_ = true;
    bool combinersDirty_ = true;
};

// A reference a device's object holds on it.
class D3D9DeviceHold {
public:
    D3D9DeviceHold() = default;
    explicit D3D9DeviceHold(D3D9Device* device) : device_(device) { device_->holdInternal(); }
    D3D9DeviceHold(const D3D9DeviceHold&) = delete;
    D3D9DeviceHold& operator=(const D3D9DeviceHold&) = delete;
    ~D3D9DeviceHold()
    {
        if (device_)
            device_->releaseInternal();
    }
    D3D9Device* get() const { return device_; }

private:
    D3D9Device* device_ = nullptr;
};

D3D9Device* d3d9DeviceOf(IDirect3DDevice9* device);
D3D9Image* d3d9ImageOf(IDirect3DSurface9* surface);
D3D9TextureBase* d3d9TextureOf(IDirect3DBaseTexture9* texture);

// The Direct3D object: the adapter of the real mode or of a description.
class D3D9Object final : public D3D9Counted<IDirect3D9Ex> {
public:
    static HRESULT createReal(IDirect3D9Ex** direct3d);
    D3D9Object(const D3D9Description& description, std::shared_ptr<D3D9CallLog> log);

    uint32_t GetAdapterCount() override;
    HRESULT GetAdapterIdentifier(uint32_t adapter, uint32_t flags, D3DADAPTER_IDENTIFIER9* identifier) override;
    uint32_t GetAdapterModeCount(uint32_t adapter, D3DFORMAT format) override;
    HRESULT EnumAdapterModes(uint32_t adapter, D3DFORMAT format, uint32_t mode, D3DDISPLAYMODE* out) override;
    HRESULT GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode) override;
    HRESULT CheckDeviceType(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                            int32_t windowed) override;
    HRESULT CheckDeviceFormat(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, uint32_t usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT format) override;
    HRESULT CheckDeviceMultiSampleType(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT format, int32_t windowed,
                                       D3DMULTISAMPLE_TYPE multiSample, uint32_t* qualityLevels) override;
    HRESULT CheckDepthStencilMatch(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                   D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) override;
    HRESULT CheckDeviceFormatConversion(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT source,
                                        D3DFORMAT target) override;
    HRESULT GetDeviceCaps(uint32_t adapter, D3DDEVTYPE type, D3DCAPS9* caps) override;
    void* GetAdapterMonitor(uint32_t adapter) override;
    HRESULT CreateDevice(uint32_t adapter, D3DDEVTYPE type, HWND focusWindow, uint32_t behaviorFlags,
                         D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) override;
    HRESULT CreateDeviceEx(uint32_t adapter, D3DDEVTYPE type, HWND focusWindow, uint32_t behaviorFlags,
                           D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* fullscreenMode,
                           IDirect3DDevice9Ex** device) override;

    bool recording() const { return log_ != nullptr; }
    HRESULT logged(const char* call, const D3D9Args& arguments, HRESULT result);
    bool answer(const char* call, const std::string& arguments, HRESULT& result);
    // Whether the format is one the device maps for the usage and resource type.
    bool formatAccepted(uint32_t usage, D3DRESOURCETYPE resourceType, D3DFORMAT format) const;

protected:
    void* findInterface(REFIID iid) override;

private:
    D3D9Object() = default;
    HRESULT makeDevice(uint32_t adapter, D3DDEVTYPE type, HWND focusWindow, uint32_t behaviorFlags,
                       D3DPRESENT_PARAMETERS* parameters, D3D9Device** device);
    bool validAdapter(uint32_t adapter, D3DDEVTYPE type) const;

    D3D9Description description_;
    std::shared_ptr<D3D9CallLog> log_;
    std::mutex answerMutex_;
    std::vector<int32_t> answerUses_;
    std::unique_ptr<D3D9GlContext> probe_;
    D3D9RealSettings settings_;
    int32_t maxTextureSize_ = 0;
};
