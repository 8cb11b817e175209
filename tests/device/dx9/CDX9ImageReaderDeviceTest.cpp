#include "device/dx9/D3DXImageLoading.h"
#include "device/dx9/GDX9ImageFiles.h"
#include "io/GTextEncoding.h"
#include "media/image/CDX9ImageReader.h"
#include "media/image/GImageBuffer.h"
#include "platform/com/MemoryStream.h"
#include "platform/d3d9/D3D9Recording.h"
#include "platform/d3d9/D3D9TestDevice.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace imagereader {

constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kBlue = 0xFF0000FFu;

bool sameColour(uint32_t a, uint32_t b, int tolerance = 8)
{
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

template <class T> ComRef<T> owned(T* made)
{
    ComRef<T> result;
    result.assign(made);
    if (made != nullptr)
        made->Release();
    return result;
}

// A stream whose description claims more than a reader load copies.
struct HugeStream : IStream {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    HRESULT Read(void*, uint32_t, uint32_t* read) override
    {
        ++reads;
        *read = 0;
        return S_OK;
    }
    HRESULT Write(const void*, uint32_t, uint32_t*) override { return E_NOTIMPL; }
    HRESULT Seek(LARGE_INTEGER, uint32_t, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT Commit(uint32_t) override { return E_NOTIMPL; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, uint32_t) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, uint32_t) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG* stat, uint32_t) override
    {
        *stat = {};
        stat->cbSize.QuadPart = kReaderStreamCap + 1;
        return S_OK;
    }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }
    int reads = 0;
};

class ImageReaderDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(test.device, nullptr);
        reader.attach(test.direct3d, test.device);
        reader.setImageFiles(&files);
    }

    // A system-memory surface of 32-bit pixels given by colour(x, y).
    ComRef<IDirect3DSurface9> surface(uint32_t width, uint32_t height, D3DFORMAT format,
                                      const std::function<uint32_t(uint32_t, uint32_t)>& colour)
    {
        IDirect3DSurface9* made = nullptr;
        EXPECT_EQ(test.device->CreateOffscreenPlainSurface(width, height, format, D3DPOOL_SYSTEMMEM, &made, nullptr),
                  S_OK);
        ComRef<IDirect3DSurface9> kept = owned(made);
        D3DLOCKED_RECT locked{};
        if (kept && SUCCEEDED(made->LockRect(&locked, nullptr, 0))) {
            for (uint32_t y = 0; y < height; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
                for (uint32_t x = 0; x < width; ++x)
                    row[x] = colour(x, y);
            }
            made->UnlockRect();
        }
        return kept;
    }

    static std::vector<uint32_t> pixels(IUnknown* object, uint32_t& width, uint32_t& height)
    {
        std::vector<uint32_t> argb;
        ComRef<IDirect3DSurface9> level = comQuery<IDirect3DSurface9>(object, IID_IDirect3DSurface9);
        if (!level) {
            const ComRef<IDirect3DTexture9> texture = comQuery<IDirect3DTexture9>(object, IID_IDirect3DTexture9);
            IDirect3DSurface9* made = nullptr;
            if (texture)
                texture.get()->GetSurfaceLevel(0, &made);
            level = owned(made);
        }
        if (level)
            d3d9ReadSurfaceArgb(level.get(), nullptr, argb, width, height);
        return argb;
    }

    static D3DFORMAT textureFormat(IUnknown* object)
    {
        const ComRef<IDirect3DTexture9> texture = comQuery<IDirect3DTexture9>(object, IID_IDirect3DTexture9);
        D3DSURFACE_DESC desc{};
        if (texture)
            texture.get()->GetLevelDesc(0, &desc);
        return desc.Format;
    }

    D3D9TestDevice test{64, 64, false};
    GDX9ImageFiles files;
    CDX9ImageReader reader;
    testsupport::TempFolder folder{"dx9-reader"};
};

TEST(ImageReaderInit, MakesAResourceOnlyDeviceOfItsOwn)
{
    D3D9RecordingScope scope{D3D9Description{}};
    IDirect3D9* direct3D = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(direct3D, nullptr);
    {
        CDX9ImageReader reader;
        EXPECT_EQ(reader.init(nullptr), E_FAIL);
        EXPECT_EQ(reader.init(direct3D), S_OK);
        EXPECT_TRUE(reader.hasDevice());
        const auto calls = scope.log().callsNamed("CreateDevice");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_NE(calls[0].arguments.find("type=4"), std::string::npos) << calls[0].arguments;
        EXPECT_NE(calls[0].arguments.find("behaviorFlags=0x26"), std::string::npos) << calls[0].arguments;
        reader.release();
        EXPECT_FALSE(reader.hasDevice());
    }
    direct3D->Release();
}

TEST_F(ImageReaderDeviceTest, DecodedImagesBecomeTexturesCompressedOnlyOnWholeBlocks)
{
    struct Case {
        int32_t side;
        uint32_t flags;
        int32_t infoFormat;
    };
    for (const Case c : {Case{8, 0, D3DFMT_X8R8G8B8}, Case{32, kReaderCompress, D3DFMT_DXT1},
                         Case{30, kReaderCompress, D3DFMT_X8R8G8B8}, Case{16, kReaderOneLevel, D3DFMT_X8R8G8B8}}) {
        GImageBuffer image;
        ASSERT_GE(image.allocate(kPixelBGRX, c.side, c.side), 0);
        for (int32_t i = 0; i < c.side * c.side; ++i)
            reinterpret_cast<uint32_t*>(image.pixels)[i] = kRed;
        ASSERT_EQ(createDeviceTexture(reader, image, c.flags, 0), S_OK) << c.side;
        EXPECT_EQ(image.deviceImageInfo.format, c.infoFormat) << c.side;
        EXPECT_EQ(image.deviceImageInfo.width, uint32_t(c.side));
        EXPECT_EQ(image.sourceWidth, c.side);
        EXPECT_EQ(image.isDeviceTexture, 0);
        EXPECT_EQ(textureFormat(image.deviceTexture.get()), D3DFORMAT(c.infoFormat));
        uint32_t width = 0;
        uint32_t height = 0;
        const std::vector<uint32_t> argb = pixels(image.deviceTexture.get(), width, height);
        ASSERT_EQ(width, uint32_t(c.side));
        EXPECT_TRUE(sameColour(argb[argb.size() / 2], kRed, 12)) << std::hex << argb[argb.size() / 2];
    }
}

TEST_F(ImageReaderDeviceTest, FilesAndStreamsLoadByKindAndCompressOnlyOnWholeBlocks)
{
    // BMP files read as X8R8G8B8, DDS files of 32 bits as A8R8G8B8.
    struct Case {
        uint32_t side;
        D3DXIMAGE_FILEFORMAT writer;
        D3DFORMAT file;
        D3DFORMAT loaded;
    };
    for (const Case c :
         {Case{32, D3DXIFF_BMP, D3DFMT_X8R8G8B8, D3DFMT_DXT1}, Case{30, D3DXIFF_BMP, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8},
          Case{32, D3DXIFF_DDS, D3DFMT_A8R8G8B8, D3DFMT_DXT5}}) {
        const ComRef<IDirect3DSurface9> source =
            surface(c.side, c.side, c.file, [](uint32_t x, uint32_t) { return x < 8 ? kBlue : kRed; });
        const std::wstring path = folder.wide("image" + std::to_string(c.side) + "-" + std::to_string(c.writer));
        ASSERT_EQ(D3DXSaveSurfaceToFileW(path.c_str(), c.writer, source.get(), nullptr, nullptr), S_OK);

        GImageBuffer buffer;
        ASSERT_EQ(reader.loadTextureFromFile(buffer, path.c_str(), nullptr, kReaderCompress, 0, nullptr), S_OK);
        EXPECT_EQ(textureFormat(buffer.deviceTexture.get()), c.loaded) << c.side;
        EXPECT_EQ(buffer.deviceImageInfo.format, int32_t(c.file));
        EXPECT_EQ(buffer.sourceWidth, int32_t(c.side));
        EXPECT_EQ(buffer.isDeviceTexture, 1);
        uint32_t width = 0;
        uint32_t height = 0;
        const std::vector<uint32_t> argb = pixels(buffer.deviceTexture.get(), width, height);
        ASSERT_EQ(argb.size(), size_t(c.side) * c.side);
        EXPECT_TRUE(sameColour(argb[0], kBlue, 12) && sameColour(argb[c.side - 1], kRed, 12)) << std::hex << argb[0];
    }

    // The same file from a stream, and a PNG.
    const ComRef<IDirect3DSurface9> source = surface(4, 2, D3DFMT_X8R8G8B8, [](uint32_t, uint32_t) { return kBlue; });
    std::vector<uint8_t> png;
    ASSERT_EQ(D3DXSaveSurfaceToFileInMemory(png, D3DXIFF_PNG, source.get(), nullptr, nullptr), S_OK);
    IStream* stream = nullptr;
    ASSERT_EQ(createMemoryStream(&stream, png.data(), uint32_t(png.size())), S_OK);
    GImageBuffer buffer;
    EXPECT_EQ(reader.loadTextureFromFile(buffer, nullptr, stream, 0, 0, nullptr), S_OK);
    stream->Release();
    EXPECT_EQ(buffer.sourceWidth, 4);
    EXPECT_EQ(buffer.sourceHeight, 2);
    EXPECT_EQ(buffer.deviceImageInfo.resourceType, int32_t(D3DRTYPE_TEXTURE));
}

TEST_F(ImageReaderDeviceTest, LoadsThatCannotWorkAnswerTheirFailure)
{
    GImageBuffer buffer;
    const std::wstring missing = folder.wide("missing.png");
    EXPECT_TRUE(FAILED(reader.loadTextureFromFile(buffer, missing.c_str(), nullptr, 0, 0, nullptr)));
    const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    IStream* stream = nullptr;
    ASSERT_EQ(createMemoryStream(&stream, junk, sizeof junk), S_OK);
    EXPECT_TRUE(FAILED(reader.loadTextureFromFile(buffer, nullptr, stream, 0, 0, nullptr)));
    stream->Release();
    // A stream that says it is past the cap is refused before it is read, so the
    // decoders take it.
    HugeStream huge;
    EXPECT_EQ(reader.loadTextureFromFile(buffer, nullptr, &huge, 0, 0, nullptr), E_OUTOFMEMORY);
    EXPECT_EQ(huge.reads, 0);
    EXPECT_FALSE(buffer.deviceTexture);

    reader.setImageFiles(nullptr);
    EXPECT_EQ(reader.loadTextureFromFile(buffer, missing.c_str(), nullptr, 0, 0, nullptr), E_NOTIMPL);
    reader.release();
    EXPECT_EQ(reader.loadTextureFromFile(buffer, missing.c_str(), nullptr, 0, 0, nullptr), E_POINTER);
}

TEST_F(ImageReaderDeviceTest, ThumbnailsScaleAndCropTheSurface)
{
    // Blue in the left 120 columns, which the 160 x 160 crop (127 pixels on the
    // left) cuts away.
    const ComRef<IDirect3DSurface9> source =
        surface(1024, 768, D3DFMT_X8R8G8B8, [](uint32_t x, uint32_t) { return x < 120 ? kBlue : kRed; });
    struct Case {
        int32_t targetWidth;
        int32_t targetHeight;
        uint32_t width;
        uint32_t height;
        uint32_t leftEdge;
    };
    for (const Case c : {Case{160, 0, 160, 120, kBlue}, Case{160, 160, 160, 160, kRed}, Case{0, 0, 341, 256, kBlue}}) {
        GImageBuffer image;
        const std::wstring path = folder.wide("thumb.png");
        ASSERT_EQ(reader.saveSurfaceScaled(source.get(), D3DXIFF_PNG, path.c_str(), &image, 0, 0, c.targetWidth,
                                           c.targetHeight),
                  S_OK);
        EXPECT_EQ(image.sourceWidth, int32_t(c.width));
        EXPECT_EQ(image.deviceImageInfo.height, c.height);
        uint32_t width = 0;
        uint32_t height = 0;
        const std::vector<uint32_t> argb = pixels(image.deviceSurface.get(), width, height);
        ASSERT_EQ(width, c.width);
        ASSERT_EQ(height, c.height);
        EXPECT_TRUE(sameColour(argb[size_t(height / 2) * width], c.leftEdge, 24))
            << c.targetHeight << " " << std::hex << argb[size_t(height / 2) * width];
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3DXGetImageInfoFromFileW(path.c_str(), &info), S_OK);
        EXPECT_EQ(info.Width, c.width);
        EXPECT_EQ(info.Height, c.height);
    }
    EXPECT_EQ(reader.saveSurfaceScaled(nullptr, D3DXIFF_PNG, nullptr, nullptr, 0, 0, 160, 0), E_POINTER);
}

TEST_F(ImageReaderDeviceTest, DataUrlsNameWhatTheyHold)
{
    const ComRef<IDirect3DSurface9> source = surface(4, 4, D3DFMT_X8R8G8B8, [](uint32_t, uint32_t) { return kRed; });
    struct Case {
        int32_t fileType;
        const wchar_t* prefix;
        std::string magic;
    };
    for (const Case& c : {Case{41, L"data:image/png;base64,", "\x89PNG"}, Case{37, L"data:image/bmp;base64,", "BM"},
                          Case{32, L"data:image/jpeg;base64,", "\xFF\xD8"}}) {
        std::wstring text;
        ASSERT_EQ(CDX9ImageReader::saveSurfaceToDataUrl(source.get(), c.fileType, text), S_OK);
        ASSERT_EQ(text.rfind(c.prefix, 0), 0u) << c.fileType;
        const std::wstring digits = text.substr(std::wcslen(c.prefix));
        std::vector<uint8_t> bytes(digits.size());
        auto written = int32_t(bytes.size());
        ASSERT_TRUE(base64Decode(digits.c_str(), int32_t(digits.size()), bytes.data(), &written));
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + int32_t(c.magic.size())), c.magic);
    }
    std::wstring text;
    EXPECT_EQ(CDX9ImageReader::saveSurfaceToDataUrl(nullptr, 41, text), E_POINTER);
}

TEST_F(ImageReaderDeviceTest, FlipReversesRowsAndStoreKeepsTheSameTexture)
{
    const ComRef<IDirect3DSurface9> source =
        surface(3, 3, D3DFMT_X8R8G8B8, [](uint32_t, uint32_t y) { return y == 0 ? kRed : kBlue; });
    ASSERT_EQ(CDX9ImageReader::flipSurfaceVertically(source.get()), S_OK);
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> argb = pixels(source.get(), width, height);
    EXPECT_EQ(argb[0], kBlue);
    EXPECT_EQ(argb[6], kRed);

    IDirect3DTexture9* made = nullptr;
    ASSERT_EQ(test.device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &made, nullptr), S_OK);
    const ComRef<IDirect3DTexture9> texture = owned(made);
    ComRef<IUnknown> holder;
    ASSERT_EQ(CDX9ImageReader::storeBaseTexture(holder, texture.get()), S_OK);
    EXPECT_EQ(holder.get(), static_cast<IUnknown*>(static_cast<IDirect3DBaseTexture9*>(texture.get())));
    const uint32_t references = texture.get()->AddRef() - 1;
    texture.get()->Release();
    ASSERT_EQ(CDX9ImageReader::storeBaseTexture(holder, texture.get()), S_OK);
    EXPECT_EQ(texture.get()->AddRef() - 1,
              references);  // its own texture: nothing changes
    texture.get()->Release();
    EXPECT_EQ(CDX9ImageReader::storeBaseTexture(holder, source.get()), E_NOINTERFACE);
}

}  // namespace imagereader
