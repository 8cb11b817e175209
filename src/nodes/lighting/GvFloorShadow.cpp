/*
 * Draws the shadow by filling in the nodes that the shadow group works with and then leaving the
 * rendering to that base. While mapsBuilt is false, doRender first calls buildArrangement, which
 * measures the emitters and fills the inherited map, light, appearance and plane fields. The order
 * inside matters: the emitters' box gives the centre and extents for the viewpoint and the floor,
 * and the map must exist before the floor's appearance can take it as its texture.
 */
#include "nodes/lighting/GvFloorShadow.h"

#include <numbers>

#include "nodes/geometry3d/GvIndexedFaceSet.h"
#include "nodes/lighting/GvDirectionalLight.h"
#include "nodes/navigation/GvViewVolume.h"
#include "nodes/geometry/GvCoordinate.h"
#include "nodes/shape/GvAppearance.h"
#include "nodes/shape/GvMaterial.h"
#include "nodes/texturing/GvCompositeTexture3D.h"
#include "nodes/texturing/GvTextureCoordGen.h"
#include "nodes/texturing/GvTextureMatrixTransform.h"
#include "traversal/GGvBBoxTraversal.h"

RT_DEFINE_TYPE(GvFloorShadow, GvShadowGroup)
GV_DEFINE_FIELD_TABLE(GvFloorShadow)

namespace {

// Width and height in pixels of a map made here; a composite texture already in shadowMap keeps
// its own size.
constexpr int32_t kMapSize = 1024;

// A new node of class T held by field as its only entry; the node takes the browser given.
template <class T>
T* makeOnlyEntry(GvMFNode& field, GvBrowserServices* browser)
{
    // The handle holds the node until the field has taken it, so the pointer returned relies on
    // the field keeping its entry.
    GvNodeHandle made(new T);
    auto* node = static_cast<T*>(made.get());
    if (browser != nullptr)
        node->setBrowser(browser);
    field.removeAll();
    field.append(node);
    return node;
}

// The same for a field that holds a single node: the new node replaces the one there before.
template <class T>
T* makeNode(GvSFNode& field, GvBrowserServices* browser)
{
    GvNodeHandle made(new T);
    auto* node = static_cast<T*>(made.get());
    if (browser != nullptr)
        node->setBrowser(browser);
    field.setValue(node);
    return node;
}

}  // namespace

GvFloorShadow::GvFloorShadow()
{
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    enabled.setValue(true);
    shadowColor.setValue(Point3<float>{0.3f, 0.3f, 0.3f});
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"bboxSize", bboxSize, kExposed);
    table.addField(L"bboxCenter", bboxCenter, kExposed);
    table.addField(L"metadata", metadata, kExposed, nullptr, GvFieldEntry::kX3dField);
    table.addField(L"enabled", enabled, kExposed);
    table.addField(L"shadowColor", shadowColor, kExposed);
    table.addField(L"shadowTransparency", shadowTransparency, kExposed);
    table.addField(L"shadowOffset", shadowOffset, kExposed);
    table.addField(L"shadowMap", shadowMap, kExposed);
    table.addField(L"shadowMapBlurr", shadowMapBlurr, kExposed);
    table.addField(L"shadowMapBlurrFactor", shadowMapBlurrFactor, kExposed);
    table.addField(L"light", light, kExposed);
    table.addField(L"appearance", appearance, kExposed);
    table.addField(L"plane", plane, kExposed);
    table.addField(L"emitter", emitter, kExposed);
    table.addField(L"shadowMapGenAppearance", shadowMapGenAppearance, kExposed);
    table.addField(L"shadowMapUseAppearance", shadowMapUseAppearance, kExposed);
    // Set values, not defaults.
    shadowMapBlurr.setValue(true);
    shadowMapBlurrFactor.setValue(1.0f);
    mode.setValue(L"shadowMap");
}

GvFloorShadow::~GvFloorShadow() = default;

int32_t GvFloorShadow::fieldChanged(GvField* field)
{
    if (field == &emitter) {
        // An emitter change marks the box as out of date and goes no further; the base's
        // fieldChanged is not called for it.
        boxDirty = true;
        return 0;
    }
    // Device objects are released whether the node is switched on or off, and the base still
    // handles the change afterwards.
    if (field == &enabled)
        releaseDeviceObjects();
    return GvShadowGroup::fieldChanged(field);
}

int32_t GvFloorShadow::doRender(GTraversal& traversal)
{
    if (!enabled.getValue())
        return kCulled;
    // Building is tried again on each enabled render while mapsBuilt is false, so emitters that
    // have no box yet can still get a shadow later.
    if (!mapsBuilt && !buildArrangement())
        return kEmptyEmitters;
    return renderShadows(traversal);
}

// This can run more than once. An existing composite map, generation appearance and plane are
// kept, while the light and the floor appearance are made anew each time.
bool GvFloorShadow::buildArrangement()
{
    GvBrowserServices* browser = getBrowser();
    sceneBox.setEmpty();
    for (int32_t i = 0; i < emitter.getCount(); ++i) {
        BBox part;
        // Empty entries and emitters without a box are passed over, so one of them does not spoil
        // the box of the rest.
        if (GvNode* node = emitter.get1Value(i);
            node != nullptr && GGvBBoxTraversal::nodeBBox(*node, browser, nullptr, nullptr, part))
            sceneBox.extendByBox(part);
    }
    boxDirty = false;
    if (sceneBox.isEmpty())
        return false;

    GvNode* first = shadowMap.get1Value(0);
    auto* map = rtCast<GvCompositeTexture3D>(first != nullptr ? first->getEffectiveNode(false) : nullptr);
    const Point3<float> extent = sceneBox.maximum - sceneBox.minimum;
    const Point3<float> centre = sceneBox.minimum + extent * 0.5f;
    // At 0.6 of the extent this reaches past the box: for a side from 0 to 10 the centre is 5 and
    // half is 6, so the floor runs from -1 to 11.
    const Point3<float> half = extent * 0.6f;
    if (map == nullptr) {
        map = makeOnlyEntry<GvCompositeTexture3D>(shadowMap, browser);
        map->pixelWidth.setValue(kMapSize);
        map->pixelHeight.setValue(kMapSize);
        static constexpr const wchar_t* kParameters[] = {L"format=RGBA", L"depth=NONE", L"mipmap=false",
                                                         L"sceneLOD=true"};
        map->parameter.setValues(4, kParameters);
        auto* volume = makeNode<GvViewVolume>(map->viewpoint, browser);
        volume->perspective.setValue(false);
        // The viewpoint sits above the box, at y = 11 for a height from 0 to 10. The quarter turn
        // about the negative x axis swings the view from -z to straight down.
        volume->position.setValue(Point3<float>{centre.x, centre.y + half.y, centre.z});
        volume->size.setValue(1.5f * half.x, 1.5f * half.z);
        volume->orientation.setValue(Rotation{-1.0f, 0.0f, 0.0f, static_cast<float>(std::numbers::pi / 2.0)});
        volume->nearDistance.setValue(0.0001f * half.z);
        volume->farDistance.setValue(2.0f * half.z);
        volume->description.setValue(L"Shadow Viewpoint");
    }
    // The box grows by a twentieth of its extent on each side, so 0 to 10 becomes -0.5 to 10.5.
    // The centre and half extents were taken before this and do not grow with it.
    sceneBox.minimum = centre - extent * 0.55f;
    sceneBox.maximum = centre + extent * 0.55f;
    map->childrenBox = sceneBox;

    auto* sun = makeOnlyEntry<GvDirectionalLight>(light, browser);
    // The light points straight down, the same way as the viewpoint made for the map.
    sun->direction.setValue(Point3<float>{0.0f, -1.0f, 0.0f});

    if (shadowMapGenAppearance.getValue() == nullptr) {
        auto* generation = makeNode<GvAppearance>(shadowMapGenAppearance, browser);
        auto* white = makeNode<GvMaterial>(generation->material, browser);
        // Black diffuse with white emissive gives the emitters a flat white that does not depend
        // on the lights.
        white->diffuseColor.setValue(Point3<float>{0.0f, 0.0f, 0.0f});
        white->emissiveColor.setValue(Point3<float>{1.0f, 1.0f, 1.0f});
    }

    auto* floorLook = makeOnlyEntry<GvAppearance>(appearance, browser);
    floorLook->texture.setValue(map);
    makeNode<GvTextureMatrixTransform>(floorLook->textureTransform, browser);
    auto* shade = makeNode<GvMaterial>(floorLook->material, browser);
    shade->diffuseColor.setValue(Point3<float>{0.0f, 0.0f, 0.0f});
    // The shadow colour and transparency are copied into the material here, not linked to it.
    shade->emissiveColor.setValue(shadowColor.getValue());
    shade->transparency.setValue(shadowTransparency.getValue());

    // A plane that is already given is kept, and only an empty field gets the quad. Its height
    // uses the grown box: for a bottom at 0 and a height of 10, y is -0.5 plus shadowOffset.
    if (plane.getCount() == 0) {
        const float y = sceneBox.minimum.y + shadowOffset.getValue();
        auto* floor = makeOnlyEntry<GvIndexedFaceSet>(plane, browser);
        auto* coordinates = makeNode<GvCoordinate>(floor->coord, browser);
        // The corners run counterclockwise seen from above, so the face's normal points up; the -1
        // in the index list ends the face.
        const Point3<float> corners[4] = {{centre.x - half.x, y, centre.z - half.z},
                                          {centre.x - half.x, y, centre.z + half.z},
                                          {centre.x + half.x, y, centre.z + half.z},
                                          {centre.x + half.x, y, centre.z - half.z}};
        coordinates->point.setValues(4, corners);
        const int32_t faces[5] = {0, 1, 2, 3, -1};
        floor->coordIndex.setValues(5, faces);
        // The quad has no texture coordinates of its own; the generator derives them from world
        // positions.
        auto* generator = makeNode<GvTextureCoordGen>(floor->texCoord, browser);
        generator->mode.setValue(L"WORLDSPACEPOSITION3");
    }
    return true;
}
