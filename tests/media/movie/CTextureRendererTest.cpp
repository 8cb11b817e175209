#include "media/movie/CTextureRenderer.h"

#include "platform/d3d9/D3D9Recording.h"
#include "platform/d3d9/D3D9TestDevice.h"
#include "platform/d3d9/GTextureFormats.h"
#include "platform/dshow/FilterBase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A video type of width x height; negative height for top-down rows.
MediaType videoType(const GUID& subtype, int32_t width, int32_t height, uint16_t bits)
{
    MediaType type = MediaType::video(subtype, width, height < 0 ? -height : height, 0);
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type.get().pbFormat);
    info->bmiHeader.biHeight = height;
    info->bmiHeader.biBitCount = bits;
    return type;
}

ComRef<MediaSample> sampleOf(const std::vector<uint8_t>& bytes)
{
    ComRef<MediaSample> sample = MediaSample::create(bytes.size());
    std::memcpy(sample.get()->bytes().data(), bytes.data(), bytes.size());
    sample.get()->actualLength = bytes.size();
    return sample;
}

// The texels of the renderer's texture index, rows top first, as 32-bit words.
std::vector<uint32_t> texels(CTextureRenderer& renderer, IDirect3DTexture9* texture)
{
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    std::vector<uint32_t> out(size_t(renderer.textureWidth) * renderer.textureHeight);
    for (int32_t y = 0; y < renderer.textureHeight; ++y)
        std::memcpy(&out[size_t(y) * renderer.textureWidth], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch,
                    size_t(renderer.textureWidth) * 4);
    texture->UnlockRect(0);
    return out;
}

D3DFORMAT codeOf(const char* code) { return textureFourCC(code[0], code[1], code[2], code[3]); }

}  // namespace

TEST(CTextureRenderer, InputPinOffersTheRgbTypesInOrderThenNoMore)
{
    ComRef<CTextureRenderer> renderer = CTextureRenderer::create(nullptr, {});
    ASSERT_TRUE(renderer);
    CTextureRendererInputPin* pin = renderer.get()->GetPin(0);
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(renderer.get()->GetPin(1), nullptr);
    const GUID* expected[] = {&MEDIASUBTYPE_RGB32,    &MEDIASUBTYPE_ARGB32,   &MEDIASUBTYPE_RGB24,
                              &MEDIASUBTYPE_RGB565,   &MEDIASUBTYPE_RGB555,   &MEDIASUBTYPE_ARGB1555,
                              &MEDIASUBTYPE_ARGB4444, &MEDIASUBTYPE_A2R10G10B10, &MEDIASUBTYPE_A2B10G10R10};
    for (int32_t position = 0; position < 9; ++position) {
        MediaType type;
        ASSERT_EQ(pin->GetMediaType(position, &type), S_OK) << position;
        EXPECT_EQ(type.get().majortype, MEDIATYPE_Video);
        EXPECT_EQ(type.get().subtype, *expected[position]) << position;
        EXPECT_EQ(type.get().cbFormat, 0u);
    }
    MediaType past;
    EXPECT_EQ(pin->GetMediaType(9, &past), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(pin->GetMediaType(0, nullptr), E_POINTER);
    // The pin names the same list when asked through the graph's interfaces.
    EXPECT_EQ(renderer.get()->inputTypes(*renderer.get()->pins()[0]).size(), 9u);
}

TEST(CTextureRenderer, YuvTypesNeedTheDeviceSurfacesAndSizesFollowTheTextureCaps)
{
    struct Case {
        uint32_t textureCaps;
        int32_t width, height;
    };
    const Case cases[] = {{D3DPTEXTURECAPS_POW2, 1024, 512},
                          {D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL, 640, 480},
                          {0, 640, 480}};
    for (const Case& c : cases) {
        D3D9Description description;
        description.caps.TextureCaps = c.textureCaps;
        std::erase_if(description.formats, [](const D3D9FormatEntry& entry) { return entry.format == codeOf("YUY2"); });
        D3D9RecordingScope scope(description);
        D3D9TestDevice test;
        ASSERT_NE(test.device, nullptr);
        ComRef<CTextureRenderer> renderer = CTextureRenderer::create(test.device, {});
        CTextureRenderer& r = *renderer.get();
        EXPECT_EQ(r.CheckMediaType(&videoType(MEDIASUBTYPE_YUY2, 640, 480, 16).get()), VFW_E_TYPE_NOT_ACCEPTED);
        const MediaType yv12 = videoType(MEDIASUBTYPE_YV12, 640, 480, 12);
        EXPECT_EQ(r.CheckMediaType(&yv12.get()), S_OK);
        const MediaType rgb = videoType(MEDIASUBTYPE_RGB32, 640, 480, 32);
        EXPECT_EQ(r.CheckMediaType(&rgb.get()), S_OK);
        EXPECT_EQ(r.storedMediaType().get().subtype, MEDIASUBTYPE_RGB32);
        ASSERT_EQ(r.SetMediaType(&rgb.get()), S_OK);
        EXPECT_EQ(r.textureWidth, c.width) << c.textureCaps;
        EXPECT_EQ(r.textureHeight, c.height) << c.textureCaps;
        EXPECT_EQ(r.videoWidth, 640);
        EXPECT_EQ(r.videoHeight, 480);
        EXPECT_EQ(r.textureUsage, uint32_t(D3DUSAGE_DYNAMIC));
        EXPECT_EQ(r.texturesCreated.load(), 1);
        EXPECT_EQ(scope.log().callsNamed("CreateTexture").size(), 2u);
    }
}

TEST(CTextureRenderer, RowOrderAndRgb24ReversalReachTheTexture)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    struct Case {
        const GUID* subtype;
        uint16_t bits;
        bool topDown;
        std::vector<uint8_t> bytes;  // two rows of two pixels, as the sample holds them
        std::vector<uint32_t> expected;  // texture rows top first
    };
    const Case cases[] = {
        {&MEDIASUBTYPE_RGB32, 32, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         {0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D}},
        // Rows padded to four bytes; the last row comes first, with alpha 0xFF.
        {&MEDIASUBTYPE_RGB24, 24, true, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0},
         {0xFF090807, 0xFF0C0B0A, 0xFF030201, 0xFF060504}},
    };
    for (const Case& c : cases) {
        ComRef<CTextureRenderer> renderer = CTextureRenderer::create(test.device, {});
        CTextureRenderer& r = *renderer.get();
        const MediaType type = videoType(*c.subtype, 2, 2, c.bits);
        ASSERT_EQ(r.SetMediaType(&type.get()), S_OK);
        EXPECT_EQ(r.topDownTexture, c.topDown);
        ASSERT_EQ(r.DoRenderSample(sampleOf(c.bytes).get()), S_OK);
        ASSERT_EQ(r.textureWidth, 2);
        const std::vector<uint32_t> got = texels(r, r.currentTextureRef().get());
        EXPECT_EQ(got, c.expected) << c.bits;
    }
}

TEST(CTextureRenderer, DoubleBufferedSamplesAlternateAndLengthsBoundTheCopies)
{
    D3D9Description description;
    description.caps.TextureCaps = D3DPTEXTURECAPS_POW2;
    D3D9RecordingScope scope(description);
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    ComRef<CTextureRenderer> renderer = CTextureRenderer::create(test.device, {});
    CTextureRenderer& r = *renderer.get();
    // 4 x 3 pixels in a 4 x 4 texture: the pitches match, so each sample is one block copy.
    const MediaType type = videoType(MEDIASUBTYPE_RGB32, 4, 3, 32);
    ASSERT_EQ(r.SetMediaType(&type.get()), S_OK);
    ASSERT_EQ(r.textureHeight, 4);
    for (int32_t expected : {1, 0, 1}) {
        // One row more than the picture holds: only pitch x height bytes are copied.
        const std::vector<uint8_t> bytes(16 * 4, uint8_t(0x10 + expected));
        ASSERT_EQ(r.DoRenderSample(sampleOf(bytes).get()), S_OK);
        EXPECT_EQ(r.currentTexture.load(), expected);
        const std::vector<uint32_t> got = texels(r, r.currentTextureRef().get());
        EXPECT_EQ(got[0], 0x01010101u * uint32_t(0x10 + expected));
        EXPECT_EQ(got[11], got[0]);
        EXPECT_EQ(got[12], 0u) << "the row past the picture stays clear";
    }
    EXPECT_EQ(r.framesRendered.load(), 3);
}

TEST(CTextureRenderer, ShortSamplesAreReadOnlyToTheirEnd)
{
    // Real device: the planar formats go through its video surfaces.
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    struct Case {
        const GUID* subtype;
        uint16_t bits;
        size_t fullBytes;
    };
    // 6 x 4 pixels: RGB32 rows, RGB24 rows of 20 bytes, YV12 and NV12 with their chroma behind the luma.
    const Case cases[] = {{&MEDIASUBTYPE_RGB32, 32, 96},
                          {&MEDIASUBTYPE_RGB24, 24, 80},
                          {&MEDIASUBTYPE_YV12, 12, 36},
                          {&MEDIASUBTYPE_NV12, 12, 36}};
    for (const Case& c : cases) {
        ComRef<CTextureRenderer> renderer = CTextureRenderer::create(test.device, {});
        CTextureRenderer& r = *renderer.get();
        const MediaType type = videoType(*c.subtype, 6, 4, c.bits);
        ASSERT_EQ(r.CheckMediaType(&type.get()), S_OK);
        ASSERT_EQ(r.SetMediaType(&type.get()), S_OK);
        for (size_t length : {size_t{1}, c.fullBytes / 2 + 1, c.fullBytes - 1, c.fullBytes}) {
            // The sample's buffer is exactly its length: a read past it is a sanitizer report.
            const std::vector<uint8_t> bytes(length, 0x80);
            EXPECT_EQ(r.DoRenderSample(sampleOf(bytes).get()), S_OK) << c.bits << " " << length;
        }
        EXPECT_EQ(r.framesRendered.load(), 4) << c.bits;
    }
}

TEST(CTextureRenderer, FramesPastTheLargestTextureAreRefusedOnceBeforeAnyTexture)
{
    D3D9RecordingScope scope(D3D9Description{});
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    std::vector<std::wstring> told;
    ComRef<CTextureRenderer> renderer =
        CTextureRenderer::create(test.device, [&](HRESULT, const wchar_t* text) { told.emplace_back(text); });
    const MediaType huge = videoType(MEDIASUBTYPE_YV12, 65536, 65536, 12);
    EXPECT_EQ(renderer.get()->CheckMediaType(&huge.get()), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(renderer.get()->CheckMediaType(&huge.get()), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(renderer.get()->SetMediaType(&huge.get()), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(told.size(), 1u);
    EXPECT_TRUE(scope.log().callsNamed("CreateTexture").empty());
    EXPECT_TRUE(scope.log().callsNamed("CreateOffscreenPlainSurface").empty());
}
