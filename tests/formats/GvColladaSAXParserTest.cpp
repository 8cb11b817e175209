/*
 * These tests feed COLLADA text to GvColladaSAXParser and check the node tree, the log and the
 * memory charge it leaves behind. Small builders assemble documents, the fixture reads them into a
 * fresh GvScene either straight through the parser or through a file and the formats table, and
 * helpers walk the result down to shapes and their geometry. The scene and the recording reporter
 * are shared by the steps of a test, so a test that reads several documents replaces the scene
 * before each read, and clears the log where it counts messages. A good read answers 0 and a
 * refused one answers -1 with the scene left empty.
 */
#include "formats/GvColladaSAXParser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/EngineClasses.h"
#include "core/GPlayer.h"
#include "core/GPlayerHandle.h"
#include "formats/GSceneFormats.h"
#include "io/GFileType.h"
#include "nodes/core/GvMetadataSet.h"
#include "nodes/core/GvMetadataString.h"
#include "nodes/geometry/GvCoordinate.h"
#include "nodes/geometry/GvNormal.h"
#include "nodes/geometry3d/GvIndexedFaceSet.h"
#include "nodes/grouping/GvGroup.h"
#include "nodes/grouping/GvMatrixTransform.h"
#include "nodes/grouping/GvTransform.h"
#include "nodes/rendering/GvIndexedLineSet.h"
#include "nodes/rendering/GvIndexedTriangleSet.h"
#include "nodes/shape/GvAppearance.h"
#include "nodes/shape/GvMaterial.h"
#include "nodes/shape/GvShape.h"
#include "nodes/texturing/GvImageTexture.h"
#include "support/RecordingReporter.h"
#include "support/TempFolder.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvReader.h"
#include "vrml/GvScene.h"

namespace {

using testsupport::Level;
using testsupport::RecordingReporter;

// A document of the given libraries whose scene instances the visual scene "vs".
std::string dae(const std::string& libraries, const std::string& asset = "")
{
    return "<?xml version='1.0' encoding='utf-8'?>\n"
           "<COLLADA xmlns='http://www.collada.org/2005/11/COLLADASchema' version='1.4.1'>\n" +
           asset + libraries + "\n<scene><instance_visual_scene url='#vs'/></scene>\n</COLLADA>\n";
}

// Five points and their normals, a vertices element "v" over them.
const std::string kSources =
    "<source id='pos'><float_array id='pos-a' count='15'>0 0 0 1 0 0 1 1 0 0 1 0 -1 0.5 0</float_array>"
    "<technique_common><accessor source='#pos-a' count='5' stride='3'/></technique_common></source>"
    "<source id='nor'><float_array id='nor-a' count='15'>0 0 1 0 0 1 0 0 1 0 0 1 0 0 1</float_array>"
    "<technique_common><accessor source='#nor-a' count='5' stride='3'/></technique_common></source>"
    "<source id='tex'><float_array id='tex-a' count='10'>0 0 1 0 1 1 0 1 0.5 0.5</float_array>"
    "<technique_common><accessor source='#tex-a' count='5' stride='2'/></technique_common></source>"
    "<vertices id='v'><input semantic='POSITION' source='#pos'/></vertices>";

// A visual scene of one node instancing geometry "g" of the given primitives, bound as given.
std::string meshDocument(const std::string& primitives, const std::string& binding = "",
                         const std::string& libraries = "")
{
    // The extra libraries come first, then the shared sources, then the primitives, all without
    // line breaks. The binding lands inside instance_geometry, where the material symbols of the
    // primitives are matched to targets.
    return dae(libraries + "<library_geometries><geometry id='g'><mesh>" + kSources + primitives +
               "</mesh></geometry></library_geometries>"
               "<library_visual_scenes><visual_scene id='vs'><node id='n'><instance_geometry url='#g'>" +
               binding + "</instance_geometry></node></visual_scene></library_visual_scenes>");
}

// Answers null when the node is no group, so a test can chain calls down the tree and assert on
// the outcome.
GvNode* childOf(GvNode* node, int32_t i)
{
    auto* group = rtCast<GvGroup>(node);
    return group != nullptr ? group->children.get1Value(i) : nullptr;
}

// Every shape below node, depth first.
void collectShapes(GvNode* node, std::vector<GvShape*>& shapes, int depth = 0)
{
    // The depth bound ends the walk even if a graph were to contain itself. Nodes at depths 0 to
    // 50 below the start are visited; a shape nested deeper is left out without a message, so test
    // documents must stay shallower.
    if (node == nullptr || depth > 50)
        return;
    // A shape ends its branch: what it holds is not searched. A shape that hangs under two parents
    // is listed twice, since nothing remembers the nodes already seen.
    if (auto* shape = rtCast<GvShape>(node)) {
        shapes.push_back(shape);
        return;
    }
    if (auto* group = rtCast<GvGroup>(node)) {
        for (int32_t i = 0; i < group->children.getCount(); ++i)
            collectShapes(group->children.get1Value(i), shapes, depth + 1);
    }
}

// Gives a vector so that one EXPECT_EQ compares and prints all three parts. The comparison is
// exact, so use it for values taken over as written, not for computed ones.
std::vector<float> xyz(const Point3<float>& point)
{
    return {point.x, point.y, point.z};
}

// Copies the whole field, the -1 separators included, so the expected lists must spell them out
// too.
std::vector<int32_t> valuesOf(const GvMFInt32& field)
{
    std::vector<int32_t> values;
    for (int32_t i = 0; i < field.getCount(); ++i)
        values.push_back(field[i]);
    return values;
}

// GoogleTest builds a new fixture for each test, so the scene, the log and the temporary folder
// start empty every time.
class GvColladaSAXParserTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The default factory is global to the process and outlives a single test, so the engine
        // tables are created only while there is none. The parser needs them to make nodes and
        // fields by class.
        if (defaultNodeFactory.load() == nullptr)
            createEngineFactories(engineClassTables());
        installSceneFormats();
        scene_.set(new GvScene);
    }

    // The cast is unchecked, so scene_ must hold a GvScene. Fetch the reference again after
    // scene_.set, because it points at the scene held at the time of the call.
    GvScene& scene() { return static_cast<GvScene&>(*scene_); }

    // Parses text directly, without the file layer. Each call uses a new parser, so ids and
    // pending references do not carry over from one document to the next, while the log and the
    // scene do.
    int32_t read(const std::string& text)
    {
        GvColladaSAXParser reader;
        reader.reporter = &log;
        reader.sourceName = L"test.dae";
        reader.nodeFactory = sceneNodeFactory();
        reader.fieldFactory = sceneFieldFactory();
        // The sink must belong to the same scene that parseText fills, so both are taken from
        // scene() in this call.
        reader.statementSink = &scene().statementSink();
        return reader.parseText(text, &scene());
    }

    // Returns the full path of a file in the fixture's folder. Binary mode keeps line breaks as
    // given, and an existing file of that name is overwritten.
    std::wstring write(const std::string& name, const std::string& bytes)
    {
        const std::filesystem::path path = std::filesystem::path(temp_.path()) / name;
        // The stream is a temporary and closes at the end of this statement, so the bytes are on
        // disk before the path is handed out.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.wstring();
    }

    // Takes the long way round: the type comes from the file name, so the extension decides which
    // reader is used. Messages go to the same log as those of read.
    int32_t readFile(const std::wstring& path)
    {
        return readSceneFile(path.c_str(), fileTypeFromName(path.c_str()), nullptr, &log, &scene(), 0);
    }

    // The scene's root transform (the child after the asset's metadata, when there is one).
    GvTransform* root()
    {
        // Takes the first transform among the top children, so a scene that was read into twice
        // would still answer with the older root. Null means that the read added none.
        for (int32_t i = 0; i < scene().children.getCount(); ++i) {
            if (auto* transform = rtCast<GvTransform>(scene().children.get1Value(i)))
                return transform;
        }
        return nullptr;
    }

    // Walks the tree anew on each call. The vector holds bare pointers that keep nothing alive, so
    // do not carry them past a scene_.set.
    std::vector<GvShape*> shapes()
    {
        std::vector<GvShape*> found;
        collectShapes(root(), found);
        return found;
    }

    // Shapes are counted depth first, which for one mesh is the order of its primitives. Null
    // stands for a missing shape as well as for geometry of another class, so a test for non-null
    // also checks the class.
    template <class T>
    T* geometryOf(size_t shape)
    {
        const std::vector<GvShape*> all = shapes();
        return shape < all.size() ? rtCast<T>(all[shape]->geometry.getValue()) : nullptr;
    }

    testsupport::TempFolder temp_{"gvcollada"};
    // Owns the scene under test; setting a new one drops this hold on the former.
    GvNodeHandle scene_;
    RecordingReporter log;
};

// The up axis turns the root transform, the unit scales it; an axis text with blanks is not a word.
TEST_F(GvColladaSAXParserTest, UpAxisAndUnitSetTheRootTransform)
{
    // The rotation is an axis and an angle in radians. The checks below compare the axis's x and z
    // and the angle.
    struct Case {
        const char* asset;
        Rotation rotation;
        float scale;
    };
    // Turning by -1.5707964 about x carries the up vector 0 0 1 to 0 1 0, which makes a Z-up
    // document Y-up. An inch of 0.0254 metres scales the root by 0.0254, so 100 units become 2.54.
    // A row without an axis, with Y_UP or with blanks around the word keeps the neutral rotation 0
    // 0 1 0.
    const Case cases[] = {
        {"<up_axis>Z_UP</up_axis>", {1, 0, 0, -1.5707964f}, 1.0f},
        {"<unit name='inch' meter='0.0254'/>", {0, 0, 1, 0}, 0.0254f},
        {"<unit meter='1'/><up_axis>Y_UP</up_axis>", {0, 0, 1, 0}, 1.0f},
        {"<up_axis> Z_UP </up_axis>", {0, 0, 1, 0}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asset);
        // Without a new scene root() would keep finding the transform of the first row.
        scene_.set(new GvScene);
        ASSERT_EQ(read(dae("<library_visual_scenes><visual_scene id='vs'/></library_visual_scenes>",
                           std::string("<asset>") + c.asset + "</asset>")),
                  0)
            << log.all();
        GvTransform* transform = root();
        ASSERT_NE(transform, nullptr);
        const Rotation& r = transform->rotation.getValue();
        EXPECT_FLOAT_EQ(r.x, c.rotation.x);
        EXPECT_FLOAT_EQ(r.z, c.rotation.z);
        EXPECT_FLOAT_EQ(r.angle, c.rotation.angle);
        EXPECT_FLOAT_EQ(transform->scale.getValue().x, c.scale);
        EXPECT_FLOAT_EQ(transform->scale.getValue().z, c.scale);
    }
    // The asset block stands before the root as metadata; the unit keeps its name and metres.
    auto* asset = rtCast<GvMetadataSet>(scene().children.get1Value(0));
    // This looks at the scene of the last row. Its axis text was not accepted, yet the asset block
    // still yields its metadata set.
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->name.getValue(), GString(L"asset"));
}

// Calls the list parsers directly, with no scene, factory or reporter set. Both answer true even
// for tokens they cannot read, so bad numbers do not fail a document.
TEST_F(GvColladaSAXParserTest, NumberListsSplitAtBlanksAndCommasAndRepeatWhatDoesNotRead)
{
    struct Case {
        const char* text;
        std::vector<float> values;
    };
    // An unreadable token repeats the value before it, so "1 x 3" gives 1 1 3, and a list that
    // opens with one starts at 0. A float that is too large becomes the largest finite float,
    // while nan after it gives 0 and not a repeat.
    const Case cases[] = {
        {"1 2 3", {1, 2, 3}}, {"1,2,3", {1, 2, 3}}, {"1 x 3", {1, 1, 3}},
        {"x 2", {0, 2}},      {"\r\n 1.5e1\t+2 ", {15, 2}}, {"1e99 nan", {3.4028235e38f, 0}},
    };
    GvColladaSAXParser reader;
    for (const Case& c : cases) {
        std::vector<float> values;
        EXPECT_TRUE(reader.parseFloatList(c.text, values));
        EXPECT_EQ(values, c.values) << c.text;
    }
    // Integers do not clamp as floats do: 9999999999 is beyond the 32-bit maximum of 2147483647
    // and repeats the 4 before it, just as x does. The list keeps its length, so later indices
    // stay at their places.
    std::vector<int32_t> ints;
    EXPECT_TRUE(reader.parseIntList("4,x 9999999999 7", ints));
    EXPECT_EQ(ints, (std::vector<int32_t>{4, 4, 4, 7}));
}

// Ids: the first of two equal ones wins, a newparam answers to its sid, and an element inside one the
// reader does not know is still found.
TEST_F(GvColladaSAXParserTest, ReferencesResolveByIdAndSid)
{
    // The texture is reached in steps: "sampler" names a newparam whose source is "surface", whose
    // init_from is "img", the image that holds pic.png. Both newparams stand after the technique
    // that uses them, and the image after the effects, so references must also resolve forwards.
    // The second effect "e" is green, so a wrong winner would show in the colour.
    const std::string effects =
        "<library_effects>"
        "<effect id='e'><profile_COMMON><technique sid='t'><phong>"
        "<emission><color>1 0 0 1</color></emission>"
        "<diffuse><texture texture='sampler' texcoord='uv'/></diffuse>"
        "</phong></technique>"
        "<newparam sid='surface'><surface type='2D'><init_from>img</init_from></surface></newparam>"
        "<newparam sid='sampler'><sampler2D><source>surface</source></sampler2D></newparam>"
        "</profile_COMMON></effect>"
        "<effect id='e'><profile_COMMON><technique sid='t'><phong><emission><color>0 1 0 1</color></emission>"
        "</phong></technique></profile_COMMON></effect>"
        "<unknownWrapper><effect id='inner'><profile_COMMON><technique sid='t'><constant/></technique>"
        "</profile_COMMON></effect></unknownWrapper>"
        "</library_effects>"
        "<library_images><image id='img'><init_from>pic.png</init_from></image></library_images>"
        "<library_materials><material id='m' name='Red'><instance_effect url='#e'/></material>"
        "<material id='m2'><instance_effect url='#inner'/></material></library_materials>";
    // The symbols A and B match the material attributes of the two triangles elements below, and
    // the targets lead to the materials.
    const std::string binding = "<bind_material><technique_common>"
                                "<instance_material symbol='A' target='#m'/><instance_material symbol='B' target='#m2'/>"
                                "</technique_common></bind_material>";
    ASSERT_EQ(read(meshDocument("<triangles material='A' count='1'><input semantic='VERTEX' source='#v'/><p>0 1 2</p></triangles>"
                                "<triangles material='B' count='1'><input semantic='VERTEX' source='#v'/><p>0 2 3</p></triangles>",
                                binding, effects)),
              0)
        << log.all();
    const std::vector<GvShape*> found = shapes();
    ASSERT_EQ(found.size(), 2u);
    auto* first = rtCast<GvAppearance>(found[0]->appearance.getValue());
    ASSERT_NE(first, nullptr);
    // An appearance is named by the material's id, an underscore and its name, so "m" and "Red"
    // give m_Red.
    EXPECT_STREQ(first->getName().text(), L"m_Red");
    auto* material = rtCast<GvMaterial>(first->material.getValue());
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->getName().text(), L"e_MATERIAL");
    // Red shows that the first effect "e" was taken; the second would give 0 1 0.
    EXPECT_EQ(xyz(material->emissiveColor.getValue()), (std::vector<float>{1, 0, 0}));
    auto* texture = rtCast<GvImageTexture>(first->texture.getValue());
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(texture->getName().text(), L"img_IMAGE");
    ASSERT_EQ(texture->url.getCount(), 1);
    EXPECT_EQ(std::wstring(texture->url[0].text()), L"pic.png");
    // The sampler states no wrap mode, and the texture then repeats in both directions.
    EXPECT_TRUE(texture->repeatS.getValue());
    EXPECT_TRUE(texture->repeatT.getValue());

    auto* second = rtCast<GvAppearance>(found[1]->appearance.getValue());
    ASSERT_NE(second, nullptr);
    // This material has no name attribute, so nothing follows the underscore.
    EXPECT_STREQ(second->getName().text(), L"m2_");
    auto* constant = rtCast<GvMaterial>(second->material.getValue());
    ASSERT_NE(constant, nullptr);
    EXPECT_STREQ(constant->getName().text(), L"inner_MATERIAL");
    // The constant effect "inner" names no colour at all, and its diffuse colour comes out black.
    // Reaching it also shows that an effect inside an unknown wrapper element is registered.
    EXPECT_EQ(xyz(constant->diffuseColor.getValue()), (std::vector<float>{0, 0, 0}));
}

TEST_F(GvColladaSAXParserTest, MalformedXmlIsReportedAndAddsNothing)
{
    // The closing tag of visual_scene is missing, so the library's end tag does not match the open
    // element and the XML is not well formed.
    EXPECT_EQ(read(dae("<library_visual_scenes><visual_scene id='vs'></library_visual_scenes>")), -1);
    EXPECT_EQ(log.count(Level::Error, L"COLLADA error at line 3 in test.dae: "), 1u) << log.all();
    // The scene must stay empty, so nodes built before the fault may not remain in it.
    EXPECT_EQ(scene().children.getCount(), 0);
}

// Reads each primitive kind and compares the index fields it fills. The indices in p are
// interleaved: each vertex takes one value per distinct offset, and each input picks the value at
// its own offset.
TEST_F(GvColladaSAXParserTest, PrimitivesSpreadTheirIndicesOverTheFields)
{
    // An empty expected list means that the primitive has no input for that field. In these rows
    // convex is false as soon as a face has five corners, and true for triangles, quads and the
    // fan.
    struct Case {
        const char* name;
        std::string primitive;
        std::vector<int32_t> coordIndex, normalIndex, texCoordIndex;
        bool convex;
    };
    // Without offsets two inputs take turns: 0 1 2 3 gives coordinates 0 2 and normals 1 3. The
    // strip 0 1 2 3 becomes the triangles 0 1 2 and 2 1 3, the second with two corners swapped to
    // keep its winding, while the fan stays one polygon. In the last row seven values at two a
    // vertex make three vertices, and the seventh is dropped.
    const Case cases[] = {
        {"offsets 0 1 2",
         "<polylist count='1'><input semantic='VERTEX' source='#v' offset='0'/><input semantic='NORMAL' source='#nor' offset='1'/>"
         "<input semantic='TEXCOORD' source='#tex' offset='2' set='0'/><vcount>3</vcount><p>0 0 0 1 1 1 2 2 2</p></polylist>",
         {0, 1, 2, -1}, {0, 1, 2, -1}, {0, 1, 2, -1}, true},
        // Inputs that share an offset share the value of each vertex.
        {"shared offset 0",
         "<polylist count='1'><input semantic='VERTEX' source='#v' offset='0'/><input semantic='NORMAL' source='#nor' offset='0'/>"
         "<vcount>4</vcount><p>0 1 2 3</p></polylist>",
         {0, 1, 2, 3, -1}, {0, 1, 2, 3, -1}, {}, true},
        {"no offsets: one value an input",
         "<polylist count='1'><input semantic='VERTEX' source='#v'/><input semantic='NORMAL' source='#nor'/>"
         "<vcount>2</vcount><p>0 1 2 3</p></polylist>",
         {0, 2, -1}, {1, 3, -1}, {}, true},
        {"pentagon", "<polylist count='1'><input semantic='VERTEX' source='#v'/><vcount>5</vcount><p>0 1 2 3 4</p></polylist>",
         {0, 1, 2, 3, 4, -1}, {}, {}, false},
        {"polygons", "<polygons count='2'><input semantic='VERTEX' source='#v'/><p>0 1 2</p><p>0 2 3 4 1</p></polygons>",
         {0, 1, 2, -1, 0, 2, 3, 4, 1, -1}, {}, {}, false},
        {"tristrips", "<tristrips count='1'><input semantic='VERTEX' source='#v'/><p>0 1 2 3</p></tristrips>",
         {0, 1, 2, -1, 2, 1, 3, -1}, {}, {}, true},
        {"trifans", "<trifans count='1'><input semantic='VERTEX' source='#v'/><p>0 1 2 3</p></trifans>",
         {0, 1, 2, 3, -1}, {}, {}, true},
        {"triangles of two inputs, a short tail dropped",
         "<triangles count='1'><input semantic='VERTEX' source='#v' offset='0'/><input semantic='NORMAL' source='#nor' offset='1'/>"
         "<p>0 4 1 4 2 4 3</p></triangles>",
         {0, 1, 2, -1}, {4, 4, 4, -1}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // geometryOf(0) must find the shape of this row, so each row reads into a scene of its
        // own.
        scene_.set(new GvScene);
        ASSERT_EQ(read(meshDocument(c.primitive)), 0) << log.all();
        // A triangles element with a single input would become an IndexedTriangleSet and fail
        // here, which is why the triangles row has two inputs.
        auto* faces = geometryOf<GvIndexedFaceSet>(0);
        ASSERT_NE(faces, nullptr);
        EXPECT_EQ(valuesOf(faces->coordIndex), c.coordIndex);
        EXPECT_EQ(valuesOf(faces->normalIndex), c.normalIndex);
        EXPECT_EQ(valuesOf(faces->texCoordIndex), c.texCoordIndex);
        EXPECT_EQ(faces->convex.getValue(), c.convex);
        // 3.15 is slightly more than pi, so no angle between two faces reaches it and shared edges
        // are shaded smoothly.
        EXPECT_FLOAT_EQ(faces->creaseAngle.getValue(), 3.15f);
        EXPECT_NE(faces->coord.getValue(), nullptr);
    }
}

// Lines and line strips are IndexedLineSets: normals and texture coordinates are consumed and skipped.
TEST_F(GvColladaSAXParserTest, LinesAndLineStripsBecomeLineSets)
{
    // Two colours are enough, because the colour indices below only use 0 and 1.
    const std::string colors = "<source id='col'><float_array id='col-a' count='6'>1 0 0 0 1 0</float_array>"
                               "<technique_common><accessor source='#col-a' count='2' stride='3'/></technique_common></source>";
    // Three offsets make three values a vertex: 0 9 0, 1 9 1, 2 9 0 and 3 9 1, with the incomplete
    // 4 9 dropped. The normal index 9 lies past the five normals and does no harm, because normals
    // are skipped for lines.
    ASSERT_EQ(read(meshDocument(colors + "<lines count='2'><input semantic='VERTEX' source='#v' offset='0'/>"
                                         "<input semantic='NORMAL' source='#nor' offset='1'/><input semantic='COLOR' source='#col' offset='2'/>"
                                         "<p>0 9 0 1 9 1 2 9 0 3 9 1 4 9</p></lines>"
                                         "<linestrips count='1'><input semantic='VERTEX' source='#v'/><p>0 1 2 3</p></linestrips>")),
              0)
        << log.all();
    // The first primitive of the mesh is shape 0. Its lines are pairs of vertices, so a -1 follows
    // every second index, in the colour list as well.
    auto* lines = geometryOf<GvIndexedLineSet>(0);
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(valuesOf(lines->coordIndex), (std::vector<int32_t>{0, 1, -1, 2, 3, -1}));
    EXPECT_EQ(valuesOf(lines->colorIndex), (std::vector<int32_t>{0, 1, -1, 0, 1, -1}));
    EXPECT_NE(lines->color.getValue(), nullptr);
    auto* strip = geometryOf<GvIndexedLineSet>(1);
    ASSERT_NE(strip, nullptr);
    // A strip stays one polyline with a single -1 at its end.
    EXPECT_EQ(valuesOf(strip->coordIndex), (std::vector<int32_t>{0, 1, 2, 3, -1}));
}

// Triangles of one input are an IndexedTriangleSet; an accessor that claims more than its array holds gives
// only the whole tuples.
TEST_F(GvColladaSAXParserTest, OneInputTrianglesAndShortArrays)
{
    // The input names a source directly instead of a vertices element, and that source sits in
    // another geometry which no node instances. Seven floats at a stride of 3 hold two whole
    // points, whatever the accessor's count of 9 says.
    const std::string document = meshDocument(
        "<triangles count='1'><input semantic='VERTEX' source='#short'/><p>0 1 2 3 4 5</p></triangles>", "",
        "<library_geometries><geometry id='unused'><mesh><source id='short'>"
        "<float_array id='short-a' count='7'>0 0 0 1 0 0 1</float_array>"
        "<technique_common><accessor source='#short-a' count='9' stride='3'/></technique_common>"
        "</source></mesh></geometry></library_geometries>");
    ASSERT_EQ(read(document), 0) << log.all();
    auto* triangles = geometryOf<GvIndexedTriangleSet>(0);
    ASSERT_NE(triangles, nullptr);
    // The six indices are cut to the one triangle that count states. Index 2 stays even though
    // only points 0 and 1 exist, so indices are not checked against the coordinates here.
    EXPECT_EQ(valuesOf(triangles->index), (std::vector<int32_t>{0, 1, 2}));
    auto* coordinate = rtCast<GvCoordinate>(triangles->coord.getValue());
    ASSERT_NE(coordinate, nullptr);
    EXPECT_EQ(coordinate->point.getCount(), 2);
}

TEST_F(GvColladaSAXParserTest, TwoPolylistsOfTwoMaterialsMakeTwoShapes)
{
    const std::string materials =
        "<library_effects><effect id='red'><profile_COMMON><technique sid='t'><lambert>"
        "<diffuse><color>1 0 0 1</color></diffuse></lambert></technique></profile_COMMON></effect>"
        "<effect id='blue'><profile_COMMON><technique sid='t'><blinn><diffuse><color>0 0 1 1</color></diffuse>"
        "<shininess><float>20</float></shininess></blinn></technique></profile_COMMON></effect></library_effects>"
        "<library_materials><material name='OnlyName'><instance_effect url='#red'/></material>"
        "<material id='Blue'><instance_effect url='#blue'/></material></library_materials>";
    // The first material has no id: it is bound by a target that finds nothing, so the first shape takes the
    // binding's first material.
    const std::string binding = "<bind_material><technique_common>"
                                "<instance_material symbol='S1' target='#Blue'/><instance_material symbol='S2' target='#Blue'/>"
                                "</technique_common></bind_material>";
    ASSERT_EQ(read(meshDocument("<polylist material='S1' count='1'><input semantic='VERTEX' source='#v'/><vcount>3</vcount><p>0 1 2</p></polylist>"
                                "<polylist material='S2' count='1'><input semantic='VERTEX' source='#v'/><vcount>4</vcount><p>0 1 2 3</p></polylist>",
                                binding, materials)),
              0)
        << log.all();
    const std::vector<GvShape*> found = shapes();
    ASSERT_EQ(found.size(), 2u);
    // Each polylist gets a geometry node of its own, although both draw on the same vertices.
    EXPECT_NE(found[0]->geometry.getValue(), found[1]->geometry.getValue());
    auto* appearance = rtCast<GvAppearance>(found[1]->appearance.getValue());
    ASSERT_NE(appearance, nullptr);
    EXPECT_STREQ(appearance->getName().text(), L"Blue_");
    auto* material = rtCast<GvMaterial>(appearance->material.getValue());
    ASSERT_NE(material, nullptr);
    // The shininess arrives as written, 20, and is not brought into the range 0 to 1.
    EXPECT_FLOAT_EQ(material->shininess.getValue(), 20.0f);
    EXPECT_EQ(xyz(material->diffuseColor.getValue()), (std::vector<float>{0, 0, 1}));
}

// A node of a matrix and a translate is a MatrixTransform of the matrix (transposed into row vectors); a node
// without transforms is a Group, and one of translate and rotations a Transform of both.
TEST_F(GvColladaSAXParserTest, NodesBecomeTransformsMatrixTransformsOrGroups)
{
    // The first node has a translate of 5 5 5 before its matrix to show that the matrix alone
    // counts. COLLADA writes the translation in the last column, here 2 3 4.
    ASSERT_EQ(read(dae("<library_visual_scenes><visual_scene id='vs'>"
                       "<node id='m'><translate>5 5 5</translate>"
                       "<matrix>1 0 0 2 0 1 0 3 0 0 1 4 0 0 0 1</matrix></node>"
                       "<node id='t'><translate>1 2 3</translate><rotate>0 0 1 90</rotate><rotate>0 0 1 90</rotate></node>"
                       "<node name='plain'/>"
                       "</visual_scene></library_visual_scenes>")),
              0)
        << log.all();
    // The visual scene is itself a node below the root, and the three document nodes are its
    // children in document order.
    GvNode* visualScene = childOf(root(), 0);
    ASSERT_NE(visualScene, nullptr);
    EXPECT_STREQ(visualScene->getName().text(), L"vs");
    auto* matrix = rtCast<GvMatrixTransform>(childOf(visualScene, 0));
    ASSERT_NE(matrix, nullptr);
    // Transposing moves the last column to the last row. A translate that was also applied would
    // show here as something other than 2.
    EXPECT_FLOAT_EQ(matrix->matrix.getValue().m[3][0], 2.0f);
    EXPECT_FLOAT_EQ(matrix->matrix.getValue().m[3][2], 4.0f);
    auto* transform = rtCast<GvTransform>(childOf(visualScene, 1));
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(xyz(transform->translation.getValue()), (std::vector<float>{1, 2, 3}));
    // Two turns of 90 degrees about z combine to 180, which is pi.
    EXPECT_NEAR(transform->rotation.getValue().angle, 3.14159265f, 1e-5f);
    // Half a turn about z equals half a turn about -z, so either sign of the axis is right.
    EXPECT_NEAR(std::fabs(transform->rotation.getValue().z), 1.0f, 1e-5f);
    GvNode* plain = childOf(visualScene, 2);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(rtCast<GvTransform>(plain), nullptr);
    // The node has only a name attribute and no id; its name does not become the node's name.
    EXPECT_TRUE(plain->getName().equalsText(L""));
}

// A node that instances its own ancestor and a sampler whose source names its own newparam are read without
// end: the reference to what is being built adds nothing.
TEST_F(GvColladaSAXParserTest, ReferencesToWhatIsBeingBuiltAddNothing)
{
    // The sampler "s" names itself as its source, and node "b" inside "a" instances "a" again.
    // Either would recurse for ever if references were followed blindly.
    const std::string effects =
        "<library_effects><effect id='e'><profile_COMMON>"
        "<newparam sid='s'><sampler2D><source>s</source></sampler2D></newparam>"
        "<technique sid='t'><phong><diffuse><texture texture='s' texcoord='uv'/></diffuse></phong></technique>"
        "</profile_COMMON></effect></library_effects>"
        "<library_materials><material id='m'><instance_effect url='#e'/></material></library_materials>"
        "<library_nodes><node id='a'><node id='b'><instance_node url='#a'/></node></node></library_nodes>";
    // The node "n" adds a third loop by instancing itself, and "#gone" is asked for twice to show
    // that the repeat is not reported.
    ASSERT_EQ(read(dae(effects + "<library_geometries><geometry id='g'><mesh>" + kSources +
                       "<triangles material='m' count='1'><input semantic='VERTEX' source='#v'/><p>0 1 2</p></triangles>"
                       "</mesh></geometry></library_geometries>"
                       "<library_visual_scenes><visual_scene id='vs'><instance_node url='#a'/>"
                       "<node id='n'><instance_geometry url='#g'><bind_material><technique_common>"
                       "<instance_material symbol='m' target='#m'/></technique_common></bind_material>"
                       "</instance_geometry><instance_node url='#n'/><instance_node url='#gone'/>"
                       "<instance_node url='#gone'/></node></visual_scene></library_visual_scenes>")),
              0)
        << log.all();
    // Each kind is told once, whatever the number.
    EXPECT_EQ(log.count(L"would hold itself"), 1u) << log.all();
    EXPECT_EQ(log.count(L"names no element: \"#gone\""), 1u) << log.all();
    // The first child of the visual scene is the instanced "a". Its child "b" is still built, and
    // only the reference back to "a" is left out, so "b" ends up empty.
    GvNode* a = childOf(childOf(root(), 0), 0);
    ASSERT_NE(a, nullptr);
    GvNode* b = childOf(a, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(rtCast<GvGroup>(b)->children.getCount(), 0);
    const std::vector<GvShape*> found = shapes();
    // One shape shows that "n" keeps its own geometry and does not hold a second copy of itself.
    ASSERT_EQ(found.size(), 1u);
    auto* appearance = rtCast<GvAppearance>(found[0]->appearance.getValue());
    ASSERT_NE(appearance, nullptr);
    // The effect still makes an appearance; only the texture that leads back to itself is missing.
    EXPECT_EQ(appearance->texture.getValue(), nullptr);
}

// Elements nested past the nesting limit every XML reader keeps stop the read at once with a message that
// says the limit, known elements or not.
TEST_F(GvColladaSAXParserTest, DocumentsNestedPastTheLimitAreRefused)
{
    // 1100 lies just past the limit of 1000, and 100000 would strain any reader that recursed to
    // the end before refusing. The "extra" row checks that elements outside the node handling are
    // counted too.
    const struct {
        const char* element;
        int depth;
        const wchar_t* message;
    } cases[] = {{"node", 1100, L"(node) elements nested deeper than 1000 levels"},
                 {"node", 100000, L"(node) elements nested deeper than 1000 levels"},
                 {"extra", 100000, L"(extra) elements nested deeper than 1000 levels"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.element) + " " + std::to_string(c.depth));
        scene_.set(new GvScene);
        // The message is expected exactly once per row, so those of the row before must go.
        log.clear();
        std::string nested;
        for (int i = 0; i < c.depth; ++i)
            nested += std::string("<") + c.element + ">";
        for (int i = 0; i < c.depth; ++i)
            nested += std::string("</") + c.element + ">";
        EXPECT_EQ(read(dae("<library_visual_scenes><visual_scene id='vs'>" + nested +
                           "</visual_scene></library_visual_scenes>")),
                  -1);
        EXPECT_EQ(log.count(Level::Error, std::wstring(L"COLLADA error at line 3 in test.dae: ") + c.message), 1u)
            << log.all();
        EXPECT_EQ(scene().children.getCount(), 0);
    }
}

// An external entity naming a local file is not opened: its text reaches no node.
TEST_F(GvColladaSAXParserTest, ExternalEntitiesAreNotOpened)
{
    const std::wstring secret = write("secret.txt", "SECRET-TEXT");
    // The entity needs the path as narrow text inside the document, while write returns it wide.
    const std::string path = std::filesystem::path(secret).string();
    const std::string document = "<?xml version='1.0'?>\n<!DOCTYPE COLLADA [<!ENTITY x SYSTEM 'file://" + path +
                                 "'>]>\n<COLLADA><asset><title>&x;</title></asset>"
                                 "<library_visual_scenes><visual_scene id='vs'/></library_visual_scenes>"
                                 "<scene><instance_visual_scene url='#vs'/></scene></COLLADA>";
    // The result is ignored on purpose: refusing the document and reading it without the entity
    // are both fine, as long as the file's text turns up nowhere.
    read(document);
    EXPECT_FALSE(log.saw(L"SECRET")) << log.all();
    for (int32_t i = 0; i < scene().children.getCount(); ++i) {
        auto* asset = rtCast<GvMetadataSet>(scene().children.get1Value(i));
        // A child that is no metadata set gives a null asset, and the loop is then skipped.
        for (int32_t k = 0; asset != nullptr && k < asset->value.getCount(); ++k) {
            auto* text = rtCast<GvMetadataString>(asset->value.get1Value(k));
            ASSERT_NE(text, nullptr);
            for (int32_t j = 0; j < text->value.getCount(); ++j)
                EXPECT_EQ(std::wstring(text->value[j].text()).find(L"SECRET"), std::wstring::npos);
        }
    }
}

// A count that claims 10^9 floats and a file of 200 MB of indices pass a 32 MB budget: the read stops at the element's line with the limit message, answers -1, adds nothing and gives
// the budget back.
TEST_F(GvColladaSAXParserTest, HostileSizesStopAtTheWorldsMemoryLimit)
{
    const std::string claim = dae("<library_geometries><geometry id='g'><mesh>\n<source id='s'>\n"
                                  "<float_array id='a' count='1000000000'>1 2 3</float_array></source>"
                                  "</mesh></geometry></library_geometries>"
                                  "<library_visual_scenes><visual_scene id='vs'/></library_visual_scenes>");
    // Creates the file empty just to get its path; the block below opens it again and streams the
    // content, so the whole text is never held in memory.
    const std::wstring large = write("large.dae", "");
    {
        std::ofstream out(std::filesystem::path(large), std::ios::binary);
        out << "<?xml version='1.0'?>\n<COLLADA><library_geometries><geometry id='g'><mesh>\n<triangles count='1'>\n<p>";
        // One piece is 100000 times 8 characters and a line break, 800001 bytes, so 263 pieces are
        // written to pass 200 MB. The block ends before the read so that the stream is flushed and
        // closed.
        const std::string piece = [] {
            std::string text;
            for (int i = 0; i < 100000; ++i)
                text += "1234567 ";
            return text + "\n";
        }();
        for (size_t written = 0; written < (size_t{200} << 20); written += piece.size())
            out << piece;
        out << "</p></triangles></mesh></geometry></library_geometries></COLLADA>\n";
    }
    // Run 0 parses the false claim from text, and run 1 reads the large file through the file
    // layer.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        scene_.set(new GvScene);
        log.clear();
        // The limit belongs to the scene's own budget, so it is set again for each new scene and
        // before the read begins.
        scene().memoryBudget()->setLimit(int64_t{32} << 20);
        // The baseline is taken after the scene exists, so the last check measures just what the
        // failed read left charged.
        const int64_t before = scene().memoryBudget()->charged();
        EXPECT_EQ(run == 0 ? read(claim) : readFile(large), -1);
        EXPECT_EQ(log.count(Level::Error, L"World exceeds the memory limit of 32 MB"), 1u) << log.all();
        // The large file runs out of budget somewhere within its indices, so only the start of the
        // message is fixed for it.
        EXPECT_TRUE(log.saw(run == 0 ? L"COLLADA error at line 5 in " : L"COLLADA error at line ")) << log.all();
        EXPECT_EQ(scene().children.getCount(), 0);
        EXPECT_EQ(scene().memoryBudget()->charged(), before);
    }
}

// Node names count against the session's name bound: past it the read stops with the table's message.
TEST_F(GvColladaSAXParserTest, NamesPastTheSessionsBoundStopTheRead)
{
    testsupport::TempFolder folder("gvcollada-names");
    const std::filesystem::path settings = std::filesystem::path(folder.path()) / "telvora.properties";
    // The temporary stream closes here, so the setting is on disk when the player loads it. Three
    // entries are fewer than the six names used below.
    std::ofstream(settings) << "Browser.nameEntries = 3\n";
    const GPlayerHandle player = GPlayer::create();
    player->loadConfiguration(settings.wstring().c_str());
    // Joins the scene to the player whose configuration holds the bound; this must happen before
    // the read.
    scene().setBrowser(player.get());
    // The ids differ by their number, so each one is a new name; equal ids would not add to the
    // distinct names.
    std::string nodes;
    for (int i = 0; i < 6; ++i)
        nodes += "<node id='colladaName" + std::to_string(i) + "'/>";
    EXPECT_EQ(read(dae("<library_visual_scenes><visual_scene id='vs'>" + nodes + "</visual_scene></library_visual_scenes>")),
              -1);
    EXPECT_TRUE(log.saw(L"Too many distinct names in this session")) << log.all();
    EXPECT_EQ(scene().children.getCount(), 0);
}

// The file layer's stream reaches the reader through the formats table: a .dae file reads as a world.
TEST_F(GvColladaSAXParserTest, ADaeFileReadsThroughTheFormatsTable)
{
    // No parser is set up by hand here: the .dae extension alone has to lead to the right reader.
    ASSERT_EQ(readFile(write("world.dae", meshDocument("<triangles count='1'><input semantic='VERTEX' source='#v'/><p>0 1 2</p></triangles>"))),
              0)
        << log.all();
    EXPECT_NE(geometryOf<GvIndexedTriangleSet>(0), nullptr);
    EXPECT_TRUE(log.errors().empty()) << log.all();
}

// Index lists are charged once for what they keep: a million triangles of one input and a hundred thousand
// quads of two inputs read within the default budget.
TEST_F(GvColladaSAXParserTest, LargeIndexListsReadWithinTheDefaultBudget)
{
    constexpr int32_t kTriangles = 1000000;
    std::string triangles = "<triangles count='" + std::to_string(kTriangles) +
                            "'><input semantic='VERTEX' source='#v' offset='0'/><p>";
    // Each triangle adds six characters, so eight a triangle also leaves room for the tags and the
    // string does not grow in the loop.
    triangles.reserve(size_t{8} * kTriangles);
    for (int32_t i = 0; i < kTriangles; ++i)
        triangles += "0 1 2 ";
    triangles += "</p></triangles>";
    constexpr int32_t kQuads = 100000;
    std::string quads = "<polylist count='" + std::to_string(kQuads) +
                        "'><input semantic='VERTEX' source='#v' offset='0'/>"
                        "<input semantic='NORMAL' source='#nor' offset='1'/><vcount>";
    for (int32_t i = 0; i < kQuads; ++i)
        quads += "4 ";
    quads += "</vcount><p>";
    // Coordinate and normal indices alternate, two for each of the four corners, so a quad takes
    // eight values.
    for (int32_t i = 0; i < kQuads; ++i)
        quads += "0 0 1 1 2 2 3 3 ";
    quads += "</p></polylist>";
    ASSERT_EQ(read(meshDocument(triangles + quads)), 0) << log.all();
    EXPECT_TRUE(log.errors().empty()) << log.all();
    auto* set = geometryOf<GvIndexedTriangleSet>(0);
    ASSERT_NE(set, nullptr);
    // A triangle set needs no separators and keeps three indices a triangle, against five entries
    // for a quad: four corners and a -1.
    EXPECT_EQ(set->index.getCount(), 3 * kTriangles);
    auto* faces = geometryOf<GvIndexedFaceSet>(1);
    ASSERT_NE(faces, nullptr);
    EXPECT_EQ(faces->coordIndex.getCount(), 5 * kQuads);
    EXPECT_EQ(faces->normalIndex.getCount(), 5 * kQuads);
    // The very last entry is the closing -1, so the one before it is the last corner of the last
    // quad, 3.
    EXPECT_EQ(faces->coordIndex[5 * kQuads - 2], 3);
}

// A skin controller, as common exports write it, shows its bind-shape mesh; joints and weights make no nodes
// and fail nothing.
TEST_F(GvColladaSAXParserTest, SkinControllersShowTheirBindShapeMesh)
{
    // The skin names the mesh "g" as its source. The vcount values 1 1 2 add up to four
    // influences, each a joint and a weight index, which are the eight numbers in v.
    const std::string controller =
        "<library_controllers><controller id='c'><skin source='#g'>"
        "<bind_shape_matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</bind_shape_matrix>"
        "<source id='j'><Name_array id='ja' count='2'>hip knee</Name_array><technique_common>"
        "<accessor source='#ja' count='2'><param name='JOINT' type='name'/></accessor></technique_common></source>"
        "<source id='w'><float_array id='wa' count='2'>1 0.5</float_array><technique_common>"
        "<accessor source='#wa' count='2'><param name='WEIGHT' type='float'/></accessor></technique_common></source>"
        "<joints><input semantic='JOINT' source='#j'/></joints>"
        "<vertex_weights count='3'><input semantic='JOINT' source='#j' offset='0'/>"
        "<input semantic='WEIGHT' source='#w' offset='1'/><vcount>1 1 2</vcount><v>0 0 1 0 0 1 1 1</v>"
        "</vertex_weights></skin></controller></library_controllers>";
    // The node instances the controller only, so the mesh can reach the scene by no other way than
    // through the skin.
    const std::string document =
        dae("<library_geometries><geometry id='g'><mesh>" + kSources +
            "<triangles count='1'><input semantic='VERTEX' source='#v'/><p>0 1 2</p></triangles>"
            "</mesh></geometry></library_geometries>" + controller +
            "<library_visual_scenes><visual_scene id='vs'><node id='n'><instance_controller url='#c'>"
            "<skeleton>#hip</skeleton></instance_controller></node></visual_scene></library_visual_scenes>");
    ASSERT_EQ(read(document), 0) << log.all();
    EXPECT_TRUE(log.errors().empty()) << log.all();
    auto* set = geometryOf<GvIndexedTriangleSet>(0);
    ASSERT_NE(set, nullptr);
    // The indices are those of the mesh itself, unchanged by the skin data.
    EXPECT_EQ(valuesOf(set->index), (std::vector<int32_t>{0, 1, 2}));
}

}  // namespace
