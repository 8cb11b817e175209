#include "core/GPlayerNodeEvents.h"

#include "core/GPlayer.h"
#include "vrml/GvField.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvScene.h"

namespace {

GvNode* findNamedNode(GPlayer& player, const wchar_t* name)
{
    GvScene* scene = player.getScene();
    if (scene == nullptr || name == nullptr || scene->getNameSpace() == nullptr)
        return nullptr;
    return scene->getNameSpace()->findNodeByText(name);
}

}  // namespace

bool getNodeEventOutText(GPlayer& player, const wchar_t* node, const wchar_t* field, GString& text)
{
    GvNode* found = findNamedNode(player, node);
    if (found == nullptr || field == nullptr)
        return false;
    GvField* value = found->getFieldByName(field);
    if (value == nullptr)
        value = found->getEventOutField(field);
    if (value == nullptr)
        return false;
    // A node is told by its DEF name, else its type; an empty field by NULL.
    if (value->getTypeId() == GvFieldTypeId::SFNode) {
        const GvNode* held = static_cast<GvSFNode*>(value)->getValue();
        text = held == nullptr ? GString(L"NULL") : held->hasName() ? GString(held->getName().text())
                                                                     : GString(held->typeName());
        return true;
    }
    return value->toText(text);
}
