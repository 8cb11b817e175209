// The scene walk of the COLLADA reader: hierarchy, instances, materials, effects and textures.
#include <cmath>
#include <new>
#include <numbers>

#include "base/GString.h"
#include "base/Matrix.h"
#include "formats/GvColladaSAXParser.h"
#include "formats/collada/ColladaElement.h"
#include "formats/collada/Color.h"
#include "formats/collada/Float.h"
#include "formats/collada/FloatArray.h"
#include "formats/collada/Geometry.h"
#include "formats/collada/InitFrom.h"
#include "formats/collada/Instance.h"
#include "formats/collada/InstanceMaterial.h"
#include "formats/collada/Matrix_.h"
#include "formats/collada/Ref.h"
#include "formats/collada/Sampler2D.h"
#include "formats/collada/Skin.h"
#include "formats/collada/Source.h"
#include "formats/collada/Texture.h"
#include "formats/collada/Unit.h"
#include "nodes/core/GvMetadataSet.h"
#include "nodes/grouping/GvGroup.h"
#include "nodes/grouping/GvMatrixTransform.h"
#include "nodes/grouping/GvTransform.h"
#include "nodes/shape/GvAppearance.h"
#include "nodes/shape/GvMaterial.h"
#include "nodes/shape/GvShape.h"
#include "nodes/texturing/GvImageTexture.h"
#include "vrml/GvStatements.h"

namespace {

// Unit quaternion for composing axis-angle rotations; the default value is the identity, so
// multiplying by it changes nothing.
struct Quaternion {
    double w = 1.0, x = 0.0, y = 0.0, z = 0.0;
};

// Axis (not necessarily of unit length) and angle in radians.
Quaternion fromAxisAngle(double ax, double ay, double az, double angle)
{
    // Uses half the angle: 90 degrees about z gives w = z = cos(45 degrees) = 0.7071. Dividing the
    // sine by the axis length spares callers from normalizing. A zero axis would divide by zero,
    // so its vector part becomes 0, which toRotation turns back into no rotation.
    const double half = angle * 0.5;
    const double length = std::sqrt(ax * ax + ay * ay + az * az);
    const double s = length < 1e-10 ? 0.0 : std::sin(half) / length;
    return {std::cos(half), ax * s, ay * s, az * s};
}

// Hamilton product, which is not commutative: applied to a point, the result turns it by b first
// and then by a. Swapping the arguments changes the outcome whenever the axes differ.
Quaternion product(const Quaternion& a, const Quaternion& b)
{
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

// Inverse of fromAxisAngle. The angle comes from the ratio of the vector length to w, so a
// quaternion that drifted from unit length still gives the right angle. Two quarter turns about z
// multiply to w = 0, z = 1, and 2 * atan2(1, 0) is pi, a half turn.
Rotation toRotation(const Quaternion& q)
{
    const double length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    const auto angle = static_cast<float>(2.0 * std::atan2(length, q.w));
    // Without a vector part there is no axis to normalize; any unit axis serves, as the angle is
    // then a whole number of turns.
    if (length < 1e-10)
        return {0.0f, 0.0f, 1.0f, angle};
    return {static_cast<float>(q.x / length), static_cast<float>(q.y / length), static_cast<float>(q.z / length),
            angle};
}

// The cast is unchecked: pass an element whose class is collada::FloatArray, or null. The result
// points into the element and lives as long as it does.
const std::vector<float>* floatsOf(ColladaElement* element)
{
    return element != nullptr ? &static_cast<collada::FloatArray*>(element)->values : nullptr;
}

// The color child's components when it has at least n.
const std::vector<float>* colorOf(ColladaElement* element, size_t n)
{
    const std::vector<float>* values = floatsOf(element != nullptr ? element->findChild(collada::kColor) : nullptr);
    return values != nullptr && values->size() >= n ? values : nullptr;
}

// Codes that buildScene resolves through buildInstance, which casts the element to
// collada::Instance, so a code added here needs an element of that class. The visual scene
// instance has its own case in buildScene, while material and image instances are read by
// bindMaterials and buildTexture.
bool isInstanceKind(int32_t code)
{
    switch (code) {
    case collada::kInstanceAnimation: case collada::kInstanceCamera: case collada::kInstanceController: case collada::kInstanceEffect:
    case collada::kInstanceGeometry: case collada::kInstanceLight: case collada::kInstanceNode: case collada::kInstancePhysicsScene:
    case collada::kInstancePhysicsMaterial: case collada::kInstanceForceField:
        return true;
    default:
        return false;
    }
}

}  // namespace

GvNode* GvColladaSAXParser::adoptNode(GvNodeHandle& held, GvNode* node, size_t bytes)
{
    // The handle takes the node before the budget is asked, so that clearing the handle is all a
    // refusal needs to let go of it. A null node, from a failed allocation or a read already
    // stopped, takes the same way out.
    held.set(node);
    if (node == nullptr || !chargeMemory(static_cast<int64_t>(bytes))) {
        held.set(nullptr);
        stop();
        return nullptr;
    }
    // Counted after the charge succeeded, so that the total given back for a failed read matches
    // what was really charged.
    nodesCharged_ += static_cast<int64_t>(bytes);
    if (statementSink != nullptr && statementSink->browser() != nullptr)
        node->setBrowser(statementSink->browser());
    return node;
}

bool GvColladaSAXParser::nameNode(GvNode& node, const std::string& name)
{
    GAtom atom;
    if (!internName(stringFromUtf8(name).text(), atom)) {
        stop();
        return false;
    }
    node.setName(atom);
    return true;
}

// Guards the recursion of buildScene and buildTexture, which share the depth count. The building
// flag breaks reference cycles: an element met again while still on the walk is refused. A true
// result must be paired with leave; after false nothing was changed, and calling leave would clear
// the flag of an outer visit and unbalance the depth.
bool GvColladaSAXParser::enter(ColladaElement& element)
{
    if (element.building || stopped_)
        return false;
    if (walkDepth_ >= kGvMaxNestingDepth) {
        reportSyntaxError(this, kGvLevelSyntax, L"(%s) elements nested deeper than %d levels",
                          stringFromUtf8(names_[static_cast<size_t>(element.type)]).text(), kGvMaxNestingDepth);
        stop();
        return false;
    }
    element.building = true;
    ++walkDepth_;
    return true;
}

void GvColladaSAXParser::leave(ColladaElement& element)
{
    element.building = false;
    --walkDepth_;
}

// Places child by the type of parent. With no parent the node waits in built_ and does not touch
// the scene yet. A material under an appearance goes to the material field, and other combinations
// fall to addChild. Null children and stopped reads are ignored, so callers need not test for
// either.
void GvColladaSAXParser::addTo(GvNode* parent, GvNode* child)
{
    if (child == nullptr || stopped_)
        return;
    if (parent == nullptr) {
        built_.emplace_back(child);
    } else if (auto* set = rtCast<GvMetadataSet>(parent)) {
        // Appended: the set's own addChild looks for the node among its values first.
        set->value.append(child);
        set->value.setDefault(false);
    } else if (auto* appearance = rtCast<GvAppearance>(parent); appearance != nullptr && rtCast<GvMaterial>(child)) {
        appearance->material.setValue(child);
    } else {
        parent->addChild(child);
    }
}

// Tests for a stop before each child, since any of them may exhaust the budget or the nesting
// limit and the remaining siblings would be walked for nothing.
void GvColladaSAXParser::buildChildren(ColladaElement& element, GvNode* parent)
{
    for (ColladaElement* child : element.children) {
        if (stopped_)
            return;
        buildScene(child, parent);
    }
}

void GvColladaSAXParser::buildScene(ColladaElement* element, GvNode* parent)
{
    if (element == nullptr || !enter(*element))
        return;
    // Cases leave the switch with break rather than return, even on failure, so that the leave at
    // the end is reached and the building flag and depth are restored.
    switch (element->type) {
    case collada::kScene: {
        // The node is kept on the element as well as in the tree, which lets a later reference to
        // the same element share it instead of building a copy.
        auto* root = makeNode<GvTransform>(element->node);
        if (root == nullptr || (!element->id.empty() && !nameNode(*root, element->id)))
            break;
        // Up axis 2 is z. A turn of -90 degrees about x takes (0, 0, 1) to (0, 1, 0), the y-up
        // convention of the VRML scene.
        if (upAxis_ == 2)
            root->rotation.setValue(1.0f, 0.0f, 0.0f, -1.5707964f);
        // Scales document units to meters: a file in centimeters has meter = 0.01, so a length of
        // 250 becomes 2.5. A unit of exactly 1 leaves the scale untouched.
        if (unit_ != nullptr && unit_->meter != 1.0) {
            const auto meter = static_cast<float>(unit_->meter);
            root->scale.setValue(meter, meter, meter);
        }
        addTo(parent, root);
        buildChildren(*element, root);
        break;
    }
    case collada::kVisualScene: {
        auto* group = makeNode<GvGroup>(element->node);
        if (group == nullptr || (!element->id.empty() && !nameNode(*group, element->id)))
            break;
        addTo(parent, group);
        buildChildren(*element, group);
        break;
    }
    case collada::kNode: {
        element->node = buildTransform(*element);
        GvNode* node = element->node.get();
        if (node == nullptr || (!element->id.empty() && !nameNode(*node, element->id)))
            break;
        addTo(parent, node);
        buildChildren(*element, node);
        break;
    }
    case collada::kInstanceVisualScene:
        buildInstance(*element, parent);
        break;
    case collada::kMaterial:
        buildMaterial(*element);
        break;
    case collada::kEffect:
        buildEffect(*element, parent);
        break;
    case collada::kMesh:
        buildMesh(*element, parent);
        break;
    // A skin names its geometry by reference instead of containing it. If that geometry already
    // has a node, the node is shared and the walk ends there. Otherwise it is built into the group
    // under the material binding that buildInstance set up; an unknown reference gives null, which
    // buildScene ignores.
    case collada::kSkin: {
        ColladaElement* geometry = findElement(static_cast<collada::Skin*>(element)->source);
        auto* group = makeNode<GvGroup>(element->node);
        if (group == nullptr || (!element->id.empty() && !nameNode(*group, "SKIN_" + element->id)))
            break;
        addTo(parent, group);
        if (geometry != nullptr && geometry->node) {
            addTo(group, geometry->node.get());
            break;
        }
        buildScene(geometry, group);
        buildChildren(*element, group);
        break;
    }
    // No node is made or cached here: the children build straight into the parent. Each instance
    // of a geometry can therefore walk the mesh again under its own material binding.
    case collada::kGeometry:
    case collada::kMatrix:
        buildChildren(*element, parent);
        break;
    default:
        // Order matters: instances are resolved first, then an element that already carries a
        // node, such as metadata, hands it over, and what remains is treated as a plain container
        // whose children join the parent.
        if (isInstanceKind(element->type))
            buildInstance(*element, parent);
        else if (element->node)
            addTo(parent, element->node.get());
        else
            buildChildren(*element, parent);
        break;
    }
    leave(*element);
}

// Follows the url to its target. A target that already has a node is shared, otherwise it is built
// in place. Material bindings are set up around the build for geometry and controller instances.
void GvColladaSAXParser::buildInstance(ColladaElement& element, GvNode* parent)
{
    const std::string& url = static_cast<collada::Instance&>(element).url;
    ColladaElement* target = findElement(url);
    // A target still being built (an ancestor, or the instance's own element) would hold itself.
    if (target == nullptr || target->building) {
        // Picks the flag of the problem at hand, so a missing target and a cycle are each warned
        // about once even if a document repeats them thousands of times.
        bool& reported = target == nullptr ? badReferenceReported_ : cycleReported_;
        if (!reported) {
            reported = true;
            // Cuts the url to 200 bytes, which keeps a huge attribute from filling the message.
            const GString shown = stringFromUtf8(url.size() > 200 ? url.substr(0, 200) : url);
            reportSyntaxWarning(this, target == nullptr ? L"(%s) names no element: \"%s\" is left out"
                                                        : L"(%s) would hold itself: \"%s\" is left out",
                                stringFromUtf8(names_[static_cast<size_t>(element.type)]).text(), shown.text());
        }
        return;
    }
    // Comes after the building test, because an ancestor such as a node element gets its node
    // before its children are walked; sharing it at that point would close a loop in the scene
    // graph.
    if (target->node) {
        addTo(parent, target->node.get());
        return;
    }
    const bool binds = element.type == collada::kInstanceGeometry || element.type == collada::kInstanceController;
    if (binds)
        bindMaterials(element);
    buildScene(target, parent);
    if (binds) {
        // The binding belongs to this one instance. Left in place, it would color the next
        // geometry that comes without a binding of its own.
        materialBinding_ = nullptr;
        boundAppearance_ = nullptr;
        boundSymbols_.clear();
    }
}

// Prepares what findMaterialAppearance looks up while the target's primitives are built: the map
// from symbol to instance_material, and the first material as fallback. Without a bind_material
// child the fallback is null and the shapes get no appearance from here.
void GvColladaSAXParser::bindMaterials(ColladaElement& instance)
{
    ColladaElement* binding = instance.findChild(collada::kBindMaterial);
    boundAppearance_ = nullptr;
    if (binding == nullptr)
        return;
    materialBinding_ = binding->findChild(collada::kTechniqueCommon);
    // Symbols are looked up once per primitive: hashed, the first of a symbol wins.
    boundSymbols_.clear();
    if (materialBinding_ != nullptr) {
        for (ColladaElement* child : materialBinding_->children) {
            if (child->type != collada::kInstanceMaterial)
                continue;
            const auto* bound = static_cast<const collada::InstanceMaterial*>(child);
            // The map stores a view and a pointer rather than copies, so the elements must outlive
            // the binding; buildInstance clears the map once the target is built. emplace leaves
            // an existing key alone, which is what makes the first entry win.
            boundSymbols_.emplace(bound->symbol, bound);
        }
    }
    ColladaElement* first = materialBinding_ != nullptr ? materialBinding_->findChild(collada::kInstanceMaterial) : nullptr;
    if (first != nullptr)
        boundAppearance_ = materialAppearance(findElementOfType(static_cast<collada::InstanceMaterial*>(first)->target, collada::kMaterial));
}

// Builds the appearance on first use and reuses it from the element's node afterwards. The result
// is borrowed from the element and is null when the material is null or its build was refused.
GvNode* GvColladaSAXParser::materialAppearance(ColladaElement* material)
{
    if (material == nullptr)
        return nullptr;
    // The null parent does not put the appearance among the scene's roots, because the material
    // case of buildScene passes no parent on to buildMaterial.
    if (!material->node)
        buildScene(material, nullptr);
    return material->node.get();
}

// Resolves a primitive's symbol to an appearance. A symbol that is not bound, or whose target is
// no material element, falls back to the first bound material; a material that was found but could
// not be built yields null instead.
GvNode* GvColladaSAXParser::findMaterialAppearance(const collada::Geometry& primitive)
{
    if (materialBinding_ == nullptr)
        return boundAppearance_;
    const auto found = boundSymbols_.find(primitive.material);
    if (found == boundSymbols_.end())
        return boundAppearance_;
    ColladaElement* material = findElementOfType(found->second->target, collada::kMaterial);
    return material != nullptr ? materialAppearance(material) : boundAppearance_;
}

GvNodeHandle GvColladaSAXParser::buildTransform(ColladaElement& element)
{
    GvTransform* transform = nullptr;
    const std::vector<float>* matrix = nullptr;
    GvNodeHandle held;
    for (ColladaElement* child : element.children) {
        const int32_t code = child->type;
        if (code == collada::kMatrix) {
            matrix = floatsOf(child);
            continue;
        }
        if (code != collada::kTranslate && code != collada::kRotate && code != collada::kScale && code != collada::kLookat)
            continue;
        if (transform == nullptr && (transform = makeNode<GvTransform>(held)) == nullptr)
            return held;
        // Values are used when their count is exact: 3 for translate and scale, 4 for rotate
        // (axis, then degrees). A list of another length is skipped, which also keeps the indexing
        // in range.
        const std::vector<float>& values = *floatsOf(child);
        if (code == collada::kTranslate && values.size() == 3) {
            transform->translation.setValue(values[0], values[1], values[2]);
        } else if (code == collada::kScale && values.size() == 3) {
            transform->scale.setValue(values[0], values[1], values[2]);
        } else if (code == collada::kRotate && values.size() == 4) {
            // Rotations accumulate in document order: the one just read is multiplied on the
            // right, so it acts on points before those listed earlier, as COLLADA prescribes. With
            // rotate z 90 followed by rotate x 90, a point turns about x first. The conversion to
            // radians is done in double precision.
            const Rotation& current = transform->rotation.getValue();
            const Quaternion now = fromAxisAngle(current.x, current.y, current.z, current.angle);
            const Quaternion added = fromAxisAngle(values[0], values[1], values[2],
                                                   values[3] * std::numbers::pi * (1.0 / 180.0));
            transform->rotation.setValue(toRotation(product(now, added)));
        }
    }
    if (matrix != nullptr && matrix->size() == 16) {
        if (auto* node = makeNode<GvMatrixTransform>(held)) {
            Matrix value;
            value.setValues(matrix->data());
            // COLLADA writes matrices row by row with the translation in the fourth column, at
            // indexes 3, 7 and 11. Transposing moves it to indexes 12, 13 and 14.
            value.transpose();
            node->matrix.setValue(value);
        }
        return held;
    }
    // A node element without transform children still needs a parent for its content, and a plain
    // group does that.
    if (transform == nullptr)
        makeNode<GvGroup>(held);
    return held;
}

// Makes the appearance for a material; the effect its children refer to fills it in through addTo
// and buildEffect. The name joins id and name, so id "m1" with name "Red" gives "m1_Red".
GvNode* GvColladaSAXParser::buildMaterial(ColladaElement& element)
{
    if (element.node)
        return element.node.get();
    GvNodeHandle held;
    auto* appearance = makeNode<GvAppearance>(held);
    if (appearance == nullptr || (!element.id.empty() && !nameNode(*appearance, element.id + "_" + element.name)))
        return nullptr;
    // Stored before the children are built and before held goes out of scope: the element's
    // reference is what keeps the returned pointer valid.
    element.node = held;
    buildChildren(element, appearance);
    return appearance;
}

// Reads the common profile's technique into a material for parent, and attaches textures by role
// when parent is an appearance. An effect lacking the profile, the technique or a known shading
// element adds nothing.
void GvColladaSAXParser::buildEffect(ColladaElement& effect, GvNode* parent)
{
    ColladaElement* profile = effect.findChild(collada::kProfileCommon);
    ColladaElement* technique = profile != nullptr ? profile->findChild(collada::kTechnique) : nullptr;
    if (technique == nullptr)
        return;
    ColladaElement* shading = nullptr;
    // The first code present in this order wins, whatever the order in the document: a technique
    // holding both phong and lambert is read as lambert.
    for (const int32_t code : {collada::kLambert, collada::kPhong, collada::kBlinn, collada::kConstant}) {
        if (shading == nullptr)
            shading = technique->findChild(code);
    }
    if (shading == nullptr)
        return;
    GvNodeHandle held;
    auto* material = makeNode<GvMaterial>(held);
    if (material == nullptr || (!effect.id.empty() && !nameNode(*material, effect.id + "_MATERIAL")))
        return;
    effect.node = held;
    shading->node = held;
    auto* appearance = rtCast<GvAppearance>(parent);
    // A channel holds either a color or a texture, so each role is tried on its own; a missing
    // channel gives an empty handle and leaves the appearance unchanged.
    const auto textureFor = [&](int32_t code, const wchar_t* role) {
        const GvNodeHandle texture = buildTexture(shading->findChild(code), nullptr);
        if (texture && appearance != nullptr)
            appearance->setTextureForRole(role, texture.get());
    };
    if (shading->type == collada::kConstant) {
        material->diffuseColor.setValue(0.0f, 0.0f, 0.0f);
    } else {
        if (const std::vector<float>* color = colorOf(shading->findChild(collada::kDiffuse), 3))
            material->diffuseColor.setValue((*color)[0], (*color)[1], (*color)[2]);
        if (const std::vector<float>* color = colorOf(shading->findChild(collada::kSpecular), 3))
            material->specularColor.setValue((*color)[0], (*color)[1], (*color)[2]);
        textureFor(collada::kSpecular, L"SPECULAR");
    }
    if (const std::vector<float>* color = colorOf(shading->findChild(collada::kEmission), 3))
        material->emissiveColor.setValue((*color)[0], (*color)[1], (*color)[2]);
    textureFor(collada::kEmission, L"EMISSIVE");
    // The material takes a single ambient intensity, so the first component stands for the color:
    // "0.2 0.3 0.4 1" gives 0.2.
    if (const std::vector<float>* color = colorOf(shading->findChild(collada::kAmbient), 1))
        material->ambientIntensity.setValue((*color)[0]);
    textureFor(collada::kDiffuse, L"DIFFUSE");
    if (const std::vector<float>* color = colorOf(shading->findChild(collada::kDiffuse), 3))
        material->diffuseColor.setValue((*color)[0], (*color)[1], (*color)[2]);
    textureFor(collada::kTransparent, L"TRANSPARENT");
    if (ColladaElement* shininess = shading->findChild(collada::kShininess)) {
        if (ColladaElement* value = shininess->findChild(collada::kFloat))
            material->shininess.setValue(static_cast<collada::Float*>(value)->value);
    }
    textureFor(collada::kReflective, L"REFLECTION");
    addTo(parent, material);
}

// Follows the chain from a shading channel to an image, one element per call. A typical path is
// diffuse, texture, newparam, sampler2D, newparam, surface, init_from, image. The sampler travels
// along as an argument because its wrap modes are needed at the far end. A broken link or a cycle
// ends in an empty handle.
GvNodeHandle GvColladaSAXParser::buildTexture(ColladaElement* element, ColladaElement* sampler)
{
    if (element == nullptr || !enter(*element))
        return GvNodeHandle();
    GvNodeHandle result;
    switch (element->type) {
    case collada::kAmbient: case collada::kDiffuse: case collada::kEmission: case collada::kReflective: case collada::kSpecular: case collada::kTransparent:
        result = buildTexture(element->findChild(collada::kTexture), sampler);
        break;
    case collada::kTexture:
        result = buildTexture(findElement(static_cast<collada::Texture*>(element)->texture), sampler);
        break;
    // A newparam wraps either a surface or a sampler. A surface keeps the sampler already passed
    // in, while a sampler becomes the one whose wrap modes apply from here on.
    case collada::kNewparam:
        if (ColladaElement* surface = element->findChild(collada::kSurface))
            result = buildTexture(surface, sampler);
        else if (ColladaElement* sampler2D = element->findChild(collada::kSampler2D))
            result = buildTexture(sampler2D, sampler2D);
        break;
    case collada::kSampler2D: {
        // Cached per sampler, not per image: two samplers of one image may wrap differently and so
        // need separate texture nodes.
        if (element->node) {
            result = element->node;
            break;
        }
        // The image reference may sit in a source child, in an instance_image child or on the
        // sampler itself, tried in that order. It may name a surface's newparam or an image
        // directly, since the next call sorts that out by element type.
        std::string_view reference;
        if (ColladaElement* source = element->findChild(collada::kSource))
            reference = static_cast<collada::Source*>(source)->text;
        else if (ColladaElement* image = element->findChild(collada::kInstanceImage))
            reference = static_cast<collada::Instance*>(image)->url;
        else
            reference = static_cast<collada::Sampler2D*>(element)->source;
        // Passes this element as the sampler, which also covers a sampler reached without going
        // through its newparam.
        result = buildTexture(findElement(reference), element);
        element->node = result;
        break;
    }
    case collada::kSurface:
        if (ColladaElement* from = element->findChild(collada::kInitFrom))
            result = buildTexture(findElement(static_cast<collada::InitFrom*>(from)->text), sampler);
        break;
    case collada::kImage: {
        ColladaElement* from = element->findChild(collada::kInitFrom);
        if (from == nullptr)
            break;
        auto* texture = makeNode<GvImageTexture>(result);
        if (texture == nullptr || (!element->id.empty() && !nameNode(*texture, element->id + "_IMAGE")))
            break;
        const ColladaElement* ref = from->findChild(collada::kRef);
        // A ref child takes precedence over the text of init_from itself.
        const std::string& url = ref != nullptr ? static_cast<const collada::Ref*>(ref)->text
                                                : static_cast<const collada::InitFrom*>(from)->text;
        texture->url.setValue(stringFromUtf8(url));
        // The cast holds because callers pass null or a sampler2D element. Null means the texture
        // was reached without a sampler, and both repeat fields keep their defaults, as they do
        // for wrap modes other than CLAMP.
        if (const auto* wrap = static_cast<const collada::Sampler2D*>(sampler)) {
            if (wrap->wrapS == "CLAMP")
                texture->repeatS.setValue(false);
            if (wrap->wrapT == "CLAMP")
                texture->repeatT.setValue(false);
        }
        break;
    }
    default:
        break;
    }
    leave(*element);
    return result;
}
