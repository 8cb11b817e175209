/*
 * Supplies the shared steps by which a background node clears and draws behind the world. A
 * subclass obtains its render walk from renderWalk, passes it to applyClearColor, fills the shape
 * list with the help of makeTexturedQuad and makeShellShape, and hands that list to drawShapes.
 * drawShapes borrows the traversal and its render state, so each setting it changes for the
 * background is put back before the world is drawn with the same objects.
 */
#include "nodes/environment/GvBackgroundNode.h"

#include "geometry/GPolygon.h"
#include "geometry/GShell.h"
#include "nodes/geometry/GvGeometryNode.h"
#include "nodes/shape/GvAppearance.h"
#include "nodes/shape/GvShape.h"
#include "traversal/GCamera.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GRenderState.h"

RT_DEFINE_ABSTRACT_TYPE(GvBackgroundNode, GvBindableNode)
GV_DEFINE_FIELD_TABLE(GvBackgroundNode)

GvBackgroundNode::GvBackgroundNode()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
}

void GvBackgroundNode::onSetBind(GvField* value)
{
    requestBind(value);
}

GvNode* GvBackgroundNode::makeShellShape(GvNode* shell, GvNode* appearance, GvBrowserServices* browser)
{
    auto* geometry = new GvGeometryNode;
    // The cast lets callers pass the shell as a plain node, such as the result of
    // makeTexturedQuad.
    geometry->setShell(rtCast<GShell>(shell));
    // Seen from inside, whichever way the faces wind.
    geometry->solid.setValue(false);
    auto* shape = new GvShape;
    shape->geometry.setValue(geometry, false);
    if (appearance != nullptr)
        shape->appearance.setValue(appearance, false);
    // The browser is handed to each node of the new Shape separately, down to the texture of a
    // GvAppearance.
    if (browser != nullptr) {
        shape->setBrowser(browser);
        geometry->setBrowser(browser);
        if (appearance != nullptr) {
            appearance->setBrowser(browser);
            if (auto* look = rtCast<GvAppearance>(appearance); look != nullptr && look->texture.getValue() != nullptr)
                look->texture.getValue()->setBrowser(browser);
        }
    }
    return shape;
}

int32_t GvBackgroundNode::drawShapes(GglRenderTraversal& traversal, GCamera& camera, const Matrix& model,
                                     bool backgroundFlag)
{
    GRenderState* state = traversal.renderState;
    // Leaving here is only possible because nothing has been changed yet; past this point every
    // exit has to go through the restoring code below.
    if (state == nullptr || shapes.getCount() == 0)
        return 0;
    GCamera* keptView = traversal.viewCamera;
    GCamera* keptFrustum = traversal.frustumCamera;
    const int32_t keptProjectionKind = traversal.projectionKind;

    // The level is raised before the model matrix is loaded; popRenderAttributes further down is
    // its counterpart, so the two must stay paired.
    ++traversal.depth;
    camera.updateMatrices();
    state->setCamera(camera, 0);
    traversal.setViewContext(&camera);
    traversal.setViewFrustum(&camera, 0);
    traversal.loadMatrix(model);

    const int32_t keptSolid = traversal.solid;
    const int32_t keptClockwise = traversal.clockwise;
    traversal.solid = 1;
    traversal.clockwise = 0;
    const bool keptDepthWrite = state->depthWrite;
    const bool keptDepthTest = state->depthTest;
    const int32_t keptDepthFunc = state->depthFunc;
    const bool keptLightingAllowed = state->lightingAllowed;
    const bool keptFog = state->fog;
    // With no depth test the shapes cover one another purely in list order, so a later Shape
    // paints over an earlier one. With no depth writes the background leaves no depth behind that
    // could hide the world drawn after it.
    state->setDepthWrite(false);
    state->setDepthTest(false);
    state->setDepthFunc(GRenderState::kCompareAlways);
    state->setLightingAllowed(false);
    state->setFog(false);
    // The shapes draw at once, whole, and unculled.
    GglRenderTraversal* queueing = &traversal;
    const int32_t keptSort = queueing->sortTransparent;
    const bool keptCulling = queueing->viewCulling;
    queueing->sortTransparent = 0;
    queueing->viewCulling = false;
    if (backgroundFlag)
        queueing->backgroundPass = true;

    // Null entries are skipped and do not affect the result; it stays 0 if the list holds nothing
    // else.
    int32_t result = 0;
    for (int32_t i = 0; i < shapes.getCount(); ++i) {
        if (GvNode* shape = shapes.get1Value(i))
            result = shape->traverse(traversal);
    }

    if (backgroundFlag)
        queueing->backgroundPass = false;
    queueing->sortTransparent = keptSort;
    queueing->viewCulling = keptCulling;
    state->setDepthWrite(keptDepthWrite);
    state->setDepthTest(keptDepthTest);
    state->setDepthFunc(keptDepthFunc);
    state->setLightingAllowed(keptLightingAllowed);
    state->setFog(keptFog);
    traversal.solid = keptSolid;
    traversal.clockwise = keptClockwise;
    traversal.popRenderAttributes();

    // GvBackground2D passes a camera that lives on its own stack, so the view context must point
    // back at the kept camera before this returns.
    traversal.setViewContext(keptView);
    if (keptFrustum != nullptr) {
        state->setCamera(*keptFrustum, 0);
        traversal.setViewFrustum(keptFrustum, keptProjectionKind);
    }
    return result;
}

GglRenderTraversal* GvBackgroundNode::renderWalk(GTraversal& traversal)
{
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    // Callers may use renderState without a further test once this returns non-null;
    // applyClearColor relies on that.
    return render != nullptr && render->renderState != nullptr ? render : nullptr;
}

void GvBackgroundNode::applyClearColor(GglRenderTraversal& traversal) const
{
    const Point3<float> c = getClearColor();
    traversal.renderState->setClearColor({c.x, c.y, c.z, 1.0f});
}

GvNode* GvBackgroundNode::makeTexturedQuad(const Point3<float> corners[4])
{
    auto* quad = new GPolygon(4, corners);
    // Texture coordinates go by corner position in the array, so corners must come as lower left,
    // lower right, upper right, upper left for an upright image. Another order turns or mirrors
    // it.
    const Point3<float> texCoords[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    quad->setTexCoordSetCount(1);
    quad->setTexCoords2(0, 4, texCoords);
    quad->addAttributes(GShell::kAttributePlanar | GShell::kAttributeFlat);
    return quad;
}
