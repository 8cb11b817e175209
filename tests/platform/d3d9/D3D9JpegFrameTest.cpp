#include "D3D9TestDevice.h"

#include "media/image/GJpegWriter.h"

#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cstdlib>

namespace {

// Decodes a baseline JPEG to RGB rows, top first.
std::vector<uint8_t> decode(const uint8_t* bytes, uint32_t size, uint32_t& width, uint32_t& height)
{
    jpeg_decompress_struct decoder{};
    jpeg_error_mgr errors{};
    decoder.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, bytes, size);
    jpeg_read_header(&decoder, TRUE);
    decoder.out_color_space = JCS_RGB;
    jpeg_start_decompress(&decoder);
    width = decoder.output_width;
    height = decoder.output_height;
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    while (decoder.output_scanline < height) {
        JSAMPROW row = rgb.data() + size_t(decoder.output_scanline) * width * 3;
        jpeg_read_scanlines(&decoder, &row, 1);
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    return rgb;
}

}  // namespace

// The frame path a session takes: draw, read the target back, encode it as JPEG.
TEST(D3D9Frame, CheckerTexelsKeepTheirPlacesThroughTheJpegFrame)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    IDirect3DDevice9& device = *test.device;
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device.CreateTexture(2, 2, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    const D3DCOLOR texels[4] = {kRed, kGreen, kBlue, kYellow};
    for (int i = 0; i < 4; ++i)
        static_cast<uint32_t*>(locked.pBits)[(i / 2) * locked.Pitch / 4 + i % 2] = texels[i];
    texture->UnlockRect(0);
    device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
    ASSERT_EQ(device.BeginScene(), D3D_OK);
    test.drawTexturedQuad(texture, 64.0f);
    ASSERT_EQ(device.EndScene(), D3D_OK);
    ASSERT_EQ(device.Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    texture->Release();

    const std::vector<uint32_t> pixels = test.pixels();
    GJpegWriter writer;
    uint8_t* jpeg = nullptr;
    ASSERT_EQ(writer.open(nullptr, 64, 64, 90, &jpeg), S_OK);
    std::vector<uint8_t> row(64 * 3);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const uint32_t argb = pixels[size_t(y) * 64 + x];
            row[x * 3] = uint8_t(argb >> 16);
            row[x * 3 + 1] = uint8_t(argb >> 8);
            row[x * 3 + 2] = uint8_t(argb);
        }
        ASSERT_EQ(writer.writeRow(row.data()), S_OK);
    }
    ASSERT_EQ(writer.close(), S_OK);
    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> rgb = decode(jpeg, writer.outputSize, width, height);
    std::free(jpeg);
    ASSERT_EQ(width, 64u);
    ASSERT_EQ(height, 64u);
    struct Case {
        int x, y;
        uint8_t r, g, b;
    };
    // The centre of each quarter, within the encoder's loss.
    for (const Case& c : {Case{16, 16, 255, 0, 0}, Case{48, 16, 0, 255, 0}, Case{16, 48, 0, 0, 255},
                          Case{48, 48, 255, 255, 0}}) {
        const uint8_t* p = &rgb[(size_t(c.y) * 64 + c.x) * 3];
        EXPECT_NEAR(p[0], c.r, 24) << c.x << "," << c.y;
        EXPECT_NEAR(p[1], c.g, 24) << c.x << "," << c.y;
        EXPECT_NEAR(p[2], c.b, 24) << c.x << "," << c.y;
    }
}
