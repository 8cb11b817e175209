#include "io/GFileInfo.h"

#include "base/GFileTime.h"
#include "io/GFileFunctions.h"
#include "platform/win32/FileTimes.h"
#include "platform/posix/PosixFile.h"
#include "platform/win32/CodePage.h"

#include <string>

namespace {

using gfile::nativePath;

}  // namespace

bool getFileInfo(const wchar_t* path, GFileInfo* info)
{
    if (!path || !*path)
        return false;
    const std::string native = nativePath(path);
    PosixFile file;
    if (!file.openRead(native))
        return false;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!getFileAttributeData(native.c_str(), &data))
        return false;
    if (info) {
        info->creationTime = timestampFromFileTime(data.ftCreationTime);
        info->lastWriteTime = timestampFromFileTime(data.ftLastWriteTime);
        info->size = int64_t((uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    }
    return true;
}
