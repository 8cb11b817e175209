#include "platform/com/ComRef.h"
#include "platform/d3d9/D3D9Device.h"
#include "platform/d3d9/D3DX9.h"
#include "platform/win32/CodePage.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

void put16(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

void putText(std::vector<uint8_t>& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

struct Image {
    std::vector<uint32_t> pixels;  // 0xAARRGGBB, rows top first
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t at(uint32_t x, uint32_t y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

uint8_t channel(uint32_t pixel, int shift) { return static_cast<uint8_t>(pixel >> shift); }

void writeBmp(const Image& image, std::vector<uint8_t>& out)
{
    const uint32_t stride = (image.width * 3 + 3) & ~3u;
    const uint32_t dataSize = stride * image.height;
    out.push_back('B');
    out.push_back('M');
    put32(out, 54 + dataSize);
    put32(out, 0);
    put32(out, 54);
    put32(out, 40);
    put32(out, image.width);
    put32(out, image.height);
    put16(out, 1);
    put16(out, 24);
    put32(out, 0);
    put32(out, dataSize);
    put32(out, 2835);
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
    for (uint32_t row = image.height; row-- > 0;) {
        for (uint32_t x = 0; x < image.width; ++x) {
            const uint32_t p = image.at(x, row);
            out.push_back(channel(p, 0));
            out.push_back(channel(p, 8));
            out.push_back(channel(p, 16));
        }
        out.insert(out.end(), stride - image.width * 3, 0);
    }
}

void writeTga(const Image& image, std::vector<uint8_t>& out)
{
    const uint8_t header[12] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    out.insert(out.end(), header, header + 12);
    put16(out, image.width);
    put16(out, image.height);
    out.push_back(32);
    out.push_back(0x28);  // 8 alpha bits, rows top first
    for (uint32_t pixel : image.pixels)
        put32(out, pixel);
}

void writePpm(const Image& image, std::vector<uint8_t>& out)
{
    putText(out, "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n");
    for (uint32_t p : image.pixels) {
        out.push_back(channel(p, 16));
        out.push_back(channel(p, 8));
        out.push_back(channel(p, 0));
    }
}

void writePfm(const Image& image, std::vector<uint8_t>& out)
{
    putText(out, "PF\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n-1.000000\n");
    // Little-endian floats, rows bottom first.
    for (uint32_t row = image.height; row-- > 0;) {
        for (uint32_t x = 0; x < image.width; ++x) {
            const uint32_t p = image.at(x, row);
            for (int shift : {16, 8, 0}) {
                const float value = channel(p, shift) / 255.0f;
                uint32_t bits = 0;
                std::memcpy(&bits, &value, sizeof(bits));
                put32(out, bits);
            }
        }
    }
}

void writeHdr(const Image& image, std::vector<uint8_t>& out)
{
    putText(out, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(image.height) + " +X " +
                     std::to_string(image.width) + "\n");
    // Flat RGBE pixels, no run-length coding.
    for (uint32_t p : image.pixels) {
        const float r = channel(p, 16) / 255.0f, g = channel(p, 8) / 255.0f, b = channel(p, 0) / 255.0f;
        const float largest = std::max(r, std::max(g, b));
        if (largest < 1e-32f) {
            put32(out, 0);
            continue;
        }
        int exponent = 0;
        const float scale = std::frexp(largest, &exponent) * 256.0f / largest;
        out.push_back(static_cast<uint8_t>(r * scale));
        out.push_back(static_cast<uint8_t>(g * scale));
        out.push_back(static_cast<uint8_t>(b * scale));
        out.push_back(static_cast<uint8_t>(exponent + 128));
    }
}

// depth: the words are 32-bit float depths (D3DFMT_R32F), not A8R8G8B8 pixels.
void writeDds(const Image& image, std::vector<uint8_t>& out, bool depth = false)
{
    putText(out, "DDS ");
    put32(out, 124);
    put32(out, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000);  // caps, height, width, pitch, pixel format
    put32(out, image.height);
    put32(out, image.width);
    put32(out, image.width * 4);
    put32(out, 0);
    put32(out, 0);
    out.insert(out.end(), 44, 0);
    put32(out, 32);
    if (depth) {
        put32(out, 0x4);  // four-character code
        put32(out, D3DFMT_R32F);
        out.insert(out.end(), 20, 0);
    } else {
        put32(out, 0x41);  // RGB with alpha
        put32(out, 0);
        put32(out, 32);
        put32(out, 0x00FF0000);
        put32(out, 0x0000FF00);
        put32(out, 0x000000FF);
        put32(out, 0xFF000000);
    }
    put32(out, 0x1000);  // texture
    out.insert(out.end(), 16, 0);
    for (uint32_t pixel : image.pixels)
        put32(out, pixel);
}

struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpegFail(j_common_ptr library) { std::longjmp(reinterpret_cast<JpegFailure*>(library->err)->jump, 1); }
void jpegQuiet(j_common_ptr) {}

// Kept apart from C++ objects with destructors: longjmp leaves this frame only.
bool compressJpeg(const uint8_t* rgb, uint32_t width, uint32_t height, unsigned char** data, unsigned long* size)
{
    jpeg_compress_struct compressor{};
    JpegFailure failure{};
    compressor.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpegFail;
    failure.manager.output_message = jpegQuiet;
    if (setjmp(failure.jump)) {
        jpeg_destroy_compress(&compressor);
        return false;
    }
    jpeg_create_compress(&compressor);
    jpeg_mem_dest(&compressor, data, size);
    compressor.image_width = width;
    compressor.image_height = height;
    compressor.input_components = 3;
    compressor.in_color_space = JCS_RGB;
    jpeg_set_defaults(&compressor);
    jpeg_set_quality(&compressor, 90, TRUE);
    jpeg_start_compress(&compressor, TRUE);
    while (compressor.next_scanline < compressor.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + static_cast<std::size_t>(compressor.next_scanline) * width * 3);
        jpeg_write_scanlines(&compressor, &row, 1);
    }
    jpeg_finish_compress(&compressor);
    jpeg_destroy_compress(&compressor);
    return true;
}

bool writeJpeg(const Image& image, std::vector<uint8_t>& out)
{
    std::vector<uint8_t> rgb;
    rgb.reserve(image.pixels.size() * 3);
    for (uint32_t p : image.pixels) {
        rgb.push_back(channel(p, 16));
        rgb.push_back(channel(p, 8));
        rgb.push_back(channel(p, 0));
    }
    unsigned char* data = nullptr;
    unsigned long size = 0;
    const bool written = compressJpeg(rgb.data(), image.width, image.height, &data, &size);
    if (written && data != nullptr)
        out.assign(data, data + size);
    std::free(data);
    return written;
}

bool writePng(const Image& image, std::vector<uint8_t>& out)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr))
        return false;
    out.resize(size);
    const bool written = png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), 0, nullptr);
    png_image_free(&png);
    out.resize(written ? size : 0);
    return written;
}

ComRef<IDirect3DSurface9> adopt(IDirect3DSurface9* surface)
{
    ComRef<IDirect3DSurface9> ref;
    ref.assign(surface);
    if (surface != nullptr)
        surface->Release();
    return ref;
}

}  // namespace

HRESULT d3d9ReadSurfaceArgb(IDirect3DSurface9* surface, const RECT* rect, std::vector<uint32_t>& pixels,
                            uint32_t& width, uint32_t& height)
{
    pixels.clear();
    D3DSURFACE_DESC desc{};
    // A multisampled surface cannot be locked; the caller resolves it first.
    if (surface == nullptr || FAILED(surface->GetDesc(&desc)) || desc.MultiSampleType != D3DMULTISAMPLE_NONE)
        return D3DERR_INVALIDCALL;
    RECT area{0, 0, static_cast<int32_t>(desc.Width), static_cast<int32_t>(desc.Height)};
    if (rect != nullptr) {
        if (rect->left < 0 || rect->top < 0 || rect->right > area.right || rect->bottom > area.bottom ||
            rect->left >= rect->right || rect->top >= rect->bottom)
            return D3DERR_INVALIDCALL;
        area = *rect;
    }
    IDirect3DDevice9* rawDevice = nullptr;
    if (FAILED(surface->GetDevice(&rawDevice)) || rawDevice == nullptr)
        return D3DERR_INVALIDCALL;
    ComRef<IDirect3DDevice9> device;
    device.assign(rawDevice);
    rawDevice->Release();

    // A system-memory A8R8G8B8 copy of the whole surface, made the way its pool allows.
    IDirect3DSurface9* made = nullptr;
    HRESULT hr = device.get()->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8,
                                                           D3DPOOL_SYSTEMMEM, &made, nullptr);
    if (FAILED(hr))
        return hr;
    ComRef<IDirect3DSurface9> copy = adopt(made);
    if (desc.Pool == D3DPOOL_DEFAULT && (desc.Usage & D3DUSAGE_RENDERTARGET) != 0) {
        ComRef<IDirect3DSurface9> source;
        source.assign(surface);
        if (desc.Format != D3DFMT_A8R8G8B8) {
            hr = device.get()->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                           &made, nullptr);
            if (FAILED(hr))
                return hr;
            ComRef<IDirect3DSurface9> same = adopt(made);
            if (FAILED(hr = device.get()->GetRenderTargetData(surface, same.get())))
                return hr;
            hr = D3DXLoadSurfaceFromSurface(copy.get(), nullptr, nullptr, same.get(), nullptr, nullptr,
                                            D3DX_FILTER_NONE, 0);
        } else {
            hr = device.get()->GetRenderTargetData(surface, copy.get());
        }
    } else {
        hr = D3DXLoadSurfaceFromSurface(copy.get(), nullptr, nullptr, surface, nullptr, nullptr, D3DX_FILTER_NONE, 0);
    }
    if (FAILED(hr))
        return hr;
    D3DLOCKED_RECT locked{};
    if (FAILED(hr = copy.get()->LockRect(&locked, &area, D3DLOCK_READONLY)))
        return hr;
    width = static_cast<uint32_t>(area.right - area.left);
    height = static_cast<uint32_t>(area.bottom - area.top);
    pixels.resize(static_cast<std::size_t>(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(&pixels[static_cast<std::size_t>(y) * width],
                    static_cast<const uint8_t*>(locked.pBits) + static_cast<std::size_t>(y) * locked.Pitch,
                    width * sizeof(uint32_t));
    copy.get()->UnlockRect();
    return D3D_OK;
}

namespace {

// A depth surface's values: in a DDS file as they are (32-bit floats), in the other formats as grey.
HRESULT readDepthImage(IDirect3DSurface9* surface, const RECT* rect, bool asFloats, Image& image)
{
    IDirect3DDevice9* rawDevice = nullptr;
    if (FAILED(surface->GetDevice(&rawDevice)) || rawDevice == nullptr)
        return D3DERR_INVALIDCALL;
    ComRef<IDirect3DDevice9> device;
    device.assign(rawDevice);
    rawDevice->Release();
    D3D9Device* own = d3d9DeviceOf(device.get());
    std::vector<float> depth;
    uint32_t width = 0;
    uint32_t height = 0;
    if (own == nullptr)
        return D3DERR_INVALIDCALL;
    if (HRESULT hr = own->readDepth(surface, depth, width, height); FAILED(hr))
        return hr;
    RECT area{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
    if (rect != nullptr) {
        if (rect->left < 0 || rect->top < 0 || rect->right > area.right || rect->bottom > area.bottom ||
            rect->left >= rect->right || rect->top >= rect->bottom)
            return D3DERR_INVALIDCALL;
        area = *rect;
    }
    image.width = static_cast<uint32_t>(area.right - area.left);
    image.height = static_cast<uint32_t>(area.bottom - area.top);
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            const float value =
                std::clamp(depth[static_cast<std::size_t>(y + area.top) * width + x + area.left], 0.0f, 1.0f);
            const auto grey = static_cast<uint32_t>(std::lround(value * 255.0f));
            image.pixels[static_cast<std::size_t>(y) * image.width + x] =
                asFloats ? std::bit_cast<uint32_t>(value) : 0xFF000000u | grey * 0x010101u;
        }
    }
    return D3D_OK;
}

}  // namespace

HRESULT D3DXSaveSurfaceToFileInMemory(std::vector<uint8_t>& out, D3DXIMAGE_FILEFORMAT format,
                                      IDirect3DSurface9* surface, const PALETTEENTRY*, const RECT* rect)
{
    out.clear();
    if (format > D3DXIFF_PFM)
        return D3DERR_INVALIDCALL;
    Image image;
    D3DSURFACE_DESC desc{};
    const bool depth = surface != nullptr && SUCCEEDED(surface->GetDesc(&desc)) && d3d9IsDepthFormat(desc.Format);
    if (depth) {
        if (HRESULT hr = readDepthImage(surface, rect, format == D3DXIFF_DDS, image); FAILED(hr))
            return hr;
        if (format == D3DXIFF_DDS) {
            writeDds(image, out, true);
            return D3D_OK;
        }
    } else if (HRESULT hr = d3d9ReadSurfaceArgb(surface, rect, image.pixels, image.width, image.height); FAILED(hr)) {
        return hr;
    }
    switch (format) {
    case D3DXIFF_BMP: case D3DXIFF_DIB: writeBmp(image, out); break;
    case D3DXIFF_TGA:
        // Its header holds 16-bit sizes.
        if (image.width > 0xFFFF || image.height > 0xFFFF)
            return D3DERR_INVALIDCALL;
        writeTga(image, out);
        break;
    case D3DXIFF_PPM: writePpm(image, out); break;
    case D3DXIFF_PFM: writePfm(image, out); break;
    case D3DXIFF_HDR: writeHdr(image, out); break;
    case D3DXIFF_DDS: writeDds(image, out); break;
    case D3DXIFF_JPG:
        if (!writeJpeg(image, out))
            return E_FAIL;
        break;
    case D3DXIFF_PNG:
        if (!writePng(image, out))
            return E_FAIL;
        break;
    default: return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

HRESULT D3DXSaveSurfaceToFileW(const wchar_t* path, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface9* surface,
                               const PALETTEENTRY* palette, const RECT* rect)
{
    if (path == nullptr)
        return D3DERR_INVALIDCALL;
    std::vector<uint8_t> bytes;
    if (HRESULT hr = D3DXSaveSurfaceToFileInMemory(bytes, format, surface, palette, rect); FAILED(hr))
        return hr;
    std::ofstream file(stdWideToUtf8(path), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file.good() ? D3D_OK : E_FAIL;
}
