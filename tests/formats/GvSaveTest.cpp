/*
 * Saves scene graphs through saveScene into temporary files and checks either the bytes written or
 * the scene that readSceneFile builds from them. The usual path is a fixture text or a hand-built
 * scene, then a save whose format comes from the file extension, then readWorld, then
 * SceneComparer walking the original and the copy side by side. roundTrips runs that path over a
 * list of worlds and serves both the handwritten fixtures and the corpus worlds. The tests share
 * the process-wide node factories and scene formats, so SetUp must have run before a scene is read
 * or saved. Nodes are held in GvNodeHandle while raw GvScene pointers are used beside it, so a
 * handle has to outlive the pointers taken from it.
 */
#include "formats/GvSave.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/EngineClasses.h"
#include "formats/GSceneFormats.h"
#include "io/GFile.h"
#include "io/GFileType.h"
#include "io/GReporter.h"
#include "nodes/core/GvMetadataDouble.h"
#include "geometry/GShell.h"
#include "nodes/geometry/GvGeometryNode.h"
#include "nodes/geometry3d/GvIndexedFaceSet.h"
#include "nodes/shape/GvAppearance.h"
#include "nodes/shape/GvMaterial.h"
#include "nodes/shape/GvShape.h"
#include "nodes/core/GvMetadataFloat.h"
#include "nodes/core/GvMetadataInteger.h"
#include "nodes/core/GvMetadataSet.h"
#include "nodes/core/GvMetadataString.h"
#include "support/Corpus.h"
#include "support/RecordingReporter.h"
#include "support/TempFolder.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvImportExport.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvProto.h"
#include "vrml/GvExternProto.h"
#include "vrml/GvReader.h"
#include "vrml/GvScene.h"

namespace {

using testsupport::Level;
using testsupport::RecordingReporter;

// Text for failure output, non-ASCII as '?'.
std::string narrow(const std::wstring& text)
{
    // The result has one character for each wchar_t of the input, so positions in a message still
    // line up with the original text.
    std::string out;
    for (const wchar_t c : text)
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

// Returns the raw bytes of a file. One that can't be opened gives an empty string and no failure
// here, so the caller's own expectation on the text is what reports it.
std::string contents(const std::filesystem::path& path)
{
    // Binary mode keeps line ends as they were written; the prefixes checked in
    // FormatFollowsTheExtension contain exact line feeds.
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Gives a test its own temporary folder along with helpers for placing files in it and reading
// worlds back. GvSaveCorpus derives from it to use roundTrips as well.
class GvSaveTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The factories are global and outlive a single test, so only the first test to run in a
        // process creates them.
        if (defaultNodeFactory.load() == nullptr)
            createEngineFactories(engineClassTables());
        installSceneFormats();
        // A fatal failure inside SetUp makes gtest skip the test body, so no test goes on with
        // paths relative to the working directory.
        ASSERT_FALSE(folder_.empty());
    }

    // A new scene read from the file; null (with the messages in log) when the read failed or complained.
    static GvNodeHandle readWorld(const std::filesystem::path& path, RecordingReporter& log)
    {
        // The reader fills a scene that the caller supplies. The handle owns it from the start, so
        // the early return below releases a half-read scene.
        GvNodeHandle scene(new GvScene);
        const int32_t result =
            readSceneFile(path.wstring().c_str(), fileTypeFromName(path.wstring().c_str()), nullptr, &log,
                      static_cast<GvScene*>(scene.get()), 0);
        // Warnings don't make the read fail, only a nonzero result or a logged error does. The log
        // is judged as a whole, so one passed in with errors from earlier work gives null even for
        // a good file.
        if (result != 0 || !log.errors().empty())
            return GvNodeHandle();
        return scene;
    }

    // Gives a path in the test's folder and writes the text there only when there is some. With
    // the default empty text nothing is created or truncated, so the same call names a file about
    // to be saved or one already saved.
    std::filesystem::path file(const std::string& name, const std::string& text = std::string())
    {
        const std::filesystem::path path = folder_ / name;
        if (!text.empty())
            std::ofstream(path, std::ios::binary) << text;
        // The temporary stream above closes at the end of its statement, so the text is complete
        // on disk before the path is returned.
        return path;
    }

    // Each world that reads clean saved in its forms and read back equal; how many were compared. Only worlds
    // in the test's folder (the fixtures) must read clean.
    int32_t roundTrips(const std::vector<std::filesystem::path>& worlds);

    // Must stay declared before folder_, because members are initialised in declaration order and
    // folder_ copies its path from here.
    testsupport::TempFolder temp_{"gvsave"};
    const std::filesystem::path folder_{temp_.path()};
};

// Builds a scene with one named metadata string. Its text holds a line feed and double quotes, so
// the escaping of a format shows in the output, and it has no geometry, which FailuresAreReported
// relies on.
GvNodeHandle sampleWorld()
{
    auto* scene = new GvScene;
    scene->vrml2.setValue(1);
    auto* text = new GvMetadataString;
    text->setName(L"Info");
    text->value.setValue(GString(L"line one\nline \"two\""));
    scene->children.append(text);
    // The scene is a bare pointer until this line; from here on the returned handle keeps it
    // alive.
    return GvNodeHandle(scene);
}

// The same scene goes to each file name, so only the extension can account for the differences in
// output. The upper case X3D entry shows that case doesn't matter, and the x3dom.html entry that a
// double extension is taken as one.
TEST_F(GvSaveTest, FormatFollowsTheExtension)
{
    GvNodeHandle world = sampleWorld();
    auto* scene = static_cast<GvScene*>(world.get());
    // A file name to save under and the exact text the saved file has to start with.
    struct Case {
        const char* name;
        const char* begins;
    };
    const Case cases[] = {
        {"world.wrl", "#VRML V2.0 utf8\n#written by QW Telvora 8.300\n"},
        {"world.x3dv", "#X3D V3.0 utf8\n#written by QW Telvora 8.300\n"},
        {"world.X3D", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- written by QW Telvora 8.300 -->"},
        {"world.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"},
        {"world.x3dom.html", "<!DOCTYPE html>\n"},
        {"world.json", "{\"scene\":"},
    };
    for (const Case& c : cases) {
        RecordingReporter log;
        const std::filesystem::path path = file(c.name);
        ASSERT_TRUE(saveScene(scene, path.wstring().c_str(), &log)) << c.name;
        const std::string text = contents(path);
        // Calling rfind with position 0 tries a match at the very start only, so 0 means the text
        // is a prefix and anything else fails.
        EXPECT_EQ(text.rfind(c.begins, 0), 0u) << c.name << "\n" << text;
        EXPECT_TRUE(log.saw(Level::Status, L"Saved scene to " + path.wstring())) << c.name;
    }
    // No text is passed, so this only names the file saved in the loop and leaves its content
    // alone.
    const std::string json = contents(file("world.json"));
    EXPECT_EQ(json.find("written by"), std::string::npos);
    EXPECT_EQ(json.find("EXTERNPROTO"), std::string::npos);
    // Line feeds inside JSON strings are escaped.
    EXPECT_NE(json.find("\"line one\\nline \\\"two\\\"\""), std::string::npos) << json;
    // MetadataString is an X3D node that VRML97 doesn't have, so the classic VRML97 file has to
    // declare it, while the JSON form was just checked to carry no such declaration.
    EXPECT_NE(contents(file("world.wrl")).find("EXTERNPROTO MetadataString"), std::string::npos);
}

// The reader takes the AS part of an IMPORT as required, so the writer keeps it under the same name too.
TEST_F(GvSaveTest, ImportsKeepTheirAsPart)
{
    // The scene is read directly and not through readWorld, and the result code is not looked at:
    // nothing in this short text defines I. The count of imports below decides whether the test
    // can go on.
    RecordingReporter log;
    GvNodeHandle scene(new GvScene);
    readSceneFile(file("imports.x3dv", "#X3D V3.0 utf8\nPROFILE Immersive\nIMPORT I.Same AS Same\n").wstring().c_str(),
                  0, nullptr, &log, static_cast<GvScene*>(scene.get()), 0);
    ASSERT_EQ(static_cast<GvScene&>(*scene).imports.getCount(), 1) << narrow(log.all());
    const std::filesystem::path saved = file("imports-saved.x3dv");
    ASSERT_TRUE(saveScene(static_cast<GvScene*>(scene.get()), saved.wstring().c_str(), &log));
    EXPECT_NE(contents(saved).find("IMPORT I.Same AS Same"), std::string::npos) << contents(saved);
}

// Covers four ways a save can fail: no shapes for a mesh format, a folder that doesn't exist, a
// null scene and a null path. In each case saveScene has to return false, and for the first two
// the message in the log is checked too.
TEST_F(GvSaveTest, FailuresAreReported)
{
    GvNodeHandle world = sampleWorld();
    auto* scene = static_cast<GvScene*>(world.get());
    // The sample world holds only metadata, so there is nothing a mesh file could store and both
    // saves must be refused although the folder can be written to.
    for (const char* name : {"mesh.stl", "mesh.obj"}) {
        RecordingReporter log;
        const std::filesystem::path path = file(name);
        EXPECT_FALSE(saveScene(scene, path.wstring().c_str(), &log)) << name;
        EXPECT_TRUE(log.saw(Level::Status, L"Saved scene to " + path.wstring() + L" failed")) << name;
    }
    RecordingReporter log;
    const std::filesystem::path missing = folder_ / "no-such-folder" / "world.wrl";
    EXPECT_FALSE(saveScene(scene, missing.wstring().c_str(), &log));
    EXPECT_TRUE(log.saw(Level::Error, L"Save scene, can't save to " + missing.wstring()));
    // A mesh with shapes into a folder that is not there.
    RecordingReporter meshLog;
    // A world with real shapes is needed here. With the sample world the mesh saves would fail for
    // want of geometry and the missing folder would never be tested.
    GvNodeHandle cube = readWorld(std::filesystem::path(TELVORA_TEST_DATA) / "formats" / "red-cube.obj", meshLog);
    ASSERT_NE(cube.get(), nullptr) << narrow(meshLog.all());
    for (const char* name : {"mesh.stl", "mesh.obj", "world.x3db"}) {
        const std::filesystem::path path = folder_ / "no-such-folder" / name;
        EXPECT_FALSE(saveScene(static_cast<GvScene*>(cube.get()), path.wstring().c_str(), &meshLog)) << name;
        EXPECT_TRUE(meshLog.saw(Level::Status, L"Saved scene to " + path.wstring() + L" failed")) << name;
    }
    // Null arguments must come back as false without being dereferenced.
    EXPECT_FALSE(saveScene(nullptr, file("x.wrl").wstring().c_str(), &log));
    EXPECT_FALSE(saveScene(scene, nullptr, &log));
}

// Imported meshes keep their triangles through every format they are saved in.
TEST_F(GvSaveTest, MeshWorldsKeepTheirTriangles)
{
    // Counts triangles as a fan over each face: a face of n corners gives n - 2, so the indices 0
    // 1 2 3 -1 add 2. A negative index closes a face, and a face is counted only when that index
    // is reached. Runs of fewer than three corners add nothing.
    const auto triangles = [](GvScene& scene) {
        int32_t count = 0;
        for (int32_t i = 0; i < scene.children.getCount(); ++i) {
            // The cast is unchecked, so the scene's children must be shapes or null. Geometry that
            // isn't an indexed face set is passed over by the checked cast on the next line.
            auto* shape = static_cast<GvShape*>(scene.children.get1Value(i));
            auto* faces = rtCast<GvIndexedFaceSet>(shape != nullptr ? shape->geometry.getValue() : nullptr);
            if (faces == nullptr)
                continue;
            int32_t corners = 0;
            for (int32_t k = 0; k < faces->coordIndex.getCount(); ++k) {
                if (faces->coordIndex[k] >= 0) {
                    ++corners;
                } else {
                    count += corners >= 3 ? corners - 2 : 0;
                    corners = 0;
                }
            }
        }
        return count;
    };
    // Files beside the world are read as the tools read them.
    const std::filesystem::path formats = std::filesystem::canonical(std::filesystem::path(TELVORA_TEST_DATA) / "formats");
    // Has to come before the read below, which needs the material library next to the mesh file to
    // find the red colour.
    addAllowedLocalRoot(formats.wstring().c_str());
    RecordingReporter log;
    GvNodeHandle cube = readWorld(formats / "red-cube.obj", log);
    ASSERT_NE(cube.get(), nullptr) << narrow(log.all());
    auto& scene = static_cast<GvScene&>(*cube);
    // The material library beside the file gives the cube its colour.
    auto* shape = static_cast<GvShape*>(scene.children.get1Value(0));
    auto* appearance = rtCast<GvAppearance>(shape->appearance.getValue());
    ASSERT_NE(appearance, nullptr);
    const Point3<float> red = static_cast<GvMaterial&>(*appearance->material.getValue()).diffuseColor.getValue();
    EXPECT_EQ(std::vector<float>({red.x, red.y, red.z}), std::vector<float>({1, 0, 0}));
    // Six square sides of two triangles each. This is the base for the 14 expected after the quad
    // is added.
    ASSERT_EQ(triangles(scene), 12);
    // A plain geometry node wrapping a shell (as importers make them) is saved as the face set of its shell.
    const Point3<float> corners[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // The face list starts with its corner count, 4, followed by the four corner indices, which is
    // why its length is passed as 5.
    const int32_t quad[5] = {4, 0, 1, 2, 3};
    GvNodeHandle wrapped(new GvShape);
    auto* wrapper = new GvGeometryNode;
    wrapper->setShell(GShell::constructWithFaces(4, corners, 5, quad));
    static_cast<GvShape&>(*wrapped).geometry.setValue(wrapper);
    // In this scene triangles() would still give 12, as the wrapper is no indexed face set. The
    // two extra triangles appear only in files saved from it.
    scene.children.append(wrapped.get());
    for (const char* name : {"cube.wrl", "cube.x3d", "cube.stl", "cube.obj"}) {
        const std::filesystem::path path = file(name);
        ASSERT_TRUE(saveScene(&scene, path.wstring().c_str(), &log)) << name;
        GvNodeHandle again = readWorld(path, log);
        ASSERT_NE(again.get(), nullptr) << name << narrow(log.all());
        // 12 triangles of the cube plus 2 of the quad. Comparing triangles and not faces lets a
        // format split the quad, as STL must since it stores triangles only.
        EXPECT_EQ(triangles(static_cast<GvScene&>(*again)), 14) << name;
    }
}

// Round trip: same node types, field values (numbers to 7 significant digits), PROTOs and routes, and
// DEF names up to the writer's renaming.
class SceneComparer {
public:
    // Entry point; use a new comparer for each pair of scenes, since seen_ remembers the nodes
    // visited. The ASSERT macros return only from the function they stand in, so a mismatch inside
    // compareLists is recorded and the comparison goes on with the next list here.
    void compareScenes(GvScene& a, GvScene& b)
    {
        compareLists(a.protos, b.protos, "protos");
        compareLists(a.children, b.children, "children");
        compareImports(a.imports, b.imports, "imports");
        ASSERT_EQ(a.exports.getCount(), b.exports.getCount()) << "exports";
        for (int32_t i = 0; i < a.exports.getCount(); ++i) {
            const auto& x = *rtCast<GvExport>(a.exports.get1Value(i));
            const auto& y = *rtCast<GvExport>(b.exports.get1Value(i));
            // The local name is a DEF name that the writer may change, so a suffix is accepted.
            // The exported name on the next line is what other worlds refer to and has to match
            // exactly.
            EXPECT_TRUE(sameName(x.localDefName.text(), y.localDefName.text())) << "export local";
            EXPECT_TRUE(x.exportedName.equalsText(y.exportedName.text())) << "export name";
        }
        ASSERT_EQ(a.routes.getCount(), b.routes.getCount()) << "routes";
        for (int32_t i = 0; i < a.routes.getCount(); ++i)
            compareRoutes(*rtCast<GvRoute>(a.routes.get1Value(i)), *rtCast<GvRoute>(b.routes.get1Value(i)));
    }

private:
    // Names, and the routes kept until the Inline's content arrives.
    void compareImports(const GvMFNode& a, const GvMFNode& b, const std::string& where)
    {
        ASSERT_EQ(a.getCount(), b.getCount()) << where;
        for (int32_t i = 0; i < a.getCount(); ++i) {
            const auto& x = *rtCast<GvImport>(a.get1Value(i));
            const auto& y = *rtCast<GvImport>(b.get1Value(i));
            EXPECT_TRUE(sameName(x.inlineDefName.text(), y.inlineDefName.text())) << where;
            EXPECT_TRUE(x.exportedName.equalsText(y.exportedName.text()) && x.localName.equalsText(y.localName.text()))
                << where;
            // Only the number of waiting routes is compared, not their ends or event names.
            EXPECT_EQ(x.pendingRoutes.size(), y.pendingRoutes.size()) << where;
        }
    }
    void compareRoutes(GvRoute& a, GvRoute& b)
    {
        EXPECT_TRUE(a.fromEventName() == b.fromEventName()) << "route from event";
        EXPECT_TRUE(a.toEventName() == b.toEventName()) << "route to event";
        // The scene's children are compared before its routes, so an end node is usually in seen_
        // by now and this call then checks only that both ends are present or both null.
        compareNodes(a.from.getValue(), b.from.getValue(), "route from");
        compareNodes(a.to.getValue(), b.to.getValue(), "route to");
    }

    // Lists must agree in length before they are walked, as the index runs over both. The index is
    // added to the location text, giving for example children[2] in a failure message.
    void compareLists(GvMFNode& a, GvMFNode& b, const std::string& where)
    {
        ASSERT_EQ(a.getCount(), b.getCount()) << where;
        for (int32_t i = 0; i < a.getCount(); ++i)
            compareNodes(a.get1Value(i), b.get1Value(i), where + "[" + std::to_string(i) + "]");
    }

    // Accepts equal names, or one that is the other followed by an underscore and more: Root
    // matches Root_1 in either direction, but not Root1. An unnamed node may come back unnamed or
    // with a name that starts with an underscore.
    static bool sameName(const std::wstring& a, const std::wstring& b)
    {
        if (a.empty())
            return b.empty() || b[0] == L'_';
        return a == b || b.rfind(a + L"_", 0) == 0 || a.rfind(b + L"_", 0) == 0;
    }

    // Splits on white space; a null text counts as empty and gives no words.
    static std::vector<std::wstring> words(const GString& text)
    {
        std::wistringstream in(text.text() != nullptr ? text.text() : L"");
        std::vector<std::wstring> out;
        for (std::wstring w; in >> w;)
            out.push_back(w);
        return out;
    }

    // Compares the text of two field values. Equal text passes at once; otherwise both are split
    // into words, which must agree in number, and are then compared pair by pair as numbers where
    // possible.
    static bool sameValueText(const GString& a, const GString& b)
    {
        if (a.equals(b))
            return true;
        const std::vector<std::wstring> x = words(a);
        const std::vector<std::wstring> y = words(b);
        if (x.size() != y.size())
            return false;
        for (size_t i = 0; i < x.size(); ++i) {
            wchar_t* endX = nullptr;
            wchar_t* endY = nullptr;
            const double u = std::wcstod(x[i].c_str(), &endX);
            const double v = std::wcstod(y[i].c_str(), &endY);
            // wcstod stops at the first character that isn't part of a number, so anything left
            // over on either side makes this a plain word, which has to match exactly.
            if (*endX != 0 || *endY != 0) {
                if (x[i] != y[i])
                    return false;
            } else if (std::fabs(u - v) > 5e-7 * std::fmax(std::fabs(u), std::fabs(v))) {
                // The tolerance is relative to the larger magnitude. For 0.1 against 0.10000001
                // the difference is 1e-8 and the limit about 5e-8, so they match; 100 against
                // 100.001 differs by 1e-3 with a limit of 5e-5 and fails. Two zeros pass because 0
                // is not greater than 0, but zero against any other finite number fails.
                return false;
            }
        }
        return true;
    }

    // Compares two nodes and, through their node fields, what hangs below them. The order of
    // checks matters: both present, same type, then PROTO declarations by their parts and other
    // nodes by their field tables.
    void compareNodes(GvNode* a, GvNode* b, const std::string& where)
    {
        ASSERT_EQ(a == nullptr, b == nullptr) << where;
        // A node of the first scene is compared once only. This saves work on nodes shared by USE
        // and ends the recursion when a graph leads back to a node already visited.
        if (a == nullptr || !seen_.insert(a).second)
            return;
        const std::wstring typeA = a->typeName();
        ASSERT_EQ(typeA, std::wstring(b->typeName())) << where;
        EXPECT_TRUE(sameName(a->getName().text(), b->getName().text()))
            << where << ": " << std::string(typeA.begin(), typeA.end());
        // A declaration is described by its interface, body, imports and routes, so it is compared
        // by those and returns before the field table code. The interface is matched by position,
        // on name and kind; the default values are not looked at here.
        if (auto* protoA = rtCast<GvProto>(a)) {
            auto* protoB = rtCast<GvProto>(b);
            ASSERT_NE(protoB, nullptr) << where;
            const GvFieldTable& ia = protoA->interfaceTable();
            const GvFieldTable& ib = protoB->interfaceTable();
            ASSERT_EQ(ia.getNumFields(), ib.getNumFields()) << where;
            for (int32_t i = 0; i < ia.getNumFields(); ++i) {
                EXPECT_TRUE(ia.getEntry(i)->name.equalsText(ib.getEntry(i)->name.text())) << where;
                EXPECT_EQ(ia.getEntry(i)->kind, ib.getEntry(i)->kind) << where;
            }
            compareLists(protoA->body(), protoB->body(), where + ".body");
            compareImports(protoA->imports(), protoB->imports(), where + ".imports");
            ASSERT_EQ(protoA->routes().getCount(), protoB->routes().getCount()) << where << ".routes";
            for (int32_t i = 0; i < protoA->routes().getCount(); ++i)
                compareRoutes(*rtCast<GvRoute>(protoA->routes().get1Value(i)),
                              *rtCast<GvRoute>(protoB->routes().get1Value(i)));
            return;
        }
        const GvFieldTable* table = a->getFieldTable();
        const GvFieldTable* tableB = b->getFieldTable();
        ASSERT_EQ(table == nullptr, tableB == nullptr) << where;
        if (table == nullptr)
            return;
        // Fields are paired by index below, so the two tables must have the same length before the
        // loop starts.
        ASSERT_EQ(table->getNumFields(), tableB->getNumFields()) << where;
        for (int32_t i = 0; i < table->getNumFields(); ++i) {
            const GvFieldEntry& entry = *table->getEntry(i);
            // Events carry no stored value, so there is nothing a file could have kept for them.
            if (entry.kind == GvFieldEntry::kEventIn || entry.kind == GvFieldEntry::kEventOut)
                continue;
            GvField* fa = a->getField(i);
            GvField* fb = b->getField(i);
            if (fa == nullptr || fb == nullptr)
                continue;
            const std::string at = where + "." + std::string(entry.name.text(), entry.name.text() +
                                                                                   std::wcslen(entry.name.text()));
            // Non-null access means the field holds nodes. Those are compared as nodes, since
            // their names may legitimately differ after a save; other fields are compared through
            // their text form.
            const GvNode::NodeFieldAccess* access = GvNode::nodeFieldAccessOf(fa);
            if (access != nullptr) {
                ASSERT_EQ(access->count(*fa), access->count(*fb)) << at;
                for (int32_t k = 0; k < access->count(*fa); ++k)
                    compareNodes(access->node(*fa, k), access->node(*fb, k), at);
                continue;
            }
            GString ta;
            GString tb;
            fa->toText(ta);
            fb->toText(tb);
            EXPECT_TRUE(sameValueText(ta, tb)) << at;
        }
    }

    // Nodes of the first scene already visited, shared by the calls made on one comparer. The
    // pointers are only compared and never followed, and nothing is owned through them.
    std::set<const GvNode*> seen_;
};

// A PROTO name declared again names the later declaration for the instances after it: each declaration
// is written before the instances that use it, so every text format reads back the same world.
TEST_F(GvSaveTest, ARedeclaredProtoIsSavedBeforeItsOwnInstances)
{
    const std::filesystem::path source =
        file("redeclared.wrl", "#VRML V2.0 utf8\n"
                               "PROTO MySphere [] { Shape { geometry Sphere { } } }\n"
                               "DEF First MySphere { }\n"
                               "PROTO MySphere [ field SFFloat whatever 123 ] {\n"
                               "  Shape { geometry Sphere { radius IS whatever } } }\n"
                               "DEF Second MySphere { whatever 456 }\n");
    RecordingReporter readLog;
    GvNodeHandle original = readWorld(source, readLog);
    ASSERT_TRUE(original) << narrow(readLog.all());
    auto& scene = *static_cast<GvScene*>(original.get());
    // Both declarations must survive the read although they share a name; without two of them the
    // order checks below would mean nothing.
    ASSERT_EQ(scene.protos.getCount(), 2);
    for (const char* name : {"redeclared.wrl", "redeclared.x3dv", "redeclared.x3d"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path saved = file(std::string("saved-") + name);
        ASSERT_TRUE(saveScene(&scene, saved.wstring().c_str(), nullptr));
        RecordingReporter againLog;
        GvNodeHandle again = readWorld(saved, againLog);
        ASSERT_TRUE(again) << contents(saved) << narrow(againLog.all());
        // The two declarations differ in their interface, none against one field, so swapped or
        // merged declarations show up as a different field count.
        SceneComparer comparer;
        comparer.compareScenes(scene, *static_cast<GvScene*>(again.get()));
    }
    // The forms no reader takes back keep the same order: the second declaration (its default 123) comes
    // after the first instance and before the second instance (its 456).
    for (const char* name : {"saved-redeclared.json", "saved-redeclared.x3dom.html"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path saved = file(name);
        ASSERT_TRUE(saveScene(&scene, saved.wstring().c_str(), nullptr));
        const std::string text = contents(saved);
        const size_t first = text.find("First");
        const size_t declared = text.find("123");
        const size_t second = text.find("456");
        // Checking second alone is enough: npos is the largest size_t, so first < declared <
        // second with second found proves that the other two were found as well.
        ASSERT_NE(second, std::string::npos) << text;
        EXPECT_LT(first, declared) << text;
        EXPECT_LT(declared, second) << text;
    }
}

TEST_F(GvSaveTest, NumbersOutOfRangeAreSavedAsNumbersEveryReaderTakes)
{
    // One number read out of range (reported, kept as the largest float), and values no reader gives that
    // automation set.
    const std::filesystem::path source =
        file("range.wrl", "#VRML V2.0 utf8\nDEF F MetadataFloat { value [ 1e39 ] }\n"
                          "DEF S MetadataFloat { } DEF D MetadataDouble { }\n");
    RecordingReporter readLog;
    GvNodeHandle world(new GvScene);
    auto* scene = static_cast<GvScene*>(world.get());
    ASSERT_EQ(readSceneFile(source.wstring().c_str(), 0, nullptr, &readLog, scene, 0), 0) << narrow(readLog.all());
    EXPECT_TRUE(readLog.errors().empty()) << narrow(readLog.all());
    const std::vector<std::wstring> warnings = readLog.texts(Level::Warning);
    ASSERT_EQ(warnings.size(), 1u) << narrow(readLog.all());
    EXPECT_NE(warnings[0].find(L"line   2 in"), std::wstring::npos) << narrow(readLog.all());
    const float infinity = std::numeric_limits<float>::infinity();
    // Set directly on the node, since these values can't come from the reader. The expected
    // results after a save are the largest float, its negative and 0, in this order.
    const float set[] = {infinity, -infinity, std::numeric_limits<float>::quiet_NaN()};
    auto* single = rtCast<GvMetadataFloat>(scene->getNameSpace()->findNodeByText(L"S"));
    ASSERT_NE(single, nullptr);
    single->value.setValues(3, set);
    const double setDoubles[] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    auto* doubles = rtCast<GvMetadataDouble>(scene->getNameSpace()->findNodeByText(L"D"));
    ASSERT_NE(doubles, nullptr);
    doubles->value.setValue(2, setDoubles);

    // The word boundaries make this match inf or nan only as whole words, so a longer word that
    // merely contains those letters is not taken for a number.
    const std::regex nonFinite("\\b(inf|nan)\\b", std::regex::icase);
    for (const char* name : {"range-out.wrl", "range-out.x3dv", "range-out.x3d", "range-out.json"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path saved = file(name);
        ASSERT_TRUE(saveScene(scene, saved.wstring().c_str(), nullptr));
        const std::string text = contents(saved);
        EXPECT_FALSE(std::regex_search(text, nonFinite)) << text;
        const std::string extension = saved.extension().string();
        if (extension != ".wrl" && extension != ".x3dv")
            continue;
        // The classic worlds read back clean, every number finite.
        RecordingReporter againLog;
        GvNodeHandle again = readWorld(saved, againLog);
        ASSERT_TRUE(again) << text << narrow(againLog.all());
        // readWorld accepts warnings, so they are checked separately: the clamped values must be
        // in range for the reader and not cause the warning the source file did.
        EXPECT_TRUE(againLog.texts(Level::Warning).empty()) << narrow(againLog.all());
        GvNameSpace* names = static_cast<GvScene*>(again.get())->getNameSpace();
        const auto& f = rtCast<GvMetadataFloat>(names->findNodeByText(L"F"))->value;
        ASSERT_EQ(f.getCount(), 1);
        EXPECT_FLOAT_EQ(f[0], std::numeric_limits<float>::max());
        const auto& s = rtCast<GvMetadataFloat>(names->findNodeByText(L"S"))->value;
        ASSERT_EQ(s.getCount(), 3);
        EXPECT_FLOAT_EQ(s[0], std::numeric_limits<float>::max());
        EXPECT_FLOAT_EQ(s[1], -std::numeric_limits<float>::max());
        EXPECT_EQ(s[2], 0.0f);
        const auto& d = rtCast<GvMetadataDouble>(names->findNodeByText(L"D"))->value;
        ASSERT_EQ(d.getCount(), 2);
        // The largest double is 1.7976931348623157e308. Rounded to 16 digits it would become
        // 1.797693134862316e308, which overflows when read, so the expected value is the one cut
        // off after 16 digits.
        EXPECT_EQ(d[0], 1.797693134862315e308);
        EXPECT_EQ(d[1], 0.0);
    }
}

// Reads each world, saves it under the extensions that suit it, reads each result and compares it
// with the original. Differences found by the comparer are recorded and the loop goes on, while a
// failed save or read ends the run with the count so far.
int32_t GvSaveTest::roundTrips(const std::vector<std::filesystem::path>& worlds)
{
    // Also numbers the output files, saved0.x3dv, saved1.x3d and so on, so one save doesn't
    // overwrite another within a call.
    int32_t compared = 0;
    for (const std::filesystem::path& world : worlds) {
        SCOPED_TRACE(world.string());
        RecordingReporter readLog;
        GvNodeHandle original = readWorld(world, readLog);
        // A fixture is recognised by lying directly in the test's folder. For one of those a
        // failed read is a test failure; a world from elsewhere is skipped without a trace.
        if (!original) {
            // Only fixtures must read clean; corpus worlds are used when they do.
            EXPECT_NE(world.parent_path(), folder_) << narrow(readLog.all());
            continue;
        }
        auto& scene = *static_cast<GvScene*>(original.get());
        // X3D worlds also go through the XML form. VRML97 worlds stay classic: their Switch, LOD and
        // Collision would read back as the X3D nodes of those names.
        std::vector<std::string> extensions = {world.extension().string()};
        // An X3D world in a .wrl file (its header says so) goes through the X3D forms too: saved as VRML97
        // its X3D nodes would come back as EXTERNPROTO declarations.
        char header[4] = {};
        // Only the first four bytes decide. A shorter file leaves zeros in the array, which can't
        // equal the X3D mark.
        std::ifstream(world, std::ios::binary).read(header, sizeof(header));
        if (std::string(header, sizeof(header)) == "#X3D")
            extensions[0] = ".x3dv";
        if (extensions[0] == ".x3dv")
            extensions.push_back(".x3d");
        // Binary X3D leaves EXTERNPROTO declarations out unless asked to write them.
        bool externProtos = false;
        // A single EXTERNPROTO among the scene's declarations keeps the binary form out, as its
        // copy would come back with fewer declarations and fail the list length check.
        for (int32_t i = 0; i < scene.protos.getCount(); ++i)
            externProtos = externProtos || rtCast<GvExternProto>(scene.protos.get1Value(i)) != nullptr;
        if (extensions[0] == ".x3dv" && !externProtos)
            extensions.push_back(".x3db");
        for (const std::string& extension : extensions) {
            SCOPED_TRACE(extension);
            const std::filesystem::path saved = file("saved" + std::to_string(compared) + extension);
            RecordingReporter saveLog;
            if (!saveScene(&scene, saved.wstring().c_str(), &saveLog)) {
                // ASSERT macros need a function returning void, so the failure is added by hand
                // and followed by a return.
                ADD_FAILURE() << narrow(saveLog.all());
                return compared;
            }
            RecordingReporter againLog;
            GvNodeHandle again = readWorld(saved, againLog);
            if (!again) {
                ADD_FAILURE() << contents(saved) << narrow(againLog.all());
                return compared;
            }
            SceneComparer comparer;
            comparer.compareScenes(scene, *static_cast<GvScene*>(again.get()));
            // Counts saved forms, not worlds: an X3D world without EXTERNPROTO adds 3, for .x3dv,
            // .x3d and .x3db, and a VRML97 world adds 1.
            ++compared;
        }
    }
    return compared;
}

TEST_F(GvSaveTest, SavedWorldsReadBackEqual)
{
    std::vector<std::filesystem::path> worlds;
    // Holds values at the edge of their types, such as 2147483647, the largest 32-bit integer, and
    // strings with backslashes, quotes, a tab and no characters at all. Root is defined twice, so
    // the writer has to tell the two apart, and Shared is used twice, so it must come back as one
    // definition and one USE.
    worlds.push_back(file("metadata.x3dv",
                          "#X3D V3.0 utf8\nPROFILE Immersive\nMETA \"title\" \"round \\\"trip\\\"\"\n"
                          "DEF Root MetadataSet { name \"root\" value [\n"
                          "  MetadataFloat { name \"f\" value [ 0.1 1e-7 -3.4028235e38 123456.7 17 ] }\n"
                          "  MetadataDouble { value [ 0.1234567890123 2 ] }\n"
                          "  DEF Shared MetadataInteger { value [ 1 -2 2147483647 ] }\n"
                          "  USE Shared\n"
                          "  MetadataString { value [ \"a\\\\b\" \"q\\\"uote\" \"\" \"tab\there\" ] }\n"
                          "] }\n"
                          "DEF Root MetadataString { name \"clash\" }\n"));
    // One instance overrides the fields and the other keeps the defaults. There are routes both
    // inside the body and between instances, and the last one names the field as label where the
    // one before says label_changed; X3D allows both for an inputOutput field.
    worlds.push_back(file("protos.x3dv",
                          "#X3D V3.0 utf8\nPROFILE Immersive\n"
                          "PROTO Leaf [ inputOutput SFString label \"leaf\" inputOutput MFFloat numbers [ 1 2 ] ] {\n"
                          "  DEF Body MetadataFloat { name IS label value IS numbers }\n"
                          "  DEF Copy MetadataString { }\n"
                          "  ROUTE Body.name_changed TO Copy.set_name\n"
                          "}\n"
                          "DEF L1 Leaf { label \"first\" numbers [ 3.25 ] }\n"
                          "DEF L2 Leaf { }\n"
                          "DEF Sink MetadataString { }\n"
                          "ROUTE L1.label_changed TO Sink.set_name\n"
                          "ROUTE L2.label TO Sink.set_name\n"));
    // A Script with metadata and node defaults, its source holding the end of a CDATA section, and a PROTO
    // instance whose node list holds a USE and a new node: the XML form closes the Script's start tag before
    // its metadata, splits the source, and names the instance's field on every node of the list.
    worlds.push_back(file("scripts.x3dv",
                          "#X3D V3.0 utf8\nPROFILE Immersive\n"
                          "PROTO Holder [ inputOutput MFNode items [ ] ] { Group { children IS items } }\n"
                          "DEF S Script {\n"
                          "  metadata MetadataString { name \"name\" value \"value\" }\n"
                          "  inputOnly SFFloat set_x\n"
                          "  outputOnly SFFloat y\n"
                          "  initializeOnly MFNode targets [ DEF T1 Transform { } Shape { geometry Box { } } ]\n"
                          "  initializeOnly SFFloat base 1.5\n"
                          "  url \"ecmascript: function set_x(v) { if (a[b[0]]>1) y = v; }\"\n"
                          "}\n"
                          "DEF H Holder { items [ USE T1 Shape { geometry Box { } } ] }\n"));
    // EXPORT follows the node it names and keeps its AS part, also under the same name; IMPORT names the
    // node it takes its export from.
    worlds.push_back(file("exports.x3dv", "#X3D V3.0 utf8\nPROFILE Immersive\n"
                                          "DEF T MetadataString { }\nEXPORT T AS Out\nEXPORT T AS T\n"
                                          "DEF I Group { }\nIMPORT I.Far AS Near\n"
                                          "ROUTE T.name_changed TO Near.set_name\n"));
    // Text the XML form escapes (markup characters, quotes, a line break, letters past ASCII) in strings and
    // string lists; the binary form takes it as it stands.
    worlds.push_back(file("entities.x3dv",
                          "#X3D V3.0 utf8\nPROFILE Immersive\n"
                          "DEF W WorldInfo { title \"R&D <\\\"x\\\"> 'y' &amp; \xc3\xa9\xe2\x82\xac\"\n"
                          "  info [ \"line\nbreak\" \"a\\\\b]]>\" \"\" ] }\n"));
    // An IMPORT in a PROTO body stays in the body, with the route that waits for its Inline.
    worlds.push_back(file("proto-import.x3dv", "#X3D V3.0 utf8\nPROFILE Immersive\n"
                                               "PROTO P [ ] {\n  DEF I Inline { url \"box.x3dv\" }\n"
                                               "  DEF S MetadataString { }\n  IMPORT I.Box AS B\n"
                                               "  ROUTE S.name_changed TO B.set_name\n}\nP { }\n"));
    EXPECT_GE(roundTrips(worlds), 2);
}

// The corpus's classic worlds that read clean, in parts (every sixth world to one) that run side by side
// as shards of the corpus entry.
constexpr int kCorpusParts = 6;
// Adds the part number as a test parameter while keeping the folder, SetUp and roundTrips of the
// base fixture.
class GvSaveCorpus : public GvSaveTest, public testing::WithParamInterface<int> {};

TEST_P(GvSaveCorpus, CorpusWorldsReadBackEqual)
{
    REQUIRE_CORPUS();
    std::vector<std::filesystem::path> all;
    for (const auto& item : std::filesystem::recursive_directory_iterator(testsupport::corpusFolder())) {
        const std::string extension = item.path().extension().string();
        if (item.is_regular_file() && (extension == ".wrl" || extension == ".x3dv"))
            all.push_back(item.path());
    }
    // Directory iteration has no fixed order. The parts may run in separate processes, so they
    // have to sort alike for each world to fall into exactly one part.
    std::sort(all.begin(), all.end());
    std::vector<std::filesystem::path> worlds;
    // Part 2, for example, takes worlds 2, 8, 14 and so on. Neighbouring files are spread over the
    // parts, which evens out folders with many or large worlds.
    for (size_t i = static_cast<size_t>(GetParam()); i < all.size(); i += kCorpusParts)
        worlds.push_back(all[i]);
    // Corpus worlds that don't read clean are skipped silently, so without this check a part that
    // compared nothing would pass.
    EXPECT_GT(roundTrips(worlds), 0);
}

// Range leaves out its upper end, so the parameters are 0 to 5, one for each starting index.
INSTANTIATE_TEST_SUITE_P(Parts, GvSaveCorpus, testing::Range(0, kCorpusParts));

}  // namespace

namespace {

// Every node class with every field it keeps written out, through .x3d, .x3dv, .x3db and .wrl in turn: each form
// reads back without complaint. Fields the encodings name apart (Collision's collide and enabled) show here.
TEST_F(GvSaveTest, EveryNodeClassRoundTripsThroughEachWriterAndReader)
{
    // Failures are gathered and reported together at the end, so one run names each class that
    // fails and not just the first.
    std::vector<std::string> failures;
    int32_t classes = 0;
    // A name may stand for a VRML97 class in one factory and an X3D class in another: both are taken.
    const std::pair<uint32_t, GvNodeFactory*> factories[] = {{kDefaultNodeFactoryFlags, defaultNodeFactory.load()},
                                                             {kFullNodeFactoryFlags, fullNodeFactory.load()}};
    for (const auto& [flags, factory] : factories) {
        for (const GvFactoryName& entry : GTelvoraNodeFactory::namesFor(flags)) {
            // A name the factory can't make a node for is skipped and not counted in classes; the
            // same goes for a node without a field table.
            GvNodeHandle node(factory->create(GAtom(entry.name)));
            if (!node)
                continue;
            const GvFieldTable* table = node->getFieldTable();
            if (table == nullptr)
                continue;
            // Every stored value is written, not only those that differ from the default.
            for (int32_t i = 0; i < table->getNumFields(); ++i) {
                // Clearing the default mark makes the writer treat the value as set. Event entries
                // have no value to write, and node fields are left alone, so the test concerns the
                // class's own plain values.
                const GvFieldEntry* field = table->getEntry(i);
                if ((field->kind == GvFieldEntry::kField || field->kind == GvFieldEntry::kExposedField) &&
                    node->getField(i) != nullptr && node->getField(i)->getTypeId() != GvFieldTypeId::SFNode &&
                    node->getField(i)->getTypeId() != GvFieldTypeId::MFNode)
                    node->getField(i)->setDefault(false);
            }
            GvNodeHandle world(new GvScene);
            auto& scene = *static_cast<GvScene*>(world.get());
            scene.vrml2.setValue(1);
            scene.children.append(node.get());
            ++classes;
            // The forms are chained: the .x3dv file is saved from what was read out of the .x3d
            // file, and so on. Something lost or altered early is therefore carried into the later
            // forms.
            for (const char* extension : {".x3d", ".x3dv", ".x3db", ".wrl"}) {
                const std::filesystem::path saved = file(narrow(entry.name) + extension);
                RecordingReporter saveLog;
                RecordingReporter readLog;
                GvNodeHandle again;
                // When the save fails, again stays null, so a failed save and a failed read end up
                // in the same branch below, with both logs in the message.
                if (saveScene(static_cast<GvScene*>(world.get()), saved.wstring().c_str(), &saveLog))
                    again = readWorld(saved, readLog);
                if (!again) {
                    failures.push_back(narrow(entry.name) + extension + ": " + narrow(saveLog.all()) +
                                       narrow(readLog.all()));
                    // Without a scene to carry on from, the remaining forms of this class can't be
                    // tried; the loop moves on to the next class.
                    break;
                }
                // From here on world holds the copy just read. The reference scene still means the
                // first one, which is why the save above goes through world.get().
                world = again;
            }
        }
    }
    // Guards against passing with nothing tested, for example when the name lists come back empty
    // or few of the names give a node.
    EXPECT_GT(classes, 50);
    std::string all;
    for (const std::string& failure : failures)
        all += failure + "\n";
    EXPECT_TRUE(failures.empty()) << failures.size() << " classes:\n" << all;
}

}  // namespace
