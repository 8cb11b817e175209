// A CompositeTexture3D with the "save" word on Direct3D 9 writes its target as a DDS file and a text file of
// its camera into the host's dump folder, and nothing without one; so does a composition of views (as a
// GroupAntiAlias draws) with each view as a BMP file.

#include "device/dx9/D3DXImageLoading.h"
#include "support/TempFolder.h"
#include "support/WorldPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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
    std::vector<std::string> names = written();
    // The depth goes beside them where the device reads its depth surface back.
    std::erase_if(names, [](const std::string& name) { return name.ends_with("-D.dds"); });
    ASSERT_EQ(names.size(), 2u);
    const std::string stem = names[0].substr(0, names[0].size() - 4);
    EXPECT_EQ(stem.rfind("dump", 0), 0u) << stem;
    EXPECT_EQ(names, (std::vector<std::string>{stem + ".dds", stem + ".txt"}));
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXGetImageInfoFromFileW(utf8ToStdWide(folder.file(stem + ".dds")).c_str(), &info), D3D_OK);
    EXPECT_EQ(info.Width, 16u);
    EXPECT_EQ(info.Height, 16u);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_DDS);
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
