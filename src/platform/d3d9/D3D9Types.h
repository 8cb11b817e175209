/*
 * Gives the rest of the program the vocabulary of the Direct3D 9 interface: numeric constants, a
 * few constexpr packers and plain records. Nothing here holds state. Values flow through it in two
 * ways: callers fill records such as the present parameters and pass them in, or pass records such
 * as caps, descriptions and locked pointers to be filled. Many fields are bare numbers whose
 * meaning depends on a constant group elsewhere in the header, so a value must be read against the
 * group that matches its field. Field order, field width and constant values are the contract, and
 * changing one breaks binary agreement with Direct3D 9.
 */
#pragma once
// Direct3D 9 constants and records, laid out as Direct3D 9 lays them out. Enumerations are plain 32-bit
// values so that callers pass numbers read from settings and files without casts.

#include "platform/com/ComTypes.h"
#include "platform/win32/Bitmap.h"
#include "platform/win32/Font.h"

#include <cstdint>

using D3DFORMAT = uint32_t;
using D3DPOOL = uint32_t;
using D3DCOLOR = uint32_t;
using D3DDEVTYPE = uint32_t;
using D3DRESOURCETYPE = uint32_t;
using D3DMULTISAMPLE_TYPE = uint32_t;
using D3DPRIMITIVETYPE = uint32_t;
using D3DRENDERSTATETYPE = uint32_t;
using D3DTEXTURESTAGESTATETYPE = uint32_t;
using D3DSAMPLERSTATETYPE = uint32_t;
using D3DTRANSFORMSTATETYPE = uint32_t;
using D3DQUERYTYPE = uint32_t;
using D3DCUBEMAP_FACES = uint32_t;

// Packs four channels into one value with alpha in the top byte. Each channel is masked first, so
// an oversized one cannot spill into its neighbour: 256 becomes 0 rather than raising the next
// channel. Arguments 255, 16, 32, 48 give 0xFF102030.
constexpr D3DCOLOR D3DCOLOR_ARGB(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return (a & 0xFF) << 24 | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
}

// Passed to Direct3DCreate9, which refuses to create the object when the number does not match its
// runtime.
constexpr uint32_t D3D_SDK_VERSION = 32;
constexpr uint32_t D3DADAPTER_DEFAULT = 0;

// Results (MAKE_D3DHRESULT codes).
constexpr HRESULT d3dResult(uint32_t code) { return static_cast<HRESULT>(0x88760000u | code); }
// Failure is carried by the top bit, which d3dResult sets for each code it builds.
// D3DERR_DEVICELOST, for example, is 2152 or 0x868, giving 0x88760868, a negative HRESULT.
constexpr HRESULT D3D_OK = 0;
constexpr HRESULT D3DERR_WRONGTEXTUREFORMAT = d3dResult(2072);
constexpr HRESULT D3DERR_UNSUPPORTEDCOLOROPERATION = d3dResult(2073);
constexpr HRESULT D3DERR_UNSUPPORTEDCOLORARG = d3dResult(2074);
constexpr HRESULT D3DERR_UNSUPPORTEDALPHAOPERATION = d3dResult(2075);
constexpr HRESULT D3DERR_UNSUPPORTEDALPHAARG = d3dResult(2076);
constexpr HRESULT D3DERR_TOOMANYOPERATIONS = d3dResult(2077);
constexpr HRESULT D3DERR_CONFLICTINGTEXTUREFILTER = d3dResult(2078);
constexpr HRESULT D3DERR_UNSUPPORTEDFACTORVALUE = d3dResult(2079);
constexpr HRESULT D3DERR_CONFLICTINGRENDERSTATE = d3dResult(2081);
constexpr HRESULT D3DERR_UNSUPPORTEDTEXTUREFILTER = d3dResult(2082);
constexpr HRESULT D3DERR_CONFLICTINGTEXTUREPALETTE = d3dResult(2086);
constexpr HRESULT D3DERR_DRIVERINTERNALERROR = d3dResult(2087);
constexpr HRESULT D3DERR_NOTFOUND = d3dResult(2150);
constexpr HRESULT D3DERR_MOREDATA = d3dResult(2151);
// Device loss has two stages. This code means the device cannot be restored yet, so the caller
// waits and asks again; D3DERR_DEVICENOTRESET means Reset may now be attempted.
constexpr HRESULT D3DERR_DEVICELOST = d3dResult(2152);
constexpr HRESULT D3DERR_DEVICENOTRESET = d3dResult(2153);
constexpr HRESULT D3DERR_NOTAVAILABLE = d3dResult(2154);
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = d3dResult(380);
constexpr HRESULT D3DERR_INVALIDDEVICE = d3dResult(2155);
constexpr HRESULT D3DERR_INVALIDCALL = d3dResult(2156);
constexpr HRESULT D3DERR_DRIVERINVALIDCALL = d3dResult(2157);
// Returned instead of blocking when a lock made with D3DLOCK_DONOTWAIT finds the resource busy. It
// calls for a retry and is not a lasting failure.
constexpr HRESULT D3DERR_WASSTILLDRAWING = d3dResult(540);
// A success code, which is why it is spelled out instead of built with d3dResult: the top bit must
// stay clear. SUCCEEDED accepts it, but a comparison with D3D_OK does not. It reports that the
// resource is usable but its mipmaps will not be generated automatically.
constexpr HRESULT D3DOK_NOAUTOGEN = static_cast<HRESULT>(0x0876086Fu);
constexpr HRESULT D3DXERR_INVALIDDATA = d3dResult(2905);

// Formats.
constexpr D3DFORMAT D3DFMT_UNKNOWN = 0;
// Packed format names list channels from the highest bits to the lowest, so in little-endian
// memory the order is reversed: a D3DFMT_R8G8B8 pixel is three bytes, blue, green, red. An X marks
// bits that carry no data.
constexpr D3DFORMAT D3DFMT_R8G8B8 = 20;
constexpr D3DFORMAT D3DFMT_A8R8G8B8 = 21;
constexpr D3DFORMAT D3DFMT_X8R8G8B8 = 22;
constexpr D3DFORMAT D3DFMT_R5G6B5 = 23;
constexpr D3DFORMAT D3DFMT_X1R5G5B5 = 24;
constexpr D3DFORMAT D3DFMT_A1R5G5B5 = 25;
constexpr D3DFORMAT D3DFMT_A4R4G4B4 = 26;
constexpr D3DFORMAT D3DFMT_R3G3B2 = 27;
constexpr D3DFORMAT D3DFMT_A8 = 28;
constexpr D3DFORMAT D3DFMT_A8R3G3B2 = 29;
constexpr D3DFORMAT D3DFMT_X4R4G4B4 = 30;
constexpr D3DFORMAT D3DFMT_A2B10G10R10 = 31;
// Same size as D3DFMT_A8R8G8B8 but with red and blue exchanged, so its bytes run red, green, blue,
// alpha in memory. Copying between the two without swapping turns red into blue.
constexpr D3DFORMAT D3DFMT_A8B8G8R8 = 32;
constexpr D3DFORMAT D3DFMT_X8B8G8R8 = 33;
constexpr D3DFORMAT D3DFMT_G16R16 = 34;
constexpr D3DFORMAT D3DFMT_A2R10G10B10 = 35;
constexpr D3DFORMAT D3DFMT_A16B16G16R16 = 36;
constexpr D3DFORMAT D3DFMT_A8P8 = 40;
// Palette formats store indices, so the pixel data means nothing without the palette that goes
// with it.
constexpr D3DFORMAT D3DFMT_P8 = 41;
constexpr D3DFORMAT D3DFMT_L8 = 50;
constexpr D3DFORMAT D3DFMT_A8L8 = 51;
constexpr D3DFORMAT D3DFMT_A4L4 = 52;
constexpr D3DFORMAT D3DFMT_D16_LOCKABLE = 70;
constexpr D3DFORMAT D3DFMT_D32 = 71;
constexpr D3DFORMAT D3DFMT_D15S1 = 73;
constexpr D3DFORMAT D3DFMT_D24S8 = 75;
constexpr D3DFORMAT D3DFMT_D24X8 = 77;
constexpr D3DFORMAT D3DFMT_D24X4S4 = 79;
constexpr D3DFORMAT D3DFMT_D16 = 80;
constexpr D3DFORMAT D3DFMT_D32F_LOCKABLE = 82;
constexpr D3DFORMAT D3DFMT_D24FS8 = 83;
constexpr D3DFORMAT D3DFMT_L16 = 81;
// Index formats fix the element size of an index buffer at 2 or 4 bytes. With 16-bit indices one
// draw can reach vertex numbers only up to 65535 above its base vertex.
constexpr D3DFORMAT D3DFMT_INDEX16 = 101;
constexpr D3DFORMAT D3DFMT_INDEX32 = 102;
constexpr D3DFORMAT D3DFMT_Q16W16V16U16 = 110;
constexpr D3DFORMAT D3DFMT_R16F = 111;
constexpr D3DFORMAT D3DFMT_G16R16F = 112;
constexpr D3DFORMAT D3DFMT_A16B16G16R16F = 113;
constexpr D3DFORMAT D3DFMT_R32F = 114;
constexpr D3DFORMAT D3DFMT_G32R32F = 115;
constexpr D3DFORMAT D3DFMT_A32B32G32R32F = 116;
constexpr D3DFORMAT D3DFMT_VERTEXDATA = 100;
// Compressed formats use a four-character code in place of a small number, with the first letter
// in the lowest byte: 0x44, 0x58, 0x54, 0x31 spell DXT1. A table indexed directly by format
// therefore cannot hold them. DXT1 stores each 4 by 4 block in 8 bytes and the other four use 16.
constexpr D3DFORMAT D3DFMT_DXT1 = 0x31545844;
// DXT2 and DXT4 share their block layouts with DXT3 and DXT5; the difference is that their colour
// is taken as already multiplied by alpha.
constexpr D3DFORMAT D3DFMT_DXT2 = 0x32545844;
constexpr D3DFORMAT D3DFMT_DXT3 = 0x33545844;
constexpr D3DFORMAT D3DFMT_DXT4 = 0x34545844;
constexpr D3DFORMAT D3DFMT_DXT5 = 0x35545844;

// The pool decides what survives a device reset. Resources in the default pool must be released
// before Reset, or it fails, and created again afterwards; the other three pools keep their
// contents.
constexpr D3DPOOL D3DPOOL_DEFAULT = 0;
constexpr D3DPOOL D3DPOOL_MANAGED = 1;
constexpr D3DPOOL D3DPOOL_SYSTEMMEM = 2;
// Scratch resources can be created and locked regardless of device format limits, but the device
// cannot use them as textures or render targets.
constexpr D3DPOOL D3DPOOL_SCRATCH = 3;

constexpr uint32_t D3DUSAGE_RENDERTARGET = 0x1;
constexpr uint32_t D3DUSAGE_DEPTHSTENCIL = 0x2;
constexpr uint32_t D3DUSAGE_WRITEONLY = 0x8;
constexpr uint32_t D3DUSAGE_SOFTWAREPROCESSING = 0x10;
constexpr uint32_t D3DUSAGE_DONOTCLIP = 0x20;
constexpr uint32_t D3DUSAGE_POINTS = 0x40;
constexpr uint32_t D3DUSAGE_DYNAMIC = 0x200;
constexpr uint32_t D3DUSAGE_AUTOGENMIPMAP = 0x400;
// The query bits are questions for CheckDeviceFormat, not properties to create a resource with.
constexpr uint32_t D3DUSAGE_QUERY_FILTER = 0x20000;
constexpr uint32_t D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING = 0x80000;

constexpr D3DDEVTYPE D3DDEVTYPE_HAL = 1;
constexpr D3DDEVTYPE D3DDEVTYPE_REF = 2;
constexpr D3DDEVTYPE D3DDEVTYPE_SW = 3;
constexpr D3DDEVTYPE D3DDEVTYPE_NULLREF = 4;

constexpr D3DRESOURCETYPE D3DRTYPE_SURFACE = 1;
constexpr D3DRESOURCETYPE D3DRTYPE_VOLUME = 2;
constexpr D3DRESOURCETYPE D3DRTYPE_TEXTURE = 3;
constexpr D3DRESOURCETYPE D3DRTYPE_VOLUMETEXTURE = 4;
constexpr D3DRESOURCETYPE D3DRTYPE_CUBETEXTURE = 5;
constexpr D3DRESOURCETYPE D3DRTYPE_VERTEXBUFFER = 6;
constexpr D3DRESOURCETYPE D3DRTYPE_INDEXBUFFER = 7;

constexpr D3DMULTISAMPLE_TYPE D3DMULTISAMPLE_NONE = 0;
// Not a count of one sample: it selects the quality-level scheme, where the quality field picks
// the mode. From 2 upward the value is the sample count itself.
constexpr D3DMULTISAMPLE_TYPE D3DMULTISAMPLE_NONMASKABLE = 1;
constexpr D3DMULTISAMPLE_TYPE D3DMULTISAMPLE_4_SAMPLES = 4;

constexpr uint32_t D3DSWAPEFFECT_DISCARD = 1;
constexpr uint32_t D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 0x1;
constexpr uint32_t D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL = 0x2;
constexpr uint32_t D3DPRESENT_INTERVAL_DEFAULT = 0;
// The intervals are single bits, so a set of them fits in the caps field PresentationIntervals.
// That makes three refreshes 0x4 and four refreshes 0x8, and a plain count must be translated
// before it is used here.
constexpr uint32_t D3DPRESENT_INTERVAL_ONE = 0x1;
constexpr uint32_t D3DPRESENT_INTERVAL_TWO = 0x2;
constexpr uint32_t D3DPRESENT_INTERVAL_THREE = 0x4;
constexpr uint32_t D3DPRESENT_INTERVAL_FOUR = 0x8;
constexpr uint32_t D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;

// Without this flag Direct3D 9 may switch the calling thread's x87 unit to single precision, which
// changes the results of double arithmetic elsewhere in the process.
constexpr uint32_t D3DCREATE_FPU_PRESERVE = 0x2;
constexpr uint32_t D3DCREATE_MULTITHREADED = 0x4;
constexpr uint32_t D3DCREATE_PUREDEVICE = 0x10;
// Device creation needs exactly one of the software, hardware and mixed vertex processing flags.
// D3DCREATE_PUREDEVICE goes with the hardware one.
constexpr uint32_t D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr uint32_t D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr uint32_t D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;

constexpr uint32_t D3DCLEAR_TARGET = 0x1;
constexpr uint32_t D3DCLEAR_ZBUFFER = 0x2;
constexpr uint32_t D3DCLEAR_STENCIL = 0x4;

constexpr uint32_t D3DLOCK_READONLY = 0x10;
// For dynamic buffers, discard abandons the old contents and hands back fresh memory, while
// no-overwrite promises that data already used by pending draws stays untouched. The usual pattern
// appends with no-overwrite and discards when the buffer is full, so the CPU need not wait.
constexpr uint32_t D3DLOCK_DISCARD = 0x2000;
constexpr uint32_t D3DLOCK_NOOVERWRITE = 0x1000;
constexpr uint32_t D3DLOCK_NOSYSLOCK = 0x800;
constexpr uint32_t D3DLOCK_DONOTWAIT = 0x4000;
constexpr uint32_t D3DLOCK_NO_DIRTY_UPDATE = 0x8000;

// Draw calls count primitives, not vertices. Ten triangles take 30 vertices as a list but 12 as a
// strip or fan; ten lines take 20 as a list and 11 as a strip.
constexpr D3DPRIMITIVETYPE D3DPT_POINTLIST = 1;
constexpr D3DPRIMITIVETYPE D3DPT_LINELIST = 2;
constexpr D3DPRIMITIVETYPE D3DPT_LINESTRIP = 3;
constexpr D3DPRIMITIVETYPE D3DPT_TRIANGLELIST = 4;
constexpr D3DPRIMITIVETYPE D3DPT_TRIANGLESTRIP = 5;
constexpr D3DPRIMITIVETYPE D3DPT_TRIANGLEFAN = 6;

// Flexible vertex format bits.
constexpr uint32_t D3DFVF_POSITION_MASK = 0x400E;
// Position kinds are values within D3DFVF_POSITION_MASK, not independent flags. D3DFVF_XYZB1 is
// 0x006 and contains the bits of both XYZ and XYZRHW, so a test must mask first and then compare
// for equality. The mask includes 0x4000 to tell XYZW from XYZ.
constexpr uint32_t D3DFVF_XYZ = 0x002;
constexpr uint32_t D3DFVF_XYZRHW = 0x004;
constexpr uint32_t D3DFVF_XYZB1 = 0x006;
constexpr uint32_t D3DFVF_XYZB2 = 0x008;
constexpr uint32_t D3DFVF_XYZB3 = 0x00A;
constexpr uint32_t D3DFVF_XYZB4 = 0x00C;
constexpr uint32_t D3DFVF_XYZB5 = 0x00E;
constexpr uint32_t D3DFVF_XYZW = 0x4002;
constexpr uint32_t D3DFVF_NORMAL = 0x010;
constexpr uint32_t D3DFVF_PSIZE = 0x020;
constexpr uint32_t D3DFVF_DIFFUSE = 0x040;
constexpr uint32_t D3DFVF_SPECULAR = 0x080;
constexpr uint32_t D3DFVF_TEXCOUNT_MASK = 0xF00;
// Shifts the masked count down to a number. A format of XYZ, diffuse and TEX2 is 0x242; masking
// leaves 0x200 and the shift gives 2 texture coordinate sets.
constexpr uint32_t D3DFVF_TEXCOUNT_SHIFT = 8;
constexpr uint32_t D3DFVF_TEX1 = 0x100;
constexpr uint32_t D3DFVF_TEX2 = 0x200;
// Says that the last blend value after the position holds packed matrix indices rather than a
// float weight.
constexpr uint32_t D3DFVF_LASTBETA_UBYTE4 = 0x1000;
constexpr uint32_t D3DFVF_LASTBETA_D3DCOLOR = 0x8000;
// Two-bit codes for the number of floats in a texture coordinate set. The codes do not follow the
// count: two floats are code 0, so a set with no size bits is two-dimensional.
constexpr uint32_t D3DFVF_TEXTUREFORMAT1 = 3;
constexpr uint32_t D3DFVF_TEXTUREFORMAT2 = 0;
constexpr uint32_t D3DFVF_TEXTUREFORMAT3 = 1;
constexpr uint32_t D3DFVF_TEXTUREFORMAT4 = 2;
// Places the size code of set i in its own two bits, starting at bit 16. For i = 1 the shift is 18
// and the result 0xC0000. Valid sets are 0 to 7, since set 7 already occupies bits 30 and 31.
constexpr uint32_t D3DFVF_TEXCOORDSIZE1(uint32_t i) { return D3DFVF_TEXTUREFORMAT1 << (i * 2 + 16); }
constexpr uint32_t D3DFVF_TEXCOORDSIZE3(uint32_t i) { return D3DFVF_TEXTUREFORMAT3 << (i * 2 + 16); }
constexpr uint32_t D3DFVF_TEXCOORDSIZE4(uint32_t i) { return D3DFVF_TEXTUREFORMAT4 << (i * 2 + 16); }

// Transform states.
constexpr D3DTRANSFORMSTATETYPE D3DTS_VIEW = 2;
constexpr D3DTRANSFORMSTATETYPE D3DTS_PROJECTION = 3;
// The transforms of texture stages 1 to 7 follow at 17 to 23, so a stage number can be added to
// this value.
constexpr D3DTRANSFORMSTATETYPE D3DTS_TEXTURE0 = 16;
constexpr D3DTRANSFORMSTATETYPE D3DTS_WORLD = 256;
// Numbers the world matrices used for vertex blending. Index 0 gives 256, the same state as
// D3DTS_WORLD, so setting either replaces the other.
constexpr D3DTRANSFORMSTATETYPE D3DTS_WORLDMATRIX(uint32_t index) { return index + 256; }

// Render states.
constexpr D3DRENDERSTATETYPE D3DRS_ZENABLE = 7;
constexpr D3DRENDERSTATETYPE D3DRS_FILLMODE = 8;
constexpr D3DRENDERSTATETYPE D3DRS_SHADEMODE = 9;
constexpr D3DRENDERSTATETYPE D3DRS_ZWRITEENABLE = 14;
constexpr D3DRENDERSTATETYPE D3DRS_ALPHATESTENABLE = 15;
constexpr D3DRENDERSTATETYPE D3DRS_LASTPIXEL = 16;
constexpr D3DRENDERSTATETYPE D3DRS_SRCBLEND = 19;
constexpr D3DRENDERSTATETYPE D3DRS_DESTBLEND = 20;
constexpr D3DRENDERSTATETYPE D3DRS_CULLMODE = 22;
constexpr D3DRENDERSTATETYPE D3DRS_ZFUNC = 23;
constexpr D3DRENDERSTATETYPE D3DRS_ALPHAREF = 24;
constexpr D3DRENDERSTATETYPE D3DRS_ALPHAFUNC = 25;
constexpr D3DRENDERSTATETYPE D3DRS_DITHERENABLE = 26;
constexpr D3DRENDERSTATETYPE D3DRS_ALPHABLENDENABLE = 27;
constexpr D3DRENDERSTATETYPE D3DRS_FOGENABLE = 28;
constexpr D3DRENDERSTATETYPE D3DRS_SPECULARENABLE = 29;
constexpr D3DRENDERSTATETYPE D3DRS_FOGCOLOR = 34;
constexpr D3DRENDERSTATETYPE D3DRS_FOGTABLEMODE = 35;
// Render state values are 32-bit integers, but the fog start, end and density, the point sizes and
// both depth biases are floats passed by bit pattern. A value of 1.0 is handed over as 0x3F800000;
// converting it to the integer 1 would give a number close to zero.
constexpr D3DRENDERSTATETYPE D3DRS_FOGSTART = 36;
constexpr D3DRENDERSTATETYPE D3DRS_FOGEND = 37;
constexpr D3DRENDERSTATETYPE D3DRS_FOGDENSITY = 38;
constexpr D3DRENDERSTATETYPE D3DRS_RANGEFOGENABLE = 48;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILENABLE = 52;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILFAIL = 53;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILZFAIL = 54;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILPASS = 55;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILFUNC = 56;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILREF = 57;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILMASK = 58;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILWRITEMASK = 59;
constexpr D3DRENDERSTATETYPE D3DRS_TEXTUREFACTOR = 60;
constexpr D3DRENDERSTATETYPE D3DRS_WRAP0 = 128;
constexpr D3DRENDERSTATETYPE D3DRS_CLIPPING = 136;
constexpr D3DRENDERSTATETYPE D3DRS_LIGHTING = 137;
constexpr D3DRENDERSTATETYPE D3DRS_AMBIENT = 139;
constexpr D3DRENDERSTATETYPE D3DRS_FOGVERTEXMODE = 140;
constexpr D3DRENDERSTATETYPE D3DRS_COLORVERTEX = 141;
constexpr D3DRENDERSTATETYPE D3DRS_LOCALVIEWER = 142;
constexpr D3DRENDERSTATETYPE D3DRS_NORMALIZENORMALS = 143;
constexpr D3DRENDERSTATETYPE D3DRS_DIFFUSEMATERIALSOURCE = 145;
constexpr D3DRENDERSTATETYPE D3DRS_SPECULARMATERIALSOURCE = 146;
constexpr D3DRENDERSTATETYPE D3DRS_AMBIENTMATERIALSOURCE = 147;
constexpr D3DRENDERSTATETYPE D3DRS_EMISSIVEMATERIALSOURCE = 148;
constexpr D3DRENDERSTATETYPE D3DRS_VERTEXBLEND = 151;
constexpr D3DRENDERSTATETYPE D3DRS_CLIPPLANEENABLE = 152;
constexpr D3DRENDERSTATETYPE D3DRS_POINTSIZE = 154;
constexpr D3DRENDERSTATETYPE D3DRS_POINTSIZE_MIN = 155;
constexpr D3DRENDERSTATETYPE D3DRS_POINTSPRITEENABLE = 156;
constexpr D3DRENDERSTATETYPE D3DRS_MULTISAMPLEANTIALIAS = 161;
constexpr D3DRENDERSTATETYPE D3DRS_MULTISAMPLEMASK = 162;
constexpr D3DRENDERSTATETYPE D3DRS_POINTSIZE_MAX = 166;
constexpr D3DRENDERSTATETYPE D3DRS_COLORWRITEENABLE = 168;
constexpr D3DRENDERSTATETYPE D3DRS_BLENDOP = 171;
constexpr D3DRENDERSTATETYPE D3DRS_SCISSORTESTENABLE = 174;
constexpr D3DRENDERSTATETYPE D3DRS_SLOPESCALEDEPTHBIAS = 175;
constexpr D3DRENDERSTATETYPE D3DRS_ANTIALIASEDLINEENABLE = 176;
constexpr D3DRENDERSTATETYPE D3DRS_ADAPTIVETESS_Y = 181;
constexpr D3DRENDERSTATETYPE D3DRS_TWOSIDEDSTENCILMODE = 185;
// Write mask for render target 1 alone; D3DRS_COLORWRITEENABLE covers target 0.
constexpr D3DRENDERSTATETYPE D3DRS_COLORWRITEENABLE1 = 190;
constexpr D3DRENDERSTATETYPE D3DRS_BLENDFACTOR = 193;
constexpr D3DRENDERSTATETYPE D3DRS_SRGBWRITEENABLE = 194;
constexpr D3DRENDERSTATETYPE D3DRS_DEPTHBIAS = 195;
// While this is off, alpha is blended with the colour factors and operation, and the three alpha
// states after it have no effect.
constexpr D3DRENDERSTATETYPE D3DRS_SEPARATEALPHABLENDENABLE = 206;
constexpr D3DRENDERSTATETYPE D3DRS_SRCBLENDALPHA = 207;
constexpr D3DRENDERSTATETYPE D3DRS_DESTBLENDALPHA = 208;
constexpr D3DRENDERSTATETYPE D3DRS_BLENDOPALPHA = 209;
// One past the highest state above, 209, so an array of this size can be indexed by state number.
// The numbering has gaps, so not every index in range is a state. A higher state added here must
// raise the count.
constexpr uint32_t kD3DRenderStateCount = 210;

constexpr uint32_t D3DZB_FALSE = 0;
constexpr uint32_t D3DZB_TRUE = 1;
constexpr uint32_t D3DFILL_POINT = 1;
constexpr uint32_t D3DFILL_WIREFRAME = 2;
constexpr uint32_t D3DFILL_SOLID = 3;
constexpr uint32_t D3DSHADE_FLAT = 1;
constexpr uint32_t D3DSHADE_GOURAUD = 2;
// The mode names the winding that is thrown away, not the one that is kept.
constexpr uint32_t D3DCULL_NONE = 1;
constexpr uint32_t D3DCULL_CW = 2;
constexpr uint32_t D3DCULL_CCW = 3;
// Comparisons, blend factors, blend operations and stencil operations all start at 1, so a zeroed
// value is not a valid setting for them. The new depth, alpha or stencil reference value is the
// left operand: D3DCMP_LESS passes when it is smaller than the stored or reference one.
constexpr uint32_t D3DCMP_NEVER = 1;
constexpr uint32_t D3DCMP_LESS = 2;
constexpr uint32_t D3DCMP_EQUAL = 3;
constexpr uint32_t D3DCMP_LESSEQUAL = 4;
constexpr uint32_t D3DCMP_GREATER = 5;
constexpr uint32_t D3DCMP_NOTEQUAL = 6;
constexpr uint32_t D3DCMP_GREATEREQUAL = 7;
constexpr uint32_t D3DCMP_ALWAYS = 8;
constexpr uint32_t D3DBLEND_ZERO = 1;
constexpr uint32_t D3DBLEND_ONE = 2;
constexpr uint32_t D3DBLEND_SRCCOLOR = 3;
constexpr uint32_t D3DBLEND_INVSRCCOLOR = 4;
// With source alpha here and its inverse as the destination factor, an alpha of 0.25 yields a
// quarter of the new colour plus three quarters of the old.
constexpr uint32_t D3DBLEND_SRCALPHA = 5;
constexpr uint32_t D3DBLEND_INVSRCALPHA = 6;
constexpr uint32_t D3DBLEND_DESTALPHA = 7;
constexpr uint32_t D3DBLEND_INVDESTALPHA = 8;
constexpr uint32_t D3DBLEND_DESTCOLOR = 9;
constexpr uint32_t D3DBLEND_INVDESTCOLOR = 10;
constexpr uint32_t D3DBLEND_SRCALPHASAT = 11;
constexpr uint32_t D3DBLEND_BLENDFACTOR = 14;
constexpr uint32_t D3DBLEND_INVBLENDFACTOR = 15;
constexpr uint32_t D3DBLENDOP_ADD = 1;
constexpr uint32_t D3DBLENDOP_SUBTRACT = 2;
// Subtracts the source from the destination; D3DBLENDOP_SUBTRACT does the opposite. MIN and MAX
// compare the colours without applying the blend factors.
constexpr uint32_t D3DBLENDOP_REVSUBTRACT = 3;
constexpr uint32_t D3DBLENDOP_MIN = 4;
constexpr uint32_t D3DBLENDOP_MAX = 5;
constexpr uint32_t D3DSTENCILOP_KEEP = 1;
constexpr uint32_t D3DSTENCILOP_ZERO = 2;
constexpr uint32_t D3DSTENCILOP_REPLACE = 3;
constexpr uint32_t D3DFOG_NONE = 0;
constexpr uint32_t D3DFOG_EXP = 1;
constexpr uint32_t D3DFOG_EXP2 = 2;
constexpr uint32_t D3DFOG_LINEAR = 3;
// Chooses where lighting takes a material colour from. The vertex colours count only while
// D3DRS_COLORVERTEX is on.
constexpr uint32_t D3DMCS_MATERIAL = 0;
constexpr uint32_t D3DMCS_COLOR1 = 1;
constexpr uint32_t D3DMCS_COLOR2 = 2;

// Texture stage states and their values.
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_COLOROP = 1;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_COLORARG1 = 2;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_COLORARG2 = 3;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ALPHAOP = 4;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ALPHAARG1 = 5;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ALPHAARG2 = 6;
// The four bump matrix entries, like the luminance scale and offset, are floats passed by bit
// pattern.
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_BUMPENVMAT00 = 7;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_BUMPENVMAT01 = 8;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_BUMPENVMAT10 = 9;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_BUMPENVMAT11 = 10;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_TEXCOORDINDEX = 11;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_BUMPENVLSCALE = 22;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_BUMPENVLOFFSET = 23;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_TEXTURETRANSFORMFLAGS = 24;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_COLORARG0 = 26;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ALPHAARG0 = 27;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_RESULTARG = 28;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_CONSTANT = 32;
// One past D3DTSS_CONSTANT, so a per-stage array can be indexed by state number; numbers such as
// 12 to 21 are unused gaps.
constexpr uint32_t kD3DTextureStageStateCount = 33;
constexpr uint32_t kD3DMaxTextureStages = 8;

// As a colour operation this ends the chain: the stage and those after it are skipped.
constexpr uint32_t D3DTOP_DISABLE = 1;
constexpr uint32_t D3DTOP_SELECTARG1 = 2;
constexpr uint32_t D3DTOP_SELECTARG2 = 3;
constexpr uint32_t D3DTOP_MODULATE = 4;
constexpr uint32_t D3DTOP_MODULATE2X = 5;
constexpr uint32_t D3DTOP_MODULATE4X = 6;
constexpr uint32_t D3DTOP_ADD = 7;
constexpr uint32_t D3DTOP_ADDSIGNED = 8;
constexpr uint32_t D3DTOP_ADDSIGNED2X = 9;
constexpr uint32_t D3DTOP_SUBTRACT = 10;
constexpr uint32_t D3DTOP_ADDSMOOTH = 11;
constexpr uint32_t D3DTOP_BLENDDIFFUSEALPHA = 12;
constexpr uint32_t D3DTOP_BLENDTEXTUREALPHA = 13;
constexpr uint32_t D3DTOP_BLENDFACTORALPHA = 14;
constexpr uint32_t D3DTOP_BLENDTEXTUREALPHAPM = 15;
constexpr uint32_t D3DTOP_BLENDCURRENTALPHA = 16;
constexpr uint32_t D3DTOP_DOTPRODUCT3 = 24;
// The multiply-add and interpolation operations are the ones that read the third argument, set
// through the ARG0 states. Multiply-add gives arg0 + arg1 * arg2, and D3DTOP_LERP gives arg0 *
// arg1 + (1 - arg0) * arg2.
constexpr uint32_t D3DTOP_MULTIPLYADD = 25;
constexpr uint32_t D3DTOP_LERP = 26;

// Separates the source from its modifiers. An inverted texture argument is 0x2 | 0x10 = 0x12;
// masking returns 0x2, whereas comparing 0x12 directly with D3DTA_TEXTURE would fail.
constexpr uint32_t D3DTA_SELECTMASK = 0x0F;
constexpr uint32_t D3DTA_DIFFUSE = 0x0;
constexpr uint32_t D3DTA_CURRENT = 0x1;
constexpr uint32_t D3DTA_TEXTURE = 0x2;
constexpr uint32_t D3DTA_TFACTOR = 0x3;
constexpr uint32_t D3DTA_SPECULAR = 0x4;
constexpr uint32_t D3DTA_TEMP = 0x5;
constexpr uint32_t D3DTA_CONSTANT = 0x6;
constexpr uint32_t D3DTA_COMPLEMENT = 0x10;
constexpr uint32_t D3DTA_ALPHAREPLICATE = 0x20;

constexpr uint32_t D3DTSS_TCI_PASSTHRU = 0x00000;
// Generation modes sit in the upper half of D3DTSS_TEXCOORDINDEX and leave the lower half for the
// coordinate set. Camera-space position with set 1 is 0x20001, so the two halves must be split
// before either is used.
constexpr uint32_t D3DTSS_TCI_CAMERASPACENORMAL = 0x10000;
constexpr uint32_t D3DTSS_TCI_CAMERASPACEPOSITION = 0x20000;
constexpr uint32_t D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000;
constexpr uint32_t D3DTSS_TCI_SPHEREMAP = 0x40000;
constexpr uint32_t D3DTTFF_DISABLE = 0;
constexpr uint32_t D3DTTFF_COUNT2 = 2;
// A flag added to a count, not a count itself. It divides the transformed coordinates by the last
// one, so two coordinates with projection are 0x102.
constexpr uint32_t D3DTTFF_PROJECTED = 256;

// Sampler states and filters.
constexpr D3DSAMPLERSTATETYPE D3DSAMP_ADDRESSU = 1;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_ADDRESSV = 2;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_ADDRESSW = 3;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_BORDERCOLOR = 4;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_MAGFILTER = 5;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_MINFILTER = 6;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_MIPFILTER = 7;
// The bias is a float passed by bit pattern, unlike the whole-number level and anisotropy limits
// that follow.
constexpr D3DSAMPLERSTATETYPE D3DSAMP_MIPMAPLODBIAS = 8;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_MAXMIPLEVEL = 9;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_MAXANISOTROPY = 10;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_SRGBTEXTURE = 11;
// Leaves room for states 12 and 13, although the highest one named above is 11.
constexpr uint32_t kD3DSamplerStateCount = 14;
// Covers pixel samplers 0 to 15. Direct3D 9 numbers vertex texture samplers from 257, outside this
// range.
constexpr uint32_t kD3DMaxSamplers = 16;
constexpr uint32_t D3DTADDRESS_WRAP = 1;
constexpr uint32_t D3DTADDRESS_MIRROR = 2;
constexpr uint32_t D3DTADDRESS_CLAMP = 3;
constexpr uint32_t D3DTADDRESS_BORDER = 4;
// As a mip filter, none turns mipmapping off and samples from a single level.
constexpr uint32_t D3DTEXF_NONE = 0;
constexpr uint32_t D3DTEXF_POINT = 1;
constexpr uint32_t D3DTEXF_LINEAR = 2;
constexpr uint32_t D3DTEXF_ANISOTROPIC = 3;

// The faces continue in the order -X, +Y, -Y, +Z, -Z, so a face number from 0 to 5 can be used as
// an index.
constexpr D3DCUBEMAP_FACES D3DCUBEMAP_FACE_POSITIVE_X = 0;

constexpr D3DQUERYTYPE D3DQUERYTYPE_EVENT = 8;
constexpr D3DQUERYTYPE D3DQUERYTYPE_OCCLUSION = 9;
// An event query is issued with end alone, while an occlusion query needs begin before the draws
// and end after them.
constexpr uint32_t D3DISSUE_END = 0x1;
constexpr uint32_t D3DISSUE_BEGIN = 0x2;
// Pushes queued commands to the driver while polling. Without it a loop waiting for a result may
// spin on work that has not been submitted.
constexpr uint32_t D3DGETDATA_FLUSH = 0x1;

constexpr uint32_t D3DLIGHT_POINT = 1;
constexpr uint32_t D3DLIGHT_SPOT = 2;
constexpr uint32_t D3DLIGHT_DIRECTIONAL = 3;

// Capability bits the layer answers.
constexpr uint32_t D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000;
constexpr uint32_t D3DDEVCAPS_PUREDEVICE = 0x100000;
constexpr uint32_t D3DDEVCAPS_HWRASTERIZATION = 0x80000;
// Each prefix belongs to one field of D3DCAPS9 and bit values repeat between prefixes: 0x10 is
// D3DPMISCCAPS_CULLNONE in PrimitiveMiscCaps but D3DPRASTERCAPS_ZTEST in RasterCaps. Testing the
// wrong field gives a plausible but false answer.
constexpr uint32_t D3DPMISCCAPS_MASKZ = 0x2;
constexpr uint32_t D3DPMISCCAPS_CULLNONE = 0x10;
constexpr uint32_t D3DPMISCCAPS_CULLCW = 0x20;
constexpr uint32_t D3DPMISCCAPS_CULLCCW = 0x40;
constexpr uint32_t D3DPMISCCAPS_COLORWRITEENABLE = 0x80;
constexpr uint32_t D3DPMISCCAPS_CLIPTLVERTS = 0x200;
constexpr uint32_t D3DPMISCCAPS_BLENDOP = 0x800;
constexpr uint32_t D3DPMISCCAPS_SEPARATEALPHABLEND = 0x20000;
constexpr uint32_t D3DPMISCCAPS_NULLREFERENCE = 0x1000;
constexpr uint32_t D3DPRASTERCAPS_DITHER = 0x1;
constexpr uint32_t D3DPRASTERCAPS_ZTEST = 0x10;
constexpr uint32_t D3DPRASTERCAPS_FOGVERTEX = 0x80;
constexpr uint32_t D3DPRASTERCAPS_FOGTABLE = 0x100;
constexpr uint32_t D3DPRASTERCAPS_MIPMAPLODBIAS = 0x2000;
constexpr uint32_t D3DPRASTERCAPS_ANISOTROPY = 0x20000;
constexpr uint32_t D3DPRASTERCAPS_SCISSORTEST = 0x1000000;
constexpr uint32_t D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS = 0x2000000;
constexpr uint32_t D3DPRASTERCAPS_DEPTHBIAS = 0x4000000;
constexpr uint32_t D3DPBLENDCAPS_BLENDFACTOR = 0x2000;
constexpr uint32_t D3DPTEXTURECAPS_PERSPECTIVE = 0x1;
constexpr uint32_t D3DPTEXTURECAPS_POW2 = 0x2;
constexpr uint32_t D3DPTEXTURECAPS_ALPHA = 0x4;
// Qualifies D3DPTEXTURECAPS_POW2. Together they mean other sizes work under limits, such as
// clamped addressing and no mipmaps; POW2 alone means dimensions must be powers of two.
constexpr uint32_t D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x100;
constexpr uint32_t D3DPTEXTURECAPS_MIPMAP = 0x4000;
constexpr uint32_t D3DPTEXTURECAPS_VOLUMEMAP = 0x2000;
constexpr uint32_t D3DPTEXTURECAPS_CUBEMAP = 0x800;
constexpr uint32_t D3DPTEXTURECAPS_MIPVOLUMEMAP = 0x8000;
constexpr uint32_t D3DPTEXTURECAPS_MIPCUBEMAP = 0x10000;
// Filter support is grouped by use, with minification from bit 8, mip from bit 16 and
// magnification from bit 24. Inside a group the bit follows the filter value, so linear, value 2,
// is the second bit: 0x200, 0x20000 and 0x2000000.
constexpr uint32_t D3DPTFILTERCAPS_MINFPOINT = 0x100;
constexpr uint32_t D3DPTFILTERCAPS_MINFLINEAR = 0x200;
constexpr uint32_t D3DPTFILTERCAPS_MINFANISOTROPIC = 0x400;
constexpr uint32_t D3DPTFILTERCAPS_MIPFPOINT = 0x10000;
constexpr uint32_t D3DPTFILTERCAPS_MIPFLINEAR = 0x20000;
constexpr uint32_t D3DPTFILTERCAPS_MAGFPOINT = 0x1000000;
constexpr uint32_t D3DPTFILTERCAPS_MAGFLINEAR = 0x2000000;
constexpr uint32_t D3DPTADDRESSCAPS_WRAP = 0x1;
constexpr uint32_t D3DPTADDRESSCAPS_MIRROR = 0x2;
constexpr uint32_t D3DPTADDRESSCAPS_CLAMP = 0x4;
constexpr uint32_t D3DPTADDRESSCAPS_BORDER = 0x8;
// The bit for an operation is 1 shifted left by its D3DTOP value minus one. D3DTOP_DOTPRODUCT3 is
// 24, giving 1 << 23 = 0x800000. The address mode bits above follow the same rule.
constexpr uint32_t D3DTEXOPCAPS_DISABLE = 0x1;
constexpr uint32_t D3DTEXOPCAPS_SELECTARG1 = 0x2;
constexpr uint32_t D3DTEXOPCAPS_SELECTARG2 = 0x4;
constexpr uint32_t D3DTEXOPCAPS_MODULATE = 0x8;
constexpr uint32_t D3DTEXOPCAPS_MODULATE2X = 0x10;
constexpr uint32_t D3DTEXOPCAPS_MODULATE4X = 0x20;
constexpr uint32_t D3DTEXOPCAPS_ADD = 0x40;
constexpr uint32_t D3DTEXOPCAPS_ADDSIGNED = 0x80;
constexpr uint32_t D3DTEXOPCAPS_ADDSIGNED2X = 0x100;
constexpr uint32_t D3DTEXOPCAPS_SUBTRACT = 0x200;
constexpr uint32_t D3DTEXOPCAPS_BLENDDIFFUSEALPHA = 0x800;
constexpr uint32_t D3DTEXOPCAPS_BLENDTEXTUREALPHA = 0x1000;
constexpr uint32_t D3DTEXOPCAPS_BLENDFACTORALPHA = 0x2000;
constexpr uint32_t D3DTEXOPCAPS_BLENDCURRENTALPHA = 0x8000;
constexpr uint32_t D3DTEXOPCAPS_DOTPRODUCT3 = 0x800000;
constexpr uint32_t D3DTEXOPCAPS_LERP = 0x2000000;
constexpr uint32_t D3DVTXPCAPS_DIRECTIONALLIGHTS = 0x8;
constexpr uint32_t D3DVTXPCAPS_POSITIONALLIGHTS = 0x10;
constexpr uint32_t D3DVTXPCAPS_LOCALVIEWER = 0x20;
constexpr uint32_t D3DVTXPCAPS_MATERIALSOURCE7 = 0x2;
constexpr uint32_t D3DVTXPCAPS_TEXGEN = 0x1;
constexpr uint32_t D3DSTENCILCAPS_ALL = 0xFF;
constexpr uint32_t D3DLINECAPS_TEXTURE = 0x1;
constexpr uint32_t D3DLINECAPS_ZTEST = 0x2;
constexpr uint32_t D3DLINECAPS_BLEND = 0x4;
constexpr uint32_t D3DLINECAPS_ALPHACMP = 0x8;
constexpr uint32_t D3DLINECAPS_FOG = 0x10;
constexpr uint32_t D3DCAPS2_CANAUTOGENMIPMAP = 0x40000000;
constexpr uint32_t D3DCAPS2_DYNAMICTEXTURES = 0x20000000;
constexpr uint32_t D3DDEVCAPS2_STREAMOFFSET = 0x1;
constexpr uint32_t D3DPS20CAPS_NONE = 0;

// Puts the major version in the second byte and the minor in the lowest, so versions of one shader
// kind compare as numbers: vertex 3.0 is 0xFFFE0300, above 2.0 at 0xFFFE0200. The upper half marks
// the kind, so a vertex version must not be compared with a pixel version. Each part must fit in 8
// bits.
constexpr uint32_t D3DVS_VERSION(uint32_t major, uint32_t minor) { return 0xFFFE0000u | major << 8 | minor; }
constexpr uint32_t D3DPS_VERSION(uint32_t major, uint32_t minor) { return 0xFFFF0000u | major << 8 | minor; }

struct D3DVECTOR {
    float x, y, z;
};

// Unpacked colour in red, green, blue, alpha order, whereas a packed D3DCOLOR has alpha at the
// top. Values may go beyond 1 for lights.
struct D3DCOLORVALUE {
    float r, g, b, a;
};

// Rows come first, and Direct3D 9 multiplies row vectors from the left, so translation sits in
// m[3][0] to m[3][2]. Matrices from a column-vector library need transposing.
struct D3DMATRIX {
    float m[4][4];
};

// MinZ and MaxZ are the depth range the scene is mapped to, normally 0 and 1. A zeroed record
// therefore flattens depth to a single value as well as having no area.
struct D3DVIEWPORT9 {
    uint32_t X, Y, Width, Height;
    float MinZ, MaxZ;
};

// Type decides which fields matter: a directional light ignores position, range and attenuation,
// and only a spot light uses Falloff, Theta and Phi. Brightness is divided by Attenuation0 +
// Attenuation1 * d + Attenuation2 * d * d, so with factors 0, 1, 0 a point at distance 2 gets
// half. Theta is the inner and Phi the outer cone angle, in radians.
struct D3DLIGHT9 {
    uint32_t Type;
    D3DCOLORVALUE Diffuse, Specular, Ambient;
    D3DVECTOR Position, Direction;
    float Range, Falloff, Attenuation0, Attenuation1, Attenuation2, Theta, Phi;
};

// Ambient comes before specular here but after it in D3DLIGHT9, so positional initialisers cannot
// be copied from one to the other.
struct D3DMATERIAL9 {
    D3DCOLORVALUE Diffuse, Ambient, Specular, Emissive;
    float Power;
};

struct D3DDISPLAYMODE {
    uint32_t Width, Height, RefreshRate;
    D3DFORMAT Format;
};

struct D3DDISPLAYMODEEX {
    // Size must hold sizeof(D3DDISPLAYMODEEX), 24 bytes, before the record is passed in.
    uint32_t Size, Width, Height, RefreshRate;
    D3DFORMAT Format;
    uint32_t ScanLineOrdering;
};

// Used for both creating and resetting a device. In windowed mode a zero width or height takes the
// window's client size, an unknown back buffer format takes the desktop's, and the refresh rate
// must be 0. Multisampling requires the discard swap effect.
struct D3DPRESENT_PARAMETERS {
    uint32_t BackBufferWidth, BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    uint32_t BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    uint32_t MultiSampleQuality;
    uint32_t SwapEffect;
    HWND hDeviceWindow;
    // The two switches are 32-bit integers because the Win32 BOOL they stand for is 4 bytes; a C++
    // bool would shift the fields after them.
    int32_t Windowed;
    int32_t EnableAutoDepthStencil;
    D3DFORMAT AutoDepthStencilFormat;
    uint32_t Flags;
    uint32_t FullScreen_RefreshRateInHz;
    uint32_t PresentationInterval;
};

struct D3DDEVICE_CREATION_PARAMETERS {
    uint32_t AdapterOrdinal;
    D3DDEVTYPE DeviceType;
    HWND hFocusWindow;
    uint32_t BehaviorFlags;
};

struct D3DADAPTER_IDENTIFIER9 {
    char Driver[512];
    char Description[512];
    char DeviceName[32];
    // Holds four 16-bit parts, from the highest down: product, version, subversion and build.
    int64_t DriverVersion;
    uint32_t VendorId, DeviceId, SubSysId, Revision;
    GUID DeviceIdentifier;
    uint32_t WHQLLevel;
};

// The width and height are those of one surface, so for a texture they describe the mip level
// asked about and not the whole chain.
struct D3DSURFACE_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    uint32_t Usage;
    D3DPOOL Pool;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    uint32_t MultiSampleQuality;
    uint32_t Width, Height;
};

struct D3DVOLUME_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    uint32_t Usage;
    D3DPOOL Pool;
    uint32_t Width, Height, Depth;
};

struct D3DVERTEXBUFFER_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    uint32_t Usage;
    D3DPOOL Pool;
    // Size is in bytes, so a vertex count needs the stride as well. FVF is 0 for a buffer created
    // without a fixed vertex format.
    uint32_t Size;
    uint32_t FVF;
};

// Vertex input usages, as vertex declarations name them.
constexpr uint32_t D3DDECLUSAGE_POSITION = 0;
constexpr uint32_t D3DDECLUSAGE_BLENDWEIGHT = 1;
constexpr uint32_t D3DDECLUSAGE_BLENDINDICES = 2;
constexpr uint32_t D3DDECLUSAGE_NORMAL = 3;
constexpr uint32_t D3DDECLUSAGE_PSIZE = 4;
constexpr uint32_t D3DDECLUSAGE_TEXCOORD = 5;
constexpr uint32_t D3DDECLUSAGE_TANGENT = 6;
constexpr uint32_t D3DDECLUSAGE_BINORMAL = 7;
// Usage index 0 is the diffuse colour and index 1 the specular. The numbers jump from 7 to 10, so
// the usages named here are not a continuous range.
constexpr uint32_t D3DDECLUSAGE_COLOR = 10;
constexpr uint32_t D3DDECLUSAGE_FOG = 11;
constexpr uint32_t D3DDECLUSAGE_DEPTH = 12;

// One input of a vertex declaration; a list ends with D3DDECL_END.
struct D3DVERTEXELEMENT9 {
    uint16_t Stream;
    // Counted in bytes from the start of the vertex in its stream. A three-float position, a
    // packed colour and a two-float coordinate sit at 0, 12 and 16, for a stride of 24.
    uint16_t Offset;
    uint8_t Type;
    uint8_t Method;
    uint8_t Usage;
    uint8_t UsageIndex;
};
// Readers find the end of a list by this element, recognised by stream 0xFF and type 17, which is
// D3DDECLTYPE_UNUSED. A list without it would be read past its end.
constexpr D3DVERTEXELEMENT9 D3DDECL_END() { return {0xFF, 0, 17, 0, 0, 0}; }
// Does not include the end marker, so a buffer for the longest declaration needs 65 elements.
constexpr uint32_t MAXD3DDECLLENGTH = 64;
constexpr uint8_t D3DDECLTYPE_FLOAT1 = 0;
constexpr uint8_t D3DDECLTYPE_FLOAT2 = 1;
constexpr uint8_t D3DDECLTYPE_FLOAT3 = 2;
constexpr uint8_t D3DDECLTYPE_FLOAT4 = 3;
// Expands in the shader to red, green, blue, alpha from 0 to 1, undoing the packed order.
// D3DDECLTYPE_UBYTE4 keeps its four bytes in memory order and as whole values from 0 to 255.
constexpr uint8_t D3DDECLTYPE_D3DCOLOR = 4;
constexpr uint8_t D3DDECLTYPE_UBYTE4 = 5;
constexpr uint8_t D3DDECLTYPE_UNUSED = 17;
constexpr uint8_t D3DDECLMETHOD_DEFAULT = 0;
// Stream frequencies: the indexed stream draws its geometry that many times, an instance stream steps once
// per that many copies.
constexpr uint32_t D3DSTREAMSOURCE_INDEXEDDATA = 1u << 30;
// Sets bit 31, and the unsigned literal keeps that shift well defined. The low bits carry the
// number: 100 copies use D3DSTREAMSOURCE_INDEXEDDATA | 100 on the geometry stream and this flag |
// 1 on a stream that advances once per copy.
constexpr uint32_t D3DSTREAMSOURCE_INSTANCEDATA = 2u << 30;

// Format gives the index width, so 600 bytes hold 300 indices in D3DFMT_INDEX16 and 150 in
// D3DFMT_INDEX32.
struct D3DINDEXBUFFER_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    uint32_t Usage;
    D3DPOOL Pool;
    uint32_t Size;
};

struct D3DLOCKED_RECT {
    // Bytes from one row to the next, which may exceed the pixel data: 100 pixels of 4 bytes need
    // 400, yet the pitch can be larger. Step rows by the pitch, never by the width. For
    // block-compressed formats it spans one row of blocks, four pixel rows. The pointer is valid
    // only until the unlock.
    int32_t Pitch;
    void* pBits;
};

// A texel's row starts at pBits + z * SlicePitch + y * RowPitch, with both pitches in bytes.
struct D3DLOCKED_BOX {
    int32_t RowPitch;
    int32_t SlicePitch;
    void* pBits;
};

// Right, Bottom and Back lie just outside the box, so Left 4 and Right 8 cover four texels. The
// depth pair comes last instead of beside the corner it belongs to.
struct D3DBOX {
    uint32_t Left, Top, Right, Bottom, Front, Back;
};

struct D3DRASTER_STATUS {
    int32_t InVBlank;
    // Reads 0 during vertical blank, so InVBlank is needed to tell that from the first visible
    // line.
    uint32_t ScanLine;
};

struct D3DVSHADERCAPS2_0 {
    uint32_t Caps;
    int32_t DynamicFlowControlDepth, NumTemps, StaticFlowControlDepth;
};

// Has one more field than the vertex version, so the two records are not interchangeable.
struct D3DPSHADERCAPS2_0 {
    uint32_t Caps;
    int32_t DynamicFlowControlDepth, NumTemps, StaticFlowControlDepth, NumInstructionSlots;
};

// Mixes bit sets, limits and floats in one fixed run of 76 four-byte fields, 304 bytes. A field
// inserted, dropped or reordered shifts what follows, and readers would take one capability for
// another.
struct D3DCAPS9 {
    D3DDEVTYPE DeviceType;
    uint32_t AdapterOrdinal;
    uint32_t Caps, Caps2, Caps3, PresentationIntervals;
    uint32_t CursorCaps, DevCaps, PrimitiveMiscCaps, RasterCaps, ZCmpCaps, SrcBlendCaps, DestBlendCaps,
        AlphaCmpCaps, ShadeCaps, TextureCaps, TextureFilterCaps, CubeTextureFilterCaps, VolumeTextureFilterCaps,
        TextureAddressCaps, VolumeTextureAddressCaps, LineCaps;
    uint32_t MaxTextureWidth, MaxTextureHeight, MaxVolumeExtent, MaxTextureRepeat, MaxTextureAspectRatio,
        MaxAnisotropy;
    float MaxVertexW, GuardBandLeft, GuardBandTop, GuardBandRight, GuardBandBottom, ExtentsAdjust;
    uint32_t StencilCaps, FVFCaps, TextureOpCaps, MaxTextureBlendStages, MaxSimultaneousTextures,
        VertexProcessingCaps, MaxActiveLights, MaxUserClipPlanes, MaxVertexBlendMatrices,
        MaxVertexBlendMatrixIndex;
    float MaxPointSize;
    // VertexShaderVersion and PixelShaderVersion hold values in the form D3DVS_VERSION and
    // D3DPS_VERSION build, so support is tested by comparing against those results.
    uint32_t MaxPrimitiveCount, MaxVertexIndex, MaxStreams, MaxStreamStride, VertexShaderVersion,
        MaxVertexShaderConst, PixelShaderVersion;
    float PixelShader1xMaxValue;
    uint32_t DevCaps2;
    float MaxNpatchTessellationLevel;
    uint32_t Reserved5, MasterAdapterOrdinal, AdapterOrdinalInGroup, NumberOfAdaptersInGroup, DeclTypes,
        NumSimultaneousRTs, StretchRectFilterCaps;
    D3DVSHADERCAPS2_0 VS20Caps;
    D3DPSHADERCAPS2_0 PS20Caps;
    uint32_t VertexTextureFilterCaps, MaxVShaderInstructionsExecuted, MaxPShaderInstructionsExecuted,
        MaxVertexShader30InstructionSlots, MaxPixelShader30InstructionSlots;
};
