#include "platform/win32/FileTimes.h"

#include "platform/win32/WinError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

void setError(uint32_t* error, int err)
{
    if (error)
        *error = win32ErrorFromErrno(err);
}

void encodeFileTime(const FILETIME& time, unsigned char bytes[8])
{
    const uint64_t value = fileTimeToUInt64(time);
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

bool decodeFileTime(const unsigned char bytes[8], ssize_t size, FILETIME* time)
{
    // Anything but exactly 8 bytes was not written by us.
    if (size != 8)
        return false;
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    *time = fileTimeFromUInt64(value);
    return true;
}

FILETIME fileTimeFromTimespec(const timespec& t)
{
    return fileTimeFromUnix(t.tv_sec, t.tv_nsec);
}

timespec timespecFromFileTime(const FILETIME& time)
{
    const int64_t ticks = static_cast<int64_t>(fileTimeToUInt64(time)) - kFileTimeUnixEpoch;
    int64_t seconds = ticks / 10000000;
    int64_t rest = ticks % 10000000;
    if (rest < 0) {
        rest += 10000000;
        --seconds;
    }
    return timespec{static_cast<time_t>(seconds), static_cast<long>(rest * 100)};
}

void fillAttributeData(const struct stat& st, bool writable, WIN32_FILE_ATTRIBUTE_DATA* data)
{
    uint32_t attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (!writable)
        attributes |= FILE_ATTRIBUTE_READONLY;
    if (attributes == 0)
        attributes = FILE_ATTRIBUTE_NORMAL;
    data->dwFileAttributes = attributes;
    data->ftLastAccessTime = fileTimeFromTimespec(st.st_atim);
    data->ftLastWriteTime = fileTimeFromTimespec(st.st_mtim);
    data->ftCreationTime = data->ftLastWriteTime;
    const uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    data->nFileSizeHigh = static_cast<uint32_t>(size >> 32);
    data->nFileSizeLow = static_cast<uint32_t>(size);
}

bool setTimes(int dirFd, const char* path, int fd, const FILETIME* lastAccess, const FILETIME* lastWrite)
{
    timespec times[2];
    times[0] = lastAccess ? timespecFromFileTime(*lastAccess) : timespec{0, UTIME_OMIT};
    times[1] = lastWrite ? timespecFromFileTime(*lastWrite) : timespec{0, UTIME_OMIT};
    if (path)
        return utimensat(dirFd, path, times, 0) == 0;
    return futimens(fd, times) == 0;
}

}

bool readCreationTimeAttribute(const char* path, FILETIME* time)
{
    if (!path || !time)
        return false;
    unsigned char bytes[8];
    return decodeFileTime(bytes, getxattr(path, kCreationTimeAttribute, bytes, sizeof bytes), time);
}

bool readCreationTimeAttribute(int fd, FILETIME* time)
{
    if (fd < 0 || !time)
        return false;
    unsigned char bytes[8];
    return decodeFileTime(bytes, fgetxattr(fd, kCreationTimeAttribute, bytes, sizeof bytes), time);
}

bool writeCreationTimeAttribute(const char* path, const FILETIME& time, uint32_t* error)
{
    if (!path) {
        setError(error, EINVAL);
        return false;
    }
    unsigned char bytes[8];
    encodeFileTime(time, bytes);
    if (setxattr(path, kCreationTimeAttribute, bytes, sizeof bytes, 0) == 0)
        return true;
    setError(error, errno);
    return false;
}

bool writeCreationTimeAttribute(int fd, const FILETIME& time, uint32_t* error)
{
    unsigned char bytes[8];
    encodeFileTime(time, bytes);
    if (fd >= 0 && fsetxattr(fd, kCreationTimeAttribute, bytes, sizeof bytes, 0) == 0)
        return true;
    setError(error, fd < 0 ? EBADF : errno);
    return false;
}

bool setFileAccessAndWriteTimes(const char* path, const FILETIME* lastAccess, const FILETIME* lastWrite)
{
    return path && setTimes(AT_FDCWD, path, -1, lastAccess, lastWrite);
}

bool setFileAccessAndWriteTimes(int fd, const FILETIME* lastAccess, const FILETIME* lastWrite)
{
    return fd >= 0 && setTimes(AT_FDCWD, nullptr, fd, lastAccess, lastWrite);
}

bool getFileAttributeData(const char* path, WIN32_FILE_ATTRIBUTE_DATA* data, uint32_t* error,
                          bool* creationStored)
{
    if (!path || !data) {
        setError(error, EINVAL);
        return false;
    }
    struct stat st;
    if (stat(path, &st) != 0) {
        setError(error, errno);
        return false;
    }
    fillAttributeData(st, access(path, W_OK) == 0, data);
    const bool stored = readCreationTimeAttribute(path, &data->ftCreationTime);
    if (creationStored)
        *creationStored = stored;
    return true;
}

bool getFileAttributeData(int fd, WIN32_FILE_ATTRIBUTE_DATA* data, uint32_t* error, bool* creationStored)
{
    if (fd < 0 || !data) {
        setError(error, fd < 0 ? EBADF : EINVAL);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        setError(error, errno);
        return false;
    }
    fillAttributeData(st, (st.st_mode & S_IWUSR) != 0, data);
    const bool stored = readCreationTimeAttribute(fd, &data->ftCreationTime);
    if (creationStored)
        *creationStored = stored;
    return true;
}

int openExistingForUpdate(const char* path, uint32_t* error)
{
    if (!path) {
        setError(error, EINVAL);
        return -1;
    }
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        setError(error, errno);
    return fd;
}

void closeFileDescriptor(int fd)
{
    if (fd >= 0)
        close(fd);
}

bool setFilePosition(int fd, int64_t distance, uint32_t moveMethod, int64_t* newPosition)
{
    int whence = 0;
    switch (moveMethod) {
    case FILE_BEGIN: whence = SEEK_SET; break;
    case FILE_CURRENT: whence = SEEK_CUR; break;
    case FILE_END: whence = SEEK_END; break;
    default: return false;
    }
    const off_t position = lseek(fd, static_cast<off_t>(distance), whence);
    if (position < 0)
        return false;
    if (newPosition)
        *newPosition = static_cast<int64_t>(position);
    return true;
}
