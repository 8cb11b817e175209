/*
 * Reads a scene from a file or a text into a GvScene. readSceneFile hands the whole job to the
 * installed GvSceneFormats table; without one, openSceneSource opens the stream and settles its
 * format in a GvSceneSource, which readClassicSource then parses. The table pointer is shared by
 * the whole process and loaded afresh by each call. A result that is not negative is followed by
 * the scene's pixel metric.
 */
#include "vrml/GvReader.h"

#include <atomic>

#include "io/GBufferedInputStream.h"
#include "io/GFileFunctions.h"
#include "io/GFileType.h"
#include "io/GReporter.h"
#include "io/GStreamOpen.h"
#include "io/GStreamZ.h"
#include "io/GUrl.h"
#include "platform/win32/CodePage.h"
#include "vrml/GSceneFile.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvByteReader.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvParser.h"
#include "vrml/GvScene.h"
#include "vrml/GvSceneFormats.h"
#include "vrml/GvTextParser.h"

namespace {

// Null until setSceneFormats is called. Only the pointer is held, so the table has to outlive
// every read that may use it.
std::atomic<const GvSceneFormats*> installedFormats{nullptr};

// The system's text of a failure code; Win32 codes wrapped in an HRESULT are unwrapped first.
GString systemText(HRESULT code)
{
    // 0x80070002 has the upper half 0x8007 and becomes 2, while E_FAIL (0x80004005) does not match
    // and is looked up unchanged.
    auto value = static_cast<uint32_t>(code);
    if ((value & 0xFFFF0000u) == 0x80070000u)
        value &= 0xFFFFu;
    GString text;
    formatMessageText(value, text, true);
    return text;
}

// What messages call the file: an Inline's label, the world's URL (never the copy it was read from) or, for a
// local file without one, its path.
GString sourceNameOf(const wchar_t* typeName, const GSceneFile* file, const GvScene& scene)
{
    // The label wins over the world URL, and the file's URL is asked for only when both are empty.
    // The last resort, typeName, is returned as given, without shownUrl.
    GString displayName = !scene.sourceLabel.isEmpty() ? scene.sourceLabel : scene.worldUrl.getValue();
    if (displayName.isEmpty() && file != nullptr)
        displayName = file->getUrl();
    return displayName.isEmpty() ? GString(typeName) : shownUrl(displayName);
}

}  // namespace

GvSceneSource::~GvSceneSource()
{
    // Gives back the stream reference on every way out, including a failed read; readClassicSource
    // itself only closes the stream.
    if (stream != nullptr)
        stream->Release();
}

// Expects a source filled by openSceneSource. Returns the failure code of the opening, 0 for a
// complete read, or one of the kGvRead results.
int32_t readClassicSource(GvSceneSource& source, GReporter* reporter, GvScene* scene)
{
    GBufferedInputStream* stream = source.stream;
    const HRESULT openResult = source.opened;
    const int32_t format = source.format;
    const bool quiet = source.quiet;
    const GString& sourceName = source.sourceName;
    GvTextParser parser;
    GvByteReader byteReader;
    if (stream != nullptr)
        byteReader.setSource(stream);
    else
        byteReader.atEnd = 1;
    parser.reporter = reporter;
    scene->prepareReader(parser);
    // A session that ends stops its reads too.
    if (const GvBrowserServices* browser = scene->getBrowser())
        byteReader.stop = browser->scriptStopFlag();
    parser.statementSink = &scene->statementSink();
    parser.nodeFactory = defaultNodeFactory.load();
    parser.fieldFactory = defaultFieldFactory.load();
    // The format changes only the factories: QxVrml replaces the node factory, X3dClassic both of
    // them, and any other format keeps the defaults.
    if (format == fileTypeCode(GFileType::QxVrml)) {
        parser.nodeFactory = extendedNodeFactory.load();
    } else if (format == fileTypeCode(GFileType::X3dClassic)) {
        parser.fieldFactory = extendedFieldFactory.load();
        parser.nodeFactory = sceneNodeFactory();
    }
    if (quiet)
        parser.reportMessages = 0;

    if (FAILED(openResult) || stream == nullptr) {
        // An opening that reports success but leaves no stream still has to return a failure,
        // hence E_FAIL.
        const HRESULT code = FAILED(openResult) ? openResult : E_FAIL;
        // A data: URL that cannot be opened has said why in one line already.
        if (reporter != nullptr && !quiet && !wideStartsWith(sourceName.text(), L"data:"))
            reportError(reporter, L"VRML File read error : %s (%X) in %s ", systemText(code).text(),
                        static_cast<uint32_t>(code), sourceName.text());
        return code;
    }

    parser.setInputReader(&byteReader);
    parser.sourceName = sourceName.text();
    int32_t result;
    if (!parser.readHeader()) {
        result = kGvReadHeaderFailed;
    } else {
        if (parser.x3d != 0)
            parser.readProfile();
        // readScene answers 0 for success. After an error, children already in the scene make the
        // read a partial one instead of a failed one.
        if (scene->readScene(parser) == 0)
            result = 0;
        else
            result = scene->children.getCount() > 0 ? kGvReadPartly : kGvReadBodyFailed;
    }
    // The reader's status overrides what the parser made of the input, even a result of 0. The two
    // special codes come before the general negative test, so that a stop stays without a message
    // and an exceeded inflation ratio gets its own.
    if (byteReader.status == GvByteReader::kStoppedResult) {
        result = kGvReadBodyFailed;
    } else if (byteReader.status == GBufferedInputStreamZ::kRatioExceededResult) {
        if (reporter != nullptr && !quiet) {
            GString position;
            parser.positionText(position);
            reportInflationRefused(reporter, position.text(), sourceName.text(), stream);
        }
        result = kGvReadBodyFailed;
    } else if (byteReader.status < 0) {
        if (reporter != nullptr && !quiet)
            reportError(reporter, L"File read error : %s (%X) in %s ", systemText(byteReader.status).text(),
                        static_cast<uint32_t>(byteReader.status), sourceName.text());
        result = kGvReadHeaderFailed;
    }
    stream->close();
    return result;
}

GvNodeFactory* sceneNodeFactory()
{
    // The result is still null when neither factory is set.
    GvNodeFactory* factory = fullNodeFactory.load();
    return factory != nullptr ? factory : extendedNodeFactory.load();
}

GvFieldFactory* sceneFieldFactory()
{
    GvFieldFactory* factory = extendedFieldFactory.load();
    return factory != nullptr ? factory : defaultFieldFactory.load();
}

void openSceneSource(const wchar_t* typeName, int32_t format, GSceneFile* file, GvScene* scene, int32_t flags,
                     GvSceneSource& source)
{
    // Quiet reading exists only for a local path; with a file object the flag is dropped.
    // readSceneFile applies the same rule to the pixel metric.
    if (file != nullptr)
        flags &= ~kGvReadQuiet;
    source.quiet = (flags & kGvReadQuiet) != 0;

    uint32_t openFlags = 0;
    int32_t detected = 0;
    source.opened = file != nullptr ? file->openStream(&source.stream, &openFlags, &detected)
                                    : openLocalStream(typeName, &source.stream, &openFlags, &detected);
    if (GBufferedInputStreamZ* inflating = inflatingStreamOf(source.stream)) {
        const GvBrowserServices* browser = scene->getBrowser();
        // A negative limit, also used when the scene has no browser, leaves the stream's own
        // setting untouched.
        const int32_t ratio = browser != nullptr ? browser->inflationRatioLimit() : -1;
        if (ratio >= 0)
            inflating->setInflationRatioLimit(ratio);
    }

    // Gzip names only the packing and 0 nothing at all, so the detected content decides, then the
    // file's type. With neither, a format of 0 stays and is parsed with the default factories.
    if (format == fileTypeCode(GFileType::Gzip) || format == 0) {
        if (detected != 0)
            format = detected;
        else if (file != nullptr)
            format = file->type;
    }
    // A definite format from the caller otherwise beats detection; this is the one exception, as
    // binary content cannot go through the text parser.
    if (format == fileTypeCode(GFileType::Vrml) && detected == fileTypeCode(GFileType::X3dBinary))
        format = fileTypeCode(GFileType::X3dBinary);
    source.format = format;

    // An Inline's scene learns its URL after the read: the file knows it already.
    source.sourceName = sourceNameOf(typeName, file, *scene);
    source.localPath = wideToCodePage(CP_ACP, typeName);
    if (file != nullptr) {
        source.file = file;
        if (const std::shared_ptr<GSessionHandle> session = file->sessionHandle())
            source.sessionFolder = session->uploadFolder();
    }
}

int32_t readSceneFile(const wchar_t* typeName, int32_t format, GSceneFile* file, GReporter* reporter,
                      GvScene* scene, int32_t flags)
{
    // Only these two are required; file and reporter may be null.
    if (scene == nullptr || typeName == nullptr)
        return kGvReadHeaderFailed;
    int32_t result;
    if (const GvSceneFormats* formats = sceneFormats()) {
        result = formats->readSceneFile(typeName, format, file, reporter, scene, flags);
    } else {
        GvSceneSource source;
        openSceneSource(typeName, format, file, scene, flags, source);
        result = readClassicSource(source, reporter, scene);
    }
    // Failed HRESULTs are negative, so a source that could not be opened skips this step.
    if (result >= 0) {
        const bool quiet = file == nullptr && (flags & kGvReadQuiet) != 0;
        scene->readPixelMetric(quiet ? nullptr : reporter, sourceNameOf(typeName, file, *scene).text());
    }
    return result;
}

int32_t createX3DFromString(const char* text, int32_t length, GReporter* reporter, GvScene* scene,
                            GvNameSpace* nameSpace)
{
    // There is no classic fallback here: without an installed table the text is not parsed and the
    // call fails.
    if (text == nullptr || scene == nullptr)
        return kGvReadHeaderFailed;
    const GvSceneFormats* formats = sceneFormats();
    return formats != nullptr ? formats->readX3DText(text, length, reporter, scene, nameSpace) : kGvReadHeaderFailed;
}

void setSceneFormats(const GvSceneFormats* formats)
{
    // Null switches back to the built-in classic reader. A read already under way keeps the table
    // it loaded.
    installedFormats.store(formats);
}

const GvSceneFormats* sceneFormats()
{
    return installedFormats.load();
}
