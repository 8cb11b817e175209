/*
 * Checks a render state in two ways: by reading its public fields, and by the list of text lines
 * that RecordingRenderState keeps in calls when an operation reaches the back end. A test builds
 * its own state, drives it through the setters and compares the whole list, so the number and the
 * order of the calls both count. The defaults matter beyond their own test, because other tests
 * expect that setting a value already held sends nothing. Matrices, name tables, colour packing,
 * texture sizes and the steps that free texture memory are checked by worked values.
 */
#include "traversal/GRenderState.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "traversal/GTexture.h"
#include "traversal/GTextureParams.h"
#include "traversal/RecordingRenderState.h"

namespace {

using Calls = std::vector<std::string>;

Matrix translation(float x, float y, float z)
{
    Matrix m;
    m.setTranslation({x, y, z});
    return m;
}

Matrix scale(float s)
{
    Matrix m;
    m.scale({s, s, s});
    return m;
}

// Compares with a tolerance of 1e-5, because float products and inverses need not match bit for
// bit. The checks do not stop the test, so one run reports each element that differs.
void expectMatrixNear(const Matrix& actual, const Matrix& expected)
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], 1e-5f) << "element (" << r << ", " << c << ")";
    }
}

// A texture that is nothing but a size, for asking for memory on its behalf. It writes the
// allocated size directly, so no device texture has to exist and there is nothing to release.
class SizedTexture final : public GTexture {
public:
    SizedTexture(int16_t width, int16_t height)
    {
        allocatedWidth = width;
        allocatedHeight = height;
    }
    void releaseDeviceTexture() override {}
    bool isValid() const override { return true; }
};

TEST(GRenderState, NewStateHoldsTheDefaults)
{
    RecordingRenderState state;
    EXPECT_EQ(state.renderMode, 6);
    const uint32_t flags[] = {0x26, 0x26, 0x27, 0x02, 0x27, 0x24};
    const float colors[][4] = {{1, 1, 0, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 1},
                               {0.7f, 0.7f, 0.7f, 1}};
    // The pass number indexes both tables above, so they must keep the order of the passes and
    // have kPassCount entries; a new pass without a row here would be read past their end.
    for (int pass = 0; pass < GRenderModeSettings::kPassCount; ++pass) {
        EXPECT_EQ(state.passStyles[pass].flags, flags[pass]) << pass;
        EXPECT_EQ(state.passStyles[pass].size, 1.0f) << pass;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(state.passColors[pass][i], colors[pass][i]) << pass;
    }
    EXPECT_TRUE(state.drawSilhouettes && state.drawAllBoundaryEdges);

    EXPECT_FALSE(state.depthTest);
    EXPECT_TRUE(state.depthWrite);
    EXPECT_EQ(state.depthFunc, 2);
    EXPECT_EQ(state.stencilFunc, 8);
    EXPECT_EQ(state.stencilReadMask, 0xFFFFFFFFu);
    EXPECT_EQ(state.stencilWriteMask, 0xFFFFFFFFu);
    EXPECT_TRUE(state.localViewer);
    EXPECT_FALSE(state.lightingAllowed);
    EXPECT_EQ(state.highestLight, -1);
    EXPECT_EQ(state.maxLights, 8);
    EXPECT_EQ(state.backBufferWidth, -1);
    EXPECT_TRUE(state.cullFaces);
    EXPECT_EQ(state.shadeModel, 2);
    EXPECT_EQ(state.fillMode, 3);
    EXPECT_EQ(state.colorWriteMask, 15u);
    EXPECT_TRUE(state.colorMaterial);
    EXPECT_EQ(state.lineStipplePattern, 0xFFFF);
    EXPECT_TRUE(state.textureManager);
    EXPECT_EQ(state.blendSource, 2);
    EXPECT_EQ(state.blendDestination, 1);
    EXPECT_EQ(state.alphaFunc, 8);
    EXPECT_EQ(state.globalAlphaFactor, 1.0f);
    EXPECT_FALSE(state.globalAlphaActive);
    EXPECT_EQ(state.clearColor.w, 1.0f);
    for (int unit = 0; unit < GRenderState::kMaxTextureUnits; ++unit) {
        EXPECT_FALSE(state.unitTexturing[unit]);
        EXPECT_TRUE(state.unitTextureMatrixIdentity[unit]);
    }
    // Construction fills the fields without telling the back end. The other tests depend on this
    // when they compare the whole list from its start.
    EXPECT_TRUE(state.calls.empty());
}

// One row of the setter test. The keep function must use the value a new state holds, and change
// must use a different one that leads to exactly one call.
struct SetterCase {
    const char* name;
    std::function<void(GRenderState&)> keep;    // sets the held value again
    std::function<void(GRenderState&)> change;  // sets another value
    std::string sent;                           // the back-end call the change makes
};

TEST(GRenderState, SettersReachTheBackEndOnlyOnChange)
{
    // The calls carry the new value last, and applyTexturing has the unit before it. The lighting
    // row is sent although lighting is not allowed by default, so setLighting does not look at
    // that permission. Both alpha test setters end in the same call, because they drive one
    // switch. The alphaFunc row leaves the reference at 0 so that only the function is sent.
    const SetterCase cases[] = {
        {"depthTest", [](GRenderState& s) { s.setDepthTest(false); }, [](GRenderState& s) { s.setDepthTest(true); },
         "applyDepthTest 1"},
        {"depthWrite", [](GRenderState& s) { s.setDepthWrite(true); },
         [](GRenderState& s) { s.setDepthWrite(false); }, "applyDepthWrite 0"},
        {"localViewer", [](GRenderState& s) { s.setLocalViewer(true); },
         [](GRenderState& s) { s.setLocalViewer(false); }, "applyLocalViewer 0"},
        {"fillMode", [](GRenderState& s) { s.setFillMode(3); }, [](GRenderState& s) { s.setFillMode(2); },
         "applyFillMode 2"},
        {"dither", [](GRenderState& s) { s.setDither(false); }, [](GRenderState& s) { s.setDither(true); },
         "applyDither 1"},
        {"normalize", [](GRenderState& s) { s.setNormalize(false); }, [](GRenderState& s) { s.setNormalize(true); },
         "applyNormalize 1"},
        {"shadeModel", [](GRenderState& s) { s.setShadeModel(2); }, [](GRenderState& s) { s.setShadeModel(1); },
         "applyShadeModel 1"},
        {"lighting", [](GRenderState& s) { s.setLighting(false); }, [](GRenderState& s) { s.setLighting(true); },
         "applyLighting 1"},
        {"fog", [](GRenderState& s) { s.setFog(false); }, [](GRenderState& s) { s.setFog(true); }, "applyFog 1"},
        {"texturing", [](GRenderState& s) { s.setTexturing(false); }, [](GRenderState& s) { s.setTexturing(true); },
         "applyTexturing 0 1"},
        {"blending", [](GRenderState& s) { s.setBlending(false); }, [](GRenderState& s) { s.setBlending(true); },
         "applyBlending 1"},
        {"alphaTest", [](GRenderState& s) { s.setAlphaTest(false); }, [](GRenderState& s) { s.setAlphaTest(true); },
         "applyAlphaTest 1"},
        {"textureAlphaTest", [](GRenderState& s) { s.setTextureAlphaTest(false); },
         [](GRenderState& s) { s.setTextureAlphaTest(true); }, "applyAlphaTest 1"},
        {"alphaFunc", [](GRenderState& s) { s.setAlphaFunc(8, 0.0f); },
         [](GRenderState& s) { s.setAlphaFunc(5, 0.0f); }, "applyAlphaFunc 5"},
    };
    for (const SetterCase& c : cases) {
        // A new state for each row keeps the defaults that the keep function relies on and starts
        // with an empty list.
        RecordingRenderState state;
        c.keep(state);
        EXPECT_EQ(state.calls, Calls{}) << c.name << ": an unchanged value reached the back end";
        c.change(state);
        EXPECT_EQ(state.calls, Calls{c.sent}) << c.name;
        // The value is now held, so the list must stay at one entry. A setter that sent the value
        // but forgot to store it would pass the check above and fail here.
        c.change(state);
        EXPECT_EQ(state.calls, Calls{c.sent}) << c.name << ": the same change was sent twice";
    }
}

// Setters whose apply operation has no effect in the base still store the value once.
TEST(GRenderState, SettersWithoutBaseDeviceEffectStoreTheValue)
{
    RecordingRenderState state;
    state.setScissorTest(true);
    state.setStencilTest(true);
    state.setDepthBias(3);
    EXPECT_TRUE(state.scissorTest);
    EXPECT_TRUE(state.stencilTest);
    EXPECT_EQ(state.depthBias, 3);
    EXPECT_TRUE(state.calls.empty());
}

// Each unit remembers its own switch. Going back to unit 0, where texturing is already on, sends
// nothing, so three setTexturing calls give only two entries.
TEST(GRenderState, TexturingIsHeldPerUnit)
{
    RecordingRenderState state;
    state.setTexturing(true);
    state.setTextureUnit(1);
    state.setTexturing(true);
    state.setTextureUnit(0);
    state.setTexturing(true);
    EXPECT_EQ(state.calls, (Calls{"applyTexturing 0 1", "applyTexturing 1 1"}));
    EXPECT_TRUE(state.unitTexturing[0] && state.unitTexturing[1]);

    // A unit outside the table falls back to unit 0 instead of writing past it.
    state.setTextureUnit(GRenderState::kMaxTextureUnits);
    // kMaxTextureUnits is the first index past the table, so it catches a bounds check that is off
    // by one.
    EXPECT_EQ(state.unitIndex(), 0);
    state.setTexturing(false);
    // Unit 0 was on until now, so finding it off shows that the write landed there.
    EXPECT_FALSE(state.unitTexturing[0]);
}

// alphaTestFromTexture tells an alpha test that a texture switched on from one that was asked for
// directly. Both share the alphaTest switch, and the mark is set only when the texture is what
// turned it on.
TEST(GRenderState, TextureAlphaTestMarksItsCause)
{
    RecordingRenderState state;
    state.setTextureAlphaTest(true);
    EXPECT_TRUE(state.alphaTest && state.alphaTestFromTexture);
    state.setTextureAlphaTest(false);
    EXPECT_FALSE(state.alphaTest || state.alphaTestFromTexture);

    // An alpha test already on leaves the texture mark alone.
    state.setAlphaTest(true);
    state.setTextureAlphaTest(true);
    EXPECT_FALSE(state.alphaTestFromTexture);
}

// The field keeps the float as given, while the device gets it times 255, rounded and held within
// 0 to 255. So 0.5 gives 127.5 and is sent as 128, and 1.2 gives 306 and is sent as 255. For 1e9
// the product does not fit a 32-bit integer, so the bound has to be applied before the conversion,
// which would otherwise be undefined.
TEST(GRenderState, AlphaReferenceReachesTheDeviceAsAByte)
{
    const struct {
        float reference;
        const char* sent;
    } cases[] = {
        {1.0f, "applyAlphaReference 255"}, {1.2f, "applyAlphaReference 255"}, {0.5f, "applyAlphaReference 128"},
        {1.0f / 255.0f, "applyAlphaReference 1"}, {1e9f, "applyAlphaReference 255"},
    };
    for (const auto& c : cases) {
        RecordingRenderState state;
        // Function 8 is the default, so the reference is the only thing left to send.
        state.setAlphaFunc(8, c.reference);
        EXPECT_EQ(state.calls, Calls{c.sent}) << c.reference;
        EXPECT_EQ(state.alphaReference, c.reference);
    }

    // Below 0 and NaN give 0, which the device already has.
    for (float reference : {-0.3f, std::numeric_limits<float>::quiet_NaN()}) {
        // Comparisons with NaN are false, so a clamp made of two plain comparisons would let it
        // through to the integer conversion. The stored float is not compared in this loop, since
        // NaN does not equal even itself.
        RecordingRenderState state;
        state.setAlphaFunc(8, reference);
        EXPECT_EQ(state.calls, Calls{}) << reference;
        EXPECT_EQ(state.alphaReferenceByte, 0);
    }
}

// The function and the reference byte are each compared with what the device has, so a call may
// send both, one or neither. When both change, the function goes first. Since 1.0 and 1.2 both
// become byte 255, the third call sends only function 7, and the fourth only byte 0.
TEST(GRenderState, AlphaFunctionAndReferenceAreSentSeparately)
{
    RecordingRenderState state;
    state.setAlphaFunc(5, 1.0f);
    state.setAlphaFunc(5, 1.2f);  // same byte: nothing to send
    state.setAlphaFunc(7, 1.2f);
    state.setAlphaFunc(7, 0.0f);
    EXPECT_EQ(state.calls, (Calls{"applyAlphaFunc 5", "applyAlphaReference 255", "applyAlphaFunc 7",
                                  "applyAlphaReference 0"}));
}

TEST(GRenderState, GlobalAlphaIsActiveUnlessExactlyOne)
{
    RecordingRenderState state;
    EXPECT_FALSE(state.setGlobalAlpha(1.0f));
    EXPECT_FALSE(state.globalAlphaActive);
    // The test is for a difference from 1, not for a value below it: 1.5 is active too, and
    // 0.99999 shows that there is no tolerance. The factor is kept as given, without clamping.
    for (float factor : {0.5f, 0.0f, 0.99999f, 1.5f}) {
        EXPECT_TRUE(state.setGlobalAlpha(factor)) << factor;
        EXPECT_EQ(state.globalAlpha(), factor);
    }
}

// An alpha just under one already makes setMaterialAlpha note the request and switch blending on.
// resetMaterialAlpha takes back both and returns the alpha to 1, with one back-end call in each
// direction.
TEST(GRenderState, MaterialAlphaRequestsBlendingBelowOne)
{
    RecordingRenderState state;
    state.setMaterialAlpha(0.999f);
    EXPECT_TRUE(state.blendingRequested && state.blending);
    EXPECT_FLOAT_EQ(state.currentAlpha, 0.999f);
    state.resetMaterialAlpha();
    EXPECT_FALSE(state.blendingRequested || state.blending);
    EXPECT_EQ(state.currentAlpha, 1.0f);
    EXPECT_EQ(state.calls, (Calls{"applyBlending 1", "applyBlending 0"}));

    // An opaque material asks for nothing.
    state.setMaterialAlpha(1.0f);
    EXPECT_FALSE(state.blendingRequested);
}

TEST(GRenderState, GlobalAlphaFadesMaterialsAndColours)
{
    RecordingRenderState state;
    state.setGlobalAlpha(0.5f);
    // The material is opaque, but 1.0 times the global 0.5 gives 0.5. Blending is decided by this
    // product and not by the material's own value.
    state.setMaterialAlpha(1.0f);
    EXPECT_EQ(state.currentAlpha, 0.5f);
    EXPECT_TRUE(state.blendingRequested);
    // A faded subtree keeps blending when the material's own alpha is withdrawn.
    state.resetMaterialAlpha();
    // With a global factor active, the reset goes back to that factor instead of 1.
    EXPECT_EQ(state.currentAlpha, 0.5f);
    EXPECT_TRUE(state.blendingRequested && state.blending);

    // Only alpha is faded: 0.8 times 0.5 gives 0.4, while red, green and blue pass through
    // unchanged. The faded alpha also becomes currentAlpha.
    state.setColor(0.2f, 0.4f, 0.6f, 0.8f);
    EXPECT_EQ(state.currentColor.x, 0.2f);
    EXPECT_EQ(state.currentColor.z, 0.6f);
    EXPECT_FLOAT_EQ(state.currentColor.w, 0.4f);
    EXPECT_FLOAT_EQ(state.currentAlpha, 0.4f);
    // The vector form has to apply the same factor, so 1.0 becomes 0.5.
    state.setColorRGBA({1.0f, 1.0f, 1.0f, 1.0f});
    EXPECT_FLOAT_EQ(state.currentColor.w, 0.5f);
}

TEST(GRenderState, DisallowingLightingSwitchesItOff)
{
    RecordingRenderState state;
    EXPECT_FALSE(state.isShapeLit());
    EXPECT_FALSE(state.isLightingSwitchedOff()) << "an unlit shape leaves the browser-wide switch alone";
    state.setLightingAllowed(true);
    state.setLighting(true);
    EXPECT_TRUE(state.isShapeLit());
    // The mark is written directly and sends nothing. It turns both answers round while the held
    // lighting switch stays on, which leaves that switch for setLightingAllowed to turn off.
    state.unlit = true;
    EXPECT_FALSE(state.isShapeLit());
    EXPECT_TRUE(state.isLightingSwitchedOff());
    // Withdrawing the permission must also switch off lighting that is on, and this is where the
    // second call in the list comes from.
    state.setLightingAllowed(false);
    EXPECT_FALSE(state.lighting);
    EXPECT_EQ(state.calls, (Calls{"applyLighting 1", "applyLighting 0"}));
}

TEST(GRenderState, PassLightingTouchesVerticesEdgesAndFaces)
{
    RecordingRenderState state;
    state.setPassLighting(false);
    for (GDrawPass pass : {GDrawPass::vertices, GDrawPass::edges, GDrawPass::faces})
        EXPECT_EQ(state.style(pass).flags & GRenderModeSettings::kStyleLit, 0u);
    // The normals pass starts with the same flags as the vertices pass, the lit bit included, so
    // the unchanged 0x26 shows that setPassLighting skips it.
    EXPECT_EQ(state.style(GDrawPass::normals).flags, 0x26u);
    EXPECT_EQ(state.style(GDrawPass::silhouette).flags, 0x02u);
    // Getting the default flags back shows that only the lit bit was touched on the way off and
    // on.
    state.setPassLighting(true);
    EXPECT_EQ(state.style(GDrawPass::vertices).flags, 0x26u);
    EXPECT_EQ(state.style(GDrawPass::faces).flags, 0x27u);
}

TEST(GRenderState, DrawSilhouettesSwitchesTheSilhouettePass)
{
    RecordingRenderState state;
    // A new state already holds drawSilhouettes as true while the pass flags are 0x02, with the
    // lowest bit clear. The setter therefore has to write the bit even when its own value does not
    // change; stopping early would leave 0x02 here.
    state.setDrawSilhouettes(true);
    EXPECT_EQ(state.style(GDrawPass::silhouette).flags, 0x03u);
    state.setDrawSilhouettes(false);
    EXPECT_FALSE(state.drawSilhouettes);
    EXPECT_EQ(state.style(GDrawPass::silhouette).flags, 0x02u);
}

TEST(GRenderState, DerivedMatricesFollowWorldViewAndProjection)
{
    RecordingRenderState state;
    // A translation and a scale give different products in the two orders: the offset comes out as
    // (2, 4, 6) or stays (1, 2, 3). A swapped multiplication would therefore be noticed.
    const Matrix world = translation(1, 2, 3);
    const Matrix view = scale(2);
    const Matrix projection = translation(0, 0, -5);
    state.setWorldMatrix(world);
    state.setViewMatrix(view);
    state.setProjectionMatrix(projection);

    Matrix worldView;
    worldView.setProduct(world, view);
    Matrix worldViewProjection;
    worldViewProjection.setProduct(worldView, projection);
    Matrix viewProjection;
    viewProjection.setProduct(view, projection);

    expectMatrixNear(*state.getMatrix(GRenderState::kMatrixWorld), world);
    expectMatrixNear(*state.getMatrix(GRenderState::kMatrixView), view);
    expectMatrixNear(*state.getMatrix(GRenderState::kMatrixProjection), projection);
    expectMatrixNear(*state.getMatrix(GRenderState::kMatrixWorldView), worldView);
    expectMatrixNear(*state.getMatrix(GRenderState::kMatrixWorldViewProjection), worldViewProjection);
    expectMatrixNear(*state.getMatrix(GRenderState::kMatrixViewProjection), viewProjection);

    // The numbers after kMatrixWorldView select variants of the same matrix: one more gives the
    // inverse, two more the transpose and three more the transpose of the inverse.
    Matrix inverse;
    inverse.setInverse(worldView);
    expectMatrixNear(*state.getMatrix(GRenderState::kMatrixWorldView + 1), inverse);
    Matrix transposed;
    transposed.setTranspose(worldView);
    expectMatrixNear(*state.getMatrix(GRenderState::kMatrixWorldView + 2), transposed);
    transposed.setTranspose(inverse);
    expectMatrixNear(*state.getMatrix(GRenderState::kMatrixWorldView + 3), transposed);

    // These kinds, among them a negative one and one far out of range, must answer with a default
    // matrix and not with null, because the result is dereferenced without a test.
    for (int32_t kind : {0, 3, 28, 31, 40, -1, 1000})
        expectMatrixNear(*state.getMatrix(kind), Matrix());
}

TEST(GRenderState, DerivedMatrixIsComputedOnceUntilAChange)
{
    RecordingRenderState state;
    state.setWorldMatrix(translation(1, 0, 0));
    // Taken as a copy, because getMatrix returns a pointer and the later check would otherwise
    // compare the state's storage with itself.
    const Matrix first = *state.getMatrix(GRenderState::kMatrixWorldView);
    // Written past the setters, the world matrix does not reach the kept product...
    state.worldMatrix = translation(7, 0, 0);
    expectMatrixNear(*state.getMatrix(GRenderState::kMatrixWorldView), first);
    // ...which every setter of world, view or projection drops.
    const struct {
        const char* name;
        std::function<void(GRenderState&)> change;
        int32_t kind;
    } changes[] = {
        {"world", [](GRenderState& s) { s.setWorldMatrix(translation(2, 0, 0)); }, GRenderState::kMatrixWorldView},
        {"identity world", [](GRenderState& s) { s.loadIdentityWorld(); }, GRenderState::kMatrixWorldView},
        {"view", [](GRenderState& s) { s.setViewMatrix(scale(3)); }, GRenderState::kMatrixViewProjection},
        {"projection", [](GRenderState& s) { s.setProjectionMatrix(scale(0.5f)); },
         GRenderState::kMatrixWorldViewProjection + 1},
    };
    // One state runs through the rows, so the changes add up: the projection row works with the
    // identity world and the view scale of 3 set before it. The expected matrix is therefore built
    // from the fields as they stand after each change.
    for (const auto& c : changes) {
        // The result is dropped on purpose. The call makes the state compute and keep the matrix,
        // without which the read after the change would be a first computation and prove nothing.
        state.getMatrix(c.kind);
        c.change(state);
        Matrix expected;
        switch (c.kind) {
        case GRenderState::kMatrixWorldView:
            expected.setProduct(state.worldMatrix, state.viewMatrix);
            break;
        case GRenderState::kMatrixViewProjection:
            expected.setProduct(state.viewMatrix, state.projectionMatrix);
            break;
        // Reached by the projection row, whose kind is one past kMatrixWorldViewProjection and so
        // asks for the inverse of the full product.
        default:
            expected.setProduct(state.worldMatrix, state.viewMatrix);
            expected.postMultiply(state.projectionMatrix);
            expected.invert();
            break;
        }
        SCOPED_TRACE(c.name);
        expectMatrixNear(*state.getMatrix(c.kind), expected);
    }
}

TEST(GRenderState, TextureMatricesArePerUnitAndNumbered)
{
    RecordingRenderState state;
    // Counting on from -1 would give 0, but the expected number is 1, so 0 is passed over.
    state.textureMatrixCounter = -1;
    state.loadTextureMatrix(scale(2));
    EXPECT_EQ(state.textureMatrixCounter, 1);
    EXPECT_EQ(state.textureMatrixSerial, 1);
    // Loading an equal matrix still takes a new number: the number marks a load, not a difference
    // in content.
    state.loadTextureMatrix(scale(2));
    EXPECT_EQ(state.textureMatrixSerial, 2);
    // The count has to wrap from INT_MAX to INT_MIN. A plain signed increment would be undefined
    // at this point.
    state.textureMatrixCounter = INT_MAX;
    state.loadTextureMatrix(scale(2));
    EXPECT_EQ(state.textureMatrixSerial, INT_MIN);

    EXPECT_FALSE(state.unitTextureMatrixIdentity[0]);
    expectMatrixNear(*state.getMatrix(GRenderState::kMatrixTexture), scale(2));
    // Unit 3 gets a matrix and loses it again, and the last check shows that unit 0 kept its own
    // throughout. The unit number is added to kMatrixTexture to read a unit's matrix.
    state.setTextureUnit(3);
    state.setTextureMatrix(translation(0, 1, 0), 9);
    expectMatrixNear(*state.getMatrix(GRenderState::kMatrixTexture + 3), translation(0, 1, 0));
    state.resetTextureMatrix();
    EXPECT_TRUE(state.unitTextureMatrixIdentity[3]);
    expectMatrixNear(*state.getMatrix(GRenderState::kMatrixTexture + 3), Matrix());
    expectMatrixNear(*state.getMatrix(GRenderState::kMatrixTexture), scale(2));
}

// Names are matched exactly against the spellings in the table, not without regard to case:
// Gouraud and gouraud are both found, GOURAUD is not. Unknown, empty and null names all give -1.
// The table ends at the entry whose name is null, which is what stops the loop over it.
TEST(GRenderState, RenderModeNames)
{
    RecordingRenderState state;
    EXPECT_EQ(state.renderModeByName(L"Gouraud"), 6);
    EXPECT_EQ(state.renderModeByName(L"gouraud"), 6);
    EXPECT_EQ(state.renderModeByName(L"HiddenLine"), 9);
    EXPECT_EQ(state.renderModeByName(L"hiddenline"), 9);
    for (const wchar_t* unknown : {L"GOURAUD", L"Hiddenline", L"", L"phong"})
        EXPECT_EQ(state.renderModeByName(unknown), -1) << unknown;
    EXPECT_EQ(state.renderModeByName(nullptr), -1);

    EXPECT_STREQ(state.renderModeName(0), L"Vertices");
    EXPECT_STREQ(state.renderModeName(10), L"Silhouette");
    // The code -1 has a printable name, but other codes without an entry give null, so a caller
    // must be ready for that.
    EXPECT_STREQ(state.renderModeName(-1), L"<Invalid>");
    for (int32_t code : {7, -2, 11})
        EXPECT_EQ(state.renderModeName(code), nullptr) << code;

    // Every code's first name reads back to the code.
    for (const GCodeName* entry = GRenderState::renderModeTable(); entry->name != nullptr; ++entry)
        EXPECT_EQ(state.renderModeByName(state.renderModeName(entry->code)), entry->code);

    state.setRenderMode(2);
    EXPECT_EQ(state.renderMode, 2);
}

TEST(GRenderState, TextureStageNameTables)
{
    const GCodeName* operations = GRenderState::textureOperationTable();
    const struct {
        const wchar_t* name;
        int32_t code;
    } cases[] = {{L"OFF", 1}, {L"DECAL", 2}, {L"SELECTARG2", 3}, {L"*2", 5}, {L"-", 10}, {L"LERP", 26}};
    for (const auto& c : cases)
        EXPECT_EQ(codeTableFind(operations, c.name), c.code) << c.name;
    // DECAL and SELECTARG1 share code 2, and looking up the code gives only one of them. A name
    // therefore need not survive the way to its code and back.
    EXPECT_STREQ(codeTableLookup(operations, 2), L"SELECTARG1");
    EXPECT_EQ(codeTableFind(GRenderState::textureArgumentTable(), L"ALPHAREPLICATE"), 32);
    EXPECT_EQ(codeTableFind(GRenderState::textureArgumentTable(), L"modulate"), -1);

    // The base leaves the tables to the Direct3D 9 back end.
    RecordingRenderState state;
    EXPECT_EQ(state.textureOperationNames(), nullptr);
    EXPECT_EQ(state.textureArgumentNames(), nullptr);
}

// Alpha goes into the highest byte, followed by red, green and blue, although it is the last
// argument. Each channel is multiplied by 255 and rounded: 0.5 gives 127.5 and becomes 0x80, and
// 0.2, 0.4, 0.6 and 0.8 give 51, 102, 153 and 204, or 0x33, 0x66, 0x99 and 0xCC.
TEST(GRenderState, PackColorArgb)
{
    EXPECT_EQ(packColorArgb(1.0f, 0.0f, 0.0f, 1.0f), 0xFFFF0000u);
    EXPECT_EQ(packColorArgb(0.0f, 1.0f, 0.0f, 0.0f), 0x0000FF00u);
    EXPECT_EQ(packColorArgb(0.0f, 0.0f, 1.0f, 0.5f), 0x800000FFu);
    EXPECT_EQ(packColorArgb(0.2f, 0.4f, 0.6f, 0.8f), 0xCC336699u);
}

TEST(GRenderState, PackColorArgbKeepsEachChannelInItsByte)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Without a bound, green 1.5 would give 383, or 0x17F, whose top bit would spill into the red
    // byte.
    EXPECT_EQ(packColorArgb(0.0f, 1.5f, 0.0f, 0.0f), 0x0000FF00u);
    EXPECT_EQ(packColorArgb(0.0f, 0.0f, 2.0f, 1.0f), 0xFF0000FFu);
    EXPECT_EQ(packColorArgb(-0.5f, 0.5f, 0.5f, 1.0f), 0xFF008080u);
    // An alpha of 1.01 gives 258, or 0x102. Cut to a byte that would be 2, turning an opaque
    // colour almost fully transparent.
    EXPECT_EQ(packColorArgb(1.0f, 1.0f, 1.0f, 1.01f), 0xFFFFFFFFu);
    // NaN counts as 0, and the infinities go to the nearest end of the range, so only green is
    // set.
    EXPECT_EQ(packColorArgb(nan, inf, -inf, nan), 0x0000FF00u);
}

// The first digit is 1 throughout and the second follows the depth test. The third turns 1 with
// the stencil test and is still 1 after that test is switched off while the depth test is on.
// Switching the stencil test records nothing itself, so applyDepthTest is the only other entry.
TEST(GRenderState, ClearAllFollowsTheDepthAndStencilTests)
{
    RecordingRenderState state;
    state.clearAll();
    state.setStencilTest(true);
    state.clearAll();
    state.setDepthTest(true);
    state.clearAll();
    state.setStencilTest(false);
    state.clearAll();
    EXPECT_EQ(state.calls,
              (Calls{"clear 1000", "clear 1010", "applyDepthTest 1", "clear 1110", "clear 1110"}));
}

TEST(GRenderState, ViewportAndCullingGoThroughTheBackEnd)
{
    RecordingRenderState state;
    // A size alone is sent as a rectangle that starts at 0, 0.
    state.setViewportSize(640, 480);
    EXPECT_EQ(state.viewportWidth, 640);
    EXPECT_EQ(state.viewportHeight, 480);
    state.setViewportRect({10, 20, 30, 40});
    GRenderRect rect;
    state.getViewportRect(rect);
    EXPECT_EQ(rect.x, 10);
    EXPECT_EQ(rect.height, 40);

    // Written directly, this sends nothing; setCullEnabled passes it on as the second number, so
    // the call reads 0 for culling off and 1 for clockwise fronts.
    state.frontClockwise = true;
    state.setCullEnabled(false);
    EXPECT_EQ(state.calls, (Calls{"applyViewport 0 0 640 480", "setViewport 10 20 30 40", "setCulling 0 1"}));
}

TEST(GRenderState, TextureParamsDefaults)
{
    RecordingRenderState state;
    GTextureParams params;
    // These four fields start away from the expected values, so the checks below pass only if the
    // call overwrites them.
    params.addressU = 3;
    params.minFilter = 2;
    params.mipFilter = 2;
    params.maxAnisotropy = 8.0f;
    state.setTextureParamsDefaults(params);
    EXPECT_EQ(params.addressU, 1);
    EXPECT_EQ(params.addressV, 1);
    EXPECT_EQ(params.addressW, 1);
    EXPECT_EQ(params.minFilter, 1);
    EXPECT_EQ(params.magFilter, 2);
    EXPECT_EQ(params.mipFilter, 0);
    EXPECT_EQ(params.flags, 0u);
    EXPECT_EQ(params.maxAnisotropy, 1.0f);
}

TEST(GRenderState, ClampTextureSize)
{
    RecordingRenderState state;
    state.textureCaps.flags = GTextureCaps::kPowerOfTwo;
    state.textureCaps.maxWidth = 2048;
    state.textureCaps.maxHeight = 2048;
    state.textureCaps.minWidth = 4;
    state.textureCaps.minHeight = 4;
    state.setTextureSizeLimit(1024, 300);
    int32_t limitWidth = 0;
    int32_t limitHeight = 0;
    state.getTextureSizeLimit(limitWidth, limitHeight);
    EXPECT_EQ(limitWidth, 1024);
    EXPECT_EQ(limitHeight, 300);

    // The height limit of 300 shows the order of the steps: 290 would round up to 512, which is
    // over the limit, so the largest power of two within it, 256, is taken. For INT_MAX there is
    // no higher power of two in 32 signed bits, so doubling until the size is reached would
    // overflow without a bound.
    const struct {
        int32_t width, height, expectedWidth, expectedHeight;
    } cases[] = {
        {100, 60, 128, 64},     // rounded up
        {5000, 1, 1024, 4},     // the limit and the minimum
        {1024, 290, 1024, 256}, // a limit that is not a power of two rounds down
        {0, -7, 4, 4},          // nonsense sizes give the minimum
        {INT_MAX, INT_MAX, 1024, 256},
    };
    for (const auto& c : cases) {
        // The size is changed in place, so each row is copied first and its original values stay
        // available for the messages.
        int32_t width = c.width;
        int32_t height = c.height;
        state.clampTextureSize(width, height, 0);
        EXPECT_EQ(width, c.expectedWidth) << c.width;
        EXPECT_EQ(height, c.expectedHeight) << c.height;
    }

    // Without the power-of-two rule only the bounds apply.
    state.textureCaps.flags = 0;
    int32_t width = 100;
    int32_t height = 1000;
    state.clampTextureSize(width, height, 0);
    EXPECT_EQ(width, 100);
    EXPECT_EQ(height, 300);

    // The limit stays within the device's range.
    state.setTextureSizeLimit(1 << 20, 1);
    state.getTextureSizeLimit(limitWidth, limitHeight);
    EXPECT_EQ(limitWidth, 2048);
    EXPECT_EQ(limitHeight, 4);
}

// A device with sides from 64 to 4096 and a limit of 1024. The tests script what the purge and the
// release of oversized textures report through purgeAnswers and oversizedAnswers; without an
// answer they report that nothing was freed.
class FreeTextureMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        state.textureCaps.maxWidth = 4096;
        state.textureCaps.maxHeight = 4096;
        state.textureCaps.minWidth = 64;
        state.textureCaps.minHeight = 64;
        // Has to follow the four bounds above, because the limit is held within them when it is
        // set.
        state.setTextureSizeLimit(1024, 1024);
    }

    RecordingRenderState state;
};

TEST_F(FreeTextureMemory, StopsWhenPurgingFreedSomething)
{
    state.purgeAnswers = {true};
    SizedTexture wanted(2048, 2048);
    EXPECT_TRUE(state.freeTextureMemory(&wanted));
    EXPECT_EQ(state.calls, Calls{"purgeTextures"});
}

// With no purge answer given, the purge frees nothing and the second step runs. It still uses the
// limit of 1024, although the wanted texture is larger.
TEST_F(FreeTextureMemory, ReleasesOversizedTexturesNext)
{
    state.oversizedAnswers = {true};
    SizedTexture wanted(2048, 2048);
    EXPECT_TRUE(state.freeTextureMemory(&wanted));
    EXPECT_EQ(state.calls, (Calls{"purgeTextures", "releaseOversizedTextures 2 limit 1024x1024"}));
}

TEST_F(FreeTextureMemory, HalvesTheLimitForAWantedTextureOverIt)
{
    // The release at the old limit fails and the one at the lowered limit succeeds. The largest
    // side among the wanted texture and the recorded largest one is 1536, and half of it, 768,
    // becomes the limit for both directions.
    state.oversizedAnswers = {false, true};
    state.largestWidth = 512;
    state.largestHeight = 256;
    SizedTexture wanted(1536, 512);
    EXPECT_TRUE(state.freeTextureMemory(&wanted));
    EXPECT_EQ(state.calls, (Calls{"purgeTextures", "releaseOversizedTextures 2 limit 1024x1024",
                                  "releaseOversizedTextures 2 limit 768x768"}));
}

TEST_F(FreeTextureMemory, NewLimitComesFromTheLargestTexture)
{
    // The new limit is half of the larger of the two sizes, held between the minimum and the old
    // limit. So 1800 against 1536 gives 900, 120 gives 60 and is raised to 64, and 4000 gives 2000
    // but stays at 1024.
    const struct {
        int32_t largest;
        int16_t wanted;
        int32_t limit;
        const char* lastCall;
    } cases[] = {
        {1800, 1536, 1024, "releaseOversizedTextures 2 limit 900x900"},
        {0, 120, 100, "releaseOversizedTextures 2 limit 64x64"},  // not below the minimum
        {4000, 2048, 1024, "releaseOversizedTextures 2 limit 1024x1024"},  // never raised
    };
    for (const auto& c : cases) {
        // The state is shared by the rows and the row before may have lowered the limit, so the
        // calls and the limit are both set afresh.
        state.calls.clear();
        state.largestWidth = c.largest;
        state.largestHeight = 16;
        state.setTextureSizeLimit(c.limit, c.limit);
        SizedTexture wanted(c.wanted, 16);
        EXPECT_FALSE(state.freeTextureMemory(&wanted));
        // Stops the test on a wrong count, because reading the last entry of an empty list would
        // be undefined. Three calls also mean that the limit is lowered once and not again and
        // again.
        ASSERT_EQ(state.calls.size(), 3u) << c.largest;
        EXPECT_EQ(state.calls.back(), c.lastCall) << c.largest;
    }
}

TEST_F(FreeTextureMemory, LeavesTheLimitForAWantedTextureWithinIt)
{
    SizedTexture wanted(256, 256);
    EXPECT_FALSE(state.freeTextureMemory(&wanted));
    EXPECT_FALSE(state.freeTextureMemory(nullptr));
    EXPECT_EQ(state.textureCaps.limitWidth, 1024);
    // Two calls for each request: the purge and one release. Neither a texture within the limit
    // nor a null one leads to the step that lowers it.
    EXPECT_EQ(state.calls.size(), 4u);
}

TEST(GRenderState, PrimitiveCounts)
{
    // Vertices left over are dropped: 7 give 3 separate lines or 2 separate triangles. Strips and
    // fans share vertices, so 7 give 6 lines or 5 triangles. Too few vertices give 0 and not a
    // negative count, and so does an unknown type.
    const struct {
        int32_t type, count, primitives;
    } cases[] = {
        {kPrimitivePoints, 5, 5},        {kPrimitiveLineList, 7, 3},     {kPrimitiveLineStrip, 7, 6},
        {kPrimitiveTriangleList, 7, 2},  {kPrimitiveTriangleStrip, 7, 5}, {kPrimitiveTriangleFan, 7, 5},
        {kPrimitiveTriangleStrip, 1, 0}, {kPrimitiveLineStrip, 0, 0},     {0, 9, 0},
        {99, 9, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GRenderState::primitiveCount(c.type, c.count), c.primitives) << c.type << " " << c.count;
}

TEST(GRenderState, OperationsTheBaseAnswers)
{
    RecordingRenderState state;
    int32_t value = 5;
    float record[4] = {};
    EXPECT_EQ(state.setAttribute(0, 1), -1);
    EXPECT_EQ(state.setAttributeValue(65, record), -1);
    EXPECT_FALSE(state.getAttribute(0, value));
    EXPECT_FALSE(state.getAttributeValue(96, record));
    EXPECT_EQ(state.availableTextureMemory(), -1);
    EXPECT_EQ(state.reservedQuery(1, 2), -1);
    EXPECT_FALSE(state.beginQuery(true));
    // Starts at 0 so that a positive count can only come from endQuery. Although beginQuery has
    // refused, endQuery succeeds and reports samples, so a caller that asks whether something was
    // drawn gets a yes.
    int32_t samples = 0;
    EXPECT_TRUE(state.endQuery(samples, true));
    EXPECT_GT(samples, 0);
    EXPECT_EQ(state.effects().currentVertexShader(), nullptr);
    EXPECT_EQ(state.effects().currentPixelShader(), nullptr);
    EXPECT_FALSE(state.setTexturesLod(2));
    // The record is the state's own and not a copy, so changes to the field are seen through the
    // pointer.
    EXPECT_EQ(state.textureCapsRecord(), &state.textureCaps);

    state.setClearDepth(0.5f);
    state.setClearColor({0.1f, 0.2f, 0.3f, 1.0f});
    state.setPointSize(3.0f);
    state.setLineWidth(2.0f);
    state.lodBiasValue = -1.5f;
    EXPECT_EQ(state.clearDepth, 0.5f);
    EXPECT_EQ(state.clearColor.y, 0.2f);
    EXPECT_EQ(state.pointSize, 3.0f);
    EXPECT_EQ(state.lineWidth, 2.0f);
    EXPECT_EQ(state.lodBias(), -1.5f);
    EXPECT_TRUE(state.calls.empty());
}

}  // namespace

// With 256 as the last argument, 320 comes down to 256, while 240 and 100 go up to 256 and 128.
// Without the power-of-two flag 320 by 240 stays as it is, but the limit of 1024 and the minimum
// of 4 hold either way.
TEST(GRenderState, FitTextureSizeRoundsAtTheThresholdOrClamps)
{
    RecordingRenderState state;
    state.textureCaps.flags = GTextureCaps::kPowerOfTwo;
    state.textureCaps.maxWidth = state.textureCaps.maxHeight = 2048;
    state.textureCaps.minWidth = state.textureCaps.minHeight = 4;
    state.setTextureSizeLimit(1024, 1024);
    const struct {
        uint32_t flags;
        int32_t width, height, expectedWidth, expectedHeight;
    } cases[] = {
        {GTextureCaps::kPowerOfTwo, 320, 240, 256, 256},
        {GTextureCaps::kPowerOfTwo, 100, 60, 128, 64},
        {GTextureCaps::kPowerOfTwo, 5000, 1, 1024, 4},
        {0, 5000, 1, 1024, 4},
        {0, 320, 240, 320, 240},
    };
    for (const auto& c : cases) {
        state.textureCaps.flags = c.flags;
        int32_t width = c.width;
        int32_t height = c.height;
        state.fitTextureSize(width, height, 256);
        EXPECT_EQ(width, c.expectedWidth) << c.width;
        EXPECT_EQ(height, c.expectedHeight) << c.height;
    }
}
