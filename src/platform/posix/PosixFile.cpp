#include "platform/posix/PosixFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

PosixFile::~PosixFile()
{
    close();
}

PosixFile::PosixFile(PosixFile&& other) noexcept : fd_(other.fd_), error_(other.error_)
{
    other.fd_ = -1;
}

PosixFile& PosixFile::operator=(PosixFile&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = other.fd_;
        error_ = other.error_;
        other.fd_ = -1;
    }
    return *this;
}

bool PosixFile::fail()
{
    error_ = errno;
    return false;
}

bool PosixFile::openRead(const std::string& path)
{
    close();
    error_ = 0;
    // Without waiting: opening a FIFO for reading would block until a writer came.
    do {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0)
        return fail();
    struct stat info;
    const bool stated = ::fstat(fd_, &info) == 0;
    if (!stated || !S_ISREG(info.st_mode)) {
        const int error = !stated ? errno : S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(fd_);
        fd_ = -1;
        error_ = error;
        return false;
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    return true;
}

std::FILE* openRegularFileForReading(const char* path)
{
    if (path == nullptr)
        return nullptr;
    PosixFile file;
    if (!file.openRead(path)) {
        errno = file.error();
        return nullptr;
    }
    const int fd = file.release();
    std::FILE* stream = ::fdopen(fd, "rb");
    if (stream == nullptr)
        ::close(fd);
    return stream;
}

bool readRegularFile(const std::string& path, uint64_t limit, std::vector<uint8_t>& bytes)
{
    PosixFile file;
    if (!file.openRead(path))
        return false;
    const int64_t size = file.size();
    if (size < 0 || uint64_t(size) > limit)
        return false;
    bytes.resize(size_t(size));
    size_t got = 0;
    while (got < bytes.size()) {
        const int64_t read = file.read(bytes.data() + got, bytes.size() - got);
        if (read <= 0)
            return false;
        got += size_t(read);
    }
    return true;
}

bool PosixFile::createWrite(const std::string& path, bool followLink)
{
    close();
    error_ = 0;
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    do {
        fd_ = ::open(path.c_str(), flags, 0666);
    } while (fd_ < 0 && errno == EINTR);
    return fd_ >= 0 || fail();
}

bool PosixFile::createTempBeside(const std::string& targetPath, std::string& tempPath)
{
    close();
    error_ = 0;
    const size_t slash = targetPath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : targetPath.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? targetPath : targetPath.substr(slash + 1);

    static std::atomic<uint32_t> counter{0};
    // A per-thread cache: each thread seeds its own generator once and never shares it.
    thread_local std::mt19937 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%08x%04x.tmp", unsigned(random()), unsigned(++counter & 0xFFFF));
        // A leading dot keeps the partial file out of plain directory listings.
        const std::string candidate = folder + "." + base.substr(0, 200) + suffix;
        do {
            fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ >= 0) {
            tempPath = candidate;
            return true;
        }
        if (errno != EEXIST)
            return fail();
    }
    return fail();
}

int64_t PosixFile::read(void* dst, size_t count)
{
    if (fd_ < 0) {
        error_ = EBADF;
        return -1;
    }
    ssize_t got;
    do {
        got = ::read(fd_, dst, count);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        fail();
        return -1;
    }
    error_ = 0;
    return got;
}

size_t PosixFile::write(const void* src, size_t count)
{
    if (fd_ < 0) {
        error_ = EBADF;
        return 0;
    }
    error_ = 0;
    const auto* bytes = static_cast<const unsigned char*>(src);
    size_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(fd_, bytes + done, count - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            fail();
            break;
        }
        if (put == 0) {
            error_ = EIO;
            break;
        }
        done += size_t(put);
    }
    return done;
}

int64_t PosixFile::seek(int64_t offset, Whence whence)
{
    if (fd_ < 0) {
        error_ = EBADF;
        return -1;
    }
    const int how = whence == Begin ? SEEK_SET : whence == Current ? SEEK_CUR : SEEK_END;
    const off_t pos = ::lseek(fd_, off_t(offset), how);
    if (pos < 0) {
        fail();
        return -1;
    }
    error_ = 0;
    return pos;
}

int64_t PosixFile::size()
{
    if (fd_ < 0) {
        error_ = EBADF;
        return -1;
    }
    struct stat info;
    if (::fstat(fd_, &info) != 0) {
        fail();
        return -1;
    }
    error_ = 0;
    return info.st_size;
}

bool PosixFile::close()
{
    if (fd_ < 0)
        return true;
    // POSIX leaves the descriptor closed even when close reports EINTR, so it is never retried.
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 || fail();
}

int renamePath(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int removePath(const std::string& path)
{
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int makeDirectory(const std::string& path)
{
    return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

bool pathExists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

bool isDirectoryPath(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string errnoText(int err)
{
    char buffer[256];
    // The GNU variant may return a static text instead of filling the buffer.
    const char* text = strerror_r(err, buffer, sizeof buffer);
    return text ? std::string(text) : std::string();
}
