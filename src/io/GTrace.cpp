#include "io/GTrace.h"

#include "base/GString.h"
#include "platform/win32/Clock.h"
#include "platform/win32/KnownFolders.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <new>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kLogFileName[] = "qwtelvora-log.txt";

std::atomic<bool> enabled{true};

std::mutex pathMutex;
std::string logPath;  // empty until first use or after a reset to the default

std::string defaultLogPath()
{
    std::string folder;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        folder = state;
    else
        folder = knownFolderPath(KnownFolder::Profile) + "/.local/state";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder + "/" + kLogFileName;
}

// Serialises this process's lines and guards the time of its previous line; the file lock does the same
// across processes.
std::mutex lineMutex;
uint32_t previousLineMs = 0;
bool wroteLine = false;

// The indent of the calling thread's lines: nesting is per thread by nature.
thread_local int32_t depth = 0;

class LogFile {
public:
    explicit LogFile(int fd) : fd_(fd) {}
    ~LogFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    int fd() const { return fd_; }

private:
    int fd_;
};

// Opens the log only when it already exists, never through a symbolic link, and without waiting on
// anything that is not a plain file.
int openExistingLog()
{
    std::lock_guard lock(pathMutex);
    if (logPath.empty())
        logPath = defaultLogPath();
    return ::open(logPath.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// Someone else's file in a shared folder must not switch tracing on and collect our lines.
bool isOwnRegularFile(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

class FlockHold {
public:
    explicit FlockHold(int fd) : fd_(fd)
    {
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR)
                return;
        }
        locked_ = true;
    }
    ~FlockHold()
    {
        if (locked_)
            ::flock(fd_, LOCK_UN);
    }
    FlockHold(const FlockHold&) = delete;
    FlockHold& operator=(const FlockHold&) = delete;

    bool locked() const { return locked_; }

private:
    int fd_;
    bool locked_ = false;
};

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

void appendNumber(std::string& line, long long value)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    line.append(digits, result.ptr);
}

// The seconds since the previous line as "%5.3f", in integer arithmetic so the locale cannot matter.
void appendInterval(std::string& line, uint32_t ms)
{
    std::string field;
    appendNumber(field, ms / 1000);
    field += '.';
    const uint32_t fraction = ms % 1000;
    field += char('0' + fraction / 100);
    field += char('0' + fraction / 10 % 10);
    field += char('0' + fraction % 10);
    if (field.size() < 5)
        line.append(5 - field.size(), ' ');
    line += field;
}

bool beginsWithExactlyThree(const char* format, char c)
{
    return format[0] == c && format[1] == c && format[2] == c && format[3] != c;
}

}

void traceLogV(const char* format, va_list args)
{
    const uint32_t now = timeGetTime();
    if (!enabled.load(std::memory_order_relaxed) || !format)
        return;
    LogFile file(openExistingLog());
    if (file.fd() < 0 || !isOwnRegularFile(file.fd()))
        return;

    const bool enter = beginsWithExactlyThree(format, '>');
    if (beginsWithExactlyThree(format, '<') && depth > 0)
        --depth;

    try {
        GStringA message;
        message.formatV(format, args);

        std::string line;
        line.reserve(size_t(message.length()) + 64 + 3 * size_t(depth));
        appendNumber(line, ::getpid());
        line += '-';
        appendNumber(line, ::gettid());
        line += ' ';

        std::lock_guard lock(lineMutex);
        FlockHold fileLock(file.fd());
        if (!fileLock.locked())
            return;
        if (wroteLine) {
            // A thread that waited for the lock may have noted its time before the previous line's.
            const int32_t elapsed = int32_t(now - previousLineMs);
            appendInterval(line, uint32_t(elapsed > 0 ? elapsed : 0));
        } else {
            line.append(5, ' ');
        }
        line += ' ';
        previousLineMs = now;
        wroteLine = true;
        if (depth > 0)
            line.append(3 * size_t(depth) + 1, ' ');
        line.append(message.text(), size_t(message.length()));
        line += '\n';
        writeAll(file.fd(), line.data(), line.size());
    } catch (const std::bad_alloc&) {
        return;
    }

    if (enter)
        ++depth;
}

void traceLog(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    traceLogV(format, args);
    va_end(args);
}

void setTraceEnabled(bool on)
{
    enabled.store(on, std::memory_order_relaxed);
}

bool isTraceEnabled()
{
    return enabled.load(std::memory_order_relaxed);
}

std::string traceLogPath()
{
    std::lock_guard lock(pathMutex);
    if (logPath.empty())
        logPath = defaultLogPath();
    return logPath;
}

void setTraceLogPath(const std::string& path)
{
    std::lock_guard lock(pathMutex);
    logPath = path.empty() ? defaultLogPath() : path;
}
