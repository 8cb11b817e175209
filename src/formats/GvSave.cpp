/*
 * Writes a world to a file in the format its name asks for. saveScene turns the name into a file
 * type code, findWriter looks that code and the lower-cased name up in kWriters, and the row found
 * either holds a save function of its own or points to the options for saveText. A name without a
 * row goes to saveText as VRML97. unreadableSaveFormat uses the same lookup, so its answer always
 * matches the writer saveScene would pick.
 */
#include "formats/GvSave.h"

#include <cwctype>

#include "base/GString.h"
#include "formats/GMeshExport.h"
#include "formats/GXIOTExportTraversal.h"
#include "io/GFileType.h"
#include "io/GReporter.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvScene.h"

namespace {

// Lowers a copy of the text in place, one wchar_t at a time, so the length never changes and the
// buffer asked for is exactly as long as the copy. The caller's text is left alone.
GString lowerCase(const wchar_t* text)
{
    GString lower(text);
    const int32_t length = lower.length();
    wchar_t* units = lower.getBuffer(length);
    for (int32_t i = 0; i < length; ++i)
        units[i] = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(units[i])));
    return lower;
}

// Mutes warnings (fields that cannot be exported) and the status echo of errors while writing.
class QuietReporter {
public:
    // Remembers the reporter's two settings before changing them; the destructor puts them back
    // however the block is left. A null reporter is accepted, and both ends then do nothing.
    explicit QuietReporter(GReporter* reporter) : reporter_(reporter)
    {
        if (reporter_ == nullptr)
            return;
        muted_ = reporter_->isMuted();
        echo_ = reporter_->echoesErrorsAsStatus();
        reporter_->setMuted(true);
        reporter_->setEchoErrorsAsStatus(true);
    }
    ~QuietReporter()
    {
        if (reporter_ == nullptr)
            return;
        reporter_->setMuted(muted_);
        reporter_->setEchoErrorsAsStatus(echo_);
    }
    QuietReporter(const QuietReporter&) = delete;
    QuietReporter& operator=(const QuietReporter&) = delete;

private:
    GReporter* reporter_;
    bool muted_ = false;
    bool echo_ = false;
};

// The text writer of a format: its writer format code and options.
struct TextWriter {
    int32_t format;
    const wchar_t* options;
};

constexpr TextWriter kVrml97Writer{GioTraversal::kVrml97, nullptr};
constexpr TextWriter kX3domWriter{
    GioTraversal::kX3dom,
    L"expandProtoInstances=true,protosAsGroups=true,ignore=Script Proto Layer2D Selection "
    L"CompositeTexture3D ShaderAppearance TextureMatrixTransform MultiTextureCoordinate "
    L"MultiTexture TextureCoordGen Layer3D"};
constexpr TextWriter kX3dWriter{GioTraversal::kX3d, nullptr};
constexpr TextWriter kX3dVrmlWriter{GioTraversal::kX3dVrml, nullptr};
constexpr TextWriter kJsonWriter{
    GioTraversal::kJson, L"expandProtoInstances=true,protosAsGroups=true,writeExternProtos=false,ignore=Script Proto"};

// Writes one of the text formats: options and format are set before the header, and the world then
// traverses itself into the writer between beginScene and endScene. Returns false when the writer
// has not opened its file.
bool saveText(GvScene& world, const wchar_t* path, const TextWriter& format, GReporter* reporter)
{
    GioTraversal writer(path);
    writer.setReporter(reporter);
    writer.vrml2 = world.vrml2.getValue() != 0 ? 1 : 0;
    if (format.options != nullptr)
        writer.setOptions(format.options);
    writer.setFormat(format.format);
    if (!writer.isWriting() || writer.stream.status < 0) {
        reportError(reporter, L"Save scene, can't save to %s ", path);
        return false;
    }
    // A world without a positive version is written as version 3.0; one that says 3.3 keeps 3.3.
    writer.writeHeader(nullptr, world.version.getValue() > 0.0f ? world.version.getValue() : 3.0f);
    // JSON has no comment syntax, so a comment line here would make the document unparsable.
    if (!writer.isJson()) {
        writer.stream.writeComment(L"written by QW Telvora 8.300");
        writer.stream.newLine();
    }
    {
        // The inner block limits the muting to the traversal: the message for a file that can't be
        // opened, above, and saveScene's closing status are reported with the caller's own
        // settings.
        QuietReporter quiet(reporter);
        writer.beginScene(&world);
        world.traverse(writer);
        writer.endScene();
    }
    writer.stream.flush();
    return true;
}

// Passes the file type code on, so that one function serves both the OBJ and the STL row. The
// reporter goes unused; a failure shows in the returned value, from which saveScene words its
// closing status.
bool saveMesh(GvScene& world, const wchar_t* path, int32_t fileType, GReporter*)
{
    GMeshExport exporter(path);
    exporter.setFormat(fileType);
    return exporter.exportScene(world) >= 0;
}

bool saveBinary(GvScene& world, const wchar_t* path, int32_t, GReporter* reporter)
{
    GXIOTExportTraversal exporter(path);
    exporter.setFormat(GioTraversal::kX3d);
    exporter.setReporter(reporter);
    if (!exporter.begin(world)) {
        reportError(reporter, L"Save scene, can't save to %s ", path);
        return false;
    }
    world.traverse(exporter);
    return exporter.end();
}

// Writers by name: the first entry whose file type (from the name's extension) or whose name text
// matches; a name that matches none is written as VRML97. contains: the text may stand anywhere in the
// name, otherwise the name ends with it and has an extension. unreadable: the format's name when no reader
// here reads the file back.
struct NamedWriter {
    GFileType type;
    const wchar_t* text;
    bool contains;
    bool (*save)(GvScene& world, const wchar_t* path, int32_t fileType, GReporter* reporter);
    const TextWriter* textWriter;
    const wchar_t* unreadable;
};

// The first match wins, so the order of rows counts. Each row has either a save function or a
// textWriter, and saveScene relies on that when it dereferences textWriter.
constexpr NamedWriter kWriters[] = {
    {GFileType::Obj, nullptr, false, &saveMesh, nullptr, nullptr},
    {GFileType::Stl, nullptr, false, &saveMesh, nullptr, nullptr},
    {GFileType::X3dBinary, nullptr, false, &saveBinary, nullptr, nullptr},
    {GFileType::X3dom, L".x3dom.html", true, nullptr, &kX3domWriter, L"an X3DOM page"},
    {GFileType::Unknown, L".x3d", false, nullptr, &kX3dWriter, nullptr},
    {GFileType::Unknown, L".xml", false, nullptr, &kX3dWriter, nullptr},
    {GFileType::Unknown, L".x3dv", false, nullptr, &kX3dVrmlWriter, nullptr},
    {GFileType::Unknown, L".json", false, nullptr, &kJsonWriter, L"JSON"},
};

const NamedWriter* findWriter(const wchar_t* path, int32_t fileType)
{
    const GString lowerPath = lowerCase(path);
    const bool hasExtension = findExtension(lowerPath.text()) != nullptr;
    for (const NamedWriter& entry : kWriters) {
        // Rows of type Unknown are matched by their text alone; comparing their code would let a
        // name of unknown type take the first of them, whatever its extension.
        if (entry.type != GFileType::Unknown && fileTypeCode(entry.type) == fileType)
            return &entry;
        if (entry.text == nullptr)
            continue;
        // With the dot in the text, "World.X3DV" is lowered to "world.x3dv", which does not end
        // with ".x3d", and goes on to the ".x3dv" row. The X3DOM text may stand anywhere, so
        // "page.x3dom.html" matches by name even when its type code does not.
        if (entry.contains ? lowerPath.findText(entry.text) >= 0 : hasExtension && lowerPath.endsWith(entry.text))
            return &entry;
    }
    return nullptr;
}

}  // namespace

bool saveScene(GvScene* world, const wchar_t* path, GReporter* reporter)
{
    if (world == nullptr || path == nullptr || path[0] == 0)
        return false;
    // A reporter given by the caller wins over the browser's; with neither, reporter stays null.
    if (reporter == nullptr && world->getBrowser() != nullptr)
        reporter = world->getBrowser()->getReporter();
    reportStatus(reporter, L"Saving scene to %s ...", path);
    const int32_t fileType = fileTypeFromName(path);
    const NamedWriter* writer = findWriter(path, fileType);
    bool saved;
    if (writer != nullptr && writer->save != nullptr)
        saved = writer->save(*world, path, fileType, reporter);
    else
        saved = saveText(*world, path, writer != nullptr ? *writer->textWriter : kVrml97Writer, reporter);
    reportStatus(reporter, saved ? L"Saved scene to %s" : L"Saved scene to %s failed", path);
    return saved;
}

// A null path gives null, and so does a name without a row, because that one is written as VRML97.
const wchar_t* unreadableSaveFormat(const wchar_t* path)
{
    if (path == nullptr)
        return nullptr;
    const NamedWriter* writer = findWriter(path, fileTypeFromName(path));
    return writer != nullptr ? writer->unreadable : nullptr;
}
