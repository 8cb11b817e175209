/*
 * Applies the look of a shape to the render state: shader, texture, texture transform, material
 * and line properties, in that order. The traversal remembers what the previous shape applied, and
 * the texture, transform and material steps are skipped when their node is the same, so those
 * records must match the real render state. Flags gathered by one step steer the later ones, which
 * is why the order matters. Changes to the fields set state_, which makes the next application
 * check the node types; a completed application clears it. The rest handles path traversal, adding
 * children and change notices.
 */
#include "nodes/shape/GvAppearance.h"

#include <string>
#include <string_view>

#include "io/GReporter.h"
#include "nodes/shape/GvAppearanceShader.h"
#include "nodes/shape/GvLineProperties.h"
#include "nodes/shape/GvMaterial.h"
#include "nodes/texturing/GvMultiTexture.h"
#include "nodes/texturing/GvTexture.h"
#include "nodes/texturing/GvTextureTransformNode.h"
#include "traversal/GRenderState.h"
#include "traversal/GglRenderTraversal.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvProto.h"

RT_DEFINE_TYPE(GvAppearance, GvAppearanceNode)
GV_DEFINE_FIELD_TABLE(GvAppearance)

namespace {

// Texture flags the application reads or sets.
constexpr uint32_t kTextureTakesUnits = 0x40;
constexpr uint32_t kTextureOwnMatrix = 0x80;
constexpr uint32_t kTextureLoadedNow = 0x20;
constexpr uint32_t kTextureAlphaBlends = 0x02;
constexpr uint32_t kTextureGreyscale = 0x08;

// A colour texture takes the place of the diffuse colour where the render state asks for it.
uint32_t textureColorFlags(const GRenderState& state, uint32_t textureFlags)
{
    // A greyscale texture does not replace the colour, even when the state asks for it.
    return state.textureReplacesColor && (textureFlags & kTextureGreyscale) == 0 ? GvMaterial::kWhiteForTexture : 0;
}

// An empty field gives null, which compares equal to a null current node in the traversal, so
// applyTo can compare the results directly.
GvNode* traversalNode(const GvSFNode& field)
{
    GvNode* held = field.getValue();
    return held != nullptr ? held->getEffectiveNode(false) : nullptr;
}

// An instance whose PROTO has not arrived yet (an EXTERNPROTO still loading) stands for itself until it
// expands: it counts as no node for now and is not refused.
bool awaitsExpansion(const GvNode* node)
{
    const auto* instance = rtCast<GvProtoInstance>(node);
    return instance != nullptr && !instance->isExpanded();
}

bool unitTextured(GRenderState& state)
{
    // A unit outside the array, such as -1, reads the entry of unit 0 and keeps the index in
    // range.
    return state.unitTexturing[state.textureUnit >= 0 && state.textureUnit < GRenderState::kMaxTextureUnits
                                   ? state.textureUnit
                                   : 0];
}

}  // namespace

GvAppearance::GvAppearance()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"material", material, GvFieldEntry::kExposedField);
    table.addField(L"texture", texture, GvFieldEntry::kExposedField);
    table.addField(L"textureTransform", textureTransform, GvFieldEntry::kExposedField);
    table.addField(L"fillProperties", fillProperties, GvFieldEntry::kExposedField, nullptr, GvFieldEntry::kX3dField);
    table.addField(L"lineProperties", lineProperties, GvFieldEntry::kExposedField, nullptr, GvFieldEntry::kX3dField);
    table.addField(L"shaders", shaders, GvFieldEntry::kExposedField, nullptr, GvFieldEntry::kX3dField);
    addMetadataField(table, metadata);
}

GvAppearance::~GvAppearance() = default;

// Answers -1 for a traversal that does not render; such a traversal is left untouched.
int32_t GvAppearance::apply(GTraversal& traversal)
{
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    return render != nullptr ? applyTo(*render) : -1;
}

int32_t GvAppearance::applyAppearance(GglRenderTraversal& traversal)
{
    // The traversal keeps the answer as the material flags of every geometry under this appearance.
    return applyTo(traversal) < 0 ? 0 : static_cast<int32_t>(traversal.materialFlags);
}

// Empties the field, so the wrong node is not met again at the next application. Returning -1 ends
// applyTo before it clears state_, so the type check stays due and fields not reached this time
// are still checked.
int32_t GvAppearance::refuse(GvSFNode& field, const wchar_t* message)
{
    field.setValue(nullptr);
    if (GvBrowserServices* browser = getBrowser())
        reportError(browser->getReporter(), L"%s", message);
    return -1;
}

int32_t GvAppearance::applyTo(GglRenderTraversal& traversal)
{
    GRenderState* state = traversal.renderState;
    if (state == nullptr)
        return -1;
    // In this pass nothing is applied and the flags are zeroed. state_ is left alone, so a pending
    // type check waits for another pass.
    if (traversal.transparencyPass == 2) {
        traversal.appearanceApplied = 1;
        traversal.materialFlags = 0;
        traversal.textureFlags = 0;
        appearanceFlags_ = 0;
        return 0;
    }
    // Types are checked only after a change. Without the check a node of the wrong type is not
    // reported but treated as an empty field.
    const bool validate = (state_ & kValidateTypes) != 0;
    uint32_t materialFlags = 0;
    uint32_t textureFlags = 0;
    uint32_t appearanceFlags = 0;
    // In effect mode the effect of the pass stays bound from shape to shape.
    if (!traversal.effectMode)
        state->unbindShaders();

    // The first shader that runs on this render state takes over; the fields below still apply.
    int32_t result = 0;
    // Null entries, entries that are no appearance shader and those for another render state are
    // passed over. The loop ends at the first match even if applying it fails, so later shaders
    // are no fallback.
    for (int32_t i = 0; i < shaders.getCount(); ++i) {
        GvAppearanceShader* shader = appearanceShaderOf(shaders.get1Value(i));
        if (shader == nullptr || !shader->acceptsRenderState(*state))
            continue;
        state->setLightingAllowed(true);
        state->setLighting(true);
        // The shader may change any of the state the records describe, so they are forgotten and
        // the steps below compare against a clean start.
        forgetAttributeState(traversal);
        // The shader has displaced the effect of the pass; clearing this lets the next shape
        // without shaders apply that effect again.
        traversal.effectApplied = false;
        result = shader->applyInAppearance(traversal, shaders, i, shaderState_, getName().text());
        // The flags were zeroed just before the shader ran, so what is read back are the bits the
        // shader itself left.
        materialFlags = traversal.materialFlags;
        appearanceFlags = kShaderApplied;
        break;
    }
    // The default effect is applied once and then stays bound for the following shapes. The mark
    // is set even without an effect node, so the lookup is not repeated for each shape.
    if (traversal.effectMode && shaders.getCount() == 0 && !traversal.effectApplied) {
        if (GvAppearanceShader* effect = appearanceShaderOf(traversal.defaultEffectNode))
            effect->applyEffect(traversal);
        traversal.effectApplied = true;
    }

    // Material transparency first: the texture and transform steps need not know it, the material step does.
    GvNode* materialNode = traversalNode(material);
    auto* look = rtCast<GvMaterial>(materialNode);
    if (materialNode != nullptr && look == nullptr) {
        if (validate && !awaitsExpansion(materialNode))
            return refuse(material, L"Appearance: field material must contain a Material node");
        materialNode = nullptr;
    }
    if (look != nullptr) {
        // The traversal may have cleared its flags since the material became current: test again.
        if (look == traversal.currentMaterial)
            materialFlags = traversal.materialFlags;
        // For a material that is already current the flags start from the traversal's, because the
        // material step below may be skipped and would not rebuild them. The result is stored at
        // once for the same reason.
        look->testTransparency(materialFlags);
        traversal.materialFlags = materialFlags;
    }

    // Texture, loaded on its first application.
    bool textureStepRan = false;
    GvNode* textureNode = traversalNode(texture);
    GTextureOverride* override = traversal.textureOverride.object;
    // An override object forces the step even for the same texture. With textures switched off
    // neither this branch nor the one that reuses the old flags runs.
    if (traversal.applyTextures && (textureNode != traversal.currentTexture || override != nullptr)) {
        textureStepRan = true;
        // The units a multi-texture took go when the next texture takes one unit or none.
        const bool afterMultiTexture = (traversal.textureFlags & kTextureTakesUnits) != 0;
        // Whether the last texture took several units is read before this step, since
        // traversal.textureFlags is overwritten at its end.
        auto dropExtraUnits = [&] {
            state->setTextureUnitsInUse(1);
            if (afterMultiTexture)
                state->resetTextureStage();
        };
        auto* image = rtCast<GvTexture>(textureNode);
        if (textureNode != nullptr && image == nullptr) {
            if (validate && !awaitsExpansion(textureNode))
                return refuse(texture, L"Appearance: field texture must contain a Texture node");
            textureNode = nullptr;
        }
        if (image != nullptr) {
            // Loading is tried only while the texture is not applied yet. A failed load does not
            // end the step: apply still runs and its answer decides.
            if (!image->isApplied() && image->load(traversal) >= 1) {
                appearanceFlags |= kTextureLoaded;
                textureFlags = kTextureLoadedNow;
            }
            const int32_t applied = image->apply(traversal);
            // A negative answer counts as 0; cast to unsigned, -1 would set every flag.
            textureFlags |= static_cast<uint32_t>(applied > 0 ? applied : 0);
            // Recorded even if applying failed, so the next shape with this texture does not
            // repeat the step unless an override is present.
            traversal.currentTexture = image;
            if (applied < 1) {
                if (unitTextured(*state)) {
                    dropExtraUnits();
                    state->setTexturing(false);
                }
            } else {
                materialFlags |= textureColorFlags(*state, textureFlags);
                // A multi-texture keeps the units it has just taken; a texture using one unit
                // gives back those left over from an earlier multi-texture.
                if ((textureFlags & kTextureTakesUnits) != 0)
                    appearanceFlags |= kMultiTextureApplied;
                else
                    dropExtraUnits();
                appearanceFlags |= kTextureApplied;
            }
        } else {
            if (unitTextured(*state)) {
                dropExtraUnits();
                state->setTexturing(false);
                state->setTextureAlphaTest(false);
            }
            // The override is told that this shape has no texture by a null in place of one.
            if (override != nullptr)
                override->setTexture(*state, traversal.textureOverride.argument, nullptr);
            traversal.currentTexture = nullptr;
        }
        // Covers a load reported by apply itself as well as the one made above.
        if ((textureFlags & kTextureLoadedNow) != 0)
            appearanceFlags |= kTextureLoaded;
        traversal.textureFlags = textureFlags;
    } else if (traversal.applyTextures) {
        // The same texture is still bound, so its earlier flags hold. The colour flag is added
        // again because materialFlags was built anew for this shape.
        textureFlags = traversal.textureFlags;
        if (textureNode != nullptr && (textureFlags & GvTexture::kResultApplied) != 0)
            materialFlags |= textureColorFlags(*state, textureFlags);
    }

    // Texture transform.
    GvNode* transformNode = traversalNode(textureTransform);
    // A texture with its own matrix needs this step even when the transform node is unchanged,
    // since the matrix to load depends on both.
    if (transformNode != traversal.currentTextureTransform || (textureFlags & kTextureOwnMatrix) != 0) {
        auto* transform = rtCast<GvTextureTransformNode>(transformNode);
        if (transformNode != nullptr && transform == nullptr) {
            if (validate && !awaitsExpansion(transformNode))
                return refuse(textureTransform,
                              L"Appearance: field textureTransform must contain a TextureTransform node");
        }
        if (transform != nullptr) {
            appearanceFlags |= kTextureMatrixSet;
            if ((textureFlags & kTextureOwnMatrix) != 0) {
                transform->applyCombined(traversal, traversal.textureNodeMatrix);
                // The loaded matrix is a product, not that of the transform alone. Recording the
                // marker instead of the node makes the next appearance load its matrix again, even
                // with the same transform.
                traversal.currentTextureTransform = GTraversal::reapplyMarker();
            } else {
                transform->apply(traversal);
                traversal.currentTextureTransform = transform;
            }
        } else if ((textureFlags & kTextureOwnMatrix) != 0) {
            state->loadTextureMatrix(traversal.textureNodeMatrix);
            traversal.currentTextureTransform = GTraversal::reapplyMarker();
            appearanceFlags |= kTextureMatrixSet;
        } else if ((textureFlags & kTextureTakesUnits) == 0) {
            // Without a transform the matrix goes back to its default, unless a texture took
            // several units: then both matrix and record stay as they are.
            state->resetTextureMatrix();
            traversal.currentTextureTransform = nullptr;
        }
    }

    // The material itself, again after a texture step, since the texture decides the colour it modulates.
    if (textureStepRan || materialNode != traversal.currentMaterial) {
        // Without a Material VRML97 draws unlit white, and a texture that did not load counts as none; only
        // with texturing switched off for the frame does a textured shape keep its shading.
        if (look == nullptr && textureNode != nullptr && !traversal.applyTextures)
            look = rtCast<GvMaterial>(traversal.defaultMaterial);
        // When the default material was put in, the record differs from the shape's null material,
        // so the next shape without a Material runs this step again.
        traversal.currentMaterial = look;
        if (look != nullptr) {
            appearanceFlags |= kMaterialApplied;
            // Lines and points may force their material's colour (the traversal's line lighting).
            if (look->isSelfLit() || traversal.renderFlag) {
                materialFlags |= GvMaterial::kUnlit;
                if (traversal.renderFlag)
                    materialFlags |= GvMaterial::kForcedColour;
                const Point3<float>& glow = look->emissiveColor.getValue();
                // Unlit drawing takes its colour directly from here. Alpha is the opposite of
                // transparency: 0.25 gives 0.75.
                state->setColor(glow.x, glow.y, glow.z, 1.0f - look->transparency.getValue());
            }
            uint32_t passed = materialFlags;
            // White stands in for the diffuse colour only while a texture supplies the colour.
            // With the unit's texturing off the flag is withheld from the material, which would
            // otherwise lose its own colour.
            if (!unitTextured(*state))
                passed &= ~static_cast<uint32_t>(GvMaterial::kWhiteForTexture);
            materialFlags |= static_cast<uint32_t>(
                look->apply(traversal, static_cast<int32_t>(passed), static_cast<int32_t>(textureFlags)));
        } else {
            materialFlags |= GvMaterial::kUnlit | GvMaterial::kWhiteForTexture;
            state->setColor(1.0f, 1.0f, 1.0f, 1.0f);
            // There is no material to switch blending on, so a texture with blending alpha has to
            // do it here.
            if ((textureFlags & kTextureAlphaBlends) != 0)
                state->setBlending(true);
            else
                state->resetMaterialAlpha();
        }
        // An invisible material leaves the lighting setting as it was.
        if ((materialFlags & GvMaterial::kInvisible) == 0)
            state->setLightingAllowed((materialFlags & GvMaterial::kUnlit) == 0);
        traversal.materialFlags = materialFlags;
    }

    // Line properties; fill properties are held but not applied.
    if (auto* lines = rtCast<GvLineProperties>(traversalNode(lineProperties))) {
        lines->apply(traversal);
        appearanceFlags |= kLinePropertiesApplied;
    }

    appearanceFlags_ = appearanceFlags;
    traversal.appearanceApplied = 1;
    // Reached only when no field was refused, so the type check is not run again until something
    // changes.
    state_ = 0;
    // A shape that ran its own shader does not use the effect of the pass, so no variant is chosen
    // for it.
    if (traversal.effectMode && (appearanceFlags & kShaderApplied) == 0)
        selectEffectVariant(traversal, appearanceFlags, materialFlags, textureFlags);
    // This is the shader's answer, or 0 without one. A negative shader answer makes
    // applyAppearance report 0 material flags.
    return result;
}

// The variant's name extends the technique the effect chose: "_texture" ("_<units>texture" for a
// multi-texture) or "_material", then "_transparent" outside transparency passes, then "_BackGround". An
// effect need not have every variant: the longest name it has wins, down to the base technique itself.
void GvAppearance::selectEffectVariant(GglRenderTraversal& traversal, uint32_t appearanceFlags,
                                       uint32_t materialFlags, uint32_t textureFlags)
{
    GRenderState* state = traversal.renderState;
    const GvAppearanceShader* node = appearanceShaderOf(traversal.defaultEffectNode);
    GShader* effect = node != nullptr ? node->effectShader() : nullptr;
    const wchar_t* base =
        state != nullptr && effect != nullptr ? state->effects().effectBaseTechnique(effect) : nullptr;
    if (base == nullptr)
        return;
    std::wstring kind;
    // A texture outranks the material, so a shape with both asks for the texture variant. With two
    // units in use a multi-texture gives "_2texture".
    if ((appearanceFlags & kTextureApplied) != 0)
        kind = (textureFlags & kTextureTakesUnits) != 0
                   ? L"_" + std::to_wstring(state->textureUnitsInUse) + L"texture"
                   : std::wstring(L"_texture");
    else if ((appearanceFlags & kMaterialApplied) != 0)
        kind = L"_material";
    // Either source of transparency is enough: the material's flag or the texture's blending
    // alpha.
    const bool transparent = traversal.transparencyPass == 0 &&
                             ((materialFlags & uint32_t(GvMaterial::kTransparent)) != 0 ||
                              (textureFlags & kTextureAlphaBlends) != 0);
    const std::wstring transparency = transparent ? L"_transparent" : L"";
    const std::wstring background = traversal.backgroundPass ? L"_BackGround" : L"";
    // For base T, a transparent single texture in the background pass tries
    // T_texture_transparent_BackGround, T_texture_transparent, T_texture and T. When parts are
    // empty some names repeat: an opaque material outside the background tries T_material three
    // times before T, with the same outcome.
    for (const std::wstring& suffix : {kind + transparency + background, kind + transparency, kind, std::wstring()}) {
        if (state->effects().selectEffectTechnique(effect, (base + suffix).c_str(), nullptr))
            return;
    }
}

// Sets texturing off and one unit in use to agree with the null records. Afterwards a filled field
// differs from its record and is applied again, while an empty one equals null and needs no
// texture or transform work.
void GvAppearance::forgetAttributeState(GglRenderTraversal& traversal)
{
    GRenderState& state = *traversal.renderState;
    state.setTextureUnitsInUse(1);
    state.setTexturing(false);
    state.setTextureAlphaTest(false);
    traversal.currentMaterial = nullptr;
    traversal.currentTexture = nullptr;
    traversal.currentTextureTransform = nullptr;
    traversal.currentLineProperties = nullptr;
    traversal.materialFlags = 0;
    traversal.textureFlags = 0;
}

int32_t GvAppearance::doPath(GTraversal& traversal)
{
    GvAppearanceNode::doPath(traversal);
    // The link lives in this stack frame, so pathTop has to be set back to the parent before
    // returning; otherwise the traversal would keep a pointer to a dead object.
    GPathLink link;
    link.node = this;
    link.parent = traversal.pathTop;
    traversal.pathTop = &link;
    int32_t result = 0;
    for (GvSFNode* field : {&material, &texture, &textureTransform, &fillProperties, &lineProperties}) {
        // The node held is visited itself, not its effective node as in applyTo, so a PROTO
        // instance appears on the path.
        GvNode* node = field->getValue();
        if (node == nullptr || traversal.stop != 0)
            continue;
        link.field = field;
        // An index of -1 marks a field with a single node; entries of shaders carry their
        // position.
        link.index = -1;
        result = node->traverse(traversal);
    }
    for (int32_t i = 0; i < shaders.getCount() && traversal.stop == 0; ++i) {
        if (GvNode* node = shaders.get1Value(i)) {
            link.field = &shaders;
            link.index = i;
            result = node->traverse(traversal);
        }
    }
    traversal.pathTop = link.parent;
    // The answer is that of the last child visited, or 0 when none was.
    return result;
}

// The child's type picks the field. A second Material, Texture, transform or line properties node
// replaces the first, while shaders collect in order, which matters because applyTo uses the first
// one that fits. Other types, fill properties included, go to the base class.
bool GvAppearance::addChild(GvNode* child)
{
    GvSFNode* field = nullptr;
    if (rtCast<GvMaterial>(child) != nullptr)
        field = &material;
    else if (rtCast<GvTexture>(child) != nullptr)
        field = &texture;
    else if (rtCast<GvTextureTransformNode>(child) != nullptr)
        field = &textureTransform;
    else if (rtCast<GvLineProperties>(child) != nullptr)
        field = &lineProperties;
    if (field == nullptr && dynamic_cast<GvAppearanceShader*>(child) != nullptr) {
        shaders.append(child);
        // The list now holds a node and no longer counts as default, as markDefaultFields would
        // treat an empty one.
        shaders.setDefault(false);
        state_ = kChangedSinceApplied | kValidateTypes;
        return true;
    }
    if (field == nullptr)
        return GvAppearanceNode::addChild(child);
    field->setValue(child);
    state_ = kChangedSinceApplied | kValidateTypes;
    return true;
}

bool GvAppearance::setTextureForRole(const wchar_t* role, GvNode* textureNode)
{
    if (role == nullptr)
        return false;
    GvNode* held = texture.getValue();
    auto* multi = rtCast<GvMultiTexture>(held);
    // An empty field with the role DIFFUSE takes the texture directly. Another role, or a field
    // already filled, needs a multi-texture: setting DIFFUSE and then a second role moves the
    // first texture into a new GvMultiTexture and adds the second beside it.
    if (multi == nullptr && held == nullptr && std::wstring_view(role) == L"DIFFUSE") {
        texture.setValue(textureNode);
    } else {
        if (multi == nullptr) {
            multi = new GvMultiTexture;
            multi->setBrowser(getBrowser());
            // The texture already held is moved in under DIFFUSE before the field is overwritten,
            // since it would otherwise drop out of the appearance.
            if (held != nullptr)
                multi->addTextureForRole(L"DIFFUSE", held);
            texture.setValue(multi);
        }
        multi->addTextureForRole(role, textureNode);
    }
    state_ = kChangedSinceApplied | kValidateTypes;
    return true;
}

// Marks the empty fields as default and answers whether all six were empty. A filled field keeps
// its mark as it is, and metadata is not looked at.
bool GvAppearance::markDefaultFields()
{
    bool allDefault = true;
    for (GvSFNode* field : {&material, &texture, &textureTransform, &fillProperties, &lineProperties}) {
        const bool empty = field->getValue() == nullptr;
        if (empty)
            field->setDefault(true);
        allDefault = allDefault && empty;
    }
    if (shaders.getCount() == 0)
        shaders.setDefault(true);
    return allDefault && shaders.getCount() == 0;
}

int32_t GvAppearance::fieldChanged(GvField*)
{
    setChanged();
    return 1;
}

// Sets the type check due for the next applyTo, asks for a redraw, and passes the change on to the
// base class.
int32_t GvAppearance::setChanged()
{
    state_ = kChangedSinceApplied | kValidateTypes;
    setRedraw();
    return GvAppearanceNode::setChanged();
}

// A change inside a child leaves the fields holding the same nodes, so their types need no new
// check: a redraw is enough and state_ stays.
int32_t GvAppearance::childChanged(GvNode*)
{
    setRedraw();
    return 0;
}
