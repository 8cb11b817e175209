// The shader node base and the one-stage nodes: the url machine over inline sources and files on an
// off-screen OpenGL render state, the answers of VertexShader and FragmentShader, and the binding and
// upload of declared fields through a recording parameter interface.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/Matrix.h"
#include "nodes/shaders/GvFragmentShader.h"
#include "nodes/shaders/GvVertexShader.h"
#include "nodes/texturing/GlTextureFixture.h"
#include "support/TempFolder.h"
#include "traversal/GShader.h"
#include "traversal/GShaderParameters.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvTextParser.h"
#include "vrml/GvTimeFields.h"
#include "vrml/GvVectorFields.h"

namespace {

using testsupport::Level;

// Needs no uniforms, so it compiles and runs without declared fields.
const wchar_t* const kVertexSource = L"glsl:void main(){gl_Position=ftransform();}";
// Its uniform c has no matching field in the tests that only compile it; those check the answers
// of apply and not a colour.
const wchar_t* const kFragmentSource = L"glsl:uniform vec3 c;void main(){gl_FragColor=vec4(c,1.0);}";

// Adds a temporary folder and a node builder to the OpenGL fixture. Tests assert that state is not
// null before they apply a node, as the off-screen context may be unavailable.
class ShaderNodes : public GlTextureFixture {
protected:
    // The folder is declared further down but is already constructed here, because members are
    // initialised before the constructor body runs.
    ShaderNodes() { addAllowedLocalRoot(folder.wide("").c_str()); }

    // Makes the node through the base fixture and appends the url entries in order. The name S is
    // the one that reports about the node would carry.
    template <class T>
    T& shader(std::initializer_list<const wchar_t*> entries)
    {
        T& node = make<T>();
        for (const wchar_t* entry : entries)
            node.url.appendWithoutTouch(GString(entry));
        node.setName(L"S");
        return node;
    }

    std::vector<std::wstring> warnings() const { return reporter.texts(Level::Warning); }

    testsupport::TempFolder folder{"telvora-shaders"};
};

// Neither x.vsh nor b.frag is ever created. As the inline entry ahead of each compiles, the
// missing files must cause no error.
TEST_F(ShaderNodes, InlineSourceCompilesWithoutRequestingLaterEntries)
{
    ASSERT_NE(state, nullptr);
    auto& vertex = shader<GvVertexShader>({kVertexSource, L"x.vsh"});
    // The apply that compiles answers 65 for a vertex shader and 67 for a fragment shader; the
    // following apply answers 1 and 2.
    EXPECT_EQ(vertex.apply(*traversal), 65);
    EXPECT_EQ(vertex.apply(*traversal), 1);
    EXPECT_EQ(vertex.urlIndex(), 0);
    EXPECT_TRUE(refIsValid(vertex.glShader()));

    auto& fragment = shader<GvFragmentShader>({kFragmentSource, L"b.frag"});
    EXPECT_EQ(fragment.apply(*traversal), 67);
    EXPECT_EQ(fragment.apply(*traversal), 2);
    EXPECT_TRUE(reporter.texts(Level::Error).empty());
}

TEST_F(ShaderNodes, FailingInlineEntryFallsThroughInTheSameFrame)
{
    ASSERT_NE(state, nullptr);
    // A language other than GLSL is refused on OpenGL without a message; a broken source is reported.
    auto& node = shader<GvFragmentShader>({L"hlsl:float4 main() : COLOR { return 1; }",
                                           L"glsl:void main(){ gl_FragColor = undefinedThing; }", kFragmentSource});
    // A single apply walks the list: the HLSL entry is refused, the undefined name fails to
    // compile and the third entry works, which leaves the index at 2.
    EXPECT_EQ(node.apply(*traversal), 67);
    EXPECT_EQ(node.urlIndex(), 2);
    // Other warnings may be present because of the broken source; only the one that declares the
    // whole list unloadable is ruled out.
    for (const std::wstring& text : warnings())
        EXPECT_EQ(text.find(L"Can't load"), std::wstring::npos) << text;
}

// The url is read through a parser and not appended, because the warning has to quote the source
// name and line where the field was read.
TEST_F(ShaderNodes, EveryEntryFailingWarnsOnceWithTheLocationAndAnswersMinusOneUntilUrlChanges)
{
    ASSERT_NE(state, nullptr);
    GvTextParser parser;
    parser.sourceName = L"world.wrl";
    const std::wstring text = L"\n\n[ \"glsl:broken\" \"" + folder.wide("missing.vert") + L"\" ]";
    parser.setInputString(text.c_str());
    auto& node = make<GvVertexShader>();
    node.setName(L"V");
    ASSERT_TRUE(node.url.readValue(parser));

    EXPECT_EQ(node.apply(*traversal), -1);
    // With the first call this makes four applies, and the single warning counted below shows that
    // the failure is remembered and not tried again.
    for (int32_t frame = 0; frame < 3; ++frame)
        EXPECT_EQ(node.apply(*traversal), -1);
    EXPECT_TRUE(node.hasLoadFailed());
    std::vector<std::wstring> urlWarnings;
    for (const std::wstring& warning : warnings())
        if (warning.find(L"Can't load any URL") != std::wstring::npos)
            urlWarnings.push_back(warning);
    ASSERT_EQ(urlWarnings.size(), 1u);
    EXPECT_NE(urlWarnings[0].find(L"Shader V: Can't load any URL in world.wrl:  3"), std::wstring::npos)
        << urlWarnings[0];

    // A new url clears the remembered failure, so the next apply compiles and answers 65.
    node.url.setValue(GString(kVertexSource));
    EXPECT_EQ(node.apply(*traversal), 65);
}

TEST_F(ShaderNodes, GlslFilesCompileByTheirTypeAndAnUnreadableOneIsReported)
{
    ASSERT_NE(state, nullptr);
    std::ofstream(folder.file("pass.frag")) << "uniform vec3 c;void main(){gl_FragColor=vec4(c,1.0);}";
    // Assembly text and not GLSL: the fragment shader has to pass over this entry as it does over
    // the missing file, and settle on index 2.
    std::ofstream(folder.file("pass.vsh")) << "vs_1_1\nmov oPos, v0\n";
    auto& node = shader<GvFragmentShader>({L"missing.frag", folder.wide("pass.vsh").c_str(),
                                           folder.wide("pass.frag").c_str()});
    EXPECT_EQ(node.apply(*traversal), 67);
    EXPECT_EQ(node.urlIndex(), 2);

    // A file that reads neither as GLSL nor at all.
    auto& vertex = make<GvVertexShader>();
    const std::wstring gone = folder.wide("gone.vert");
    // Called directly, past the url list, to see the error for one file. 101 is the file type that
    // languageOfFileType maps to 9, the same language the glsl: prefix gives.
    EXPECT_EQ(vertex.compileFromFile(*traversal, gone.c_str(), 101, &browser), -1);
    const std::vector<std::wstring> errors = reporter.texts(Level::Error);
    ASSERT_FALSE(errors.empty());
    // Only the last error is examined, since the applies above may have reported errors of their
    // own. 0x80004005 is the general failure code E_FAIL.
    EXPECT_NE(errors.back().find(L"Failed to read shader : '" + gone + L"' (0x80004005) "), std::wstring::npos)
        << errors.back();
}

// Setting url drops the compiled shader at once, before another apply, so the old program cannot
// be used with the new text. The next apply compiles and answers 65, the one after it 1.
TEST_F(ShaderNodes, ChangingUrlReleasesTheShaderAndCompilesAgain)
{
    ASSERT_NE(state, nullptr);
    auto& node = shader<GvVertexShader>({kVertexSource});
    ASSERT_EQ(node.apply(*traversal), 65);
    node.url.setValue(GString(L"glsl:void main(){gl_Position=vec4(0.0);}"));
    EXPECT_EQ(node.glShader(), nullptr);
    EXPECT_EQ(node.apply(*traversal), 65);
    EXPECT_EQ(node.apply(*traversal), 1);
}

TEST(ShaderLanguages, PrefixesAndFileTypes)
{
    // The prefix is matched with its case and its colon: GLSL:x and a.glsl both give 0, meaning no
    // inline source, just like the empty entry.
    const struct {
        const wchar_t* entry;
        int32_t language;
    } prefixes[] = {{L"hlsl:x", 7}, {L"glsl:x", 9}, {L"cg:x", 8},  {L"fx:x", 10},  {L"vs:x", 5},
                    {L"ps:x", 2},   {L"mdl:x", 11}, {L"GLSL:x", 0}, {L"a.glsl", 0}, {L"", 0}};
    for (const auto& c : prefixes) {
        const wchar_t* source = nullptr;
        EXPECT_EQ(GvShaderNode::inlineLanguage(c.entry, &source), c.language) << c.entry;
        // The source pointer is checked only when a prefix was found; it must then point just past
        // the colon, at the x.
        if (c.language != 0) {
            EXPECT_STREQ(source, L"x");
        }
    }
    using Stage = GvShaderNode::Stage;
    // One file type can mean different languages by stage: 7 gives 6 for vertex and packaged
    // shaders but 3 for fragment shaders, and 119 gives 11 only for packaged ones. A 0 means the
    // stage has no language for that type.
    const struct {
        int32_t fileType;
        int32_t vertex;
        int32_t fragment;
        int32_t packaged;
    } types[] = {{93, 1, 1, 1},   {97, 5, 5, 5},    {7, 6, 3, 6},   {101, 9, 9, 9},
                 {102, 10, 10, 10}, {119, 0, 0, 11}, {99, 0, 0, 0}, {0, 0, 0, 0}};
    for (const auto& c : types) {
        EXPECT_EQ(GvShaderNode::languageOfFileType(c.fileType, Stage::Vertex), c.vertex) << c.fileType;
        EXPECT_EQ(GvShaderNode::languageOfFileType(c.fileType, Stage::Fragment), c.fragment) << c.fileType;
        EXPECT_EQ(GvShaderNode::languageOfFileType(c.fileType, Stage::Packaged), c.packaged) << c.fileType;
    }
}

// Records what the node uploads; knows the parameters it is given.
class RecordingParameters final : public GShaderParameters {
public:
    // Takes the names that findParameter will know; their order decides the locations it gives
    // out.
    explicit RecordingParameters(std::vector<std::wstring> known) : known_(std::move(known)) {}

    // Integers and booleans are stored as floats so that one list type holds the values of every
    // call; the small numbers used here convert exactly.
    bool setInt(int32_t location, int32_t value) override { return log(location, "int", {float(value)}); }
    bool setMatrix(int32_t location, const Matrix&) override { return log(location, "matrix", {}); }
    bool setMatrix2(int32_t location, const Matrix&) override { return log(location, "matrix2", {}); }
    bool setVector3(int32_t location, const Point3<float>& v) override { return log(location, "vec3", {v.x, v.y, v.z}); }
    bool setVector2(int32_t location, const Point2d<float>& v) override { return log(location, "vec2", {v.x, v.y}); }
    bool setFloat(int32_t location, float value) override { return log(location, "float", {value}); }
    bool setBool(int32_t location, int32_t value) override { return log(location, "bool", {float(value)}); }
    // The count n is in elements, not floats, so it is multiplied by the components: two vec3
    // elements copy 3 * 2 = 6 floats.
    bool setFloatArray(int32_t location, const float* v, int32_t n) override { return array(location, "float[]", v, n); }
    bool setVector2Array(int32_t location, const float* v, int32_t n) override { return array(location, "vec2[]", v, 2 * n); }
    bool setVector3Array(int32_t location, const float* v, int32_t n) override { return array(location, "vec3[]", v, 3 * n); }
    bool setVector4Array(int32_t location, const float* v, int32_t n) override { return array(location, "vec4[]", v, 4 * n); }
    bool setIntArray(int32_t location, const int32_t* v, int32_t n) override
    {
        std::vector<float> values(v, v + n);
        return log(location, "int[]", values);
    }
    bool setTexture(GRenderState&, int32_t location, GTextureHandle&) override { return log(location, "texture", {}); }
    // This and the operations after it answer false and record nothing, so they never add to
    // calls.
    bool setSamplerWrap(GRenderState&, int32_t, bool, bool) override { return false; }
    bool effectOperation(int32_t) override { return false; }
    bool effectOperation2(int32_t) override { return false; }
    bool getParameterLocation(const wchar_t*, int32_t&) override { return false; }
    bool findParameter(const wchar_t* name, int32_t& location, GShaderParameterDescription&) override
    {
        for (size_t i = 0; i < known_.size(); ++i) {
            if (known_[i] == name) {
                // The index plus 10 keeps locations apart from field indices, so mixing up the two
                // would show in a test. With the names c, t, m, i, n and f, the entry n at index 4
                // gets location 14.
                location = static_cast<int32_t>(i) + 10;
                return true;
            }
        }
        return false;
    }

    struct Call {
        int32_t location;
        std::string kind;
        std::vector<float> values;
    };
    // In the order the node made them, which lets a test compare calls by position.
    std::vector<Call> calls;

private:
    // Answers true whatever it is given, so the node sees each recorded upload as accepted.
    bool log(int32_t location, const char* kind, std::vector<float> values)
    {
        calls.push_back({location, kind, std::move(values)});
        return true;
    }
    // Copies the range, so the recorded values do not depend on the node's buffer after the call.
    bool array(int32_t location, const char* kind, const float* v, int32_t n) { return log(location, kind, {v, v + n}); }

    std::vector<std::wstring> known_;
};

// A fragment shader whose body declares the fields; the node is read as the classic reader reads it.
GvNodeHandle declaringShader(const wchar_t* body, testsupport::RecordingReporter& reporter)
{
    // The body starts after the opening brace, which is why the callers' texts end with a closing
    // brace but have no opening one.
    GvTextParser parser;
    parser.reporter = &reporter;
    parser.setInputString(body);
    auto* node = new GvFragmentShader;
    // The handle takes the node before parsing and is returned, so the caller has to keep it for
    // as long as it uses the node.
    GvNodeHandle held(node);
    // The name must be set before readBody, because a bad declaration is reported with it.
    node->setName(L"F");
    node->readBody(parser);
    return held;
}

// Seven fields are declared. Six names are known to the recorder, and four of those have a type
// that is uploaded.
TEST_F(ShaderNodes, DeclaredFieldsUploadByTheirTypeAndAbsentOnesStayUnbound)
{
    ASSERT_NE(state, nullptr);
    const GvNodeHandle held = declaringShader(L"field SFColor c 0 1 0 field SFTime t 2.5 field MFColor m [ 1 0 0 ] "
                                              L"field SFImage i 1 1 1 0xFF field SFInt32 n 7 field MFFloat f [ 1 2 ] "
                                              L"field SFVec2f absent 1 2 url \"glsl:x\" }",
                                              reporter);
    auto& node = static_cast<GvFragmentShader&>(*held);
    EXPECT_TRUE(reporter.texts(Level::Error).empty());
    const int32_t first = node.firstUserField();
    // The node's own fields fill indices 0 to 4, so declared ones begin at 5 and the table ends up
    // with 5 + 7 = 12.
    ASSERT_EQ(first, 5);
    ASSERT_EQ(node.getFieldTable()->getNumFields(), first + 7);
    // The url follows the declarations in the text and must still be read as the node's own field.
    EXPECT_EQ(node.url.getCount(), 1);

    RecordingParameters parameters({L"c", L"t", L"m", L"i", L"n", L"f"});
    // The answer is 1 even though the field called absent finds no parameter.
    EXPECT_EQ(node.bindParameters(*traversal, parameters, false), 1);
    EXPECT_EQ(node.parameterLocation(first), 10);
    // Index first + 6 is the last declaration, absent; -1 marks it as unbound, so the upload
    // leaves it out.
    EXPECT_EQ(node.parameterLocation(first + 6), -1);
    node.setParameterValues(*traversal, parameters);

    // The calls are c, t, n and f in order of declaration. The fields m and i were bound at 12 and
    // 13 but their types are not sent, and absent has no location.
    ASSERT_EQ(parameters.calls.size(), 4u);
    EXPECT_EQ(parameters.calls[0].kind, "vec3");
    EXPECT_EQ(parameters.calls[0].values, (std::vector<float>{0, 1, 0}));
    EXPECT_EQ(parameters.calls[1].kind, "float");
    // SFTime goes up as a single float; 2.5 is exact in that type, so equality is a fair test.
    EXPECT_EQ(parameters.calls[1].values, std::vector<float>{2.5f});
    EXPECT_EQ(parameters.calls[2].kind, "int");
    EXPECT_EQ(parameters.calls[2].location, 14);
    EXPECT_EQ(parameters.calls[3].kind, "float[]");
    EXPECT_EQ(parameters.calls[3].values, (std::vector<float>{1, 2}));

    // MFColor and SFImage are never sent.
    EXPECT_FALSE(node.setParameterValue(*traversal, parameters, 12, *node.getField(first + 2)));
    EXPECT_FALSE(node.setParameterValue(*traversal, parameters, 13, *node.getField(first + 3)));
    // The two refused uploads must not have reached the recorder either.
    EXPECT_EQ(parameters.calls.size(), 4u);
}

TEST_F(ShaderNodes, ABadDeclarationIsReportedWithTheNodesName)
{
    ASSERT_NE(state, nullptr);
    // The first declaration is valid, and the number 123 then stands where another declaration or
    // field name should begin.
    const GvNodeHandle held = declaringShader(L"field SFColor c 0 1 0\n 123 }", reporter);
    bool reported = false;
    for (const std::wstring& text : reporter.texts(Level::Error))
        reported = reported || text.find(L"Bad interface specification for Shader F") != std::wstring::npos;
    EXPECT_TRUE(reported) << testing::PrintToString(reporter.records());
}

// Names and types are paired by position. Four names share two types, so a gets WORLD and b gets
// VIEW, while d at index 3 lies past the end of the types and gives null, as does e, which is no
// name at all.
TEST(ShaderSemantics, ParameterNamesGiveTheirTypeTexts)
{
    GvNodeHandle held(new GvVertexShader);
    auto& node = static_cast<GvVertexShader&>(*held);
    for (const wchar_t* name : {L"a", L"b", L"c", L"d"})
        node.paramName.appendWithoutTouch(GString(name));
    node.paramType.appendWithoutTouch(GString(L"WORLD"));
    node.paramType.appendWithoutTouch(GString(L"VIEW"));
    EXPECT_STREQ(node.getSemantic(L"a"), L"WORLD");
    EXPECT_STREQ(node.getSemantic(L"b"), L"VIEW");
    EXPECT_EQ(node.getSemantic(L"d"), nullptr);
    EXPECT_EQ(node.getSemantic(L"e"), nullptr);
    // The node does have a url of its own, so hasField answers for something narrower than the
    // built-in fields.
    EXPECT_FALSE(node.hasField(L"url"));
}

}  // namespace
