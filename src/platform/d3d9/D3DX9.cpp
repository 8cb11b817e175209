/*
 * Provides D3DX helpers on top of the D3D9 device: vertex declarations, row-vector matrices,
 * texture creation, pixel loads, mip chains and shader profile names. The create functions first
 * run the matching check function, which corrects sizes, level counts and formats to what the
 * device takes, and then pass the corrected values on. Both surface loads describe their source as
 * a pixel rectangle and meet in loadInto, which converts into the destination's CPU copy before
 * uploading it. Volume loads go through locked boxes instead, and mip filtering works on the
 * texture's images directly. Nothing here is kept between calls.
 */
#include "platform/d3d9/D3DX9.h"

#include "platform/d3d9/D3D9Pixels.h"
#include "platform/d3d9/D3D9Resources.h"
#include "platform/d3d9/GTextureFormats.h"

#include <algorithm>
#include <cmath>
#include <vector>

uint32_t D3DXGetFVFVertexSize(uint32_t fvf)
{
    const D3D9FvfLayout layout = d3d9FvfLayout(fvf);
    return layout.valid ? layout.size : 0;
}

// Writes the elements for stream 0 in a fixed order, using offsets from d3d9FvfLayout, where a
// negative offset means the component is absent. The array must have room for the closing
// D3DDECL_END as well. On failure it is left untouched.
HRESULT D3DXDeclaratorFromFVF(uint32_t fvf, D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE])
{
    const D3D9FvfLayout layout = d3d9FvfLayout(fvf);
    if (!declaration || !layout.valid)
        return D3DERR_INVALIDCALL;
    constexpr uint8_t kPositionT = 9;
    size_t n = 0;
    auto add = [&](int32_t offset, uint8_t type, uint8_t usage, uint8_t index) {
        declaration[n++] = {0, uint16_t(offset), type, D3DDECLMETHOD_DEFAULT, usage, index};
    };
    const uint32_t position = fvf & D3DFVF_POSITION_MASK;
    if (position == D3DFVF_XYZRHW) {
        add(0, D3DDECLTYPE_FLOAT4, kPositionT, 0);
    } else if (position == D3DFVF_XYZW) {
        add(0, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0);
    } else {
        add(0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
        if (position != D3DFVF_XYZ) {
            // Blend weights; a last beta given as bytes holds the blend indices.
            uint32_t betas = (position - D3DFVF_XYZB1) / 2 + 1;
            // The blend position codes step by two, so XYZB3 gives (10 - 6) / 2 + 1 = 3 betas. If
            // the last one holds indices, two remain as weights: a FLOAT2 at offset 12, then the
            // indices at 12 + 2 * 4 = 20.
            const bool indexed = (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) != 0;
            if (indexed)
                --betas;
            // The float types are consecutive, so a count of n maps to FLOAT1 + n - 1. FLOAT4 is
            // the widest, hence the limit of 4 for XYZB5 without indices.
            if (betas > 0)
                add(12, uint8_t(D3DDECLTYPE_FLOAT1 + std::min(betas, 4u) - 1), D3DDECLUSAGE_BLENDWEIGHT, 0);
            if (indexed)
                add(int32_t(12 + betas * 4),
                    (fvf & D3DFVF_LASTBETA_UBYTE4) ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR,
                    D3DDECLUSAGE_BLENDINDICES, 0);
        }
    }
    if (layout.normal >= 0)
        add(layout.normal, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
    if (layout.pointSize >= 0)
        add(layout.pointSize, D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0);
    if (layout.diffuse >= 0)
        add(layout.diffuse, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
    if (layout.specular >= 0)
        add(layout.specular, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1);
    for (uint32_t i = 0; i < layout.texCount; ++i)
        add(layout.texOffset[i], uint8_t(D3DDECLTYPE_FLOAT1 + layout.texSize[i] - 1), D3DDECLUSAGE_TEXCOORD,
            uint8_t(i));
    declaration[n] = D3DDECL_END();
    return D3D_OK;
}

// The size is the furthest end of any element in the stream, so elements may come in any order: a
// FLOAT3 at 0 and a D3DCOLOR at 12 give 16. A null declaration or an unused stream gives 0. The
// count limit stops the walk if the end marker is missing.
uint32_t D3DXGetDeclVertexSize(const D3DVERTEXELEMENT9* declaration, uint32_t stream)
{
    uint32_t size = 0;
    for (size_t i = 0; declaration && i < MAX_FVF_DECL_SIZE && declaration[i].Stream != 0xFF; ++i)
        if (declaration[i].Stream == stream)
            size = std::max(size, uint32_t(declaration[i].Offset) + d3d9DeclTypeSize(declaration[i].Type));
    return size;
}

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out)
{
    *out = D3DXMATRIX{};
    for (int i = 0; i < 4; ++i)
        out->m[i][i] = 1.0f;
    return out;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b)
{
    *out = d3d9Multiply(*a, *b);
    return out;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m)
{
    // Built in a local so that out may be the same matrix as m. Written in place, the upper half
    // would be overwritten before the lower half had read it.
    D3DXMATRIX result{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            result.m[r][c] = m->m[c][r];
    }
    *out = result;
    return out;
}

// Reduces [m | identity] until the left half is the identity, which leaves the inverse in the
// right half. The input is copied first, so out may be m. For a singular matrix it returns null
// and writes neither out nor the determinant.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m)
{
    // Gauss-Jordan elimination with partial pivoting, in double precision.
    double a[4][8];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m->m[r][c];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    }
    double det = 1.0;
    for (int column = 0; column < 4; ++column) {
        int pivot = column;
        for (int r = column + 1; r < 4; ++r) {
            if (std::fabs(a[r][column]) > std::fabs(a[pivot][column]))
                pivot = r;
        }
        // The pivot is the largest entry left in the column, so if even that is practically zero,
        // no row can clear the column. The test also keeps the division below away from zero.
        if (std::fabs(a[pivot][column]) < 1e-30)
            return nullptr;
        // Whole eight-entry rows are swapped, which keeps the right half in step. Each swap flips
        // the determinant's sign.
        if (pivot != column) {
            std::swap(a[pivot], a[column]);
            det = -det;
        }
        // Taken before the row is divided, since the determinant is the product of the undivided
        // pivots: diagonal 2, 4, 1, 1 gives 8.
        const double value = a[column][column];
        det *= value;
        for (double& entry : a[column])
            entry /= value;
        for (int r = 0; r < 4; ++r) {
            if (r == column)
                continue;
            // Must be read before the inner loop, which turns a[r][column] into zero partway
            // through the row.
            const double factor = a[r][column];
            for (int c = 0; c < 8; ++c)
                a[r][c] -= factor * a[column][c];
        }
    }
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            out->m[r][c] = float(a[r][c + 4]);
    }
    if (determinant)
        *determinant = float(det);
    return out;
}

namespace {

D3DVECTOR subtract(const D3DVECTOR& a, const D3DVECTOR& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

D3DVECTOR cross(const D3DVECTOR& a, const D3DVECTOR& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float dot(const D3DVECTOR& a, const D3DVECTOR& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A zero vector comes back unchanged instead of being divided by zero. In D3DXMatrixLookAtLH,
// equal eye and target then give zero axes, not NaNs.
D3DVECTOR normalize(const D3DVECTOR& v)
{
    const float length = std::sqrt(dot(v, v));
    return length > 0.0f ? D3DVECTOR{v.x / length, v.y / length, v.z / length} : v;
}

}  // namespace

// The camera axes form the columns and the translation sits in the last row, to suit row vectors.
// y needs no normalizing, as z and x are perpendicular unit vectors. With the eye at (0, 0, -5)
// looking at the origin, z is (0, 0, 1) and the last row's z is 5, the origin's depth. An up
// vector parallel to the view leaves x and y zero.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DVECTOR* eye, const D3DVECTOR* at, const D3DVECTOR* up)
{
    const D3DVECTOR z = normalize(subtract(*at, *eye));
    const D3DVECTOR x = normalize(cross(*up, z));
    const D3DVECTOR y = cross(z, x);
    *out = D3DXMATRIX{{{x.x, y.x, z.x, 0.0f},
                       {x.y, y.y, z.y, 0.0f},
                       {x.z, y.z, z.z, 0.0f},
                       {-dot(x, *eye), -dot(y, *eye), -dot(z, *eye), 1.0f}}};
    return out;
}

// The view depth goes into w, and depth after the divide runs from 0 at zNear to 1 at zFar. With 1
// and 5 the third column holds 1.25 and -1.25: z = 5 gives (6.25 - 1.25) / 5 = 1. fovY is in
// radians; aspect must not be zero, nor zNear equal zFar.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zNear, float zFar)
{
    const float yScale = 1.0f / std::tan(fovY / 2.0f);
    const float xScale = yScale / aspect;
    *out = D3DXMATRIX{{{xScale, 0.0f, 0.0f, 0.0f},
                       {0.0f, yScale, 0.0f, 0.0f},
                       {0.0f, 0.0f, zFar / (zFar - zNear), 1.0f},
                       {0.0f, 0.0f, -zNear * zFar / (zFar - zNear), 0.0f}}};
    return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveOffCenterLH(D3DXMATRIX* out, float left, float right, float bottom, float top,
                                             float zNear, float zFar)
{
    *out = D3DXMATRIX{{{2.0f * zNear / (right - left), 0.0f, 0.0f, 0.0f},
                       {0.0f, 2.0f * zNear / (top - bottom), 0.0f, 0.0f},
                       {(left + right) / (left - right), (top + bottom) / (bottom - top), zFar / (zFar - zNear), 1.0f},
                       {0.0f, 0.0f, zNear * zFar / (zNear - zFar), 0.0f}}};
    return out;
}

// w stays 1, so depth is linear from 0 at zNear to 1 at zFar. Left 0 and right 800 give scale
// 0.0025 and offset -1, so x runs from -1 to 1. Passing a bottom larger than top makes y grow
// downwards.
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float left, float right, float bottom, float top,
                                       float zNear, float zFar)
{
    *out = D3DXMATRIX{{{2.0f / (right - left), 0.0f, 0.0f, 0.0f},
                       {0.0f, 2.0f / (top - bottom), 0.0f, 0.0f},
                       {0.0f, 0.0f, 1.0f / (zFar - zNear), 0.0f},
                       {(left + right) / (left - right), (top + bottom) / (bottom - top), zNear / (zNear - zFar),
                        1.0f}}};
    return out;
}

namespace {

// 300 gives 512; 0 and 1 both give 1. The loop stops at the top bit because one more shift would
// give 0 and never end.
uint32_t nextPowerOfTwo(uint32_t value)
{
    uint32_t power = 1;
    while (power < value && power < 0x80000000u)
        power <<= 1;
    return power;
}

// The largest side decides the length, counting the base level: 256 x 64 has 9 levels, and 300
// also has 9, as odd halves round down.
uint32_t chainLength(uint32_t width, uint32_t height, uint32_t depth)
{
    uint32_t levels = 1;
    for (uint32_t side = std::max({width, height, depth}); side > 1; side /= 2)
        ++levels;
    return levels;
}

// The format the device takes for the resource, nearest to the one asked: the asked one, else a 32-bit
// format with or without alpha.
HRESULT chooseFormat(IDirect3DDevice9* device, D3DRESOURCETYPE type, uint32_t usage, D3DFORMAT* format)
{
    // GetDirect3D hands over a reference. There is no return between here and the Release below,
    // and a new one would have to release it too.
    IDirect3D9* direct3d = nullptr;
    if (FAILED(device->GetDirect3D(&direct3d)))
        return D3DERR_INVALIDCALL;
    D3DDEVICE_CREATION_PARAMETERS creation{};
    device->GetCreationParameters(&creation);
    D3DDISPLAYMODE mode{};
    direct3d->GetAdapterDisplayMode(creation.AdapterOrdinal, &mode);
    // Only these three usage bits reach the check, so others, such as D3DUSAGE_AUTOGENMIPMAP,
    // can't make a format be refused.
    const auto accepted = [&](D3DFORMAT candidate) {
        return SUCCEEDED(direct3d->CheckDeviceFormat(creation.AdapterOrdinal, creation.DeviceType, mode.Format,
                                                     usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL |
                                                              D3DUSAGE_DYNAMIC),
                                                     type, candidate));
    };
    D3DFORMAT wanted = (*format == D3DFMT_UNKNOWN || *format == D3DX_DEFAULT) ? D3DFMT_A8R8G8B8 : *format;
    HRESULT result = D3D_OK;
    if (!accepted(wanted)) {
        // Formats not listed here count as having alpha. A refused R5G6B5 thus tries X8R8G8B8
        // first, while a refused DXT5 tries A8R8G8B8 first. The other 32-bit format is the last
        // resort.
        const bool alpha = !(wanted == D3DFMT_X8R8G8B8 || wanted == D3DFMT_R8G8B8 || wanted == D3DFMT_R5G6B5 ||
                             wanted == D3DFMT_X1R5G5B5 || wanted == D3DFMT_L8);
        const D3DFORMAT options[] = {alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8};
        const auto found = std::find_if(std::begin(options), std::end(options), accepted);
        if (found == std::end(options))
            result = D3DERR_NOTAVAILABLE;
        else
            wanted = *found;
    }
    // The format is written back on failure too: if nothing was accepted it holds the one asked
    // for, or A8R8G8B8 where none was named.
    direct3d->Release();
    *format = wanted;
    return result;
}

// Sides: a default is 256, a side above the limit is the limit, and on a power-of-two device a side
// rounds up to a power of two (down when that passes the limit).
uint32_t fitSide(uint32_t side, uint32_t limit, bool powerOfTwo)
{
    // The defaults are replaced before any rounding, because D3DX_DEFAULT and D3DX_DEFAULT_NONPOW2
    // are huge numbers that would otherwise be clamped to the limit.
    if (side == 0 || side == D3DX_DEFAULT)
        side = 256;
    if (side == D3DX_DEFAULT_NONPOW2)
        side = 256;
    if (powerOfTwo)
        side = nextPowerOfTwo(side);
    // On a power-of-two device 3000 has become 4096, and a limit of 2048 halves it once. Otherwise
    // one pass sets the side to the limit. A limit of 0 also ends the loop, and the result is
    // still at least 1.
    while (side > limit && side > 1)
        side = powerOfTwo ? side / 2 : limit;
    return std::max(side, 1u);
}

}  // namespace

// Each pointer may be null: the default is used for the calculation and nothing is written back.
// Sizes and levels are corrected even when no format is found, so the result must be checked
// before they are used.
HRESULT D3DXCheckTextureRequirements(IDirect3DDevice9* device, uint32_t* width, uint32_t* height, uint32_t* levels,
                                     uint32_t usage, D3DFORMAT* format, D3DPOOL)
{
    if (!device)
        return D3DERR_INVALIDCALL;
    D3DCAPS9 caps{};
    device->GetDeviceCaps(&caps);
    const bool powerOfTwo = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
    // Only the width is looked at for this value, and it turns off rounding for both sides.
    const bool asked = width && *width == D3DX_DEFAULT_NONPOW2;
    const uint32_t w = fitSide(width ? *width : 0, caps.MaxTextureWidth, powerOfTwo && !asked);
    const uint32_t h = fitSide(height ? *height : 0, caps.MaxTextureHeight, powerOfTwo && !asked);
    if (width)
        *width = w;
    if (height)
        *height = h;
    if (levels) {
        // Computed from the corrected sides, so a request for 20 levels at 256 x 256 becomes 9.
        // Zero and the default mean the full chain. With automatic mipmaps a single level is asked
        // for.
        const uint32_t chain = chainLength(w, h, 1);
        *levels = (usage & D3DUSAGE_AUTOGENMIPMAP) ? 1
                  : (*levels == 0 || *levels == D3DX_DEFAULT || *levels > chain) ? chain
                                                                                  : *levels;
    }
    D3DFORMAT chosen = format ? *format : D3DFMT_UNKNOWN;
    const HRESULT result = chooseFormat(device, D3DRTYPE_TEXTURE, usage, &chosen);
    if (format)
        *format = chosen;
    return result;
}

// Runs the 2D check with the side as both width and height, then checks the format again as a cube
// texture, since a device may take a format for one type and not for the other.
HRESULT D3DXCheckCubeTextureRequirements(IDirect3DDevice9* device, uint32_t* size, uint32_t* levels, uint32_t usage,
                                         D3DFORMAT* format, D3DPOOL pool)
{
    uint32_t side = size ? *size : 0;
    uint32_t other = side;
    D3DFORMAT chosen = format ? *format : D3DFMT_UNKNOWN;
    HRESULT result = D3DXCheckTextureRequirements(device, &side, &other, levels, usage, &chosen, pool);
    side = std::min(side, other);
    if (SUCCEEDED(result))
        result = chooseFormat(device, D3DRTYPE_CUBETEXTURE, usage, &chosen);
    if (size)
        *size = side;
    if (format)
        *format = chosen;
    return result;
}

// One cap limits all three sides, and they are not rounded to powers of two. Depth counts towards
// the mip chain: 64 x 64 x 128 has 8 levels.
HRESULT D3DXCheckVolumeTextureRequirements(IDirect3DDevice9* device, uint32_t* width, uint32_t* height,
                                           uint32_t* depth, uint32_t* levels, uint32_t usage, D3DFORMAT* format,
                                           D3DPOOL)
{
    if (!device)
        return D3DERR_INVALIDCALL;
    D3DCAPS9 caps{};
    device->GetDeviceCaps(&caps);
    const uint32_t w = fitSide(width ? *width : 0, caps.MaxVolumeExtent, false);
    const uint32_t h = fitSide(height ? *height : 0, caps.MaxVolumeExtent, false);
    const uint32_t d = fitSide(depth ? *depth : 0, caps.MaxVolumeExtent, false);
    if (width)
        *width = w;
    if (height)
        *height = h;
    if (depth)
        *depth = d;
    if (levels) {
        const uint32_t chain = chainLength(w, h, d);
        *levels = (*levels == 0 || *levels == D3DX_DEFAULT || *levels > chain) ? chain : *levels;
    }
    D3DFORMAT chosen = format ? *format : D3DFMT_UNKNOWN;
    const HRESULT result = chooseFormat(device, D3DRTYPE_VOLUMETEXTURE, usage, &chosen);
    if (format)
        *format = chosen;
    return result;
}

// The check corrects this function's own copies of the arguments, so the caller isn't told of
// changes. The texture may differ in size, levels or format from what was asked; read its
// description to learn them.
HRESULT D3DXCreateTexture(IDirect3DDevice9* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture)
{
    if (!device || !texture)
        return D3DERR_INVALIDCALL;
    const HRESULT checked = D3DXCheckTextureRequirements(device, &width, &height, &levels, usage, &format, pool);
    if (FAILED(checked))
        return checked;
    return device->CreateTexture(width, height, levels, usage, format, pool, texture, nullptr);
}

HRESULT D3DXCreateCubeTexture(IDirect3DDevice9* device, uint32_t size, uint32_t levels, uint32_t usage,
                              D3DFORMAT format, D3DPOOL pool, IDirect3DCubeTexture9** texture)
{
    if (!device || !texture)
        return D3DERR_INVALIDCALL;
    const HRESULT checked = D3DXCheckCubeTextureRequirements(device, &size, &levels, usage, &format, pool);
    if (FAILED(checked))
        return checked;
    return device->CreateCubeTexture(size, levels, usage, format, pool, texture, nullptr);
}

HRESULT D3DXCreateVolumeTexture(IDirect3DDevice9* device, uint32_t width, uint32_t height, uint32_t depth,
                                uint32_t levels, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                IDirect3DVolumeTexture9** texture)
{
    if (!device || !texture)
        return D3DERR_INVALIDCALL;
    const HRESULT checked =
        D3DXCheckVolumeTextureRequirements(device, &width, &height, &depth, &levels, usage, &format, pool);
    if (FAILED(checked))
        return checked;
    return device->CreateVolumeTexture(width, height, depth, levels, usage, format, pool, texture, nullptr);
}

namespace {

// Empty and inverted rectangles fail. Once left >= 0 and left < right hold, right is positive, so
// its cast keeps the value; the same goes for bottom.
bool inside(const RECT& rect, uint32_t width, uint32_t height)
{
    return rect.left >= 0 && rect.top >= 0 && rect.left < rect.right && rect.top < rect.bottom &&
           uint32_t(rect.right) <= width && uint32_t(rect.bottom) <= height;
}

// Compressed formats are addressed in 4 x 4 blocks, with the pitch covering one row of blocks. In
// DXT5, left 8 and top 4 start at pitch + 32. A corner off the block grid rounds down to its
// block. Width and height stay in pixels.
D3D9PixelRect rectOf(D3DFORMAT format, uint8_t* bits, uint32_t pitch, const RECT& rect)
{
    const size_t offset = d3d9IsCompressed(format)
                              ? size_t(rect.top / 4) * pitch + size_t(rect.left / 4) * (format == D3DFMT_DXT1 ? 8 : 16)
                              : size_t(rect.top) * pitch + size_t(rect.left) * (textureFormatBits(format) / 8);
    return {format, bits + offset, pitch, uint32_t(rect.right - rect.left), uint32_t(rect.bottom - rect.top)};
}

// Writes source (any layout) into a destination image's rectangle, then gives its GL store the bytes.
HRESULT loadInto(D3D9Device& device, D3D9Image& image, const RECT* destinationRect, const D3D9PixelRect& source,
                 uint32_t filter, D3DCOLOR colorKey)
{
    const RECT whole{0, 0, int32_t(image.width), int32_t(image.height)};
    const RECT area = destinationRect ? *destinationRect : whole;
    // The cheap checks come first, so a refused call reads nothing back. The read is needed
    // because pixels outside the area must keep their values when the whole image is uploaded.
    if (!inside(area, image.width, image.height) || image.locked || !device.readImage(image))
        return D3DERR_INVALIDCALL;
    const D3D9PixelRect target = rectOf(image.format, image.cpu.data(), image.pitch(), area);
    // The filter type is in the low byte, with flags above it. None and point lie below
    // D3DX_FILTER_LINEAR and pick single pixels; linear and the types above it share the box path.
    const bool box = (filter & 0xFF) >= D3DX_FILTER_LINEAR || filter == D3DX_DEFAULT;
    // A key of 0 means no colour key, so the pixels can go straight across.
    if (colorKey == 0) {
        if (!d3d9CopyPixels(source, target, box))
            return D3DXERR_INVALIDDATA;
    } else {
        // The key path reads and writes single pixels, so both formats must allow that. It is
        // settled here because the results of the two copies below are not looked at.
        if (!d3d9PixelsConvertible(source.format) || !d3d9PixelsConvertible(image.format))
            return D3DXERR_INVALIDDATA;
        // Through 32-bit pixels, where the key is compared.
        std::vector<uint8_t> scaled(size_t(target.width) * target.height * 4);
        const D3D9PixelRect middle{D3DFMT_A8R8G8B8, scaled.data(), target.width * 4, target.width, target.height};
        d3d9CopyPixels(source, middle, box);
        for (size_t i = 0; i < scaled.size(); i += 4) {
            uint32_t pixel = d3d9ReadPixel(D3DFMT_A8R8G8B8, scaled.data() + i);
            // All 32 bits are compared, alpha included: a key of 0xFFFF00FF matches opaque magenta
            // only. Matches become transparent black.
            if (pixel == colorKey)
                pixel = 0;
            d3d9WritePixel(D3DFMT_A8R8G8B8, pixel, scaled.data() + i);
        }
        // The middle image already has the target's size, so this step only converts the format.
        d3d9CopyPixels(middle, target, false);
    }
    if (image.gpu) {
        device.uploadImage(image);
        if (image.owner)
            image.owner->levelsFilled(device);
    }
    return D3D_OK;
}

// GetDevice adds a reference, which is dropped at once. The result is borrowed: callers must not
// release it. Null means a null surface or one that can't name its device.
D3D9Device* deviceOf(IDirect3DSurface9* surface)
{
    IDirect3DDevice9* device = nullptr;
    if (!surface || FAILED(surface->GetDevice(&device)))
        return nullptr;
    D3D9Device* own = d3d9DeviceOf(device);
    device->Release();
    return own;
}

}  // namespace

// Both surfaces must belong to one device, as their images are read and uploaded through it.
// Copying within one surface is refused even if the rectangles don't overlap. The palettes are
// ignored.
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* destination, const PALETTEENTRY*, const RECT* destinationRect,
                                   IDirect3DSurface9* source, const PALETTEENTRY*, const RECT* sourceRect,
                                   uint32_t filter, D3DCOLOR colorKey)
{
    D3D9Device* device = deviceOf(destination);
    D3D9Image* from = d3d9ImageOf(source);
    D3D9Image* to = d3d9ImageOf(destination);
    if (!device || !from || !to || from == to || deviceOf(source) != device)
        return D3DERR_INVALIDCALL;
    const RECT whole{0, 0, int32_t(from->width), int32_t(from->height)};
    const RECT area = sourceRect ? *sourceRect : whole;
    // The read must come before rectOf takes the address of the CPU copy, as it brings that copy
    // up to date.
    if (!inside(area, from->width, from->height) || from->locked || !device->readImage(*from))
        return D3DERR_INVALIDCALL;
    return loadInto(*device, *to, destinationRect, rectOf(from->format, from->cpu.data(), from->pitch(), area), filter,
                    colorKey);
}

HRESULT D3DXLoadSurfaceFromMemory(IDirect3DSurface9* destination, const PALETTEENTRY*, const RECT* destinationRect,
                                  const void* sourceMemory, D3DFORMAT sourceFormat, uint32_t sourcePitch,
                                  const PALETTEENTRY*, const RECT* sourceRect, uint32_t filter, D3DCOLOR colorKey)
{
    D3D9Device* device = deviceOf(destination);
    D3D9Image* to = d3d9ImageOf(destination);
    // The rectangle is required because plain memory carries no size. The pitch must cover the row
    // up to the right edge, not just the rectangle's width, since rectOf skips left pixels first.
    // The number of rows can't be checked; the caller answers for it.
    if (!device || !to || !sourceMemory || !sourceRect || sourceRect->left < 0 || sourceRect->top < 0 ||
        sourceRect->left >= sourceRect->right || sourceRect->top >= sourceRect->bottom ||
        textureFormatBits(sourceFormat) == 0 ||
        uint64_t(sourcePitch) < d3d9RowPitch(sourceFormat, uint32_t(sourceRect->right)))
        return D3DERR_INVALIDCALL;
    // The const is cast away only because D3D9PixelRect also describes targets; loadInto uses this
    // one as a source.
    const D3D9PixelRect source =
        rectOf(sourceFormat, static_cast<uint8_t*>(const_cast<void*>(sourceMemory)), sourcePitch, *sourceRect);
    return loadInto(*device, *to, destinationRect, source, filter, colorKey);
}

// Works slice by slice on locked boxes. The palettes and the colour key are ignored.
HRESULT D3DXLoadVolumeFromVolume(IDirect3DVolume9* destination, const PALETTEENTRY*, const D3DBOX* destinationBox,
                                 IDirect3DVolume9* source, const PALETTEENTRY*, const D3DBOX* sourceBox,
                                 uint32_t filter, D3DCOLOR)
{
    if (!destination || !source)
        return D3DERR_INVALIDCALL;
    D3DVOLUME_DESC from{}, to{};
    if (FAILED(source->GetDesc(&from)) || FAILED(destination->GetDesc(&to)))
        return D3DERR_INVALIDCALL;
    const D3DBOX fromBox = sourceBox ? *sourceBox : D3DBOX{0, 0, from.Width, from.Height, 0, from.Depth};
    const D3DBOX toBox = destinationBox ? *destinationBox : D3DBOX{0, 0, to.Width, to.Height, 0, to.Depth};
    D3DLOCKED_BOX read{}, write{};
    if (FAILED(source->LockBox(&read, &fromBox, D3DLOCK_READONLY)))
        return D3DERR_INVALIDCALL;
    // The source is already locked here, so it has to be unlocked before giving up.
    if (FAILED(destination->LockBox(&write, &toBox, 0))) {
        source->UnlockBox();
        return D3DERR_INVALIDCALL;
    }
    const uint32_t fromDepth = fromBox.Back - fromBox.Front;
    const uint32_t toDepth = toBox.Back - toBox.Front;
    bool ok = true;
    for (uint32_t slice = 0; slice < toDepth && ok; ++slice) {
        // Picks the nearest source slice: 8 slices into 4 reads 0, 2, 4 and 6. The filter works
        // within a slice and doesn't blend between slices. The locked pointers already start at
        // the box's corner, so slices count from 0. An empty target box never reaches the
        // division.
        const uint32_t sourceSlice = uint32_t(uint64_t(slice) * fromDepth / toDepth);
        const D3D9PixelRect a{from.Format, static_cast<uint8_t*>(read.pBits) + size_t(sourceSlice) * read.SlicePitch,
                              uint32_t(read.RowPitch), fromBox.Right - fromBox.Left, fromBox.Bottom - fromBox.Top};
        const D3D9PixelRect b{to.Format, static_cast<uint8_t*>(write.pBits) + size_t(slice) * write.SlicePitch,
                              uint32_t(write.RowPitch), toBox.Right - toBox.Left, toBox.Bottom - toBox.Top};
        // A failed slice ends the loop, but both boxes are still unlocked below.
        ok = d3d9CopyPixels(a, b, (filter & 0xFF) >= D3DX_FILTER_LINEAR);
    }
    destination->UnlockBox();
    source->UnlockBox();
    return ok ? D3D_OK : D3DXERR_INVALIDDATA;
}

// Fills the levels below sourceLevel in each face, leaving sourceLevel itself as it is. Volume
// textures and formats that can't be converted pixel by pixel are refused.
HRESULT D3DXFilterTexture(IDirect3DBaseTexture9* texture, const PALETTEENTRY*, uint32_t sourceLevel, uint32_t filter)
{
    D3D9TextureBase* own = d3d9TextureOf(texture);
    IDirect3DDevice9* deviceInterface = nullptr;
    if (!own || FAILED(texture->GetDevice(&deviceInterface)))
        return D3DERR_INVALIDCALL;
    D3D9Device* device = d3d9DeviceOf(deviceInterface);
    deviceInterface->Release();
    if (sourceLevel == D3DX_DEFAULT)
        sourceLevel = 0;
    if (!device || sourceLevel >= own->levels || !d3d9PixelsConvertible(own->format) ||
        own->kind == D3DRTYPE_VOLUMETEXTURE)
        return D3DERR_INVALIDCALL;
    const bool box = filter == D3DX_DEFAULT || (filter & 0xFF) >= D3DX_FILTER_LINEAR;
    for (uint32_t face = 0; face < own->faces; ++face) {
        // The order matters: each level is made from the one just above it, which the previous
        // pass has filled. If sourceLevel is the last level, nothing is copied.
        for (uint32_t level = sourceLevel + 1; level < own->levels; ++level) {
            D3D9Image& above = own->image(face, level - 1);
            D3D9Image& below = own->image(face, level);
            if (above.locked || below.locked || !device->readImage(above) || !device->readImage(below))
                return D3DERR_INVALIDCALL;
            const D3D9PixelRect a{above.format, above.cpu.data(), above.pitch(), above.width, above.height};
            const D3D9PixelRect b{below.format, below.cpu.data(), below.pitch(), below.width, below.height};
            d3d9CopyPixels(a, b, box);
            device->uploadImage(below);
        }
    }
    // Called once, after the last upload, so the owner sees all faces complete.
    own->levelsFilled(*device);
    return D3D_OK;
}

// The major version is in the second byte: 0xFFFE0300 gives 3. The strings are literals, so the
// caller must not free them. Null means no device, failed caps or no vertex shaders.
const char* D3DXGetVertexShaderProfile(IDirect3DDevice9* device)
{
    D3DCAPS9 caps{};
    if (!device || FAILED(device->GetDeviceCaps(&caps)))
        return nullptr;
    const uint32_t major = caps.VertexShaderVersion >> 8 & 0xFF;
    if (major >= 3)
        return "vs_3_0";
    // More than 12 temporaries or any dynamic flow control goes beyond plain 2.0 and selects the
    // extended profile.
    if (major == 2)
        return caps.VS20Caps.NumTemps > 12 || caps.VS20Caps.DynamicFlowControlDepth > 0 ? "vs_2_a" : "vs_2_0";
    return major == 1 ? "vs_1_1" : nullptr;
}

const char* D3DXGetPixelShaderProfile(IDirect3DDevice9* device)
{
    D3DCAPS9 caps{};
    if (!device || FAILED(device->GetDeviceCaps(&caps)))
        return nullptr;
    const uint32_t major = caps.PixelShaderVersion >> 8 & 0xFF;
    const uint32_t minor = caps.PixelShaderVersion & 0xFF;
    if (major >= 3)
        return "ps_3_0";
    if (major == 2)
        return caps.PS20Caps.NumTemps > 12 ? "ps_2_a" : "ps_2_0";
    // Version 1 profiles differ by minor version, tested from the highest down: 0xFFFF0104 gives
    // ps_1_4, and a minor of 0 or 1 gives ps_1_1.
    if (major == 1)
        return minor >= 4 ? "ps_1_4" : minor >= 3 ? "ps_1_3" : minor >= 2 ? "ps_1_2" : "ps_1_1";
    return nullptr;
}
