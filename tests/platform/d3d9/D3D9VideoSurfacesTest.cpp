/*
 * Fills offscreen surfaces in several YUV layouts with one known red, converts them to RGB
 * textures with StretchRect and checks the colour that a quad drawn from them leaves in the
 * target. The other tests check that an edited device description decides which surfaces can be
 * created, and that textures made on a second thread can be drawn from and into afterwards on the
 * main one. The helper redThroughSurface carries the conversion for both the plain and the
 * threaded case. The second thread is joined before the main thread reads the pointers it filled
 * in.
 */
#include "platform/d3d9/D3D9Recording.h"
#include "platform/d3d9/GTextureFormats.h"

#include "D3D9TestDevice.h"

#include <cstdlib>
#include <thread>

namespace {

// Red in limited-range BT.601.
constexpr uint8_t kY = 81;
// With 16 taken off, the luma 81 scales to about 76. V at 240 adds about 179 to red, which gives
// roughly 254, while green and blue land close to 0.
constexpr uint8_t kU = 90;
constexpr uint8_t kV = 240;

// Fills a locked video surface of width x height with red.
void fillRed(D3DFORMAT format, const D3DLOCKED_RECT& locked, uint32_t width, uint32_t height)
{
    auto* bits = static_cast<uint8_t*>(locked.pBits);
    // Rows are stepped by the pitch the lock reports, which may be larger than the width in bytes.
    const size_t pitch = size_t(locked.Pitch);
    const auto is = [&](const char* code) { return format == textureFourCC(code[0], code[1], code[2], code[3]); };
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = bits + y * pitch;
        // Pixels go in pairs because the packed 4:2:2 formats share one U and one V between two
        // neighbours. The width must therefore be even.
        for (uint32_t x = 0; x < width; x += 2) {
            uint8_t* pair = row + x * 2;
            if (is("UYVY")) {
                pair[0] = kU, pair[1] = kY, pair[2] = kV, pair[3] = kY;
            } else if (is("YUY2") || is("YUYV")) {
                pair[0] = kY, pair[1] = kU, pair[2] = kY, pair[3] = kV;
            } else if (is("AYUV")) {
                // AYUV has four bytes for each pixel and no shared chroma, so the offset is
                // computed afresh instead of using pair. In memory the order is V, U, Y, alpha.
                for (uint32_t i = 0; i < 2; ++i) {
                    uint8_t* pixel = row + (x + i) * 4;
                    pixel[0] = kV, pixel[1] = kU, pixel[2] = kY, pixel[3] = 0xFF;
                }
            } else {
                // The planar formats reach this branch and get one luma byte per pixel; their
                // chroma is filled after the loop.
                row[x] = row[x + 1] = kY;
            }
        }
    }
    // Chroma starts after height luma rows of a full pitch each. The pointer is used only for the
    // two planar formats, since packed ones have nothing there.
    uint8_t* chroma = bits + pitch * height;
    if (is("YV12")) {
        // YV12 stores the whole V plane before the U plane, each half the pitch wide and half the
        // height tall. With a pitch of 16 and a height of 16 that is 64 bytes of V, then 64 of U.
        std::memset(chroma, kV, pitch / 2 * height / 2);
        std::memset(chroma + pitch / 2 * height / 2, kU, pitch / 2 * height / 2);
    } else if (is("NV12")) {
        // NV12 interleaves U and V in a single plane of height / 2 rows at the full luma pitch.
        for (size_t i = 0; i < pitch * height / 2; i += 2)
            chroma[i] = kU, chroma[i + 1] = kV;
    }
}

// Leaves room for rounding in the YUV conversion and ignores alpha, which the X8 formats do not
// define.
bool nearRed(uint32_t argb)
{
    const int r = int(argb >> 16 & 0xFF);
    const int g = int(argb >> 8 & 0xFF);
    const int b = int(argb & 0xFF);
    return r > 240 && g < 16 && b < 16;
}

// A video surface of format filled red, converted into a new render-target texture.
IDirect3DTexture9* redThroughSurface(IDirect3DDevice9* device, D3DFORMAT format, D3DFORMAT textureFormat,
                                     uint32_t size)
{
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(device->CreateOffscreenPlainSurface(size, size, format, D3DPOOL_DEFAULT, &surface, nullptr), D3D_OK);
    // EXPECT_EQ records a failure without leaving the function, so null is returned here for the
    // caller to assert on. Otherwise the caller owns the returned texture.
    if (!surface)
        return nullptr;
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
    fillRed(format, locked, size, size);
    surface->UnlockRect();
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(size, size, 1, D3DUSAGE_RENDERTARGET, textureFormat, D3DPOOL_DEFAULT, &texture,
                                    nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    texture->GetSurfaceLevel(0, &level);
    // Null rectangles take both surfaces whole, and the equal sizes leave the call nothing to do
    // but convert the format.
    EXPECT_EQ(device->StretchRect(surface, nullptr, level, nullptr, D3DTEXF_NONE), D3D_OK);
    level->Release();
    surface->Release();
    return texture;
}

const char* const kVideoFormats[] = {"UYVY", "YUY2", "YUYV", "YV12", "NV12", "AYUV"};

D3DFORMAT codeOf(const char* code) { return textureFourCC(code[0], code[1], code[2], code[3]); }

}  // namespace

TEST(D3D9VideoSurfaces, EachYuvFormatStretchesIntoATextureThatDrawsItsColour)
{
    D3D9TestDevice test(16, 16);
    ASSERT_NE(test.device, nullptr);
    for (const char* code : kVideoFormats) {
        // AYUV is the one format here that carries alpha, so it alone goes to a texture with an
        // alpha channel.
        const D3DFORMAT textureFormat = std::string(code) == "AYUV" ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
        IDirect3DTexture9* texture = redThroughSurface(test.device, codeOf(code), textureFormat, 16);
        ASSERT_NE(texture, nullptr) << code;
        test.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
        test.drawTexturedQuad(texture, 16);
        const std::vector<uint32_t> pixels = test.pixels();
        EXPECT_TRUE(nearRed(pixels[8 * 16 + 8])) << code << std::hex << " 0x" << pixels[8 * 16 + 8];
        texture->Release();
    }
}

TEST(D3D9VideoSurfaces, RecordingDescriptionDecidesWhichVideoSurfacesExist)
{
    D3D9Description description;
    description.formats.erase(std::remove_if(description.formats.begin(), description.formats.end(),
                                             [](const D3D9FormatEntry& entry) { return entry.format == codeOf("YUY2"); }),
                              description.formats.end());
    // Installed before the device is made, so that the device is created under the edited
    // description, and torn down after it, since locals are destroyed in reverse order.
    D3D9RecordingScope scope(description);
    D3D9TestDevice test(16, 16);
    ASSERT_NE(test.device, nullptr);
    for (const char* code : kVideoFormats) {
        IDirect3DSurface9* surface = nullptr;
        const HRESULT hr = test.device->CreateOffscreenPlainSurface(32, 32, codeOf(code), D3DPOOL_DEFAULT, &surface,
                                                                    nullptr);
        // Only the erased code may fail. YUYV has the same byte layout but is a format code of its
        // own and must still be accepted.
        EXPECT_EQ(SUCCEEDED(hr), std::string(code) != "YUY2") << code;
        if (surface) {
            // Planar formats hold their chroma below the luma rows.
            D3DSURFACE_DESC desc{};
            surface->GetDesc(&desc);
            EXPECT_EQ(desc.Format, codeOf(code));
            surface->Release();
        }
    }
}

TEST(D3D9VideoSurfaces, TexturesFilledOffTheContextThreadAreMadeInGlAtTheirNextBind)
{
    D3D9TestDevice test(16, 16);
    ASSERT_NE(test.device, nullptr);
    test.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
    // The context is free, as when the browser leaves its lock: the other thread must not take it.
    d3d9ReleaseContext(test.device);
    IDirect3DTexture9* green = nullptr;
    IDirect3DTexture9* red = nullptr;
    // The lambda writes green and red by reference, so neither may be read until the join.
    std::thread streaming([&] {
        const D3D9CpuOnlyScope cpuOnly;
        IDirect3DTexture9* dropped = nullptr;
        EXPECT_EQ(test.device->CreateTexture(8, 8, 1, D3DUSAGE_DYNAMIC, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &green,
                                             nullptr),
                  D3D_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(green->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD), D3D_OK);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = kGreen;
        green->UnlockRect(0);
        // Takes the whole path of create, lock, fill and StretchRect on this thread, so the
        // conversion has to work without the context too.
        red = redThroughSurface(test.device, codeOf("YV12"), D3DFMT_X8R8G8B8, 8);
        EXPECT_EQ(test.device->CreateTexture(8, 8, 1, D3DUSAGE_DYNAMIC, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &dropped,
                                             nullptr),
                  D3D_OK);
        // Released before it was ever bound, which covers a texture that goes away while its GL
        // side is still to be made.
        dropped->Release();
    });
    streaming.join();
    // A fatal assertion inside the lambda would end only the lambda, so the null checks wait until
    // here.
    ASSERT_NE(green, nullptr);
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(test.device->BeginScene(), D3D_OK);
    test.drawTexturedQuad(green, 8);
    EXPECT_EQ(test.device->EndScene(), D3D_OK);
    std::vector<uint32_t> pixels = test.pixels();
    // The quad covers the top left 8 x 8 of the 16 x 16 target: (4, 4) lies inside it and (12, 12)
    // still shows the clear colour.
    EXPECT_EQ(pixels[4 * 16 + 4], kGreen);
    EXPECT_EQ(pixels[12 * 16 + 12], kBlack);
    test.device->BeginScene();
    test.drawTexturedQuad(red, 8);
    test.device->EndScene();
    pixels = test.pixels();
    EXPECT_TRUE(nearRed(pixels[4 * 16 + 4])) << std::hex << pixels[4 * 16 + 4];

    // A render-target texture made off the thread takes drawing once it is the target.
    IDirect3DTexture9* target = nullptr;
    std::thread([&] {
        const D3D9CpuOnlyScope cpuOnly;
        EXPECT_EQ(test.device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target,
                                             nullptr),
                  D3D_OK);
    }).join();
    ASSERT_NE(target, nullptr);
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* level = nullptr;
    test.device->GetRenderTarget(0, &back);
    target->GetSurfaceLevel(0, &level);
    test.device->SetRenderTarget(0, level);
    // Not attached again afterwards, so the draw into the back buffer below also runs without a
    // depth surface.
    test.device->SetDepthStencilSurface(nullptr);
    test.drawTexturedQuad(green, 8);
    test.device->SetRenderTarget(0, back);
    test.drawTexturedQuad(target, 16);
    pixels = test.pixels();
    // This pixel was black after the 8 x 8 draws. It can only be green if the quad drawn into
    // target was kept and then sampled across the whole back buffer.
    EXPECT_EQ(pixels[12 * 16 + 12], kGreen);
    level->Release();
    // GetRenderTarget and GetSurfaceLevel each add a reference, which is returned here along with
    // those of the textures.
    back->Release();
    target->Release();
    green->Release();
    red->Release();
}
