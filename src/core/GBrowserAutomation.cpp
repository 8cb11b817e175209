#include "core/GBrowserAutomation.h"

#include <cmath>
#include <cwctype>
#include <string>

#include "base/Matrix.h"

#include "core/GFrameRenderer.h"
#include "core/GPicker.h"
#include "core/GPlayer.h"
#include "core/GPlayerOptions.h"
#include "core/GPlayerView.h"
#include "core/GViewpointBinding.h"
#include "core/GWorldLoader.h"
#include "core/GWorldServices.h"
#include "core/ViewState.h"
#include "navigation/CNavigation.h"
#include "traversal/GCamera.h"
#include "traversal/GRenderState.h"
#include "vrml/GvFieldAutomation.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvPath.h"
#include "vrml/GvSFPath.h"
#include "vrml/GvScene.h"
#include "vrml/GvSceneFormats.h"

const IID IID_BrowserObserver = {0x6E6F6465, 0x7476, 0x4E31, {0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03}};

namespace {

constexpr int16_t kAutomationTrue = -1;

const wchar_t* bstrText(BSTR text) { return text != nullptr ? text : L""; }

GvNode* nativeOf(Node* node)
{
    GvNode* native = nullptr;
    if (node == nullptr || FAILED(node->nativeNode(&native)))
        return nullptr;
    return native;
}

// The node's Node interface with a reference for the caller; S_OK, or failed without a node.
HRESULT handOutNode(GvNode* node, Node** result, HRESULT none)
{
    if (node == nullptr)
        return none;
    return node->QueryInterface(IID_Node, reinterpret_cast<void**>(result));
}

GString loweredBstr(BSTR text)
{
    std::wstring out(bstrText(text));
    for (wchar_t& c : out)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return GString(out.c_str());
}

HRESULT answerBstr(const GString& text, BSTR* value)
{
    if (value == nullptr)
        return E_POINTER;
    *value = SysAllocString(text.text());
    return S_OK;
}

}  // namespace

void GBrowserAutomation::releaseObserver()
{
    if (observer_ != nullptr)
        observer_->Release();
    observer_ = nullptr;
}

HRESULT GBrowserAutomation::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_Browser)
        return comHandOut(static_cast<Browser*>(this), object);
    // The browser node's own Node interface.
    if (iid == IID_Node)
        return player_.QueryInterface(iid, object);
    return E_NOINTERFACE;
}

uint32_t GBrowserAutomation::AddRef() { return player_.AddRef(); }
uint32_t GBrowserAutomation::Release() { return player_.Release(); }
HRESULT GBrowserAutomation::GetTypeInfoCount(uint32_t* count) { return dispatchTypeInfoCount(count, 0); }
HRESULT GBrowserAutomation::GetTypeInfo(uint32_t, LCID, ITypeInfo** info) { return dispatchNoTypeInfo(info); }

HRESULT GBrowserAutomation::GetIDsOfNames(REFIID, OLECHAR**, uint32_t count, LCID, DISPID* ids)
{
    return dispatchNoIdsOfNames(count, ids);
}

HRESULT GBrowserAutomation::Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*)
{
    return DISP_E_MEMBERNOTFOUND;
}

HRESULT GBrowserAutomation::getName(BSTR* value) { return answerBstr(player_.browserName.getValue(), value); }
HRESULT GBrowserAutomation::getVersion(BSTR* value) { return answerBstr(player_.browserVersion.getValue(), value); }

HRESULT GBrowserAutomation::getCurrentSpeed(float* value)
{
    if (value == nullptr)
        return E_POINTER;
    *value = player_.navigation().speed;
    return S_OK;
}

HRESULT GBrowserAutomation::getCurrentFrameRate(float* value)
{
    if (value == nullptr)
        return E_POINTER;
    *value = player_.frameRenderer().frameRate();
    return S_OK;
}

HRESULT GBrowserAutomation::getWorldURL(BSTR* value) { return answerBstr(player_.getWorldUrl(), value); }

HRESULT GBrowserAutomation::replaceWorld(Node* node)
{
    GvNode* native = nativeOf(node);
    if (native == nullptr)
        return S_OK;
    if (auto* scene = rtCast<GvScene>(native)) {
        player_.worldServices().replaceWorldScene(scene);
    }
    else {
        GvMFNode nodes;
        nodes.set1ValueGrow(0, native);
        player_.worldServices().replaceWorldNodes(nodes);
    }
    return S_OK;
}

HRESULT GBrowserAutomation::setDescription(BSTR) { return S_OK; }

HRESULT GBrowserAutomation::createVrmlFromString(BSTR text, Node** result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = nullptr;
    const bool withoutWorld = player_.getScene() == nullptr;
    // The made scene carries every root node the text makes as its children.
    const GvNodeHandle scene = player_.worldServices().createSceneFromString(
        bstrText(text), L"", L"called through COM interface", false, withoutWorld, nullptr);
    return handOutNode(scene.get(), result, E_POINTER);
}

HRESULT GBrowserAutomation::createVrmlFromURL(BSTR url, Node* node, BSTR eventName)
{
    if (player_.getScene() == nullptr)
        return E_FAIL;
    GvMFString urls;
    urls.setValue(bstrText(url));
    player_.createVrmlFromURL(urls, nativeOf(node), bstrText(eventName), L"");
    return S_OK;
}

HRESULT GBrowserAutomation::getNode(BSTR name, Node** result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = nullptr;
    GvScene* world = player_.getScene();
    if (world == nullptr)
        return E_FAIL;
    return handOutNode(world->getNameSpace()->findNode(GAtom(bstrText(name))), result, E_FAIL);
}

HRESULT GBrowserAutomation::addRoute(Node* from, BSTR eventOut, Node* to, BSTR eventIn)
{
    GvNode* source = nativeOf(from);
    GvNode* target = nativeOf(to);
    if (source == nullptr || target == nullptr)
        return E_POINTER;
    return player_.addRoute(source, bstrText(eventOut), target, bstrText(eventIn), false) ? S_OK : E_INVALIDARG;
}

HRESULT GBrowserAutomation::deleteRoute(Node* from, BSTR eventOut, Node* to, BSTR eventIn)
{
    GvNode* source = nativeOf(from);
    GvNode* target = nativeOf(to);
    if (source == nullptr || target == nullptr)
        return E_POINTER;
    return player_.deleteRoute(source, bstrText(eventOut), target, bstrText(eventIn)) ? S_OK : E_INVALIDARG;
}

HRESULT GBrowserAutomation::createNode(BSTR typeName, Node** result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = nullptr;
    const GAtom name(bstrText(typeName));
    GvNodeHandle made;
    if (GvScene* world = player_.getScene()) {
        made.set(world->createNode(name));
    } else {
        GvNodeFactory* factory = defaultNodeFactory.load();
        if (factory != nullptr)
            made.set(factory->create(name));
    }
    if (made.get() == nullptr)
        return E_FAIL;
    made->setBrowser(&player_);
    return handOutNode(made.get(), result, E_FAIL);
}

HRESULT GBrowserAutomation::getWorld(Node** result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = nullptr;
    return handOutNode(player_.getScene(), result, E_FAIL);
}

HRESULT GBrowserAutomation::addNode(Node* node)
{
    GvNode* native = nativeOf(node);
    if (native == nullptr)
        return S_FALSE;
    player_.lock();
    GvScene* world = player_.getScene();
    bool added = false;
    if (auto* made = rtCast<GvScene>(native); made != nullptr && world != nullptr && made != world) {
        // A scene from createVrmlFromString adds its root nodes.
        const GvNodeHandle hold(made);
        for (int32_t i = 0; i < made->children.getCount(); ++i)
            added = world->addRootNode(made->children.get1Value(i)) || added;
    } else if (world != nullptr) {
        added = world->addRootNode(native);
    }
    if (added)
        player_.worldLoader().markSceneInfoDirty();
    player_.unlock();
    return S_OK;
}

HRESULT GBrowserAutomation::removeNode(Node* node, int16_t* removed)
{
    if (removed != nullptr)
        *removed = 0;
    GvNode* native = nativeOf(node);
    if (native == nullptr)
        return S_OK;
    player_.lock();
    GvScene* world = player_.getScene();
    if (world != nullptr && world->removeRootNode(native)) {
        player_.worldLoader().markSceneInfoDirty();
        if (removed != nullptr)
            *removed = kAutomationTrue;
    }
    player_.unlock();
    return S_OK;
}

HRESULT GBrowserAutomation::setNodeName(Node* node, BSTR name)
{
    GvScene* world = player_.getScene();
    if (world == nullptr)
        return E_FAIL;
    if (GvNode* native = nativeOf(node))
        world->setNodeName(native, GAtom(bstrText(name)));
    return S_OK;
}

HRESULT GBrowserAutomation::getNodeName(Node* node, BSTR* name)
{
    GvNode* native = nativeOf(node);
    return answerBstr(native != nullptr ? GString(native->getName().text()) : GString(), name);
}

HRESULT GBrowserAutomation::getEventOut(BSTR name, IDispatch** result) { return player_.getEventOut(name, result); }
HRESULT GBrowserAutomation::getEventIn(BSTR name, IDispatch** result) { return player_.getEventIn(name, result); }

HRESULT GBrowserAutomation::saveWorld(BSTR fileName, int16_t* saved)
{
    if (saved != nullptr)
        *saved = 0;
    const GvSceneFormats* formats = sceneFormats();
    if (formats == nullptr || !formats->saveScene(player_.getScene(), bstrText(fileName), player_.getReporter()))
        return E_FAIL;
    if (saved != nullptr)
        *saved = kAutomationTrue;
    return S_OK;
}

HRESULT GBrowserAutomation::addViewpoint(BSTR name)
{
    const wchar_t* text = name != nullptr && name[0] != 0 ? name : nullptr;
    player_.binding().addUserViewpoint(text, false);
    return S_OK;
}

HRESULT GBrowserAutomation::setObserver(IUnknown* observer, int32_t flags, int16_t* taken)
{
    constexpr uint32_t kOwnBits = 0x3F;
    BrowserObserver* wanted = nullptr;
    if (observer != nullptr &&
        SUCCEEDED(observer->QueryInterface(IID_BrowserObserver, reinterpret_cast<void**>(&wanted))) &&
        wanted != nullptr) {
        releaseObserver();
        observer_ = wanted;
        observerFlags_ = (observerFlags_ & ~kOwnBits) | (static_cast<uint32_t>(flags) & kOwnBits);
        if (taken != nullptr)
            *taken = 1;
        return S_OK;
    }
    releaseObserver();
    observerFlags_ &= ~kOwnBits;
    if (taken != nullptr)
        *taken = observer == nullptr ? 1 : 0;
    return S_OK;
}

HRESULT GBrowserAutomation::setViewpointByValue(float x, float y, float z, float axisX, float axisY, float axisZ,
                                                float angle, float fieldOfView, int16_t animate)
{
    if (animate != 0)
        player_.binding().bindViewpoint(nullptr);
    GCamera& navigationCamera = player_.getNavigationCamera();
    ViewState state;
    state.fromCamera(navigationCamera, nullptr);
    state.position = {x, y, z};
    const double half = static_cast<double>(angle) * 0.5;
    const double length = std::sqrt(static_cast<double>(axisX) * axisX + static_cast<double>(axisY) * axisY +
                                    static_cast<double>(axisZ) * axisZ);
    const double scale = length < 1e-10 ? 0.0 : std::sin(half) / length;
    state.orientation = Quaternation{axisX * scale, axisY * scale, axisZ * scale, std::cos(half)};
    state.fieldOfView = fieldOfView;
    state.perspectiveWeight = 1.0f;
    state.hasDistance = false;
    state.distanceValid = false;
    if (animate != 0) {
        // The transition runs from the camera to a copy placed at the new state, with its times set.
        GCamera placed = navigationCamera;
        state.applyToCamera(placed);
        player_.view().animateToCamera(placed, -1.0);
    } else {
        state.applyToCamera(navigationCamera);
    }
    player_.setRedraw();
    return S_OK;
}

HRESULT GBrowserAutomation::setFullScreen(int16_t on, int16_t* fullScreen)
{
    player_.setWindowPlacement(on != 0);
    if (fullScreen != nullptr)
        *fullScreen = player_.options().fullScreen ? 1 : 0;
    return S_OK;
}

HRESULT GBrowserAutomation::setRenderMode(BSTR mode)
{
    GRenderState* state = player_.getRenderState();
    if (state == nullptr)
        return E_FAIL;
    player_.setRenderMode(state->renderModeByName(loweredBstr(mode).text()));
    player_.setRedraw();
    return S_OK;
}

HRESULT GBrowserAutomation::setNavigationMode(BSTR mode)
{
    player_.navigation().setType(loweredBstr(mode));
    return S_OK;
}

HRESULT GBrowserAutomation::gotoViewpoint(BSTR text)
{
    player_.binding().setViewpointByText(bstrText(text), player_.options().viewpointAnimation);
    return S_OK;
}

HRESULT GBrowserAutomation::setHeadlight(int16_t on)
{
    if ((on != 0) != player_.options().headlight) {
        player_.options().headlight = on != 0;
        player_.notifySettingsChanged();
        player_.setRedraw();
    }
    return S_OK;
}

HRESULT GBrowserAutomation::setAvatarHeight(float value)
{
    player_.binding().avatarHeight = value;
    player_.binding().avatarHeightLocal = value;
    return S_OK;
}

HRESULT GBrowserAutomation::setCollisionDistance(float value)
{
    player_.binding().collisionDistance = value;
    player_.binding().collisionDistanceLocal = value;
    return S_OK;
}

HRESULT GBrowserAutomation::setVisibilityLimit(float value)
{
    if (!(value >= 0.0f))
        return S_OK;
    GViewpointBinding& binding = player_.binding();
    binding.visibilityLimit = value;
    binding.visibilityLimitLocal = value;
    binding.noVisibilityLimit = value == 0.0f;
    player_.setRedraw();
    return S_OK;
}

HRESULT GBrowserAutomation::setWalkSpeed(float value)
{
    if (!(value >= 0.0f) || !std::isfinite(value))
        return S_OK;
    player_.navigation().setSpeed(value);
    player_.binding().scaleNavigationInfo();
    return S_OK;
}

HRESULT GBrowserAutomation::reserved40(int16_t* value)
{
    if (value != nullptr)
        *value = 0;
    return S_OK;
}

HRESULT GBrowserAutomation::getCookie(BSTR url, BSTR name, BSTR* cookie)
{
    if (cookie == nullptr)
        return E_POINTER;
    *cookie = nullptr;
    GString data;
    if (!cookies_.get(GString(bstrText(url)), GString(bstrText(name)), data))
        return S_FALSE;
    *cookie = SysAllocString(data.text());
    return S_OK;
}

HRESULT GBrowserAutomation::setCookie(BSTR url, BSTR name, BSTR data)
{
    return cookies_.set(GString(bstrText(url)), GString(bstrText(name)), GString(bstrText(data)), player_.getReporter())
               ? S_OK
               : S_FALSE;
}

HRESULT GBrowserAutomation::computeRayHitAtPoint(float x, float y, Node** result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = nullptr;
    const GvNodeHandle hit = player_.computeRayHitAtPoint(x, y);
    return handOutNode(hit.get(), result, S_FALSE);
}

HRESULT GBrowserAutomation::computeRayHit(Node* root, float fromX, float fromY, float fromZ, float toX, float toY,
                                          float toZ, int32_t, Node** result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = nullptr;
    const GvNodeHandle hit = player_.computeRayHit({fromX, fromY, fromZ}, {toX, toY, toZ}, nativeOf(root));
    return handOutNode(hit.get(), result, S_FALSE);
}

namespace {

// The sixteen floats in the matrix's storage order; the identity without them.
Matrix matrixOf(const float* values)
{
    Matrix matrix;
    matrix.setIdentity();
    if (values != nullptr)
        matrix.setValues(values);
    return matrix;
}

// The accumulated matrix of a client's path (a path object or an SFPath event such as findNode answers);
// the identity without a path or when it gives none.
Matrix matrixOfPath(IDispatch* object)
{
    float values[16];
    bool have = false;
    Path* path = nullptr;
    EventOutSFPath* event = nullptr;
    if (object == nullptr)
        return Matrix();
    if (SUCCEEDED(object->QueryInterface(IID_Path, reinterpret_cast<void**>(&path))) && path != nullptr) {
        have = SUCCEEDED(path->getMatrix(values));
        path->Release();
    } else if (SUCCEEDED(object->QueryInterface(IID_EventOutSFPath, reinterpret_cast<void**>(&event))) &&
               event != nullptr) {
        have = SUCCEEDED(event->getMatrix(values));
        event->Release();
    }
    return matrixOf(have ? values : nullptr);
}

}  // namespace

HRESULT GBrowserAutomation::computeCollision(Node* a, const float* matrixA, Node* b, const float* matrixB, int32_t,
                                             Node** result)
{
    if (result == nullptr)
        return E_POINTER;
    GvNode* moving = nativeOf(a);
    GvNode* obstacle = nativeOf(b);
    if (moving == nullptr || obstacle == nullptr)
        return E_POINTER;
    const GvNodeHandle hit = player_.picker().computeCollision(moving, matrixOf(matrixA), obstacle, matrixOf(matrixB));
    if (!hit)
        return S_OK;
    return handOutNode(hit.get(), result, S_OK);
}

HRESULT GBrowserAutomation::computeCollisionByPath(Node* a, IDispatch* pathA, Node* b, IDispatch* pathB, int32_t,
                                                   Node** result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = nullptr;
    GvNode* moving = nativeOf(a);
    GvNode* obstacle = nativeOf(b);
    if (moving == nullptr || obstacle == nullptr)
        return E_POINTER;
    const GvNodeHandle hit =
        player_.picker().computeCollision(moving, matrixOfPath(pathA), obstacle, matrixOfPath(pathB));
    return handOutNode(hit.get(), result, S_FALSE);
}

HRESULT GBrowserAutomation::findNode(Node* node, IDispatch** result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = nullptr;
    GvNode* native = nativeOf(node);
    if (native == nullptr)
        return E_INVALIDARG;
    const std::unique_ptr<GvSFPath> path = player_.worldServices().findNode(native);
    if (path == nullptr)
        return S_FALSE;
    auto* event = new GvEventOutSFPath(path->getValue());
    return event->QueryInterface(IID_EventOutSFPath, reinterpret_cast<void**>(result));
}

HRESULT GBrowserAutomation::setTour(int16_t on)
{
    if (on != 0)
        player_.binding().startTour();
    else if (player_.view().isAnimating())
        player_.view().stopViewpointAnimation();
    return S_OK;
}

HRESULT GBrowserAutomation::getTour(int16_t* running)
{
    if (running == nullptr)
        return E_POINTER;
    *running = player_.view().isAnimating() ? 1 : 0;
    return S_OK;
}
