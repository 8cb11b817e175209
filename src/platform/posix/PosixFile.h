#pragma once
// Thin POSIX file layer for the engine's streams and archive code: an owned file descriptor and the
// few path calls they need. Paths are UTF-8. Failures leave errno's value in the object (or return it).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class PosixFile {
public:
    enum Whence { Begin = 0, Current = 1, End = 2 };

    PosixFile() = default;
    ~PosixFile();
    PosixFile(PosixFile&& other) noexcept;
    PosixFile& operator=(PosixFile&& other) noexcept;
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;

    // Existing regular file, read-only. A directory is refused with EISDIR, anything else that is not a
    // regular file (a FIFO, a device) with EINVAL, without waiting on it.
    bool openRead(const std::string& path);
    // New or truncated file, write-only, mode 0666 less the umask. Without followLink, a symbolic link
    // in the last component is refused (ELOOP) instead of written through.
    bool createWrite(const std::string& path, bool followLink = true);
    // A new file beside targetPath (same folder, so a rename onto the target stays on one file system),
    // created exclusively; its path goes to tempPath.
    bool createTempBeside(const std::string& targetPath, std::string& tempPath);

    bool isOpen() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }
    // errno of the last failed call; 0 after a success.
    int error() const { return error_; }

    // Bytes read (0 at the end of the file), or -1. Interrupted calls are retried.
    int64_t read(void* dst, size_t count);
    // Writes all bytes unless an error stops it; returns the count written (short on failure).
    size_t write(const void* src, size_t count);
    // New position from the start, or -1.
    int64_t seek(int64_t offset, Whence whence);
    // Size of the open file, or -1.
    int64_t size();
    // Closes the descriptor; false when close reported an error (the descriptor is gone either way).
    bool close();
    // Hands the descriptor to the caller, who closes it; -1 when none is open.
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    bool fail();

    int fd_ = -1;
    int error_ = 0;
};

// A stdio stream for reading an existing regular file; null for a null path, or with errno EISDIR for a
// folder and EINVAL for anything else that is not a regular file (a FIFO, a device), never waiting on it.
std::FILE* openRegularFileForReading(const char* path);
// The whole of a regular file of at most limit bytes; false when it is not one, is larger or cannot be read.
bool readRegularFile(const std::string& path, uint64_t limit, std::vector<uint8_t>& bytes);

// Path calls; each returns 0 on success or the errno value.
int renamePath(const std::string& from, const std::string& to);
int removePath(const std::string& path);
int makeDirectory(const std::string& path);
bool pathExists(const std::string& path);
bool isDirectoryPath(const std::string& path);
// The system's text for an errno value (thread-safe).
std::string errnoText(int err);
