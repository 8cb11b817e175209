#pragma once
// The resources of a device. Internal to platform/d3d9.

#include "platform/d3d9/D3D9Device.h"

// Shared by every resource: its device (held, so GL objects go while the context exists), priority and
// the memory it was charged.
template <class Interface>
class D3D9Resource : public D3D9Counted<Interface> {
protected:
    // First, so that it goes last: the charge and the GL names are given back to a live device.
    D3D9DeviceHold device_;
    uint32_t priority_ = 0;

public:
    explicit D3D9Resource(D3D9Device* device) : device_(device) {}
    HRESULT GetDevice(IDirect3DDevice9** device) override
    {
        if (!device)
            return D3DERR_INVALIDCALL;
        device_.get()->AddRef();
        *device = device_.get();
        return D3D_OK;
    }
    uint32_t SetPriority(uint32_t priority) override { return std::exchange(priority_, priority); }
    uint32_t GetPriority() override { return priority_; }
    void PreLoad() override {}
    D3D9Device& device() { return *device_.get(); }
    D3D9Charge charge;
};

// A surface: standalone (its own image and GL store) or a level of a texture (the container's image).
class D3D9Surface final : public D3D9Resource<IDirect3DSurface9> {
public:
    // Standalone.
    D3D9Surface(D3D9Device* device, D3DPOOL pool, uint32_t usage, bool lockable);
    // A level of container's image.
    D3D9Surface(D3D9Device* device, IUnknown* container, D3D9TextureBase* texture, D3D9Image* image);
    ~D3D9Surface() override;

    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags) override;
    HRESULT UnlockRect() override;
    HRESULT GetDC(HDC* dc) override;
    HRESULT ReleaseDC(HDC dc) override;
    HRESULT GetContainer(REFIID iid, void** container) override;

    D3D9Image& image() { return *image_; }
    // The device's own surfaces (its swap chain's) do not count among the objects a Reset waits for.
    void uncount();
    // A lockable depth surface's values in its format, for a lock with flags.
    bool readDepthForLock(uint32_t flags);
    D3DPOOL pool;
    uint32_t usage;
    bool lockable;
    D3DMULTISAMPLE_TYPE multiSample = D3DMULTISAMPLE_NONE;
    uint32_t multiSampleQuality = 0;
    D3D9Image owned;

protected:
    void* findInterface(REFIID iid) override;

private:
    ComRef<IUnknown> container_;
    D3D9Image* image_;
    bool counted_ = false;
    HDC dc_ = nullptr;
    HBITMAP__* bitmap_ = nullptr;
    HBITMAP__* previous_ = nullptr;
};

// Locks an image's rectangle (null for all); D3DERR_INVALIDCALL for a rectangle outside it or a second lock.
HRESULT d3d9LockImage(D3D9Device& device, D3D9Image& image, D3DLOCKED_RECT* locked, const RECT* rect,
                      uint32_t flags, bool lockable);
HRESULT d3d9UnlockImage(D3D9Device& device, D3D9Image& image, uint32_t flags);

// What the three texture kinds answer alike.
template <class Interface>
class D3D9TextureResource : public D3D9Resource<Interface>, public D3D9TextureBase {
public:
    explicit D3D9TextureResource(D3D9Device* device) : D3D9Resource<Interface>(device) {}
    D3DRESOURCETYPE GetType() override { return kind; }
    uint32_t SetLOD(uint32_t value) override { return std::exchange(lod, value); }
    uint32_t GetLOD() override { return lod; }
    uint32_t GetLevelCount() override { return levels; }
    HRESULT SetAutoGenFilterType(uint32_t) override { return D3D_OK; }
    uint32_t GetAutoGenFilterType() override { return D3DTEXF_LINEAR; }
    IDirect3DBaseTexture9* baseInterface() override { return this; }
};

class D3D9Texture final : public D3D9TextureResource<IDirect3DTexture9> {
public:
    explicit D3D9Texture(D3D9Device* device) : D3D9TextureResource(device) {}
    ~D3D9Texture() override;
    void GenerateMipSubLevels() override;
    HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(uint32_t level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags) override;
    HRESULT UnlockRect(uint32_t level) override;
    HRESULT AddDirtyRect(const RECT*) override { return D3D_OK; }

protected:
    void* findInterface(REFIID iid) override;
};

class D3D9CubeTexture final : public D3D9TextureResource<IDirect3DCubeTexture9> {
public:
    explicit D3D9CubeTexture(D3D9Device* device) : D3D9TextureResource(device) {}
    ~D3D9CubeTexture() override;
    void GenerateMipSubLevels() override;
    HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) override;
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, uint32_t level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(D3DCUBEMAP_FACES face, uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect,
                     uint32_t flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, uint32_t level) override;
    HRESULT AddDirtyRect(D3DCUBEMAP_FACES, const RECT*) override { return D3D_OK; }

protected:
    void* findInterface(REFIID iid) override;
};

class D3D9VolumeTexture final : public D3D9TextureResource<IDirect3DVolumeTexture9> {
public:
    explicit D3D9VolumeTexture(D3D9Device* device) : D3D9TextureResource(device) {}
    ~D3D9VolumeTexture() override;
    void GenerateMipSubLevels() override {}
    HRESULT GetLevelDesc(uint32_t level, D3DVOLUME_DESC* desc) override;
    HRESULT GetVolumeLevel(uint32_t level, IDirect3DVolume9** volume) override;
    HRESULT LockBox(uint32_t level, D3DLOCKED_BOX* locked, const D3DBOX* box, uint32_t flags) override;
    HRESULT UnlockBox(uint32_t level) override;
    HRESULT AddDirtyBox(const D3DBOX*) override { return D3D_OK; }

protected:
    void* findInterface(REFIID iid) override;
};

// A buffer of vertices or indices: a CPU copy locks hand out, and a GL buffer given its bytes at unlock.
// Draws read vertices from GL only, so a managed write-only vertex buffer drops its copy once GL has its
// bytes; a later lock reads them back from GL and keeps the copy from then on (the buffer is refilled).
template <class Interface>
class D3D9Buffer final : public D3D9Resource<Interface> {
public:
    D3D9Buffer(D3D9Device* device, uint32_t size, uint32_t usage, D3DPOOL pool, uint32_t formatOrFvf);
    ~D3D9Buffer() override;
    D3DRESOURCETYPE GetType() override;
    HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(typename std::conditional<std::is_same_v<Interface, IDirect3DVertexBuffer9>,
                                              D3DVERTEXBUFFER_DESC, D3DINDEXBUFFER_DESC>::type* desc) override;

    // Empty while the copy is dropped; length is the buffer's size either way.
    std::vector<uint8_t> bytes;
    uint32_t length;
    GLuint buffer = 0;
    bool uploaded = false;
    uint32_t usage;
    D3DPOOL pool;
    uint32_t formatOrFvf;

protected:
    void* findInterface(REFIID iid) override;

private:
    bool dropsCopy() const;
    // The copy back before a lock: zeros before the first upload, else GL's bytes.
    void restoreCopy();

    bool keepCopy_ = false;
    bool locked_ = false;
    bool readOnly_ = false;
    uint32_t dirtyBegin_ = 0;
    uint32_t dirtyEnd_ = 0;
};
using D3D9VertexBuffer = D3D9Buffer<IDirect3DVertexBuffer9>;
using D3D9IndexBuffer = D3D9Buffer<IDirect3DIndexBuffer9>;

class D3D9Query final : public D3D9Counted<IDirect3DQuery9> {
public:
    D3D9Query(D3D9Device* device, D3DQUERYTYPE type);
    ~D3D9Query() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DQUERYTYPE GetType() override { return type_; }
    uint32_t GetDataSize() override { return type_ == D3DQUERYTYPE_OCCLUSION ? 4 : 4; }
    HRESULT Issue(uint32_t flags) override;
    HRESULT GetData(void* data, uint32_t size, uint32_t flags) override;

protected:
    void* findInterface(REFIID iid) override;

private:
    D3D9DeviceHold device_;
    D3DQUERYTYPE type_;
    GLuint query_ = 0;
    bool running_ = false;
    bool issued_ = false;
};

// A vertex declaration: its elements up to the end marker, checked when made.
class D3D9VertexDeclaration final : public D3D9Counted<IDirect3DVertexDeclaration9> {
public:
    D3D9VertexDeclaration(D3D9Device* device, std::vector<D3DVERTEXELEMENT9> elements);
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, uint32_t* count) override;
    D3D9Device& device() { return *device_.get(); }

    // Without the end marker.
    const std::vector<D3DVERTEXELEMENT9> elements;
    // The fixed-function view of stream 0, valid when its elements fit an FVF layout.
    D3D9FvfLayout layout;
    // Per stream: the bytes its elements span in one vertex (0 for a stream no element reads).
    std::array<uint32_t, kD3D9MaxStreams> streamBytes{};

protected:
    void* findInterface(REFIID iid) override;

private:
    D3D9DeviceHold device_;
};

// Bytes of one element of the declaration type; 0 for a type the layer does not read.
uint32_t d3d9DeclTypeSize(uint8_t type);

class D3D9SwapChain final : public D3D9Counted<IDirect3DSwapChain9> {
public:
    // holdDevice: an additional chain, which keeps its device alive; the device's own chain does not.
    D3D9SwapChain(D3D9Device* device, const D3DPRESENT_PARAMETERS& parameters, IDirect3DSurface9* backBuffer,
                  bool holdDevice);
    HRESULT Present(const RECT* source, const RECT* dest, HWND window, const void* dirty, uint32_t flags) override;
    HRESULT GetFrontBufferData(IDirect3DSurface9* destination) override;
    HRESULT GetBackBuffer(uint32_t index, uint32_t type, IDirect3DSurface9** surface) override;
    HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* parameters) override;

    IDirect3DSurface9* backBuffer() { return backBuffer_.get(); }

protected:
    void* findInterface(REFIID iid) override;

private:
    D3D9Device* device_;
    std::unique_ptr<D3D9DeviceHold> holder_;
    D3DPRESENT_PARAMETERS parameters_;
    ComRef<IDirect3DSurface9> backBuffer_;
};
