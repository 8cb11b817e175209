#pragma once

// The download cache: one folder on disk that holds a copy of every file the engine received, named
// after its URL's host and path. FileCache is one process-wide object (built before main, destroyed at
// exit); its operations are static and act on that object.
//
// Paths given to the cache may use '/' or '\' as separators; paths it produces use '/'. Every path it
// produces lies inside the accepted cache folder: URLs never map above it, whatever their text.
//
// A copy's resource time (the server's last-modified time) is kept as the file's creation time (see
// platform/win32/FileTimes.h); its last-write time is the moment it was stored, which is what freshness
// against the reference time is decided on.

#include <cstdint>

#include "base/GString.h"

class GFileInfo;

// Bytes available to this process on the file system of the cache folder; 0 when unknown.
uint64_t freeSpace();

// name when it fits one file name (at most maxUnits characters and 255 bytes of UTF-8); otherwise its
// beginning, '~' and a hash of url (without its fragment), and the name's extension when that is short.
// Names made from different URLs thus never meet; '~' appears in no unshortened cache name.
GString shortenCacheName(const GString& name, const wchar_t* url, int32_t maxUnits);

class FileCache {
public:
    static constexpr int64_t kDefaultMinimumFreeSpace = 104857600;  // 100 MB
    static constexpr int64_t kDefaultMaximumSize = 1073741824;      // 1 GB

    // Accepts folder as the cache folder (created when missing) and answers whether it is in use.
    // Refused: an empty text, three characters or fewer, the file-system root, system folders and
    // their subfolders, the home and temporary folders themselves, and folders that cannot be created.
    // A refusal disables storing; no path is then produced below the refused folder.
    static bool setCacheFolder(const wchar_t* folder);
    // The accepted cache folder, ending with '/'; empty while none is accepted.
    static GString cacheFolder();
    static bool isFolderValid();

    // Caching: URLs are mapped to cache files (the downloads revalidate cached copies only while set).
    static void setCachingEnabled(bool enabled);
    static bool isCachingEnabled();
    // Storing: copies may be made into the cache; cleared when a folder is refused.
    static void setStoringEnabled(bool enabled);
    static bool isStoringEnabled();

    // The name, relative to the cache folder, that url maps to: host and path as folders, a query as
    // part of the last name, "http://" dropped, "." and ".." names made harmless, and names too long
    // for the file system cut and marked with a hash of the whole URL. Always succeeds.
    static GString relativeNameForUrl(const wchar_t* url);

    // The cache path of url (the cache folder and the relative name; relative, when given, receives
    // the latter). Creates no folders. False when caching is disabled, no folder is accepted or the
    // path would not lie inside the folder.
    static bool cacheFileForUrl(const wchar_t* url, GString& path, GString* relative = nullptr);
    // The same below folder (a session folder) instead of the cache folder.
    static bool cacheFileForUrlIn(const GString& folder, const wchar_t* url, GString& path);
    // The same while storing is enabled, creating every missing folder on the way.
    static bool cachePathForUrl(const wchar_t* url, GString& path);

    // Copies the file at localPath to url's cache path (cachePath receives it) and records it in the
    // index with its resource time (microseconds since 1970; > 0 also sets it as the creation time).
    // True when the cache now holds the file; a file already at its cache path is left as it is. A copy
    // that fails for lack of space is tried once more after the clean-up has run to its end.
    static bool store(const wchar_t* url, const wchar_t* localPath, int64_t time, GString& cachePath);

    // Finds url's cached copy. reload is set for never-cached URLs ("/no_cache/", "/cgi-bin/") and for
    // copies older than referenceTime (when > 0). False when caching is disabled or there is no copy.
    static bool findCachedFile(const wchar_t* url, int64_t referenceTime, GString& path, GFileInfo* info,
                               bool& reload);

    // What one session's page sends is kept apart from every other session's: in a folder of its own below
    // the cache folder, named by the session's id ("~" + id + "/"; no URL maps to a name that begins with
    // '~'). Empty while no cache folder is accepted or when the id is not made of letters, digits and '-'.
    static GString sessionFolder(const GString& sessionId);
    // Writes bytes as url's file below folder (a session folder): into a temporary file that is renamed into
    // place, recorded in the index with its resource time (as store does), so the size limits count it.
    // path receives the file's path. False when folder lies outside the cache or the file cannot be written.
    static bool storeBytes(const GString& folder, const wchar_t* url, const void* bytes, size_t size, int64_t time,
                           GString& path);
    // findCachedFile for the copies below folder (a session folder) instead of the shared ones.
    static bool findCachedFileIn(const GString& folder, const wchar_t* url, int64_t referenceTime, GString& path,
                                 GFileInfo* info, bool& reload);
    // Deletes folder (inside the cache) with everything below it and drops its files from the index.
    static void removeFolder(const GString& folder);

    // Copies older than the reference time are fetched again. It starts as the time the cache was built;
    // refreshReferenceTime sets it to now.
    static int64_t referenceTime();
    static void setReferenceTime(int64_t time);
    static void refreshReferenceTime();

    // Deletes the files below path (a folder when it ends with a separator, else one entry) whose
    // creation time in seconds since 1970 is below seconds (every file when seconds <= 0), and the
    // folders emptied on the way. Acts only inside the accepted cache folder. False when nothing was
    // found or path lies outside.
    static bool deleteOlderThan(const wchar_t* path, int64_t seconds);

    // Limits the clean-up works to: free space it keeps on the cache's file system and the largest
    // total size of the files this process stored (0 disables either).
    static void setSizeLimits(int64_t minimumFreeSpace, int64_t maximumSize);
    // Starts the clean-up (normally run when a copy failed for lack of space): deletes files that this
    // process stored, oldest first, on the deletion thread until the limits hold. Does nothing without
    // an accepted folder or while a clean-up runs. waitForCleanUp blocks until it has finished.
    static void startCleanUp();
    static void waitForCleanUp();

    // The index of stored files: its size, and the resource time and size recorded for a path.
    static int32_t indexedFileCount();
    static bool indexedFile(const wchar_t* path, int64_t* time, int64_t* size);
    // Bytes this process has stored and not yet deleted (the pending count included).
    static int64_t bytesStored();

    // A test's window on the cache's file work: the hook is called with the target's path before each
    // copy into the cache (a non-zero errno value it answers fails that copy as the file system would)
    // and before each deletion by the clean-up (its answer is ignored there). Null removes it.
    enum class FileStep { Copy, Delete };
    using FileHook = int (*)(void* context, FileStep step, const char* path);
    static void setFileHook(FileHook hook, void* context);
};
