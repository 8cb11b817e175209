#include "io/GArchive.h"

#include "io/GReporter.h"
#include "platform/win32/FileTimes.h"
#include "platform/posix/PosixFile.h"
#include "platform/win32/Clock.h"
#include "platform/win32/CodePage.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <minizip/unzip.h>
#include <new>
#include <string>
#include <string_view>
#include <vector>
#include <zlib.h>

namespace {

constexpr unsigned kGzipChunk = 16384;
constexpr unsigned kUnzipChunk = 8192;
constexpr unsigned kEntryNameBuffer = 256;

std::atomic<GUnpackHook> unpackHook{nullptr};
std::atomic<void*> unpackHookContext{nullptr};

void callUnpackHook(const wchar_t* source)
{
    if (const GUnpackHook hook = unpackHook.load())
        hook(unpackHookContext.load(), source);
}

std::string toPath(const wchar_t* path)
{
    return path ? wideToCodePage(CP_ACP, path) : std::string();
}

GString wideOf(const std::string& text)
{
    return GString(codePageToWide(CP_ACP, text).c_str());
}

// Close failures count as failures but are not worth a message.
void reportUnzipError(GReporter* reporter, const char* text)
{
    if (std::strstr(text, "failed") && std::strstr(text, "close"))
        return;
    reportError(reporter, L"Unzip-Error: %s\n", wideOf(text).text());
}

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Both separators count; the paths this code writes use '/'.
std::string withSlashes(std::string path)
{
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    return path;
}

// Absolute names, drive letters and ".." components would place an entry outside the target folder.
bool isUnsafeEntryName(std::string_view name)
{
    if (name.empty() || isSeparator(name[0]))
        return true;
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return true;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !isSeparator(name[end]))
            ++end;
        if (name.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

// Makes folder + '/' + relative and every folder between; relative uses '/'. Folders that already exist
// are fine; a missing parent gives up.
bool makeDirectoriesBelow(const std::string& folder, std::string relative)
{
    while (!relative.empty() && relative.back() == '/')
        relative.pop_back();
    if (relative.empty())
        return true;
    const std::string whole = folder + "/" + relative;
    if (makeDirectory(whole) == 0)
        return true;
    for (size_t i = 0; i <= relative.size(); ++i) {
        if (i < relative.size() && relative[i] != '/')
            continue;
        const int err = makeDirectory(folder + "/" + relative.substr(0, i));
        if (err == ENOENT)
            return false;
    }
    return isDirectoryPath(whole);
}

// The target folder itself, with each missing ancestor.
bool makeFolder(const std::string& folder)
{
    if (isDirectoryPath(folder))
        return true;
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i < folder.size() && folder[i] != '/')
            continue;
        const int err = makeDirectory(folder.substr(0, i));
        if (err != 0 && err != EEXIST)
            return false;
    }
    return isDirectoryPath(folder);
}

// DOS times are local times.
FILETIME entryTime(const unz_file_info64& info)
{
    std::tm local{};
    local.tm_sec = int(info.tmu_date.tm_sec);
    local.tm_min = int(info.tmu_date.tm_min);
    local.tm_hour = int(info.tmu_date.tm_hour);
    local.tm_mday = int(info.tmu_date.tm_mday);
    local.tm_mon = int(info.tmu_date.tm_mon);
    local.tm_year = int(info.tmu_date.tm_year) - 1900;
    local.tm_isdst = -1;
    return fileTimeFromUnix(int64_t(std::mktime(&local)));
}

int extractCurrentEntry(unzFile zip, const std::string& folder)
{
    unz_file_info64 info{};
    char rawName[kEntryNameBuffer + 1] = {};
    int err = unzGetCurrentFileInfo64(zip, &info, rawName, kEntryNameBuffer, nullptr, 0, nullptr, 0);
    if (err != UNZ_OK)
        return err;
    // A name cut to fit the buffer is not the entry's name: leave it out rather than write elsewhere.
    if (info.size_filename >= kEntryNameBuffer)
        return UNZ_OK;
    // Names are in the ANSI code page; the round trip through wide text replaces invalid sequences.
    const std::string name = wideToCodePage(CP_ACP, codePageToWide(CP_ACP, rawName));
    if (isUnsafeEntryName(name))
        return UNZ_OK;
    const std::string relative = withSlashes(name);
    const std::string target = folder + "/" + relative;
    const FILETIME time = entryTime(info);

    FILETIME stored;
    if (pathExists(target) && readCreationTimeAttribute(target.c_str(), &stored) &&
        fileTimeToUInt64(stored) == fileTimeToUInt64(time)) {
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        setFileAccessAndWriteTimes(target.c_str(), nullptr, &now);
        return UNZ_OK;
    }

    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kUnzipChunk]);
    if (!buffer)
        return UNZ_INTERNALERROR;

    if (relative.back() == '/') {
        makeDirectoriesBelow(folder, relative);
        return err;
    }

    err = unzOpenCurrentFile(zip);
    PosixFile out;
    if (err == UNZ_OK) {
        // Links are never followed, so a link in the folder cannot redirect an entry elsewhere.
        if (!out.createWrite(target, false)) {
            const size_t slash = relative.find_last_of('/');
            if (slash != std::string::npos && makeDirectoriesBelow(folder, relative.substr(0, slash)))
                out.createWrite(target, false);
        }
    }
    if (out.isOpen()) {
        int got;
        do {
            got = unzReadCurrentFile(zip, buffer.get(), kUnzipChunk);
            if (got < 0) {
                err = got;
                break;
            }
            if (got > 0 && out.write(buffer.get(), size_t(got)) != size_t(got)) {
                err = UNZ_ERRNO;
                break;
            }
        } while (got > 0);
        if (!out.close() && err == UNZ_OK)
            err = UNZ_ERRNO;
        // The creation time marks a complete extraction; a file system without attributes just keeps
        // its own times.
        if (err == UNZ_OK)
            writeCreationTimeAttribute(target.c_str(), time);
    }
    if (err == UNZ_OK)
        return unzCloseCurrentFile(zip);
    unzCloseCurrentFile(zip);
    return err;
}

}

void setUnpackHook(GUnpackHook hook, void* context)
{
    unpackHookContext.store(context);
    unpackHook.store(hook);
}

int gunzipFile(const wchar_t* source, const wchar_t* target, GReporter* reporter)
{
    callUnpackHook(source);
    gzFile in = gzopen(toPath(source).c_str(), "rb");
    if (!in) {
        reportError(reporter, L"gzip uncompress: can't gzopen %s", source ? source : L"");
        return -1;
    }
    // The data goes to a new file beside target that replaces it only when everything worked.
    const std::string targetPath = toPath(target);
    std::string tempPath;
    PosixFile out;
    auto openError = [&](int err) {
        reportError(reporter, L"gzip OpenError for %s \n%s", target ? target : L"",
                    wideOf(errnoText(err)).text());
        return -3;
    };
    if (targetPath.empty() || !out.createTempBeside(targetPath, tempPath)) {
        const int err = targetPath.empty() ? ENOENT : out.error();
        gzclose(in);
        return openError(err);
    }

    bool failed = false;
    std::vector<unsigned char> buffer(kGzipChunk);
    for (;;) {
        const int got = gzread(in, buffer.data(), kGzipChunk);
        if (got < 0) {
            int code = 0;
            reportUnzipError(reporter, gzerror(in, &code));
            failed = true;
            break;
        }
        if (got == 0)
            break;
        if (out.write(buffer.data(), size_t(got)) != size_t(got)) {
            reportUnzipError(reporter, "failed fwrite");
            failed = true;
            break;
        }
    }
    if (!out.close()) {
        reportUnzipError(reporter, "failed fclose");
        failed = true;
    }
    if (gzclose(in) != Z_OK) {
        reportUnzipError(reporter, "failed gzclose");
        failed = true;
    }
    if (failed) {
        removePath(tempPath);
        return -1;
    }
    if (const int err = renamePath(tempPath, targetPath); err != 0) {
        removePath(tempPath);
        return openError(err);
    }
    return 0;
}

int unzipToFolder(const wchar_t* archive, const wchar_t* folder, GReporter* reporter)
{
    callUnpackHook(archive);
    zlib_filefunc64_def files;
    fill_fopen64_filefunc(&files);
    unzFile zip = unzOpen2_64(toPath(archive).c_str(), &files);
    if (!zip) {
        reportError(reporter, L"unzip OpenError for %s \n", archive ? archive : L"");
        return -1;
    }
    std::string base = withSlashes(toPath(folder));
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (base.empty() || !makeFolder(base)) {
        reportError(reporter, L"Error changing into %s, aborting with unzip file %s \n",
                    folder ? folder : L"", archive ? archive : L"");
        unzClose(zip);
        return -2;
    }
    if (base == "/")
        base.clear();  // entries go to "/" + name

    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip, &global) == UNZ_OK) {
        for (ZPOS64_T i = 0; i < global.number_entry; ++i) {
            if (extractCurrentEntry(zip, base) != UNZ_OK)
                break;
            if (i + 1 < global.number_entry && unzGoToNextFile(zip) != UNZ_OK)
                break;
        }
    }
    unzClose(zip);
    return 0;
}
