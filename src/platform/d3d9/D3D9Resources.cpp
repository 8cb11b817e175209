#include "platform/d3d9/D3D9Resources.h"

#include "platform/d3d9/GTextureFormats.h"
#include "platform/win32/DibSection.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

bool isBlockAligned(D3DFORMAT format, const RECT& rect, const D3D9Image& image)
{
    if (!d3d9IsCompressed(format))
        return true;
    const auto aligned = [](int32_t value, uint32_t size) { return value % 4 == 0 || uint32_t(value) == size; };
    return rect.left % 4 == 0 && rect.top % 4 == 0 && aligned(rect.right, image.width) &&
           aligned(rect.bottom, image.height);
}

}  // namespace

HRESULT d3d9LockImage(D3D9Device& device, D3D9Image& image, D3DLOCKED_RECT* locked, const RECT* rect,
                      uint32_t flags, bool lockable)
{
    std::unique_lock<std::mutex> hold;
    if (image.owner)
        hold = std::unique_lock<std::mutex>(image.owner->pendingLock);
    if (!locked || image.locked || !lockable)
        return D3DERR_INVALIDCALL;
    RECT whole{0, 0, int32_t(image.width), int32_t(image.height)};
    const RECT area = rect ? *rect : whole;
    if (area.left < 0 || area.top < 0 || area.left >= area.right || area.top >= area.bottom ||
        uint32_t(area.right) > image.width || uint32_t(area.bottom) > image.height ||
        !isBlockAligned(image.format, area, image))
        return D3DERR_INVALIDCALL;
    if (flags & D3DLOCK_DISCARD) {
        if (!image.cpuValid)
            image.cpu.assign(size_t(image.bytes()), 0);
        image.cpuValid = true;
    } else if (!device.readImage(image)) {
        return D3DERR_INVALIDCALL;
    }
    const uint32_t pitch = image.pitch();
    size_t offset = 0;
    if (d3d9IsCompressed(image.format)) {
        offset = size_t(area.top / 4) * pitch + size_t(area.left / 4) * (image.format == D3DFMT_DXT1 ? 8 : 16);
    } else {
        offset = size_t(area.top) * pitch + size_t(area.left) * (textureFormatBits(image.format) / 8);
    }
    locked->Pitch = int32_t(pitch);
    locked->pBits = image.cpu.data() + offset;
    image.locked = true;
    image.lockReadOnly = (flags & D3DLOCK_READONLY) != 0;
    return D3D_OK;
}

HRESULT d3d9UnlockImage(D3D9Device& device, D3D9Image& image, uint32_t)
{
    std::unique_lock<std::mutex> hold;
    if (image.owner)
        hold = std::unique_lock<std::mutex>(image.owner->pendingLock);
    if (!image.locked)
        return D3DERR_INVALIDCALL;
    image.locked = false;
    if (!image.lockReadOnly && image.gpu) {
        device.uploadImage(image);
        if (image.owner)
            image.owner->levelsFilled(device);
    }
    return D3D_OK;
}

D3D9Surface::D3D9Surface(D3D9Device* device, D3DPOOL pool, uint32_t usage, bool lockable)
    : D3D9Resource(device), pool(pool), usage(usage), lockable(lockable), image_(&owned),
      counted_(pool == D3DPOOL_DEFAULT)
{
    if (counted_)
        ++device->defaultPoolObjects;
}

void D3D9Surface::uncount()
{
    if (std::exchange(counted_, false))
        --device().defaultPoolObjects;
}

D3D9Surface::D3D9Surface(D3D9Device* device, IUnknown* container, D3D9TextureBase* texture, D3D9Image* image)
    : D3D9Resource(device), pool(texture->pool), usage(texture->usage),
      lockable(texture->pool != D3DPOOL_DEFAULT || (texture->usage & D3DUSAGE_DYNAMIC) != 0 ||
               (texture->usage & D3DUSAGE_RENDERTARGET) != 0),
      image_(image)
{
    container_.assign(container);
}

D3D9Surface::~D3D9Surface()
{
    if (dc_)
        ReleaseDC(dc_);
    if (!container_) {
        if (owned.texture)
            device().deleteTexture(owned.texture);
        if (owned.renderbuffer)
            device().deleteRenderbuffer(owned.renderbuffer);
        uncount();
    }
}

void* D3D9Surface::findInterface(REFIID iid)
{
    return iid == IID_IDirect3DSurface9 ? static_cast<IDirect3DSurface9*>(this) : nullptr;
}

HRESULT D3D9Surface::GetDesc(D3DSURFACE_DESC* desc)
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = D3DSURFACE_DESC{image_->format, D3DRTYPE_SURFACE, usage, pool, multiSample, multiSampleQuality,
                            image_->width, image_->height};
    return D3D_OK;
}

HRESULT D3D9Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags)
{
    D3D9Args args(device().recording());
    args.rect("rect", rect).hex("flags", flags);
    HRESULT answered = 0;
    if (device().answer("LockRect", args.str(), answered))
        return device().logged("LockRect", args, answered);
    if (lockable && d3d9IsDepthFormat(image_->format) && !readDepthForLock(flags))
        return device().logged("LockRect", args, D3DERR_INVALIDCALL);
    return device().logged("LockRect", args, d3d9LockImage(device(), *image_, locked, rect, flags, lockable));
}

bool D3D9Surface::readDepthForLock(uint32_t flags)
{
    // Depth is read at each lock and nothing written into it goes back: a lock must be read-only.
    if ((flags & D3DLOCK_READONLY) == 0 || image_->locked)
        return false;
    std::vector<float> depth;
    uint32_t width = 0;
    uint32_t height = 0;
    if (FAILED(device().readDepth(this, depth, width, height)) || width != image_->width ||
        height != image_->height)
        return false;
    if (image_->format != D3DFMT_D32F_LOCKABLE || image_->bytes() < depth.size() * sizeof(float))
        return false;
    image_->cpu.assign(size_t(image_->bytes()), 0);
    std::memcpy(image_->cpu.data(), depth.data(), depth.size() * sizeof(float));
    image_->cpuValid = true;
    return true;
}

HRESULT D3D9Surface::UnlockRect()
{
    const HRESULT result = d3d9UnlockImage(device(), *image_, 0);
    // The next lock of a depth surface reads it again.
    if (d3d9IsDepthFormat(image_->format))
        image_->cpuValid = false;
    return device().logged("UnlockRect", D3D9Args(device().recording()), result);
}

HRESULT D3D9Surface::GetDC(HDC* dc)
{
    if (!dc || dc_ || (image_->format != D3DFMT_X8R8G8B8 && image_->format != D3DFMT_A8R8G8B8))
        return D3DERR_INVALIDCALL;
    D3DLOCKED_RECT locked{};
    const HRESULT lock = d3d9LockImage(device(), *image_, &locked, nullptr, 0, true);
    if (FAILED(lock))
        return lock;
    BITMAPINFO info{};
    info.bmiHeader.biWidth = int32_t(image_->width);
    info.bmiHeader.biHeight = -int32_t(image_->height);
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = dc_ ? CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (!bitmap_) {
        if (dc_)
            DeleteDC(dc_);
        dc_ = nullptr;
        image_->locked = false;
        return E_OUTOFMEMORY;
    }
    std::memcpy(bits, locked.pBits, size_t(image_->bytes()));
    previous_ = SelectObject(dc_, bitmap_);
    *dc = dc_;
    return D3D_OK;
}

HRESULT D3D9Surface::ReleaseDC(HDC dc)
{
    if (!dc_ || dc != dc_)
        return D3DERR_INVALIDCALL;
    std::memcpy(image_->cpu.data(), bitmap_->bits.data(), std::min(image_->cpu.size(), bitmap_->bits.size()));
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
    dc_ = nullptr;
    bitmap_ = nullptr;
    return d3d9UnlockImage(device(), *image_, 0);
}

HRESULT D3D9Surface::GetContainer(REFIID iid, void** container)
{
    if (!container)
        return D3DERR_INVALIDCALL;
    *container = nullptr;
    return container_ ? container_.get()->QueryInterface(iid, container) : E_NOINTERFACE;
}

void D3D9TextureBase::levelsFilled(D3D9Device& device)
{
    if (!texture || !device.useGl())
        return;
    uint32_t filled = 0;
    while (filled < levels) {
        bool all = true;
        for (uint32_t face = 0; face < faces; ++face)
            all = all && image(face, filled).gpuFilled;
        if (!all)
            break;
        ++filled;
    }
    const D3D9GlCalls& gl = device.gl();
    device.bindForUpload(bindTarget, texture);
    if ((usage & D3DUSAGE_AUTOGENMIPMAP) && filled > 0 && !d3d9IsCompressed(format)) {
        gl.GenerateMipmap(bindTarget);
        gl.TexParameteri(bindTarget, GL_TEXTURE_MAX_LEVEL, 1000);
        return;
    }
    gl.TexParameteri(bindTarget, GL_TEXTURE_MAX_LEVEL, filled > 0 ? GLint(filled - 1) : 0);
}

namespace {

HRESULT surfaceOf(D3D9Device& device, IUnknown* container, D3D9TextureBase& texture, uint32_t face, uint32_t level,
                  IDirect3DSurface9** surface)
{
    if (!surface || level >= texture.levels || face >= texture.faces)
        return D3DERR_INVALIDCALL;
    *surface = new D3D9Surface(&device, container, &texture, &texture.image(face, level));
    return D3D_OK;
}

void textureGone(D3D9Device& device, D3D9TextureBase& texture)
{
    if (texture.texture)
        device.deleteTexture(texture.texture);
    if (texture.pool == D3DPOOL_DEFAULT)
        --device.defaultPoolObjects;
}

bool lockableTexture(const D3D9TextureBase& texture)
{
    return texture.pool != D3DPOOL_DEFAULT || (texture.usage & D3DUSAGE_DYNAMIC) != 0;
}

void describe(const D3D9TextureBase& texture, const D3D9Image& image, D3DSURFACE_DESC* desc)
{
    *desc = D3DSURFACE_DESC{image.format, D3DRTYPE_SURFACE, texture.usage, texture.pool, 0, 0, image.width,
                            image.height};
}

}  // namespace

D3D9Texture::~D3D9Texture()
{
    textureGone(device(), *this);
}

void* D3D9Texture::findInterface(REFIID iid)
{
    if (iid == IID_IDirect3DTexture9 || iid == IID_IDirect3DBaseTexture9)
        return static_cast<IDirect3DTexture9*>(this);
    return nullptr;
}

void D3D9Texture::GenerateMipSubLevels()
{
    levelsFilled(device());
}

HRESULT D3D9Texture::GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc)
{
    if (!desc || level >= levels)
        return D3DERR_INVALIDCALL;
    describe(*this, image(0, level), desc);
    return D3D_OK;
}

HRESULT D3D9Texture::GetSurfaceLevel(uint32_t level, IDirect3DSurface9** surface)
{
    return surfaceOf(device(), static_cast<IDirect3DTexture9*>(this), *this, 0, level, surface);
}

HRESULT D3D9Texture::LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags)
{
    D3D9Args args(device().recording());
    args("level", level).rect("rect", rect).hex("flags", flags);
    HRESULT answered = 0;
    if (device().answer("LockRect", args.str(), answered))
        return device().logged("LockRect", args, answered);
    if (level >= levels)
        return device().logged("LockRect", args, D3DERR_INVALIDCALL);
    return device().logged("LockRect", args,
                           d3d9LockImage(device(), image(0, level), locked, rect, flags, lockableTexture(*this)));
}

HRESULT D3D9Texture::UnlockRect(uint32_t level)
{
    D3D9Args args(device().recording());
    args("level", level);
    if (level >= levels)
        return device().logged("UnlockRect", args, D3DERR_INVALIDCALL);
    return device().logged("UnlockRect", args, d3d9UnlockImage(device(), image(0, level), 0));
}

D3D9CubeTexture::~D3D9CubeTexture()
{
    textureGone(device(), *this);
}

void* D3D9CubeTexture::findInterface(REFIID iid)
{
    if (iid == IID_IDirect3DCubeTexture9 || iid == IID_IDirect3DBaseTexture9)
        return static_cast<IDirect3DCubeTexture9*>(this);
    return nullptr;
}

void D3D9CubeTexture::GenerateMipSubLevels()
{
    levelsFilled(device());
}

HRESULT D3D9CubeTexture::GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc)
{
    if (!desc || level >= levels)
        return D3DERR_INVALIDCALL;
    describe(*this, image(0, level), desc);
    return D3D_OK;
}

HRESULT D3D9CubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, uint32_t level, IDirect3DSurface9** surface)
{
    return surfaceOf(device(), static_cast<IDirect3DCubeTexture9*>(this), *this, face, level, surface);
}

HRESULT D3D9CubeTexture::LockRect(D3DCUBEMAP_FACES face, uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect,
                                  uint32_t flags)
{
    if (face >= faces || level >= levels)
        return D3DERR_INVALIDCALL;
    return d3d9LockImage(device(), image(face, level), locked, rect, flags, lockableTexture(*this));
}

HRESULT D3D9CubeTexture::UnlockRect(D3DCUBEMAP_FACES face, uint32_t level)
{
    if (face >= faces || level >= levels)
        return D3DERR_INVALIDCALL;
    return d3d9UnlockImage(device(), image(face, level), 0);
}

namespace {

// A level of a volume texture as its own object.
class D3D9Volume final : public D3D9Counted<IDirect3DVolume9> {
public:
    D3D9Volume(D3D9VolumeTexture* texture, uint32_t level) : texture_(texture), level_(level)
    {
        holder_.assign(static_cast<IDirect3DVolumeTexture9*>(texture));
    }
    HRESULT GetDevice(IDirect3DDevice9** device) override { return texture_->GetDevice(device); }
    HRESULT GetDesc(D3DVOLUME_DESC* desc) override { return texture_->GetLevelDesc(level_, desc); }
    HRESULT LockBox(D3DLOCKED_BOX* locked, const D3DBOX* box, uint32_t flags) override
    {
        return texture_->LockBox(level_, locked, box, flags);
    }
    HRESULT UnlockBox() override { return texture_->UnlockBox(level_); }

protected:
    void* findInterface(REFIID) override { return nullptr; }

private:
    ComRef<IDirect3DVolumeTexture9> holder_;
    D3D9VolumeTexture* texture_;
    uint32_t level_;
};

}  // namespace

D3D9VolumeTexture::~D3D9VolumeTexture()
{
    textureGone(device(), *this);
}

void* D3D9VolumeTexture::findInterface(REFIID iid)
{
    if (iid == IID_IDirect3DVolumeTexture9 || iid == IID_IDirect3DBaseTexture9)
        return static_cast<IDirect3DVolumeTexture9*>(this);
    return nullptr;
}

HRESULT D3D9VolumeTexture::GetLevelDesc(uint32_t level, D3DVOLUME_DESC* desc)
{
    if (!desc || level >= levels)
        return D3DERR_INVALIDCALL;
    const D3D9Image& level0 = image(0, level);
    *desc = D3DVOLUME_DESC{format, D3DRTYPE_VOLUME, usage, pool, level0.width, level0.height, level0.depth};
    return D3D_OK;
}

HRESULT D3D9VolumeTexture::GetVolumeLevel(uint32_t level, IDirect3DVolume9** volume)
{
    if (!volume || level >= levels)
        return D3DERR_INVALIDCALL;
    *volume = new D3D9Volume(this, level);
    return D3D_OK;
}

HRESULT D3D9VolumeTexture::LockBox(uint32_t level, D3DLOCKED_BOX* locked, const D3DBOX* box, uint32_t flags)
{
    if (!locked || level >= levels)
        return D3DERR_INVALIDCALL;
    D3D9Image& target = image(0, level);
    const D3DBOX whole{0, 0, target.width, target.height, 0, target.depth};
    const D3DBOX area = box ? *box : whole;
    if (area.Left >= area.Right || area.Top >= area.Bottom || area.Front >= area.Back || area.Right > target.width ||
        area.Bottom > target.height || area.Back > target.depth || target.locked || !lockableTexture(*this))
        return D3DERR_INVALIDCALL;
    if (!device().readImage(target))
        return D3DERR_INVALIDCALL;
    const uint32_t pitch = target.pitch();
    const uint32_t slice = pitch * target.rows();
    const uint32_t rowOffset = d3d9IsCompressed(format)
                                   ? (area.Top / 4) * pitch + (area.Left / 4) * (format == D3DFMT_DXT1 ? 8 : 16)
                                   : area.Top * pitch + area.Left * (textureFormatBits(format) / 8);
    locked->RowPitch = int32_t(pitch);
    locked->SlicePitch = int32_t(slice);
    locked->pBits = target.cpu.data() + size_t(area.Front) * slice + rowOffset;
    target.locked = true;
    target.lockReadOnly = (flags & D3DLOCK_READONLY) != 0;
    return D3D_OK;
}

HRESULT D3D9VolumeTexture::UnlockBox(uint32_t level)
{
    if (level >= levels)
        return D3DERR_INVALIDCALL;
    return d3d9UnlockImage(device(), image(0, level), 0);
}

template <class Interface>
D3D9Buffer<Interface>::D3D9Buffer(D3D9Device* device, uint32_t size, uint32_t usage, D3DPOOL pool,
                                  uint32_t formatOrFvf)
    : D3D9Resource<Interface>(device), length(size), usage(usage), pool(pool), formatOrFvf(formatOrFvf)
{
    // A copy that goes at the first unlock is made at the first lock.
    if (!dropsCopy())
        bytes.assign(size, 0);
    if (pool == D3DPOOL_DEFAULT)
        ++device->defaultPoolObjects;
}

template <class Interface>
D3D9Buffer<Interface>::~D3D9Buffer()
{
    if (buffer)
        this->device().deleteBuffer(buffer);
    if (pool == D3DPOOL_DEFAULT)
        --this->device().defaultPoolObjects;
}

template <class Interface>
D3DRESOURCETYPE D3D9Buffer<Interface>::GetType()
{
    return std::is_same_v<Interface, IDirect3DVertexBuffer9> ? D3DRTYPE_VERTEXBUFFER : D3DRTYPE_INDEXBUFFER;
}

template <class Interface>
void* D3D9Buffer<Interface>::findInterface(REFIID)
{
    return nullptr;
}

template <class Interface>
bool D3D9Buffer<Interface>::dropsCopy() const
{
    return std::is_same_v<Interface, IDirect3DVertexBuffer9> && pool == D3DPOOL_MANAGED &&
           (usage & D3DUSAGE_WRITEONLY) != 0 && (usage & D3DUSAGE_DYNAMIC) == 0 && !keepCopy_;
}

template <class Interface>
void D3D9Buffer<Interface>::restoreCopy()
{
    bytes.assign(length, 0);
    if (!uploaded || !buffer || !this->device().useGl())
        return;
    const D3D9GlCalls& gl = this->device().gl();
    gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
    gl.GetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(length), bytes.data());
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    keepCopy_ = true;
}

template <class Interface>
HRESULT D3D9Buffer<Interface>::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags)
{
    D3D9Args args(this->device().recording());
    args("offset", offset)("size", size).hex("flags", flags);
    HRESULT answered = 0;
    if (this->device().answer("Lock", args.str(), answered))
        return this->device().logged("Lock", args, answered);
    const uint64_t end = size == 0 ? length : uint64_t(offset) + size;
    if (!data || end > length || offset > length)
        return this->device().logged("Lock", args, D3DERR_INVALIDCALL);
    if (bytes.size() != length)
        restoreCopy();
    *data = bytes.data() + offset;
    if (!(flags & D3DLOCK_READONLY)) {
        dirtyBegin_ = locked_ && !readOnly_ ? std::min(dirtyBegin_, offset) : offset;
        dirtyEnd_ = locked_ && !readOnly_ ? std::max(dirtyEnd_, uint32_t(end)) : uint32_t(end);
        readOnly_ = false;
    } else if (!locked_) {
        readOnly_ = true;
    }
    locked_ = true;
    return this->device().logged("Lock", args, D3D_OK);
}

template <class Interface>
HRESULT D3D9Buffer<Interface>::Unlock()
{
    D3D9Args args(this->device().recording());
    if (!locked_)
        return this->device().logged("Unlock", args, D3DERR_INVALIDCALL);
    locked_ = false;
    // Vertices and indices both go to GL; draws check indices against the CPU copy first. Any target
    // fills a GL buffer, and the array target leaves the element binding of the draw state alone.
    if (!readOnly_ && dirtyEnd_ > dirtyBegin_ && this->device().useGl()) {
        const D3D9GlCalls& gl = this->device().gl();
        const GLenum target = GL_ARRAY_BUFFER;
        if (!buffer)
            buffer = this->device().newBuffer();
        gl.BindBuffer(target, buffer);
        if (!uploaded) {
            // The store is made with the buffer's bytes, never empty.
            gl.BufferData(target, GLsizeiptr(bytes.size()), bytes.data(),
                          (usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
            uploaded = true;
        } else {
            gl.BufferSubData(target, dirtyBegin_, dirtyEnd_ - dirtyBegin_, bytes.data() + dirtyBegin_);
        }
        gl.BindBuffer(target, 0);
        if (dropsCopy())
            std::vector<uint8_t>().swap(bytes);
    }
    return this->device().logged("Unlock", args, D3D_OK);
}

template <class Interface>
HRESULT D3D9Buffer<Interface>::GetDesc(
    typename std::conditional<std::is_same_v<Interface, IDirect3DVertexBuffer9>, D3DVERTEXBUFFER_DESC,
                              D3DINDEXBUFFER_DESC>::type* desc)
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    if constexpr (std::is_same_v<Interface, IDirect3DVertexBuffer9>) {
        *desc = D3DVERTEXBUFFER_DESC{D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, length, formatOrFvf};
    } else {
        *desc = D3DINDEXBUFFER_DESC{formatOrFvf, D3DRTYPE_INDEXBUFFER, usage, pool, length};
    }
    return D3D_OK;
}

template class D3D9Buffer<IDirect3DVertexBuffer9>;
template class D3D9Buffer<IDirect3DIndexBuffer9>;

D3D9Query::D3D9Query(D3D9Device* device, D3DQUERYTYPE type) : device_(device), type_(type) {}

D3D9Query::~D3D9Query()
{
    if (query_)
        device_.get()->deleteQuery(query_);
}

void* D3D9Query::findInterface(REFIID)
{
    return nullptr;
}

HRESULT D3D9Query::GetDevice(IDirect3DDevice9** device)
{
    if (!device)
        return D3DERR_INVALIDCALL;
    device_.get()->AddRef();
    *device = device_.get();
    return D3D_OK;
}

HRESULT D3D9Query::Issue(uint32_t flags)
{
    D3D9Device& device = *device_.get();
    D3D9Args args(device.recording());
    args("type", type_).hex("flags", flags);
    if (type_ == D3DQUERYTYPE_OCCLUSION && device.useGl()) {
        const D3D9GlCalls& gl = device.gl();
        if (!query_)
            query_ = device.newQuery();
        if ((flags & D3DISSUE_BEGIN) && !running_) {
            gl.BeginQuery(GL_SAMPLES_PASSED, query_);
            running_ = true;
        } else if ((flags & D3DISSUE_END) && running_) {
            gl.EndQuery(GL_SAMPLES_PASSED);
            running_ = false;
        }
    }
    issued_ = (flags & D3DISSUE_END) != 0 || issued_;
    return device.logged("Issue", args, D3D_OK);
}

HRESULT D3D9Query::GetData(void* data, uint32_t size, uint32_t flags)
{
    D3D9Device& device = *device_.get();
    D3D9Args args(device.recording());
    args("type", type_)("size", size).hex("flags", flags);
    HRESULT answered = 0;
    if (device.answer("GetData", args.str(), answered))
        return device.logged("GetData", args, answered);
    if (running_ || !issued_ || (data && size < GetDataSize()))
        return device.logged("GetData", args, D3DERR_INVALIDCALL);
    uint32_t value = type_ == D3DQUERYTYPE_EVENT ? 1 : 0;
    if (device.useGl()) {
        const D3D9GlCalls& gl = device.gl();
        if (type_ == D3DQUERYTYPE_OCCLUSION && query_) {
            GLuint available = 0;
            gl.GetQueryObjectuiv(query_, GL_QUERY_RESULT_AVAILABLE, &available);
            if (!available && !(flags & D3DGETDATA_FLUSH))
                return device.logged("GetData", args, S_FALSE);
            // A flushed query is waited for: the renderer finishes it in bounded time.
            gl.GetQueryObjectuiv(query_, GL_QUERY_RESULT, &value);
        } else if (type_ == D3DQUERYTYPE_EVENT) {
            gl.Finish();
        }
    }
    if (data)
        std::memcpy(data, &value, sizeof(value));
    return device.logged("GetData", args, D3D_OK);
}

D3D9SwapChain::D3D9SwapChain(D3D9Device* device, const D3DPRESENT_PARAMETERS& parameters,
                             IDirect3DSurface9* backBuffer, bool holdDevice)
    : device_(device), parameters_(parameters)
{
    if (holdDevice)
        holder_ = std::make_unique<D3D9DeviceHold>(device);
    backBuffer_.assign(backBuffer);
}

void* D3D9SwapChain::findInterface(REFIID iid)
{
    return iid == IID_IDirect3DSwapChain9 ? static_cast<IDirect3DSwapChain9*>(this) : nullptr;
}

HRESULT D3D9SwapChain::Present(const RECT* source, const RECT* dest, HWND window, const void* dirty, uint32_t)
{
    return device_->Present(source, dest, window, dirty);
}

HRESULT D3D9SwapChain::GetFrontBufferData(IDirect3DSurface9* destination)
{
    return device_->GetRenderTargetData(backBuffer_.get(), destination);
}

HRESULT D3D9SwapChain::GetBackBuffer(uint32_t index, uint32_t, IDirect3DSurface9** surface)
{
    if (!surface || index != 0)
        return D3DERR_INVALIDCALL;
    backBuffer_.get()->AddRef();
    *surface = backBuffer_.get();
    return D3D_OK;
}

HRESULT D3D9SwapChain::GetDisplayMode(D3DDISPLAYMODE* mode)
{
    return device_->GetDisplayMode(0, mode);
}

HRESULT D3D9SwapChain::GetDevice(IDirect3DDevice9** device)
{
    if (!device)
        return D3DERR_INVALIDCALL;
    device_->AddRef();
    *device = device_;
    return D3D_OK;
}

HRESULT D3D9SwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* parameters)
{
    if (!parameters)
        return D3DERR_INVALIDCALL;
    *parameters = parameters_;
    return D3D_OK;
}
