#include "platform/win32/DibSection.h"

#include <gtest/gtest.h>

TEST(DibSection, BitFieldSectionsTakeOnlyTheirOwnByteOrder)
{
    struct Case {
        uint32_t compression;
        uint32_t masks[3];
        bool made;
    };
    const Case cases[] = {
        {BI_RGB, {0, 0, 0}, true},
        {BI_BITFIELDS, {0x00FF0000, 0x0000FF00, 0x000000FF}, true},
        {BI_BITFIELDS, {0x000000FF, 0x0000FF00, 0x00FF0000}, false},
        {BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, false},
        {2, {0, 0, 0}, false},
    };
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    for (const Case& c : cases) {
        BITMAPINFO_BITFIELDS info{};
        info.bmiHeader.biWidth = 4;
        info.bmiHeader.biHeight = -2;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = c.compression;
        for (int i = 0; i < 3; ++i)
            info.masks[i] = c.masks[i];
        void* bits = reinterpret_cast<void*>(1);
        HBITMAP bitmap = CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits,
                                          nullptr, 0);
        EXPECT_EQ(bitmap != nullptr, c.made) << c.compression << " " << c.masks[0];
        if (bitmap != nullptr) {
            EXPECT_EQ(bitmap->compression, c.compression);
            EXPECT_EQ(bitmap->bits.size(), 4u * 2u * 4u);
            EXPECT_EQ(bits, bitmap->bits.data());
            DeleteObject(bitmap);
        } else {
            EXPECT_EQ(bits, nullptr);
        }
    }
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
    EXPECT_EQ(GetDeviceCaps(dc, 8), 0) << "other capabilities are not told";
    EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSX), 0);
    DeleteDC(dc);
}
