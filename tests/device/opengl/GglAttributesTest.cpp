// The OpenGL render state's attribute ids on Mesa: values set by id read back by id, ids that must send
// nothing, codes outside their tables, and the border colour that goes to textures.
#include "device/opengl/GglRenderState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "device/opengl/GlTestContext.h"
#include "traversal/GTexture.h"

namespace {

// Counts what the attribute ids hand to the operations that send.
class CountingState : public GglRenderState {
public:
    // Counts the call and then forwards it, so the GL state still changes as it would without the
    // counter.
    void setBlendFunc(int32_t source, int32_t destination) override
    {
        ++blendFuncCalls;
        GglRenderState::setBlendFunc(source, destination);
    }
    void setBlendFuncSeparate(int32_t source, int32_t destination, int32_t alphaSource,
                              int32_t alphaDestination) override
    {
        ++blendFuncSeparateCalls;
        // The two alpha factors are inherited fields. They are stored here before the call is
        // forwarded, so they hold the new values while the base method runs.
        alphaBlendSource = alphaSource;
        alphaBlendDestination = alphaDestination;
        GglRenderState::setBlendFuncSeparate(source, destination, alphaSource, alphaDestination);
    }
    int32_t blendFuncCalls = 0;
    int32_t blendFuncSeparateCalls = 0;
};

// Gives each test a 16 by 16 context and a freshly initialised state. The context is declared
// first, so it is created before the state and destroyed after it. TearDown() also fails a test
// that leaves a GL error pending.
struct AttributeFixture : ::testing::Test {
    GlTestContext context{16, 16};
    std::unique_ptr<CountingState> state;

    void SetUp() override
    {
        ASSERT_TRUE(context.isReady());
        state = std::make_unique<CountingState>();
        state->backBufferWidth = 16;
        state->backBufferHeight = 16;
        ASSERT_TRUE(state->initCapabilities());
    }
    void TearDown() override
    {
        // TearDown() runs even when an ASSERT in SetUp() fails, and the state is still null if the
        // context was not ready.
        if (state) {
            EXPECT_EQ(state->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        }
    }

    int32_t get(int32_t id)
    {
        // An unlikely start value, so an id that reports success without writing shows up as a
        // mismatch in the caller.
        int32_t value = -12345;
        EXPECT_TRUE(state->getAttribute(id, value)) << id;
        return value;
    }
    GLfloat glFloat(GLenum name)
    {
        GLfloat value = -1.0f;
        state->glGetFloatv(name, &value);
        return value;
    }
};

TEST_F(AttributeFixture, IntegerIdsReadBackWhatWasSet)
{
    // One integer attribute: the value sent and the value expected back. They differ where the
    // state converts or limits: id 48 turns 99 into 8, id 30 turns 255 into 1, and id 95 takes
    // code 2 but reads back the GL constant GL_EXP2.
    struct Case {
        int32_t id;
        int32_t set;
        int32_t read;
    };
    const std::vector<Case> cases = {
        {0, 1, 1},   {1, 0, 0},   {2, 5, 5},     {3, 1, 1},   {4, 7, 7},   {5, 128, 0},  {6, 1, 1},
        {7, 5, 5},   {8, 6, 6},   {10, 3, 3},    {11, 2, 2},  {14, 1, 1},  {15, 0, 0},   {16, 1, 1},
        {17, 9, 9},  {20, 1, 1},  {21, 0, 0},    {22, 1, 1},  {23, 0, 0},  {24, 1, 1},   {25, 1, 1},
        {26, 1, 1},  {27, 2, 2},  {28, 1, 1},    {29, 1, 1},  {30, 255, 1}, {42, 5, 5},  {47, 0, 0},
        {48, 99, 8}, {50, 7, 7},  {51, 1, 1},    {62, 2, 2},  {78, 1, 1},  {79, 0, 0},   {95, 2, GL_EXP2},
        {60, 5, 5},  {61, 6, 6},  {100, 77, 0}, {52, 3, 3}, {53, 4, 4}, {54, 255, 255}, {55, 2, 2},
        {56, 3, 3},  {57, 4, 4},  {59, 1, 1},
    };
    // All cases run on one state with no reset between them, so each id is read back directly
    // after it is set.
    for (const Case& c : cases) {
        EXPECT_EQ(state->setAttribute(c.id, c.set), 0) << c.id;
        EXPECT_EQ(get(c.id), c.read) << c.id;
    }
    EXPECT_EQ(state->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Asks the driver itself, to show that the fog mode went beyond the state's own copy.
    GLint fogMode = 0;
    state->glGetIntegerv(GL_FOG_MODE, &fogMode);
    EXPECT_EQ(fogMode, GL_EXP2);

    // A refused read must leave the caller's variable alone. Setting an unknown id returns -1,
    // while the ids in the table return 0.
    int32_t untouched = -7;
    EXPECT_FALSE(state->getAttribute(18, untouched));
    EXPECT_FALSE(state->getAttribute(49, untouched));
    EXPECT_FALSE(state->getAttribute(1000, untouched));
    EXPECT_EQ(untouched, -7);
    EXPECT_EQ(state->setAttribute(1000, 1), -1);
}

TEST_F(AttributeFixture, FactorsAlreadyHeldAndCodesOutsideTheirTablesSendNothing)
{
    // The first round brings the factors to known values. The counters are then taken as a
    // baseline, since earlier calls may already have raised them, and repeating the same three
    // values must not move them.
    state->setAttribute(7, 5);
    state->setAttribute(8, 6);
    state->setAttribute(60, 5);
    const int32_t calls = state->blendFuncCalls;
    const int32_t separateCalls = state->blendFuncSeparateCalls;
    state->setAttribute(7, 5);
    state->setAttribute(8, 6);
    state->setAttribute(60, 5);
    for (const int32_t bad : {0, 18, -1})
        state->setAttribute(7, bad);
    EXPECT_EQ(state->blendFuncCalls, calls);
    EXPECT_EQ(state->blendFuncSeparateCalls, separateCalls);

    struct Case {
        int32_t id;
        int32_t bad;
    };
    // A bad code is ignored without being reported: the call still returns 0 and the earlier value
    // stays. Only the read before and after shows this.
    for (const Case c : {Case{2, 0}, Case{2, 9}, Case{4, 9}, Case{27, 4}, Case{28, -1}, Case{62, 6},
                         Case{95, 4}, Case{95, -1}, Case{55, 9}, Case{52, 100}}) {
        const int32_t before = get(c.id);
        EXPECT_EQ(state->setAttribute(c.id, c.bad), 0);
        EXPECT_EQ(get(c.id), before) << c.id;
    }
    EXPECT_EQ(state->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(AttributeFixture, PnTriangleTessellationSendsTheByteNotTheLevel)
{
    // Static so that the lambda below can use it without a capture; a lambda with captures does
    // not convert to a plain function pointer. It outlives the test body, so it is cleared at the
    // start for repeated runs.
    static std::vector<GLint> sent;
    sent.clear();
    int32_t value = 0;
    // Without the extension the id does nothing.
    state->setAttribute(46, 0);
    EXPECT_EQ(get(46), 1);

    // Switches the feature on by hand and puts a recording function in place of the entry point,
    // so the test does not depend on the driver's extensions.
    state->hasPnTriangles = true;
    state->glPNTrianglesiATI = [](GLenum name, GLint level) {
        if (name == GL_PN_TRIANGLES_TESSELATION_LEVEL_ATI)
            sent.push_back(level);
    };
    state->setAttribute(46, 5);
    ASSERT_EQ(sent.size(), 1u);
    // Any level is reduced to a flag on this path: 5 is sent as 1, and 0 is sent as 0.
    EXPECT_EQ(sent[0], 1);
    state->setAttribute(46, 0);
    EXPECT_EQ(sent.back(), 0);
    EXPECT_TRUE(state->getAttribute(46, value));
    EXPECT_EQ(value, 0);
    state->hasPnTriangles = false;
    state->glPNTrianglesiATI = nullptr;
}

TEST_F(AttributeFixture, SilhouettePassKeepsTheOtherStyleBits)
{
    // A reference into the state, so the effect of each setAttribute() call is visible through it
    // directly.
    GPassStyle& style = state->style(GDrawPass::silhouette);
    // 0x27 has bits 0, 1, 2 and 5 set. Id 78 works on bit 0 alone: 0 clears it, giving 0x26, and 3
    // sets it again, giving 0x27.
    style.flags = 0x27;
    state->setAttribute(78, 0);
    EXPECT_EQ(style.flags, 0x26u);
    EXPECT_EQ(get(78), 0);
    state->setAttribute(78, 3);
    EXPECT_EQ(style.flags, 0x27u);
}

TEST_F(AttributeFixture, VectorIdsReadBackWhatWasSet)
{
    // Multiples of a quarter are exact in binary floating point, so the values can be compared
    // with EXPECT_EQ.
    const float fog[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    struct Case {
        int32_t id;
        int32_t floats;
    };
    for (const Case c : {Case{5, 1}, Case{11, 1}, Case{30, 1}, Case{69, 4}, Case{72, 4}, Case{74, 4}, Case{91, 1},
                         Case{92, 1}, Case{93, 1}, Case{94, 4}}) {
        EXPECT_EQ(state->setAttributeValue(c.id, fog), 0) << c.id;
        float read[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
        ASSERT_TRUE(state->getAttributeValue(c.id, read)) << c.id;
        for (int32_t i = 0; i < c.floats; ++i)
            EXPECT_EQ(read[i], fog[i]) << c.id << " " << i;
        // An id with one float must write only that one, because a caller may pass the address of
        // a single float. The second element keeps its -1 start value.
        if (c.floats == 1) {
            EXPECT_EQ(read[1], -1.0f) << c.id;
        }
    }
    EXPECT_EQ(glFloat(GL_FOG_START), fog[0]);
    EXPECT_EQ(glFloat(GL_FOG_DENSITY), fog[0]);

    // The colour ids take red, green and blue; alpha is 1.
    for (const int32_t id : {64, 96, 97}) {
        EXPECT_EQ(state->setAttributeValue(id, fog), 0);
        float read[4] = {};
        ASSERT_TRUE(state->getAttributeValue(id, read)) << id;
        EXPECT_EQ(read[0], 0.25f) << id;
        EXPECT_EQ(read[3], 1.0f) << id;
    }
    GLfloat clear[4] = {};
    state->glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[2], 0.75f);

    // Covers ids that cannot be read as floats, even 75, which accepts a set. Id 100 differs: its
    // read succeeds but writes nothing, so the 9 stays.
    float untouched[4] = {9.0f, 9.0f, 9.0f, 9.0f};
    EXPECT_EQ(state->setAttributeValue(75, fog), 0);
    EXPECT_FALSE(state->getAttributeValue(75, untouched));
    EXPECT_FALSE(state->getAttributeValue(10, untouched));
    EXPECT_FALSE(state->getAttributeValue(88, untouched));
    EXPECT_TRUE(state->getAttributeValue(100, untouched));
    EXPECT_EQ(untouched[0], 9.0f);
    EXPECT_EQ(state->setAttributeValue(1000, fog), -1);
}

TEST_F(AttributeFixture, ValuesThatAreNotNumbersChangeNothing)
{
    const float nan[4] = {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, 0.0f};
    const float huge[4] = {1e30f, 1.0f, 1.0f, 1.0f};
    const float negative[4] = {-1.0f, 0.0f, 0.0f, 0.0f};
    // 1e30 does not fit an int32_t, and converting it directly would be undefined in C++, so the
    // bias stops at the largest integer. That value also serves as the marker that the NaN for id
    // 10 must leave in place.
    state->setAttributeValue(10, huge);
    EXPECT_EQ(state->depthBias, std::numeric_limits<int32_t>::max());
    for (const int32_t id : {5, 10, 11, 30, 65, 91, 92, 93})
        state->setAttributeValue(id, nan);
    // OpenGL rejects a negative fog density with GL_INVALID_VALUE, which TearDown() would report.
    // The density must stay 1 both in the state's record and in the driver.
    state->setAttributeValue(93, negative);
    EXPECT_EQ(state->depthBias, std::numeric_limits<int32_t>::max());
    EXPECT_FALSE(std::isnan(state->alphaReference));
    EXPECT_FALSE(std::isnan(state->lodBiasValue));
    EXPECT_EQ(state->fogRecord.density, 1.0f);
    EXPECT_EQ(glFloat(GL_FOG_DENSITY), 1.0f);
}

// The least a GTexture needs to be created here. It owns no GL name, so the test generates and
// deletes the name itself.
class PlainTexture : public GTexture {
public:
    void releaseDeviceTexture() override {}
    bool isValid() const override { return true; }
};

TEST_F(AttributeFixture, BorderColourGoesToTheBoundTextureNotTheEnvironment)
{
    GLuint name = 0;
    state->glGenTextures(1, &name);
    state->glBindTexture(GL_TEXTURE_2D, name);
    PlainTexture texture;
    // The state finds the texture and its target by active unit, so both tables must be filled to
    // match the glBindTexture() call above.
    state->boundTextures[state->activeUnit] = &texture;
    state->boundTargets[state->activeUnit] = GL_TEXTURE_2D;

    const float border[4] = {0.5f, 0.25f, 1.0f, 0.0f};
    EXPECT_EQ(state->setAttributeValue(88, border), 0);
    EXPECT_EQ(state->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLfloat read[4] = {};
    // Reads the texture object first, then compares the state's cached options as well, since the
    // colour must arrive in both.
    state->glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, read);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(read[i], border[i]) << i;
        EXPECT_EQ(state->textureOptions.borderColor[i], border[i]) << i;
    }
    // The state lives until after TearDown(), longer than the local texture, so the pointer is
    // taken out before the texture goes out of scope.
    state->boundTextures[state->activeUnit] = nullptr;
    state->glDeleteTextures(1, &name);
}

}  // namespace
