/*
 * Moves pixels between D3D9 images for the device's copy, fill and read-back calls, and makes the
 * surfaces those calls work on. An image can hold its pixels in a GL store, in CPU bytes or in
 * both, and the work here is largely about having the right side current before it is read or
 * written. The copying calls check pool, format and usage, then mostly hand their rectangles to
 * one shared copy routine. Work done on CPU bytes keeps a fixed order: bring the bytes up to date,
 * change them, upload the image, then tell the owning texture.
 */
#include "platform/d3d9/D3D9Pixels.h"
#include "platform/d3d9/D3D9Resources.h"

#include "platform/d3d9/GTextureFormats.h"

#include <algorithm>

namespace {

// Right and bottom are exclusive, so {0, 0, 64, 64} fits a 64 by 64 image. Empty and inverted
// rectangles fail. The signs are tested first, so the casts to unsigned cannot turn a negative
// edge into a huge one.
bool validRect(const RECT& rect, const D3D9Image& image)
{
    return rect.left >= 0 && rect.top >= 0 && rect.left < rect.right && rect.top < rect.bottom &&
           uint32_t(rect.right) <= image.width && uint32_t(rect.bottom) <= image.height;
}

RECT wholeOf(const D3D9Image& image)
{
    return RECT{0, 0, int32_t(image.width), int32_t(image.height)};
}

// Gives a view into the image's own CPU bytes, so the rectangle must have passed validRect, the
// bytes must be filled first, and the view is good only until that buffer is resized.
D3D9PixelRect pixelRect(D3D9Image& image, const RECT& rect)
{
    const uint32_t pitch = image.pitch();
    size_t offset = 0;
    // Compressed formats are addressed by 4 by 4 blocks, and their pitch is one row of blocks. In
    // DXT1, left 8 and top 4 give one pitch plus 2 * 8 = 16 bytes.
    if (d3d9IsCompressed(image.format))
        offset = size_t(rect.top / 4) * pitch + size_t(rect.left / 4) * (image.format == D3DFMT_DXT1 ? 8 : 16);
    else
        offset = size_t(rect.top) * pitch + size_t(rect.left) * (textureFormatBits(image.format) / 8);
    return {image.format, image.cpu.data() + offset, pitch, uint32_t(rect.right - rect.left),
            uint32_t(rect.bottom - rect.top)};
}

}  // namespace

// Tries its routes in order and takes the first that fits: multisample resolve, GL blit, direct
// read-back, then a copy through CPU bytes. A null rectangle stands for the whole image. Locked
// images are refused on either side.
bool D3D9Device::copyImage(D3D9Image& source, const RECT* sourceRect, D3D9Image& destination,
                           const RECT* destinationRect, bool filter)
{
    const RECT from = sourceRect ? *sourceRect : wholeOf(source);
    const RECT to = destinationRect ? *destinationRect : wholeOf(destination);
    // Nothing writes into a multisampled image but drawing; one reads from it resolved.
    if (!validRect(from, source) || !validRect(to, destination) || source.locked || destination.locked ||
        destination.samples > 0)
        return false;
    // resolveImage takes no rectangles, so this route is open only when both cover their whole
    // image. If it declines, the later routes still get their turn.
    if (source.samples > 0 && from.left == 0 && from.top == 0 && uint32_t(from.right) == source.width &&
        uint32_t(from.bottom) == source.height && to.left == 0 && to.top == 0 &&
        uint32_t(to.right) == destination.width && uint32_t(to.bottom) == destination.height &&
        resolveImage(source, destination)) {
        // The owner is null for an image without a parent texture.
        if (destination.owner)
            destination.owner->levelsFilled(*this);
        return true;
    }
    // Both in GL and drawable: a blit, with no CPU copy.
    const D3D9GlFormat sourceGl = d3d9GlFormat(source.format);
    const D3D9GlFormat destinationGl = d3d9GlFormat(destination.format);
    // Both stores must already be filled, so a destination with nothing in GL yet goes on to the
    // routes below. The blit takes both rectangles, so their sizes may differ. useGl is asked
    // last, once the cheap tests have passed.
    if (source.gpu && destination.gpu && source.texture && destination.texture && source.gpuFilled &&
        destination.gpuFilled && !sourceGl.compressed && !destinationGl.compressed && !sourceGl.depth &&
        !destinationGl.depth && source.bindTarget != GL_TEXTURE_3D && destination.bindTarget != GL_TEXTURE_3D &&
        useGl()) {
        blitColour(source, from, destination, to, filter);
        return true;
    }
    // A whole drawn image into a system-memory one of its format (a read-back): the GL store goes straight
    // into the destination's bytes, with no copy of its own between.
    if (!destination.gpu && !source.cpuValid && source.format == destination.format &&
        source.width == destination.width && source.height == destination.height && source.depth == 1 &&
        destination.depth == 1 && from.left == 0 && from.top == 0 && uint32_t(from.right) == source.width &&
        uint32_t(from.bottom) == source.height && to.left == 0 && to.top == 0 &&
        uint32_t(to.right) == destination.width && uint32_t(to.bottom) == destination.height &&
        readGlStore(source, destination.cpu)) {
        // Marks the bytes as current, so a later read of this image uses them.
        destination.cpuValid = true;
        return true;
    }
    // The destination is read as well because its rectangle may cover only part of it, while
    // uploadImage sends the image without a rectangle. Stale bytes outside the rectangle would
    // overwrite good pixels in GL. Both reads must come before pixelRect takes its pointers.
    if (!readImage(source) || !readImage(destination))
        return false;
    // A failed conversion returns before the upload, so the destination's GL store is not touched.
    if (!d3d9CopyPixels(pixelRect(source, from), pixelRect(destination, to), filter))
        return false;
    if (destination.gpu) {
        uploadImage(destination);
        if (destination.owner)
            destination.owner->levelsFilled(*this);
    }
    return true;
}

// Copies from system memory to the default pool with no scaling and no format change. The bounds
// of both rectangles are left to copyImage.
HRESULT D3D9Device::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                                  const POINT* destinationPoint)
{
    D3D9Args args(recording());
    args.rect("sourceRect", sourceRect);
    if (destinationPoint)
        args("x", destinationPoint->x)("y", destinationPoint->y);
    D3D9_ANSWER("UpdateSurface", args);
    D3D9Surface* from = mine<D3D9Surface>(source);
    D3D9Surface* to = mine<D3D9Surface>(destination);
    if (!from || !to || from->pool != D3DPOOL_SYSTEMMEM || to->pool != D3DPOOL_DEFAULT ||
        from->image().format != to->image().format)
        return logged("UpdateSurface", args, D3DERR_INVALIDCALL);
    const RECT area = sourceRect ? *sourceRect : wholeOf(from->image());
    const int32_t x = destinationPoint ? destinationPoint->x : 0;
    const int32_t y = destinationPoint ? destinationPoint->y : 0;
    // The target takes its size from the source area, so the copy is one to one. A 32 by 32 area
    // placed at (16, 8) gives {16, 8, 48, 40}.
    const RECT target{x, y, x + (area.right - area.left), y + (area.bottom - area.top)};
    if (!copyImage(from->image(), &area, to->image(), &target, false))
        return logged("UpdateSurface", args, D3DERR_INVALIDCALL);
    return logged("UpdateSurface", args, D3D_OK);
}

// Fills every face and level of a default-pool texture from a system-memory one of the same kind
// and format. The source may have more levels at the top, which are skipped.
HRESULT D3D9Device::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination)
{
    D3D9Args args(recording());
    D3D9_ANSWER("UpdateTexture", args);
    D3D9TextureBase* from = mineTexture(source);
    D3D9TextureBase* to = mineTexture(destination);
    if (!from || !to || from->kind != to->kind || from->format != to->format || from->faces != to->faces ||
        from->pool != D3DPOOL_SYSTEMMEM || to->pool != D3DPOOL_DEFAULT || from->levels < to->levels)
        return logged("UpdateTexture", args, D3DERR_INVALIDCALL);
    // The source levels that match the destination's level 0 in size.
    uint32_t skip = 0;
    // With a source 256 wide in 9 levels and a destination 64 wide in 7, the widths 256 and 128
    // are passed over and skip is 2; 2 + 7 levels fit in the 9. If no level is narrow enough, skip
    // reaches from->levels and the next test refuses the call.
    while (skip < from->levels && from->image(0, skip).width > to->image(0, 0).width)
        ++skip;
    if (skip + to->levels > from->levels)
        return logged("UpdateTexture", args, D3DERR_INVALIDCALL);
    for (uint32_t face = 0; face < to->faces; ++face) {
        for (uint32_t level = 0; level < to->levels; ++level) {
            D3D9Image& a = from->image(face, level + skip);
            D3D9Image& b = to->image(face, level);
            // The search for skip compared widths alone, so height and depth are checked here for
            // each pair. readImage makes the source bytes current before they are taken.
            if (a.width != b.width || a.height != b.height || a.depth != b.depth || !readImage(a))
                return logged("UpdateTexture", args, D3DERR_INVALIDCALL);
            // Format and dimensions are equal by now, so the bytes have the same layout and need
            // no conversion.
            b.cpu = a.cpu;
            b.cpuValid = true;
            uploadImage(b);
        }
    }
    // Told once, after all faces and levels are uploaded, rather than once per level.
    to->levelsFilled(*this);
    return logged("UpdateTexture", args, D3D_OK);
}

// Format and size must match exactly and no rectangles are passed, so a target whose CPU bytes are
// stale meets the conditions of copyImage's direct read-back.
HRESULT D3D9Device::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination)
{
    D3D9Args args(recording());
    D3D9_ANSWER("GetRenderTargetData", args);
    D3D9Surface* from = mine<D3D9Surface>(renderTarget);
    D3D9Surface* to = mine<D3D9Surface>(destination);
    if (!from || !to || !(from->usage & D3DUSAGE_RENDERTARGET) || from->multiSample != D3DMULTISAMPLE_NONE ||
        to->pool != D3DPOOL_SYSTEMMEM ||
        from->image().format != to->image().format || from->image().width != to->image().width ||
        from->image().height != to->image().height)
        return logged("GetRenderTargetData", args, D3DERR_INVALIDCALL);
    if (!copyImage(from->image(), nullptr, to->image(), nullptr, false))
        return logged("GetRenderTargetData", args, D3DERR_INVALIDCALL);
    return logged("GetRenderTargetData", args, D3D_OK);
}

// Reads a depth surface from GL as one float per pixel. On failure the vector is left empty and
// width and height are not written, so callers must check the result before using them.
HRESULT D3D9Device::readDepth(IDirect3DSurface9* surface, std::vector<float>& depth, uint32_t& width,
                              uint32_t& height)
{
    depth.clear();
    D3D9Surface* own = mine<D3D9Surface>(surface);
    if (!own || !d3d9IsDepthFormat(own->image().format) || own->multiSample != D3DMULTISAMPLE_NONE)
        return D3DERR_INVALIDCALL;
    D3D9Image& image = own->image();
    if (!image.gpuFilled || (!image.renderbuffer && !image.texture) || !useGl())
        return D3DERR_INVALIDCALL;
    // Computed in 64 bits so large sizes do not wrap; 1920 by 1080 comes to 8,294,400 bytes. The
    // charge is taken before the vector grows, so a refusal returns with nothing allocated for the
    // pixels.
    const uint64_t bytes = uint64_t(image.width) * image.height * sizeof(float);
    D3D9Charge held;
    if (const HRESULT charged = held.take(this, D3DPOOL_SYSTEMMEM, bytes); FAILED(charged))
        return charged;
    depth.resize(size_t(image.width) * image.height);
    const D3D9GlCalls& gl = this->gl();
    // A format with stencil goes on the combined attachment point. The same value is used below to
    // detach the image.
    const GLenum attachment = d3d9GlFormat(image.format).stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
    // The read framebuffer is shared, and a colour image still attached to it would count in the
    // completeness check.
    gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    if (image.renderbuffer)
        gl.FramebufferRenderbuffer(GL_READ_FRAMEBUFFER, attachment, GL_RENDERBUFFER, image.renderbuffer);
    else
        gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, attachment, image.imageTarget, image.texture, image.level);
    // Depth alone: no colour buffer to read from.
    gl.ReadBuffer(GL_NONE);
    const bool complete = gl.CheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        // A row of floats is always a multiple of 4 bytes, so this alignment adds no padding and
        // the rows fill the vector exactly.
        gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
        gl.ReadPixels(0, 0, GLsizei(image.width), GLsizei(image.height), GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    }
    // Runs whether or not the read took place. The shared framebuffer must not keep this image
    // attached, and its read buffer goes back to the colour attachment for reads that expect it
    // there.
    if (image.renderbuffer)
        gl.FramebufferRenderbuffer(GL_READ_FRAMEBUFFER, attachment, GL_RENDERBUFFER, 0);
    else
        gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, attachment, image.imageTarget, 0, 0);
    gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The framebuffer binding was changed here outside the normal target setup, so that state is
    // marked stale.
    targetsDirty_ = true;
    if (!complete) {
        depth.clear();
        return D3DERR_INVALIDCALL;
    }
    width = image.width;
    height = image.height;
    return D3D_OK;
}

// Accepts swap chain 0 alone, and a system-memory A8R8G8B8 destination. The pixels come from the
// swap chain's back buffer.
HRESULT D3D9Device::GetFrontBufferData(uint32_t swapChain, IDirect3DSurface9* destination)
{
    if (swapChain != 0)
        return D3DERR_INVALIDCALL;
    D3D9Surface* to = mine<D3D9Surface>(destination);
    if (!to || to->pool != D3DPOOL_SYSTEMMEM || to->image().format != D3DFMT_A8R8G8B8)
        return D3DERR_INVALIDCALL;
    D3D9Image& back = d3d9ImageOf(swapChain_.get()->backBuffer()) ? *d3d9ImageOf(swapChain_.get()->backBuffer())
                                                                   : to->image();
    return copyImage(back, nullptr, to->image(), nullptr, false) ? D3D_OK : D3DERR_INVALIDCALL;
}

// Both surfaces must be in the default pool and differ from each other, the destination must be a
// render target, and the call is refused inside a scene.
HRESULT D3D9Device::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                                const RECT* destinationRect, uint32_t filter)
{
    D3D9Args args(recording());
    args.rect("sourceRect", sourceRect).rect("destinationRect", destinationRect)("filter", filter);
    D3D9_ANSWER("StretchRect", args);
    D3D9Surface* from = mine<D3D9Surface>(source);
    D3D9Surface* to = mine<D3D9Surface>(destination);
    if (!from || !to || from == to || from->pool != D3DPOOL_DEFAULT || to->pool != D3DPOOL_DEFAULT ||
        !(to->usage & D3DUSAGE_RENDERTARGET) || inScene_)
        return logged("StretchRect", args, D3DERR_INVALIDCALL);
    // YUV sources leave here for their own converter, which receives the filter value unchanged.
    // For the rest, D3DTEXF_LINEAR asks for filtering and other values give an unfiltered copy.
    if (d3d9IsYuvFormat(from->image().format))
        return logged("StretchRect", args,
                      convertYuvImage(from->image(), sourceRect, to->image(), destinationRect, filter)
                          ? D3D_OK
                          : D3DERR_INVALIDCALL);
    if (!copyImage(from->image(), sourceRect, to->image(), destinationRect, filter == D3DTEXF_LINEAR))
        return logged("StretchRect", args, D3DERR_INVALIDCALL);
    return logged("StretchRect", args, D3D_OK);
}

// Writes the colour into the CPU bytes pixel by pixel, then uploads the image. Formats that
// d3d9PixelsConvertible rejects and multisampled surfaces are refused up front.
HRESULT D3D9Device::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color)
{
    D3D9Args args(recording());
    args.rect("rect", rect).hex("color", color);
    D3D9_ANSWER("ColorFill", args);
    D3D9Surface* target = mine<D3D9Surface>(surface);
    if (!target || target->pool != D3DPOOL_DEFAULT || !d3d9PixelsConvertible(target->image().format) ||
        target->image().samples > 0)
        return logged("ColorFill", args, D3DERR_INVALIDCALL);
    D3D9Image& image = target->image();
    const RECT area = rect ? *rect : wholeOf(image);
    // The bytes are read back even though they are about to be written, because the pixels outside
    // the area go up again with the upload and must be current.
    if (!validRect(area, image) || image.locked || !readImage(image))
        return logged("ColorFill", args, D3DERR_INVALIDCALL);
    // Bytes per pixel. A 32-bit format gives 4, so with a pitch of 256 the pixel at x 3, y 2
    // starts at 2 * 256 + 3 * 4 = 524.
    const uint32_t step = textureFormatBits(image.format) / 8;
    for (int32_t y = area.top; y < area.bottom; ++y) {
        for (int32_t x = area.left; x < area.right; ++x)
            d3d9WritePixel(image.format, color, image.cpu.data() + size_t(y) * image.pitch() + size_t(x) * step);
    }
    uploadImage(image);
    if (image.owner)
        image.owner->levelsFilled(*this);
    return logged("ColorFill", args, D3D_OK);
}

HRESULT D3D9Device::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DSurface9** surface, void** shared)
{
    D3D9Args args(recording());
    args("width", width)("height", height)("format", format)("pool", pool);
    D3D9_ANSWER("CreateOffscreenPlainSurface", args);
    // This leaves the default, system-memory and scratch pools. A YUV format is let in without a
    // GL format of its own, since StretchRect can convert from it.
    if (shared || pool == D3DPOOL_MANAGED || pool > D3DPOOL_SCRATCH || d3d9IsDepthFormat(format) ||
        (d3d9GlFormat(format).internalFormat == 0 && !d3d9IsYuvFormat(format)))
        return logged("CreateOffscreenPlainSurface", args, D3DERR_INVALIDCALL);
    return logged("CreateOffscreenPlainSurface", args, makeSurface(width, height, format, pool, 0, true, surface));
}

// The surface gets the default pool and render-target usage, which StretchRect requires of its
// destination and GetRenderTargetData checks on its source.
HRESULT D3D9Device::CreateRenderTarget(uint32_t width, uint32_t height, D3DFORMAT format,
                                       D3DMULTISAMPLE_TYPE multiSample, uint32_t quality, int32_t lockable,
                                       IDirect3DSurface9** surface, void** shared)
{
    D3D9Args args(recording());
    args("width", width)("height", height)("format", format)("multiSample", multiSample)("quality", quality)(
        "lockable", lockable);
    D3D9_ANSWER("CreateRenderTarget", args);
    // A multisampled surface cannot be locked.
    if (shared || !multiSampleAccepted(format, multiSample, quality) ||
        (multiSample != D3DMULTISAMPLE_NONE && lockable))
        return logged("CreateRenderTarget", args, D3DERR_INVALIDCALL);
    return logged("CreateRenderTarget", args,
                  makeSurface(width, height, format, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, lockable != 0, surface,
                              multiSample));
}

HRESULT D3D9Device::CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format,
                                              D3DMULTISAMPLE_TYPE multiSample, uint32_t quality, int32_t discard,
                                              IDirect3DSurface9** surface, void** shared)
{
    D3D9Args args(recording());
    args("width", width)("height", height)("format", format)("multiSample", multiSample)("quality", quality)(
        "discard", discard);
    D3D9_ANSWER("CreateDepthStencilSurface", args);
    if (shared || !multiSampleAccepted(format, multiSample, quality) || !d3d9IsDepthFormat(format))
        return logged("CreateDepthStencilSurface", args, D3DERR_INVALIDCALL);
    // Lockable only for D3DFMT_D32F_LOCKABLE without multisampling; a D3DFMT_D24S8 surface, for
    // example, is made non-lockable.
    return logged("CreateDepthStencilSurface", args,
                  makeSurface(width, height, format, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL,
                              format == D3DFMT_D32F_LOCKABLE && multiSample == D3DMULTISAMPLE_NONE,
                              surface, multiSample));
}
