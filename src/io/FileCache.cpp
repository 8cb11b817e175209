#include "io/FileCache.h"

#include "base/GCriticalSection.h"
#include "base/GFileTime.h"
#include "io/GFileFunctions.h"
#include "io/GFileInfo.h"
#include "io/GTextEncoding.h"
#include "io/GUrl.h"
#include "platform/win32/FileTimes.h"
#include "platform/posix/PosixFile.h"
#include "platform/win32/Clock.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/KnownFolders.h"

#include <Poco/Runnable.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using gfile::nativePath;
using gfile::isSeparator;

constexpr size_t kMaxNameBytes = 255;
constexpr int32_t kMaxKeptExtensionUnits = 16;
constexpr size_t kCopyChunk = 1 << 16;

int64_t now()
{
    FILETIME time{};
    GetSystemTimeAsFileTime(&time);
    return timestampFromFileTime(time);
}

int32_t utf8Bytes(wchar_t c)
{
    const uint32_t u = uint32_t(c);
    return u < 0x80 ? 1 : u < 0x800 ? 2 : u < 0x10000 ? 3 : 4;
}

// The absolute form with symbolic links of the existing part resolved and no trailing separator.
std::string canonicalForm(const std::string& path)
{
    std::error_code ec;
    fs::path result = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec)
        return {};
    std::string text = result.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// Where a path's entry lies: a folder path (ending with '/') is resolved whole; for any other path
// only its folder is, so that a link names itself and not what it points at.
std::string entryForm(const std::string& path)
{
    const fs::path entry = fs::path(path).lexically_normal();
    const std::string name = entry.filename().string();
    if (path.back() == '/' || name.empty() || name == "." || name == "..")
        return canonicalForm(path);
    const std::string folder = canonicalForm(entry.parent_path().empty() ? "." : entry.parent_path().string());
    return folder.empty() ? folder : (folder == "/" ? folder : folder + "/") + name;
}

bool isSameOrBelow(const std::string& path, const std::string& folder)
{
    if (path.empty() || folder.empty())
        return false;
    if (folder == "/")
        return true;
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

// Folders whose contents the cache's deletions could ruin: system trees (with everything below them),
// and the shared top folders and user folders themselves (with every folder above them).
bool isRefusedFolder(const std::string& form)
{
    if (form.empty())
        return true;
    static const char* const kSystemTrees[] = {"/bin", "/boot", "/dev",  "/etc", "/lib", "/lib32",
                                               "/lib64", "/libx32", "/proc", "/sbin", "/sys", "/usr"};
    for (const char* tree : kSystemTrees) {
        if (isSameOrBelow(form, tree))
            return true;
    }
    std::vector<std::string> kept = {"/home", "/media", "/mnt", "/opt", "/root", "/run",
                                     "/srv",  "/tmp",   "/var", "/var/tmp"};
    kept.push_back(knownFolderPath(KnownFolder::Profile));
    kept.push_back(knownFolderPath(KnownFolder::Temp));
    for (const std::string& folder : kept) {
        const std::string canonical = canonicalForm(folder);
        if (isSameOrBelow(folder, form) || (!canonical.empty() && isSameOrBelow(canonical, form)))
            return true;
    }
    return false;
}

// The files this process stored, by path for lookups and by resource time for the clean-up. Both orders
// are kept up to date on each change, so a store costs a hashed lookup and one ordered insertion.
class CacheIndex {
public:
    struct Stored {
        std::wstring path;
        int64_t size = 0;
    };

    // Every member below is used under lock.
    GCriticalSection lock;

    // Records path's copy (the later time wins for a known path); answers the bytes the index grew by.
    int64_t record(const std::wstring& path, int64_t time, int64_t size)
    {
        auto [it, fresh] = byPath_.try_emplace(path);
        Entry& entry = it->second;
        if (fresh) {
            entry = {time, size, nextOrder_++};
            byAge_.emplace(Age{time, entry.order}, &it->first);
            return size;
        }
        if (time > entry.time) {
            byAge_.erase(Age{entry.time, entry.order});
            entry.time = time;
            byAge_.emplace(Age{time, entry.order}, &it->first);
        }
        const int64_t added = size - entry.size;
        entry.size = size;
        return added;
    }

    bool find(const std::wstring& path, int64_t* time, int64_t* size) const
    {
        const auto it = byPath_.find(path);
        if (it == byPath_.end())
            return false;
        if (time)
            *time = it->second.time;
        if (size)
            *size = it->second.size;
        return true;
    }

    size_t count() const { return byPath_.size(); }

    // Forgets every entry whose path begins with prefix; answers their bytes.
    int64_t forgetBelow(const std::wstring& prefix)
    {
        int64_t bytes = 0;
        for (auto it = byPath_.begin(); it != byPath_.end();) {
            if (it->first.compare(0, prefix.size(), prefix) != 0) {
                ++it;
                continue;
            }
            bytes += it->second.size;
            byAge_.erase(Age{it->second.time, it->second.order});
            it = byPath_.erase(it);
        }
        return bytes;
    }

    // Takes the oldest entries out until they hold toFree bytes (all of them when toFree <= 0).
    std::vector<Stored> takeOldest(int64_t toFree)
    {
        std::vector<Stored> taken;
        int64_t bytes = 0;
        while (!byAge_.empty() && (toFree <= 0 || bytes < toFree)) {
            const auto oldest = byAge_.begin();
            const auto entry = byPath_.find(*oldest->second);
            bytes += entry->second.size;
            taken.push_back({entry->first, entry->second.size});
            byAge_.erase(oldest);
            byPath_.erase(entry);
        }
        return taken;
    }

private:
    struct Entry {
        int64_t time = 0;
        int64_t size = 0;
        uint64_t order = 0;
    };
    // Equal times keep the order they were stored in.
    using Age = std::pair<int64_t, uint64_t>;

    std::unordered_map<std::wstring, Entry> byPath_;
    // Points at byPath_'s keys, whose nodes stay where they are while they exist.
    std::map<Age, const std::wstring*> byAge_;
    uint64_t nextOrder_ = 0;
};

// Calls the test hook, when one is set, for one step on path; its answer (an errno value or 0).
int runFileHook(FileCache::FileStep step, const std::string& path);

// Deletes indexed files, oldest resource time first, until toFree bytes are gone (all of them when
// toFree is 0) or the process stops. The index lock is held only to take the files out of the index,
// never across a deletion, so lookups and stores go on meanwhile.
class DeleteFilesThread : public Poco::Runnable {
public:
    DeleteFilesThread(CacheIndex& index, std::atomic<bool>& busy, const std::atomic<bool>& stop,
                      std::atomic<int64_t>& total, int64_t toFree)
        : index_(index), busy_(busy), stop_(stop), total_(total), toFree_(toFree)
    {
    }

    void run() override
    {
        busy_ = true;
        std::vector<CacheIndex::Stored> taken;
        {
            GCriticalSectionLock locked(index_.lock);
            taken = index_.takeOldest(toFree_);
        }
        int64_t freed = 0;
        for (const CacheIndex::Stored& file : taken) {
            // Out of the index, the bytes are no longer this process's, deleted or not.
            freed += file.size;
            if (stop_)
                continue;
            {
                // Stored again since it was taken: the file on disk is the new copy.
                GCriticalSectionLock locked(index_.lock);
                if (index_.find(file.path, nullptr, nullptr))
                    continue;
            }
            const std::string native = stdWideToUtf8(file.path);
            runFileHook(FileCache::FileStep::Delete, native);
            removeFile(file.path.c_str());
        }
        total_ -= freed;
        busy_ = false;
    }

private:
    CacheIndex& index_;
    std::atomic<bool>& busy_;
    const std::atomic<bool>& stop_;
    std::atomic<int64_t>& total_;
    int64_t toFree_;
};

struct CacheState {
    CacheState() : referenceTime(now()) {}

    ~CacheState()
    {
        stop = true;
        std::lock_guard<std::mutex> guard(threadMutex);
        if (deletionThread.joinable())
            deletionThread.join();
    }

    GString folder() const
    {
        std::lock_guard<std::mutex> guard(folderMutex);
        return cacheFolder;
    }

    std::atomic<bool> cachingEnabled{true};
    std::atomic<bool> storingEnabled{true};
    // The folder is set at start-up and read by every thread that maps a name; a leaf lock keeps the
    // text whole.
    mutable std::mutex folderMutex;
    GString cacheFolder;
    GString driveRoot;
    std::atomic<int32_t> folderValid{0};
    std::atomic<int64_t> referenceTime;
    std::atomic<int64_t> minimumFreeSpace{FileCache::kDefaultMinimumFreeSpace};
    std::atomic<int64_t> maximumSize{FileCache::kDefaultMaximumSize};
    std::atomic<int64_t> bytesSinceCleanUp{0};
    std::atomic<int64_t> bytesTotal{0};
    std::atomic<int64_t> lastCleanUp{0};
    std::atomic<bool> busy{false};
    std::atomic<bool> stop{false};
    CacheIndex index;
    std::mutex threadMutex;
    std::thread deletionThread;
    // The resolved forms of the folders names are mapped below (the cache's and the sessions'), by their
    // native path: the cache makes those folders and they stay what they are until removed, so each is
    // resolved once, not for every name. A leaf lock; emptied when full.
    std::mutex formMutex;
    std::unordered_map<std::string, std::string> folderForms;
    // A leaf lock: the hook is copied out under it and called without it.
    std::mutex hookMutex;
    FileCache::FileHook hook = nullptr;
    void* hookContext = nullptr;
};

CacheState& cache()
{
    static CacheState state;
    return state;
}

// The cache exists from start-up, so its reference time is the time the process began.
const bool g_cacheBuilt = (cache(), true);

// Replaces every component of dots only, which would climb or stay, by as many '_'.
void neutraliseDotComponents(GString& name)
{
    const int32_t length = name.length();
    if (length == 0)
        return;
    wchar_t* units = name.getBuffer(0);
    int32_t start = 0;
    for (int32_t i = 0; i <= length; ++i) {
        if (i < length && !isSeparator(units[i]))
            continue;
        bool dotsOnly = i > start;
        for (int32_t k = start; k < i && dotsOnly; ++k)
            dotsOnly = units[k] == L'.';
        if (dotsOnly) {
            for (int32_t k = start; k < i; ++k)
                units[k] = L'_';
        }
        start = i + 1;
    }
}

GString urlHash(const wchar_t* url)
{
    GString key(url ? url : L"");
    const int32_t hash = key.reverseFindChar(L'#');
    if (hash >= 0)
        key.truncate(hash);
    const std::string bytes = stringToUtf8(key);
    MD5Context context;
    MD5Init(&context);
    MD5Update(&context, reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
    uint8_t digest[16];
    MD5Final(digest, &context);
    GString text;
    text.format(L"%02x%02x%02x%02x%02x%02x%02x%02x", digest[0], digest[1], digest[2], digest[3], digest[4],
                digest[5], digest[6], digest[7]);
    return text;
}

// The one mapping from a URL to its path below folder (the cache folder or a session folder in it). path
// and relative (the name below the folder, without leading separators) are set only when the path lies
// inside the folder and the folder inside the accepted cache folder.
constexpr size_t kFolderForms = 256;

std::string folderForm(const std::string& native)
{
    CacheState& state = cache();
    {
        const std::lock_guard<std::mutex> guard(state.formMutex);
        if (const auto found = state.folderForms.find(native); found != state.folderForms.end())
            return found->second;
    }
    std::string form = canonicalForm(native);
    // A folder not made yet is resolved again when asked again: it may still be made as a link.
    std::error_code ec;
    if (!fs::is_directory(native, ec))
        return form;
    const std::lock_guard<std::mutex> guard(state.formMutex);
    if (state.folderForms.size() >= kFolderForms)
        state.folderForms.clear();
    state.folderForms.emplace(native, form);
    return form;
}

std::string folderForm(const GString& folder)
{
    return folderForm(nativePath(folder.text()));
}

// Where a path below a cache folder lies: its folder resolved once (folderForm), as the cache makes the
// folders below its own too, and its name as it stands (who opens a name that is a link resolves it then,
// against the allowed roots), so mapping a name costs no resolution of its own.
std::string placeForm(const std::string& native)
{
    const fs::path entry = fs::path(native).lexically_normal();
    const std::string name = entry.filename().string();
    if (name.empty() || name == "." || name == ".." || !entry.has_parent_path())
        return canonicalForm(native);
    const std::string folder = folderForm(entry.parent_path().string());
    return folder.empty() ? folder : (folder == "/" ? folder : folder + "/") + name;
}

bool mapUrlBelow(const GString& folder, const wchar_t* url, GString& path, GString& relative)
{
    CacheState& state = cache();
    if (!state.folderValid || folder.isEmpty())
        return false;
    const GString cacheFolder = state.folder();
    const std::string folderResolved = folderForm(folder);
    if (!folder.equals(cacheFolder) && !isSameOrBelow(folderResolved, folderForm(cacheFolder)))
        return false;
    const GString name = FileCache::relativeNameForUrl(url);
    const wchar_t* rest = name.text() ? name.text() : L"";
    // A name that begins with a separator still belongs below the folder, never at the system's root.
    while (isSeparator(*rest))
        ++rest;
    GString joined(folder);
    joined.append(rest);
    if (!isSameOrBelow(placeForm(nativePath(joined.text())), folderResolved))
        return false;
    relative = rest;
    path.takeOver(joined);
    return true;
}

bool mapUrl(const wchar_t* url, GString& path, GString& relative)
{
    return mapUrlBelow(cache().folder(), url, path, relative);
}

// Writes target through a temporary file beside it that fill writes (answering an errno value or 0) and
// that is renamed into place, so writers need no common lock and readers never see half a file.
template <typename Fill>
int writeThroughTemp(const std::string& target, int64_t time, Fill fill)
{
    PosixFile out;
    std::string temp;
    if (!out.createTempBeside(target, temp))
        return out.error();
    int error = fill(out);
    if (!out.close() && error == 0)
        error = out.error() ? out.error() : EIO;
    if (error == 0) {
        // The resource time is the creation time; the copy itself is as new as this moment, which is
        // what freshness is measured against. Times that cannot be set leave the copy as it is.
        if (time > 0)
            writeCreationTimeAttribute(temp.c_str(), fileTimeFromUInt64(uint64_t(time) * 10 + kFileTimeUnixEpoch));
        FILETIME stamp{};
        GetSystemTimeAsFileTime(&stamp);
        setFileAccessAndWriteTimes(temp.c_str(), &stamp, &stamp);
        error = renamePath(temp, target);
    }
    if (error != 0)
        removePath(temp);
    return error;
}

int copyFile(const std::string& source, const std::string& target, int64_t time)
{
    PosixFile in;
    if (!in.openRead(source))
        return in.error();
    return writeThroughTemp(target, time, [&in](PosixFile& out) {
        std::vector<char> buffer(kCopyChunk);
        for (;;) {
            const int64_t n = in.read(buffer.data(), buffer.size());
            if (n < 0)
                return in.error();
            if (n == 0)
                return 0;
            if (out.write(buffer.data(), size_t(n)) != size_t(n))
                return out.error();
        }
    });
}

bool isLackOfSpace(int error) { return error == ENOSPC || error == EDQUOT || error == ENOMEM; }

// Runs write (answering an errno value or 0), and once more after the clean-up when it failed for lack of
// space: retrying before the clean-up has freed anything would fail the same way.
template <typename Write>
int writeWithCleanUp(Write write)
{
    int error = write();
    if (isLackOfSpace(error)) {
        FileCache::startCleanUp();
        FileCache::waitForCleanUp();
        error = write();
    }
    return error;
}

int runFileHook(FileCache::FileStep step, const std::string& path)
{
    CacheState& state = cache();
    FileCache::FileHook hook;
    void* context;
    {
        std::lock_guard<std::mutex> guard(state.hookMutex);
        hook = state.hook;
        context = state.hookContext;
    }
    return hook ? hook(context, step, path.c_str()) : 0;
}

// Each copy goes to its own temporary file and is renamed into place, so copies need no common lock.
int copyIntoCache(const std::string& source, const std::string& target, int64_t time)
{
    const int injected = runFileHook(FileCache::FileStep::Copy, target);
    return injected != 0 ? injected : copyFile(source, target, time);
}

void recordStored(const GString& path, int64_t time, int64_t size)
{
    CacheState& state = cache();
    int64_t added;
    {
        GCriticalSectionLock locked(state.index.lock);
        added = state.index.record(std::wstring(path.text() ? path.text() : L""), time, size);
    }
    state.bytesSinceCleanUp += added;
}

int64_t creationSeconds(const fs::path& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!getFileAttributeData(path.c_str(), &data))
        return 0;
    return int64_t(unixFromFileTime(data.ftCreationTime));
}

void deleteEntry(const fs::path& path, int64_t seconds);

void deleteFolderContents(const fs::path& folder, int64_t seconds)
{
    std::error_code ec;
    std::vector<fs::path> children;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        children.push_back(it->path());
    for (const fs::path& child : children) {
        if (cache().stop)
            return;
        deleteEntry(child, seconds);
    }
}

// Folders are emptied and then removed when nothing is left; links are removed, never followed.
void deleteEntry(const fs::path& path, int64_t seconds)
{
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec)
        return;
    if (fs::is_directory(status)) {
        deleteFolderContents(path, seconds);
        fs::remove(path, ec);
        return;
    }
    if (seconds <= 0 || creationSeconds(path) < seconds)
        fs::remove(path, ec);
}

}  // namespace

uint64_t freeSpace()
{
    GString root;
    {
        std::lock_guard<std::mutex> guard(cache().folderMutex);
        root = cache().driveRoot;
    }
    if (root.isEmpty())
        return 0;
    std::error_code ec;
    const fs::space_info space = fs::space(nativePath(root.text()), ec);
    return ec ? 0 : uint64_t(space.available);
}

GString shortenCacheName(const GString& name, const wchar_t* url, int32_t maxUnits)
{
    const int32_t length = name.length();
    const wchar_t* units = name.text() ? name.text() : L"";
    size_t bytes = 0;
    for (int32_t i = 0; i < length; ++i)
        bytes += size_t(utf8Bytes(units[i]));
    if (length <= maxUnits && bytes <= kMaxNameBytes)
        return name;

    GString tail(L"~");
    tail.appendString(urlHash(url));
    const int32_t dot = name.reverseFindChar(L'.');
    if (dot > 0 && length - dot <= kMaxKeptExtensionUnits)
        tail.append(units + dot);
    int32_t tailBytes = 0;
    for (int32_t i = 0; i < tail.length(); ++i)
        tailBytes += utf8Bytes(tail.text()[i]);

    const int32_t unitBudget = maxUnits - tail.length();
    const int32_t byteBudget = int32_t(kMaxNameBytes) - tailBytes;
    int32_t keep = 0;
    int32_t used = 0;
    while (keep < length && keep < unitBudget && used + utf8Bytes(units[keep]) <= byteBudget)
        used += utf8Bytes(units[keep++]);
    GString result(units, keep);
    result.appendString(tail);
    return result;
}

bool FileCache::setCacheFolder(const wchar_t* folder)
{
    CacheState& state = cache();
    const wchar_t* given = folder ? folder : L"";
    const wchar_t* begin = given;
    while (*begin && std::iswspace(wint_t(*begin)))
        ++begin;
    const wchar_t* end = begin + std::wcslen(begin);
    while (end > begin && std::iswspace(wint_t(end[-1])))
        --end;

    GString text(begin, int32_t(end - begin));
    if (!text.isEmpty())
        text.replace(L"\\", L"/");
    bool accepted = !text.isEmpty() && std::wcslen(given) > 3;
    if (accepted) {
        const std::string native = nativePath(text.text());
        std::error_code ec;
        const std::string lexical = fs::absolute(native, ec).lexically_normal().string();
        std::string trimmed = lexical;
        while (trimmed.size() > 1 && trimmed.back() == '/')
            trimmed.pop_back();
        accepted = !ec && !isRefusedFolder(trimmed) && !isRefusedFolder(canonicalForm(native));
    }
    // Created only after the checks, and checked again: a link may lead elsewhere.
    accepted = accepted && createDirectory(text) && !isRefusedFolder(canonicalForm(nativePath(text.text())));

    std::lock_guard<std::mutex> guard(state.folderMutex);
    if (!accepted) {
        state.cacheFolder.clear();
        state.driveRoot.clear();
        state.folderValid = 0;
        state.storingEnabled = false;
        return false;
    }
    {
        const std::lock_guard<std::mutex> forms(state.formMutex);
        state.folderForms.clear();
    }
    state.cacheFolder = text;
    state.driveRoot = text.length() >= 3 && text.text()[1] == L':' ? text.substring(0, 3) : text;
    state.folderValid = 1;
    return true;
}

GString FileCache::cacheFolder() { return cache().folder(); }

bool FileCache::isFolderValid() { return cache().folderValid != 0; }

void FileCache::setCachingEnabled(bool enabled) { cache().cachingEnabled = enabled; }

bool FileCache::isCachingEnabled() { return cache().cachingEnabled; }

void FileCache::setStoringEnabled(bool enabled) { cache().storingEnabled = enabled; }

bool FileCache::isStoringEnabled() { return cache().storingEnabled; }

GString FileCache::relativeNameForUrl(const wchar_t* url)
{
    const wchar_t* text = url ? url : L"";
    if (std::wcsncmp(text, L"http://", 7) == 0)
        text += 7;
    const wchar_t* hash = std::wcsrchr(text, L'#');
    const int32_t count = hash ? int32_t(hash - text) : int32_t(std::wcslen(text));

    GString name;
    wchar_t* out = name.reserveBuffer(count, true);
    bool inQuery = false;
    wchar_t previous = 0;
    for (int32_t i = 0; i < count; ++i) {
        const wchar_t c = text[i];
        wchar_t mapped = c;
        if (std::wcschr(L"*,:;<>|~", c)) {
            mapped = L'_';
        } else if (c == L'?') {
            mapped = L'_';
            inQuery = true;
        } else if (isSeparator(c)) {
            // A doubled separator would make an empty name: the second one becomes visible instead.
            mapped = inQuery || previous == c ? L'_' : L'/';
        }
        out[i] = mapped;
        previous = c;
    }
    out[count] = 0;
    name.setLength(count);
    neutraliseDotComponents(name);

    // Each name must fit the file system; a cut one carries the URL's hash so that it stays unique.
    GString result;
    int32_t start = 0;
    const int32_t length = name.length();
    for (int32_t i = 0; i <= length; ++i) {
        if (i < length && name.text()[i] != L'/')
            continue;
        result.appendString(shortenCacheName(name.substring(start, i - start), url, INT32_MAX));
        if (i < length)
            result.appendChar(L'/');
        start = i + 1;
    }
    return result;
}

bool FileCache::cacheFileForUrlIn(const GString& folder, const wchar_t* url, GString& path)
{
    GString name;
    return cache().cachingEnabled && mapUrlBelow(folder, url, path, name);
}

bool FileCache::cacheFileForUrl(const wchar_t* url, GString& path, GString* relative)
{
    if (!cache().cachingEnabled)
        return false;
    GString mapped;
    GString name;
    if (!mapUrl(url, mapped, name))
        return false;
    path.takeOver(mapped);
    if (relative)
        relative->takeOver(name);
    return true;
}

bool FileCache::cachePathForUrl(const wchar_t* url, GString& path)
{
    CacheState& state = cache();
    if (!state.storingEnabled)
        return false;
    GString mapped;
    GString name;
    if (!mapUrl(url, mapped, name))
        return false;
    const GString folder = state.folder();
    GString made;
    if (!makePathBelow(folder.text(), name.text(), made))
        return false;
    // The folders now exist; a link among them must not have led out of the cache.
    if (!isSameOrBelow(placeForm(nativePath(made.text())), folderForm(folder)))
        return false;
    path.takeOver(made);
    return true;
}

bool FileCache::store(const wchar_t* url, const wchar_t* localPath, int64_t time, GString& cachePath)
{
    GString path;
    if (!localPath || !cachePathForUrl(url, path))
        return false;
    if (path.equalsText(localPath)) {
        cachePath.takeOver(path);
        return true;
    }
    const std::string source = nativePath(localPath);
    const std::string target = nativePath(path.text());
    if (writeWithCleanUp([&] { return copyIntoCache(source, target, time); }) != 0)
        return false;
    GFileInfo info;
    getFileInfo(path.text(), &info);
    recordStored(path, time, info.size);
    cachePath.takeOver(path);
    return true;
}

bool FileCache::findCachedFile(const wchar_t* url, int64_t referenceTime, GString& path, GFileInfo* info,
                               bool& reload)
{
    return findCachedFileIn(cache().folder(), url, referenceTime, path, info, reload);
}

GString FileCache::sessionFolder(const GString& sessionId)
{
    const GString folder = cache().folder();
    if (folder.isEmpty() || sessionId.isEmpty() || !cache().folderValid)
        return GString();
    for (int32_t i = 0; i < sessionId.length(); ++i) {
        const wchar_t c = sessionId.text()[i];
        if (!std::iswalnum(wint_t(c)) || c > 0x7f) {
            if (c != L'-')
                return GString();
        }
    }
    GString result(folder);
    result.appendChar(L'~');
    result.appendString(sessionId);
    result.appendChar(L'/');
    return result;
}

bool FileCache::storeBytes(const GString& folder, const wchar_t* url, const void* bytes, size_t size, int64_t time,
                           GString& path)
{
    GString mapped;
    GString name;
    GString made;
    if (!cache().storingEnabled || !mapUrlBelow(folder, url, mapped, name) ||
        !makePathBelow(folder.text(), name.text(), made))
        return false;
    // The folders now exist; a link among them must not have led out of the session's folder.
    if (!isSameOrBelow(canonicalForm(nativePath(made.text())), canonicalForm(nativePath(folder.text()))))
        return false;
    const std::string target = nativePath(made.text());
    const int error = writeWithCleanUp([&] {
        const int injected = runFileHook(FileStep::Copy, target);
        if (injected != 0)
            return injected;
        return writeThroughTemp(target, time, [&](PosixFile& out) {
            return size == 0 || out.write(bytes, size) == size ? 0 : (out.error() ? out.error() : EIO);
        });
    });
    if (error != 0)
        return false;
    recordStored(made, time, int64_t(size));
    path.takeOver(made);
    return true;
}

bool FileCache::findCachedFileIn(const GString& folder, const wchar_t* url, int64_t referenceTime, GString& path,
                                 GFileInfo* info, bool& reload)
{
    reload = false;
    GString mapped;
    GString name;
    if (!cache().cachingEnabled || !mapUrlBelow(folder, url, mapped, name))
        return false;
    if (isNeverCachedUrl(url))
        reload = true;
    GFileInfo local;
    GFileInfo* target = info ? info : &local;
    if (!getFileInfo(mapped.text(), target))
        return false;
    if (referenceTime > 0 && target->latestTime() < referenceTime)
        reload = true;
    path.takeOver(mapped);
    return true;
}

void FileCache::removeFolder(const GString& folder)
{
    CacheState& state = cache();
    const GString cacheFolder = state.folder();
    if (folder.isEmpty() || cacheFolder.isEmpty() || folder.equals(cacheFolder))
        return;
    const std::string native = nativePath(folder.text());
    if (!isSameOrBelow(canonicalForm(native), canonicalForm(nativePath(cacheFolder.text()))))
        return;
    int64_t forgotten;
    {
        GCriticalSectionLock locked(state.index.lock);
        forgotten = state.index.forgetBelow(std::wstring(folder.text()));
    }
    {
        const std::lock_guard<std::mutex> guard(state.formMutex);
        state.folderForms.erase(native);
    }
    // The bytes leave whichever count holds them.
    state.bytesTotal -= forgotten;
    std::error_code ec;
    fs::remove_all(native, ec);
}

int64_t FileCache::referenceTime() { return cache().referenceTime; }

void FileCache::setReferenceTime(int64_t time) { cache().referenceTime = time; }

void FileCache::refreshReferenceTime() { cache().referenceTime = now(); }

bool FileCache::deleteOlderThan(const wchar_t* path, int64_t seconds)
{
    const GString folder = cache().folder();
    if (!path || !*path || folder.isEmpty() || !cache().folderValid)
        return false;
    const std::string native = nativePath(path);
    // Only what lies inside the cache is ever deleted, whatever the URL mapped to.
    if (!isSameOrBelow(entryForm(native), canonicalForm(nativePath(folder.text()))))
        return false;
    std::error_code ec;
    const fs::path target(native);
    const fs::file_status status = fs::symlink_status(target, ec);
    if (ec || !fs::exists(status))
        return false;
    if (native.back() == '/') {
        if (!fs::is_directory(status))
            return false;
        deleteFolderContents(target, seconds);
        fs::remove(target, ec);
        return true;
    }
    deleteEntry(target, seconds);
    return true;
}

void FileCache::setSizeLimits(int64_t minimumFreeSpace, int64_t maximumSize)
{
    cache().minimumFreeSpace = minimumFreeSpace;
    cache().maximumSize = maximumSize;
}

void FileCache::startCleanUp()
{
    CacheState& state = cache();
    if (!state.folderValid || state.busy.exchange(true))
        return;
    state.bytesTotal += state.bytesSinceCleanUp.exchange(0);
    const int64_t total = state.bytesTotal;
    const int64_t free = int64_t(std::min<uint64_t>(freeSpace(), uint64_t(INT64_MAX)));
    int64_t toFree = 0;
    const int64_t maximum = state.maximumSize;
    if (maximum > 0 && total > maximum)
        toFree = total - maximum;
    const int64_t minimum = state.minimumFreeSpace;
    if (minimum > 0 && free < minimum)
        toFree = std::max(toFree, minimum - free);

    auto task = std::make_unique<DeleteFilesThread>(state.index, state.busy, state.stop, state.bytesTotal, toFree);
    {
        std::lock_guard<std::mutex> guard(state.threadMutex);
        if (state.deletionThread.joinable())
            state.deletionThread.join();
        state.deletionThread = std::thread([task = std::move(task)] { task->run(); });
    }
    state.lastCleanUp = now() / 1000000;
}

void FileCache::waitForCleanUp()
{
    CacheState& state = cache();
    std::lock_guard<std::mutex> guard(state.threadMutex);
    if (state.deletionThread.joinable())
        state.deletionThread.join();
}

int32_t FileCache::indexedFileCount()
{
    CacheState& state = cache();
    GCriticalSectionLock locked(state.index.lock);
    return int32_t(state.index.count());
}

bool FileCache::indexedFile(const wchar_t* path, int64_t* time, int64_t* size)
{
    CacheState& state = cache();
    GCriticalSectionLock locked(state.index.lock);
    return state.index.find(std::wstring(path ? path : L""), time, size);
}

void FileCache::setFileHook(FileHook hook, void* context)
{
    CacheState& state = cache();
    std::lock_guard<std::mutex> guard(state.hookMutex);
    state.hook = hook;
    state.hookContext = context;
}

int64_t FileCache::bytesStored() { return cache().bytesTotal + cache().bytesSinceCleanUp; }
