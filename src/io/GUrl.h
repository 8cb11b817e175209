#pragma once

// URL and path resolution shared by the file object and the readers: which texts are URLs, how relative
// names are joined to a base, URL roots and directories, the folder prefixes ("install:", "cache:",
// "documents:") and the names under which remote URLs are kept in the download cache.
//
// Input texts may separate with '/' or '\'; texts built here keep the separators they were given and add
// '/' where they add one.

#include <cstdint>

#include "base/GString.h"
#include "platform/com/ComTypes.h"

// The base of a resolved file as handed to the nodes and readers that resolve further names.
class GBaseUrl {
public:
    GBaseUrl() = default;
    // base = text, not local, not from an archive.
    explicit GBaseUrl(const wchar_t* text) : base(text) {}

    // The archive folder for a file that came out of an archive, else the base.
    const GString& effectiveBase() const { return archive ? archiveFolder : base; }
    bool isSet() const { return !effectiveBase().isEmpty(); }

    // The remote base URL, or the local base directory when local is 1.
    GString base;
    uint8_t local = 0;
    uint8_t archive = 0;
    GString archiveFolder;
    // Carried along by copies; its meaning belongs to the record's users.
    int32_t userValue = 0;
};

// Process-wide folders of the folder prefixes, empty until their owners set them. The cache root
// folder is the download cache's accepted folder.
void setInstallFolder(const wchar_t* folder);
GString installFolder();
void setDocumentsFolder(const wchar_t* folder);
GString documentsFolder();
GString cacheRootFolder();

// True when text has a ':' with at least 3 characters before the first one and no '\' before it (a drive
// letter is no scheme).
bool isUrl(const wchar_t* text);
// A URL as messages show it: a data: URL cut after its media type (never its data), any other whole.
GString shownUrl(const GString& url);
// The parts of a data: URL (RFC 2397): its media type ("(none)" when empty), the offset of its data, whether
// the data are base64 (else percent-encoded), and what keeps it from being read (null when it has a comma
// before its data; the data itself is not checked).
struct GDataUrlParts {
    GString mediaType;
    int32_t dataStart = -1;
    bool base64 = false;
    const wchar_t* problem = nullptr;
};
GDataUrlParts dataUrlParts(const GString& url);
// out = text up to and including the first ':'; true when that scheme has at least 3 characters. False,
// out untouched, without ':'.
bool urlScheme(const wchar_t* text, GString& out);
// The root of a URL or path: a drive ("E:\"), a scheme and host ("http://h/"), or a UNC share
// ("\\server\share\"). False when there is none.
bool urlRoot(const wchar_t* url, GString& out);
// The absolute URL or path that reference names inside the file whose base is base (RFC 3986 section 5.2):
// a reference with a scheme, a drive or a UNC share stands for itself, "//host/..." takes base's scheme,
// "/..." base's root (scheme and host, drive or share), "?..." and "#..." base's path, and any other one
// is merged with base's directory. Dot segments of the path are removed; ".." never climbs above the root.
// The escapes of reference are decoded once before that: every one for a local path or file: URL (an escaped
// 0 byte, or a run that is not UTF-8, stays escaped), those of unreserved characters for other URLs. A
// reference with a scheme but no "//" ("data:", "urn:", "install:") is copied as it is.
void resolveUrl(const wchar_t* base, const wchar_t* reference, GString& out);

// The directory of url (up to and including its last separator, query and fragment cut) as a URL, or as
// a local path for "file://" URLs. With withoutHost, scheme and host (or drive, or UNC share) are skipped
// first. True when out is not empty.
bool urlDirectory(const wchar_t* url, GString& out, bool withoutHost = false);
// The name of url's file inside the cache root folder: the download cache's relative name when the cache
// gives a path, else a flat name with separators and reserved characters turned into '_' (at most 250
// characters). True when out is not empty.
bool cacheNameForUrl(const wchar_t* url, GString& out);

// A new, empty, uniquely named file "tmp_..." in the temporary folder; false when it cannot be made.
bool makeTempFileName(GString& out);
// The folder of the program's own file, ending with '/'.
bool getModuleDirectory(GString& out);
// Adding a favourite needs the desktop shell's UI object, which this platform has none of: E_NOTIMPL.
HRESULT addFavorite(const wchar_t* url, const wchar_t* title);

// Pieces of the file object's name resolution (setUrl, setRemoteUrl, setLocalPath, setBaseUrl).

// A URL that must never be cached: it contains "/no_cache/" or "/cgi-bin/".
bool isNeverCachedUrl(const wchar_t* url);
// The local path of a "file://" name: "file://localhost/" keeps the text from the '/' after the host,
// "file:///" drops all three slashes and turns the first '|' into ':', any other form drops "file://".
// False, out untouched, for a name that does not begin with "file://" (exact case).
bool localPathFromFileUrl(const wchar_t* name, GString& out);
// The local base directory of a "file://" base text: "file:///" drops those eight characters and turns
// a '|' in the tenth place into ':' when that is where the first '|' stands; any other form drops
// "file://". False, out untouched, for a text that does not begin with "file://" (exact case).
bool localDirectoryFromFileUrl(const wchar_t* text, GString& out);

// Local-copy kinds that the folder prefixes give.
constexpr int32_t kLocalCopyNamedFile = 2;
constexpr int32_t kLocalCopyInstallFile = 3;
constexpr int32_t kLocalCopyCacheFile = 5;

// The path a folder prefix names ("install:", "cache:", "documents:" + a name below the folder).
// 0 when text has none of the prefixes; 1 with path and kind set; -1 when the folder is not set or the
// name contains "..".
int32_t folderPrefixPath(const wchar_t* text, GString& path, int32_t& kind);
// Splits a local path at the earlier of its last '?' and its last '#' (a '#' counts only behind the last
// separator): path receives the text before, fragment the text behind (empty without a cut).
void splitLocalPath(const wchar_t* text, GString& path, GString& fragment);
// The local base directory of a path: the path itself (with a '/' added when it ends without a separator)
// when it names an existing folder, else the path up to and including its last separator.
GString localBaseDirectory(const wchar_t* path);
