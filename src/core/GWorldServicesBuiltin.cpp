// The built-in scenes: the start scene drawn over the world, the user-interface switch and its bridge, the
// scene selectors of the route services and the fade layer.

#include <Poco/Util/LayeredConfiguration.h>

#include "core/GPlayer.h"
#include "core/GWorldServices.h"
#include "nodes/grouping/GvSwitch.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScene.h"
#include "vrml/GvVectorFields.h"

namespace {

// interfaceSwitchText writes this DEF name into the text and showUserInterface looks the switch up
// by it, so both must go on using the one constant.
constexpr wchar_t kInterfaceSwitchName[] = L"__interface_ON_OFF";

// ensureFadeLayer walks this text by position: the layer's first child, its appearance, then its
// material. Another node put before the Shape could leave the fade fields unset.
constexpr wchar_t kFadeLayerText[] =
    L"Layer3D\n{\n\ttranslation 0 0\n\tsize 1 1\n\n\tviewpoint ViewVolume\n\t{\n\t\tperspective FALSE\n"
    L"\t\taspectMode \"STRETCH\"\n\t}\n\n\tchildren\n\t[\n\t\tShape\n\t\t{\n\t\t\tappearance Appearance\n"
    L"\t\t\t{\n\t\t\t\tmaterial Material\n\t\t\t\t{\n\t\t\t\t\temissiveColor .0 0 0\n\t\t\t\t\tdiffuseColor 0 0 0\n"
    L"\n\t\t\t\t\ttransparency .3\n\t\t\t\t}\n\t\t\t}\n\n\t\t\tgeometry Rectangle\n\t\t\t{\n\t\t\t\tsize 2.1 2.1\n"
    L"\t\t\t}\n\t\t}\n\t]\n}\n\n";

// The interface switch: hidden, one choice, an Inline of the configured address (no url without one).
GString interfaceSwitchText(const Poco::Util::LayeredConfiguration* settings)
{
    const std::string address = settings != nullptr ? settings->getString("Browser.userInterfaceUrl", "") : "";
    GString text(L"DEF ");
    text.append(kInterfaceSwitchName);
    text.append(L" Switch { whichChoice -1 choice [ Inline { url [");
    if (!address.empty()) {
        // Quoted so that the address stays one string whatever it holds.
        const GString wide = stringFromUtf8(address);
        text.append(L" \"");
        for (const wchar_t* c = wide.text(); *c != 0; ++c) {
            // A quote or backslash gets a backslash before it, so a"b is written as a\"b.
            // Unescaped, the quote would end the url string early and the rest would be parsed as
            // scene text.
            if (*c == L'"' || *c == L'\\')
                text.append(L"\\");
            const wchar_t one[2] = {*c, 0};
            text.append(one);
        }
        text.append(L"\" ");
    }
    text.append(L"] } ] }");
    return text;
}

// The node a field of node holds: an SFNode's value or an MFNode's first; null otherwise.
GvNode* firstNodeOf(GvNode* node, const wchar_t* fieldName)
{
    // A null node is accepted so that calls can be nested: in ensureFadeLayer a missing shape or
    // appearance simply ends as a null material.
    GvField* field = node != nullptr ? node->getFieldByName(fieldName) : nullptr;
    if (auto* single = rtCast<GvSFNode>(field))
        return single->getValue();
    if (auto* list = rtCast<GvMFNode>(field))
        return list->getCount() > 0 ? list->get1Value(0) : nullptr;
    return nullptr;
}

}  // namespace

const Poco::Util::AbstractConfiguration* GWorldServices::settings() const
{
    return player_.getConfiguration();
}

void GWorldServices::setCollaborationNode(GvNode* node, LoginTarget* target)
{
    collaborationNode_ = node;
    setLoginClient(target);
    // The client is stored first because performPendingLogin hands the texts to it; a log-in
    // requested before the client was there goes out here.
    if (target != nullptr)
        performPendingLogin();
}

void GWorldServices::setOverlayRequested(bool on)
{
    overlayRequested_ = on;
    // Without this a withdrawal would outlast its request: after request, withdraw and clear, the
    // next request would stay hidden.
    if (!on)
        overlaySuppressed_ = false;
    player_.setRedraw();
}

void GWorldServices::withdrawOverlay()
{
    if (overlayRequested_)
        overlaySuppressed_ = true;
    player_.setRedraw();
}

GvScene* GWorldServices::builtinScene() const
{
    return rtCast<GvScene>(builtinScene_.get());
}

void GWorldServices::setBuiltinScene(GvScene* scene)
{
    builtinScene_.set(scene);
}

GvScene* GWorldServices::interfaceScene() const
{
    return uiBridge_ ? uiBridge_.get()->getScene() : nullptr;
}

int32_t GWorldServices::showUserInterface(int32_t mode)
{
    // The bridge is made once, even when the parse yields no scene; later calls then return -1
    // without parsing again until releaseBuiltinScenes drops it.
    if (!uiBridge_) {
        const GvNodeHandle temporary(new GvScene);
        auto& scene = static_cast<GvScene&>(*temporary);
        scene.setBrowser(&player_);
        const GString text = interfaceSwitchText(player_.getConfiguration());
        GvScene* parsed =
            scene.createVrmlFromString(text.text(), player_.getReporter(), L"QW Telvora user interface", nullptr);
        uiBridge_.assign(new VADU_UI(parsed));
    }
    GvScene* scene = uiBridge_.get()->getScene();
    // This -1 is also the result for an interface that was just hidden, so the value alone does
    // not tell a caller which of the two happened.
    if (scene == nullptr || scene->children.getCount() == 0 || scene->getNameSpace() == nullptr)
        return -1;
    auto* interfaceSwitch = rtCast<GvSwitch>(scene->getNameSpace()->findNodeByText(kInterfaceSwitchName));
    if (interfaceSwitch == nullptr)
        return -1;
    // Modes other than 0 and 2 show the interface. Toggling turns a current choice of 0 into -1
    // and any other choice into 0.
    int32_t choice = 0;
    if (mode == 0)
        choice = -1;
    else if (mode == 2)
        choice = interfaceSwitch->whichChoice.getValue() == 0 ? -1 : 0;
    // The setter clears the default flag and sends the change on to the routes.
    interfaceSwitch->whichChoice.setValue(choice);
    player_.setRedraw();
    return choice;
}

GvScene* GWorldServices::sceneForSelector(const wchar_t* selector) const
{
    if (wideEqualsNoCase(selector, L"LOGO"))
        return builtinScene_.get() != nullptr ? builtinScene() : player_.getScene();
    // A bridge that holds no scene gives null here, not the world; the world stands in only while
    // there is no bridge.
    if (wideEqualsNoCase(selector, L"UI"))
        return uiBridge_ ? interfaceScene() : player_.getScene();
    return player_.getScene();
}

void GWorldServices::ensureFadeLayer()
{
    // A null result below leaves the list unset, so a later call tries again; a returned list,
    // even an empty one, counts as built.
    if (fadeNodes_)
        return;
    fadeNodes_ = createVrmlFromString(kFadeLayerText, nullptr, L"Internal: fade nodes", false, false, nullptr);
    if (!fadeNodes_ || fadeNodes_->getCount() == 0)
        return;
    GvNode* shape = firstNodeOf(fadeNodes_->get1Value(0), L"children");
    GvNode* material = firstNodeOf(firstNodeOf(shape, L"appearance"), L"material");
    if (material == nullptr)
        return;
    fadeTransparency_ = rtCast<GvSFFloat>(material->getFieldByName(L"transparency"));
    fadeColor_ = rtCast<GvSFColor>(material->getFieldByName(L"emissiveColor"));
}

void GWorldServices::releaseBuiltinScenes()
{
    uiBridge_.reset();
    builtinScene_.set(nullptr);
    // These point into nodes that the list keeps alive, so they are cleared before the list goes.
    fadeTransparency_ = nullptr;
    fadeColor_ = nullptr;
    fadeNodes_.reset();
}
