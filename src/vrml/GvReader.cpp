#include "vrml/GvReader.h"

#include <cstdio>
#include <memory>
#include <string>

#include "formats/GvOtherReaders.h"
#include "io/GBufferedInputStream.h"
#include "io/GFileFunctions.h"
#include "io/GReporter.h"
#include "io/GSceneFile.h"
#include "io/GStreamOpen.h"
#include "platform/win32/CodePage.h"
#include "vrml/GvByteReader.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvParser.h"
#include "vrml/GvScene.h"
#include "vrml/GvTextParser.h"

namespace {

constexpr int32_t kObjType = 5;
constexpr int32_t kStlType = 6;
constexpr int32_t kVrmlType = 10;
constexpr int32_t kVrmlVariantType = 11;
constexpr int32_t kX3dClassicType = 13;
constexpr int32_t kX3dXmlType = 14;
constexpr int32_t kX3dXmlCompressedType = 15;
constexpr int32_t kBinaryX3dType = 16;
constexpr int32_t kColladaType = 18;
constexpr int32_t kJtType = 19;
constexpr int32_t kPlmxmlType = 20;
constexpr int32_t kKmlType = 21;
constexpr int32_t kCityGmlType = 22;
constexpr int32_t kQwcType = 23;
constexpr int32_t kGzipType = 87;
constexpr int32_t kXmlType = 90;
constexpr int32_t kZipType = 108;
constexpr int32_t kRipCpixmlType = 118;

// The formats that are known but not read here, with their message.
const wchar_t* unsupportedFormatMessage(int32_t format)
{
    switch (format) {
    case kJtType:
        return L"JT support not available : %s ";
    case kPlmxmlType:
        return L"PLMXML Support not available : %s ";
    case kKmlType:
        return L"KML Support not available : %s ";
    case kCityGmlType:
    case kXmlType:
        return L"CityGML Support not available : %s ";
    case kQwcType:
        return L"QWC Support not available : %s ";
    case kRipCpixmlType:
        return L"RIP CPIXML Support not available : %s ";
    default:
        return nullptr;
    }
}

// The system's text of a failure code; Win32 codes wrapped in an HRESULT are unwrapped first.
GString systemText(HRESULT code)
{
    auto value = static_cast<uint32_t>(code);
    if ((value & 0xFFFF0000u) == 0x80070000u)
        value &= 0xFFFFu;
    GString text;
    formatMessageText(value, text, true);
    return text;
}

GvNodeFactory* sceneNodeFactory()
{
    GvNodeFactory* factory = fullNodeFactory.load();
    return factory != nullptr ? factory : extendedNodeFactory.load();
}

GvFieldFactory* sceneFieldFactory()
{
    GvFieldFactory* factory = extendedFieldFactory.load();
    return factory != nullptr ? factory : defaultFieldFactory.load();
}

// Sets up a reader of another format the way every format is read: reporter, scene, factories.
void prepareReader(GvParser& reader, GReporter* reporter, GvScene* scene, bool quiet, const wchar_t* sourceName)
{
    reader.reporter = reporter;
    reader.scene = scene;
    reader.nodeFactory = sceneNodeFactory();
    reader.fieldFactory = sceneFieldFactory();
    reader.statementSink = &scene->statementSink();
    reader.sourceName = sourceName;
    if (quiet)
        reader.reportMessages = 0;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

int32_t readClassic(GBufferedInputStream* stream, HRESULT openResult, int32_t format, GReporter* reporter,
                    GvScene* scene, bool quiet, const GString& sourceName)
{
    GvTextParser parser;
    GvByteReader byteReader;
    if (stream != nullptr)
        byteReader.setSource(stream);
    else
        byteReader.atEnd = 1;
    parser.reporter = reporter;
    parser.scene = scene;
    parser.statementSink = &scene->statementSink();
    parser.nodeFactory = defaultNodeFactory.load();
    parser.fieldFactory = defaultFieldFactory.load();
    if (format == kVrmlVariantType) {
        parser.nodeFactory = extendedNodeFactory.load();
    } else if (format == kX3dClassicType) {
        parser.fieldFactory = extendedFieldFactory.load();
        parser.nodeFactory = sceneNodeFactory();
    }
    if (quiet)
        parser.reportMessages = 0;

    if (FAILED(openResult) || stream == nullptr) {
        const HRESULT code = FAILED(openResult) ? openResult : E_FAIL;
        if (reporter != nullptr && !quiet)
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
        result = scene->readScene(parser) == 0 ? 0 : kGvReadBodyFailed;
    }
    if (byteReader.status < 0) {
        if (reporter != nullptr && !quiet)
            reportError(reporter, L"File read error : %s (%X) in %s ", systemText(byteReader.status).text(),
                        static_cast<uint32_t>(byteReader.status), sourceName.text());
        result = kGvReadHeaderFailed;
    }
    stream->close();
    return result;
}

}  // namespace

int32_t readSceneFile(const wchar_t* typeName, int32_t format, GSceneFile* file, GReporter* reporter,
                      GvScene* scene, int32_t flags)
{
    if (scene == nullptr || typeName == nullptr)
        return kGvReadHeaderFailed;
    if (file != nullptr)
        flags &= ~kGvReadQuiet;
    const bool quiet = (flags & kGvReadQuiet) != 0;
    const GString displayName = scene->worldUrl.getValue();

    GBufferedInputStream* stream = nullptr;
    uint32_t openFlags = 0;
    int32_t detected = 0;
    const HRESULT opened = file != nullptr ? file->openStream(&stream, &openFlags, &detected)
                                           : openLocalStream(typeName, &stream, &openFlags, &detected);

    if (format == kGzipType || format == 0) {
        if (detected != 0)
            format = detected;
        else if (file != nullptr)
            format = file->type;
    }
    if (format == kVrmlType && detected == kBinaryX3dType)
        format = kBinaryX3dType;

    GString sourceName;
    if (!displayName.isEmpty() && !displayName.equalsText(typeName)) {
        sourceName = displayName;
        sourceName.append(L" (");
        sourceName.append(typeName);
        sourceName.append(L")");
    } else {
        sourceName = typeName;
    }

    int32_t result;
    const std::string localPath = wideToCodePage(CP_ACP, typeName);
    switch (format) {
    case kObjType:
    case kStlType: {
        GvSTLParser reader;
        prepareReader(reader, reporter, scene, quiet, sourceName.text());
        if (format == kStlType) {
            const std::unique_ptr<std::FILE, FileCloser> input(std::fopen(stdWideToUtf8(typeName).c_str(), "rb"));
            result = input != nullptr ? reader.readSTL(input.get()) : -1;
        } else {
            result = reader.readOBJ(typeName);
        }
        break;
    }
    case kX3dXmlType:
    case kX3dXmlCompressedType: {
        GvXMLSAXParser reader;
        prepareReader(reader, reporter, scene, quiet, sourceName.text());
        result = reader.parseFile(localPath.c_str(), stream);
        break;
    }
    case kBinaryX3dType: {
        GvXIOTSAXParser reader;
        prepareReader(reader, reporter, scene, quiet, sourceName.text());
        result = reader.parseFile(stream, scene);
        break;
    }
    case kColladaType: {
        GvColladaSAXParser reader;
        prepareReader(reader, reporter, scene, quiet, sourceName.text());
        result = reader.parse(localPath.c_str(), scene);
        break;
    }
    case kZipType:
        // Archives are opened by the file layer, which picks the file inside to read.
        result = 0;
        break;
    default:
        if (const wchar_t* message = unsupportedFormatMessage(format)) {
            if (reporter != nullptr && !quiet)
                reportError(reporter, message, sourceName.text());
            result = kGvReadHeaderFailed;
        } else {
            result = readClassic(stream, opened, format, reporter, scene, quiet, sourceName);
        }
        break;
    }
    if (stream != nullptr)
        stream->Release();
    return result;
}

int32_t createX3DFromString(const char* text, int32_t length, GReporter* reporter, GvScene* scene,
                            GvNameSpace* nameSpace)
{
    if (text == nullptr || scene == nullptr)
        return kGvReadHeaderFailed;
    GvXMLSAXParser reader;
    prepareReader(reader, reporter, scene, false, L"createX3DFromString");
    if (reader.nodeFactory == nullptr)
        reader.nodeFactory = defaultNodeFactory.load();
    if (nameSpace != nullptr)
        GvNameSpace::push(reader, nameSpace);
    const int32_t result = reader.parseString(text, length, scene);
    if (nameSpace != nullptr)
        GvNameSpace::pop(reader);
    return result;
}
