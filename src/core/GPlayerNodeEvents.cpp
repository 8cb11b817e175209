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

GString nodeNameOrType(const GvNode* node)
{
    if (node == nullptr)
        return GString(L"NULL");
    return node->hasName() ? GString(node->getName().text()) : GString(node->typeName());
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
    // A node is told by its DEF name, else its type; an empty field by NULL. A node list reads as other
    // lists do: "[]", its one node, or "[A, Box]".
    if (value->getTypeId() == GvFieldTypeId::SFNode) {
        text = nodeNameOrType(static_cast<GvSFNode*>(value)->getValue());
        return true;
    }
    if (value->getTypeId() == GvFieldTypeId::MFNode) {
        const auto* list = static_cast<GvMFNode*>(value);
        const int32_t count = list->getCount();
        if (count == 1) {
            text = nodeNameOrType(list->get1Value(0));
            return true;
        }
        text.assignChar(L'[');
        for (int32_t i = 0; i < count; ++i) {
            if (i > 0)
                text.appendText(L", ");
            text.appendString(nodeNameOrType(list->get1Value(i)));
        }
        text.appendChar(L']');
        return true;
    }
    return value->toText(text);
}
