#include "core/GViewpointBinding.h"

#include <cmath>
#include <cwchar>

#include "base/GBoolText.h"
#include "base/GNumericLocaleGuard.h"
#include "base/Matrix.h"
#include "base/Rotation.h"
#include "core/GBindingHost.h"
#include "traversal/GCamera.h"
#include "traversal/GvSceneInfo.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNode.h"
#include "vrml/GvScene.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvTimeFields.h"

namespace {

using Kind = GvSceneInfoNode::Kind;

// The outputs every bindable node carries; a node without them is bound all the same.
void setIsBound(GvNode& node, bool bound)
{
    if (auto* field = rtCast<GvSFBool>(node.getFieldByName(L"isBound")))
        field->setValue(bound);
}

void setBindTime(GvNode& node, double time)
{
    if (auto* field = rtCast<GvSFTime>(node.getFieldByName(L"bindTime")))
        field->setValue(time);
}

const GString* descriptionOf(const GvNode& node)
{
    const auto* field = rtCast<GvSFString>(node.getFieldByName(L"description"));
    return field != nullptr ? &field->getValue() : nullptr;
}

bool hasDescription(const GvNode& node)
{
    const GString* description = descriptionOf(node);
    return description != nullptr && !description->isEmpty();
}

// "jump" defaults to TRUE.
bool jumps(const GvNode& node)
{
    const auto* field = rtCast<GvSFBool>(node.getFieldByName(L"jump"));
    return field == nullptr || field->getValue() != 0;
}

// Sets a field of a node just made by the browser from its text form.
void setFieldText(GvNode& node, const wchar_t* name, const GString& text)
{
    if (GvField* field = node.getFieldByName(name))
        field->fromText(text.text());
}

GString floatsText(std::initializer_list<double> values)
{
    GString text;
    GString number;
    for (double value : values) {
        number.format(L"%.9g", value);
        if (!text.isEmpty())
            text.appendChar(L' ');
        text.appendString(number);
    }
    return text;
}

// The word that follows key in text (up to white space), or null when text does not hold key.
bool valueAfter(const wchar_t* text, const wchar_t* key, GString& value)
{
    const wchar_t* at = std::wcsstr(text, key);
    if (at == nullptr)
        return false;
    at += std::wcslen(key);
    const wchar_t* end = at;
    while (*end != 0 && *end != L' ' && *end != L'\t' && *end != L'\r' && *end != L'\n')
        ++end;
    value.assignChars(at, static_cast<int32_t>(end - at));
    return true;
}

}  // namespace

bool isBindableOfKind(const GvNode* node, Kind kind)
{
    const auto* member = dynamic_cast<const GvSceneInfoNode*>(node);
    return member != nullptr && member->sceneInfoKind() == kind;
}

GViewpointBinding::GViewpointBinding(GBindingHost& host, const GBindingFields& fields) : host_(host)
{
    if (fields.viewpoints != nullptr)
        viewpoints_ = fields.viewpoints;
    viewpoint.useFields(fields.boundViewpoint, fields.boundViewpointStack);
    navigationInfo.useFields(fields.boundNavigationInfo, fields.boundNavigationInfoStack);
    fog.useFields(fields.boundFog, fields.boundFogStack);
    background.useFields(fields.boundBackground, fields.boundBackgroundStack);
    cameraNode.useFields(fields.boundCameraNode, fields.cameraNodeStack);
}

GBindableGroup* GViewpointBinding::groupOf(Kind kind)
{
    switch (kind) {
    case Kind::kViewpoint: return &viewpoint;
    case Kind::kNavigationInfo: return &navigationInfo;
    case Kind::kFog: return &fog;
    case Kind::kBackground: return &background;
    case Kind::kCamera: return &cameraNode;
    default: return nullptr;
    }
}

void GViewpointBinding::bindViewpoint(GvNode* node)
{
    const GvNodeHandle hold(node);
    host_.clearPointTarget();
    // Held: the isBound event may run routes that bind again and let go of the old node.
    if (const GvNodeHandle old(viewpoint.bound().getValue()); old.get() != nullptr) {
        setIsBound(*old.get(), false);
        setBindTime(*old.get(), host_.browserTime());
    }
    viewpointChanged = false;
    matrixPair.reset();
    viewpoint.path.clear();
    viewpoint.bound().setValue(node);

    if (node == nullptr) {
        // The viewpoint matrix is now the identity: the view stays where it is in world space.
        GCamera& navigation = host_.navigationCamera();
        const GCamera& world = host_.camera();
        navigation.eye = world.eye;
        navigation.target = world.target;
        navigation.rotationCenter = world.rotationCenter;
        navigation.up = world.up;
        navigation.windowWidth = world.windowWidth;
        navigation.windowHeight = world.windowHeight;
        scaleNavigationInfo();
        return;
    }

    viewpoint.stack().remove(node);
    GvPath path;
    if (host_.findPath(*node, path)) {
        viewpoint.path.assign(path);
        Matrix matrix;
        if (viewpoint.path.accumulatedMatrix(matrix))
            matrixPair.set(matrix);
    }
    setIsBound(*node, true);
    setBindTime(*node, host_.browserTime());
    if (!host_.freshWorld() && hasDescription(*node)) {
        GString text(L"Viewpoint:");
        text.appendString(*descriptionOf(*node));
        host_.siteStatusText(text);
    }
    scaleNavigationInfo();
    worldBoxStale = 1;
}

void GViewpointBinding::setBindViewpoint(GvNode* node, bool flag)
{
    if (node == nullptr)
        return;
    GvNodeHandle target;
    if (!flag) {
        if (viewpoint.bound().getValue() != node) {
            viewpoint.stack().remove(node);
            return;
        }
        const int32_t count = viewpoint.stack().getCount();
        if (count == 0) {
            bindViewpoint(nullptr);
            return;
        }
        target.set(viewpoint.stack().get1Value(count - 1));
    } else {
        target.set(node);
    }
    if (target.get() == nullptr)
        return;

    host_.siteViewChanging();
    if (flag && viewpoint.bound().getValue() != nullptr)
        viewpoint.stack().append(viewpoint.bound().getValue());

    if (!jumps(*target.get()) && host_.viewpointAnimation()) {
        GvPath path;
        if (host_.findPath(*target.get(), path)) {
            viewpointIndex = viewpointListIndex(target.get());
            host_.animateToViewpoint(*target.get(), &path, nullptr, tourActive);
            viewpointChanged = false;
            return;
        }
    }
    viewpointIndex = viewpointListIndex(target.get());
    bindViewpoint(target.get());
    viewpointChanged = true;
    host_.requestRedraw();
}

void GViewpointBinding::bindNavigationInfo(GvNode* node)
{
    const GvNodeHandle hold(node);
    if (GvNode* old = navigationInfo.bound().getValue())
        setIsBound(*old, false);
    navigationInfo.path.clear();
    navigationInfo.bound().setValue(node);
    if (node == nullptr)
        return;
    navigationInfo.stack().remove(node);
    host_.applyBindable(Kind::kNavigationInfo, *node);
    navigationInfoChanged = false;
    setIsBound(*node, true);
    scaleNavigationInfo();
}

void GViewpointBinding::bindFog(GvNode* node)
{
    const GvNodeHandle hold(node);
    if (GvNode* old = fog.bound().getValue())
        setIsBound(*old, false);
    fog.path.clear();
    fog.bound().setValue(node);
    fogChanged = true;
    if (node == nullptr) {
        host_.fogOff();
        return;
    }
    fog.stack().remove(node);
    host_.applyBindable(Kind::kFog, *node);
    fogChanged = false;
    setIsBound(*node, true);
}

void GViewpointBinding::bindBackground(GvNode* node)
{
    const GvNodeHandle hold(node);
    if (GvNode* old = background.bound().getValue()) {
        setIsBound(*old, false);
        host_.resetBackgroundState();
    }
    background.path.clear();
    background.bound().setValue(node);
    backgroundChanged = false;
    if (node == nullptr)
        return;
    background.stack().remove(node);
    if (GvPath path; host_.findPath(*node, path))
        background.path.assign(path);
    host_.applyBindable(Kind::kBackground, *node);
    setIsBound(*node, true);
    backgroundChanged = false;
}

void GViewpointBinding::bindCameraNode(GvNode* node)
{
    const GvNodeHandle hold(node);
    // A Camera is of the viewpoint family: bindTime follows each of its isBound events. Held: the isBound
    // event may run routes that bind again and let go of the old node.
    if (const GvNodeHandle old(cameraNode.bound().getValue()); old.get() != nullptr) {
        setIsBound(*old.get(), false);
        setBindTime(*old.get(), host_.browserTime());
    }
    cameraNode.bound().setValue(node);
    cameraNodeChanged = true;
    if (node == nullptr) {
        host_.setCameraNodeDrives(false);
        return;
    }
    cameraNode.stack().remove(node);
    host_.applyBindable(Kind::kCamera, *node);
    cameraNodeChanged = false;
    setIsBound(*node, true);
    setBindTime(*node, host_.browserTime());
    host_.setCameraNodeDrives(true);
}

void GViewpointBinding::bindOfKind(Kind kind, GvNode* node)
{
    switch (kind) {
    case Kind::kNavigationInfo: bindNavigationInfo(node); break;
    case Kind::kFog: bindFog(node); break;
    case Kind::kBackground: bindBackground(node); break;
    case Kind::kCamera: bindCameraNode(node); break;
    default: break;
    }
}

void GViewpointBinding::setBindOfKind(Kind kind, GvNode* node, bool flag)
{
    GBindableGroup* group = groupOf(kind);
    if (node == nullptr || group == nullptr)
        return;
    if (!flag) {
        if (group->bound().getValue() != node) {
            group->stack().remove(node);
            return;
        }
        const int32_t count = group->stack().getCount();
        // The top of the stack stays held while it moves from the stack to the bound field.
        const GvNodeHandle top(count > 0 ? group->stack().get1Value(count - 1) : nullptr);
        bindOfKind(kind, top.get());
    } else {
        if (GvNode* bound = group->bound().getValue())
            group->stack().append(bound);
        bindOfKind(kind, node);
        if (kind == Kind::kNavigationInfo)
            navigationInfoChanged = true;
    }
    if (kind != Kind::kNavigationInfo || flag)
        host_.requestRedraw();
}

void GViewpointBinding::setBindNavigationInfo(GvNode* node, bool flag)
{
    setBindOfKind(Kind::kNavigationInfo, node, flag);
}

void GViewpointBinding::setBindFog(GvNode* node, bool flag)
{
    setBindOfKind(Kind::kFog, node, flag);
}

void GViewpointBinding::setBindBackground(GvNode* node, bool flag)
{
    setBindOfKind(Kind::kBackground, node, flag);
}

void GViewpointBinding::setBindCameraNode(GvNode* node, bool flag)
{
    setBindOfKind(Kind::kCamera, node, flag);
}

bool GViewpointBinding::setBind(GvNode* node, bool flag)
{
    const auto* member = dynamic_cast<const GvSceneInfoNode*>(node);
    if (member == nullptr)
        return false;
    const Kind kind = member->sceneInfoKind();
    if (kind == Kind::kViewpoint) {
        setBindViewpoint(node, flag);
        return true;
    }
    if (groupOf(kind) == nullptr)
        return false;
    setBindOfKind(kind, node, flag);
    return true;
}

int32_t GViewpointBinding::setViewpoint(GvNode* node, const Matrix* matrix, bool animate)
{
    if (node == nullptr)
        return 0;
    const GvNodeHandle hold(node);
    host_.navigationViewpointChanged();
    if (animate) {
        GvPath path;
        if (host_.findPath(*node, path))
            return host_.animateToViewpoint(*node, &path, nullptr, tourActive);
        return host_.animateToViewpoint(*node, nullptr, matrix, tourActive);
    }

    GCamera& navigation = host_.navigationCamera();
    if (!isBindableOfKind(node, Kind::kViewpoint)) {
        if (viewpoint.bound().getValue() != nullptr)
            bindViewpoint(nullptr);
        host_.camera() = navigation;
        return -1;
    }
    if (viewpoint.bound().getValue() != node)
        bindViewpoint(node);
    const BBox& worldBox = host_.worldBox();
    host_.applyViewpoint(*node, navigation, worldBox, avatarNearDistance,
                         host_.visibilityFactor() * visibilityLimit);
    if (navigation.explicitProjectionSet && host_.projectsToGLClipSpace())
        navigation.explicitProjectionGL = true;
    host_.setNavigationRotationCenter(navigation.rotationCenterSet, navigation.rotationCenter);
    if (!worldBox.isEmpty())
        navigation.setWorldBox(worldBox);
    navigation.defaultUp = Point3<float>{0.0f, 1.0f, 0.0f};
    navigation.invalidate();
    host_.camera() = navigation;
    return 0;
}

int32_t GViewpointBinding::setViewpointByText(const wchar_t* text, bool animate)
{
    if (text == nullptr || text[0] == 0)
        return 0;
    if (GvSceneInfo* info = host_.sceneInfo(false)) {
        const int32_t count = static_cast<int32_t>(info->viewpoints.size());
        for (int32_t i = 0; i < count; ++i) {
            GvNode* node = info->viewpoints[static_cast<size_t>(i)].get();
            if (node == nullptr)
                continue;
            bool match = node->getName().equalsText(text);
            if (!match && isBindableOfKind(node, Kind::kViewpoint)) {
                const GString* description = descriptionOf(*node);
                match = description != nullptr && description->equalsText(text);
            }
            if (match) {
                viewpointIndex = i;
                checkViewpointIndex();
                const Matrix matrix = info->viewpointMatrices[static_cast<size_t>(i)];
                setViewpoint(node, &matrix, animate);
                return 1;
            }
        }
    }

    static constexpr wchar_t kPosition[] = L"position=";
    if (std::wcsncmp(text, kPosition, std::wcslen(kPosition)) != 0)
        return 0;
    Point3<float> position{};
    Rotation orientation{0.0f, 0.0f, 1.0f, 0.0f};
    {
        const GNumericLocaleGuard numbers;
        // The text may come from a world's script: numbers that would make the camera non-finite are refused.
        if (std::swscanf(text + std::wcslen(kPosition), L"%f %f %f", &position.x, &position.y, &position.z) != 3 ||
            !std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z))
            return 0;
        if (const wchar_t* at = std::wcsstr(text, L"orientation=")) {
            Rotation read;
            if (read.fromText(at + std::wcslen(L"orientation=")) && std::isfinite(read.x) &&
                std::isfinite(read.y) && std::isfinite(read.z) && std::isfinite(read.angle))
                orientation = read;
        }
    }
    GString value;
    if (valueAfter(text, L"animate=", value) && parseBoolText(value.text()))
        animate = true;
    host_.setViewpointPose(position, orientation,
                           (animate ? GBindingHost::kPoseAnimate : 0) | GBindingHost::kPoseUnbindFirst);
    return 1;
}

int32_t GViewpointBinding::addUserViewpoint(const wchar_t* name, bool asViewVolume)
{
    GvSceneInfo* info = host_.sceneInfo(true);
    const GvNodeHandle node(host_.createViewpointNode(asViewVolume));
    if (info == nullptr || node.get() == nullptr)
        return 0;
    const GCamera& camera = host_.camera();
    const int32_t oldCount = static_cast<int32_t>(info->viewpoints.size());

    GString text;
    if (name != nullptr)
        text = name;
    else
        text.formatMax(60, L"UserViewpoint:%d", oldCount + 1);

    const Rotation orientation = computeLookAtOrientation(camera.eye, camera.target, camera.up);
    GvNode& target = *node.get();
    if (asViewVolume) {
        static constexpr const wchar_t* kAspectModes[] = {L"FIT", L"FITX", L"FITY", L"STRETCH"};
        if (camera.fitMode >= 0 && camera.fitMode <= 3)
            setFieldText(target, L"aspectMode", kAspectModes[camera.fitMode]);
        setFieldText(target, L"perspective", camera.perspective ? L"TRUE" : L"FALSE");
        setFieldText(target, L"eyeDistance", floatsText({camera.eyeDistance}));
        setFieldText(target, L"eyeVertDistance", floatsText({camera.eyeVertDistance}));
        setFieldText(target, L"focalDistance", floatsText({(camera.eye - camera.target).length()}));
        setFieldText(target, L"size", floatsText({camera.windowWidth, camera.windowHeight}));
        if (camera.rotationCenterSet) {
            const Point3<float>& c = camera.rotationCenter;
            setFieldText(target, L"centerOfRotation", floatsText({c.x, c.y, c.z}));
        }
        if (camera.explicitProjectionSet) {
            const float(&m)[4][4] = camera.explicitProjection.m;
            setFieldText(target, L"projectionMatrix",
                         floatsText({m[0][0], m[0][1], m[0][2], m[0][3], m[1][0], m[1][1], m[1][2], m[1][3],
                                     m[2][0], m[2][1], m[2][2], m[2][3], m[3][0], m[3][1], m[3][2], m[3][3]}));
        }
    }
    setFieldText(target, L"position", floatsText({camera.eye.x, camera.eye.y, camera.eye.z}));
    setFieldText(target, L"orientation",
                 floatsText({orientation.x, orientation.y, orientation.z, orientation.angle}));
    setFieldText(target, L"fieldOfView", floatsText({static_cast<float>(camera.getFieldOfView())}));
    GvScene* scene = host_.scene();
    if (scene != nullptr && scene->x3d.getValue() != 0 && camera.rotationCenterSet) {
        const Point3<float>& c = camera.rotationCenter;
        setFieldText(target, L"centerOfRotation", floatsText({c.x, c.y, c.z}));
    }
    // Names from scripts and automation go to the session's name table like names read from a world.
    GAtom atom;
    if (GAtom::tryFromText(text.text(), atom, scene != nullptr ? scene->nameTable().get() : nullptr))
        target.setName(atom);
    if (auto* description = rtCast<GvSFString>(target.getFieldByName(L"description")))
        description->setValue(text);

    viewpointIndex = oldCount;
    checkViewpointIndex();
    info->viewpoints.emplace_back(node.get());
    info->viewpointMatrices.emplace_back();
    info->viewpointPaths.emplace_back();
    viewpoints().append(node.get());
    if (scene != nullptr)
        scene->addRootNode(node.get());
    return 1;
}

int32_t GViewpointBinding::viewpointListCount()
{
    const GvSceneInfo* info = host_.sceneInfo(false);
    return info != nullptr ? static_cast<int32_t>(info->viewpoints.size()) : 0;
}

int32_t GViewpointBinding::viewpointListIndex(const GvNode* node)
{
    const GvSceneInfo* info = host_.sceneInfo(false);
    if (info == nullptr || node == nullptr)
        return -1;
    for (size_t i = 0; i < info->viewpoints.size(); ++i) {
        if (info->viewpoints[i].get() == node)
            return static_cast<int32_t>(i);
    }
    return -1;
}

bool GViewpointBinding::isViewpointStop(int32_t index)
{
    const GvSceneInfo* info = host_.sceneInfo(false);
    if (info == nullptr || index < 0 || index >= static_cast<int32_t>(info->viewpoints.size()))
        return false;
    const auto at = static_cast<size_t>(index);
    const GvNode* node = info->viewpoints[at].get();
    // The list's own reference does not count: a node that only the list holds has left the world.
    if (node == nullptr || node->refCount() < 2)
        return false;
    if (isBindableOfKind(node, Kind::kViewpoint) && !hasDescription(*node))
        return false;
    if (at >= info->viewpointPaths.size())
        return true;
    const GvPath& path = info->viewpointPaths[at];
    return path.getStartIndex() < 1 && !path.isHiddenBySwitch();
}

int32_t GViewpointBinding::checkViewpointIndex()
{
    if (viewpointIndex >= 0 && viewpointIndex < viewpointListCount())
        return 1;
    viewpointIndex = 0;
    return 0;
}

int32_t GViewpointBinding::setViewpointAtIndex(bool animate)
{
    GvSceneInfo* info = host_.sceneInfo(false);
    const auto at = static_cast<size_t>(viewpointIndex);
    // Copies: setViewpoint may change the list (through the world's reaction to the binding).
    const GvNodeHandle node(info->viewpoints[at]);
    const Matrix matrix = at < info->viewpointMatrices.size() ? info->viewpointMatrices[at] : Matrix();
    return setViewpoint(node.get(), &matrix, animate) >= 0 ? 1 : 0;
}

int32_t GViewpointBinding::bindViewpointAtIndex(bool animate)
{
    if (viewpointIndex < 0 || viewpointIndex >= viewpointListCount()) {
        viewpointIndex = 0;
        return 0;
    }
    return setViewpointAtIndex(animate);
}

int32_t GViewpointBinding::nextViewpoint(bool animate)
{
    const int32_t count = viewpointListCount();
    if (count == 0)
        return 0;
    if (viewpointIndex < 0) {
        viewpointIndex = 0;
    } else {
        ++viewpointIndex;
    }
    while (viewpointIndex < count && !isViewpointStop(viewpointIndex))
        ++viewpointIndex;
    if (viewpointIndex >= count && tourStopCount < 0) {
        viewpointIndex = 0;
        while (viewpointIndex < count && !isViewpointStop(viewpointIndex))
            ++viewpointIndex;
    }
    if (viewpointIndex >= count) {
        viewpointIndex = 0;
        return 0;
    }
    return setViewpointAtIndex(animate);
}

int32_t GViewpointBinding::previousViewpoint(bool animate)
{
    const int32_t count = viewpointListCount();
    if (count == 0)
        return 0;
    viewpointIndex = viewpointIndex <= 0 || viewpointIndex > count ? count - 1 : viewpointIndex - 1;
    while (viewpointIndex >= 0 && !isViewpointStop(viewpointIndex))
        --viewpointIndex;
    if (viewpointIndex < 0 && tourStopCount < 0) {
        viewpointIndex = count - 1;
        while (viewpointIndex >= 0 && !isViewpointStop(viewpointIndex))
            --viewpointIndex;
    }
    if (viewpointIndex < 0) {
        viewpointIndex = 0;
        return 0;
    }
    return setViewpointAtIndex(animate);
}

void GViewpointBinding::startTour()
{
    const int32_t count = viewpointListCount();
    viewpointIndex = 0;
    tourActive = true;
    tourStopCount = 0;
    for (int32_t i = 0; i < count; ++i)
        tourStopCount += isViewpointStop(i) ? 1 : 0;
    while (viewpointIndex < tourStopCount && !isViewpointStop(viewpointIndex))
        ++viewpointIndex;
    if (viewpointIndex >= 0)
        bindViewpointAtIndex(true);
    host_.setAnimatingCamera(true);
}

void GViewpointBinding::viewpointAnimationEnded()
{
    if (tourActive && viewpointIndex < tourStopCount)
        nextViewpoint(true);
}

void GViewpointBinding::stopTour()
{
    tourActive = false;
    tourStopCount = -1;
}

void GViewpointBinding::boundNodeChanged(GvNode* node)
{
    if (node == nullptr)
        return;
    if (node == viewpoint.bound().getValue())
        viewpointChanged = true;
    if (node == background.bound().getValue())
        backgroundChanged = true;
    if (node == fog.bound().getValue())
        fogChanged = true;
    if (node == navigationInfo.bound().getValue())
        navigationInfoChanged = true;
}

void GViewpointBinding::scaleNavigationInfo()
{
    if (matrixPair.viewpointMatrixIdentity) {
        visibilityLimit = visibilityLimitLocal;
        collisionDistance = collisionDistanceLocal;
        avatarHeight = avatarHeightLocal;
        stepHeight = stepHeightLocal;
        avatarNearDistance = avatarNearDistanceLocal;
        gravityDirection = gravityDirectionLocal;
    } else {
        const Matrix& matrix = matrixPair.viewpointMatrix;
        const auto scaled = [&matrix](float length) {
            Point3<float> out;
            matrix.transformVector(Point3<float>{length, 0.0f, 0.0f}, out);
            return out.length();
        };
        visibilityLimit = scaled(visibilityLimitLocal);
        collisionDistance = scaled(collisionDistanceLocal);
        avatarHeight = scaled(avatarHeightLocal);
        stepHeight = scaled(stepHeightLocal);
        avatarNearDistance = scaled(avatarNearDistanceLocal);
        matrix.transformVector(gravityDirectionLocal, gravityDirection);
        gravityDirection.normalize();
    }
    noVisibilityLimit = visibilityLimit <= 0.0f;
}

void GViewpointBinding::resetNavigationValues()
{
    visibilityLimit = visibilityLimitLocal = 0.0f;
    collisionDistance = collisionDistanceLocal = 0.25f;
    avatarHeight = avatarHeightLocal = 1.6f;
    stepHeight = stepHeightLocal = 0.75f;
    avatarNearDistance = avatarNearDistanceLocal = 0.125f;
    gravityDirection = gravityDirectionLocal = Point3<float>{0.0f, -1.0f, 0.0f};
}

void GViewpointBinding::bindFirstBindables(const GvSceneInfo& info)
{
    viewpointIndex = 0;
    // Copies: a binding's events may rebuild the scene information.
    const GvNodeHandle firstBackground(info.firstBackground);
    const GvNodeHandle firstFog(info.firstFog);
    const GvNodeHandle firstNavigationInfo(info.firstNavigationInfo);
    const GvNodeHandle firstCamera(info.firstCamera);
    if (firstBackground.get() != nullptr)
        bindBackground(firstBackground.get());
    if (firstFog.get() != nullptr)
        bindFog(firstFog.get());
    if (firstNavigationInfo.get() != nullptr)
        bindNavigationInfo(firstNavigationInfo.get());
    if (firstCamera.get() != nullptr)
        bindCameraNode(firstCamera.get());
}

int32_t GViewpointBinding::bindFirstViewpoint()
{
    const GvSceneInfo* info = host_.sceneInfo(false);
    if (info == nullptr || info->viewpoints.empty())
        return 0;
    const int32_t count = static_cast<int32_t>(info->viewpoints.size());
    const int32_t paths = static_cast<int32_t>(info->viewpointPaths.size());
    viewpointIndex = 0;
    while (viewpointIndex < count && viewpointIndex < paths) {
        const GvPath& path = info->viewpointPaths[static_cast<size_t>(viewpointIndex)];
        if (path.getStartIndex() < 1 && !path.isHiddenBySwitch())
            break;
        ++viewpointIndex;
    }
    checkViewpointIndex();
    return bindViewpointAtIndex(false);
}

void GViewpointBinding::viewpointListChanged(const GvSceneInfo& info)
{
    const int32_t count = static_cast<int32_t>(info.viewpoints.size());
    bool differs = count != viewpoints().getCount();
    for (int32_t i = 0; !differs && i < count; ++i)
        differs = viewpoints().get1Value(i) != info.viewpoints[static_cast<size_t>(i)].get();
    if (differs) {
        viewpoints().removeAll();
        for (const GvNodeHandle& node : info.viewpoints)
            viewpoints().append(node.get());
        viewpoints().touch();
    }

    if (viewpointIndex < 0)
        return;
    if (viewpointIndex >= count) {
        viewpointIndex = -1;
        return;
    }
    const GvNode* bound = viewpoint.bound().getValue();
    if (info.viewpoints[static_cast<size_t>(viewpointIndex)].get() != bound) {
        viewpointIndex = -1;
        for (int32_t i = 0; i < count; ++i) {
            if (info.viewpoints[static_cast<size_t>(i)].get() == bound) {
                viewpointIndex = i;
                break;
            }
        }
    }
}

void GViewpointBinding::clearViewpoints()
{
    viewpoints().removeAll();
    bindViewpoint(nullptr);
}

void GViewpointBinding::clearBindings()
{
    bindBackground(nullptr);
    viewpoints().removeAll();
    bindViewpoint(nullptr);
    bindNavigationInfo(nullptr);
    bindFog(nullptr);
    bindCameraNode(nullptr);
    for (GBindableGroup* group : {&viewpoint, &navigationInfo, &fog, &background, &cameraNode}) {
        group->stack().removeAll();
        group->path.clear();
    }
    host_.clearWorldNodes();
}

bool GViewpointBinding::reapplyBound(Kind kind)
{
    GBindableGroup* group = groupOf(kind);
    GvNode* node = group != nullptr ? group->bound().getValue() : nullptr;
    if (node == nullptr)
        return false;
    host_.applyBindable(kind, *node);
    return true;
}
