// The file object's local copies: naming and compression detection, decompressed and extracted copies,
// the file to load inside an archive, URL files, temporary copies of streams and their deletion.

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <new>
#include <thread>

#include "io/GArchive.h"
#include "io/GFile.h"
#include "io/GFileFunctions.h"
#include "io/GFileType.h"
#include "io/GStream.h"
#include "io/GTextEncoding.h"
#include "platform/win32/CodePage.h"

namespace {

using gfile::nativePath;
using gfile::isSeparator;

namespace fs = std::filesystem;

// A URL file line holds at most this many characters.
constexpr int32_t kUrlFileLineUnits = 259;
constexpr auto kUnpackPollInterval = std::chrono::milliseconds(20);

GString lowerCase(const wchar_t* text)
{
    GString out;
    for (const wchar_t* p = text; p && *p; ++p)
        out.appendChar(static_cast<wchar_t>(std::towlower(static_cast<wint_t>(*p))));
    return out;
}

// The lower-case extension without its dot, and where its dot stands (-1 without one).
GString extensionOf(const wchar_t* name, int32_t& dot)
{
    const wchar_t* found = findExtension(name);
    dot = found ? static_cast<int32_t>(found - name) : -1;
    return found ? lowerCase(found + 1) : GString();
}

wchar_t foldCase(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// '*' matches any run, '?' one character; ASCII letters match either case.
bool matchesPattern(const wchar_t* pattern, const wchar_t* name)
{
    if (!*pattern)
        return !*name;
    if (*pattern == L'*') {
        for (const wchar_t* rest = name;; ++rest) {
            if (matchesPattern(pattern + 1, rest))
                return true;
            if (!*rest)
                return false;
        }
    }
    if (!*name)
        return false;
    if (*pattern != L'?' && foldCase(*pattern) != foldCase(*name))
        return false;
    return matchesPattern(pattern + 1, name + 1);
}

// The length of "~" + id + "/" when path lies in a session's folder of the cache root (FileCache::sessionFolder),
// else 0.
int32_t sessionPartLength(const GString& path, const GString& root)
{
    if (root.isEmpty() || !wideStartsWith(path.text(), root.text()) || path.length() <= root.length() ||
        path.text()[root.length()] != L'~')
        return 0;
    const int32_t slash = path.findChar(L'/', root.length());
    return slash > 0 ? slash - root.length() + 1 : 0;
}

// True when path, once resolved, lies inside folder.
bool isInsideFolder(const GString& path, const GString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::absolute(nativePath(path.text()), ec), ec);
    const fs::path f = fs::weakly_canonical(fs::absolute(nativePath(folder.text()), ec), ec);
    auto pi = p.begin();
    for (auto fi = f.begin(); fi != f.end(); ++fi) {
        if (fi->empty())
            continue;
        if (pi == p.end() || *pi != *fi)
            return false;
        ++pi;
    }
    return true;
}

void appendFolderSeparator(GString& path)
{
    const int32_t length = path.length();
    if (length == 0 || !isSeparator(path.text()[length - 1]))
        path.appendChar(L'/');
}

}  // namespace

int32_t GFile::classifyName(const wchar_t* name)
{
    GCriticalSectionLock hold(lock_);
    contentName = name;
    detectionExtension.clear();
    int32_t dot = -1;
    const GString extension = extensionOf(contentName.text(), dot);
    if (dot < 0)
        return 0;
    if (extension.equalsText(L"z") || extension.equalsText(L"gz")) {
        compressed = 1;
        const GString inner = contentName.substring(0, dot);
        type = fileTypeFromName(inner.text());
        // The readers decompress the VRML and X3D encodings themselves.
        if (type != 0 && (type < fileTypeCode(GFileType::Vrml) || type > fileTypeCode(GFileType::X3dBinary)))
            contentName = inner;
    } else if (extension.equalsText(L"wgz") || extension.equalsText(L"wrz")) {
        compressed = 1;
    } else if (extension.equalsText(L"zip") || extension.equalsText(L"kmz")) {
        compressed = 1;
        type = url.isEmpty() ? 0 : fileTypeFromName(url.text());
    } else {
        compressed = 0;
    }
    detectionExtension = extension;
    return 0;
}

int32_t GFile::makeLocalCopy(const wchar_t* source, GString& contentNameOut, int32_t& kindOut, int32_t& typeOut)
{
    const GString sourceText(source);
    GString path;
    int32_t kind = kLocalCopyNone;
    bool isArchive = false;
    GReporter* messages = nullptr;
    lock();
    // Another thread's unpacking of this file ends first; the lock is let go meanwhile.
    while (unpacking) {
        unlock();
        std::this_thread::sleep_for(kUnpackPollInterval);
        lock();
    }
    const int32_t planned = planLocalCopy(sourceText, path, kind, isArchive, typeOut);
    if (planned > 0) {
        unpacking = 1;
        messages = reporter();
    }
    unlock();
    if (planned <= 0)
        return planned;

    int32_t result;
    if (isArchive) {
        GString folder(path);
        createDirectory(folder);
        result = unzipToFolder(sourceText.text(), path.text(), messages);
    } else {
        result = gunzipFile(sourceText.text(), path.text(), messages);
    }

    lock();
    unpacking = 0;
    rememberOwnCopy(path);
    unlock();
    contentNameOut = path;
    kindOut = kind;
    return result;
}

int32_t GFile::planLocalCopy(const GString& sourceText, GString& path, int32_t& kind, bool& isArchive,
                             int32_t& typeOut)
{
    if (sourceText.isEmpty())
        return 0;
    if (!mayOpen(sourceText.text()))
        return -1;

    int32_t dot = -1;
    const GString extension = extensionOf(sourceText.text(), dot);
    GString name = sourceText;
    if (extension.equalsText(L"z") || extension.equalsText(L"gz")) {
        name = sourceText.substring(0, dot);
    } else if (extension.equalsText(L"wgz") || extension.equalsText(L"wrz")) {
        name = sourceText.substring(0, dot);
        name.append(L".wrl");
    } else {
        PosixFile file;
        unsigned char head[20];
        if (!file.openRead(nativePath(sourceText.text())) || file.read(head, sizeof head) != 20)
            return 0;
        if (std::equal(head, head + 5, "#VRML")) {
            typeOut = fileTypeCode(GFileType::Vrml);
            return 0;
        }
        if (head[0] == 'P' && head[1] == 'K' && head[2] == 3 && head[3] == 4) {
            isArchive = true;
            typeOut = extension.equalsText(L"kmz") ? fileTypeCode(GFileType::Kmz) : fileTypeCode(GFileType::Zip);
        } else if (!(head[0] == 0x1F && head[1] == 0x8B)) {
            return 0;
        }
    }
    if (!isPlainFile(sourceText.text()))
        return 0;

    const GString root = cacheRootFolder();
    GString relative;
    if (isArchive) {
        GString directory;
        urlDirectory(name.text(), directory);
        if (isInsideFolder(directory, root))
            relative = directory.mid(root.length());
        else
            cacheNameForUrl(directory.text(), relative);
    } else if (const int32_t session = sessionPartLength(name, root); session > 0) {
        // A session's file is unpacked inside that session's folder, which goes with the session.
        GString rest;
        cacheNameForUrl(name.mid(root.length() + session).text(), rest);
        relative = name.substring(root.length(), session);
        relative.appendString(rest);
    } else {
        cacheNameForUrl(name.text(), relative);
    }

    if (!root.isEmpty()) {
        kind = kLocalCopyCacheFile;
        if (!isInsideFolder(name, root) || name.equals(sourceText)) {
            // makePathBelow refuses names that climb out of the root: nothing is written outside it.
            if (!makePathBelow(root.text(), relative.text(), path))
                return -1;
        } else {
            path = name;
        }
    } else {
        kind = kLocalCopyTempFile;
        GString temp;
        if (!getTempPath(temp) || !makePathBelow(temp.text(), relative.text(), path))
            return -1;
    }
    // The folder keeps its separator so that the archive lookup stays inside it.
    if (isArchive)
        appendFolderSeparator(path);
    return 1;
}

int32_t GFile::openArchiveIndex(int32_t archiveType)
{
    GCriticalSectionLock hold(lock_);
    GString found;
    if (archiveType == fileTypeCode(GFileType::Zip)) {
        int32_t separator = std::max(archiveFolder.reverseFindChar(L'/'), archiveFolder.reverseFindChar(L'\\'));
        if (separator >= 0)
            archiveFolder.truncate(separator + 1);
        const wchar_t* const patterns[] = {L"index.*", L"*.wrl", L"*.x3db", L"*.x3d"};
        bool matched = !fragment.isEmpty() && findFileInFolder(fragment.text(), archiveFolder.text(), found);
        for (const wchar_t* pattern : patterns) {
            if (matched)
                break;
            matched = findFileInFolder(pattern, archiveFolder.text(), found);
        }
        if (!matched)
            return -1;
        type = 0;
        setLocalPath(found.text(), previousLocalCopyKind, false);
        url.clear();
        contentType.clear();
        fragment.clear();
        localCopyValid = 1;
        return 1;
    }
    if (archiveType == fileTypeCode(GFileType::Kmz)) {
        const bool inFolder = fragment.isEmpty() ? findFileInFolder(L"*.kml", archiveFolder.text(), found)
                                                 : findFileInFolder(fragment.text(), archiveFolder.text(), found);
        if (inFolder) {
            type = 0;
            setLocalPath(found.text(), previousLocalCopyKind, true);
            url.clear();
            remoteBaseUrl.clear();
            contentType.clear();
            fragment.clear();
            localCopyValid = 1;
            return 1;
        }
        if (findFileInFolder(L"*.kml", contentName.text(), found)) {
            type = 0;
            setLocalPath(found.text(), previousLocalCopyKind, true);
            url.clear();
            remoteBaseUrl.clear();
            localCopyValid = 1;
            return 1;
        }
        return -1;
    }
    return 0;
}

bool findFileInFolder(const wchar_t* pattern, const wchar_t* folder, GString& out)
{
    if (!pattern || !*pattern || !folder || !*folder)
        return false;
    GString base(folder);
    appendFolderSeparator(base);
    out = base;
    out.append(pattern);
    std::error_code ec;
    if (!std::wcschr(pattern, L'*'))
        return fs::exists(nativePath(out.text()), ec) && !fs::is_directory(nativePath(out.text()), ec);

    // The first name in order, so that the choice does not depend on the directory's order.
    GString best;
    for (const fs::directory_entry& entry : fs::directory_iterator(nativePath(base.text()), ec)) {
        if (entry.is_directory(ec))
            continue;
        const GString name = stringFromUtf8(entry.path().filename().string());
        if (matchesPattern(pattern, name.text()) && (best.isEmpty() || name.compare(best) < 0))
            best = name;
    }
    if (best.isEmpty())
        return false;
    out = base;
    out.appendString(best);
    return true;
}

int32_t readUrlFile(GFile& file, const wchar_t* path)
{
    if (!path || !*path || !file.mayOpen(path))
        return -1;
    std::unique_ptr<uint8_t[]> bytes;
    int64_t count = 0;
    if (FAILED(readWholeFile(path, bytes, count)))
        return -1;
    const GString text = stringFromUtf8(reinterpret_cast<const char*>(bytes.get()), static_cast<int32_t>(count));

    file.lock();
    bool found = false;
    const wchar_t* cursor = text.text();
    while (cursor && *cursor) {
        const wchar_t* end = std::wcschr(cursor, L'\n');
        const int32_t lineLength = end ? static_cast<int32_t>(end - cursor) : wideLength(cursor);
        GString line(cursor, std::min(lineLength, kUrlFileLineUnits));
        cursor = end ? end + 1 : nullptr;
        if (line.endsWith(L"\r"))
            line.truncate(line.length() - 1);

        const wchar_t* p = line.text();
        while (*p == L' ' || *p == L'\t')
            ++p;
        if (!*p)
            continue;
        const wchar_t* keyEnd = p;
        while (*keyEnd && *keyEnd != L' ' && *keyEnd != L'\t')
            ++keyEnd;
        const GString key(p, static_cast<int32_t>(keyEnd - p));
        const wchar_t* valueStart = *keyEnd ? keyEnd + 1 : keyEnd;
        while (*valueStart == L'\t')
            ++valueStart;
        const wchar_t* valueEnd = valueStart;
        while (*valueEnd && *valueEnd != L'\t')
            ++valueEnd;
        const GString value(valueStart, static_cast<int32_t>(valueEnd - valueStart));

        if (key.equalsText(L"end"))
            break;
        if (key.equalsText(L"url")) {
            if (!value.isEmpty()) {
                file.setUrl(value.text());
                found = true;
            }
        } else if (key.equalsText(L"file")) {
            if (value.isEmpty())
                continue;
            if (file.url.isEmpty()) {
                if (file.mayOpen(value.text())) {
                    file.setLocalPath(value.text(), kLocalCopyNamedFile, true);
                    found = true;
                }
            } else {
                if (isPlainFile(value.text()) && file.mayOpen(value.text())) {
                    file.setLocalPath(value.text(), kLocalCopyNamedFile, true);
                    file.local = 1;
                }
                found = true;
            }
        } else if (key.equalsText(L"title")) {
            file.title = value;
        } else if (key.equalsText(L"contentType")) {
            file.contentType = value;
        } else if (key.equalsText(L"size")) {
            file.size = std::wcstoll(value.text(), nullptr, 10);
        } else if (key.equalsText(L"lastModified")) {
            file.lastModified = static_cast<int32_t>(std::wcstol(value.text(), nullptr, 10));
        } else if (key.equalsText(L"expires")) {
            file.expires = static_cast<int32_t>(std::wcstol(value.text(), nullptr, 10));
        }
    }
    file.unlock();
    return found ? 1 : -1;
}

HRESULT GFile::makeTempCopy(IStream* source)
{
    if (!source)
        return E_POINTER;
    GString path;
    if (!makeTempFileName(path))
        return E_FAIL;
    GCriticalSectionLock hold(lock_);
    setLocalPath(path.text(), kLocalCopyTempFile, false);
    rememberOwnCopy(path);
    return saveStreamToFile(source, path.text());
}

int32_t GFile::deleteLocalCopy()
{
    GCriticalSectionLock hold(lock_);
    const int32_t kind = localCopyKind;
    if (kind != kLocalCopyTempFile && kind != kLocalCopyCacheFile && kind != kLocalCopySystemDownload)
        return 0;
    if (!cacheFileName.isEmpty() && !cacheFileName.equals(localPath)) {
        removeFile(cacheFileName.text());
        cacheFileName.clear();
    }
    const bool deleted = removeFile(localPath.text());
    localCopyKind = kLocalCopyNone;
    localCopyValid = 0;
    if (!deleted)
        return 0;
    return kind == kLocalCopyCacheFile ? 2 : 1;
}

int32_t deleteTempFileOfKind(int32_t kind, const wchar_t* path)
{
    if (kind < kLocalCopyTempFile || kind > kLocalCopySystemDownload || !removeFile(path))
        return 0;
    return kind == kLocalCopyCacheFile ? 2 : 1;
}

HRESULT readWholeFile(const wchar_t* path, std::unique_ptr<uint8_t[]>& buffer, int64_t& count)
{
    PosixFile file;
    if (!path || !file.openRead(nativePath(path)))
        return E_FAIL;
    const int64_t size = file.size();
    if (size < 0)
        return E_FAIL;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[static_cast<size_t>(size) + 1]);
    if (!bytes)
        return E_OUTOFMEMORY;
    int64_t total = 0;
    while (total < size) {
        const int64_t read = file.read(bytes.get() + total, static_cast<size_t>(size - total));
        if (read <= 0)
            return E_FAIL;
        total += read;
    }
    bytes[static_cast<size_t>(size)] = 0;
    buffer = std::move(bytes);
    count = size;
    return S_OK;
}

uint8_t* md5OfBuffer(const uint8_t* bytes, uint32_t count, uint8_t* out)
{
    // Per thread: several sessions may ask at once.
    thread_local uint8_t shared[16];
    uint8_t* digest = out ? out : shared;
    MD5Context context;
    MD5Init(&context);
    MD5Update(&context, bytes, count);
    MD5Final(digest, &context);
    return digest;
}
