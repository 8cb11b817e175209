// The JPEG 2000 handle API: what the option text and the caller's memory must satisfy before anything is
// written, and the row order "bitmap" asks for.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/image/ImageFixtures.h"
#include "platform/j2k/J2kCodec.h"
#include "support/TempFolder.h"

namespace {

TEST(J2kCodec, DecodeChecksOptionsAndMemoryFirst)
{
    EXPECT_GE(J2K_getVersion(), 0x120000);
    testsupport::TempFolder folder("telvora-j2k");
    // One column of three rows, two components each.
    imagetest::writeJpeg2000(folder.file("a.j2k"), 1, 3, 2, {1, 2, 3, 4, 5, 6}, false);
    J2kHandle handle = J2K_OpenFile(folder.file("a.j2k").c_str());
    ASSERT_NE(handle, nullptr);
    int32_t width = 0;
    int32_t height = 0;
    int32_t components = 0;
    int32_t info[4] = {};
    ASSERT_EQ(J2K_GetInfoEx(handle, &width, &height, &components, info), kJ2kOk);
    EXPECT_EQ(width, 1);
    EXPECT_EQ(height, 3);
    EXPECT_EQ(components, 2);
    EXPECT_EQ(info[0], 8);

    std::vector<uint8_t> memory(6, 0xEE);
    uint8_t* out = memory.data();
    int32_t size = 6;
    int32_t pitch = 2;
    struct Case {
        const char* options;
        int32_t size;
        int32_t pitch;
        int32_t want;
    };
    const Case refused[] = {
        {"comp_order=RGB,bitmap,bpp=9", 6, 2, kJ2kErrorOptions},
        {"comp_order=XYZ,bpp=2", 6, 2, kJ2kErrorOptions},
        {"comp_order=RGB,bpp=2,shiny", 6, 2, kJ2kErrorOptions},
        {"comp_order=RGB,bpp=2", 5, 2, kJ2kErrorBuffer},
        {"comp_order=RGB,bpp=2", 6, 1, kJ2kErrorBuffer},
        {"comp_order=RGB,bpp=3", 6, 2, kJ2kErrorBuffer},
    };
    for (const Case& c : refused) {
        size = c.size;
        pitch = c.pitch;
        EXPECT_EQ(J2K_Decode(handle, &out, &size, c.options, &pitch), c.want) << c.options;
        EXPECT_EQ(J2K_getLastError(), c.want);
        EXPECT_EQ(memory, std::vector<uint8_t>(6, 0xEE)) << c.options;
    }
    size = 6;
    pitch = 2;
    ASSERT_EQ(J2K_Decode(handle, &out, &size, "comp_order=RGB,bpp=2", &pitch), kJ2kOk);
    EXPECT_EQ(memory, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(J2K_Decode(handle, &out, &size, "comp_order=RGB,bitmap,bpp=2", &pitch), kJ2kOk);
    EXPECT_EQ(memory, (std::vector<uint8_t>{5, 6, 3, 4, 1, 2}));
    J2K_Close(handle);

    EXPECT_EQ(J2K_OpenFile(folder.file("missing.j2k").c_str()), nullptr);
    EXPECT_EQ(J2K_getLastError(), kJ2kErrorOpen);
    imagetest::writeBytes(folder.file("plain.j2k"), {'n', 'o', 't', ' ', 'j', '2', 'k'});
    EXPECT_EQ(J2K_OpenFile(folder.file("plain.j2k").c_str()), nullptr);
    EXPECT_EQ(J2K_getLastError(), kJ2kErrorFormat);
    EXPECT_STRNE(J2K_getErrorStr(kJ2kErrorFormat), J2K_getErrorStr(kJ2kErrorHeader));
}

}  // namespace
