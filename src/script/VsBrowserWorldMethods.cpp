// The Browser object's methods for the world and its scene, nodes and routes, picking and coordinate
// transforms. Each converts its arguments, calls one browser or scene operation and converts the answer.

#include <cstdint>
#include <cwchar>
#include <memory>

#include "base/GString.h"
#include "base/Matrix.h"
#include "io/GReporter.h"
#include "nodes/geometry/GvGeometryNode.h"
#include "nodes/grouping/GvGroup.h"
#include "script/GvScript.h"
#include "script/VsBrowserMethods.h"
#include "script/VsBrowserWorld.h"
#include "vrml/GvCollaborationHost.h"
#include "script/VsContext.h"
#include "script/VsConversions.h"
#include "script/VsExpr.h"
#include "script/VsField.h"
#include "script/VsFieldWrappers.h"
#include "script/VsSFNode.h"
#include "script/VsSFString.h"
#include "script/VsValue.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvPath.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvSFPath.h"
#include "vrml/GvScene.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvUpdateCommand.h"
#include "vrml/GvVectorFields.h"

VsBrowserWorld* vsBrowserWorld(GvBrowserServices& browser)
{
    return dynamic_cast<VsBrowserWorld*>(browser.getWorldServices());
}

namespace {

// The text createVrmlFromString takes as "parse the second text into a scene of its own".
constexpr const wchar_t* kInternalSceneMarker = L"[517kzwq]";

// Method ids of this theme.
enum : int32_t {
    kGetName = 2, kGetVersion = 3, kGetWorldUrl = 9, kGetWorldBaseUrl = 10, kGetBaseUrl = 14,
    kCreateVrmlFromString = 15, kCreateX3DFromString = 16, kAddVrmlFromString = 17, kCreateVrmlFromUrl = 18,
    kCreateX3DFromUrl = 19, kLoadUrl = 20, kLoadUrlRel = 21, kAddRoute = 22, kAddRouteInLogoScene = 23,
    kDeleteRoute = 24, kDeleteRouteFromLogoScene = 25, kReplaceWorld = 26, kUpdateSceneInfo = 27,
    kComputeRayHit = 28, kMouseSelect = 29, kRectangleSelect = 30, kComputeCollision = 31, kPrefetch = 32,
    kGetWorld = 33, kGetScript = 34, kScreen2World = 88, kWorld2Screen = 89, kCam2World = 90, kWorld2Cam = 91,
    kFindNode = 104, kGetNode = 112, kAddNode = 113, kRemoveNode = 114, kSetNodeName = 115,
    kGetNavigator = 119, kGetGeoNavigator = 120, kUnloadTextures = 121, kAddFieldReplace = 122,
    kGetQWCollaborate = 125, kUnloadUnusedProto = 131, kGetLastHit = 141,
};

// Evaluates argument i into value; false when there is none.
bool argument(VsBrowserCall& call, int32_t i, VsValue& value)
{
    if (i >= call.count())
        return false;
    call.arguments.at(i)->evaluate(value, call.context);
    return true;
}

// Any value's text; empty for a missing argument.
GString textArgument(VsBrowserCall& call, int32_t i)
{
    GString text;
    VsValue value;
    if (argument(call, i, value))
        value.toText(call.context, text);
    return text;
}

// The node of argument i (held by holder while the caller uses it); null for anything else.
GvNode* nodeArgument(VsBrowserCall& call, int32_t i, VsValue& holder)
{
    return argument(call, i, holder) ? holder.getNode(call.context) : nullptr;
}

// Checks the count against a row; reports the wrong-parameters message when it does not fit.
bool countFits(VsBrowserCall& call, int32_t least, int32_t most)
{
    if (call.count() >= least && call.count() <= most)
        return true;
    call.wrongParameters();
    return false;
}

constexpr int32_t kAny = INT32_MAX;

void setText(VsBrowserCall& call, const GString& text) { call.out.setObject(new VsSFString(text)); }
void setNode(VsBrowserCall& call, GvNode* node) { call.out.setObject(new VsSFNode(node)); }
void setField(VsBrowserCall& call, int32_t typeId, GvField* field)
{
    call.out.setObject(vsMakeWrapper(typeId, field, false));
}

// The calling Script node; null when the call runs for no Script node.
GvScript* callingScript(const VsBrowserCall& call)
{
    auto* host = dynamic_cast<GvScript::Host*>(call.context.script);
    return host != nullptr ? &host->script : nullptr;
}

// The calling Script node's base URL, else the world's.
GString scriptBase(VsBrowserCall& call, VsBrowserWorld& world)
{
    if (GString base = vsCallingScriptBase(call); !base.isEmpty())
        return base;
    return world.worldBaseUrlText();
}

GString fieldText(GvNode* node, const wchar_t* name)
{
    GString text;
    if (const GvField* field = node != nullptr ? node->getFieldByName(name) : nullptr)
        field->toText(text);
    return text;
}

void createFromString(VsBrowserCall& call, VsBrowserWorld& world)
{
    if (!countFits(call, 1, kAny))
        return;
    GString text = textArgument(call, 0);
    bool internal = false;
    // The marker is special only with a second text.
    if (call.count() >= 2 && text.text() != nullptr && std::wcscmp(text.text(), kInternalSceneMarker) == 0) {
        text = textArgument(call, 1);
        internal = true;
    }
    GString description(L"called from ");
    description.append(locationText(call.context).text());
    const GString base = scriptBase(call, world);
    // The text's names resolve in the scope where the calling Script was read.
    const GvScript* script = callingScript(call);
    std::unique_ptr<GvMFNode> nodes =
        world.worldCreateFromString(text.text() != nullptr ? text.text() : L"", base.text(), description.text(),
                                    internal, script != nullptr ? script->nameSpace() : nullptr);
    if (!nodes) {
        call.gatedWarning(L"Browser.createVrmlFromString(%s) failed ", text.text());
        call.out.setNull();
        return;
    }
    setField(call, GvFieldTypeId::MFNode, nodes.release());
}

void addFromString(VsBrowserCall& call, VsBrowserWorld& world)
{
    if (!countFits(call, 1, kAny))
        return;
    const GString text = textArgument(call, 0);
    VsValue holder;
    GvNode* parent = nodeArgument(call, 1, holder);
    if (rtCast<GvGroup>(parent) == nullptr)
        parent = nullptr;
    GvScene* scene = world.worldScene();
    if (scene == nullptr || !scene->addVrmlFromString(text.text() != nullptr ? text.text() : L"",
                                                      call.browser.getReporter(), parent)) {
        call.gatedWarning(L"Browser.addVrmlFromString(%s) failed ", text.text());
        call.out.setNull();
        return;
    }
    call.out.setNumber(1);
}

void createFromUrl(VsBrowserCall& call, VsBrowserWorld& world)
{
    if (!countFits(call, 1, kAny))
        return;
    VsValue value;
    argument(call, 0, value);
    const std::unique_ptr<GvMFString> urls(mfUrlFromValue(value, call.context));
    VsValue holder;
    GvNode* target = nodeArgument(call, 1, holder);
    const GString eventIn = textArgument(call, 2);
    if (world.worldScene() == nullptr || urls->getCount() == 0)
        return;
    const GString base = scriptBase(call, world);
    world.worldCreateFromUrl(*urls, target, eventIn.text(), base.text());
}

void loadUrl(VsBrowserCall& call, VsBrowserWorld& world)
{
    if (!countFits(call, 1, kAny))
        return;
    VsValue value;
    argument(call, 0, value);
    const std::unique_ptr<GvMFString> urls(mfUrlFromValue(value, call.context));
    std::unique_ptr<GvMFString> parameters;
    if (VsValue second; argument(call, 1, second))
        parameters.reset(mfStringFromValue(second, call.context));
    GvNode* script = call.id == kLoadUrlRel ? callingScript(call) : nullptr;
    world.worldLoadUrl(*urls, parameters.get(), script);
}

// replaceWorld, and updateSceneInfo with an argument.
void replaceWorld(VsBrowserCall& call, VsBrowserWorld& world)
{
    VsValue value;
    argument(call, 0, value);
    const std::unique_ptr<GvMFNode> nodes(mfNodeFromValue(value, call.context));
    world.worldReplaceNodes(*nodes);
}

void prefetch(VsBrowserCall& call, VsBrowserWorld& world)
{
    if (!countFits(call, 1, kAny))
        return;
    VsValue value;
    argument(call, 0, value);
    const std::unique_ptr<GvMFNode> nodes(mfNodeFromValue(value, call.context));
    int32_t a = 1;
    int32_t b = 1;
    getIntArg(call.arguments, 1, call.context, a);
    getIntArg(call.arguments, 2, call.context, b);
    call.out.setNumber(world.worldPrefetch(*nodes, a != 0, b != 0));
}

void unloadTextures(VsBrowserCall& call, VsBrowserWorld& world)
{
    if (!countFits(call, 1, kAny))
        return;
    int32_t a = 1;
    int32_t b = 1;
    getIntArg(call.arguments, 0, call.context, a);
    getIntArg(call.arguments, 1, call.context, b);
    call.out.setNumber(world.worldUnloadTextures(a, b) != 0 ? 1 : 0);
}

// getNode, addNode, removeNode and setNodeName: no world counts as a wrong call.
void sceneNodeMethod(VsBrowserCall& call, VsBrowserWorld& world)
{
    GvScene* scene = world.worldScene();
    const int32_t least = call.id == kSetNodeName ? 2 : 1;
    if (scene == nullptr || call.count() < least) {
        call.wrongParameters();
        return;
    }
    if (call.id == kGetNode) {
        const GString name = textArgument(call, 0);
        const GvNameSpace* names = scene->getNameSpace();
        GvNode* node = names != nullptr && name.text() != nullptr ? names->findNodeByText(name.text()) : nullptr;
        if (node != nullptr)
            setNode(call, node);
        else
            call.out.setNull();
        return;
    }
    VsValue holder;
    GvNode* node = nodeArgument(call, 0, holder);
    switch (call.id) {
    case kAddNode:
        call.out.setNumber(node != nullptr && scene->addRootNode(node) ? 1 : 0);
        return;
    case kRemoveNode:
        call.out.setNumber(node != nullptr && scene->removeRootNode(node) ? 1 : 0);
        return;
    default: {
        if (node == nullptr)
            return;
        const GString name = textArgument(call, 1);
        GAtom atom;
        if (GAtom::tryFromText(name.text() != nullptr ? name.text() : L"", atom, scene->nameTable().get()))
            scene->setNodeName(node, atom);
        else
            reportError(scriptReporter(call.context), L"Too many distinct names in this session; \"%s\" not set",
                        name.text());
        const GAtom now = node->getName();
        setText(call, GString(now.text() != nullptr ? now.text() : L""));
        return;
    }
    }
}

void findNode(VsBrowserCall& call, VsBrowserWorld& world)
{
    if (!countFits(call, 1, 1))
        return;
    VsValue holder;
    std::unique_ptr<GvSFPath> path = world.worldFindNode(nodeArgument(call, 0, holder));
    if (!path) {
        call.out.setNull();
        return;
    }
    setField(call, GvFieldTypeId::SFPath, path.release());
}

void routeMethod(VsBrowserCall& call, VsBrowserWorld& world)
{
    const bool adding = call.id == kAddRoute || call.id == kAddRouteInLogoScene;
    if (!countFits(call, 4, call.id == kDeleteRoute ? 4 : kAny))
        return;
    VsValue fromHolder;
    VsValue toHolder;
    GvNode* from = nodeArgument(call, 0, fromHolder);
    const GString eventOut = textArgument(call, 1);
    GvNode* to = nodeArgument(call, 2, toHolder);
    const GString eventIn = textArgument(call, 3);
    bool trace = false;
    GString sceneName(L"LOGO");
    if (call.id == kAddRoute)
        getBoolArg(call.arguments, 4, call.context, trace);
    else if ((call.id == kAddRouteInLogoScene && call.count() == 5) ||
             (call.id == kDeleteRouteFromLogoScene && call.count() >= 5))
        sceneName = textArgument(call, 4);
    if (from == nullptr || to == nullptr || eventOut.text() == nullptr || eventIn.text() == nullptr)
        return;
    switch (call.id) {
    case kAddRoute:
        world.worldAddRoute(from, eventOut.text(), to, eventIn.text(), trace);
        break;
    case kDeleteRoute:
        world.worldDeleteRoute(from, eventOut.text(), to, eventIn.text());
        break;
    default:
        if (adding)
            world.worldAddRouteInScene(from, eventOut.text(), to, eventIn.text(), false, sceneName.text());
        else
            world.worldDeleteRouteInScene(from, eventOut.text(), to, eventIn.text(), sceneName.text());
        break;
    }
}

// The value argument of addFieldReplace as a field of typeId: a wrapper as it is, anything else through
// a new wrapper of the type. Null (with the mismatch message) when the type still differs.
GvField* fieldValueArgument(VsBrowserCall& call, int32_t i, int32_t typeId, const GString& name,
                            VsValue& holder, bool report)
{
    argument(call, i, holder);
    VsField* wrapper = holder.wrapper();
    if (wrapper == nullptr) {
        VsValue ignored;
        VsValue made;
        made.setObject(VsField::create(typeId));
        if (VsField* fresh = made.wrapper()) {
            fresh->assign(ignored, holder, call.context);
            holder = made;
            wrapper = fresh;
        }
    }
    GvField* field = wrapper != nullptr ? wrapper->field(call.context) : nullptr;
    if (field == nullptr || field->getTypeId() != typeId) {
        if (report)
            reportError(scriptReporter(call.context), L"type mismatch for member %s in %s ", name.text(),
                        locationText(call.context).text());
        return nullptr;
    }
    return field;
}

void addFieldReplace(VsBrowserCall& call, VsBrowserWorld& world)
{
    double time = 0.0;
    VsValue targetHolder;
    GString name;
    if (call.count() < 3 || !getDoubleArg(call.arguments, 0, call.context, time)) {
        call.wrongParameters();
        return;
    }
    GvField* targetField = getSFNodeArg(call.arguments, 1, call.context, targetHolder);
    if (targetField == nullptr || !getStringArg(call.arguments, 2, call.context, name)) {
        call.wrongParameters();
        return;
    }
    GvNode* target = static_cast<GvSFNode*>(targetField)->getValue();
    if (target == nullptr) {
        reportError(scriptReporter(call.context), L"bad node for member %s in %s ", name.text(),
                    locationText(call.context).text());
        return;
    }
    GvFieldTable* table = target->getFieldTable();
    const int32_t index = table != nullptr ? table->findEventIn(name.text(), true) : -1;
    GvField* current = index >= 0 ? target->getField(index) : nullptr;
    if (current == nullptr) {
        reportError(scriptReporter(call.context), L"Node %s has no eventIn %s in %s", target->typeName(),
                    name.text(), locationText(call.context).text());
        return;
    }
    const int32_t typeId = current->getTypeId();
    VsValue valueHolder;
    GvField* value = fieldValueArgument(call, 3, typeId, name, valueHolder, true);
    if (value == nullptr)
        return;
    GvScene* scene = world.worldScene();
    if (scene == nullptr)
        return;

    const GvNodeHandle made(new GvUpdateCommand(GvUpdateCommand::kSetField, time));
    auto& command = static_cast<GvUpdateCommand&>(*made);
    command.node.setValue(target);
    command.setTarget(index, table->getEntry(index), value->clone());
    if (call.count() >= 5) {
        VsValue secondHolder;
        GvField* second = fieldValueArgument(call, 4, typeId, name, secondHolder, false);
        double duration = 1.0;
        getDoubleArg(call.arguments, 5, call.context, duration);
        if (second != nullptr) {
            command.command = GvUpdateCommand::kInterpolate;
            command.setRange(value->clone(), second->clone(), duration);
        }
    }
    scene->updates.append(&command);
    setNode(call, &command);
}

void computeRayHit(VsBrowserCall& call, VsBrowserWorld& world)
{
    if (!countFits(call, 2, 4))
        return;
    float from[3] = {0, 0, 0};
    float to[3] = {0, 0, 0};
    if (!getVec3Arg(call.arguments, 0, call.context, from) || !getVec3Arg(call.arguments, 1, call.context, to)) {
        call.wrongParameters();
        return;
    }
    VsValue holder;
    GvNode* root = nodeArgument(call, 2, holder);
    int32_t mode = 0;
    getIntArg(call.arguments, 3, call.context, mode);
    const Point3<float> start{from[0], from[1], from[2]};
    const Point3<float> through{to[0], to[1], to[2]};
    if (mode == 0) {
        const GvNodeHandle hit = world.worldRayHit(start, through, root);
        if (hit)
            setNode(call, hit.get());
        else
            call.out.setNull();
        return;
    }
    if (mode != 1) {
        call.wrongParameters();
        return;
    }
    auto hits = std::make_unique<GvMFNode>();
    if (!world.worldAllRayHits(start, through, root, *hits) || hits->getCount() == 0) {
        call.out.setNull();
        return;
    }
    setField(call, GvFieldTypeId::MFNode, hits.release());
}

bool vec2Argument(VsBrowserCall& call, int32_t i, Point3<float>& out)
{
    VsValue holder;
    GvField* field =
        fieldArg(call.arguments, i, call.context, GvFieldTypeId::SFVec2f, L"SFVec2f expected", holder);
    if (field == nullptr)
        return false;
    const Point2d<float>& p = static_cast<GvSFVec2f*>(field)->getValue();
    out = Point3<float>{p.x, p.y, 0.0f};
    return true;
}

void mouseSelect(VsBrowserCall& call, VsBrowserWorld& world)
{
    if (!countFits(call, 1, 1))
        return;
    Point3<float> position{0, 0, 0};
    if (!vec2Argument(call, 0, position)) {
        call.wrongParameters();
        return;
    }
    const GvNodeHandle hit = world.worldPickAt(position.x, position.y);
    if (hit)
        setNode(call, hit.get());
    else
        call.out.setNull();
}

void rectangleSelect(VsBrowserCall& call, VsBrowserWorld& world)
{
    if (!countFits(call, 2, kAny))
        return;
    Point3<float> first{0, 0, 0};
    Point3<float> second{0, 0, 0};
    call.out.setNull();
    if (!vec2Argument(call, 0, first) || !vec2Argument(call, 1, second))
        return;
    auto found = std::make_unique<GvMFNode>();
    if (world.worldPickArea(first, second, *found) && found->getCount() > 0)
        setField(call, GvFieldTypeId::MFNode, found.release());
}

// The placement of argument i: a path's accumulated transform (for an obstacle that is no geometry node
// without the path's last node), a matrix as it is, the identity for any other field or none. False for a
// present argument that is no field object.
bool placementArgument(VsBrowserCall& call, int32_t i, const GvNode* obstacle, Matrix& out)
{
    out.setIdentity();
    VsValue value;
    if (!argument(call, i, value))
        return true;
    VsField* wrapper = value.wrapper();
    if (wrapper == nullptr)
        return false;
    GvField* field = wrapper->field(call.context);
    if (const auto* matrix = rtCast<GvSFMatrix>(field)) {
        out = matrix->getValue();
    } else if (const auto* path = rtCast<GvSFPath>(field)) {
        const GvPath& nodes = path->getValue();
        const bool whole = obstacle == nullptr || rtCast<GvGeometryNode>(obstacle) != nullptr;
        nodes.getMatrixBetween(out, nodes.getCount() - (whole ? 1 : 2), nodes.getStartIndex() + 1);
    }
    return true;
}

void computeCollision(VsBrowserCall& call, VsBrowserWorld& world)
{
    if (!countFits(call, 1, kAny))
        return;
    call.out.setNull();
    VsValue moving;
    VsValue obstacle;
    GvNode* movingNode = nodeArgument(call, 0, moving);
    if (movingNode == nullptr)
        return;
    GvNode* obstacleNode = nodeArgument(call, 2, obstacle);
    Matrix placement;
    Matrix obstacleMatrix;
    if (!placementArgument(call, 1, nullptr, placement) || !placementArgument(call, 3, obstacleNode, obstacleMatrix))
        return;
    const GvNodeHandle hit = world.worldCollision(movingNode, placement, obstacleNode, obstacleMatrix);
    if (hit)
        setNode(call, hit.get());
}

void transformPoint(VsBrowserCall& call, VsBrowserWorld& world)
{
    VsValue holder;
    GvField* field = getSFVec3fArg(call.arguments, call.context, holder);
    if (field == nullptr) {
        call.wrongParameters();
        return;
    }
    const wchar_t* name = call.name.text();
    int32_t which = 3;
    if (name[0] == L's')
        which = 0;
    else if (name[0] == L'c')
        which = 2;
    else if (std::wcslen(name) > 6 && name[6] == L's')
        which = 1;
    Matrix matrix;
    world.worldViewMatrix(which, matrix);
    const Point3<float>& p = static_cast<GvSFVec3f*>(field)->getValue();
    // Points are row vectors: (x, y, z, 1) times the matrix.
    const float in[4] = {p.x, p.y, p.z, 1.0f};
    float w[4] = {0, 0, 0, 0};
    for (int32_t column = 0; column < 4; ++column)
        for (int32_t row = 0; row < 4; ++row)
            w[column] += in[row] * matrix.m[row][column];
    Point4<float> result;
    result.set(w[0], w[1], w[2], w[3]);
    if (result.w != 0.0f && result.w != 1.0f) {
        result.x /= result.w;
        result.y /= result.w;
        result.z /= result.w;
    }
    if (which == 3) {
        result.x = -result.x;
        result.y = -result.y;
    }
    auto* point = new GvSFVec3f;
    point->setValue(Point3<float>{result.x, result.y, result.z});
    setField(call, GvFieldTypeId::SFVec3f, point);
}

}  // namespace

GString vsCallingScriptBase(const VsBrowserCall& call)
{
    const GvScript* script = callingScript(call);
    return script != nullptr ? script->getBaseUrl() : GString();
}

bool callBrowserWorldMethod(VsBrowserCall& call)
{
    VsBrowserWorld* found = vsBrowserWorld(call.browser);
    switch (call.id) {
    case kGetName: case kGetVersion: case kGetWorldUrl: case kGetWorldBaseUrl: case kGetBaseUrl:
    case kCreateVrmlFromString: case kCreateX3DFromString: case kAddVrmlFromString: case kCreateVrmlFromUrl:
    case kCreateX3DFromUrl: case kLoadUrl: case kLoadUrlRel: case kAddRoute: case kAddRouteInLogoScene:
    case kDeleteRoute: case kDeleteRouteFromLogoScene: case kReplaceWorld: case kUpdateSceneInfo:
    case kComputeRayHit: case kMouseSelect: case kRectangleSelect: case kComputeCollision: case kPrefetch:
    case kGetWorld: case kGetScript: case kScreen2World: case kWorld2Screen: case kCam2World: case kWorld2Cam:
    case kFindNode: case kGetNode: case kAddNode: case kRemoveNode: case kSetNodeName: case kGetNavigator:
    case kGetGeoNavigator: case kUnloadTextures: case kAddFieldReplace: case kGetQWCollaborate:
    case kUnloadUnusedProto: case kGetLastHit:
        break;
    default:
        return false;
    }
    // A browser without world services has none of these methods.
    if (found == nullptr) {
        call.notImplemented();
        return true;
    }
    VsBrowserWorld& world = *found;
    switch (call.id) {
    case kGetName:
    case kGetVersion:
        setText(call, fieldText(world.worldBrowserNode(), call.id == kGetName ? L"name" : L"version"));
        break;
    case kGetWorldUrl:
        setText(call, call.browser.getWorldUrl());
        break;
    case kGetWorldBaseUrl:
        setText(call, world.worldBaseUrlText());
        break;
    case kGetBaseUrl: {
        const GvScript* script = callingScript(call);
        setText(call, script != nullptr ? script->getBaseUrl() : GString(L""));
        break;
    }
    case kGetWorld:
        setNode(call, world.worldScene());
        break;
    case kGetScript:
        setNode(call, callingScript(call));
        break;
    case kCreateVrmlFromString:
    case kCreateX3DFromString:
        createFromString(call, world);
        break;
    case kAddVrmlFromString:
        addFromString(call, world);
        break;
    case kCreateVrmlFromUrl:
    case kCreateX3DFromUrl:
        createFromUrl(call, world);
        break;
    case kLoadUrl:
    case kLoadUrlRel:
        loadUrl(call, world);
        break;
    case kReplaceWorld:
        if (countFits(call, 1, 1))
            replaceWorld(call, world);
        break;
    case kUpdateSceneInfo:
        if (call.count() >= 1)
            replaceWorld(call, world);
        world.worldRebuildSceneInfo();
        break;
    case kPrefetch:
        prefetch(call, world);
        break;
    case kUnloadUnusedProto:
        world.worldUnloadUnusedProtos();
        break;
    case kUnloadTextures:
        unloadTextures(call, world);
        break;
    case kGetNode:
    case kAddNode:
    case kRemoveNode:
    case kSetNodeName:
        sceneNodeMethod(call, world);
        break;
    case kFindNode:
        findNode(call, world);
        break;
    case kAddRoute:
    case kDeleteRoute:
    case kAddRouteInLogoScene:
    case kDeleteRouteFromLogoScene:
        routeMethod(call, world);
        break;
    case kAddFieldReplace:
        addFieldReplace(call, world);
        break;
    case kGetNavigator:
    case kGetGeoNavigator:
        setNode(call, world.worldNavigator(call.id == kGetGeoNavigator));
        break;
    case kGetQWCollaborate: {
        // The world's collaboration node once it has ticked; a wrapper holding none before.
        GvCollaborationHost* host = world.collaborationHost();
        setNode(call, host != nullptr ? host->collaborationNode() : nullptr);
        break;
    }
    case kComputeRayHit:
        computeRayHit(call, world);
        break;
    case kMouseSelect:
        mouseSelect(call, world);
        break;
    case kRectangleSelect:
        rectangleSelect(call, world);
        break;
    case kComputeCollision:
        computeCollision(call, world);
        break;
    case kGetLastHit:
        setNode(call, world.worldLastHit().get());
        break;
    default:
        transformPoint(call, world);
        break;
    }
    return true;
}
