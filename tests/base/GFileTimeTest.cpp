#include "base/GFileTime.h"

#include <gtest/gtest.h>

TEST(FileTimes, ConvertToMicrosecondsSince1970)
{
    EXPECT_EQ(timestampFromFileTime(fileTimeFromUInt64(kFileTimeUnixEpoch)), 0);
    EXPECT_EQ(timestampFromFileTime(fileTimeFromUInt64(kFileTimeUnixEpoch + 25)), 2);
    EXPECT_EQ(timestampFromFileTime(fileTimeFromUnix(1'700'000'000, 123'456'700)), 1'700'000'000'123'456);
    EXPECT_EQ(timestampFromFileTime(fileTimeFromUInt64(0)), -11'644'473'600'000'000);
}
