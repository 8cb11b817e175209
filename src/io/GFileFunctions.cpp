#include "io/GFileFunctions.h"

#include "platform/win32/CodePage.h"
#include "platform/win32/KnownFolders.h"

#include <cstdint>
#include <cwchar>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

using gfile::nativePath;
using gfile::isSeparator;

constexpr int32_t kCurrentDirectoryUnits = 2048;
constexpr int32_t kTempPathUnits = 260;

GString wideFromNative(const std::string& path)
{
    return stringFromUtf8(path);
}

struct MessageEntry {
    uint32_t code;
    const wchar_t* text;
};

constexpr MessageEntry kSystemMessages[] = {
    {0, L"The operation completed successfully."},
    {1, L"Incorrect function."},
    {2, L"The system cannot find the file specified."},
    {3, L"The system cannot find the path specified."},
    {4, L"The system cannot open the file."},
    {5, L"Access is denied."},
    {6, L"The handle is invalid."},
    {8, L"Not enough memory resources are available to process this command."},
    {14, L"Not enough memory resources are available to complete this operation."},
    {19, L"The media is write protected."},
    {32, L"The process cannot access the file because it is being used by another process."},
    {38, L"Reached the end of the file."},
    {50, L"The request is not supported."},
    {80, L"The file exists."},
    {87, L"The parameter is incorrect."},
    {109, L"The pipe has been ended."},
    {112, L"There is not enough space on the disk."},
    {145, L"The directory is not empty."},
    {170, L"The requested resource is in use."},
    {183, L"Cannot create a file when that file already exists."},
    {206, L"The filename or extension is too long."},
    {234, L"More data is available."},
    {267, L"The directory name is invalid."},
    {1460, L"This operation returned because the timeout period expired."},
    {1921, L"The name of the file cannot be resolved by the system."},
};

constexpr MessageEntry kHresultMessages[] = {
    {0x80004001u, L"Not implemented"},
    {0x80004002u, L"No such interface supported"},
    {0x80004003u, L"Invalid pointer"},
    {0x80004005u, L"Unspecified error"},
    {0x8000FFFFu, L"Catastrophic failure"},
};

const wchar_t* systemMessage(uint32_t code)
{
    // An HRESULT that wraps a Win32 code has the Win32 code's text.
    if ((code & 0xFFFF0000u) == 0x80070000u)
        code &= 0xFFFFu;
    for (const MessageEntry& entry : kSystemMessages) {
        if (entry.code == code)
            return entry.text;
    }
    for (const MessageEntry& entry : kHresultMessages) {
        if (entry.code == code)
            return entry.text;
    }
    return nullptr;
}

FILETIME fileTimeFromTimestamp(int64_t timestamp)
{
    constexpr int64_t kMaxMicroseconds = (INT64_MAX - kFileTimeUnixEpoch) / 10;
    if (timestamp > kMaxMicroseconds)
        timestamp = kMaxMicroseconds;
    const int64_t ticks = timestamp * 10 + kFileTimeUnixEpoch;
    return fileTimeFromUInt64(ticks < 0 ? 0 : uint64_t(ticks));
}

void appendSeparatorWhenMissing(GString& path)
{
    const int32_t length = path.length();
    if (length > 0 && !isSeparator(path.text()[length - 1]))
        path.appendChar(L'/');
}

// A component ".." in relative would step out of the folder it is joined to.
bool climbsUp(const wchar_t* relative)
{
    const wchar_t* start = relative;
    for (const wchar_t* p = relative;; ++p) {
        if (*p == 0 || isSeparator(*p)) {
            if (p - start == 2 && start[0] == L'.' && start[1] == L'.')
                return true;
            if (*p == 0)
                return false;
            start = p + 1;
        }
    }
}

}

std::string gfile::nativePath(const wchar_t* path)
{
    std::wstring wide(path ? path : L"");
    for (wchar_t& c : wide) {
        if (c == L'\\')
            c = L'/';
    }
    return stdWideToUtf8(wide);
}

bool formatMessageText(uint32_t code, GString& out, bool fromSystem)
{
    const wchar_t* text = fromSystem ? systemMessage(code) : nullptr;
    if (!text) {
        out.clear();
        return false;
    }
    out = text;
    int32_t length = out.length();
    if (length > 0 && out.text()[length - 1] == L'\n') {
        --length;
        if (length > 0 && out.text()[length - 1] == L'\r')
            --length;
        out.truncate(length);
    }
    return true;
}

bool isPlainFile(const wchar_t* path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!path || !getFileAttributeData(nativePath(path).c_str(), &data))
        return false;
    return (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_OFFLINE)) == 0;
}

bool isPlainFileWithError(const wchar_t* path, uint32_t* error, GString* text)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    uint32_t code = 0;
    GString message;
    if (!getFileAttributesWithError(path, &data, &code, &message)) {
        if (error)
            *error = code;
        if (text)
            text->takeOver(message);
        return false;
    }
    return (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_OFFLINE)) == 0;
}

bool getFileAttributesWithError(const wchar_t* path, WIN32_FILE_ATTRIBUTE_DATA* data, uint32_t* error,
                                GString* errorText)
{
    uint32_t code = ERROR_INVALID_PARAMETER;
    if (path && data && getFileAttributeData(nativePath(path).c_str(), data, &code))
        return true;
    if (error)
        *error = code;
    if (errorText)
        formatMessageText(code, *errorText, true);
    return false;
}

bool setFileCreationTime(const wchar_t* path, int64_t timestamp)
{
    if (!path)
        return false;
    const int fd = openExistingForUpdate(nativePath(path).c_str());
    if (fd < 0)
        return false;
    // The creation time goes first: when the file system refuses it, the file keeps all its times.
    bool done = writeCreationTimeAttribute(fd, fileTimeFromTimestamp(timestamp));
    if (done) {
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        done = setFileAccessAndWriteTimes(fd, &now, &now);
    }
    closeFileDescriptor(fd);
    return done;
}

bool createDirectory(GString& path)
{
    if (path.isEmpty())
        return false;
    appendSeparatorWhenMissing(path);
    const std::string native = nativePath(path.text());
    std::error_code ec;
    std::filesystem::create_directory(native, ec);
    // An existing folder counts; an existing file of that name does not.
    return std::filesystem::is_directory(native, ec);
}

bool isDirectory(GString& path)
{
    if (path.isEmpty())
        return false;
    appendSeparatorWhenMissing(path);
    std::error_code ec;
    return std::filesystem::is_directory(nativePath(path.text()), ec);
}

bool makePathBelow(const wchar_t* root, const wchar_t* relative, GString& out)
{
    if (!relative)
        relative = L"";
    if (isSeparator(*relative))
        ++relative;
    if (climbsUp(relative))
        return false;
    GString path(root);
    if (!isDirectory(path) && !createDirectory(path))
        return false;
    for (const wchar_t* p = relative; *p; ++p) {
        if (isSeparator(*p)) {
            path.appendChar(L'/');
            if (!createDirectory(path))
                return false;
        } else {
            path.appendChar(*p);
        }
    }
    out.takeOver(path);
    return true;
}

bool removeFile(const wchar_t* path)
{
    if (!path || !*path)
        return false;
    const std::string native = nativePath(path);
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(native, ec)))
        return false;
    return std::filesystem::remove(native, ec);
}

bool getCurrentDirectory(GString& out)
{
    std::error_code ec;
    const std::filesystem::path current = std::filesystem::current_path(ec);
    if (ec)
        return false;
    GString text = wideFromNative(current.string());
    if (text.isEmpty() || text.length() >= kCurrentDirectoryUnits)
        return false;
    out.takeOver(text);
    return true;
}

bool getTempPath(GString& out)
{
    GString text = wideFromNative(knownFolderPath(KnownFolder::Temp));
    appendSeparatorWhenMissing(text);
    if (text.isEmpty() || text.length() >= kTempPathUnits)
        return false;
    out.takeOver(text);
    return true;
}

HRESULT getLocalAppDataLowPath(uint32_t flags, GString& out)
{
    const std::string path = knownFolderPath(KnownFolder::LocalAppDataLow);
    std::error_code ec;
    if (flags & KF_FLAG_CREATE) {
        std::filesystem::create_directories(path, ec);
        if (ec)
            return hresultFromErrno(ec.value());
    }
    if (!std::filesystem::is_directory(path, ec))
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    out = wideFromNative(path);
    return S_OK;
}

bool setFilePointer64(int fd, int64_t distance, uint32_t moveMethod, int64_t* newPosition)
{
    return setFilePosition(fd, distance, moveMethod, newPosition);
}
