// Reading an image file into a node's SFImage value through the file object, with messages going to the
// reporter of the node's browser.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "io/GFile.h"
#include "nodes/texturing/GvReadImageFile.h"
#include "nodes/geometry/GvTextureCoordinate.h"
#include "support/RecordingBrowserServices.h"
#include "support/RecordingReporter.h"
#include "support/TempFolder.h"
#include "vrml/GvSFImage.h"

namespace {

class ReadImageFile : public ::testing::Test {
protected:
    ReadImageFile()
    {
        addAllowedLocalRoot(folder.wide("").c_str());
        browser.reporter = &reporter;
        node.setBrowser(&browser);
    }
    ~ReadImageFile() override { resetAllowedLocalRoots(); }

    void write(const std::string& name, const std::string& bytes)
    {
        std::ofstream(folder.file(name), std::ios::binary) << bytes;
    }

    testsupport::TempFolder folder{"telvora-readimage"};
    testsupport::RecordingReporter reporter;
    RecordingBrowserServices browser;
    GvNodeHandle hold{new GvTextureCoordinate};
    GvNode& node = *hold;
};

TEST_F(ReadImageFile, PixelsArriveWithTheirComponentCount)
{
    write("two.ppm", std::string("P6\n2 1\n255\n") + "\x01\x02\x03\x04\x05\x06");
    GvSFImage image;
    EXPECT_EQ(readImageFile(0, folder.wide("two.ppm").c_str(), nullptr, &node, image), 1);
    EXPECT_EQ(image.getWidth(), 2);
    EXPECT_EQ(image.getHeight(), 1);
    EXPECT_EQ(image.getComponents(), 3);
    ASSERT_EQ(reporter.statuses().size(), 2u);
    EXPECT_NE(reporter.statuses()[0].find(L"Reading image '"), std::wstring::npos);
    EXPECT_NE(reporter.statuses()[1].find(L"Status = 1"), std::wstring::npos);
}

TEST_F(ReadImageFile, UnknownTypesAndRefusedFilesFail)
{
    write("a.xyz", "not an image");
    GvSFImage image;
    EXPECT_EQ(readImageFile(0, folder.wide("a.xyz").c_str(), nullptr, &node, image), -1);
    ASSERT_EQ(reporter.errors().size(), 1u);
    EXPECT_NE(reporter.errors()[0].find(L"unknown file extension for file"), std::wstring::npos);
    EXPECT_EQ(image.getWidth(), 0);

    resetAllowedLocalRoots();
    write("b.ppm", std::string("P6\n1 1\n255\n") + "\x01\x02\x03");
    EXPECT_LT(readImageFile(0, folder.wide("b.ppm").c_str(), nullptr, &node, image), 0);
    EXPECT_EQ(image.getWidth(), 0);
}

}  // namespace
