/*
 * Splits, joins and converts URLs and local paths, mostly as plain text operations; the disk is
 * touched for the directory test in localBaseDirectory and for creating temporary files. Nearly
 * every decision rests on the position of the first ':': index 1 is a drive, index 2 may be a
 * drive after a slash, and 3 or more may be a URL scheme. resolveUrl joins a reference to its
 * base, decodes escapes according to the kind of target, and then removes dot segments above the
 * root that rootLength finds. The install and documents folders are the mutable state shared here;
 * their accessors lock and hand out copies, and folderPrefixPath joins names to them.
 */
#include "io/GUrl.h"

#include "base/GCriticalSection.h"
#include "io/FileCache.h"
#include "io/GFileFunctions.h"
#include "platform/posix/PosixPaths.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/KnownFolders.h"

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

using gfile::isSeparator;

namespace {

constexpr int32_t kFlatNameUnits = 250;
constexpr wchar_t kFileScheme[] = L"file://";
// Must stay the length of kFileScheme without its terminator: it serves both as the compare count
// and as the offset of the text behind the prefix.
constexpr int32_t kFileSchemeLength = 7;

// Set once at start-up by their owners, read by every loader thread.
GCriticalSection g_folderLock;
// Both strings are read and written with g_folderLock held; readers go through lockedCopy rather
// than keeping a reference.
GString g_installFolder;
GString g_documentsFolder;

// Lets callers index the first unit and use the wcs functions without a null test of their own.
// The result for null is a literal, so nothing has to be freed.
const wchar_t* orEmpty(const wchar_t* text) { return text ? text : L""; }

int32_t indexOf(const wchar_t* text, wchar_t c)
{
    const wchar_t* p = std::wcschr(text, c);
    return p ? int32_t(p - text) : -1;
}

int32_t lastIndexOf(const wchar_t* text, wchar_t c)
{
    const wchar_t* p = std::wcsrchr(text, c);
    return p ? int32_t(p - text) : -1;
}

// Looks backwards from the unit before end. The -1 for "none" is useful to callers that truncate
// to the result plus 1: they keep the separator when there is one and get an empty text when there
// is none.
int32_t lastSeparator(const wchar_t* text, int32_t end)
{
    for (int32_t i = end - 1; i >= 0; --i) {
        if (isSeparator(text[i]))
            return i;
    }
    return -1;
}

// "\\server\share\": the length up to and including the '\' after the share, or 0.
int32_t uncRootLength(const wchar_t* text)
{
    // Only '\' counts here, not '/'. For "\\srv\share\x" the separators after server and share are
    // at 5 and 11, so the result is 12. An empty server or share, or a share without a closing
    // '\', gives 0.
    if (text[0] != L'\\' || text[1] != L'\\')
        return 0;
    const wchar_t* server = text + 2;
    const wchar_t* afterServer = std::wcschr(server, L'\\');
    if (!afterServer || afterServer == server)
        return 0;
    const wchar_t* share = afterServer + 1;
    const wchar_t* afterShare = std::wcschr(share, L'\\');
    if (!afterShare || afterShare == share)
        return 0;
    return int32_t(afterShare - text) + 1;
}

bool isAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

// The byte of the escape "%XX" at text, or -1.
int32_t escapedByte(const wchar_t* text)
{
    if (text[0] != L'%')
        return -1;
    const int32_t high = hexDigitValue(text[1]);
    // The second digit is read only when the first is valid, so a text ending in "%" is not read
    // past its terminator. "%41" gives 4 * 16 + 1 = 65.
    const int32_t low = high < 0 ? -1 : hexDigitValue(text[2]);
    return low < 0 ? -1 : high * 16 + low;
}

bool isUnreservedByte(int32_t c)
{
    // The unreserved set of RFC 3986. Other bytes, such as 0x2F for '/', would change the
    // structure of a URL if they were decoded.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// A local file's name decodes every escape; a run of escapes that is no UTF-8 or holds a 0 byte stays as
// it is. Another URL decodes only the escapes of unreserved characters, which name the same resource.
std::wstring decodeEscapes(const wchar_t* text, bool all)
{
    std::wstring out;
    std::string run;
    for (const wchar_t* p = text; *p != 0;) {
        int32_t byte = escapedByte(p);
        if (byte < 0) {
            out += *p++;
        } else if (!all) {
            // "%41" becomes "A", while "%2F" is copied as its three units.
            if (isUnreservedByte(byte))
                out += wchar_t(byte);
            else
                out.append(p, 3);
            p += 3;
        } else {
            const wchar_t* start = p;
            run.clear();
            // Gathers the whole run of adjacent escapes before decoding, because one character may
            // need several: "%C3%A9" is a single letter of two bytes.
            for (; byte >= 0; byte = escapedByte(p)) {
                run += char(byte);
                p += 3;
            }
            const GString decoded = stringFromUtf8(run);
            // Encoding the decoded text again must give the same bytes. Invalid UTF-8 fails this
            // comparison, and the run is then copied from start exactly as it was written.
            if (run.find('\0') == std::string::npos && stringToUtf8(decoded) == run)
                out += decoded.text() ? decoded.text() : L"";
            else
                out.append(start, size_t(p - start));
        }
    }
    return out;
}

// Anything isUrl rejects counts as local: plain names, drives and UNC paths. "file:" needs its own
// test because isUrl accepts it as a scheme.
bool namesLocalFile(const wchar_t* text) { return wideStartsWithNoCase(text, L"file:") || !isUrl(text); }

bool hierarchicalAfter(std::wstring_view text, size_t colon)
{
    return colon != std::wstring_view::npos && colon + 2 < text.size() && text[colon + 1] == L'/' &&
           text[colon + 2] == L'/';
}

// The length of text's root, which ".." never climbs above: scheme and host ("http://h", "file://" with
// a drive after it), a drive ("E:", "/E:"), a UNC share ("\\srv\share"), else 0. -1 for a URL without
// "//", whose path is opaque.
int32_t rootLength(const std::wstring& text)
{
    const size_t colon = text.find(L':');
    // The drive forms are tested before isUrl. "E:/w" has root length 2 and "/E:/w" has 3; the
    // separator that follows is not part of the root.
    if (colon == 1 && isAsciiLetter(text[0]))
        return 2;
    if (colon == 2 && isSeparator(text[0]) && isAsciiLetter(text[1]))
        return 3;
    if (colon != std::wstring::npos && isUrl(text.c_str())) {
        // Callers must test for -1 before using the result as a size; "mailto:x" ends here.
        if (!hierarchicalAfter(text, colon))
            return -1;
        size_t end = text.find_first_of(L"/\\?#", colon + 3);
        if (end == std::wstring::npos)
            return int32_t(text.size());
        if (end + 2 < text.size() && isSeparator(text[end]) && isAsciiLetter(text[end + 1]) &&
            (text[end + 2] == L':' || text[end + 2] == L'|'))
            end += 3;
        return int32_t(end);
    }
    const int32_t unc = uncRootLength(text.c_str());
    // uncRootLength counts the closing '\', but a root here excludes it, as in the other cases, so
    // that removeDotSegments can copy the separator itself.
    return unc > 0 ? unc - 1 : 0;
}

// RFC 3986 section 5.2.4 on the path after root, up to a query or fragment; '\' separates too.
std::wstring removeDotSegments(const std::wstring& text, size_t root)
{
    std::wstring out(text, 0, root);
    const size_t end = std::min(text.find_first_of(L"?#", root), text.size());
    size_t i = root;
    // The separator behind the root is copied before any segment is recorded, so no ".." can drop
    // it.
    if (i < end && isSeparator(text[i]))
        out += text[i++];
    // Where each kept segment starts in out, so that ".." drops the last one at once.
    std::vector<size_t> starts;
    while (i < end) {
        size_t next = i;
        while (next < end && !isSeparator(text[next]))
            ++next;
        const std::wstring_view segment(text.data() + i, next - i);
        const bool separated = next < end;
        if (segment == L"..") {
            // With no segment left to drop, ".." vanishes. This also holds for a root of 0, where
            // "../x" becomes "x".
            if (!starts.empty()) {
                out.resize(starts.back());
                starts.pop_back();
            }
        } else if (segment != L".") {
            // Empty segments are recorded and kept too, so "a//b" retains both slashes and a
            // following ".." removes one segment at a time.
            starts.push_back(out.size());
            out += segment;
            if (separated)
                out += text[next];
        }
        i = separated ? next + 1 : next;
    }
    // The query or fragment is appended unchanged; dots and slashes inside it are not path
    // segments.
    out.append(text, end);
    return out;
}

GString lockedCopy(const GString& folder)
{
    // The copy is made before the lock is released, so a setter on another thread cannot change
    // the string halfway through.
    GCriticalSectionLock lock(g_folderLock);
    return folder;
}

// The rest of a folder prefix's name may not climb out of the folder.
bool containsDotDot(const wchar_t* text) { return std::wcsstr(text, L"..") != nullptr; }

}  // namespace

void setInstallFolder(const wchar_t* folder)
{
    GCriticalSectionLock lock(g_folderLock);
    // Null clears the folder, which makes folderPrefixPath answer -1 for its prefix. The text is
    // stored as given, without adding a closing separator.
    g_installFolder = orEmpty(folder);
}

GString installFolder() { return lockedCopy(g_installFolder); }

void setDocumentsFolder(const wchar_t* folder)
{
    GCriticalSectionLock lock(g_folderLock);
    g_documentsFolder = orEmpty(folder);
}

GString documentsFolder() { return lockedCopy(g_documentsFolder); }

GString cacheRootFolder() { return FileCache::cacheFolder(); }

namespace {

// The media type of a data: URL ends at its first parameter or at the comma before its data; a longer one
// than this is cut where messages show it.
constexpr int32_t kShownMediaTypeUnits = 80;

int32_t mediaTypeEnd(const GString& url, int32_t start)
{
    int32_t end = start;
    // The length test comes first, so a text with neither ';' nor ',' ends the scan at its length.
    while (end < url.length() && url.text()[end] != L';' && url.text()[end] != L',')
        ++end;
    return end;
}

}  // namespace

GString shownUrl(const GString& url)
{
    if (!wideStartsWith(url.text(), L"data:"))
        return url;
    // Never the data: the scheme and the media type only.
    constexpr int32_t kScheme = 5;
    // The cut falls at 5 + 80 = 85 units at the latest. "data:image/png;base64,AA" ends at 14 and
    // is shown as "data:image/png...".
    const int32_t end = std::min(mediaTypeEnd(url, kScheme), kScheme + kShownMediaTypeUnits);
    GString shown = url.substring(0, end);
    if (end < url.length())
        shown.appendString(L"...");
    return shown;
}

GDataUrlParts dataUrlParts(const GString& url)
{
    GDataUrlParts parts;
    const int32_t colon = url.findChar(L':');
    // The search starts behind the colon, so a comma before it is not taken for the start of the
    // data.
    const int32_t comma = url.findChar(L',', colon + 1);
    const int32_t typeEnd = mediaTypeEnd(url, colon + 1);
    parts.mediaType = url.substring(colon + 1, std::min(typeEnd - colon - 1, kShownMediaTypeUnits));
    if (parts.mediaType.isEmpty())
        parts.mediaType = L"(none)";
    // Without a comma the data has no start. The caller learns this from problem; base64 and
    // dataStart are not assigned.
    if (comma < 0) {
        parts.problem = L"has no comma before its data";
        return parts;
    }
    // RFC 2397: "data:" [media type] *(";" parameter) [";base64"] "," data.
    constexpr std::wstring_view kBase64 = L";base64";
    const auto marker = static_cast<int32_t>(kBase64.size());
    // The marker must stand directly before the comma, in lower case. In
    // "data:image/png;base64,AA" the comma is at 21, and 21 - 7 = 14 is where ";base64" begins.
    // Requiring that index to exceed the colon's also keeps the view inside the text.
    parts.base64 = comma - marker > colon &&
                   std::wstring_view(url.text() + comma - marker, kBase64.size()) == kBase64;
    parts.dataStart = comma + 1;
    return parts;
}

bool isUrl(const wchar_t* text)
{
    if (!text)
        return false;
    const int32_t colon = indexOf(text, L':');
    // Rejects a missing colon (-1) as well as the drive forms "E:" (1) and "/E:" (2).
    if (colon < 3)
        return false;
    for (int32_t i = 0; i < colon; ++i) {
        // A '\' before the colon marks a local path, whatever follows. No "//" is required, so
        // "mailto:x" passes.
        if (text[i] == L'\\')
            return false;
    }
    return true;
}

bool urlScheme(const wchar_t* text, GString& out)
{
    if (!text)
        return false;
    const int32_t colon = indexOf(text, L':');
    if (colon < 0)
        return false;
    // Filled even when the result is false: "E:/w" stores "E:" and returns false. Without a colon,
    // out keeps its old value.
    out.assignChars(text, colon + 1);
    return colon >= 3;
}

bool urlRoot(const wchar_t* url, GString& out)
{
    if (!url)
        return false;
    // The prefix stays part of the root so that names joined to it remain file: URLs.
    const int32_t skip = wcsncmp(url, kFileScheme, kFileSchemeLength) == 0 ? kFileSchemeLength : 0;
    const wchar_t* s = url + skip;
    const int32_t colon = indexOf(s, L':');
    if (colon >= 0 && colon <= 2) {
        int32_t end = colon + 1;
        if (isSeparator(s[end]))
            ++end;
        out.assignChars(url, skip + end);
        // An end of 2 means a bare "E:" with no separator behind it; the slash makes it the root
        // "E:/" rather than a drive-relative name.
        if (end == 2)
            out.appendChar(L'/');
        return true;
    }
    if (colon > 2) {
        int32_t pos = colon + 1;
        for (int slashes = 0; slashes < 2 && s[pos] == L'/'; ++slashes)
            ++pos;
        const wchar_t* slash = std::wcschr(s + pos, L'/');
        const int32_t end = slash ? int32_t(slash - s) + 1 : pos;
        out.assignChars(url, skip + end);
        return true;
    }
    const int32_t unc = uncRootLength(s);
    if (unc == 0)
        return false;
    out.assignChars(url, skip + unc);
    return true;
}

void resolveUrl(const wchar_t* base, const wchar_t* reference, GString& out)
{
    const std::wstring_view baseText(orEmpty(base));
    const wchar_t* ref = orEmpty(reference);
    const bool refHasColon = std::wcschr(ref, L':') != nullptr;
    // An opaque reference such as "mailto:x" has no path to resolve and is returned undecoded.
    if (refHasColon && rootLength(std::wstring(ref)) < 0) {
        out = ref;
        return;
    }
    // The target decides how escapes are decoded: the reference itself when it has a colon,
    // otherwise the base it will be joined to.
    const bool localTarget = namesLocalFile(refHasColon ? ref : orEmpty(base));
    const std::wstring decoded = decodeEscapes(ref, localTarget);

    std::wstring target;
    if (refHasColon || (ref[0] == L'\\' && ref[1] == L'\\')) {
        target = decoded;
    } else if (ref[0] == L'/' && ref[1] == L'/') {
        const size_t colon = baseText.find(L':');
        if (colon != std::wstring_view::npos && hierarchicalAfter(baseText, colon))
            target.assign(baseText.substr(0, colon + 1));
        target += decoded;
    } else if (isSeparator(ref[0])) {
        const int32_t root = rootLength(std::wstring(baseText));
        target.assign(baseText.substr(0, size_t(root < 0 ? 0 : root)));
        target += decoded;
    } else if (ref[0] == L'#' || ref[0] == L'?' || ref[0] == 0) {
        // "#x" replaces just the fragment, so "a?q#f" becomes "a?q#x"; "?r" replaces the query as
        // well and gives "a?r". When nothing is found, npos keeps the whole base.
        const size_t cut = baseText.find_first_of(ref[0] == L'#' ? L"#" : L"?#");
        target.assign(baseText.substr(0, cut));
        target += decoded;
    } else if (baseText.empty()) {
        // Without a base a relative name stays relative, dot segments and all.
        out = GString(decoded.c_str(), int32_t(decoded.size()));
        return;
    } else {
        const std::wstring_view path = baseText.substr(0, baseText.find_first_of(L"?#"));
        const int32_t root = rootLength(std::wstring(path));
        size_t directory = path.find_last_of(L"/\\");
        directory = directory == std::wstring_view::npos ? 0 : directory + 1;
        if (root >= 0 && directory < size_t(root)) {
            // A base of a host alone: its path is "/".
            target.assign(path);
            if (size_t(root) > 0 && hierarchicalAfter(path, path.find(L':')))
                target += L'/';
        } else {
            target.assign(path.substr(0, directory));
        }
        target += decoded;
    }

    // Measured again on the joined text, because the root may have come from the base or from the
    // reference.
    const int32_t root = rootLength(target);
    if (root >= 0)
        target = removeDotSegments(target, size_t(root));
    out = GString(target.c_str(), int32_t(target.size()));
}

bool urlDirectory(const wchar_t* url, GString& out, bool withoutHost)
{
    const wchar_t* s = orEmpty(url);
    if (withoutHost) {
        const int32_t colon = indexOf(s, L':');
        if (colon >= 3) {
            int32_t pos = colon + 1;
            if (s[pos] == L'/' && s[pos + 1] == L'/')
                pos += 2;
            const wchar_t* slash = std::wcschr(s + pos, L'/');
            s = slash ? slash : s + std::wcslen(s);
        } else if (colon == 1) {
            s += isSeparator(s[2]) ? 2 : 1;
        } else if (const int32_t unc = uncRootLength(s)) {
            s += unc - 1;
        }
    }
    GString dir(s);
    // The query and fragment go before the last separator is sought, so that a slash inside them
    // cannot extend the directory.
    const int32_t query = dir.findChar(L'?');
    if (query >= 0)
        dir.truncate(query);
    const int32_t hash = dir.reverseFindChar(L'#');
    if (hash >= 0)
        dir.truncate(hash);
    dir.truncate(lastSeparator(dir.text() ? dir.text() : L"", dir.length()) + 1);

    if (wideStartsWithNoCase(dir.text(), L"file:///")) {
        GString local = dir.mid(8);
        const int32_t bar = local.findChar(L'|');
        if (bar >= 0)
            local.getBuffer(0)[bar] = L':';
        dir.takeOver(local);
    } else if (wideStartsWithNoCase(dir.text(), kFileScheme)) {
        dir = dir.mid(kFileSchemeLength);
    }
    out.takeOver(dir);
    return !out.isEmpty();
}

bool cacheNameForUrl(const wchar_t* url, GString& out)
{
    url = orEmpty(url);
    const int32_t colon = indexOf(url, L':');
    // A colon at 1 is a drive, so local paths skip the cache lookup and go on to the flat name.
    if (colon >= 0 && colon != 1) {
        GString path;
        if (FileCache::cachePathForUrl(url, path)) {
            GString root = FileCache::cacheFolder();
            // Within this block the variable hides the function rootLength. A closing separator is
            // left out of the count so that the comparison works whether or not the folder ends in
            // one.
            int32_t rootLength = root.length();
            if (rootLength > 0 && isSeparator(root.text()[rootLength - 1]))
                --rootLength;
            if (rootLength > 0 && wcsncmp(path.text(), root.text(), size_t(rootLength)) == 0) {
                int32_t start = rootLength;
                if (isSeparator(path.text()[start]))
                    ++start;
                path = path.mid(start);
            }
            out.takeOver(path);
            return !out.isEmpty();
        }
    }

    const wchar_t* rest = url;
    const GString root = cacheRootFolder();
    if (!root.isEmpty() && wideStartsWith(rest, root.text()))
        rest += root.length();
    if (wcsncmp(rest, L"http://", 7) == 0)
        rest += 7;
    GString name(rest);
    // The fragment is dropped, so references to different parts of one resource share a name.
    const int32_t hash = name.reverseFindChar(L'#');
    if (hash >= 0)
        name.truncate(hash);
    const int32_t length = name.length();
    wchar_t* units = length > 0 ? name.getBuffer(0) : nullptr;
    // Starts false for an empty name, and stays true only while every unit is a dot.
    bool dotsOnly = length > 0;
    for (int32_t i = 0; i < length; ++i) {
        if (std::wcschr(L"*/:;<>?\\|", units[i]))
            units[i] = L'_';
        dotsOnly = dotsOnly && units[i] == L'.';
    }
    // A flat name of dots only would name the cache root's parent.
    if (dotsOnly) {
        for (int32_t i = 0; i < length; ++i)
            units[i] = L'_';
    }
    out = shortenCacheName(name, url, kFlatNameUnits);
    return !out.isEmpty();
}

bool makeTempFileName(GString& out)
{
    std::string path;
    // On failure out keeps its previous value.
    if (!createUniqueFile(knownFolderPath(KnownFolder::Temp), "tmp_", path))
        return false;
    out = stringFromUtf8(path);
    return true;
}

bool getModuleDirectory(GString& out)
{
    const std::string folder = executableDirectory();
    if (folder.empty())
        return false;
    out = stringFromUtf8(folder);
    return true;
}

// Ignores both arguments and reports E_NOTIMPL to every caller.
HRESULT addFavorite(const wchar_t*, const wchar_t*) { return E_NOTIMPL; }

bool isNeverCachedUrl(const wchar_t* url)
{
    url = orEmpty(url);
    // A case-sensitive search of the whole text, so a match within the query counts too. Both
    // slashes are needed: a URL ending in "/cgi-bin" does not match.
    return std::wcsstr(url, L"/no_cache/") || std::wcsstr(url, L"/cgi-bin/");
}

bool localPathFromFileUrl(const wchar_t* name, GString& out)
{
    // The prefix must be in lower case, and out is untouched when it is missing. Escapes such as
    // "%20" are not decoded here.
    if (!name || wcsncmp(name, kFileScheme, kFileSchemeLength) != 0)
        return false;
    // The slash before a drive letter ("file:///E|/w") goes; before anything else it starts an absolute
    // path and stays.
    const auto afterRoot = [](const wchar_t* slash) {
        const wchar_t c = slash[1];
        // The tests stop at the first that fails, so slash[2] is not read when the text ends right
        // after the slash.
        const bool drive = ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z')) && (slash[2] == L'|' || slash[2] == L':');
        return drive ? slash + 1 : slash;
    };
    if (wideStartsWithNoCase(name, L"file://localhost/")) {
        out = afterRoot(name + 16);
    } else if (wideStartsWithNoCase(name, L"file:///")) {
        GString path(afterRoot(name + 7));
        const int32_t bar = path.findChar(L'|');
        if (bar >= 0)
            path.getBuffer(0)[bar] = L':';
        out.takeOver(path);
    } else {
        out = name + kFileSchemeLength;
    }
    return true;
}

bool localDirectoryFromFileUrl(const wchar_t* text, GString& out)
{
    if (!text || wcsncmp(text, kFileScheme, kFileSchemeLength) != 0)
        return false;
    if (wideStartsWithNoCase(text, L"file:///") && indexOf(text, L'|') == 9) {
        GString path(text + 8);
        path.getBuffer(0)[1] = L':';
        out.takeOver(path);
    } else {
        out = text + kFileSchemeLength;
    }
    return true;
}

// Returns 1 when a prefix was replaced, 0 when text has none, and -1 when it has one that cannot
// be used. path and kind are set only for 1.
int32_t folderPrefixPath(const wchar_t* text, GString& path, int32_t& kind)
{
    text = orEmpty(text);
    struct Prefix {
        const wchar_t* text;
        int32_t length;
        int32_t kind;
    };
    // Each length must match its text, as it is used both to compare the prefix and to skip it.
    static constexpr Prefix kPrefixes[] = {
        {L"install:", 8, kLocalCopyInstallFile},
        {L"cache:", 6, kLocalCopyCacheFile},
        {L"documents:", 10, kLocalCopyNamedFile},
    };
    for (const Prefix& prefix : kPrefixes) {
        if (wcsncmp(text, prefix.text, size_t(prefix.length)) != 0)
            continue;
        GString folder;
        if (prefix.kind == kLocalCopyInstallFile)
            folder = installFolder();
        else if (prefix.kind == kLocalCopyCacheFile)
            folder = cacheRootFolder();
        else
            folder = documentsFolder();
        const wchar_t* rest = text + prefix.length;
        // The test is on the plain substring, so a harmless name such as "a..b" is refused as
        // well.
        if (folder.isEmpty() || containsDotDot(rest))
            return -1;
        // Joined without inserting a separator: the folder has to end in one, or the rest begin
        // with one.
        folder.append(rest);
        path.takeOver(folder);
        kind = prefix.kind;
        return 1;
    }
    return 0;
}

void splitLocalPath(const wchar_t* text, GString& path, GString& fragment)
{
    text = orEmpty(text);
    const int32_t length = int32_t(std::wcslen(text));
    const int32_t query = lastIndexOf(text, L'?');
    int32_t hash = lastIndexOf(text, L'#');
    // A '#' with a separator after it belongs to a folder's name: "/a#1/b.x" has no fragment.
    if (hash >= 0 && lastSeparator(text, length) > hash)
        hash = -1;
    int32_t cut = query;
    // The earlier mark wins: "/w/a.x#v?2" is cut at 6, giving the path "/w/a.x" and the fragment
    // "v?2".
    if (hash >= 0 && (cut < 0 || hash < cut))
        cut = hash;
    if (cut < 0) {
        path = text;
        fragment.clear();
        return;
    }
    // Copied first and handed to path last, so that text may point into path's old content while
    // the fragment is still being read.
    GString before(text, cut);
    fragment = text + cut + 1;
    path.takeOver(before);
}

GString localBaseDirectory(const wchar_t* path)
{
    GString result(orEmpty(path));
    if (result.isEmpty())
        return result;
    std::error_code ec;
    // The slashes are converted in a copy used for the directory test; the result keeps the
    // caller's separators.
    std::wstring native(result.text());
    for (wchar_t& c : native) {
        if (c == L'\\')
            c = L'/';
    }
    // The error_code overload reports a missing or unreadable path as false instead of throwing.
    // Such a path is then treated as a file's: "/w/a" gives "/w/a/" if it is a directory, else
    // "/w/".
    if (std::filesystem::is_directory(stdWideToUtf8(native), ec)) {
        if (!isSeparator(result.text()[result.length() - 1]))
            result.appendChar(L'/');
        return result;
    }
    // A bare file name has no separator, so -1 + 1 truncates it to the empty string.
    result.truncate(lastSeparator(result.text(), result.length()) + 1);
    return result;
}
