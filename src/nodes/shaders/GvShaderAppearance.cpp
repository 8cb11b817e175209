/*
 * Applies a shape's look through a vertex and a fragment shader, and decides on each apply whether
 * the shaders or the plain appearance provide it. Both apply() and applyAppearance() lead to
 * applyShaders(), which clears what the shape before left, puts off transparent shapes, applies
 * the two stages, links them on GLSL and then adds material, texture or transform. The render
 * state and the traversal's flags are shared with other nodes, so the clearing has to come before
 * the stages. A change of a shader field raises checkTypes_, and the next applyShaders() that
 * reaches the stages then verifies the node types.
 */
#include "nodes/shaders/GvShaderAppearance.h"

#include "io/GReporter.h"
#include "nodes/shape/GvMaterial.h"
#include "nodes/shaders/GvFragmentShader.h"
#include "nodes/shaders/GvVertexShader.h"
#include "nodes/texturing/GvTexture.h"
#include "nodes/texturing/GvTextureTransformNode.h"
#include "traversal/GRenderState.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GglRenderTraversal.h"
#include "vrml/GvBrowserServices.h"

RT_DEFINE_TYPE(GvShaderAppearance, GvAppearance)
GV_DEFINE_FIELD_TABLE(GvShaderAppearance)

namespace {

// Shader flags of an apply answer: an effect, one that takes the material itself.
constexpr int32_t kEffect = 4;
constexpr int32_t kTakesMaterial = 16;

// Callers cast the effective node, not the one held in the field, so a node that stands for
// another one is judged by what it stands for.
GvNode* traversalNodeOf(const GvSFNode& field)
{
    GvNode* held = field.getValue();
    return held != nullptr ? held->getEffectiveNode(false) : nullptr;
}

// No texture and no texture transform left by the shape before, colour white, the material's lighting.
void resetAppearanceState(GglRenderTraversal& traversal, GRenderState& state)
{
    state.resetTextureMatrix();
    state.setLightingAllowed(true);
    state.setColor(1.0f, 1.0f, 1.0f, 1.0f);
    state.resetMaterialAlpha();
    traversal.currentTextureTransform = nullptr;
    traversal.materialFlags = 0;
    traversal.textureFlags = 0;
}

// The opaque pass of a traversal that defers transparent shapes; not while it draws what it deferred.
bool inOpaquePass(GglRenderTraversal& traversal)
{
    // A traversal that is not a GGvglRenderTraversal has no drawingTransparent to ask; it counts
    // as opaque whenever its pass is 0 and sortTransparent is above 0.
    const auto* queueing = rtCast<GGvglRenderTraversal>(&traversal);
    return traversal.transparencyPass == 0 && traversal.sortTransparent > 0 &&
           (queueing == nullptr || !queueing->drawingTransparent);
}

}  // namespace

GvShaderAppearance::GvShaderAppearance()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"fragmentShader", fragmentShader, GvFieldEntry::kExposedField);
    table.addField(L"material", material, GvFieldEntry::kExposedField);
    table.addField(L"texture", texture, GvFieldEntry::kExposedField);
    table.addField(L"textureTransform", textureTransform, GvFieldEntry::kExposedField);
    table.addField(L"vertexShader", vertexShader, GvFieldEntry::kExposedField);
    table.addField(L"transparent", transparent, GvFieldEntry::kExposedField);
    addMetadataField(table, metadata);
}

GvShaderAppearance::~GvShaderAppearance() = default;

bool GvShaderAppearance::addChild(GvNode* child)
{
    GvSFNode* field = nullptr;
    if (rtCast<GvVertexShader>(child) != nullptr)
        field = &vertexShader;
    else if (rtCast<GvFragmentShader>(child) != nullptr)
        field = &fragmentShader;
    // The base class decides about a child that is no shader. The type check is raised even when
    // it refuses the child.
    if (field == nullptr) {
        const bool taken = GvAppearance::addChild(child);
        checkTypes_ = true;
        return taken;
    }
    // The field holds one node, so of two VertexShader children the one added last stays.
    field->setValue(child);
    checkTypes_ = true;
    setChanged();
    return true;
}

int32_t GvShaderAppearance::fieldChanged(GvField* field)
{
    if (field == &vertexShader || field == &fragmentShader)
        checkTypes_ = true;
    return GvAppearance::fieldChanged(field);
}

int32_t GvShaderAppearance::doEvents(GTraversal& traversal)
{
    // Events go to the nodes as held, not to their effective nodes, and their answers are dropped.
    for (GvSFNode* field : {&fragmentShader, &vertexShader, &material, &texture, &textureTransform}) {
        if (GvNode* node = field->getValue())
            node->traverse(traversal);
    }
    return 0;
}

void GvShaderAppearance::checkShaderFields()
{
    GvBrowserServices* browser = getBrowser();
    GReporter* reporter = browser != nullptr ? browser->getReporter() : nullptr;
    GvNode* pixel = traversalNodeOf(fragmentShader);
    if (pixel != nullptr && rtCast<GvFragmentShader>(pixel) == nullptr) {
        fragmentShader.setValue(nullptr);
        reportError(reporter, L"ShaderAppearance: field fragmentShader must contain a FragmentShader node");
    }
    GvNode* vertex = traversalNodeOf(vertexShader);
    if (vertex != nullptr && rtCast<GvVertexShader>(vertex) == nullptr) {
        vertexShader.setValue(nullptr);
        reportError(reporter, L"ShaderAppearance: field vertexShader must contain a VertexShader node");
    }
    // Cleared last, because emptying a field above can come back through fieldChanged(), which
    // raises the flag.
    checkTypes_ = false;
}

int32_t GvShaderAppearance::apply(GTraversal& traversal)
{
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    return render != nullptr ? applyShaders(*render) : -1;
}

int32_t GvShaderAppearance::applyAppearance(GglRenderTraversal& traversal)
{
    // A negative answer becomes 0, so the caller receives flag bits only and cannot tell a failure
    // from a material without flags.
    return applyShaders(traversal) < 0 ? 0 : static_cast<int32_t>(traversal.materialFlags);
}

int32_t GvShaderAppearance::applyShaders(GglRenderTraversal& traversal)
{
    GRenderState* state = traversal.renderState;
    if (state == nullptr)
        return -1;
    // Pass 2 is left wholly to the base class, before any state is reset and without touching the
    // shaders.
    if (traversal.transparencyPass == 2)
        return GvAppearance::apply(traversal);

    // Texturing the shape before left behind.
    if (traversal.currentTexture != nullptr || traversal.textureFlags != 0) {
        state->setTextureUnitsInUse(1);
        state->resetTextureStage();
        state->setTexturing(false);
        if (state->alphaTestFromTexture)
            state->setTextureAlphaTest(false);
        traversal.currentTexture = nullptr;
    }
    resetAppearanceState(traversal, *state);

    // A transparent appearance waits for the transparent pass.
    if (transparent.getValue() && inOpaquePass(traversal)) {
        // The flags were just reset, so the mark is the only bit the caller gets. No shader is
        // bound and appearanceApplied stays as it was.
        traversal.materialFlags |= GRenderTraversal::kTransparentMark;
        return 0;
    }

    if (checkTypes_)
        checkShaderFields();
    auto* vertex = rtCast<GvVertexShader>(traversalNodeOf(vertexShader));
    auto* pixel = rtCast<GvFragmentShader>(traversalNodeOf(fragmentShader));
    // Both updates come before either stage is applied: they may draw the sub-scenes of composite
    // textures with this same traversal, which would disturb a shader already bound.
    if (vertex != nullptr)
        vertex->updateDynamicTextures(traversal);
    if (pixel != nullptr)
        pixel->updateDynamicTextures(traversal);
    // Reset a second time, since a sub-scene drawn above may have left its own colour, matrix and
    // flags.
    resetAppearanceState(traversal, *state);

    // An answer of 0 or less counts as no working shader, a positive one carries flag bits. With a
    // fragment node only f decides about the plain look. Without one, v = 1 gives the plain look
    // and v = 4, an effect, does not.
    int32_t v = 0;
    int32_t f = 0;
    if (vertex != nullptr)
        v = vertex->apply(traversal);
    else
        state->effects().unbindVertexShader();
    if (pixel != nullptr)
        f = pixel->apply(traversal);
    else
        state->effects().unbindPixelShader();
    // Use the plain appearance when the fragment side has nothing working.
    bool plain = pixel != nullptr ? f <= 0 : (v <= 0 || (v & kEffect) == 0);

    // Separate HLSL stages: a texture the vertex node declares reaches the pixel program's sampler of its name,
    // as it does in a linked GLSL program.
    if (GvShaderNode::runsHlsl(state) && vertex != nullptr && pixel != nullptr && v > 0 && f > 0 &&
        (v & kEffect) == 0 && pixel->hlslProgram() != nullptr) {
        // Only textures that found no parameter in the vertex program itself are handed over.
        if (GShaderParameters* parameters = state->programParameters(pixel->hlslProgram()))
            vertex->setTexturesInto(traversal, *parameters);
    }

    // A program that is not in use (it failed to link, or a shader failed) leaves the plain look.
    const bool linksGlsl = GvSingleStageShader::pairLinksGlsl(state, vertex, pixel);
    // A refusal by the linked program can only switch to the plain look; a success does not undo a
    // plain decision made above.
    if (linksGlsl && !stages_.use(traversal, vertex, v, pixel, f, getName().text()))
        plain = true;

    // An HLSL vertex program (or effect) that works and leaves the material alone stays bound: the plain look
    // adds only its texture.
    const bool keepsVertexProgram = !linksGlsl && GvShaderNode::runsHlsl(state) &&
                                     vertex != nullptr && v > 0 && (v & kTakesMaterial) == 0;
    int32_t result = 0;
    if (keepsVertexProgram) {
        auto* image = rtCast<GvTexture>(traversalNodeOf(texture));
        // currentTexture has to be set along with the texture, as the next shape looks at it to
        // know that texturing must be cleaned up.
        if (plain && image != nullptr) {
            if (!image->isApplied() || !image->handle.isValid())
                image->load(traversal);
            result = image->apply(traversal);
            traversal.currentTexture = image;
        }
    } else if (plain) {
        result = GvAppearance::apply(traversal);
    } else {
        // An effect without material or texture parameters takes neither.
        if (v != kEffect) {
            // The test compares the whole answer: v = 4 skips this block, while 4 | 16 = 20 enters
            // it, and so does 0, the value without a vertex shader. The material's answer goes
            // into the flags, and result keeps only the transform's.
            if (auto* look = rtCast<GvMaterial>(traversalNodeOf(material))) {
                traversal.currentMaterial = look;
                traversal.materialFlags |= static_cast<uint32_t>(look->apply(traversal, 0, 0));
            }
            if (auto* transform = rtCast<GvTextureTransformNode>(traversalNodeOf(textureTransform))) {
                result = transform->apply(traversal);
                traversal.currentTextureTransform = transform;
            }
        }
        // Reached only by a shape that was not put off, either in a later pass or in a traversal
        // that does not sort.
        if (transparent.getValue()) {
            traversal.materialFlags |= GRenderTraversal::kTransparentMark;
            state->setBlending(true);
        }
    }
    traversal.appearanceApplied = 1;
    return result;
}
