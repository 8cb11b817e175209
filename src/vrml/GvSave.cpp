/*
 * Writes a scene to a file in the format its name asks for. saveScene checks its arguments, picks
 * an exporter from the file type and reports the outcome. Mesh types and type 16 have exporters of
 * their own; the rest goes to saveText, which chooses among the text formats by the lowered path.
 * There the format is set first, then the header is written, then the scene is traversed with the
 * reporter quieted.
 */
#include "vrml/GvSave.h"

#include <cwctype>

#include "base/GString.h"
#include "formats/GvExporters.h"
#include "io/GFileType.h"
#include "io/GReporter.h"
#include "vrml/GioTraversal.h"
#include "vrml/GvScene.h"

namespace {

// Works on a copy, so the caller's path keeps its case for opening and for messages.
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
    explicit QuietReporter(GReporter* reporter) : reporter_(reporter)
    {
        if (reporter_ == nullptr)
            return;
        // The settings found here are put back by the destructor, so a reporter that was already
        // muted stays muted afterwards.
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
    // A copy would restore the settings a second time, possibly while the first object is still in
    // use.
    QuietReporter(const QuietReporter&) = delete;
    QuietReporter& operator=(const QuietReporter&) = delete;

private:
    GReporter* reporter_;
    bool muted_ = false;
    bool echo_ = false;
};

bool saveText(GvScene& world, const wchar_t* path, int32_t fileType, GReporter* reporter)
{
    GioTraversal writer(path);
    writer.reporter = reporter;
    writer.vrml2 = world.vrml2.getValue() != 0 ? 1 : 0;
    const GString lowerPath = lowerCase(path);
    const wchar_t* extension = findExtension(lowerPath.text());
    // Compares the end of the whole path, so "a.x3dv" does not match ".x3d" and the order of those
    // two tests does not matter.
    auto is = [&](const wchar_t* wanted) { return extension != nullptr && lowerPath.endsWith(wanted); };
    // Has to be asked for by its double extension: "a.x3dom.html" matches none of the endings
    // below and would otherwise be written as VRML 97.
    if (lowerPath.findText(L".x3dom.html") >= 0 || fileType == GioTraversal::kX3dom) {
        writer.setOptions(L"expandProtoInstances=true,protosAsGroups=true,ignore=Script Proto Layer2D Selection "
                          L"CompositeTexture3D ShaderAppearance TextureMatrixTransform MultiTextureCoordinate "
                          L"MultiTexture TextureCoordGen Layer3D");
        writer.setFormat(GioTraversal::kX3dom);
    } else if (is(L".x3d") || is(L".xml")) {
        writer.setFormat(GioTraversal::kX3d);
    } else if (is(L".x3dv")) {
        writer.setFormat(GioTraversal::kX3dVrml);
    } else if (is(L".json")) {
        writer.setOptions(L"expandProtoInstances=true,protosAsGroups=true,writeExternProtos=false,"
                          L"ignore=Script Proto");
        writer.setFormat(GioTraversal::kJson);
    } else {
        writer.setFormat(GioTraversal::kVrml97);
    }
    if (!writer.isWriting() || writer.stream.status < 0) {
        reportError(reporter, L"Save scene, can't save to %s ", path);
        return false;
    }
    // A version of 0 or less counts as unset and becomes 3.0; 3.2 is written as 3.2.
    writer.writeHeader(nullptr, world.version.getValue() > 0.0f ? world.version.getValue() : 3.0f);
    // JSON has no comment syntax, so the line would make the file invalid.
    if (!writer.isJson()) {
        writer.stream.writeComment(L"written by QW Telvora 8.300");
        writer.stream.newLine();
    }
    {
        // Lives for this block only, so the reporter has its settings back before the result is
        // reported.
        QuietReporter quiet(reporter);
        writer.beginScene(&world);
        world.traverse(writer);
        writer.endScene();
    }
    writer.stream.flush();
    return true;
}

}  // namespace

bool saveScene(GvScene* world, const wchar_t* path, GReporter* reporter)
{
    if (world == nullptr || path == nullptr || path[0] == 0)
        return false;
    if (reporter == nullptr)
        reporter = currentReporter();
    reportWarning(reporter, L"Saving scene to %s ", path);
    reportStatus(reporter, L"Saving scene to %s ...", path);
    const int32_t fileType = fileTypeFromName(path);
    bool saved = false;
    if (fileType == GMeshExport::kObj || fileType == GMeshExport::kStl) {
        GMeshExport exporter(path);
        exporter.setFormat(fileType);
        saved = exporter.exportScene(*world) >= 0;
    } else if (fileType == 16) {
        GXIOTExportTraversal exporter(path);
        exporter.setFormat(GioTraversal::kX3d);
        exporter.reporter = reporter;
        // end() is called only after a successful begin(); otherwise saved stays false.
        if (exporter.begin()) {
            world->traverse(exporter);
            saved = exporter.end();
        }
    } else {
        saved = saveText(*world, path, fileType, reporter);
    }
    reportStatus(reporter, saved ? L"Saved scene to %s" : L"Saved scene to %s failed", path);
    return saved;
}
