#include "formats/GSceneFormats.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/GString.h"
#include "formats/GvColladaSAXParser.h"
#include "formats/GvSTLParser.h"
#include "formats/GvSave.h"
#include "formats/GvXIOTSAXParser.h"
#include "formats/GvXMLSAXParser.h"
#include "io/GBufferedInputStream.h"
#include "io/GFileType.h"
#include "io/GReporter.h"
#include "nodes/grouping/GvMediaNodeFactory.h"
#include "platform/win32/CodePage.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvReader.h"
#include "vrml/GvScene.h"
#include "vrml/GvSceneFormats.h"

namespace {

using Reader = int32_t (*)(GvSceneSource& source, const wchar_t* typeName, GReporter* reporter, GvScene* scene);

// Sets up a reader of another format the way every format is read: reporter, scene, factories.
void prepareReader(GvParser& reader, GReporter* reporter, GvScene* scene, bool quiet, const wchar_t* sourceName)
{
    reader.reporter = reporter;
    scene->prepareReader(reader);
    reader.nodeFactory = sceneNodeFactory();
    reader.fieldFactory = sceneFieldFactory();
    reader.statementSink = &scene->statementSink();
    reader.sourceName = sourceName;
    if (quiet)
        reader.reportMessages = 0;
}

int32_t readMesh(GvSceneSource& source, const wchar_t* typeName, GReporter* reporter, GvScene* scene)
{
    // A file the file layer failed or refused to open is reported as the classic encoding reports it.
    if (FAILED(source.opened) || source.stream == nullptr)
        return readClassicSource(source, reporter, scene);
    GvSTLParser reader;
    prepareReader(reader, reporter, scene, source.quiet, source.sourceName.text());
    reader.sessionFolder = source.sessionFolder;
    if (const GvBrowserServices* browser = scene->getBrowser())
        reader.stop = browser->scriptStopFlag();
    reader.sourceFile = source.file;
    if (source.format != fileTypeCode(GFileType::Stl)) {
        reader.keepSolid = true;
        return reader.readOBJ(source.stream, typeName);
    }
    return reader.readSTL(source.stream);
}

int32_t readXml(GvSceneSource& source, const wchar_t*, GReporter* reporter, GvScene* scene)
{
    // A file the file layer failed or refused to open is reported as the classic encoding reports it.
    if (FAILED(source.opened) || source.stream == nullptr)
        return readClassicSource(source, reporter, scene);
    GvXMLSAXParser reader;
    prepareReader(reader, reporter, scene, source.quiet, source.sourceName.text());
    return reader.parseFile(source.localPath.c_str(), source.stream);
}

int32_t readBinary(GvSceneSource& source, const wchar_t*, GReporter* reporter, GvScene* scene)
{
    GvXIOTSAXParser reader;
    prepareReader(reader, reporter, scene, source.quiet, source.sourceName.text());
    return reader.parseFile(source.stream, scene);
}

int32_t readCollada(GvSceneSource& source, const wchar_t*, GReporter* reporter, GvScene* scene)
{
    // The reader takes the stream the file layer opened, never the file by its name.
    if (FAILED(source.opened) || source.stream == nullptr)
        return readClassicSource(source, reporter, scene);
    GvColladaSAXParser reader;
    prepareReader(reader, reporter, scene, source.quiet, source.sourceName.text());
    return reader.parse(source.stream, scene);
}

// A picture or a movie opened as the world: one textured quad sized by the picture.
int32_t readMedia(GvSceneSource& source, const wchar_t* typeName, GReporter*, GvScene* scene)
{
    const bool movie = isMovieFileType(source.format);
    const GString url = source.sourceName.isEmpty() ? GString(typeName) : source.sourceName;
    std::vector<GvNodeHandle> textures;
    float size[2] = {1.0f, 1.0f};
    const GvNodeHandle shape = createMediaNode(url.text(), typeName, source.format,
                                               GvMediaKind::kShape | (movie ? GvMediaKind::kMovie : 0u), textures,
                                               size);
    return shape.get() != nullptr && scene->addChild(shape.get()) ? 0 : kGvReadBodyFailed;
}

// Archives are opened by the file layer, which picks the file inside to read.
int32_t readArchive(GvSceneSource&, const wchar_t*, GReporter*, GvScene*)
{
    return 0;
}

int32_t readClassic(GvSceneSource& source, const wchar_t*, GReporter* reporter, GvScene* scene)
{
    return readClassicSource(source, reporter, scene);
}

// A file type with its reader, or, for a format known but not read here, its message.
struct FormatEntry {
    GFileType type;
    Reader read;
    const wchar_t* unsupportedMessage;
};

constexpr FormatEntry kFormats[] = {
    {GFileType::Obj, &readMesh, nullptr},
    {GFileType::Stl, &readMesh, nullptr},
    {GFileType::X3dXml, &readXml, nullptr},
    {GFileType::X3dXmlGzip, &readXml, nullptr},
    {GFileType::X3dBinary, &readBinary, nullptr},
    {GFileType::Collada, &readCollada, nullptr},
    {GFileType::Zip, &readArchive, nullptr},
    {GFileType::Bmp, &readMedia, nullptr},
    {GFileType::Sgi, &readMedia, nullptr},
    {GFileType::Jpeg, &readMedia, nullptr},
    {GFileType::Jpeg2000, &readMedia, nullptr},
    {GFileType::J2k, &readMedia, nullptr},
    {GFileType::Gif, &readMedia, nullptr},
    {GFileType::Tga, &readMedia, nullptr},
    {GFileType::Ppm, &readMedia, nullptr},
    {GFileType::Png, &readMedia, nullptr},
    {GFileType::Tiff, &readMedia, nullptr},
    {GFileType::Jt, nullptr, L"JT support not available : %s "},
    {GFileType::PlmXml, nullptr, L"PLMXML Support not available : %s "},
    {GFileType::Kml, nullptr, L"KML Support not available : %s "},
    {GFileType::CityGml, nullptr, L"CityGML Support not available : %s "},
    {GFileType::Xml, nullptr, L"CityGML Support not available : %s "},
    {GFileType::Qwc, nullptr, L"QWC Support not available : %s "},
    {GFileType::RipCpixml, nullptr, L"RIP CPIXML Support not available : %s "},
};

const FormatEntry* findFormat(int32_t format)
{
    for (const FormatEntry& entry : kFormats) {
        if (fileTypeCode(entry.type) == format)
            return &entry;
    }
    return nullptr;
}

class SceneFormatTable final : public GvSceneFormats {
public:
    int32_t readSceneFile(const wchar_t* typeName, int32_t format, GSceneFile* file, GReporter* reporter,
                          GvScene* scene, int32_t flags) const override
    {
        GvSceneSource source;
        openSceneSource(typeName, format, file, scene, flags, source);
        const FormatEntry* entry = findFormat(source.format);
        // Every other code, the classic encodings among them, goes to the classic reader.
        Reader read = isMovieFileType(source.format) ? &readMedia : entry != nullptr ? entry->read : &readClassic;
        if (read != nullptr)
            return read(source, typeName, reporter, scene);
        if (reporter != nullptr && !source.quiet)
            reportError(reporter, entry->unsupportedMessage, source.sourceName.text());
        return kGvReadHeaderFailed;
    }

    int32_t readX3DText(const char* text, int32_t length, GReporter* reporter, GvScene* scene,
                        GvNameSpace* nameSpace) const override
    {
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

    bool saveScene(GvScene* world, const wchar_t* path, GReporter* reporter) const override
    {
        return world != nullptr && path != nullptr && path[0] != 0 && ::saveScene(world, path, reporter);
    }
};

const SceneFormatTable kSceneFormats;

}  // namespace

void installSceneFormats()
{
    setSceneFormats(&kSceneFormats);
}
