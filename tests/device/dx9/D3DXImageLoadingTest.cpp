#include "device/dx9/D3DXImageLoading.h"
#include "platform/d3d9/D3D9TestDevice.h"
#include "platform/win32/CodePage.h"
#include "vrml/GvMemoryBudget.h"

#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <Imath/half.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Four quadrants of 4 x 4 pixels: red, green / blue, white (rows top first).
constexpr uint32_t kSide = 8;
uint32_t quadrantColor(uint32_t x, uint32_t y)
{
    static constexpr D3DCOLOR kQuadrants[] = {kRed, kGreen, kBlue, kWhite};
    return kQuadrants[(y >= kSide / 2 ? 2 : 0) + (x >= kSide / 2 ? 1 : 0)];
}

// The quadrant picture in a file of the layer's writer.
std::vector<uint8_t> savedQuadrants(IDirect3DDevice9* device, D3DXIMAGE_FILEFORMAT format)
{
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(device->CreateOffscreenPlainSurface(kSide, kSide, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface,
                                                  nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
                quadrantColor(x, y);
    surface->UnlockRect();
    std::vector<uint8_t> bytes;
    EXPECT_EQ(D3DXSaveSurfaceToFileInMemory(bytes, format, surface, nullptr, nullptr), D3D_OK);
    surface->Release();
    return bytes;
}

// OpenEXR's writer into memory.
class ExrBytes : public Imf::OStream {
public:
    ExrBytes() : Imf::OStream("memory") {}
    void write(const char c[], int n) override
    {
        if (bytes.size() < at + size_t(n))
            bytes.resize(at + size_t(n));
        std::memcpy(bytes.data() + at, c, size_t(n));
        at += size_t(n);
    }
    uint64_t tellp() override { return at; }
    void seekp(uint64_t pos) override { at = pos; }
    std::vector<uint8_t> bytes;
    size_t at = 0;
};

std::vector<uint8_t> exrQuadrants()
{
    std::vector<Imf::Rgba> pixels;
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x) {
            const uint32_t c = quadrantColor(x, y);
            pixels.emplace_back(float((c >> 16) & 0xFF) / 255, float((c >> 8) & 0xFF) / 255, float(c & 0xFF) / 255,
                                1.0f);
        }
    ExrBytes out;
    {
        Imf::RgbaOutputFile file(out, Imf::Header(int(kSide), int(kSide)), Imf::WRITE_RGBA, 1);
        file.setFrameBuffer(pixels.data(), 1, kSide);
        file.writePixels(int(kSide));
    }
    return out.bytes;
}

// The 1 x 1 red GIF: palette red and black, one LZW code.
const std::vector<uint8_t> kRedGif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0,
                                      ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, ';'};

// A DDS file of A8R8G8B8 surfaces: faces (6 for a cube) x levels, or one volume of depth slices; each face or
// slice filled with its colour, halving per level.
std::vector<uint8_t> ddsFile(uint32_t side, uint32_t levels, const std::vector<D3DCOLOR>& colors, bool cube,
                             bool volume)
{
    std::vector<uint8_t> out(128, 0);
    const auto put = [&](size_t at, uint32_t value) { std::memcpy(out.data() + at, &value, 4); };
    std::memcpy(out.data(), "DDS ", 4);
    put(4, 124);
    put(8, 0x1007 | 0x20000 | (volume ? 0x800000 : 0));
    put(12, side);
    put(16, side);
    put(24, volume ? uint32_t(colors.size()) : 0);
    put(28, levels);
    put(76, 32);
    put(80, 0x41);
    put(88, 32);
    put(92, 0x00FF0000);
    put(96, 0x0000FF00);
    put(100, 0x000000FF);
    put(104, 0xFF000000);
    put(108, 0x1000 | 0x8 | 0x400000);
    put(112, cube ? 0xFE00 : volume ? 0x200000 : 0);
    const auto fill = [&](uint32_t count, D3DCOLOR color) {
        for (uint32_t i = 0; i < count; ++i)
            for (int b = 0; b < 4; ++b)
                out.push_back(uint8_t(color >> (8 * b)));
    };
    if (volume) {
        for (uint32_t level = 0, s = side, d = uint32_t(colors.size()); level < levels;
             ++level, s = std::max(s / 2, 1u), d = std::max(d / 2, 1u))
            for (uint32_t z = 0; z < d; ++z)
                fill(s * s, colors[z * colors.size() / d]);
        return out;
    }
    for (D3DCOLOR color : colors)
        for (uint32_t level = 0, s = side; level < levels; ++level, s = std::max(s / 2, 1u))
            fill(s * s, color);
    return out;
}

// Texel (x, y) of a lockable texture's level as 0xAARRGGBB (float formats clamped and rounded).
uint32_t texelOf(IDirect3DTexture9* texture, uint32_t level, uint32_t x, uint32_t y)
{
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(level, &desc);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const uint8_t* row = static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch;
    uint32_t argb = 0;
    const auto byte = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    if (desc.Format == D3DFMT_A32B32G32R32F) {
        const float* f = reinterpret_cast<const float*>(row) + x * 4;
        argb = byte(f[3]) << 24 | byte(f[0]) << 16 | byte(f[1]) << 8 | byte(f[2]);
    } else if (desc.Format == D3DFMT_A16B16G16R16F) {
        Imath::half h[4];
        std::memcpy(h, row + x * 8, 8);
        argb = byte(h[3]) << 24 | byte(h[0]) << 16 | byte(h[1]) << 8 | byte(h[2]);
    } else {
        argb = reinterpret_cast<const uint32_t*>(row)[x];
        if (desc.Format == D3DFMT_X8R8G8B8)
            argb |= 0xFF000000;
    }
    texture->UnlockRect(level);
    return argb;
}

bool near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

class D3DXImageLoadingTest : public ::testing::Test {
protected:
    D3D9TestDevice test;
    IDirect3DDevice9* device() { return test.device; }
};

TEST_F(D3DXImageLoadingTest, EveryFormatLoadsItsPixelsTopFirst)
{
    ASSERT_NE(device(), nullptr);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        D3DXIMAGE_FILEFORMAT fileFormat;
        D3DFORMAT format;
        int tolerance;
    };
    const Case cases[] = {
        {"bmp", savedQuadrants(device(), D3DXIFF_BMP), D3DXIFF_BMP, D3DFMT_X8R8G8B8, 0},
        {"tga", savedQuadrants(device(), D3DXIFF_TGA), D3DXIFF_TGA, D3DFMT_A8R8G8B8, 0},
        {"png", savedQuadrants(device(), D3DXIFF_PNG), D3DXIFF_PNG, D3DFMT_UNKNOWN, 0},
        {"jpg", savedQuadrants(device(), D3DXIFF_JPG), D3DXIFF_JPG, D3DFMT_X8R8G8B8, 40},
        {"ppm", savedQuadrants(device(), D3DXIFF_PPM), D3DXIFF_PPM, D3DFMT_X8R8G8B8, 0},
        {"dds", savedQuadrants(device(), D3DXIFF_DDS), D3DXIFF_DDS, D3DFMT_UNKNOWN, 0},
        {"hdr", savedQuadrants(device(), D3DXIFF_HDR), D3DXIFF_HDR, D3DFMT_A32B32G32R32F, 2},
        {"pfm", savedQuadrants(device(), D3DXIFF_PFM), D3DXIFF_PFM, D3DFMT_A32B32G32R32F, 0},
        {"exr", exrQuadrants(), D3DXIFF_EXR, D3DFMT_A16B16G16R16F, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(c.bytes.data(), uint32_t(c.bytes.size()), &info), D3D_OK);
        EXPECT_EQ(info.Width, kSide);
        EXPECT_EQ(info.Height, kSide);
        EXPECT_EQ(info.MipLevels, 1u);
        EXPECT_EQ(info.ResourceType, D3DRTYPE_TEXTURE);
        EXPECT_EQ(info.ImageFileFormat, c.fileFormat);
        if (c.format != D3DFMT_UNKNOWN) {
            EXPECT_EQ(info.Format, c.format);
        }

        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device(), c.bytes.data(), uint32_t(c.bytes.size()),
                                                      D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 0,
                                                      D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                      nullptr, nullptr, &texture),
                  D3D_OK);
        for (auto [x, y] : {std::pair{0u, 0u}, {7u, 0u}, {0u, 7u}, {7u, 7u}})
            EXPECT_TRUE(near(texelOf(texture, 0, x, y), quadrantColor(x, y), c.tolerance))
                << std::hex << texelOf(texture, 0, x, y) << " at " << x << "," << y;
        texture->Release();
    }
}

TEST_F(D3DXImageLoadingTest, RunLengthEndianAndCompressedFormsDecode)
{
    ASSERT_NE(device(), nullptr);
    struct Case {
        const char* file;
        uint32_t width;
        uint32_t height;
        D3DFORMAT format;
        uint32_t x;
        uint32_t y;
        D3DCOLOR texel;
    };
    const Case cases[] = {
        {"rle-8x2.hdr", 8, 2, D3DFMT_A32B32G32R32F, 0, 0, 0xFF141414},
        {"rle-8x2.hdr", 8, 2, D3DFMT_A32B32G32R32F, 7, 1, kWhite},
        {"flat-repeat-4x1.hdr", 4, 1, D3DFMT_A32B32G32R32F, 3, 0, 0xFFC76432},
        {"grey-3x2.pfm", 3, 2, D3DFMT_R32F, 0, 0, 0xFF99FFFF},
        {"colour-2x2.pfm", 2, 2, D3DFMT_A32B32G32R32F, 0, 0, 0xFF8095AA},
        {"zip-4x4.exr", 4, 4, D3DFMT_A16B16G16R16F, 3, 3, 0xFFFFFF80},
        {"plain-4x4.exr", 4, 4, D3DFMT_A16B16G16R16F, 0, 0, 0xFF000080},
        {"rgb-2x2.tga", 2, 2, D3DFMT_X8R8G8B8, 0, 0, kBlue},
        {"red-1x1.gif", 1, 1, D3DFMT_X8R8G8B8, 0, 0, kRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::wstring path = utf8ToStdWide(std::string(TELVORA_TEST_DATA) + "/fuzz/D3dxImageFiles/" + c.file);
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3DXGetImageInfoFromFileW(path.c_str(), &info), D3D_OK);
        EXPECT_EQ(info.Width, c.width);
        EXPECT_EQ(info.Height, c.height);
        EXPECT_EQ(info.Format, c.format);
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileExW(device(), path.c_str(), D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1,
                                               0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_DEFAULT,
                                               0, nullptr, nullptr, &texture),
                  D3D_OK);
        EXPECT_EQ(texelOf(texture, 0, c.x, c.y), c.texel) << std::hex << texelOf(texture, 0, c.x, c.y);
        texture->Release();
    }
}

TEST_F(D3DXImageLoadingTest, SizesLevelsAndFormatFollowTheArguments)
{
    ASSERT_NE(device(), nullptr);
    // A 1 x 1 GIF on a 4 x 4 texture with a full chain; the quadrants shrunk to 4 x 4 as 16-bit pixels.
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device(), kRedGif.data(), uint32_t(kRedGif.size()), 4, 4,
                                                  D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 0, nullptr, nullptr, &texture),
              D3D_OK);
    EXPECT_EQ(texture->GetLevelCount(), 3u);
    EXPECT_EQ(texelOf(texture, 2, 0, 0), kRed);
    texture->Release();

    const std::vector<uint8_t> png = savedQuadrants(device(), D3DXIFF_PNG);
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device(), png.data(), uint32_t(png.size()), 4, 4, 1, 0,
                                                  D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_BOX, D3DX_DEFAULT,
                                                  0, nullptr, nullptr, &texture),
              D3D_OK);
    EXPECT_EQ(texelOf(texture, 0, 0, 0), kRed);
    EXPECT_EQ(texelOf(texture, 0, 3, 3), kWhite);
    texture->Release();

    // The default pool is written through a system-memory copy; the colour key clears the red quadrant.
    const std::vector<uint8_t> hdr = savedQuadrants(device(), D3DXIFF_PFM);
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device(), hdr.data(), uint32_t(hdr.size()), D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                                  D3DX_FILTER_POINT, D3DX_DEFAULT, kRed, nullptr, nullptr, &texture),
              D3D_OK);
    IDirect3DTexture9* copy = nullptr;
    ASSERT_EQ(D3DXCreateTexture(device(), kSide, kSide, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy), D3D_OK);
    IDirect3DSurface9* from = nullptr;
    IDirect3DSurface9* to = nullptr;
    texture->GetSurfaceLevel(0, &from);
    copy->GetSurfaceLevel(0, &to);
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(to, nullptr, nullptr, from, nullptr, nullptr, D3DX_FILTER_NONE, 0),
              D3D_OK);
    EXPECT_EQ(texelOf(copy, 0, 0, 0), 0u);
    EXPECT_EQ(texelOf(copy, 0, 7, 7), kWhite);
    from->Release();
    to->Release();
    copy->Release();
    texture->Release();
}

TEST_F(D3DXImageLoadingTest, CubeAndVolumeFilesKeepTheirFacesSlicesAndLevels)
{
    ASSERT_NE(device(), nullptr);
    const std::vector<D3DCOLOR> faces = {kRed, kGreen, kBlue, kYellow, kWhite, kBlack};
    const std::vector<uint8_t> cube = ddsFile(4, 3, faces, true, false);
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(cube.data(), uint32_t(cube.size()), &info), D3D_OK);
    EXPECT_EQ(info.ResourceType, D3DRTYPE_CUBETEXTURE);
    EXPECT_EQ(info.MipLevels, 3u);
    IDirect3DCubeTexture9* cubeTexture = nullptr;
    ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(device(), cube.data(), uint32_t(cube.size()), D3DX_DEFAULT,
                                                      D3DX_FROM_FILE, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                      D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &cubeTexture),
              D3D_OK);
    EXPECT_EQ(cubeTexture->GetLevelCount(), 3u);
    for (uint32_t face = 0; face < 6; ++face) {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(cubeTexture->LockRect(face, 2, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        EXPECT_EQ(*static_cast<const uint32_t*>(locked.pBits), faces[face]) << "face " << face;
        cubeTexture->UnlockRect(face, 2);
    }
    cubeTexture->Release();

    const std::vector<uint8_t> volume = ddsFile(4, 1, {kRed, kGreen}, false, true);
    IDirect3DVolumeTexture9* volumeTexture = nullptr;
    ASSERT_EQ(D3DXCreateVolumeTextureFromFileInMemoryEx(device(), volume.data(), uint32_t(volume.size()),
                                                        D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                                        D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT,
                                                        0, &info, nullptr, &volumeTexture),
              D3D_OK);
    EXPECT_EQ(info.ResourceType, D3DRTYPE_VOLUMETEXTURE);
    EXPECT_EQ(info.Depth, 2u);
    D3DLOCKED_BOX box{};
    ASSERT_EQ(volumeTexture->LockBox(0, &box, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(*static_cast<const uint32_t*>(box.pBits), kRed);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(box.pBits) + box.SlicePitch), kGreen);
    volumeTexture->UnlockBox(0);
    volumeTexture->Release();

    // A flat picture is no cube.
    const std::vector<uint8_t> flat = savedQuadrants(device(), D3DXIFF_BMP);
    EXPECT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(device(), flat.data(), uint32_t(flat.size()), D3DX_DEFAULT,
                                                      1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                      D3DX_DEFAULT, 0, nullptr, nullptr, &cubeTexture),
              D3DXERR_INVALIDDATA);
    EXPECT_EQ(cubeTexture, nullptr);
}

TEST_F(D3DXImageLoadingTest, SurfaceLoadsARectangleOfTheFileOntoARectangle)
{
    ASSERT_NE(device(), nullptr);
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(device()->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr),
              D3D_OK);
    const std::vector<uint8_t> tga = savedQuadrants(device(), D3DXIFF_TGA);
    // The blue quadrant onto the bottom-right 2 x 2.
    const RECT source{0, 4, 4, 8};
    const RECT target{2, 2, 4, 4};
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXLoadSurfaceFromFileInMemory(surface, nullptr, &target, tga.data(), uint32_t(tga.size()), &source,
                                              D3DX_DEFAULT, 0, &info),
              D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_TGA);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto at = [&](int x, int y) {
        return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch)[x];
    };
    EXPECT_EQ(at(3, 3), kBlue);
    EXPECT_EQ(at(2, 2), kBlue);
    EXPECT_NE(at(1, 1), kBlue);
    surface->UnlockRect();
    const RECT outside{0, 0, 9, 9};
    EXPECT_EQ(D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, tga.data(), uint32_t(tga.size()), &outside,
                                              D3DX_DEFAULT, 0, nullptr),
              D3DERR_INVALIDCALL);
    surface->Release();
}

TEST_F(D3DXImageLoadingTest, HostileFilesAreRefusedBeforeTheirPixels)
{
    ASSERT_NE(device(), nullptr);
    const auto padded = [](std::string text, size_t size = 1024) {
        text.resize(size, '\x7F');
        return std::vector<uint8_t>(text.begin(), text.end());
    };
    std::vector<uint8_t> exr = exrQuadrants();
    // The data window's right and bottom edges claim 65536 x 65536.
    const std::string window = "dataWindow";
    const auto found = std::search(exr.begin(), exr.end(), window.begin(), window.end());
    ASSERT_NE(found, exr.end());
    const size_t value = size_t(found - exr.begin()) + window.size() + 1 + 6 + 4;
    const int32_t edge = 65535;
    std::memcpy(exr.data() + value + 8, &edge, 4);
    std::memcpy(exr.data() + value + 12, &edge, 4);
    exr.resize(1024);
    // Attributes whose values OpenEXR would read past or short of their declared sizes (and go on from there).
    const auto resized = [](const std::string& type, int32_t change) {
        std::vector<uint8_t> bytes = exrQuadrants();
        const std::string key = type + '\0';
        const auto at = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
        int32_t size = 0;
        if (at != bytes.end()) {
            std::memcpy(&size, &*(at + std::ptrdiff_t(key.size())), 4);
            size += change;
            std::memcpy(&*(at + std::ptrdiff_t(key.size())), &size, 4);
        }
        return bytes;
    };
    const std::vector<uint8_t> png = savedQuadrants(device(), D3DXIFF_PNG);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool claimRefused;
        int32_t width;
    };
    const Case cases[] = {
        {"hdr", padded("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 65536 +X 65536\n"), true, 65536},
        {"pfm", padded("PF\n65536 65536\n-1.0\n"), true, 65536},
        {"exr", exr, true, 65536},
        {"hdr past the device", padded("#?RADIANCE\n\n-Y 1 +X 1000000\n", 100000), false, 1000000},
        {"text", padded("not an image"), false, 0},
        {"truncated png", std::vector<uint8_t>(png.begin(), png.begin() + 40), false, 0},
    };
    // Refused at the header, before OpenEXR reads (and sizes blocks by) what it finds past a value.
    for (const auto& [name, bytes] : {std::pair{"exr channel list shorter than its size", resized("chlist", 1)},
                                      std::pair{"exr float of 5 bytes", resized("float", 1)}}) {
        SCOPED_TRACE(name);
        D3DXIMAGE_INFO info{};
        EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(bytes.data(), uint32_t(bytes.size()), &info), D3DXERR_INVALIDDATA);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3DXImageLimits limits;
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(device(), c.bytes.data(), uint32_t(c.bytes.size()),
                                                      D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
                                                      D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                                      nullptr, &texture, &limits),
                  D3DXERR_INVALIDDATA);
        EXPECT_EQ(texture, nullptr);
        EXPECT_EQ(limits.claimRefused(), c.claimRefused);
        EXPECT_EQ(limits.refusedWidth, c.width);
        if (c.claimRefused) {
            EXPECT_TRUE(limits.refusedFileBytes > 0 && limits.refusedFileBytes <= 1024) << limits.refusedFileBytes;
        } else if (c.width != 0) {
            EXPECT_TRUE(limits.capRefused());
        }
    }
}

TEST_F(D3DXImageLoadingTest, TexturesAreChargedToTheBudgetAndACapRefusesLargerImages)
{
    ASSERT_NE(device(), nullptr);
    const std::vector<uint8_t> bmp = savedQuadrants(device(), D3DXIFF_BMP);
    const auto load = [&](D3DXImageLimits& limits, IDirect3DTexture9** texture) {
        return D3DXCreateTextureFromFileInMemoryEx(device(), bmp.data(), uint32_t(bmp.size()), D3DX_DEFAULT,
                                                   D3DX_DEFAULT, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                                   D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, texture,
                                                   &limits);
    };
    D3DXImageLimits limits;
    limits.budget = std::make_shared<GvMemoryBudget>(kSide * kSide * 4 - 1);
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(load(limits, &texture), E_OUTOFMEMORY);
    EXPECT_TRUE(limits.budgetRefused);
    EXPECT_EQ(limits.budget->charged(), 0);

    limits.budget->setLimit(1 << 20);
    ASSERT_EQ(load(limits, &texture), D3D_OK);
    EXPECT_EQ(limits.chargedBytes, int64_t(kSide * kSide * 4));
    EXPECT_EQ(limits.budget->charged(), limits.chargedBytes);
    texture->Release();

    D3DXImageLimits capped;
    capped.allocationCap = kSide * kSide * 4 - 1;
    EXPECT_EQ(load(capped, &texture), D3DXERR_INVALIDDATA);
    EXPECT_TRUE(capped.capRefused());
    EXPECT_EQ(capped.refusedWidth, int32_t(kSide));
}

}  // namespace
