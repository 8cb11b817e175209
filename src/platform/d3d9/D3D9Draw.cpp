/*
 * Turns draw and clear calls, together with the device's stored state, into OpenGL calls. The four
 * Draw methods describe their input in a DrawCall and hand it to draw, which checks vertex and
 * index ranges on the CPU, applies targets, raster state, samplers, lights and transforms in that
 * order, and ends with either a shader program or the fixed-function stages and arrays. Dirty
 * flags raised by the state setters let unchanged targets, raster state, samplers and lights be
 * skipped. Clear shares applyTargets but overwrites GL's masks and scissor, so it flags the raster
 * state afterwards.
 */
#include "platform/d3d9/D3D9Resources.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// What one draw call reads: vertices from a buffer (GL name and CPU copy) or from caller memory, and
// optionally indices.
struct D3D9Device::DrawCall {
    // The Draw methods fill this struct by position, so a field added, removed or moved here must
    // change in all four initializer lists.
    const char* name;
    // Borrowed from the calling method, whose local D3D9Args outlives the call to draw.
    D3D9Args* args;
    D3DPRIMITIVETYPE type;
    uint32_t primitiveCount;
    // Null when a vertex buffer is used, since GL then reads from its own store.
    const uint8_t* vertices;  // the first byte of vertex 0 (after the stream offset)
    // The bound for the range checks: buffer length less the stream offset, or for caller memory
    // the size implied by the arguments.
    uint64_t vertexBytes;     // bytes from there to the end
    D3D9VertexBuffer* buffer;  // null for caller memory
    uint32_t streamOffset;
    uint32_t stride;
    // Points at the first index to use. For an index buffer this is the CPU copy, which draw scans
    // for its range check, while GL reads the same indices through indexOffset.
    const uint8_t* indices;  // null: not indexed
    uint32_t indexSize;
    uint64_t indexCount;     // indices available from `indices`
    // Added to each index to get the vertex; may be negative.
    int32_t baseVertex;
    // Together with vertexCount this bounds the raw indices, before baseVertex is added: 4 and 10
    // allow 4 to 13.
    uint32_t minIndex;
    uint32_t vertexCount;
    // Used by non-indexed draws; indexed ones leave it 0.
    uint32_t firstVertex;
    D3D9IndexBuffer* indexBuffer;  // null for caller memory
    uint64_t indexOffset;          // bytes into indexBuffer of the first index
};

namespace {

// States are 32-bit integers, and Direct3D passes float states as their bit pattern: 0x3F800000 is
// 1.0. Copying the bits keeps that meaning, where a cast would convert the integer's value.
float floatOf(uint32_t bits)
{
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// GL's spot exponent n whose cos^n curve comes nearest Direct3D's spot factor: 1 inside the inner cone
// (theta), ((cos a - cos(phi / 2)) / (cos(theta / 2) - cos(phi / 2)))^falloff out to the outer one (phi).
// Least squares of the logarithms over the cone: n = sum(ln cos a ln f) / sum(ln cos a ln cos a).
float spotExponentOf(const D3DLIGHT9& light)
{
    // Phi and Theta are full cone angles, while the formula needs half angles. The outer one ends
    // at 90 degrees and the inner one cannot exceed it, so the span below is not negative.
    const double outer = std::clamp(double(light.Phi) * 0.5, 0.0, 1.5707963267948966);
    const double inner = std::clamp(double(light.Theta) * 0.5, 0.0, outer);
    // With no band between the cones, or no falloff, the light is even up to its edge: exponent 0
    // gives cos^0 = 1.
    if (outer - inner <= 1e-6 || !(light.Falloff > 0.0f))
        return 0.0f;
    const double cosOuter = std::cos(outer);
    const double span = std::cos(inner) - cosOuter;
    constexpr int kSamples = 64;
    double product = 0.0;
    double square = 0.0;
    // The last samples, where the factor nears 0, are left out: their logarithms would outweigh the rest.
    for (int i = 0; i < kSamples - 4; ++i) {
        // Midpoints of equal steps, from 0.5/64 to 59.5/64 of the outer angle. The largest is
        // about 0.93 of at most 90 degrees, so its cosine stays above 0 and the logarithm is
        // finite.
        const double angle = (i + 0.5) * outer / kSamples;
        // Samples in the inner cone have factor 1 and logarithm 0; they add to square alone and so
        // pull the exponent down towards a flat centre.
        const double factor = angle <= inner ? 1.0 : std::pow((std::cos(angle) - cosOuter) / span, light.Falloff);
        const double logCos = std::log(std::cos(angle));
        product += logCos * std::log(std::max(factor, 1e-6));
        square += logCos * logCos;
    }
    // GL accepts spot exponents from 0 to 128.
    return square > 0.0 ? float(std::clamp(product / square, 0.0, 128.0)) : 0.0f;
}

// D3DCOLOR is packed as 0xAARRGGBB: 0x80FF0000 gives red 1, green 0, blue 0 and alpha 128 / 255,
// about 0.5.
void colorOf(D3DCOLOR color, float out[4])
{
    out[0] = float(color >> 16 & 0xFF) / 255.0f;
    out[1] = float(color >> 8 & 0xFF) / 255.0f;
    out[2] = float(color & 0xFF) / 255.0f;
    out[3] = float(color >> 24) / 255.0f;
}

// Indexed by the D3DCMPFUNC value, which starts at 1; entry 0 fills the gap. So D3DCMP_LESSEQUAL,
// 4, picks GL_LEQUAL. A value past the table passes always.
GLenum compareOf(uint32_t function)
{
    static constexpr GLenum table[] = {GL_ALWAYS, GL_NEVER,   GL_LESS,     GL_EQUAL,
                                       GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return function < std::size(table) ? table[function] : GL_ALWAYS;
}

// Translates a factor for the source side. Factors 12 and 13 also fix the destination side, which
// destinationBlendOf supplies. D3DBLEND_ONE and unknown values share the default.
GLenum blendOf(uint32_t blend)
{
    switch (blend) {
    case D3DBLEND_ZERO:
        return GL_ZERO;
    case D3DBLEND_SRCCOLOR:
        return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:
    case 12:  // both source alpha: the source side
        return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:
    case 13:
        return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA:
        return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR:
        return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR:
        return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT:
        return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR:
        return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR:
        return GL_ONE_MINUS_CONSTANT_COLOR;
    default:
        return GL_ONE;
    }
}

// The destination side of the two "both" source factors.
GLenum destinationBlendOf(uint32_t source, uint32_t destination)
{
    // Factor 12 pairs source alpha with one minus source alpha, and 13 the other way round; in
    // both cases the stored destination factor is ignored.
    if (source == 12)
        return GL_ONE_MINUS_SRC_ALPHA;
    if (source == 13)
        return GL_SRC_ALPHA;
    return blendOf(destination);
}

GLenum blendOpOf(uint32_t op)
{
    switch (op) {
    case D3DBLENDOP_SUBTRACT:
        return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT:
        return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN:
        return GL_MIN;
    case D3DBLENDOP_MAX:
        return GL_MAX;
    default:
        return GL_FUNC_ADD;
    }
}

// Indexed by the D3DSTENCILOP value, which starts at 1. The names cross over: Direct3D's
// saturating increment, 4, is GL_INCR, and its plain increment, 7, is GL_INCR_WRAP.
GLenum stencilOpOf(uint32_t op)
{
    static constexpr GLenum table[] = {GL_KEEP, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR,
                                       GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return op < std::size(table) ? table[op] : GL_KEEP;
}

GLenum addressOf(uint32_t mode)
{
    switch (mode) {
    case D3DTADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    case 5:  // mirror once
        return GL_MIRROR_CLAMP_TO_EDGE;
    default:
        return GL_REPEAT;
    }
}

// The default serves triangle lists. An unknown type does not get this far, since verticesFor
// gives 0 for it and draw refuses the call.
GLenum primitiveOf(D3DPRIMITIVETYPE type)
{
    switch (type) {
    case D3DPT_POINTLIST:
        return GL_POINTS;
    case D3DPT_LINELIST:
        return GL_LINES;
    case D3DPT_LINESTRIP:
        return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP:
        return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN:
        return GL_TRIANGLE_FAN;
    default:
        return GL_TRIANGLES;
    }
}

// Vertices a primitive count takes, 0 for an unknown primitive type.
uint64_t verticesFor(D3DPRIMITIVETYPE type, uint32_t count)
{
    // The 64-bit results keep large counts from wrapping: 0x80000000 separate lines need 2^32
    // vertices, which would read as 0 in 32 bits. Strips and fans share vertices, so 5 strip
    // triangles take 7.
    switch (type) {
    case D3DPT_POINTLIST:
        return count;
    case D3DPT_LINELIST:
        return uint64_t(count) * 2;
    case D3DPT_LINESTRIP:
        return uint64_t(count) + 1;
    case D3DPT_TRIANGLELIST:
        return uint64_t(count) * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return uint64_t(count) + 2;
    default:
        return 0;
    }
}

// A combiner source and operand for a stage argument.
struct CombinerSource {
    GLenum source;
    GLenum operand;
};

// Splits a stage argument into its source, picked by the select mask, and the modifier bits that
// choose the operand. A complemented texture on the colour side becomes GL_TEXTURE with
// GL_ONE_MINUS_SRC_COLOR.
CombinerSource sourceOf(uint32_t argument, bool alpha)
{
    GLenum source = GL_PREVIOUS;
    switch (argument & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE:
    case D3DTA_SPECULAR:
        source = GL_PRIMARY_COLOR;
        break;
    case D3DTA_TEXTURE:
        source = GL_TEXTURE;
        break;
    case D3DTA_TFACTOR:
    case D3DTA_CONSTANT:
        source = GL_CONSTANT;
        break;
    // D3DTA_CURRENT lands here. On unit 0 GL_PREVIOUS means the primary colour, which agrees with
    // Direct3D, where the first stage's current value is the diffuse colour.
    default:
        source = GL_PREVIOUS;
        break;
    }
    const bool complement = (argument & D3DTA_COMPLEMENT) != 0;
    GLenum operand = 0;
    // GL's alpha combiner takes only alpha operands; on the colour side, alpha replicate spreads
    // the alpha over red, green and blue.
    if (alpha || (argument & D3DTA_ALPHAREPLICATE))
        operand = complement ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
    else
        operand = complement ? GL_ONE_MINUS_SRC_COLOR : GL_SRC_COLOR;
    return {source, operand};
}

// Sets one side (colour or alpha) of a texture unit's combiner from a stage operation.
void setCombiner(const D3D9GlCalls& gl, bool alpha, uint32_t op, uint32_t arg0, uint32_t arg1, uint32_t arg2)
{
    const GLenum combine = alpha ? GL_COMBINE_ALPHA : GL_COMBINE_RGB;
    const GLenum sources[3] = {alpha ? GLenum(GL_SRC0_ALPHA) : GLenum(GL_SRC0_RGB),
                               alpha ? GLenum(GL_SRC1_ALPHA) : GLenum(GL_SRC1_RGB),
                               alpha ? GLenum(GL_SRC2_ALPHA) : GLenum(GL_SRC2_RGB)};
    const GLenum operands[3] = {alpha ? GLenum(GL_OPERAND0_ALPHA) : GLenum(GL_OPERAND0_RGB),
                                alpha ? GLenum(GL_OPERAND1_ALPHA) : GLenum(GL_OPERAND1_RGB),
                                alpha ? GLenum(GL_OPERAND2_ALPHA) : GLenum(GL_OPERAND2_RGB)};
    // The slots are GL's combiner inputs, not Direct3D's argument numbers: slot 0 normally carries
    // arg1 and slot 1 arg2.
    const auto set = [&](int slot, CombinerSource source) {
        gl.TexEnvi(GL_TEXTURE_ENV, sources[slot], GLint(source.source));
        gl.TexEnvi(GL_TEXTURE_ENV, operands[slot], GLint(source.operand));
    };
    // Starting point for the switch: arg1 times arg2 at scale 1. D3DTOP_MODULATE and operations
    // without a case keep it, and the other cases change only what differs.
    GLenum mode = GL_MODULATE;
    float scale = 1.0f;
    set(0, sourceOf(arg1, alpha));
    set(1, sourceOf(arg2, alpha));
    const GLenum alphaOperand = GL_SRC_ALPHA;
    switch (op) {
    case D3DTOP_DISABLE:
        // Hands on the previous result unchanged. applyStages ends the chain when the colour
        // operation is disabled, so this serves a stage whose alpha operation alone is off.
        mode = GL_REPLACE;
        set(0, {GL_PREVIOUS, alpha ? GLenum(GL_SRC_ALPHA) : GLenum(GL_SRC_COLOR)});
        break;
    case D3DTOP_SELECTARG1:
        mode = GL_REPLACE;
        break;
    case D3DTOP_SELECTARG2:
        // GL_REPLACE reads slot 0 only, so arg2 has to be moved there.
        mode = GL_REPLACE;
        set(0, sourceOf(arg2, alpha));
        break;
    case D3DTOP_MODULATE2X:
        scale = 2.0f;
        break;
    case D3DTOP_MODULATE4X:
        scale = 4.0f;
        break;
    case D3DTOP_ADD:
        mode = GL_ADD;
        break;
    case D3DTOP_ADDSIGNED:
        // Yields arg1 + arg2 - 0.5, the same as Direct3D's signed add.
        mode = GL_ADD_SIGNED;
        break;
    case D3DTOP_ADDSIGNED2X:
        mode = GL_ADD_SIGNED;
        scale = 2.0f;
        break;
    case D3DTOP_SUBTRACT:
        mode = GL_SUBTRACT;
        break;
    case D3DTOP_BLENDDIFFUSEALPHA:
    case D3DTOP_BLENDTEXTUREALPHA:
    case D3DTOP_BLENDFACTORALPHA:
    case D3DTOP_BLENDCURRENTALPHA: {
        // GL computes slot 0 * slot 2 + slot 1 * (1 - slot 2), so with the weight in slot 2 an
        // alpha of 0.25 gives a quarter of arg1 and three quarters of arg2.
        mode = GL_INTERPOLATE;
        const GLenum weight = op == D3DTOP_BLENDDIFFUSEALPHA   ? GLenum(GL_PRIMARY_COLOR)
                              : op == D3DTOP_BLENDTEXTUREALPHA ? GLenum(GL_TEXTURE)
                              : op == D3DTOP_BLENDFACTORALPHA  ? GLenum(GL_CONSTANT)
                                                               : GLenum(GL_PREVIOUS);
        set(2, {weight, alphaOperand});
        break;
    }
    case D3DTOP_DOTPRODUCT3:
        // GL_DOT3_RGBA exists only on the colour side and writes the dot product to alpha as well,
        // so the alpha side just needs a valid mode, whose result is overridden.
        mode = alpha ? GL_MODULATE : GL_DOT3_RGBA;
        break;
    case D3DTOP_LERP:
        // Here arg0 is the weight, with its own operand, so each colour channel can blend by a
        // different amount.
        mode = GL_INTERPOLATE;
        set(2, sourceOf(arg0, alpha));
        break;
    default:
        break;
    }
    // Mode and scale are written on each call, so a scale of 2 or 4 left by an earlier draw falls
    // back to 1.
    gl.TexEnvi(GL_TEXTURE_ENV, combine, GLint(mode));
    gl.TexEnvf(GL_TEXTURE_ENV, alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE, scale);
}

// An attribute's address: a pointer into caller memory or an offset into the bound buffer.
const void* at(uintptr_t base, int32_t offset)
{
    return reinterpret_cast<const void*>(base + uintptr_t(offset));
}

}  // namespace

// Works out where each attribute sits in a vertex. FVF components come in a fixed order, so a
// running offset is enough: XYZ, a normal and one 2D coordinate set put the normal at 12, the
// coordinates at 24 and the size at 32. An early return leaves valid unset, which draw takes as a
// layout the fixed function cannot read.
D3D9FvfLayout d3d9FvfLayout(uint32_t fvf)
{
    D3D9FvfLayout layout;
    uint32_t offset = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
    case 0:
        return layout;
    case D3DFVF_XYZ:
        offset = 12;
        break;
    case D3DFVF_XYZRHW:
        offset = 16;
        layout.pretransformed = true;
        break;
    case D3DFVF_XYZW:
        offset = 16;
        layout.positionSize = 4;
        break;
    default: {
        // XYZB1 to XYZB5 are 6, 8, 10, 12 and 14, so XYZB3 gives (10 - 6) / 2 + 1 = 3 weights and
        // an offset of 24. Position bits below XYZB1 wrap the unsigned subtraction to a huge
        // count, which the next test refuses.
        const uint32_t betas = ((fvf & 0xE) - D3DFVF_XYZB1) / 2 + 1;
        if (betas > 5)
            return layout;
        offset = 12 + betas * 4;
        break;
    }
    }
    if (fvf & D3DFVF_NORMAL) {
        layout.normal = int32_t(offset);
        offset += 12;
    }
    if (fvf & D3DFVF_PSIZE) {
        layout.pointSize = int32_t(offset);
        offset += 4;
    }
    if (fvf & D3DFVF_DIFFUSE) {
        layout.diffuse = int32_t(offset);
        offset += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        layout.specular = int32_t(offset);
        offset += 4;
    }
    layout.texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // The four-bit field can say up to 15, while Direct3D allows 8 sets.
    if (layout.texCount > 8)
        return layout;
    for (uint32_t i = 0; i < layout.texCount; ++i) {
        // Each set has a two-bit size code from bit 16 up, and the codes are not in order: 0 means
        // two floats, 1 three, 2 four and 3 one. An FVF with zeros there has 2D coordinates
        // throughout.
        static constexpr int32_t sizes[4] = {2, 3, 4, 1};
        layout.texOffset[i] = int32_t(offset);
        layout.texSize[i] = sizes[(fvf >> (i * 2 + 16)) & 3];
        offset += uint32_t(layout.texSize[i]) * 4;
    }
    layout.size = offset;
    layout.valid = true;
    return layout;
}

// Makes the 1 by 1 white texture on first use and keeps its name in white_. It needs a usable GL
// context and changes a texture binding when it creates the texture.
GLuint D3D9Device::whiteTexture()
{
    if (!white_) {
        const D3D9GlCalls& gl = this->gl();
        const uint32_t white = 0xFFFFFFFF;
        gl.GenTextures(1, &white_);
        bindForUpload(GL_TEXTURE_2D, white_);
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);
        // The texture has one level; without this limit a mipmapping filter would find it
        // incomplete and would not sample it as white.
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    }
    return white_;
}

// Binds the framebuffer on each call but rebuilds its attachments only when a target or the depth
// surface has changed. A target may be a texture level or a renderbuffer.
void D3D9Device::applyTargets()
{
    const D3D9GlCalls& gl = this->gl();
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    if (!targetsDirty_)
        return;
    // Has room for four, so renderTargets_ must not grow past that.
    GLenum buffers[4] = {};
    GLsizei count = 0;
    for (uint32_t i = 0; i < renderTargets_.size(); ++i) {
        D3D9Image* image = renderTargets_[i] ? d3d9ImageOf(renderTargets_[i].get()) : nullptr;
        const GLenum attachment = GL_COLOR_ATTACHMENT0 + i;
        // A target texture made off the context's thread gets its GL texture before it is drawn into.
        if (image && image->owner && image->owner->uploadPending.load())
            finishPendingUploads(*image->owner);
        if (image && image->texture) {
            gl.FramebufferTexture2D(GL_FRAMEBUFFER, attachment, image->imageTarget, image->texture, image->level);
            buffers[i] = attachment;
            // The count ends as the highest bound index plus 1, so gaps stay in the list: targets
            // 0 and 2 give attachment 0, GL_NONE, attachment 2 and a count of 3.
            count = GLsizei(i + 1);
        } else if (image && image->renderbuffer) {
            gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, image->renderbuffer);
            buffers[i] = attachment;
            count = GLsizei(i + 1);
        } else {
            // An attachment left from an earlier target would stay part of the framebuffer and
            // could make it incomplete or limit the drawable size.
            gl.FramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, 0, 0);
            buffers[i] = GL_NONE;
        }
    }
    gl.DrawBuffers(std::max<GLsizei>(count, 1), buffers);
    D3D9Image* depth = depthStencil_ ? d3d9ImageOf(depthStencil_.get()) : nullptr;
    // Empties depth and stencil together first. A depth-only surface then fills just the depth
    // point, and the stencil of the surface before it does not linger.
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    if (depth && (depth->renderbuffer || depth->texture)) {
        // A format without stencil bits must go to the depth point alone, as GL treats it as
        // incomplete on the combined one.
        const GLenum attachment =
            d3d9GlFormat(depth->format).stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
        if (depth->renderbuffer)
            gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, depth->renderbuffer);
        else
            gl.FramebufferTexture2D(GL_FRAMEBUFFER, attachment, depth->imageTarget, depth->texture, depth->level);
    }
    targetsDirty_ = false;
}

// Runs after a draw or clear has reached GL: the newest pixels are then in the GL image, so the
// CPU copy of each bound colour target no longer counts as current. The depth surface is not
// marked.
void D3D9Device::markTargetsDrawn()
{
    for (auto& target : renderTargets_) {
        if (D3D9Image* image = target ? d3d9ImageOf(target.get()) : nullptr) {
            image->cpuValid = false;
            image->gpuFilled = true;
        }
    }
}

// Sends the state derived from render states, viewport and scissor in one go. draw calls it only
// when rasterDirty_ is set, so code that changes this GL state by other means must raise the flag,
// as Clear does.
void D3D9Device::applyRaster()
{
    const D3D9GlCalls& gl = this->gl();
    const auto& rs = renderStates_;
    gl.Viewport(GLint(viewport_.X), GLint(viewport_.Y), GLsizei(viewport_.Width), GLsizei(viewport_.Height));
    gl.DepthRange(viewport_.MinZ, viewport_.MaxZ);
    if (rs[D3DRS_SCISSORTESTENABLE]) {
        gl.Enable(GL_SCISSOR_TEST);
        gl.Scissor(scissor_.left, scissor_.top, std::max(scissor_.right - scissor_.left, 0),
                   std::max(scissor_.bottom - scissor_.top, 0));
    } else {
        gl.Disable(GL_SCISSOR_TEST);
    }
    // Without a depth surface the test is off whatever the state says. GL also writes no depth
    // while the test is disabled.
    if (rs[D3DRS_ZENABLE] && depthStencil_) {
        gl.Enable(GL_DEPTH_TEST);
        gl.DepthFunc(compareOf(rs[D3DRS_ZFUNC]));
    } else {
        gl.Disable(GL_DEPTH_TEST);
    }
    gl.DepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    if (rs[D3DRS_ALPHATESTENABLE]) {
        gl.Enable(GL_ALPHA_TEST);
        // The reference is the low byte of the state scaled to GL's 0 to 1, so 128 becomes about
        // 0.502.
        gl.AlphaFunc(compareOf(rs[D3DRS_ALPHAFUNC]), float(rs[D3DRS_ALPHAREF] & 0xFF) / 255.0f);
    } else {
        gl.Disable(GL_ALPHA_TEST);
    }
    if (rs[D3DRS_ALPHABLENDENABLE]) {
        gl.Enable(GL_BLEND);
        // Unless separate alpha blending is on, alpha uses the colour factors and operation.
        const bool separate = rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
        const uint32_t srcAlpha = separate ? rs[D3DRS_SRCBLENDALPHA] : rs[D3DRS_SRCBLEND];
        const uint32_t dstAlpha = separate ? rs[D3DRS_DESTBLENDALPHA] : rs[D3DRS_DESTBLEND];
        gl.BlendFuncSeparate(blendOf(rs[D3DRS_SRCBLEND]), destinationBlendOf(rs[D3DRS_SRCBLEND], rs[D3DRS_DESTBLEND]),
                             blendOf(srcAlpha), destinationBlendOf(srcAlpha, dstAlpha));
        gl.BlendEquationSeparate(blendOpOf(rs[D3DRS_BLENDOP]),
                                 blendOpOf(separate ? rs[D3DRS_BLENDOPALPHA] : rs[D3DRS_BLENDOP]));
        float factor[4];
        colorOf(rs[D3DRS_BLENDFACTOR], factor);
        gl.BlendColor(factor[0], factor[1], factor[2], factor[3]);
    } else {
        gl.Disable(GL_BLEND);
    }
    // GL decides the winding as seen on screen with row 0 on top, as Direct3D does: counter-clockwise
    // faces are GL's front faces here.
    if (rs[D3DRS_CULLMODE] == D3DCULL_CW || rs[D3DRS_CULLMODE] == D3DCULL_CCW) {
        gl.Enable(GL_CULL_FACE);
        gl.FrontFace(GL_CCW);
        // Direct3D names the winding to remove and GL the face, so culling counter-clockwise
        // triangles means culling GL's front faces.
        gl.CullFace(rs[D3DRS_CULLMODE] == D3DCULL_CCW ? GL_FRONT : GL_BACK);
    } else {
        gl.Disable(GL_CULL_FACE);
    }
    const uint32_t fill = rs[D3DRS_FILLMODE];
    gl.PolygonMode(GL_FRONT_AND_BACK, fill == D3DFILL_POINT ? GL_POINT : fill == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL);
    gl.ShadeModel(rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT ? GL_FLAT : GL_SMOOTH);
    // The bits are red 1, green 2, blue 4 and alpha 8: a value of 7 leaves the target's alpha as
    // it is.
    const uint32_t mask = rs[D3DRS_COLORWRITEENABLE];
    gl.ColorMask((mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
    if (rs[D3DRS_STENCILENABLE]) {
        gl.Enable(GL_STENCIL_TEST);
        gl.StencilFunc(compareOf(rs[D3DRS_STENCILFUNC]), GLint(rs[D3DRS_STENCILREF]), rs[D3DRS_STENCILMASK]);
        gl.StencilOp(stencilOpOf(rs[D3DRS_STENCILFAIL]), stencilOpOf(rs[D3DRS_STENCILZFAIL]),
                     stencilOpOf(rs[D3DRS_STENCILPASS]));
    } else {
        gl.Disable(GL_STENCIL_TEST);
    }
    gl.StencilMask(rs[D3DRS_STENCILWRITEMASK]);
    const float bias = floatOf(rs[D3DRS_DEPTHBIAS]);
    const float slope = floatOf(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
    // GL has a separate offset switch for filled, line and point rasterization; all three are set
    // so that the bias holds in each fill mode. A bias of 0.001 becomes about 16777 units.
    if (bias != 0.0f || slope != 0.0f) {
        gl.Enable(GL_POLYGON_OFFSET_FILL);
        gl.Enable(GL_POLYGON_OFFSET_LINE);
        gl.Enable(GL_POLYGON_OFFSET_POINT);
        // Direct3D's bias is in depth units; GL's in steps of the 24-bit buffer.
        gl.PolygonOffset(slope, bias * 16777216.0f);
    } else {
        gl.Disable(GL_POLYGON_OFFSET_FILL);
        gl.Disable(GL_POLYGON_OFFSET_LINE);
        gl.Disable(GL_POLYGON_OFFSET_POINT);
    }
    if (rs[D3DRS_DITHERENABLE])
        gl.Enable(GL_DITHER);
    else
        gl.Disable(GL_DITHER);
    // The size comes as float bits and is held between 1 and 64 pixels; GL refuses sizes of 0 or
    // less.
    gl.PointSize(std::clamp(floatOf(rs[D3DRS_POINTSIZE]), 1.0f, 64.0f));
    if (rs[D3DRS_NORMALIZENORMALS])
        gl.Enable(GL_NORMALIZE);
    else
        gl.Disable(GL_NORMALIZE);
    // Table fog wins over vertex fog when both are set; either way GL's own fog does the work.
    const uint32_t fogMode = rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE ? rs[D3DRS_FOGTABLEMODE] : rs[D3DRS_FOGVERTEXMODE];
    if (rs[D3DRS_FOGENABLE] && fogMode != D3DFOG_NONE) {
        gl.Enable(GL_FOG);
        gl.Fogi(GL_FOG_MODE, fogMode == D3DFOG_EXP ? GL_EXP : fogMode == D3DFOG_EXP2 ? GL_EXP2 : GL_LINEAR);
        gl.Fogf(GL_FOG_START, floatOf(rs[D3DRS_FOGSTART]));
        gl.Fogf(GL_FOG_END, floatOf(rs[D3DRS_FOGEND]));
        gl.Fogf(GL_FOG_DENSITY, floatOf(rs[D3DRS_FOGDENSITY]));
        float color[4];
        colorOf(rs[D3DRS_FOGCOLOR], color);
        gl.Fogfv(GL_FOG_COLOR, color);
    } else {
        gl.Disable(GL_FOG);
    }
    rasterDirty_ = false;
}

// Serves pretransformed vertices. With a viewport at 0 and 800 wide, x = 0 maps to 2 * 0.5 / 800 -
// 1 = -0.99875, the centre of the first pixel, and x = 799 to 0.99875.
D3DMATRIX D3D9Device::screenToClip() const
{
    // Screen positions to clip space, each pixel centre where Direct3D puts it (GL's column-major layout).
    const float width = float(viewport_.Width);
    const float height = float(viewport_.Height);
    D3DMATRIX ortho{};
    ortho.m[0][0] = 2.0f / width;
    ortho.m[3][0] = 2.0f * (0.5f - float(viewport_.X)) / width - 1.0f;
    // Negated because screen rows run downwards and clip space upwards.
    ortho.m[1][1] = -2.0f / height;
    ortho.m[3][1] = 1.0f - 2.0f * (0.5f - float(viewport_.Y)) / height;
    // Depth passes through unchanged, and w comes out as 1 because positions enter with three
    // components.
    ortho.m[2][2] = 1.0f;
    ortho.m[3][3] = 1.0f;
    return ortho;
}

// Shifts x and y by a multiple of the output w, taken from column 3, so that the shift is constant
// after the perspective divide. On an 800 pixel viewport it is 1 / 800 of a clip space 2 units
// wide, which is half a pixel.
D3DMATRIX D3D9Device::pixelCentredProjection() const
{
    // Half a pixel right and down keeps Direct3D's pixel centres.
    D3DMATRIX projection = projection_;
    for (int r = 0; r < 4; ++r) {
        projection.m[r][0] += projection_.m[r][3] / float(viewport_.Width);
        projection.m[r][1] -= projection_.m[r][3] / float(viewport_.Height);
    }
    return projection;
}

// Loads both matrices without a dirty check, so a change of world, view, projection or viewport
// needs no flag for this step. GL_MODELVIEW is left current.
void D3D9Device::applyTransforms(bool pretransformed)
{
    const D3D9GlCalls& gl = this->gl();
    if (pretransformed) {
        const D3DMATRIX ortho = screenToClip();
        gl.MatrixMode(GL_PROJECTION);
        gl.LoadMatrixf(&ortho.m[0][0]);
        gl.MatrixMode(GL_MODELVIEW);
        gl.LoadIdentity();
        return;
    }
    // Row vectors laid out row by row read as GL's column-major matrix of column vectors.
    const D3DMATRIX modelView = d3d9Multiply(world_, view_);
    const D3DMATRIX projection = pixelCentredProjection();
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadMatrixf(&projection.m[0][0]);
    gl.MatrixMode(GL_MODELVIEW);
    gl.LoadMatrixf(&modelView.m[0][0]);
}

// Works in two parts. The lighting switch, colour material and material depend on the vertex
// layout or change as vertices pass, so they are sent on each call; the lights and clip planes
// wait for lightsDirty_.
void D3D9Device::applyLights(const D3D9FvfLayout& layout)
{
    const D3D9GlCalls& gl = this->gl();
    const auto& rs = renderStates_;
    // Pretransformed vertices arrive already lit, so they are drawn unlit whatever D3DRS_LIGHTING
    // says.
    const bool lighting = rs[D3DRS_LIGHTING] && !layout.pretransformed;
    const bool vertexDiffuse = rs[D3DRS_COLORVERTEX] && layout.diffuse >= 0;
    // Where a state names the vertex colour as source, GL takes diffuse, ambient or both from it
    // instead of from the material. A vertex without a diffuse colour falls back to the material.
    if (lighting && vertexDiffuse && (rs[D3DRS_DIFFUSEMATERIALSOURCE] == D3DMCS_COLOR1 ||
                                      rs[D3DRS_AMBIENTMATERIALSOURCE] == D3DMCS_COLOR1)) {
        const bool diffuse = rs[D3DRS_DIFFUSEMATERIALSOURCE] == D3DMCS_COLOR1;
        const bool ambient = rs[D3DRS_AMBIENTMATERIALSOURCE] == D3DMCS_COLOR1;
        // The tracked property is chosen before tracking is enabled, as enabling copies the
        // current colour into whatever is selected at that moment.
        gl.ColorMaterial(GL_FRONT_AND_BACK, diffuse && ambient ? GL_AMBIENT_AND_DIFFUSE
                                            : diffuse          ? GL_DIFFUSE
                                                               : GL_AMBIENT);
        gl.Enable(GL_COLOR_MATERIAL);
    } else {
        gl.Disable(GL_COLOR_MATERIAL);
    }
    if (!lighting) {
        gl.Disable(GL_LIGHTING);
    } else {
        gl.Enable(GL_LIGHTING);
        // The material goes every draw: colour material overwrites it as vertices pass.
        const GLenum face = GL_FRONT_AND_BACK;
        gl.Materialfv(face, GL_DIFFUSE, &material_.Diffuse.r);
        gl.Materialfv(face, GL_AMBIENT, &material_.Ambient.r);
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        // GL's lighting has no switch for specular, so turning it off means a black specular
        // material.
        gl.Materialfv(face, GL_SPECULAR, rs[D3DRS_SPECULARENABLE] ? &material_.Specular.r : black);
        gl.Materialfv(face, GL_EMISSION, &material_.Emissive.r);
        // GL raises an error for a shininess outside 0 to 128.
        gl.Materialf(face, GL_SHININESS, std::clamp(material_.Power, 0.0f, 128.0f));
    }
    if (!lightsDirty_)
        return;
    // Lights and clip planes are given in world space: GL takes them through the view matrix.
    gl.MatrixMode(GL_MODELVIEW);
    gl.LoadMatrixf(&view_.m[0][0]);
    float ambient[4];
    colorOf(rs[D3DRS_AMBIENT], ambient);
    gl.LightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    gl.LightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, rs[D3DRS_LOCALVIEWER] ? 1 : 0);
    // Keeps specular apart until after texturing, as Direct3D adds it last; otherwise a dark
    // texture would dim the highlights.
    gl.LightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    uint32_t unit = 0;
    // Enabled slots are packed into GL's lights in index order: with only slots 3 and 7 on, they
    // become GL_LIGHT0 and GL_LIGHT1. Enabled slots beyond the eighth are passed over.
    for (const D3D9LightSlot& slot : lights_) {
        if (!slot.enabled || unit >= 8)
            continue;
        const D3DLIGHT9& light = slot.light;
        const GLenum id = GL_LIGHT0 + unit++;
        gl.Enable(id);
        gl.Lightfv(id, GL_DIFFUSE, &light.Diffuse.r);
        gl.Lightfv(id, GL_SPECULAR, &light.Specular.r);
        gl.Lightfv(id, GL_AMBIENT, &light.Ambient.r);
        if (light.Type == D3DLIGHT_DIRECTIONAL) {
            // A w of 0 marks a directional light. GL's vector points towards the light and
            // Direct3D's the way the light travels, hence the signs.
            const float position[4] = {-light.Direction.x, -light.Direction.y, -light.Direction.z, 0.0f};
            gl.Lightfv(id, GL_POSITION, position);
            // A cutoff of 180 turns the cone off. It and the attenuation are reset because this GL
            // light may have served as a spot or point light before.
            gl.Lightf(id, GL_SPOT_CUTOFF, 180.0f);
            gl.Lightf(id, GL_CONSTANT_ATTENUATION, 1.0f);
            gl.Lightf(id, GL_LINEAR_ATTENUATION, 0.0f);
            gl.Lightf(id, GL_QUADRATIC_ATTENUATION, 0.0f);
            continue;
        }
        const float position[4] = {light.Position.x, light.Position.y, light.Position.z, 1.0f};
        gl.Lightfv(id, GL_POSITION, position);
        // GL divides by constant + linear * d + quadratic * d * d; with all three at 0 that would
        // be a division by 0, so the light is left unattenuated instead.
        const bool noAttenuation =
            light.Attenuation0 == 0.0f && light.Attenuation1 == 0.0f && light.Attenuation2 == 0.0f;
        gl.Lightf(id, GL_CONSTANT_ATTENUATION, noAttenuation ? 1.0f : light.Attenuation0);
        gl.Lightf(id, GL_LINEAR_ATTENUATION, light.Attenuation1);
        gl.Lightf(id, GL_QUADRATIC_ATTENUATION, light.Attenuation2);
        if (light.Type == D3DLIGHT_SPOT) {
            const float direction[3] = {light.Direction.x, light.Direction.y, light.Direction.z};
            gl.Lightfv(id, GL_SPOT_DIRECTION, direction);
            // Half of Phi in degrees, so a Phi of pi / 2 gives 45. GL accepts 0 to 90 here, apart
            // from the special value 180.
            const float cutoff = std::clamp(light.Phi * 0.5f * 57.29578f, 0.0f, 90.0f);
            gl.Lightf(id, GL_SPOT_CUTOFF, cutoff);
            gl.Lightf(id, GL_SPOT_EXPONENT, spotExponentOf(light));
        } else {
            gl.Lightf(id, GL_SPOT_CUTOFF, 180.0f);
        }
    }
    // Switches off the GL lights left over, which may still be on from an earlier set.
    for (; unit < 8; ++unit)
        gl.Disable(GL_LIGHT0 + unit);
    for (uint32_t i = 0; i < clipPlanes_.size(); ++i) {
        // Bit i enables plane i, so a mask of 5 turns on planes 0 and 2.
        if (rs[D3DRS_CLIPPLANEENABLE] & (1u << i)) {
            const GLdouble plane[4] = {clipPlanes_[i][0], clipPlanes_[i][1], clipPlanes_[i][2], clipPlanes_[i][3]};
            gl.ClipPlane(GL_CLIP_PLANE0 + i, plane);
            gl.Enable(GL_CLIP_PLANE0 + i);
        } else {
            gl.Disable(GL_CLIP_PLANE0 + i);
        }
    }
    lightsDirty_ = false;
}

// Writes the parameters of each unit's sampler object whenever any sampler state changed. Sampler
// objects override the texture's own filter and wrap settings, so one texture can be sampled
// differently on two units.
void D3D9Device::applySamplers()
{
    if (!samplersDirty_)
        return;
    const D3D9GlCalls& gl = this->gl();
    for (uint32_t unit = 0; unit < kD3DMaxTextureStages; ++unit) {
        const auto& s = samplerStates_[unit];
        const GLuint sampler = samplers_[unit];
        // Anisotropic filtering ranks above linear and so counts as linear here; the anisotropy
        // itself is set below.
        const bool linearMin = s[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
        // A mip filter of none keeps this choice, which reads the base level only.
        GLenum minFilter = linearMin ? GL_LINEAR : GL_NEAREST;
        if (s[D3DSAMP_MIPFILTER] == D3DTEXF_POINT)
            minFilter = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        else if (s[D3DSAMP_MIPFILTER] >= D3DTEXF_LINEAR)
            minFilter = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        gl.SamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
        gl.SamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, s[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR ? GL_LINEAR
                                                                                                     : GL_NEAREST);
        gl.SamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLint(addressOf(s[D3DSAMP_ADDRESSU])));
        gl.SamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLint(addressOf(s[D3DSAMP_ADDRESSV])));
        gl.SamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GLint(addressOf(s[D3DSAMP_ADDRESSW])));
        float border[4];
        colorOf(s[D3DSAMP_BORDERCOLOR], border);
        gl.SamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
        gl.SamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY,
                             s[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC
                                 ? float(std::clamp<uint32_t>(s[D3DSAMP_MAXANISOTROPY], 1, 16))
                                 : 1.0f);
        gl.SamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, floatOf(s[D3DSAMP_MIPMAPLODBIAS]));
        // D3DSAMP_MAXMIPLEVEL is the most detailed level allowed, so it maps to GL's minimum LOD:
        // 2 keeps levels 0 and 1 out.
        gl.SamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, float(s[D3DSAMP_MAXMIPLEVEL]));
        gl.BindSampler(unit, sampler);
    }
    samplersDirty_ = false;
}

// Sets up the texture, combiner, coordinates and texture matrix of each fixed-function unit. It
// runs for each draw without a program, because the coordinate pointers depend on that draw's
// vertices.
void D3D9Device::applyStages(const D3D9FvfLayout& layout, uintptr_t base, uint32_t stride)
{
    const D3D9GlCalls& gl = this->gl();
    const GLenum targets[3] = {GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_3D};
    // Made before the units are set up: making it binds on the upload unit.
    const GLuint white = whiteTexture();
    bool active = true;
    float factor[4];
    colorOf(renderStates_[D3DRS_TEXTUREFACTOR], factor);
    for (uint32_t unit = 0; unit < kD3DMaxTextureStages; ++unit) {
        const auto& ts = stageStates_[unit];
        // This latches: once one stage is disabled, later ones are off too, as in Direct3D. With
        // stage 2 disabled, a valid operation in stage 3 has no effect.
        active = active && ts[D3DTSS_COLOROP] != D3DTOP_DISABLE && unit < caps_.MaxTextureBlendStages;
        gl.ActiveTexture(GL_TEXTURE0 + unit);
        // GL keeps a separate unit selector for vertex arrays, so both must move together.
        gl.ClientActiveTexture(GL_TEXTURE0 + unit);
        if (!active) {
            for (GLenum target : targets)
                gl.Disable(target);
            gl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
            continue;
        }
        D3D9TextureBase* texture = textures_[unit] ? d3d9TextureOf(textures_[unit].get()) : nullptr;
        // Finishing an upload may select another unit, so this one is selected again before the
        // bind.
        if (texture && texture->uploadPending.load()) {
            finishPendingUploads(*texture);
            gl.ActiveTexture(GL_TEXTURE0 + unit);
        }
        // A texture that still has no GL name counts as absent, which leads to the white 2D
        // texture.
        const GLenum target = texture && texture->texture ? texture->bindTarget : GL_TEXTURE_2D;
        // A stage without a texture samples white, so its operations see the colour they combine with.
        gl.BindTexture(target, texture && texture->texture ? texture->texture : white);
        // Only one target per unit stays on; with several enabled, GL would choose by its own
        // precedence.
        for (GLenum other : targets) {
            if (other == target)
                gl.Enable(other);
            else
                gl.Disable(other);
        }
        gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        gl.TexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, factor);
        setCombiner(gl, false, ts[D3DTSS_COLOROP], ts[D3DTSS_COLORARG0], ts[D3DTSS_COLORARG1], ts[D3DTSS_COLORARG2]);
        setCombiner(gl, true, ts[D3DTSS_ALPHAOP], ts[D3DTSS_ALPHAARG0], ts[D3DTSS_ALPHAARG1], ts[D3DTSS_ALPHAARG2]);
        // The low 16 bits pick the coordinate set and the high 16 the way coordinates are
        // generated; a plain 1 means set 1 passed through from the vertex.
        const uint32_t index = ts[D3DTSS_TEXCOORDINDEX] & 0xFFFF;
        const uint32_t generation = ts[D3DTSS_TEXCOORDINDEX] & 0xFFFF0000u;
        const GLenum coordinates[3] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R};
        if (generation != D3DTSS_TCI_PASSTHRU && !layout.pretransformed) {
            const GLint mode = generation == D3DTSS_TCI_CAMERASPACENORMAL            ? GL_NORMAL_MAP
                               : generation == D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR ? GL_REFLECTION_MAP
                               : generation == D3DTSS_TCI_SPHEREMAP                   ? GL_SPHERE_MAP
                                                                                      : GL_EYE_LINEAR;
            for (int i = 0; i < 3; ++i) {
                // GL defines sphere mapping for S and T only, so R falls back to eye-linear, which
                // GL accepts.
                gl.TexGeni(GL_S + GLenum(i), GL_TEXTURE_GEN_MODE, mode == GL_SPHERE_MAP && i == 2 ? GL_EYE_LINEAR
                                                                                                  : mode);
                gl.Enable(coordinates[i]);
            }
            gl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
        } else {
            for (GLenum coordinate : coordinates)
                gl.Disable(coordinate);
            // The set may differ from the unit number, so two stages can share one set. If the
            // vertex lacks the set, GL uses its current coordinate for the entire draw.
            if (index < layout.texCount) {
                gl.EnableClientState(GL_TEXTURE_COORD_ARRAY);
                gl.TexCoordPointer(layout.texSize[index], GL_FLOAT, GLsizei(stride), at(base, layout.texOffset[index]));
            } else {
                gl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
            }
        }
        gl.MatrixMode(GL_TEXTURE);
        if (ts[D3DTSS_TEXTURETRANSFORMFLAGS] != D3DTTFF_DISABLE && !layout.pretransformed) {
            D3DMATRIX matrix = textureMatrices_[unit];
            // Direct3D extends two coordinates with 1 in the third place, GL with 1 in the fourth.
            const bool twoCoordinates = generation == D3DTSS_TCI_PASSTHRU && index < layout.texCount &&
                                        layout.texSize[index] == 2;
            // For a scrolling texture, the u offset that Direct3D keeps in m[2][0] moves to
            // m[3][0], where the 1 in GL's fourth coordinate picks it up.
            if (twoCoordinates) {
                for (int c = 0; c < 4; ++c) {
                    matrix.m[3][c] = matrix.m[2][c];
                    matrix.m[2][c] = 0.0f;
                }
            }
            // GL divides by q: q stays 1 when only two coordinates come out or D3DTTFF_PROJECTED is off.
            if (twoCoordinates || (ts[D3DTSS_TEXTURETRANSFORMFLAGS] & D3DTTFF_PROJECTED) == 0) {
                for (int r = 0; r < 4; ++r)
                    matrix.m[r][3] = r == 3 ? 1.0f : 0.0f;
            }
            gl.LoadMatrixf(&matrix.m[0][0]);
        } else {
            gl.LoadIdentity();
        }
        gl.MatrixMode(GL_MODELVIEW);
    }
    combinersDirty_ = false;
}

// Points GL's built-in arrays at the vertex data. Where the layout lacks an attribute, its array
// is disabled and a constant is set, because GL's current value is undefined after a draw that
// used the array.
void D3D9Device::applyArrays(const D3D9FvfLayout& layout, uintptr_t base, uint32_t stride)
{
    const D3D9GlCalls& gl = this->gl();
    const GLsizei step = GLsizei(stride);
    gl.EnableClientState(GL_VERTEX_ARRAY);
    // For pretransformed vertices rhw is left out, since reading it as w would make GL divide the
    // screen position by it.
    gl.VertexPointer(layout.pretransformed ? 3 : layout.positionSize, GL_FLOAT, step, at(base, 0));
    if (layout.normal >= 0) {
        gl.EnableClientState(GL_NORMAL_ARRAY);
        gl.NormalPointer(GL_FLOAT, step, at(base, layout.normal));
    } else {
        gl.DisableClientState(GL_NORMAL_ARRAY);
        gl.Normal3f(0.0f, 0.0f, 0.0f);
    }
    if (layout.diffuse >= 0) {
        gl.EnableClientState(GL_COLOR_ARRAY);
        // On a little-endian machine D3DCOLOR lies in memory as blue, green, red, alpha, which
        // GL_BGRA with bytes reads directly.
        gl.ColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, step, at(base, layout.diffuse));
    } else {
        gl.DisableClientState(GL_COLOR_ARRAY);
        // White is Direct3D's diffuse colour for vertices that carry none.
        gl.Color4f(1.0f, 1.0f, 1.0f, 1.0f);
    }
    if (layout.specular >= 0 && renderStates_[D3DRS_SPECULARENABLE]) {
        gl.EnableClientState(GL_SECONDARY_COLOR_ARRAY);
        gl.SecondaryColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, step, at(base, layout.specular));
    } else {
        gl.DisableClientState(GL_SECONDARY_COLOR_ARRAY);
        gl.SecondaryColor3f(0.0f, 0.0f, 0.0f);
    }
}

// Returns the GL buffer behind a device buffer, making it on first need from the stored bytes.
// Creation leaves the new buffer bound to GL_ARRAY_BUFFER, index buffers included, so callers must
// bind their vertex buffer afterwards.
template <class Interface>
GLuint D3D9Device::glBufferOf(D3D9Buffer<Interface>& buffer)
{
    if (!buffer.buffer) {
        // Never unlocked: its bytes (zeros) go to GL now, as a store is never made empty.
        const D3D9GlCalls& gl = this->gl();
        if (buffer.bytes.empty())
            buffer.bytes.assign(buffer.length, 0);
        buffer.buffer = newBuffer();
        gl.BindBuffer(GL_ARRAY_BUFFER, buffer.buffer);
        gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(buffer.bytes.size()), buffer.bytes.data(), GL_STATIC_DRAW);
        buffer.uploaded = true;
    }
    return buffer.buffer;
}

template GLuint D3D9Device::glBufferOf(D3D9VertexBuffer& buffer);
template GLuint D3D9Device::glBufferOf(D3D9IndexBuffer& buffer);

// Stream 0's frequency carries a flag and a count: D3DSTREAMSOURCE_INDEXEDDATA combined with 100
// means 100 copies, found by masking the flag bits off. Non-indexed draws, caller memory and FVF
// vertices give a single copy.
uint32_t D3D9Device::instanceCount(const DrawCall& call) const
{
    const uint32_t setting = streams_[0].frequency;
    if (!declaration_ || !call.indices || !call.buffer || (setting & D3DSTREAMSOURCE_INDEXEDDATA) == 0)
        return 1;
    return setting & ~(D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA);
}

// Checks the streams after 0 against their buffers; draw checks stream 0 itself. lastVertex is the
// highest vertex the draw reads. A stream that the declaration uses but that has no buffer fails
// the check.
bool D3D9Device::streamsHold(const D3D9VertexDeclaration& declaration, uint64_t lastVertex, uint32_t copies) const
{
    for (uint32_t s = 1; s < kD3D9MaxStreams; ++s) {
        if (declaration.streamBytes[s] == 0)
            continue;
        const D3D9Stream& stream = streams_[s];
        const auto* buffer = dynamic_cast<const D3D9VertexBuffer*>(stream.buffer.get());
        if (!buffer)
            return false;
        const uint32_t setting = stream.frequency;
        // For an instance stream, 100 copies with a step of 1 read up to element 99, and with a
        // step of 4 up to element 24. A step of 0 is treated as 1.
        const uint32_t step = setting & ~(D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA);
        // An instance stream is read once per step copies; any other once per vertex.
        const uint64_t last = (setting & D3DSTREAMSOURCE_INSTANCEDATA) ? (copies - 1) / std::max(step, 1u)
                                                                       : lastVertex;
        // The last element needs only the bytes it uses, not a full stride: last 99, stride 16 and
        // 12 bytes used need 99 * 16 + 12 = 1596 after the offset.
        if (uint64_t(stream.offset) + last * stream.stride + declaration.streamBytes[s] > buffer->length)
            return false;
    }
    return true;
}

// Common end of the four Draw methods. The range checks come before GL is touched, so a refused
// range leaves GL's state alone; then come the set-up in a fixed order, the draw and the
// unbinding.
HRESULT D3D9Device::draw(const DrawCall& call)
{
    D3D9Args& args = *call.args;
    const auto* declaration = static_cast<const D3D9VertexDeclaration*>(declaration_.get());
    const D3D9FvfLayout layout = declaration ? declaration->layout : d3d9FvfLayout(fvf_);
    // A declaration that no FVF layout holds is read by a vertex shader only.
    const bool readable = layout.valid || (declaration && vertexShader_);
    const uint32_t vertexSize = declaration ? declaration->streamBytes[0] : layout.size;
    const uint64_t count = verticesFor(call.type, call.primitiveCount);
    // Only an unknown primitive type gives 0 vertices for a non-zero count.
    if (count == 0 && call.primitiveCount != 0)
        return logged(call.name, args, D3DERR_INVALIDCALL);
    // The stride must cover what a vertex uses of stream 0, as the checks below measure the data
    // in whole strides and would otherwise miss the end of the last vertex.
    if (call.primitiveCount > caps_.MaxPrimitiveCount || !readable || call.stride < vertexSize ||
        !renderTargets_[0])
        return logged(call.name, args, D3DERR_INVALIDCALL);
    // Drawing nothing succeeds, but only after the other arguments were checked. Without this exit
    // a strip of 0 primitives would still ask for 1 or 2 vertices.
    if (call.primitiveCount == 0)
        return logged(call.name, args, D3D_OK);
    // Every vertex read must lie in the range the call names and in the vertex data: the debug runtime's
    // check, done here always, so that a draw never reads past its buffers.
    const uint64_t stride = call.stride;
    // A firstVertex of 10 and a list of two triangles read vertices 10 to 15.
    uint64_t lastVertex = uint64_t(call.firstVertex) + count - 1;
    if (call.indices) {
        lastVertex = 0;
        // The available indices must cover the draw. An empty vertex range is refused too, since
        // vertexCount - 1 is used below for the end of GL's range.
        if (count > call.indexCount || call.vertexCount == 0)
            return logged(call.name, args, D3DERR_INVALIDCALL);
        const uint64_t limit = uint64_t(call.minIndex) + call.vertexCount;
        for (uint64_t i = 0; i < count; ++i) {
            uint32_t index = 0;
            // Caller memory need not be aligned for the index type, so the index is copied out
            // with memcpy.
            if (call.indexSize == 2) {
                uint16_t small = 0;
                std::memcpy(&small, call.indices + i * 2, 2);
                index = small;
            } else {
                std::memcpy(&index, call.indices + i * 4, 4);
            }
            // Signed and 64-bit, as baseVertex may be negative: index 5 with base -3 is vertex 2,
            // while index 1 gives -2 and is refused.
            const int64_t vertex = int64_t(call.baseVertex) + index;
            if (index < call.minIndex || index >= limit || vertex < 0 ||
                (uint64_t(vertex) + 1) * stride > call.vertexBytes)
                return logged(call.name, args, D3DERR_INVALIDCALL);
            lastVertex = std::max(lastVertex, uint64_t(vertex));
        }
    } else if ((uint64_t(call.firstVertex) + count) * stride > call.vertexBytes) {
        return logged(call.name, args, D3DERR_INVALIDCALL);
    }
    const uint32_t copies = instanceCount(call);
    if (declaration && count > 0 && !streamsHold(*declaration, lastVertex, copies))
        return logged(call.name, args, D3DERR_INVALIDCALL);
    // On a lost device, or while recording, a valid draw answers success without reaching GL.
    if (lost_ || recording())
        return logged(call.name, args, D3D_OK);
    if (!useGl())
        return logged(call.name, args, D3DERR_INVALIDCALL);
    const D3D9GlCalls& gl = this->gl();
    applyTargets();
    if (rasterDirty_)
        applyRaster();
    applySamplers();
    // Lights and clip planes load the view on their own, so the draw's matrices come after them.
    applyLights(layout);
    applyTransforms(layout.pretransformed);
    if (layout.pretransformed && renderStates_[D3DRS_FOGENABLE]) {
        // Screen-space vertices carry no eye depth to fog by; the next draw takes the fog back.
        gl.Disable(GL_FOG);
        rasterDirty_ = true;
    }
    // Fetched before the vertex buffer is bound, because glBufferOf may bind a new index buffer to
    // GL_ARRAY_BUFFER; the other way round, GL would read indices as vertices.
    const GLuint indexBuffer = call.indexBuffer ? glBufferOf(*call.indexBuffer) : 0;
    // Caller memory, or offsets into the bound GL buffer.
    uintptr_t base = reinterpret_cast<uintptr_t>(call.vertices);
    // With a buffer bound, GL takes attribute pointers as byte offsets, so base becomes the stream
    // offset instead of an address.
    if (call.buffer) {
        gl.BindBuffer(GL_ARRAY_BUFFER, glBufferOf(*call.buffer));
        base = call.streamOffset;
    } else {
        gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    }
    // Bound shaders replace the fixed-function stages and arrays.
    const bool programmed =
        (vertexShader_ || pixelShader_) && applyProgram(layout, base, call.stride, declaration);
    // Such a layout was let through only because a vertex shader is bound. If no program took
    // over, the fixed function cannot read it.
    if (!programmed && !layout.valid) {
        gl.BindBuffer(GL_ARRAY_BUFFER, 0);
        return logged(call.name, args, D3DERR_INVALIDCALL);
    }
    if (!programmed) {
        applyStages(layout, base, call.stride);
        applyArrays(layout, base, call.stride);
        // The engine's GLSL program, if any, reads this state and these arrays through GL's built-in variables.
        gl.UseProgram(glProgram_);
    }
    gl.ActiveTexture(GL_TEXTURE0);
    // An index buffer's indices are read from its GL buffer, caller memory's from that memory.
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    // With an index buffer bound, GL reads this value as a byte offset into it, not as an address.
    const void* indices = indexBuffer ? reinterpret_cast<const void*>(uintptr_t(call.indexOffset)) : call.indices;
    const GLenum indexType = call.indexSize == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
    if (call.indices && copies > 1) {
        gl.DrawElementsInstancedBaseVertex(primitiveOf(call.type), GLsizei(count), indexType, indices,
                                           GLsizei(copies), call.baseVertex);
    } else if (call.indices) {
        // The indices were checked to lie in the range the call names: GL need not look for it.
        gl.DrawRangeElementsBaseVertex(primitiveOf(call.type), call.minIndex, call.minIndex + call.vertexCount - 1,
                                       GLsizei(count), indexType, indices, call.baseVertex);
    } else {
        // base stays at vertex 0, and GL counts firstVertex from there.
        gl.DrawArrays(primitiveOf(call.type), GLint(call.firstVertex), GLsizei(count));
    }
    if (programmed) {
        endProgram(layout);
        gl.UseProgram(glProgram_);
    }
    // Later code that passes plain addresses depends on this, as GL would read them as offsets
    // while a buffer is bound.
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    markTargetsDrawn();
    return logged(call.name, args, D3D_OK);
}

HRESULT D3D9Device::DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount)
{
    D3D9Args args(recording());
    args("type", type)("startVertex", startVertex)("primitiveCount", primitiveCount);
    D3D9_ANSWER("DrawPrimitive", args);
    D3D9VertexBuffer* buffer = dynamic_cast<D3D9VertexBuffer*>(streams_[0].buffer.get());
    // The offset is tested first because length - offset is unsigned and would wrap to a huge
    // size. An offset equal to the length passes and leaves 0 bytes.
    if (!buffer || streams_[0].offset > buffer->length)
        return logged("DrawPrimitive", args, D3DERR_INVALIDCALL);
    // A buffer's vertices are read from its GL buffer: the call needs only their size.
    const DrawCall call{"DrawPrimitive", &args, type, primitiveCount, nullptr, buffer->length - streams_[0].offset,
                        buffer, streams_[0].offset, streams_[0].stride, nullptr, 0, 0, 0, 0, 0, startVertex, nullptr, 0};
    return draw(call);
}

// Takes its vertices as DrawPrimitive does and describes the index buffer twice: as a CPU pointer
// for the range check and as a byte offset for GL.
HRESULT D3D9Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertexIndex, uint32_t minVertexIndex,
                                         uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount)
{
    D3D9Args args(recording());
    args("type", type)("baseVertexIndex", baseVertexIndex)("minVertexIndex", minVertexIndex)(
        "vertexCount", vertexCount)("startIndex", startIndex)("primitiveCount", primitiveCount);
    D3D9_ANSWER("DrawIndexedPrimitive", args);
    D3D9VertexBuffer* buffer = dynamic_cast<D3D9VertexBuffer*>(streams_[0].buffer.get());
    D3D9IndexBuffer* indices = dynamic_cast<D3D9IndexBuffer*>(indices_.get());
    if (!buffer || !indices || streams_[0].offset > buffer->length)
        return logged("DrawIndexedPrimitive", args, D3DERR_INVALIDCALL);
    const uint32_t indexSize = indices->formatOrFvf == D3DFMT_INDEX16 ? 2 : 4;
    // A 600-byte buffer of 16-bit indices holds 300; a startIndex of 290 leaves 10, beginning at
    // byte 580.
    const uint64_t available = indices->length / indexSize;
    if (startIndex > available)
        return logged("DrawIndexedPrimitive", args, D3DERR_INVALIDCALL);
    const DrawCall call{"DrawIndexedPrimitive", &args, type, primitiveCount, nullptr,
                        buffer->length - streams_[0].offset, buffer, streams_[0].offset, streams_[0].stride,
                        indices->bytes.data() + size_t(startIndex) * indexSize, indexSize, available - startIndex,
                        baseVertexIndex, minVertexIndex, vertexCount, 0, indices, uint64_t(startIndex) * indexSize};
    return draw(call);
}

HRESULT D3D9Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t primitiveCount, const void* vertices,
                                    uint32_t stride)
{
    D3D9Args args(recording());
    args("type", type)("primitiveCount", primitiveCount)("stride", stride);
    D3D9_ANSWER("DrawPrimitiveUP", args);
    if (!vertices)
        return logged("DrawPrimitiveUP", args, D3DERR_INVALIDCALL);
    // Caller memory holds exactly the vertices the call names.
    const uint64_t bytes = verticesFor(type, primitiveCount) * stride;
    const DrawCall call{"DrawPrimitiveUP", &args, type, primitiveCount, static_cast<const uint8_t*>(vertices), bytes,
                        nullptr, 0, stride, nullptr, 0, 0, 0, 0, 0, 0, nullptr, 0};
    // As in Direct3D, a draw from caller memory leaves stream 0 without a buffer, so a later
    // DrawPrimitive fails until SetStreamSource binds one again.
    streams_[0].buffer.reset();
    return draw(call);
}

HRESULT D3D9Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t minVertexIndex, uint32_t vertexCount,
                                           uint32_t primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                           const void* vertices, uint32_t stride)
{
    D3D9Args args(recording());
    args("type", type)("minVertexIndex", minVertexIndex)("vertexCount", vertexCount)(
        "primitiveCount", primitiveCount)("indexFormat", indexFormat)("stride", stride);
    D3D9_ANSWER("DrawIndexedPrimitiveUP", args);
    if (!indices || !vertices || (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
        return logged("DrawIndexedPrimitiveUP", args, D3DERR_INVALIDCALL);
    // The vertices pointer stands for vertex 0, so the named range begins minVertexIndex vertices
    // in: a minimum of 10, 20 vertices and a stride of 32 make 30 * 32 = 960 bytes.
    const uint64_t bytes = (uint64_t(minVertexIndex) + vertexCount) * stride;
    const DrawCall call{"DrawIndexedPrimitiveUP", &args, type, primitiveCount,
                        static_cast<const uint8_t*>(vertices), bytes, nullptr, 0, stride,
                        static_cast<const uint8_t*>(indices), indexFormat == D3DFMT_INDEX16 ? 2u : 4u,
                        verticesFor(type, primitiveCount), 0, minVertexIndex, vertexCount, 0, nullptr, 0};
    // Both buffers are unbound, as Direct3D does for this call. The draw does not miss them, since
    // its DrawCall holds the caller's pointers.
    streams_[0].buffer.reset();
    indices_.reset();
    return draw(call);
}

// Clears the chosen buffers inside the viewport. Asking for depth or stencil without a surface
// that has them fails, as does a z outside 0 to 1, even when only colour is cleared.
HRESULT D3D9Device::Clear(uint32_t count, const void* rects, uint32_t flags, D3DCOLOR color, float z,
                          uint32_t stencil)
{
    D3D9Args args(recording());
    args("count", count).hex("flags", flags).hex("color", color).real("z", z)("stencil", stencil);
    D3D9_ANSWER("Clear", args);
    D3D9Image* depth = depthStencil_ ? d3d9ImageOf(depthStencil_.get()) : nullptr;
    // Count and rectangles must come together: one without the other is refused. The negated depth
    // test also refuses NaN.
    if ((count > 0 && !rects) || (count == 0 && rects) || flags == 0 ||
        (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) ||
        ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depth) ||
        ((flags & D3DCLEAR_STENCIL) && depth && !d3d9GlFormat(depth->format).stencil) || !(z >= 0.0f && z <= 1.0f))
        return logged("Clear", args, D3DERR_INVALIDCALL);
    if (lost_ || recording())
        return logged("Clear", args, D3D_OK);
    if (!useGl())
        return logged("Clear", args, D3DERR_INVALIDCALL);
    const D3D9GlCalls& gl = this->gl();
    applyTargets();
    float rgba[4];
    colorOf(color, rgba);
    gl.ClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    gl.ClearDepth(z);
    gl.ClearStencil(GLint(stencil));
    // GL's clear obeys the write masks and Direct3D's does not, so all of them are opened first.
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.DepthMask(GL_TRUE);
    gl.StencilMask(0xFFFFFFFF);
    // GL's clear ignores the viewport, so the scissor test is turned on whatever the render state
    // says and carries the clipped area.
    gl.Enable(GL_SCISSOR_TEST);
    const GLbitfield mask = ((flags & D3DCLEAR_TARGET) ? GL_COLOR_BUFFER_BIT : 0) |
                            ((flags & D3DCLEAR_ZBUFFER) ? GL_DEPTH_BUFFER_BIT : 0) |
                            ((flags & D3DCLEAR_STENCIL) ? GL_STENCIL_BUFFER_BIT : 0);
    // The viewport bounds the clear, as do the scissor rectangle when on and the given rectangles.
    const RECT view{int32_t(viewport_.X), int32_t(viewport_.Y), int32_t(viewport_.X + viewport_.Width),
                    int32_t(viewport_.Y + viewport_.Height)};
    const RECT* list = static_cast<const RECT*>(rects);
    // Without rectangles the loop still runs once, for the whole view.
    for (uint32_t i = 0; i < std::max(count, 1u); ++i) {
        RECT area = view;
        if (renderStates_[D3DRS_SCISSORTESTENABLE]) {
            area.left = std::max(area.left, scissor_.left);
            area.top = std::max(area.top, scissor_.top);
            area.right = std::min(area.right, scissor_.right);
            area.bottom = std::min(area.bottom, scissor_.bottom);
        }
        // A view from 0 to 800, a scissor from 100 to 300 and a rectangle from 200 to 500 leave
        // 200 to 300.
        if (count > 0) {
            area.left = std::max(area.left, list[i].left);
            area.top = std::max(area.top, list[i].top);
            area.right = std::min(area.right, list[i].right);
            area.bottom = std::min(area.bottom, list[i].bottom);
        }
        // Rectangles that do not overlap give a negative size, which GL's scissor call would
        // reject.
        if (area.right <= area.left || area.bottom <= area.top)
            continue;
        gl.Scissor(area.left, area.top, area.right - area.left, area.bottom - area.top);
        gl.Clear(mask);
    }
    // The masks and scissor above replaced what applyRaster had sent, so the next draw must send
    // them again.
    rasterDirty_ = true;
    markTargetsDrawn();
    return logged("Clear", args, D3D_OK);
}
