// A CompositeTexture3D with the "save" word on Direct3D 9 writes its target as a DDS file and a text file of
// its camera into the host's dump folder, and nothing without one; so does a composition of views (as a
// GroupAntiAlias draws) with each view as a BMP file.

#include "device/dx9/D3DXImageLoading.h"
#include "support/TempFolder.h"
#include "support/WorldPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class Dx9TargetDump : public testsupport::WorldPlayer {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(createDevice(32, 32, GPlayer::kDeviceDirect3D9));
    }

    std::vector<std::string> written() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    testsupport::TempFolder folder{"telvora-dump"};
};

TEST_F(Dx9TargetDump, TheTargetIsWrittenAsDdsBesideTheCamerasText)
{
    ASSERT_TRUE(load("Shape { appearance Appearance { texture CompositeTexture3D {\n"
                     "  pixelWidth 16 pixelHeight 16 parameter [ \"save=dump\" ]\n"
                     "  children Shape { appearance Appearance { material Material { emissiveColor 1 0 0 } }\n"
                     "    geometry Box { } } } }\n"
                     "  geometry Box { } }\n"));
    ASSERT_TRUE(frames());
    EXPECT_TRUE(written().empty()) << "dumps are off";

    player->setTextureDumpFolder(GString(utf8ToStdWide(folder.path()).c_str()));
    ASSERT_TRUE(frames());
    const std::vector<std::string> names = written();
    ASSERT_EQ(names.size(), 3u);
    const std::string stem = names[0].substr(0, names[0].size() - 6);
    EXPECT_EQ(stem.rfind("dump", 0), 0u) << stem;
    EXPECT_EQ(names, (std::vector<std::string>{stem + "-D.dds", stem + ".dds", stem + ".txt"}));
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXGetImageInfoFromFileW(utf8ToStdWide(folder.file(stem + ".dds")).c_str(), &info), D3D_OK);
    EXPECT_EQ(info.Width, 16u);
    EXPECT_EQ(info.Height, 16u);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_DDS);

    // The depth file holds the target's depth as 32-bit floats: the box nearer than the far plane.
    std::ifstream depthFile(folder.file(stem + "-D.dds"), std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(depthFile)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 128u + 16u * 16u * 4u);
    auto word = [&bytes](size_t at) {
        uint32_t value = 0;
        std::memcpy(&value, bytes.data() + at, sizeof(value));
        return value;
    };
    EXPECT_EQ(std::string(bytes.data(), 4), "DDS ");
    EXPECT_EQ(word(12), 16u);
    EXPECT_EQ(word(16), 16u);
    EXPECT_EQ(word(84), uint32_t(D3DFMT_R32F));
    float nearest = 2.0f;
    float farthest = -1.0f;
    for (size_t at = 128; at < bytes.size(); at += 4) {
        const float depth = std::bit_cast<float>(word(at));
        nearest = std::min(nearest, depth);
        farthest = std::max(farthest, depth);
    }
    EXPECT_GT(nearest, 0.0f);
    EXPECT_LT(nearest, 1.0f);
    EXPECT_LE(farthest, 1.0f);
}

TEST_F(Dx9TargetDump, ComposedViewsAreWrittenAsBitmapsIntoTheDumpFolderOnly)
{
    player->setReporter(&reporter);
    ASSERT_TRUE(load("GroupAntiAlias { resolution 2 1\n"
                     "  children Shape { appearance Appearance { material Material { emissiveColor 1 0 0 } }\n"
                     "    geometry Box { size 4 4 4 } } }\n"));
    ASSERT_TRUE(frames(2));
    EXPECT_TRUE(written().empty()) << "dumps are off";

    player->setTextureDumpFolder(GString(utf8ToStdWide(folder.path()).c_str()));
    ASSERT_TRUE(frames());
    EXPECT_EQ(written(), (std::vector<std::string>{"view-0.bmp", "view-1.bmp"}));
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXGetImageInfoFromFileW(utf8ToStdWide(folder.file("view-1.bmp")).c_str(), &info), D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_BMP);
    EXPECT_GT(info.Width, 0u);
    EXPECT_TRUE(reporter.texts(testsupport::Level::Error).empty());

    // A folder where nothing can be written is told once, with the file that failed.
    const std::string missing = folder.file("missing");
    player->setTextureDumpFolder(GString(utf8ToStdWide(missing).c_str()));
    ASSERT_TRUE(frames(3));
    const std::vector<std::wstring> errors = reporter.texts(testsupport::Level::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], L"Save view 0 to \"" + utf8ToStdWide(missing) + L"/view-0.bmp\"\n");
}

}  // namespace
