/*
 * Drives an interface scene through fields of its first root node. The constructor looks the
 * fields up once by name, and a missing field or one of another type stays null. setMode then
 * writes one field and reads the scene's answer from another.
 */
#include "core/VADU_UI.h"

#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvScene.h"
#include "vrml/GvStringFields.h"

namespace {

template <class Field>
Field* fieldOfType(GvNode& node, const wchar_t* name)
{
    return rtCast<Field>(node.getFieldByName(name));
}

}  // namespace

VADU_UI::VADU_UI(GvScene* scene) : scene_(scene)
{
    if (scene == nullptr || scene->children.getCount() == 0)
        return;
    root_.set(scene->children.get1Value(0));
    if (root_.get() == nullptr)
        return;
    GvNode& root = *root_.get();
    setMode_ = fieldOfType<GvSFString>(root, L"setMode");
    modeAccepted_ = fieldOfType<GvSFBool>(root, L"ModeAccepted");
    mode_ = fieldOfType<GvSFString>(root, L"Mode");
    sceneField_ = fieldOfType<GvSFNode>(root, L"Scene");
}

uint32_t VADU_UI::Release()
{
    const int32_t left = --references_;
    if (left == 0)
        delete this;
    return static_cast<uint32_t>(left < 0 ? 0 : left);
}

GvScene* VADU_UI::getScene() const
{
    return static_cast<GvScene*>(scene_.get());
}

bool VADU_UI::setMode(const wchar_t* text)
{
    // Without the field no event can be sent, which counts as not accepted.
    if (setMode_ == nullptr)
        return false;
    // The setter clears the default flag and touches, so the interface scene receives the event.
    setMode_->setValue(text != nullptr ? text : L"");
    // The answer is read straight after the event, so it shows only what the scene has set by
    // then.
    return modeAccepted_ != nullptr && modeAccepted_->getValue() != 0;
}
