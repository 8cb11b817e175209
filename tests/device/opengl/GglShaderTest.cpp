// GLSL shader objects and programs of the OpenGL render state: compiling and linking on Mesa with their
// failure flag and messages, uniform binding by name against a scripted driver and on Mesa, the automatic
// parameters reaching a drawn pixel, and the lifetime of shaders in the state's lists.
#include "device/opengl/GglShaderProgram.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/Matrix.h"
#include "device/opengl/GglRenderState.h"
#include "device/opengl/GglShader.h"
#include "device/opengl/GlTestContext.h"
#include "support/RecordingReporter.h"
#include "traversal/GTextureHandle.h"

namespace {

constexpr int32_t kSize = 32;

// The vertex position is used as the clip position without any matrix, so a quad from -1 to 1
// covers the whole window.
const wchar_t* const kPassVertex = L"void main() { gl_Position = gl_Vertex; }";

// The state is declared after the context and so is destroyed first, while there is still a
// context in which its shader objects can be deleted.
struct GlslFixture : ::testing::Test {
    GlTestContext context{kSize, kSize};
    std::unique_ptr<GglRenderState> state;

    void SetUp() override
    {
        ASSERT_TRUE(context.isReady());
        state = std::make_unique<GglRenderState>();
        state->backBufferWidth = kSize;
        state->backBufferHeight = kSize;
        ASSERT_TRUE(state->initCapabilities());
        // Without shader objects the tests below mean nothing, so a missing extension stops each
        // of them here.
        ASSERT_TRUE(state->hasShaderObjects);
    }

    // A program of the pass-through vertex shader and the fragment source, linked and collected.
    GglShaderProgram* program(const wchar_t* fragment, GReporter* reporter = nullptr)
    {
        // The new objects are entered in the state's lists with a reference count of 0. A test
        // that wants one to survive purgeResources has to call addRef.
        GglShader* vertex = state->createVertexShader(kPassVertex, L"vertex", reporter);
        GglShader* pixel = state->createFragmentShader(fragment, L"fragment", reporter);
        GglShaderProgram* made = state->createShaderProgram();
        // The name is set before linking because the link error message quotes it.
        made->name = L"program";
        // Both shaders must be attached before the link, which combines whatever is attached at
        // that moment.
        state->glAttachObjectARB(made->handle, vertex->handle);
        state->glAttachObjectARB(made->handle, pixel->handle);
        made->link(*state, reporter);
        // Attributes and uniforms are collected after the link, because GL settles which are
        // active, and where, only then. A failed link does not stop the helper, so the caller can
        // inspect the broken program.
        made->collectAttributes();
        made->collectUniforms();
        return made;
    }

    // Asks GL itself, so the tests can hold the answer against the state's currentProgram.
    GLhandleARB boundProgram() { return state->glGetHandleARB(GL_PROGRAM_OBJECT_ARB); }

    int32_t listLength(GShader* head)
    {
        int32_t count = 0;
        for (GShader* s = head; s != nullptr; s = s->next)
            ++count;
        return count;
    }

    int32_t binding(const GglShaderProgram& made, int32_t parameter)
    {
        for (const auto& b : made.parameterBindings) {
            if (b.parameter == parameter)
                return b.location;
        }
        // Not -1, which is GL's own answer for a uniform that does not exist. If both sides of a
        // comparison came up empty, two equal values of -1 would let the test pass.
        return -2;
    }
};

TEST_F(GlslFixture, CompileFailureSetsTheFailedFlagAndReportsTheDriverLog)
{
    testsupport::RecordingReporter reporter;
    // The undeclared name makes the compile fail. The call still returns an object with a GL
    // handle, and the failure shows only in its flag and in the report.
    GglShader* broken = state->createFragmentShader(L"void main() { gl_FragColor = undefinedThing; }", L"broken",
                                                    &reporter);
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->refCount, 0);
    EXPECT_EQ(broken->type, static_cast<GLenum>(GL_FRAGMENT_SHADER_ARB));
    EXPECT_TRUE(broken->isValid());
    EXPECT_NE(broken->flags & GShader::kFailed, 0u);
    ASSERT_EQ(reporter.warnings().size(), 1u) << reporter.all();
    // rfind with position 0 looks only at the start, so a result of 0 means that the message
    // begins with this heading.
    EXPECT_EQ(reporter.warnings()[0].rfind(L"Error compiling GL shader 'broken':", 0), 0u);
    // The wording of the log is the driver's own, so the test asks only that some text follows the
    // heading.
    EXPECT_GT(reporter.warnings()[0].size(), std::wcslen(L"Error compiling GL shader 'broken':") + 1);

    // The same object compiles again and the flag follows the last attempt.
    EXPECT_TRUE(broken->compile(*state, "void main() { gl_FragColor = vec4(1.0); }", &reporter));
    // Success has to clear the flag, not merely leave it alone, and must add no second warning.
    EXPECT_EQ(broken->flags & GShader::kFailed, 0u);
    EXPECT_EQ(reporter.warnings().size(), 1u);
    EXPECT_EQ(state->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlslFixture, LinkFailureIsReportedAndTheProgramIsNeverBound)
{
    testsupport::RecordingReporter reporter;
    GglShaderProgram* good = program(L"void main() { gl_FragColor = vec4(1.0); }");
    ASSERT_FALSE(good->hasFailed());
    // A working program is bound first, so the test can see that asking for the broken one also
    // unbinds it.
    ASSERT_TRUE(state->useShaderProgram(good));
    EXPECT_TRUE(good->inUse);
    EXPECT_EQ(boundProgram(), good->handle);

    // Compiles, but the function it calls exists nowhere.
    GglShaderProgram* bad = program(L"void missing(); void main() { missing(); gl_FragColor = vec4(1.0); }", &reporter);
    // The shaders compile on their own, so the single warning comes from the link.
    EXPECT_TRUE(bad->hasFailed());
    ASSERT_EQ(reporter.warnings().size(), 1u) << reporter.all();
    EXPECT_EQ(reporter.warnings()[0].rfind(L"Error linking GL shader 'program':", 0), 0u);

    // The refusal goes further than returning false: the earlier program is released, and both the
    // state and GL end with no program at all. Drawing then uses fixed functions rather than a
    // stale shader.
    EXPECT_FALSE(state->useShaderProgram(bad));
    EXPECT_FALSE(bad->inUse);
    EXPECT_EQ(state->currentProgram, nullptr);
    EXPECT_FALSE(state->programInUse);
    EXPECT_EQ(boundProgram(), 0u);
    EXPECT_EQ(state->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlslFixture, ApplyAllBindsTheCurrentProgramAgainUnlessItsLinkFailed)
{
    GglShaderProgram* made = program(L"void main() { gl_FragColor = vec4(1.0); }");
    ASSERT_TRUE(state->useShaderProgram(made));
    // This unbinds the program without telling the state. restoreState must bind it again from
    // currentProgram instead of trusting that GL still has it.
    state->glUseProgramObjectARB(0);
    state->restoreState();
    EXPECT_EQ(boundProgram(), made->handle);
    EXPECT_EQ(state->currentProgram, made);

    // The flag is set by hand, as a failed link would leave it. Restoring must now give the
    // program up and clear currentProgram.
    made->flags |= GShader::kFailed;
    state->restoreState();
    EXPECT_EQ(boundProgram(), 0u);
    EXPECT_EQ(state->currentProgram, nullptr);
    EXPECT_EQ(state->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlslFixture, UniformsBindToStateParametersAndAutomaticParametersReachThePixel)
{
    // GL drops uniforms that cannot affect the result, so the branch on "unrelated" keeps the
    // others active. That uniform is never set and stays 0 after linking, so the branch is not
    // taken and the pixel shows diffuseColor alone.
    GglShaderProgram* made = program(L"uniform vec4 diffuseColor;\n"
                                     L"uniform mat4 modelView;\n"
                                     L"uniform vec2 viewportPixelSize;\n"
                                     L"uniform sampler2D texture;\n"
                                     L"uniform float Transparent;\n"
                                     L"uniform float unrelated;\n"
                                     L"void main() {\n"
                                     L"  gl_FragColor = diffuseColor;\n"
                                     L"  if (unrelated > 1000.0)\n"
                                     L"    gl_FragColor = modelView[0] + texture2D(texture, vec2(0.5)) +\n"
                                     L"                   vec4(viewportPixelSize, Transparent, 0.0);\n"
                                     L"}");
    ASSERT_FALSE(made->hasFailed());
    EXPECT_TRUE(made->declaresTransparent);
    EXPECT_EQ(made->samplerCount, 1);
    EXPECT_TRUE(made->samplers[0].name.equalsText(L"texture"));
    // For a sampler the binding holds its index in the samplers list, while the other parameters
    // hold a GL location.
    EXPECT_EQ(binding(*made, 110), 0);  // the sampler index
    EXPECT_EQ(binding(*made, 66), state->glGetUniformLocationARB(made->handle, "diffuseColor"));
    EXPECT_EQ(binding(*made, 8), state->glGetUniformLocationARB(made->handle, "modelView"));
    EXPECT_EQ(binding(*made, 48), state->glGetUniformLocationARB(made->handle, "viewportPixelSize"));
    // Five of the six uniforms have a name that the state knows; "unrelated" gets no binding.
    EXPECT_EQ(made->parameterBindings.size(), 5u);

    ASSERT_TRUE(state->useShaderProgram(made));
    // These values are set before applyAutoParameters because that call copies them into the
    // uniforms. A later change would not reach the shader until the next call.
    state->frontMaterial.diffuse = {0.0f, 1.0f, 0.0f, 1.0f};
    state->viewport = {0, 0, kSize, kSize};
    // The uniform is set to 3 first, so the 0 read back below must have been written by
    // applyAutoParameters. A new sampler uniform is 0 anyway and would prove nothing.
    made->setInt(made->samplers[0].location, 3);
    state->applyAutoParameters(*made);
    GLint samplerUnit = -1;
    state->glGetUniformivARB(made->handle, made->samplers[0].location, &samplerUnit);
    EXPECT_EQ(samplerUnit, 0);  // "texture" samples unit 0

    GLfloat size[2] = {};
    state->glGetUniformfvARB(made->handle, binding(*made, 48), size);
    EXPECT_EQ(size[0], static_cast<float>(kSize));
    GLfloat matrix[16] = {};
    state->glGetUniformfvARB(made->handle, binding(*made, 8), matrix);
    // The bytes must match exactly, which also shows that the matrix is neither transposed nor
    // recalculated on its way to GL.
    EXPECT_EQ(std::memcmp(matrix, &state->getSemanticMatrix(8).m[0][0], sizeof(matrix)), 0);

    // The background is black, so a quad that fails to draw cannot be mistaken for the green
    // result.
    state->glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    state->glClear(GL_COLOR_BUFFER_BIT);
    state->glBegin(GL_QUADS);
    state->glVertex2f(-1.0f, -1.0f);
    state->glVertex2f(1.0f, -1.0f);
    state->glVertex2f(1.0f, 1.0f);
    state->glVertex2f(-1.0f, 1.0f);
    state->glEnd();
    EXPECT_EQ(GlTestContext::pixel(kSize / 2, kSize / 2), 0xFF00FF00u);
    EXPECT_EQ(state->glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    int32_t location = -1;
    GShaderParameterDescription description;
    EXPECT_TRUE(made->findParameter(L"diffuseColor", location, description));
    EXPECT_EQ(description.kind, GShaderParameterDescription::kVector);
    EXPECT_TRUE(made->findParameter(L"texture", location, description));
    EXPECT_EQ(description.kind, GShaderParameterDescription::kSampler);
    // As with the bindings, a sampler answers with its index and not with its GL location.
    EXPECT_EQ(location, 0);
    EXPECT_FALSE(made->getParameterLocation(L"absent", location));
}

TEST_F(GlslFixture, SamplersPointAtTheirUnitsAndSetTheWrapOfTheTextureThere)
{
    GglShaderProgram* made = program(L"uniform sampler2D first;\n"
                                     L"uniform sampler2D second;\n"
                                     L"void main() { gl_FragColor = texture2D(first, vec2(0.5)) + "
                                     L"texture2D(second, vec2(0.5)); }");
    ASSERT_EQ(made->samplerCount, 2);
    // GL writes uniforms into the bound program, so it has to be in use before its samplers are
    // set.
    ASSERT_TRUE(state->useShaderProgram(made));

    // An empty handle is enough here, since the test looks at the unit selection and not at an
    // image.
    GTextureHandle none;
    // Valid indices end at kMaxSamplers - 1. The unit stored in a record is checked against the
    // same limit, which the next lines show by damaging one record and repairing it.
    EXPECT_FALSE(made->setTexture(*state, GglShaderProgram::kMaxSamplers, none));
    made->samplers[0].unit = GglShaderProgram::kMaxSamplers;
    EXPECT_FALSE(made->setTexture(*state, 0, none));
    made->samplers[0].unit = 0;
    // Setting sampler 1 makes its unit active, switches texturing on there and writes the unit
    // number into the uniform, all in one call.
    EXPECT_TRUE(made->setTexture(*state, 1, none));
    EXPECT_EQ(state->textureUnit, 1);
    EXPECT_TRUE(state->unitTexturing[1]);
    GLint unit = -1;
    state->glGetUniformivARB(made->handle, made->samplers[1].location, &unit);
    EXPECT_EQ(unit, 1);

    GLuint name = 0;
    // The direct bind lands on unit 1, because setTexture left that unit active. setSamplerWrap
    // then changes the texture it finds there.
    state->glGenTextures(1, &name);
    state->glBindTexture(GL_TEXTURE_2D, name);
    EXPECT_FALSE(made->setSamplerWrap(*state, GglShaderProgram::kMaxSamplers, true, true));
    // The two flags stand for repeating in S and in T. A false does not mean a fixed GL constant
    // but the clamp mode held in the texture options.
    EXPECT_TRUE(made->setSamplerWrap(*state, 1, true, false));
    GLint wrap[2] = {};
    state->glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap[0]);
    state->glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap[1]);
    EXPECT_EQ(wrap[0], GL_REPEAT);
    EXPECT_EQ(wrap[1], static_cast<GLint>(state->textureOptions.clampMode));
    state->glDeleteTextures(1, &name);
    EXPECT_EQ(state->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlslFixture, UnreferencedObjectsArePurgedAndReferencedOnesOutliveTheirState)
{
    GglShaderProgram* kept = program(L"void main() { gl_FragColor = vec4(1.0); }");
    // This reference is the only difference between the two programs when resources are purged.
    kept->addRef();
    GglShaderProgram* current = program(L"void main() { gl_FragColor = vec4(0.5); }");
    ASSERT_TRUE(state->useShaderProgram(current));
    // Each of the two programs brought its own vertex and fragment shader, which makes four.
    EXPECT_EQ(listLength(state->shaderObjects), 4);
    EXPECT_EQ(listLength(state->shaderPrograms), 2);

    // Being bound does not protect a program. The current one has no reference, so it must be
    // unbound in GL and in the state before it goes. The shaders of the kept program go as well,
    // since nobody holds them.
    state->purgeResources();
    EXPECT_EQ(listLength(state->shaderObjects), 0);
    ASSERT_EQ(listLength(state->shaderPrograms), 1);
    EXPECT_EQ(state->shaderPrograms, kept);
    EXPECT_EQ(state->currentProgram, nullptr);
    EXPECT_EQ(boundProgram(), 0u);

    // The state may go before a program that someone still holds. It has to detach that program
    // and clear its call table, so that later calls such as setInt return false instead of
    // reaching through a dead pointer.
    state.reset();
    EXPECT_TRUE(kept->detached);
    EXPECT_FALSE(kept->isValid());
    EXPECT_EQ(kept->calls, nullptr);
    EXPECT_FALSE(kept->setInt(0, 1));
    GShader* held = kept;
    refRelease(held);  // deletes it: the leak checker sees what stays
}

// A driver scripted for one program: its active uniforms, their locations (100 + index) and the value
// every sampler uniform holds.
struct ScriptedUniforms {
    std::vector<std::pair<std::string, GLenum>> uniforms;
    // Only its length is ever reported; the scripted log query below delivers no text.
    std::string log;
    // Zero reports a failed compile, so a script fails unless the test says otherwise.
    GLint status = 0;

    // The call table holds plain function pointers, and a lambda can turn into one only if it
    // captures nothing. The script is therefore reached through this static pointer, which allows
    // one active script at a time.
    static ScriptedUniforms*& current()
    {
        static ScriptedUniforms* script = nullptr;
        return script;
    }

    GOpenGLCalls table()
    {
        // The latest script to build a table answers for all tables. It must outlive the calls
        // made through them.
        current() = this;
        GOpenGLCalls calls;
        calls.glGetObjectParameterivARB = [](GLhandleARB, GLenum name, GLint* value) {
            ScriptedUniforms& s = *current();
            if (name == GL_OBJECT_ACTIVE_UNIFORMS_ARB)
                *value = static_cast<GLint>(s.uniforms.size());
            else if (name == GL_OBJECT_INFO_LOG_LENGTH_ARB)
                *value = static_cast<GLint>(s.log.size());
            else if (name == GL_OBJECT_COMPILE_STATUS_ARB)
                *value = s.status;
        };
        calls.glGetActiveUniformARB = [](GLhandleARB, GLuint index, GLsizei max, GLsizei* length, GLint* size,
                                         GLenum* type, GLcharARB* name) {
            const auto& uniform = current()->uniforms.at(index);
            std::strncpy(name, uniform.first.c_str(), static_cast<size_t>(max));
            *length = static_cast<GLsizei>(uniform.first.size());
            *size = 1;
            *type = uniform.second;
        };
        // A location is 100 plus the position in the list, so it can never be confused with a
        // sampler index or unit, which stay below 32.
        calls.glGetUniformLocationARB = [](GLhandleARB, const GLcharARB* name) -> GLint {
            const auto& list = current()->uniforms;
            for (size_t i = 0; i < list.size(); ++i) {
                if (list[i].first == name)
                    return static_cast<GLint>(100 + i);
            }
            return -1;
        };
        // The same value for every location; 7 appears again where a sampler has no record of its
        // own.
        calls.glGetUniformivARB = [](GLhandleARB, GLint, GLint* value) { *value = 7; };
        calls.glShaderSourceARB = [](GLhandleARB, GLsizei, const GLcharARB**, const GLint*) {};
        calls.glCompileShaderARB = [](GLhandleARB) {};
        calls.glGetInfoLogARB = [](GLhandleARB, GLsizei, GLsizei* length, GLcharARB*) { *length = 0; };
        return calls;
    }
};

TEST(GglShaderProgramScripted, SamplersTakeUnitsInListOrderUpToThirtyTwo)
{
    // Three plain uniforms come first, so "texture" sits at position 3 and location 103. The 31
    // cube samplers fill the remaining records, which leaves none for TEXTURE_MAP1 at location
    // 135.
    ScriptedUniforms script;
    script.uniforms.emplace_back("Transparent", GL_FLOAT);
    script.uniforms.emplace_back("modelView", GL_FLOAT_MAT4_ARB);
    script.uniforms.emplace_back("viewPosition", GL_FLOAT_VEC3_ARB);
    script.uniforms.emplace_back("texture", GL_SAMPLER_2D_ARB);
    for (int32_t i = 1; i < 32; ++i)
        script.uniforms.emplace_back("s" + std::to_string(i), GL_SAMPLER_CUBE_ARB);
    script.uniforms.emplace_back("TEXTURE_MAP1", GL_SAMPLER_2D_ARB);  // the 33rd sampler
    script.uniforms.emplace_back("TEXTURE_MAP2", GL_SAMPLER_2D_RECT_ARB);
    const GOpenGLCalls calls = script.table();

    GglShaderProgram program;
    // Any handle other than 0 counts as an existing GL object; the scripted calls ignore its
    // value.
    program.handle = 1;
    program.calls = &calls;
    program.collectUniforms();

    EXPECT_TRUE(program.declaresTransparent);
    ASSERT_EQ(program.samplerCount, 32);
    for (int32_t i = 0; i < 32; ++i) {
        EXPECT_EQ(program.samplers[i].unit, i);
        EXPECT_EQ(program.samplers[i].location, 103 + i);
    }
    EXPECT_TRUE(program.samplers[0].name.equalsText(L"texture"));
    // The pairs are location and parameter, in the order of the uniforms. "texture" is bound by
    // its sampler index 0, and TEXTURE_MAP1 is missing because it got no record. TEXTURE_MAP2 is a
    // rectangle sampler and keeps its plain location 136.
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {100, 121}, {101, 8}, {102, 40}, {0, 110}, {136, 113}};
    ASSERT_EQ(program.parameterBindings.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(program.parameterBindings[i].location, expected[i].first) << i;
        EXPECT_EQ(program.parameterBindings[i].parameter, expected[i].second) << i;
    }

    // A sampler without a record answers the unit its uniform holds; a rectangle sampler is no sampler.
    int32_t location = -1;
    GShaderParameterDescription description;
    EXPECT_TRUE(program.findParameter(L"TEXTURE_MAP1", location, description));
    EXPECT_EQ(description.kind, GShaderParameterDescription::kSampler);
    EXPECT_EQ(location, 7);
    // The kind is set to an unrelated value beforehand, to show that findParameter leaves it
    // untouched for a type it does not classify.
    description.kind = GShaderParameterDescription::kMatrix;
    EXPECT_TRUE(program.findParameter(L"TEXTURE_MAP2", location, description));
    EXPECT_EQ(location, 136);
    EXPECT_EQ(description.kind, GShaderParameterDescription::kMatrix);

    // Collecting again starts over.
    script.uniforms.resize(1);
    // With a single uniform of an unknown name nothing may remain from the first run: not the
    // flag, the count, the bindings or the names in the sampler records.
    script.uniforms[0].first = "other";
    program.collectUniforms();
    EXPECT_FALSE(program.declaresTransparent);
    EXPECT_EQ(program.samplerCount, 0);
    EXPECT_TRUE(program.parameterBindings.empty());
    EXPECT_TRUE(program.samplers[0].name.isEmpty());
}

TEST(GglShaderProgramScripted, NameTablesIgnoreCase)
{
    // "modelView" is -1 here because it belongs to the matrix table below, where it is 8. An empty
    // name must not match any entry.
    const std::vector<std::pair<const char*, int32_t>> state = {
        {"viewposition", 40}, {"WORLDEYEPOSITION", 40}, {"frontmaterial.DIFFUSE", 66}, {"light7", 63},
        {"TEXTURE", 110},     {"texture_map7", 118},    {"transparent", 121},          {"modelView", -1},
        {"", -1}};
    for (const auto& [name, id] : state)
        EXPECT_EQ(GglShaderProgram::stateParameterId(name), id) << name;
    // Texture matrices take the ids 32 to 39 for units 0 to 7, so "texture8" is already outside.
    // Without a number "texture" is no matrix but the state parameter 110.
    const std::vector<std::pair<const char*, int32_t>> matrices = {
        {"modelview", 8}, {"gl_normalmatrix", 11}, {"wvpmatrix", 16}, {"viewProjectionIT", 27},
        {"gl_TextureMatrix[0]", 32}, {"texture7", 39}, {"texture8", -1}};
    for (const auto& [name, id] : matrices)
        EXPECT_EQ(GglShaderProgram::matrixParameterId(name), id) << name;
}

TEST(GglShaderProgramScripted, CompileFailureWithAnEmptyLogSendsNoMessage)
{
    ScriptedUniforms script;
    const GOpenGLCalls calls = script.table();
    testsupport::RecordingReporter reporter;
    GglShader shader(GL_VERTEX_SHADER_ARB);
    // The handle makes the shader count as a GL object, so the compile is really sent and the
    // failure comes from the scripted status.
    shader.handle = 5;
    // The flag must be set even when there is nothing to report. A warning with a heading and no
    // text behind it would tell the user nothing.
    EXPECT_FALSE(shader.compile(calls, "x", &reporter));
    EXPECT_TRUE(shader.hasFailed());
    script.log = "x";  // a length of 1 is the terminator alone
    EXPECT_FALSE(shader.compile(calls, "x", &reporter));
    EXPECT_TRUE(reporter.records().empty());

    // No GL object: nothing is sent and the attempt fails.
    GglShader none(GL_VERTEX_SHADER_ARB);
    EXPECT_FALSE(none.compile(calls, "x", &reporter));
    EXPECT_TRUE(none.hasFailed());
}

// What shader nodes reach through the abstract render state: a program of the given shaders (null entries
// left out) with its parameters, the "transparent" uniform, and a failed link that is never bound.
TEST_F(GlslFixture, LinkedProgramsOfShaderNodesThroughTheRenderState)
{
    // The calls go through the base class on purpose, since shader nodes know no more than that
    // about the renderer.
    GRenderState& abstract = *state;
    // The null in the middle counts toward the length of 3 but is skipped, so a node may leave a
    // shader out without closing the gap.
    GShader* shaders[3] = {state->createVertexShader(kPassVertex, L"vertex", nullptr), nullptr,
                           state->createFragmentShader(L"uniform vec3 c; uniform float transparent;"
                                                       L"void main() { gl_FragColor = vec4(c, transparent); }",
                                                       L"fragment", nullptr)};
    GShader* made = abstract.createLinkedProgram(shaders, 3, L"linked", nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->hasFailed());
    GShaderParameters* parameters = abstract.programParameters(made);
    ASSERT_NE(parameters, nullptr);
    int32_t location = -1;
    EXPECT_TRUE(parameters->getParameterLocation(L"c", location));
    // The source spells the uniform in lower case, whereas other programs here use "Transparent";
    // both count.
    EXPECT_TRUE(abstract.programDeclaresTransparent(made));
    EXPECT_TRUE(abstract.useLinkedProgram(made));
    // The cast is valid because this render state created the program, and it builds its programs
    // as GglShaderProgram.
    EXPECT_EQ(boundProgram(), static_cast<GglShaderProgram*>(made)->handle);

    testsupport::RecordingReporter reporter;
    // Both are fragment shaders with a main of their own. Each compiles, but linking them together
    // fails on the second definition.
    GShader* twice[2] = {shaders[2], state->createFragmentShader(L"void main() { gl_FragColor = vec4(1.0); }",
                                                                 L"second", nullptr)};
    // A failed link still yields an object, so the caller has to ask hasFailed and must not rely
    // on a null check.
    GShader* failed = abstract.createLinkedProgram(twice, 2, L"failed", &reporter);
    ASSERT_NE(failed, nullptr);
    EXPECT_TRUE(failed->hasFailed());
    EXPECT_FALSE(abstract.programDeclaresTransparent(nullptr));
    // The first program was still bound at this point, so the 0 below shows that a refused program
    // also displaces the one before it.
    EXPECT_FALSE(abstract.useLinkedProgram(failed));
    EXPECT_EQ(boundProgram(), 0u);
    EXPECT_EQ(abstract.programParameters(shaders[0]), nullptr) << "a shader is no program";
}

}  // namespace
