#include "base/GFileTime.h"

int64_t timestampFromFileTime(const FILETIME& fileTime)
{
    return (int64_t(fileTimeToUInt64(fileTime)) - kFileTimeUnixEpoch) / 10;
}
