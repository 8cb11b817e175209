#include "io/GLoadSequence.h"

#include "io/GDownload.h"
#include "io/GHttpStream.h"

#include <mutex>

#include "io/FileCache.h"
#include "io/GFile.h"
#include "io/GFileFunctions.h"
#include "io/GFileInfo.h"
#include "io/GFileType.h"
#include "io/GReporter.h"
#include "io/GResourceManager.h"
#include "io/GTrace.h"
#include "io/GUrl.h"
#include "platform/posix/PosixFile.h"

namespace {

constexpr int32_t kMaxFileErrorName = 260;

bool isSceneType(int32_t type) { return type >= fileTypeCode(GFileType::Vrml) && type <= fileTypeCode(GFileType::X3dBinary); }
bool isArchiveFileType(int32_t type) { return type == fileTypeCode(GFileType::Zip) || type == fileTypeCode(GFileType::Kmz); }

// Requesters that report a missing file themselves.
bool reportsOwnFileErrors(const GFile& file)
{
    const GString& type = file.requesterType;
    return type.equalsText(L"ImageTexture") || type.equalsText(L"AudioClip") ||
           type.equalsText(L"MovieTexture") || type.equalsText(L"Inline") || type.equalsText(L"Shader") ||
           (type.equalsText(L"ImageTextureMipmapLOD") && file.archive);
}

// The content's own bytes decide when the name and the MIME type did not, and for pages, which often
// turn out to be something else.
void sniffContent(GFile& file)
{
    if (file.contentName.isEmpty() || !file.mayOpen(file.contentName.text()))
        return;
    PosixFile input;
    if (!input.openRead(stringToUtf8(file.contentName)))
        return;
    unsigned char bytes[40];
    if (input.read(bytes, sizeof bytes) != static_cast<int64_t>(sizeof bytes))
        return;
    const int32_t sniffed = sniffFileType(bytes, sizeof bytes);
    if (sniffed != 0)
        file.type = sniffed;
}

void applyMimeAndSniff(GFile& file)
{
    if (!file.contentType.isEmpty())
        file.type = GFile::fileTypeForMimeOnLoad(file.contentType.text(), file.type);
    if (file.type == 0 || (file.type == fileTypeCode(GFileType::Html) && !file.url.isEmpty()))
        sniffContent(file);
}

// Holds the file's lock for a whole load.
class FileLock {
public:
    explicit FileLock(GFile& file) : file_(file) { file_.lock(); }
    ~FileLock() { file_.unlock(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    GFile& file_;
};

// Lets go of the load's hold for a while.
class FileUnlock {
public:
    explicit FileUnlock(GFile& file) : file_(file) { file_.unlock(); }
    ~FileUnlock() { file_.lock(); }
    FileUnlock(const FileUnlock&) = delete;
    FileUnlock& operator=(const FileUnlock&) = delete;

private:
    GFile& file_;
};

// Replaces the content name with a decompressed file or an extracted folder where one is needed.
int32_t makeCopy(GFile& file)
{
    GString copyName = file.contentName;
    int32_t kind = file.localCopyKind;
    int32_t type = file.type;
    const GString source = file.contentName;
    int32_t result;
    {
        // Unpacking is file work: the load's hold is let go meanwhile, as for a download.
        FileUnlock released(file);
        result = file.makeLocalCopy(source.text(), copyName, kind, type);
    }
    if (!copyName.isEmpty() && !copyName.equals(file.contentName)) {
        file.contentName = copyName;
        file.localCopyKind = kind;
    }
    if (type != 0)
        file.type = type;
    if (isArchiveFileType(file.type)) {
        file.archive = 1;
        file.archiveFolder = file.contentName;
    }
    return result;
}

// Documents of unknown type and pages would go to the web browser or the shell; this system hands
// nothing to outside programs.
int32_t refuseHandOff(GFile& file, const char* where)
{
    traceLog("load: %s hand-off refused for %s", where, stringToUtf8(file.getUrl()).c_str());
    return kLoadResultFailed;
}

// Whether the content name names a file this load may read; error and text describe why not. The allowed
// folders are asked first, so a refused name gives the same answer whether or not something is there.
bool isReadableContent(GFile& file, uint32_t& error, GString& text)
{
    error = 0;
    text.clear();
    file.outsideAllowedFolders = 0;
    if (!file.mayOpen(file.contentName.text())) {
        error = ERROR_ACCESS_DENIED;
        formatMessageText(error, text, true);
        file.outsideAllowedFolders = 1;
        return false;
    }
    if (!isPlainFileWithError(file.contentName.text(), &error, &text)) {
        if (error == 0)
            error = ERROR_FILE_NOT_FOUND;
        if (text.isEmpty())
            formatMessageText(error, text, true);
        return false;
    }
    return true;
}

void reportFileError(GFile& file, uint32_t error, const GString& text, bool warning)
{
    if (!(file.flags & kFileReportErrors) || !file.reporter())
        return;
    const auto report = warning ? reportWarning : reportError;
    if (file.outsideAllowedFolders) {
        report(file.reporter(), L"'%s' lies outside the allowed folders", file.contentName.text());
        return;
    }
    if (file.contentName.length() > kMaxFileErrorName) {
        const GString head = file.contentName.substring(0, kMaxFileErrorName);
        report(file.reporter(), L"File Error '%s ...': %s (%d)", head.text(), text.text(), static_cast<int>(error));
    } else {
        report(file.reporter(), L"File Error '%s': %s (%d)", file.contentName.text(), text.text(),
               static_cast<int>(error));
    }
}

// The download locks the file only for its state: the load's hold is let go meanwhile, so requesters
// never wait on the network.
int32_t fetchContent(GFile& file)
{
    FileUnlock released(file);
    return downloadFile(file);
}

// Hands the request to the background loader: the loader holds a reference until the load ends
// (settlePendingLoad), and the browser counts the load as pending until then.
int32_t deferToBackgroundLoader(GFile& file)
{
    file.waiting.store(1);
    if (file.markQueued())
        file.AddRef();
    return kLoadResultLater;
}

void markNoContent(GFile& file)
{
    file.flags |= kFileNoContent | kFileNotCacheable;
    file.localPath.clear();
    file.contentName.clear();
    file.cacheFileName.clear();
    file.localCopyKind = file.previousLocalCopyKind = kLocalCopyNoFile;
    file.local = 1;
    file.loadState = kLoadStateLoaded;
}

// The local path of a "file:" URL that setUrl did not take as one: the text after ':' and its slashes.
// An absolute path keeps one '/' unless a drive letter follows.
GString localPathFromFileScheme(const GString& url, int32_t colon)
{
    int32_t start = colon + 1;
    while (start < url.length() && url.text()[start] == L'/')
        ++start;
    GString path = url.mid(start);
    const int32_t bar = path.findChar(L'|');
    if (bar >= 0)
        path.getBuffer(0)[bar] = L':';
    const bool drive = path.length() >= 2 && path.text()[1] == L':';
    if (start > colon + 1 && !drive) {
        GString rooted(L"/");
        rooted.appendString(path);
        return rooted;
    }
    return path;
}

struct Pass {
    int32_t result = 0;
    bool handOff = false;
    bool restart = false;
    bool skipFetch = false;  // go straight to the local copy and type
    bool failed = false;     // reported already: the load ends
};

// Steps 3 (schemes) of a pass; the URL is not empty.
void classifyScheme(GFile& file, Pass& pass)
{
    file.classifyName(file.localPath.text());
    if (isArchiveFileType(file.type))
        file.flags |= kFileArchiveLoading;
    const int32_t colon = file.url.findChar(L':');
    if (colon < 0)
        return;
    file.scheme = file.url.substring(0, colon);
    const GString& scheme = file.scheme;

    // A session's page serves its file: URLs as it serves http: ones.
    if (scheme.equalsText(L"http") || (wideEqualsNoCase(scheme.text(), L"file") && file.pageServesFileUrls())) {
        if (file.url.findText(L"/_cached/") >= 0 && file.url.findText(L"/urn:web3d:media:/") < 0)
            file.notOlderThan = 0;
        return;
    }
    if (scheme.equalsText(L"urn")) {
        if (wideStartsWith(file.url.text(), L"urn:web3d:media:"))
            pass.result = kLoadResultNotServed;
        return;
    }
    if (scheme.equalsText(L"data")) {
        int32_t start = colon + 1;
        while (start < file.url.length() && file.url.text()[start] == L'/')
            ++start;
        // The media type ends at the first parameter or at the comma before the data.
        int32_t end = start;
        while (end < file.url.length() && file.url.text()[end] != L';' && file.url.text()[end] != L',')
            ++end;
        const GString mime = file.url.substring(start, end - start);
        file.contentType = mime;
        file.type = fileTypeFromMime(mime.text());
        if (file.type == 0) {
            reportError(file.reporter(), L"data: URL with media type %s is of no type read here: %s",
                        mime.isEmpty() ? L"(none)" : mime.text(), shownUrl(file.url).text());
            pass.failed = true;
        }
        markNoContent(file);
        pass.skipFetch = true;
        return;
    }
    if (scheme.equalsText(L"file")) {
        const GString path = localPathFromFileScheme(file.url, colon);
        file.url.clear();
        file.remoteBaseUrl.clear();
        file.setLocalPath(path.text(), kLocalCopyNamedFile, true);
        file.local = 1;
        pass.restart = true;
        return;
    }
    if (file.isRemoteScheme(scheme.text()))
        return;
    pass.result = kLoadResultNotServed;
    pass.handOff = true;
}

// Step 4: a fresh copy in the download cache serves the URL: for a session's file, the copy its page sent,
// never another session's.
bool findInCache(GFile& file)
{
    GString path;
    GFileInfo info;
    bool reload = false;
    const std::shared_ptr<GSessionHandle> session = file.sessionHandle();
    const bool found =
        session && !session->uploadFolder().isEmpty()
            ? FileCache::findCachedFileIn(session->uploadFolder(), file.url.text(), file.notOlderThan, path, &info,
                                          reload)
            : FileCache::findCachedFile(file.url.text(), file.notOlderThan, path, &info, reload);
    if (file.flags & (kFileFetchNewest | kFileReload))
        reload = true;
    if (!found)
        return false;
    const int32_t type = fileTypeFromName(path.text());
    if (type != 0)
        file.type = type;
    // Cache names keep a URL's query in the name, so the path is never split.
    file.setLocalPath(path.text(), kLocalCopyCacheFile, false);
    file.localCopyValid = 1;
    file.lastModified = info.creationTime;
    file.cacheFileTime = info.creationTime;
    file.lastCheck = info.latestTime();
    file.lastResult = 0;
    if (reload)
        return false;
    file.local = 1;
    file.loadState = kLoadStateLoaded;
    return true;
}

}  // namespace

int32_t loadFile(GFile& file)
{
    FileLock hold(file);
    Pass pass;
    for (int32_t passes = 0;; ++passes) {
        if (passes >= kMaxLoadPasses) {
            // A URL file or file: URL that leads back to itself.
            file.loadState = kLoadStateFailed;
            return kLoadResultFailed;
        }
        pass = Pass{};
        if (file.url.isEmpty()) {
            if (file.localPath.isEmpty()) {
                reportWarning(file.reporter(), L"Empty url given");
                file.loadState = kLoadStateInitial;
                return kLoadResultEmptyUrl;
            }
            const GString path = file.localPath;
            file.classifyName(path.text());
            if (file.detectionExtension.equalsText(L"url") || file.detectionExtension.equalsText(L"vrl")) {
                const int32_t read = readUrlFile(file, path.text());
                if (read < 0) {
                    reportWarning(file.reporter(), L"Can't read url from url file %s", path.text());
                    return read;
                }
            }
            if (file.url.isEmpty()) {
                pass.skipFetch = true;
                break;
            }
        }
        classifyScheme(file, pass);
        if (!pass.restart)
            break;
    }
    if (pass.failed) {
        file.loadState = kLoadStateFailed;
        return kLoadResultFailed;
    }

    if (!pass.skipFetch && !file.local && !findInCache(file)) {
        if (const std::shared_ptr<GSessionHandle> session = file.sessionHandle()) {
            // Waiting (and listed, when its opener waits for it) before the page is asked: its answer may
            // come before this returns. A revoked handle asks nothing: its session has ended and nobody
            // waits for the file.
            file.waiting.store(1);
            file.loadState = kLoadStateRequested;
            if (file.listedWhenAsked)
                file.addToFileList();
            session->request(file.url.text());
            return kLoadResultLater;
        }
        if (file.deferred && !(file.flags & kFileNoContent))
            return deferToBackgroundLoader(file);
        if (file.flags & kFileNoContent) {
            markNoContent(file);
            pass.result = 0;
        } else {
            const int32_t downloaded = fetchContent(file);
            if (downloaded < 0) {
                if (!isArchiveFileType(file.type))
                    return downloaded;
                if (file.deferred)
                    return deferToBackgroundLoader(file);
                return downloaded;
            }
            file.local = 1;
        }
    }

    if (!isSceneType(file.type) && !(file.flags & kFileNoContent) && !file.contentName.isEmpty() &&
        !file.parentFile) {
        const int32_t copied = makeCopy(file);
        if (copied != 0)
            pass.result = copied;
    }
    applyMimeAndSniff(file);

    if (file.type == 0 && !file.url.isEmpty())
        pass.handOff = true;
    if (!file.local && pass.handOff) {
        file.localPath = file.url;
        file.contentName = file.url;
    }
    if (pass.handOff || file.type == fileTypeCode(GFileType::Html)) {
        if (file.flags & kFileHandOffDocuments) {
            pass.result = refuseHandOff(file, "web browser");
            file.contentName.clear();
        }
    } else if (file.type == 0 && (file.flags & kFileHandOffDocuments)) {
        pass.result = refuseHandOff(file, "shell");
        file.contentName.clear();
    }

    if (!file.contentName.isEmpty()) {
        uint32_t error = 0;
        GString text;
        if (isReadableContent(file, error, text)) {
            file.local = 1;
            file.localCopyValid = 1;
        } else if (isArchiveFileType(file.type)) {
            // An extracted archive is a folder.
            file.local = 1;
            file.localCopyValid = 1;
            file.archiveFolder = file.contentName;
            file.archive = 1;
        } else {
            file.fileError = error;
            file.fileErrorText = text;
            if (!reportsOwnFileErrors(file))
                reportFileError(file, error, text, false);
            file.loadState = kLoadStateFailed;
            return kLoadResultFailed;
        }
        file.loadState = kLoadStateLoaded;
    }
    return pass.result;
}

int32_t completeFileLoad(GFile& file, int32_t result)
{
    FileLock hold(file);
    bool handOff = false;
    if (result == -99999 || result == kLoadResultNotServed || result == -99993) {
        handOff = true;
        result = 0;
    } else if ((result >= -99997 && result <= -99995) || result == kLoadResultEmptyUrl ||
               result == kLoadResultFailed) {
        return result;
    }

    if (result >= 0 && file.local && !isSceneType(file.type)) {
        if (isArchiveFileType(file.type) && !file.cacheFileName.isEmpty())
            file.setLocalPath(file.cacheFileName.text(), file.localCopyKind, false);
        result = makeCopy(file);
    }
    applyMimeAndSniff(file);

    if (file.type == 0 && (file.flags & kFileHandOffDocuments) && !file.url.isEmpty())
        handOff = true;
    if (handOff) {
        file.localPath = file.url;
        file.contentName = file.url;
        if (file.flags & kFileHandOffDocuments)
            result = refuseHandOff(file, "web browser");
    } else if (file.type == 0 && (file.flags & kFileHandOffDocuments)) {
        result = refuseHandOff(file, "shell");
    } else if (file.type == fileTypeCode(GFileType::Html) && (file.flags & kFileHandOffDocuments)) {
        result = refuseHandOff(file, "web browser");
    }

    if (isArchiveFileType(file.type))
        return file.openArchiveIndex(file.type);
    if (!file.contentName.isEmpty()) {
        uint32_t error = 0;
        GString text;
        if (!isReadableContent(file, error, text)) {
            file.fileError = error;
            file.fileErrorText = text;
            reportFileError(file, error, text, true);
            return kLoadResultFailed;
        }
    }
    return result;
}

int32_t openUrlInWebBrowser(const wchar_t*) { return -1; }

const wchar_t* shellExecuteErrorText(int32_t code)
{
    switch (code) {
    case 2:
        return L"The specified file was not found.";
    case 3:
        return L"The specified path was not found.";
    case 11:
        return L"The .EXE file is invalid (non-Win32 .EXE or error in .EXE image).";
    case 26:
        return L"A sharing violation occurred.";
    case 27:
        return L"The filename association is incomplete or invalid.";
    case 28:
        return L"The DDE transaction could not be completed because the request timed out.";
    case 29:
        return L"The DDE transaction failed.";
    case 30:
        return L"The DDE transaction could not be completed because other DDE transactions were being processed.";
    case 31:
        return L"There is no application associated with the given filename extension.";
    default:
        return L"";
    }
}
