/*
 * Runs the device itself: its lifetime, its GL context, its memory budget, its swap chain and
 * default states, and the making of surfaces, textures and buffers. Construction is followed by
 * initialize, which builds the swap chain that the state defaults depend on. An image can live
 * both in a CPU copy and in GL; cpuValid, gpuFilled and uploadPending say which side holds the
 * pixels. GL work is gated by useGl, and uploads and texture deletions that find no usable context
 * are queued until one is current. Changes to GL bindings made here set dirty flags so that they
 * are set up again.
 */
#include "platform/d3d9/D3D9Resources.h"

#include "platform/d3d9/GTextureFormats.h"
#include "platform/win32/Window.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

D3DMATRIX identity()
{
    D3DMATRIX m{};
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

// Render states are 32-bit words, and float states travel in them as their bit pattern: 1.0f is
// stored as 0x3F800000. Copying the bytes avoids an aliasing cast.
uint32_t floatBits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Counts the halvings of the longest side down to 1, level 0 included: 256 x 64 gives 9 levels,
// and 5 x 5 gives 3 (5, 2, 1).
uint32_t levelCount(uint32_t width, uint32_t height, uint32_t depth)
{
    uint32_t levels = 1;
    for (uint32_t side = std::max({width, height, depth}); side > 1; side /= 2)
        ++levels;
    return levels;
}

}  // namespace

// Returns the booked bytes to the device, so the device must still exist when a filled charge
// dies. A charge without a device has nothing to return.
D3D9Charge::~D3D9Charge()
{
    if (device_)
        device_->refund(video_, bytes_);
}

// Books the bytes and remembers them only on success, so after a refusal the destructor does not
// refund a sum that was never taken. Call it on an empty charge: the fields are overwritten
// without refunding what they held.
HRESULT D3D9Charge::take(D3D9Device* device, D3DPOOL pool, uint64_t bytes)
{
    const HRESULT result = device->charge(pool, bytes);
    if (SUCCEEDED(result)) {
        device_ = device;
        video_ = pool == D3DPOOL_DEFAULT || pool == D3DPOOL_MANAGED;
        bytes_ = bytes;
    }
    return result;
}

// Refunds its own sum, then takes over the other's. Emptying the other's device pointer is what
// keeps the same bytes from being refunded twice.
void D3D9Charge::moveFrom(D3D9Charge& other)
{
    if (device_)
        device_->refund(video_, bytes_);
    device_ = std::exchange(other.device_, nullptr);
    video_ = other.video_;
    bytes_ = std::exchange(other.bytes_, 0);
}

// The cast gives null both for a null pointer and for an object that is not a D3D9Device, and the
// d3d9 helper functions below build on that: they do nothing, or return an empty result, for a
// foreign device.
D3D9Device* d3d9DeviceOf(IDirect3DDevice9* device)
{
    return dynamic_cast<D3D9Device*>(device);
}

// The pointer refers to an image reached through the surface and takes no reference, so the caller
// has to keep the surface alive while using it.
D3D9Image* d3d9ImageOf(IDirect3DSurface9* surface)
{
    D3D9Surface* own = dynamic_cast<D3D9Surface*>(surface);
    return own ? &own->image() : nullptr;
}

D3D9TextureBase* d3d9TextureOf(IDirect3DBaseTexture9* texture)
{
    return dynamic_cast<D3D9TextureBase*>(texture);
}

// Besides foreign objects this also turns away a texture made by another device, whose GL names
// and memory charge belong there.
D3D9TextureBase* D3D9Device::mineTexture(IDirect3DBaseTexture9* texture)
{
    D3D9TextureBase* own = d3d9TextureOf(texture);
    return own && own->ownerDevice == this ? own : nullptr;
}

void d3d9ReleaseContext(IDirect3DDevice9* device)
{
    if (D3D9Device* own = d3d9DeviceOf(device); own && own->glContext())
        own->glContext()->release();
}

bool d3d9MakeGlCurrent(IDirect3DDevice9* device)
{
    D3D9Device* own = d3d9DeviceOf(device);
    return own != nullptr && own->useGl();
}

void d3d9SetGlProgram(IDirect3DDevice9* device, uint32_t program)
{
    if (D3D9Device* own = d3d9DeviceOf(device))
        own->setGlProgram(program);
}

void d3d9LoseDevice(IDirect3DDevice9* device)
{
    if (D3D9Device* own = d3d9DeviceOf(device))
        own->loseDevice();
}

D3D9CursorImage d3d9CursorImage(IDirect3DDevice9* device)
{
    D3D9Device* own = d3d9DeviceOf(device);
    return own ? own->cursor() : D3D9CursorImage{};
}

// Only sizes the register files and stores what it is given; surfaces and GL objects come later in
// initialize, which can report failure.
D3D9Device::D3D9Device(D3D9Object* direct3d, std::unique_ptr<D3D9GlContext> gl, std::shared_ptr<D3D9CallLog> log,
                       const D3DCAPS9& caps, uint64_t memoryBytes)
    : gl_(std::move(gl)), log_(std::move(log)), caps_(caps), memoryLimit_(memoryBytes)
{
    direct3d_.assign(direct3d);
    // Register files as the caps' shader versions give them: none without shaders.
    const bool vertexShaders = (caps.VertexShaderVersion & 0xFFFF) != 0;
    // The low 16 bits of a shader version hold major and minor, so zero means no shaders. The
    // major number sits in bits 8 to 15: 0xFFFF0300 gives 3, hence 224 float registers of four
    // components, 896 floats.
    const bool pixelShaders = (caps.PixelShaderVersion & 0xFFFF) != 0;
    const bool pixel3 = (caps.PixelShaderVersion >> 8 & 0xFF) >= 3;
    vertexFloats_.resize(size_t(vertexShaders ? caps.MaxVertexShaderConst : 0) * 4);
    vertexInts_.resize(vertexShaders ? 16 * 4 : 0);
    vertexBools_.resize(vertexShaders ? 16 : 0);
    pixelFloats_.resize(size_t(pixelShaders ? (pixel3 ? 224 : 32) : 0) * 4);
    pixelInts_.resize(pixelShaders ? 16 * 4 : 0);
    pixelBools_.resize(pixelShaders ? 16 : 0);
}

// The device has two counts, external_ for the caller and internal_ for uses within the
// implementation. When the caller's last reference goes, bound objects are let go, and the hold
// around unbindAll keeps a releaseInternal call made from there from deleting the device halfway
// through. The last line then drops that hold.
uint32_t D3D9Device::Release()
{
    const uint32_t left = --external_;
    if (left == 0) {
        holdInternal();
        unbindAll();
        releaseInternal();
    }
    return left;
}

// The object is deleted only when both counts are at zero, so a device the caller has released
// lives on while something internal still needs it.
void D3D9Device::releaseInternal()
{
    if (--internal_ == 0 && external_.load() == 0)
        delete this;
}

// Runs both from Release and from the destructor; a second run finds the references already empty.
// direct3d_ is left alone, since later calls such as logged still go through it.
void D3D9Device::unbindAll()
{
    for (auto& texture : textures_)
        texture.reset();
    for (auto& target : renderTargets_)
        target.reset();
    depthStencil_.reset();
    autoDepth_.reset();
    swapChain_.reset();
    for (D3D9Stream& stream : streams_)
        stream.buffer.reset();
    declaration_.reset();
    indices_.reset();
    vertexShader_.reset();
    pixelShader_.reset();
}

// Bound objects go first, while gl_ still exists for them to delete their GL names with. The
// device's own names follow, and only if the context can be made current here. Calling useGl also
// clears textures still waiting in the orphan queue, and the context is released last.
D3D9Device::~D3D9Device()
{
    unbindAll();
    if (useGl()) {
        const D3D9GlCalls& gl = this->gl();
        if (framebuffer_)
            gl.DeleteFramebuffers(1, &framebuffer_);
        if (readFramebuffer_)
            gl.DeleteFramebuffers(1, &readFramebuffer_);
        gl.DeleteSamplers(GLsizei(samplers_.size()), samplers_.data());
        if (white_)
            gl.DeleteTextures(1, &white_);
        for (const auto& [shaders, program] : programs_)
            gl.DeleteProgram(program);
        for (GLuint buffer : constantBuffers_)
            if (buffer)
                gl.DeleteBuffers(1, &buffer);
        gl_->release();
    }
}

void* D3D9Device::findInterface(REFIID iid)
{
    // One pointer can answer both IIDs because IDirect3DDevice9Ex extends IDirect3DDevice9.
    if (iid == IID_IDirect3DDevice9 || iid == IID_IDirect3DDevice9Ex)
        return static_cast<IDirect3DDevice9Ex*>(this);
    return nullptr;
}

namespace {

// A mode of the calling thread (a movie's streaming thread beside the one holding the context).
thread_local bool tCpuOnly = false;

}  // namespace

// While the scope lives, useGl returns false on this thread and on no other. The former value is
// kept and put back, so scopes can be nested and only the outermost one lets the thread reach GL
// again.
D3D9CpuOnlyScope::D3D9CpuOnlyScope() : previous_(std::exchange(tCpuOnly, true)) {}

D3D9CpuOnlyScope::~D3D9CpuOnlyScope() { tCpuOnly = previous_; }

// The gate for GL work: true means the context is current on the calling thread and gl() may be
// used. False means the thread is in a CPU-only scope, there is no context, or it could not be
// made current; callers then queue the work or do without it.
bool D3D9Device::useGl()
{
    if (tCpuOnly || !gl_ || !gl_->makeCurrent())
        return false;
    // The queue is swapped out under the lock and deleted after it is let go, so a thread that is
    // queueing a texture never waits for a GL call.
    std::vector<GLuint> orphans;
    {
        std::lock_guard<std::mutex> hold(orphanLock_);
        orphans.swap(orphanTextures_);
    }
    if (!orphans.empty())
        gl().DeleteTextures(GLsizei(orphans.size()), orphans.data());
    return true;
}

void D3D9Device::setGlProgram(GLuint program)
{
    // Remembered even when the context is out of reach, so the chosen program is known apart from
    // GL's own state.
    glProgram_ = program;
    // Current between draws too, so that the engine's uniform calls reach it.
    if (useGl())
        gl().UseProgram(program);
}

// Sends the images that were written off the context's thread to GL. The atomic flag is tested
// first, so a texture with nothing waiting costs neither a context switch nor a lock.
void D3D9Device::finishPendingUploads(D3D9TextureBase& texture)
{
    if (!texture.uploadPending.load() || !useGl())
        return;
    std::lock_guard<std::mutex> hold(texture.pendingLock);
    // A texture made off the context's thread has no GL name yet. It has to be handed to the
    // images before the loop, because uploadImage only queues an image that has none.
    if (!texture.texture) {
        gl().GenTextures(1, &texture.texture);
        for (D3D9Image& image : texture.images)
            image.texture = texture.texture;
    }
    bool left = false;
    for (D3D9Image& image : texture.images) {
        if (!image.uploadPending)
            continue;
        // A lock still open on the streaming side: its bytes go at a later bind.
        if (image.locked) {
            left = true;
            continue;
        }
        image.uploadPending = false;
        uploadImage(image);
    }
    // Stays set if a locked image was passed over. With three levels waiting and level 1 locked,
    // levels 0 and 2 go up now and the flag brings the texture back here for level 1.
    texture.uploadPending = left;
    texture.levelsFilled(*this);
}

bool D3D9Device::answer(const char* call, const std::string& arguments, HRESULT& result)
{
    return log_ && direct3d_.get()->answer(call, arguments, result);
}

HRESULT D3D9Device::logged(const char* call, const D3D9Args& arguments, HRESULT result)
{
    return direct3d_.get()->logged(call, arguments, result);
}

// Default and managed pools draw on one counter, the other pools on a second, and each may grow to
// memoryLimit_ on its own. D3D9Charge is the holder that pairs each successful booking with a
// refund.
HRESULT D3D9Device::charge(D3DPOOL pool, uint64_t bytes)
{
    const bool video = pool == D3DPOOL_DEFAULT || pool == D3DPOOL_MANAGED;
    std::atomic<uint64_t>& used = video ? videoUsed_ : systemUsed_;
    uint64_t current = used.load();
    do {
        // Testing bytes first makes the subtraction safe from wrapping, and no sum is formed that
        // could overflow. With a limit of 100 and 70 used, 30 passes and 31 fails. If another
        // thread changes the counter in between, the exchange fails, reloads current and the test
        // runs again.
        if (bytes > memoryLimit_ || current > memoryLimit_ - bytes)
            return video ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY;
    } while (!used.compare_exchange_weak(current, current + bytes));
    return D3D_OK;
}

// Pool kind and size must match the earlier charge, since the counters are unsigned and would wrap
// below zero.
void D3D9Device::refund(bool video, uint64_t bytes)
{
    (video ? videoUsed_ : systemUsed_) -= bytes;
}

// An empty result means no cursor has been set. Otherwise the pixel pointer leads into
// cursorPixels_ and holds until SetCursorProperties succeeds again or the device goes.
D3D9CursorImage D3D9Device::cursor() const
{
    if (cursorPixels_.empty())
        return {};
    return {cursorWidth_, cursorHeight_, cursorHotX_, cursorHotY_, cursorPixels_.data()};
}

// Borrows the last texture unit and leaves the texture bound there, which the texture calls that
// follow in the callers need. Whatever that unit held is displaced, so samplersDirty_ has the
// bindings set again.
void D3D9Device::bindForUpload(GLenum target, GLuint texture)
{
    const D3D9GlCalls& gl = this->gl();
    gl.ActiveTexture(GL_TEXTURE0 + kD3DMaxSamplers - 1);
    gl.BindTexture(target, texture);
    samplersDirty_ = true;
}

// Brings the image's pixels into image.cpu. An image that was never filled reads as zeros and
// succeeds. If GL holds pixels that cannot be fetched, the copy is zeroed too, but the result is
// false and cpuValid stays false, so a later call tries again.
bool D3D9Device::readImage(D3D9Image& image)
{
    if (image.cpuValid)
        return true;
    if (image.samples > 0 && image.gpuFilled && useGl() && !d3d9GlFormat(image.format).depth) {
        // A multisampled target reads back resolved, through an image of one sample.
        D3D9Image resolved;
        resolved.format = image.format;
        resolved.width = image.width;
        resolved.height = image.height;
        resolved.gpu = true;
        allocateTarget(resolved);
        // The inner call cannot recurse further, since resolved has no samples and takes the plain
        // path. The temporary texture is deleted before the result is looked at, so a failure does
        // not leak it.
        const bool read = resolveImage(image, resolved) && readImage(resolved);
        deleteTexture(resolved.texture);
        if (!read)
            return false;
        image.cpu = std::move(resolved.cpu);
        image.cpuValid = true;
        return true;
    }
    if (image.gpu && image.gpuFilled) {
        if (!readGlStore(image, image.cpu)) {
            image.cpu.assign(size_t(image.bytes()), 0);
            return false;
        }
    } else {
        image.cpu.assign(size_t(image.bytes()), 0);
    }
    image.cpuValid = true;
    return true;
}

// Copies the GL pixels into a buffer of the caller's choice and leaves the image's own flags
// alone; readImage sets cpuValid itself. Renderbuffers and multisampled images are refused because
// the texture read calls cannot reach them.
bool D3D9Device::readGlStore(const D3D9Image& image, std::vector<uint8_t>& bytes)
{
    if (!image.gpu || !image.gpuFilled || image.samples > 0 || image.renderbuffer || !useGl())
        return false;
    // A buffer of the right size is read over as it is: the store fills every byte of it.
    if (bytes.size() != size_t(image.bytes()))
        bytes.assign(size_t(image.bytes()), 0);
    const D3D9GlFormat format = d3d9GlFormat(image.format);
    const D3D9GlCalls& gl = this->gl();
    bindForUpload(image.bindTarget, image.texture);
    if (format.compressed)
        gl.GetCompressedTexImage(image.imageTarget, image.level, bytes.data());
    else
        gl.GetTexImage(image.imageTarget, image.level, format.format, format.type, bytes.data());
    return true;
}

// Copies image.cpu to GL. The data pointer is handed over as it is, so the CPU copy must already
// hold image.bytes() bytes. Images that are not kept in GL are ignored.
void D3D9Device::uploadImage(D3D9Image& image)
{
    if (!image.gpu)
        return;
    if (!image.texture || !useGl()) {
        // Off the context's thread the bytes wait for the texture's next bind.
        if (hasGl() && image.owner && image.cpuValid) {
            image.uploadPending = true;
            image.owner->uploadPending = true;
        }
        return;
    }
    const D3D9GlFormat format = d3d9GlFormat(image.format);
    const D3D9GlCalls& gl = this->gl();
    bindForUpload(image.bindTarget, image.texture);
    const void* bytes = image.cpu.data();
    // The branches differ in whether storage is made anew. Volume and compressed images are
    // specified afresh each time; a plain 2D image gets its storage with TexImage2D once and
    // afterwards, with gpuFilled set, is only overwritten through TexSubImage2D.
    if (image.bindTarget == GL_TEXTURE_3D) {
        gl.TexImage3D(GL_TEXTURE_3D, image.level, GLint(format.internalFormat), GLsizei(image.width),
                      GLsizei(image.height), GLsizei(image.depth), 0, format.format, format.type, bytes);
    } else if (format.compressed) {
        gl.CompressedTexImage2D(image.imageTarget, image.level, format.internalFormat, GLsizei(image.width),
                                GLsizei(image.height), 0, GLsizei(image.bytes()), bytes);
    } else if (image.gpuFilled) {
        gl.TexSubImage2D(image.imageTarget, image.level, 0, 0, GLsizei(image.width), GLsizei(image.height),
                         format.format, format.type, bytes);
    } else {
        gl.TexImage2D(image.imageTarget, image.level, GLint(format.internalFormat), GLsizei(image.width),
                      GLsizei(image.height), 0, format.format, format.type, bytes);
    }
    image.gpuFilled = true;
}

// Gives a render target or depth image its GL storage without any pixels, so its contents are
// undefined until something draws to it. gpuFilled is set even if no context is at hand.
void D3D9Device::allocateTarget(D3D9Image& image)
{
    image.gpuFilled = true;
    if (!useGl())
        return;
    const D3D9GlFormat format = d3d9GlFormat(image.format);
    const D3D9GlCalls& gl = this->gl();
    // Depth and multisampled surfaces that stand alone become renderbuffers. A depth texture
    // arrives here with its GL name already made by finishTexture and so stays a texture that can
    // be sampled.
    if ((format.depth || image.samples > 0) && !image.texture) {
        gl.GenRenderbuffers(1, &image.renderbuffer);
        gl.BindRenderbuffer(GL_RENDERBUFFER, image.renderbuffer);
        if (image.samples > 0)
            gl.RenderbufferStorageMultisample(GL_RENDERBUFFER, image.samples, format.internalFormat,
                                              GLsizei(image.width), GLsizei(image.height));
        else
            gl.RenderbufferStorage(GL_RENDERBUFFER, format.internalFormat, GLsizei(image.width),
                                   GLsizei(image.height));
        gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
        return;
    }
    if (!image.texture) {
        gl.GenTextures(1, &image.texture);
        image.bindTarget = image.imageTarget = GL_TEXTURE_2D;
    }
    bindForUpload(image.bindTarget, image.texture);
    gl.TexImage2D(image.imageTarget, image.level, GLint(format.internalFormat), GLsizei(image.width),
                  GLsizei(image.height), 0, format.format, format.type, nullptr);
    // GL expects a mipmapped texture to have levels far beyond 0 by default and treats it as
    // incomplete without them. Capping the range at 0 makes the single stored level enough.
    if (image.bindTarget == GL_TEXTURE_2D && image.level == 0)
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // A depth texture samples its depth values, not a comparison.
    if (format.depth)
        gl.TexParameteri(image.bindTarget, GL_TEXTURE_COMPARE_MODE, GL_NONE);
}

// The reported number of qualities is a bound, not the highest value: with 1 reported, only
// quality 0 passes.
bool D3D9Device::multiSampleAccepted(D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, uint32_t quality)
{
    if (multiSample == D3DMULTISAMPLE_NONE)
        return true;
    uint32_t qualities = 0;
    return SUCCEEDED(direct3d_.get()->CheckDeviceMultiSampleType(creation_.AdapterOrdinal, creation_.DeviceType,
                                                                 format, 1, multiSample, &qualities)) &&
           quality < qualities;
}

// Averages a multisampled renderbuffer into a texture by blitting it. Size and format must agree,
// because GL does not scale or convert freely while resolving; a mismatch returns false with
// nothing touched.
bool D3D9Device::resolveImage(D3D9Image& source, D3D9Image& destination)
{
    if (!useGl() || !source.renderbuffer || source.samples == 0 || !destination.texture || destination.samples > 0 ||
        source.width != destination.width || source.height != destination.height ||
        source.format != destination.format)
        return false;
    const RECT whole{0, 0, int32_t(source.width), int32_t(source.height)};
    blitColour(source, whole, destination, whole, false);
    destination.gpuFilled = true;
    return true;
}

// Copies a colour rectangle through two framebuffers, readFramebuffer_ for the source and
// framebuffer_ for the destination. It calls gl() without asking useGl, so the caller must have
// made the context current. The source may be a renderbuffer or a texture level, the destination
// must be a texture.
void D3D9Device::blitColour(const D3D9Image& source, const RECT& from, D3D9Image& destination, const RECT& to,
                            bool filter)
{
    const D3D9GlCalls& gl = this->gl();
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
    if (source.renderbuffer)
        gl.FramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, source.renderbuffer);
    else
        gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, source.imageTarget, source.texture,
                                source.level);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
    gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, destination.imageTarget, destination.texture,
                            destination.level);
    // framebuffer_ may still carry other targets and a depth buffer. They are detached, since a
    // leftover with another sample count would make the framebuffer incomplete and the blit would
    // fail.
    for (GLenum attachment = GL_COLOR_ATTACHMENT1; attachment <= GL_COLOR_ATTACHMENT3; ++attachment)
        gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachment, GL_TEXTURE_2D, 0, 0);
    gl.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    const GLenum drawBuffer = GL_COLOR_ATTACHMENT0;
    gl.DrawBuffers(1, &drawBuffer);
    // The scissor test also clips blits, so it has to be off here; rasterDirty_ below has it
    // restored.
    gl.Disable(GL_SCISSOR_TEST);
    gl.BlitFramebuffer(from.left, from.top, from.right, from.bottom, to.left, to.top, to.right, to.bottom,
                       GL_COLOR_BUFFER_BIT, filter ? GL_LINEAR : GL_NEAREST);
    gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The destination's CPU copy is now out of date, so the next readImage fetches it again.
    // targetsDirty_ is needed because the attachments of framebuffer_ were replaced.
    destination.cpuValid = false;
    targetsDirty_ = true;
    rasterDirty_ = true;
}

void D3D9Device::deleteTexture(GLuint texture)
{
    if (useGl()) {
        gl().DeleteTextures(1, &texture);
    } else if (hasGl()) {
        // Let go off the context's thread: deleted when the context is next used.
        std::lock_guard<std::mutex> hold(orphanLock_);
        orphanTextures_.push_back(texture);
    }
}

void D3D9Device::deleteRenderbuffer(GLuint renderbuffer)
{
    if (useGl())
        gl().DeleteRenderbuffers(1, &renderbuffer);
}

void D3D9Device::deleteBuffer(GLuint buffer)
{
    if (useGl())
        gl().DeleteBuffers(1, &buffer);
}

void D3D9Device::deleteQuery(GLuint query)
{
    if (useGl())
        gl().DeleteQueries(1, &query);
}

// Like newQuery, this does not make the context current; the caller has to have had true from
// useGl on this thread.
GLuint D3D9Device::newBuffer()
{
    GLuint buffer = 0;
    gl().GenBuffers(1, &buffer);
    return buffer;
}

GLuint D3D9Device::newQuery()
{
    GLuint query = 0;
    gl().GenQueries(1, &query);
    return query;
}

// The second half of construction. creation_ is stored first because the swap chain falls back on
// its focus window, and resetStates comes last because it reads the new back buffer and depth
// surface. On failure the device has no swap chain and is not usable.
HRESULT D3D9Device::initialize(uint32_t adapter, D3DDEVTYPE type, HWND focus, uint32_t behavior,
                               D3DPRESENT_PARAMETERS* parameters)
{
    creation_ = {adapter, type, focus, behavior};
    if (!(behavior & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                      D3DCREATE_MIXED_VERTEXPROCESSING)))
        return D3DERR_INVALIDCALL;
    if (parameters->MultiSampleType != D3DMULTISAMPLE_NONE) {
        uint32_t qualities = 0;
        if (FAILED(direct3d_.get()->CheckDeviceMultiSampleType(adapter, type, parameters->BackBufferFormat,
                                                               parameters->Windowed, parameters->MultiSampleType,
                                                               &qualities)) ||
            parameters->MultiSampleQuality >= qualities)
            return D3DERR_INVALIDCALL;
    }
    if (useGl()) {
        const D3D9GlCalls& gl = this->gl();
        gl.GenFramebuffers(1, &framebuffer_);
        gl.GenFramebuffers(1, &readFramebuffer_);
        gl.GenSamplers(GLsizei(samplers_.size()), samplers_.data());
    }
    const HRESULT result = createSwapChainSurfaces(*parameters);
    if (FAILED(result))
        return result;
    resetStates();
    return D3D_OK;
}

// Used by initialize and by Reset. New surfaces are made completely before any member is replaced,
// so a failure on the way leaves the old chain and bindings as they were. The caller's structure
// is not changed; the filled-in values end up in present_.
HRESULT D3D9Device::createSwapChainSurfaces(const D3DPRESENT_PARAMETERS& requested)
{
    D3DPRESENT_PARAMETERS parameters = requested;
    // A windowed chain may leave a side at 0 to take the window's client size. A missing window or
    // an empty client area gives 1, while a full-screen request with a 0 side is refused further
    // down.
    if (parameters.Windowed && (parameters.BackBufferWidth == 0 || parameters.BackBufferHeight == 0)) {
        RECT client{};
        HWND window = parameters.hDeviceWindow ? parameters.hDeviceWindow : creation_.hFocusWindow;
        if (window && GetClientRect(window, &client)) {
            if (parameters.BackBufferWidth == 0)
                parameters.BackBufferWidth = uint32_t(std::max<int32_t>(client.right - client.left, 1));
            if (parameters.BackBufferHeight == 0)
                parameters.BackBufferHeight = uint32_t(std::max<int32_t>(client.bottom - client.top, 1));
        }
        parameters.BackBufferWidth = std::max(parameters.BackBufferWidth, 1u);
        parameters.BackBufferHeight = std::max(parameters.BackBufferHeight, 1u);
    }
    if (parameters.BackBufferFormat == D3DFMT_UNKNOWN && parameters.Windowed)
        parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    if (parameters.BackBufferCount == 0)
        parameters.BackBufferCount = 1;
    if (parameters.BackBufferWidth == 0 || parameters.BackBufferHeight == 0 ||
        parameters.BackBufferWidth > caps_.MaxTextureWidth || parameters.BackBufferHeight > caps_.MaxTextureHeight ||
        parameters.BackBufferCount > 3 ||
        !direct3d_.get()->formatAccepted(D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, parameters.BackBufferFormat))
        return D3DERR_INVALIDCALL;
    if (parameters.EnableAutoDepthStencil &&
        !direct3d_.get()->formatAccepted(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, parameters.AutoDepthStencilFormat))
        return D3DERR_INVALIDCALL;
    IDirect3DSurface9* back = nullptr;
    HRESULT result = makeSurface(parameters.BackBufferWidth, parameters.BackBufferHeight, parameters.BackBufferFormat,
                                 D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET,
                                 (parameters.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0, &back,
                                 parameters.MultiSampleType);
    if (FAILED(result))
        return result;
    static_cast<D3D9Surface*>(back)->uncount();
    static_cast<D3D9Surface*>(back)->multiSampleQuality = parameters.MultiSampleQuality;
    IDirect3DSurface9* depth = nullptr;
    if (parameters.EnableAutoDepthStencil) {
        result = makeSurface(parameters.BackBufferWidth, parameters.BackBufferHeight, parameters.AutoDepthStencilFormat,
                             D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL, false, &depth, parameters.MultiSampleType);
        if (FAILED(result)) {
            // back holds the only reference to the new colour surface at this point, so it has to
            // be released or it would stay allocated.
            back->Release();
            return result;
        }
        static_cast<D3D9Surface*>(depth)->uncount();
    }
    present_ = parameters;
    swapChain_.reset();
    D3D9SwapChain* chain = new D3D9SwapChain(this, parameters, back, false);
    swapChain_.assign(chain);
    // assign takes a reference of its own, so the one from new is given up here. The releases of
    // depth and back below follow the same rule.
    chain->Release();
    renderTargets_[0].assign(back);
    for (size_t i = 1; i < renderTargets_.size(); ++i)
        renderTargets_[i].reset();
    autoDepth_.reset();
    depthStencil_.reset();
    // autoDepth_ remembers the chain's own depth surface apart from the current binding, so that a
    // refused Reset can bind it again. Without an automatic one both stay empty.
    if (depth) {
        autoDepth_.assign(depth);
        depthStencil_.assign(depth);
        depth->Release();
    }
    back->Release();
    targetsDirty_ = true;
    return D3D_OK;
}

// Puts the device into its starting state. The swap chain and the depth binding must be in place
// already, since the viewport, the scissor and the depth test default are taken from them.
void D3D9Device::resetStates()
{
    // Everything starts at 0 and only the states with another default are listed after it, so a
    // state whose default is 0 needs no line.
    renderStates_.fill(0);
    auto& rs = renderStates_;
    rs[D3DRS_ZENABLE] = depthStencil_ ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = 1;
    rs[D3DRS_LASTPIXEL] = 1;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_FOGEND] = floatBits(1.0f);
    rs[D3DRS_FOGDENSITY] = floatBits(1.0f);
    rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_CLIPPING] = 1;
    rs[D3DRS_LIGHTING] = 1;
    rs[D3DRS_COLORVERTEX] = 1;
    rs[D3DRS_LOCALVIEWER] = 1;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_POINTSIZE] = floatBits(1.0f);
    rs[D3DRS_POINTSIZE_MIN] = floatBits(1.0f);
    rs[D3DRS_POINTSIZE_MAX] = floatBits(64.0f);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = 1;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    // The write masks of targets 1 to 3 have consecutive state numbers; all four targets start
    // with all channels enabled.
    rs[D3DRS_COLORWRITEENABLE1] = rs[D3DRS_COLORWRITEENABLE1 + 1] = rs[D3DRS_COLORWRITEENABLE1 + 2] = 0xF;
    rs[D3DRS_BLENDOP] = rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
    for (uint32_t stage = 0; stage < kD3DMaxTextureStages; ++stage) {
        auto& ts = stageStates_[stage];
        ts.fill(0);
        // Only stage 0 is active, multiplying the texture by the incoming colour. The first
        // disabled stage ends the chain, so stage 1 and up have no effect until they are switched
        // on.
        ts[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        ts[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        ts[D3DTSS_COLORARG1] = ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_COLORARG2] = ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        ts[D3DTSS_COLORARG0] = ts[D3DTSS_ALPHAARG0] = ts[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        // Each stage reads the texture coordinate set of its own number.
        ts[D3DTSS_TEXCOORDINDEX] = stage;
        textureMatrices_[stage] = identity();
    }
    for (auto& sampler : samplerStates_) {
        sampler.fill(0);
        sampler[D3DSAMP_ADDRESSU] = sampler[D3DSAMP_ADDRESSV] = sampler[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        sampler[D3DSAMP_MAGFILTER] = sampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        sampler[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        sampler[D3DSAMP_MAXANISOTROPY] = 1;
    }
    for (auto& texture : textures_)
        texture.reset();
    world_ = view_ = projection_ = identity();
    D3DSURFACE_DESC back{};
    swapChain_.get()->backBuffer()->GetDesc(&back);
    // Viewport and scissor cover the whole back buffer with depth 0 to 1, which is why Reset calls
    // this only after the new chain exists.
    viewport_ = {0, 0, back.Width, back.Height, 0.0f, 1.0f};
    scissor_ = {0, 0, int32_t(back.Width), int32_t(back.Height)};
    material_ = D3DMATERIAL9{};
    lights_.clear();
    fvf_ = 0;
    streams_.fill(D3D9Stream{});
    declaration_.reset();
    indices_.reset();
    samplersDirty_ = true;
    targetsDirty_ = true;
}

// Makes a stand-alone surface and hands the caller one reference. The ComRef owns it until then,
// so each early return destroys the surface, and with it the charge it carries.
HRESULT D3D9Device::makeSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DPOOL pool, uint32_t usage,
                                bool lockable, IDirect3DSurface9** surface, D3DMULTISAMPLE_TYPE multiSample)
{
    if (!surface || width == 0 || height == 0 || width > caps_.MaxTextureWidth || height > caps_.MaxTextureHeight)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    const D3DRESOURCETYPE type = D3DRTYPE_SURFACE;
    if (!direct3d_.get()->formatAccepted(usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL), type, format))
        return D3DERR_INVALIDCALL;
    ComRef<D3D9Surface> made;
    D3D9Surface* raw = new D3D9Surface(this, pool, usage, lockable);
    made.assign(raw);
    raw->Release();
    D3D9Image& image = raw->owned;
    image.format = format;
    image.width = width;
    image.height = height;
    // The size has to be set before this, as image.bytes() is worked out from it, and the budget
    // is asked before any GL storage is made.
    const HRESULT charged = raw->charge.take(this, pool, image.bytes());
    if (FAILED(charged))
        return charged;
    image.gpu = pool == D3DPOOL_DEFAULT;
    if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) {
        // Keeps the type as requested, while image.samples holds the count really used. A request
        // for 8 samples with a maximum of 4 stores type 8 and 4 samples; with a maximum of 1 or
        // less the image has none.
        raw->multiSample = multiSample;
        // The non-maskable type takes the most samples the renderer has; a count above it, that most.
        const int32_t most = gl_ ? gl_->maxSamples() : 0;
        if (multiSample != D3DMULTISAMPLE_NONE && most > 1)
            image.samples = multiSample == D3DMULTISAMPLE_NONMASKABLE ? most : std::min(int32_t(multiSample), most);
        allocateTarget(image);
    } else if (image.gpu) {
        // A plain default-pool surface keeps its pixels in its CPU copy; nothing samples it.
        image.gpu = false;
    }
    // made drops its reference on leaving, so the caller's has to be added first.
    made.get()->AddRef();
    *surface = made.get();
    return D3D_OK;
}

// A successful Reset clears both flags, after which this answers D3D_OK again.
HRESULT D3D9Device::TestCooperativeLevel()
{
    D3D9Args args(recording());
    D3D9_ANSWER("TestCooperativeLevel", args);
    if (!lost_)
        return logged("TestCooperativeLevel", args, D3D_OK);
    // The first look sees the loss; later ones learn that the device can be reset.
    const HRESULT result = lostReported_ ? D3DERR_DEVICENOTRESET : D3DERR_DEVICELOST;
    lostReported_ = true;
    return logged("TestCooperativeLevel", args, result);
}

uint32_t D3D9Device::GetAvailableTextureMem()
{
    // The counter is read once and compared before subtracting, so the result cannot wrap. With
    // 5.5 MB free, 0x580000 becomes 0x500000; very large limits are cut to the last whole megabyte
    // that 32 bits can hold.
    const uint64_t used = videoUsed_.load();
    const uint64_t left = used >= memoryLimit_ ? 0 : memoryLimit_ - used;
    // Rounded down to whole megabytes, as the runtime answers.
    return uint32_t(std::min<uint64_t>(left & ~uint64_t(0xFFFFF), 0xFFF00000u));
}

HRESULT D3D9Device::EvictManagedResources()
{
    return logged("EvictManagedResources", D3D9Args(recording()), D3D_OK);
}

HRESULT D3D9Device::GetDirect3D(IDirect3D9** direct3d)
{
    if (!direct3d)
        return D3DERR_INVALIDCALL;
    direct3d_.get()->AddRef();
    *direct3d = direct3d_.get();
    return D3D_OK;
}

HRESULT D3D9Device::GetDeviceCaps(D3DCAPS9* caps)
{
    if (!caps)
        return D3DERR_INVALIDCALL;
    *caps = caps_;
    return D3D_OK;
}

HRESULT D3D9Device::GetDisplayMode(uint32_t swapChain, D3DDISPLAYMODE* mode)
{
    if (swapChain != 0)
        return D3DERR_INVALIDCALL;
    return direct3d_.get()->GetAdapterDisplayMode(creation_.AdapterOrdinal, mode);
}

HRESULT D3D9Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters)
{
    if (!parameters)
        return D3DERR_INVALIDCALL;
    *parameters = creation_;
    return D3D_OK;
}

// Takes a copy of the pixels, so the caller may change or release the surface afterwards. The
// image may be at most 32 x 32 with the hot spot inside it, and readImage stands last in the test
// because it may have to fetch from GL. On refusal the former cursor stays.
HRESULT D3D9Device::SetCursorProperties(uint32_t hotSpotX, uint32_t hotSpotY, IDirect3DSurface9* surface)
{
    D3D9Args args(recording());
    args("hotSpotX", hotSpotX)("hotSpotY", hotSpotY);
    D3D9_ANSWER("SetCursorProperties", args);
    D3D9Surface* own = mine<D3D9Surface>(surface);
    D3D9Image* image = own ? &own->image() : nullptr;
    if (!image || image->format != D3DFMT_A8R8G8B8 || image->width > 32 || image->height > 32 ||
        hotSpotX >= image->width || hotSpotY >= image->height || !readImage(*image))
        return logged("SetCursorProperties", args, D3DERR_INVALIDCALL);
    cursorPixels_.resize(size_t(image->width) * image->height);
    std::memcpy(cursorPixels_.data(), image->cpu.data(), cursorPixels_.size() * 4);
    cursorWidth_ = image->width;
    cursorHeight_ = image->height;
    cursorHotX_ = hotSpotX;
    cursorHotY_ = hotSpotY;
    return logged("SetCursorProperties", args, D3D_OK);
}

void D3D9Device::SetCursorPosition(int32_t, int32_t, uint32_t) {}

// Returns the previous visibility, not the new one, which is why the value is exchanged.
int32_t D3D9Device::ShowCursor(int32_t show)
{
    D3D9Args args(recording());
    args("show", show);
    logged("ShowCursor", args, 0);
    return std::exchange(cursorShown_, show != 0) ? 1 : 0;
}

// The extra chain belongs to the caller alone: the device keeps no reference, and GetSwapChain and
// GetNumberOfSwapChains know only the device's own. A side of 0 becomes 1 here, without looking at
// the window, and an unknown format is taken from the device's chain.
HRESULT D3D9Device::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* parameters, IDirect3DSwapChain9** chain)
{
    D3D9Args args(recording());
    if (parameters)
        args("BackBufferWidth", parameters->BackBufferWidth)("BackBufferHeight", parameters->BackBufferHeight);
    D3D9_ANSWER("CreateAdditionalSwapChain", args);
    if (!parameters || !chain)
        return logged("CreateAdditionalSwapChain", args, D3DERR_INVALIDCALL);
    D3DPRESENT_PARAMETERS own = *parameters;
    own.BackBufferWidth = std::max(own.BackBufferWidth, 1u);
    own.BackBufferHeight = std::max(own.BackBufferHeight, 1u);
    if (own.BackBufferFormat == D3DFMT_UNKNOWN)
        own.BackBufferFormat = present_.BackBufferFormat;
    IDirect3DSurface9* back = nullptr;
    const HRESULT result = makeSurface(own.BackBufferWidth, own.BackBufferHeight, own.BackBufferFormat,
                                       D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET,
                                       (own.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0, &back,
                                       own.MultiSampleType);
    if (FAILED(result))
        return logged("CreateAdditionalSwapChain", args, result);
    static_cast<D3D9Surface*>(back)->multiSampleQuality = own.MultiSampleQuality;
    *chain = new D3D9SwapChain(this, own, back, true);
    // The chain keeps its own reference to the back buffer, so the one from makeSurface is given
    // up.
    back->Release();
    return logged("CreateAdditionalSwapChain", args, D3D_OK);
}

HRESULT D3D9Device::GetSwapChain(uint32_t index, IDirect3DSwapChain9** chain)
{
    if (!chain || index != 0)
        return D3DERR_INVALIDCALL;
    swapChain_.get()->AddRef();
    *chain = swapChain_.get();
    return D3D_OK;
}

uint32_t D3D9Device::GetNumberOfSwapChains()
{
    return 1;
}

// Replaces the swap chain and returns to the default states. The bindings are dropped first, then
// the checks run, and the lost flags are cleared only once everything has succeeded, so a refused
// reset of a lost device leaves it lost.
HRESULT D3D9Device::Reset(D3DPRESENT_PARAMETERS* parameters)
{
    D3D9Args args(recording());
    d3d9PresentArgs(args, parameters);
    D3D9_ANSWER("Reset", args);
    if (!parameters)
        return logged("Reset", args, D3DERR_INVALIDCALL);
    // As the runtime: every default-pool object the caller made must be gone first. The device's own
    // bindings hold none (a resized chain's targets stay set until now): they go before the count, and a
    // refused reset leaves the device's own chain bound.
    for (auto& target : renderTargets_)
        target.reset();
    depthStencil_.reset();
    textures_ = {};
    streams_ = {};
    indices_.reset();
    // Each refusal after the bindings are gone has to go through this, or the device would be left
    // with no target. It restores the chain's back buffer and automatic depth surface only;
    // textures, streams and indices stay unbound.
    const auto refuse = [&](HRESULT result) {
        renderTargets_[0].assign(swapChain_.get()->backBuffer());
        depthStencil_ = autoDepth_;
        targetsDirty_ = true;
        return logged("Reset", args, result);
    };
    if (defaultPoolObjects.load() > 0)
        return refuse(D3DERR_INVALIDCALL);
    if (parameters->MultiSampleType != D3DMULTISAMPLE_NONE) {
        uint32_t qualities = 0;
        if (FAILED(direct3d_.get()->CheckDeviceMultiSampleType(creation_.AdapterOrdinal, creation_.DeviceType,
                                                               parameters->BackBufferFormat, parameters->Windowed,
                                                               parameters->MultiSampleType, &qualities)) ||
            parameters->MultiSampleQuality >= qualities)
            return refuse(D3DERR_INVALIDCALL);
    }
    // A failed chain leaves the old one in use.
    if (const HRESULT result = createSwapChainSurfaces(*parameters); FAILED(result))
        return refuse(result);
    // Has to follow the new chain, whose size sets the viewport and scissor.
    resetStates();
    lost_ = false;
    lostReported_ = false;
    return logged("Reset", args, D3D_OK);
}

// Checks the state and flushes the GL commands. The rectangles go into the recorded arguments and
// do not affect what happens here. A lost device is reported before an open scene is.
HRESULT D3D9Device::Present(const RECT* source, const RECT* dest, HWND, const void*)
{
    D3D9Args args(recording());
    args.rect("source", source).rect("dest", dest);
    D3D9_ANSWER("Present", args);
    if (lost_)
        return logged("Present", args, D3DERR_DEVICELOST);
    if (inScene_)
        return logged("Present", args, D3DERR_INVALIDCALL);
    if (useGl())
        gl().Flush();
    return logged("Present", args, D3D_OK);
}

HRESULT D3D9Device::GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t type, IDirect3DSurface9** surface)
{
    if (swapChain != 0)
        return D3DERR_INVALIDCALL;
    return swapChain_.get()->GetBackBuffer(index, type, surface);
}

HRESULT D3D9Device::GetRasterStatus(uint32_t, D3DRASTER_STATUS* status)
{
    if (!status)
        return D3DERR_INVALIDCALL;
    *status = D3DRASTER_STATUS{1, 0};
    return D3D_OK;
}

void D3D9Device::SetGammaRamp(uint32_t, uint32_t, const void*) {}

// Fills in the linear ramp, whatever was passed to SetGammaRamp. Times 257 spreads 8 bits over 16
// exactly, 255 giving 65535. The caller's memory must hold three channels of 256 values, one after
// the other.
void D3D9Device::GetGammaRamp(uint32_t, void* ramp)
{
    if (!ramp)
        return;
    uint16_t* values = static_cast<uint16_t*>(ramp);
    for (int channel = 0; channel < 3; ++channel) {
        for (int i = 0; i < 256; ++i)
            values[channel * 256 + i] = uint16_t(i * 257);
    }
}

namespace {

// The common part of the three texture kinds.
HRESULT setUpTexture(D3D9Device& device, D3D9TextureBase& texture, D3DRESOURCETYPE kind, uint32_t width,
                     uint32_t height, uint32_t depth, uint32_t faces, uint32_t levels, uint32_t usage,
                     D3DFORMAT format, D3DPOOL pool)
{
    // A texture with generated mipmaps shows one level, and 0 asks for the full chain. Any other
    // count is checked against that chain: 8 x 8 has 4 levels, so 5 is refused. Nothing has been
    // written or counted by then.
    if (usage & D3DUSAGE_AUTOGENMIPMAP)
        levels = 1;
    else if (levels == 0)
        levels = levelCount(width, height, depth);
    if (levels > levelCount(width, height, depth))
        return D3DERR_INVALIDCALL;
    texture.ownerDevice = &device;
    texture.kind = kind;
    texture.format = format;
    texture.pool = pool;
    texture.usage = usage;
    texture.levels = levels;
    texture.faces = faces;
    texture.bindTarget = kind == D3DRTYPE_CUBETEXTURE ? GL_TEXTURE_CUBE_MAP
                         : kind == D3DRTYPE_VOLUMETEXTURE ? GL_TEXTURE_3D
                                                          : GL_TEXTURE_2D;
    const bool gpu = pool == D3DPOOL_DEFAULT || pool == D3DPOOL_MANAGED;
    // One image per face and level, all sharing the texture's GL name once there is one.
    texture.images.resize(size_t(faces) * levels);
    for (uint32_t face = 0; face < faces; ++face) {
        for (uint32_t level = 0; level < levels; ++level) {
            D3D9Image& image = texture.image(face, level);
            image.format = format;
            // A side stops at 1 while the others go on shrinking: 8 x 2 at level 2 is 2 x 1.
            image.width = std::max(width >> level, 1u);
            image.height = std::max(height >> level, 1u);
            image.depth = std::max(depth >> level, 1u);
            image.gpu = gpu;
            image.bindTarget = texture.bindTarget;
            // The six cube faces have consecutive GL values in the same order as Direct3D's,
            // positive before negative for X, Y and Z, so face 2 is positive Y.
            image.imageTarget = kind == D3DRTYPE_CUBETEXTURE ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face
                                                              : texture.bindTarget;
            image.level = GLint(level);
            image.owner = &texture;
        }
    }
    // Reset refuses to run while this count is above zero.
    if (pool == D3DPOOL_DEFAULT)
        ++device.defaultPoolObjects;
    return D3D_OK;
}

// Books the memory of all images and makes the storage. It has to follow setUpTexture, whose image
// sizes it adds up. The charge belongs to the texture, so the callers' Release on failure also
// settles the account.
HRESULT finishTexture(D3D9Device& device, D3D9TextureBase& texture, D3D9Charge& charge)
{
    uint64_t bytes = 0;
    for (const D3D9Image& image : texture.images)
        bytes += image.bytes();
    const HRESULT charged = charge.take(&device, texture.pool, bytes);
    if (FAILED(charged))
        return charged;
    const bool gpu = texture.pool == D3DPOOL_DEFAULT || texture.pool == D3DPOOL_MANAGED;
    // With the context at hand the GL name is made now, but only targets get storage at once;
    // other images get theirs with their first upload.
    if (gpu && device.useGl()) {
        device.gl().GenTextures(1, &texture.texture);
        for (D3D9Image& image : texture.images)
            image.texture = texture.texture;
        if (texture.usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) {
            for (D3D9Image& image : texture.images)
                device.allocateTarget(image);
            texture.levelsFilled(device);
        }
    } else if (gpu && device.hasGl()) {
        // Made off the context's thread: cleared CPU copies, given to GL at the first bind.
        for (D3D9Image& image : texture.images) {
            image.cpu.assign(size_t(image.bytes()), 0);
            image.cpuValid = true;
            image.uploadPending = true;
        }
        // Set after the images are ready, as this is the flag finishPendingUploads looks at first.
        texture.uploadPending = true;
    } else if (gpu && (texture.usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL))) {
        for (D3D9Image& image : texture.images)
            image.gpuFilled = true;
    }
    return D3D_OK;
}

// Render targets and depth surfaces must be in the default pool. Dynamic use is also barred from
// the managed pool but allowed in system memory and scratch.
bool poolAllowsUsage(D3DPOOL pool, uint32_t usage)
{
    if (pool > D3DPOOL_SCRATCH)
        return false;
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC)) && pool == D3DPOOL_MANAGED)
        return false;
    return !((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT);
}

}  // namespace

HRESULT D3D9Device::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
                                  D3DPOOL pool, IDirect3DTexture9** texture, void** shared)
{
    D3D9Args args(recording());
    args("width", width)("height", height)("levels", levels).hex("usage", usage)("format", format)("pool", pool);
    D3D9_ANSWER("CreateTexture", args);
    // Mipmap generation the format does not take is left out, as the runtime does.
    if ((usage & D3DUSAGE_AUTOGENMIPMAP) && !direct3d_.get()->formatAccepted(usage, D3DRTYPE_TEXTURE, format))
        usage &= ~D3DUSAGE_AUTOGENMIPMAP;
    // Depth formats and depth usage are only accepted together, and never combined with render
    // target usage. Scratch textures skip the device's format check, yet the format must still
    // have a GL counterpart and a known size. Shared handles are refused.
    if (!texture || shared || width == 0 || height == 0 || width > caps_.MaxTextureWidth ||
        height > caps_.MaxTextureHeight || !poolAllowsUsage(pool, usage) ||
        ((usage & D3DUSAGE_DEPTHSTENCIL) && (!d3d9IsDepthFormat(format) || (usage & D3DUSAGE_RENDERTARGET))) ||
        (d3d9IsDepthFormat(format) && !(usage & D3DUSAGE_DEPTHSTENCIL)) ||
        (pool != D3DPOOL_SCRATCH && !direct3d_.get()->formatAccepted(usage, D3DRTYPE_TEXTURE, format)) ||
        d3d9GlFormat(format).internalFormat == 0 || textureFormatBits(format) == 0)
        return logged("CreateTexture", args, D3DERR_INVALIDCALL);
    *texture = nullptr;
    // The object starts with one reference, which becomes the caller's on success. On failure
    // releasing it destroys the half-built texture, and the caller's pointer stays null.
    D3D9Texture* made = new D3D9Texture(this);
    HRESULT result = setUpTexture(*this, *made, D3DRTYPE_TEXTURE, width, height, 1, 1, levels, usage, format, pool);
    if (SUCCEEDED(result))
        result = finishTexture(*this, *made, made->charge);
    if (FAILED(result)) {
        made->Release();
        return logged("CreateTexture", args, result);
    }
    *texture = made;
    return logged("CreateTexture", args, D3D_OK);
}

HRESULT D3D9Device::CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                        uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DVolumeTexture9** texture, void** shared)
{
    D3D9Args args(recording());
    args("width", width)("height", height)("depth", depth)("levels", levels).hex("usage", usage)("format", format)(
        "pool", pool);
    D3D9_ANSWER("CreateVolumeTexture", args);
    // One limit holds for all three sides. Targets, generated mipmaps and compressed formats are
    // refused, which fits uploadImage: its volume branch sends plain pixel data only.
    const uint32_t extent = caps_.MaxVolumeExtent;
    if (!texture || shared || width == 0 || height == 0 || depth == 0 || width > extent || height > extent ||
        depth > extent || (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_AUTOGENMIPMAP)) ||
        !poolAllowsUsage(pool, usage) ||
        (pool != D3DPOOL_SCRATCH && !direct3d_.get()->formatAccepted(usage, D3DRTYPE_VOLUMETEXTURE, format)) ||
        d3d9GlFormat(format).internalFormat == 0 || d3d9IsCompressed(format))
        return logged("CreateVolumeTexture", args, D3DERR_INVALIDCALL);
    *texture = nullptr;
    D3D9VolumeTexture* made = new D3D9VolumeTexture(this);
    HRESULT result =
        setUpTexture(*this, *made, D3DRTYPE_VOLUMETEXTURE, width, height, depth, 1, levels, usage, format, pool);
    if (SUCCEEDED(result))
        result = finishTexture(*this, *made, made->charge);
    if (FAILED(result)) {
        made->Release();
        return logged("CreateVolumeTexture", args, result);
    }
    *texture = made;
    return logged("CreateVolumeTexture", args, D3D_OK);
}

HRESULT D3D9Device::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DCubeTexture9** texture, void** shared)
{
    D3D9Args args(recording());
    args("edge", edge)("levels", levels).hex("usage", usage)("format", format)("pool", pool);
    D3D9_ANSWER("CreateCubeTexture", args);
    if ((usage & D3DUSAGE_AUTOGENMIPMAP) && !direct3d_.get()->formatAccepted(usage, D3DRTYPE_CUBETEXTURE, format))
        usage &= ~D3DUSAGE_AUTOGENMIPMAP;
    // Cube faces can be render targets but not depth surfaces. The single edge length serves as
    // width and height, and setUpTexture then makes six faces with a full set of levels each.
    if (!texture || shared || edge == 0 || edge > caps_.MaxTextureWidth || !poolAllowsUsage(pool, usage) ||
        (usage & D3DUSAGE_DEPTHSTENCIL) ||
        (pool != D3DPOOL_SCRATCH && !direct3d_.get()->formatAccepted(usage, D3DRTYPE_CUBETEXTURE, format)) ||
        d3d9GlFormat(format).internalFormat == 0)
        return logged("CreateCubeTexture", args, D3DERR_INVALIDCALL);
    *texture = nullptr;
    D3D9CubeTexture* made = new D3D9CubeTexture(this);
    HRESULT result = setUpTexture(*this, *made, D3DRTYPE_CUBETEXTURE, edge, edge, 1, 6, levels, usage, format, pool);
    if (SUCCEEDED(result))
        result = finishTexture(*this, *made, made->charge);
    if (FAILED(result)) {
        made->Release();
        return logged("CreateCubeTexture", args, result);
    }
    *texture = made;
    return logged("CreateCubeTexture", args, D3D_OK);
}

HRESULT D3D9Device::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3DPOOL pool,
                                       IDirect3DVertexBuffer9** buffer, void** shared)
{
    D3D9Args args(recording());
    args("length", length).hex("usage", usage).hex("fvf", fvf)("pool", pool);
    D3D9_ANSWER("CreateVertexBuffer", args);
    if (!buffer || shared || length == 0 || pool > D3DPOOL_SCRATCH || pool == D3DPOOL_SCRATCH)
        return logged("CreateVertexBuffer", args, D3DERR_INVALIDCALL);
    *buffer = nullptr;
    // The memory is booked before the buffer is made, so a request over budget allocates nothing.
    // moveFrom then hands the booking to the buffer, leaving probe empty, and the bytes are
    // refunded when the buffer dies rather than at the end of this call.
    D3D9Charge probe;
    const HRESULT charged = probe.take(this, pool, length);
    if (FAILED(charged))
        return logged("CreateVertexBuffer", args, charged);
    D3D9VertexBuffer* raw = new D3D9VertexBuffer(this, length, usage, pool, fvf);
    raw->charge.moveFrom(probe);
    *buffer = raw;
    return logged("CreateVertexBuffer", args, D3D_OK);
}

HRESULT D3D9Device::CreateIndexBuffer(uint32_t length, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DIndexBuffer9** buffer, void** shared)
{
    D3D9Args args(recording());
    args("length", length).hex("usage", usage)("format", format)("pool", pool);
    D3D9_ANSWER("CreateIndexBuffer", args);
    // Works like CreateVertexBuffer, with the index format limited to 16 or 32 bits. The scratch
    // pool is refused in both.
    if (!buffer || shared || length == 0 || pool >= D3DPOOL_SCRATCH ||
        (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return logged("CreateIndexBuffer", args, D3DERR_INVALIDCALL);
    *buffer = nullptr;
    D3D9Charge probe;
    const HRESULT charged = probe.take(this, pool, length);
    if (FAILED(charged))
        return logged("CreateIndexBuffer", args, charged);
    D3D9IndexBuffer* raw = new D3D9IndexBuffer(this, length, usage, pool, format);
    raw->charge.moveFrom(probe);
    *buffer = raw;
    return logged("CreateIndexBuffer", args, D3D_OK);
}
