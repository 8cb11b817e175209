#include "vrml/GvMetadataObject.h"

#include <cwchar>

#include "vrml/GvNodeFactory.h"

RT_DEFINE_ABSTRACT_TYPE(GvMetadataObject, GvNode)
GV_DEFINE_FIELD_TABLE(GvMetadataObject)

void GvMetadataObject::addObjectFields(GvFieldTableBuilder& table, GvMetadataObject& node)
{
    table.addField(L"metadata", node.metadata, GvFieldEntry::kExposedField);
    table.addField(L"name", node.name, GvFieldEntry::kExposedField);
    table.addField(L"reference", node.reference, GvFieldEntry::kExposedField);
}

GvMetadataObject::GvMetadataObject()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addObjectFields(table, *this);
}

bool GvMetadataObject::addChild(GvNode* child)
{
    if (rtCast<GvMetadataObject>(child) == nullptr)
        return false;
    metadata.setValue(child, true);
    return true;
}

GvMetadataObject* gvNewMetadataNode(const wchar_t* typeName)
{
    GvNodeFactory* factory = fullNodeFactory.load();
    // A type name is the program's own: one the process table lacks names no class.
    const GAtomEntry* type = atomFind(typeName);
    GvNode* made = factory != nullptr && type != nullptr ? factory->create(GAtom(type)) : nullptr;
    if (auto* node = rtCast<GvMetadataObject>(made))
        return node;
    const GvNodeHandle dropped(made);
    return nullptr;
}

bool gvIsMetadataOfClass(const GvNode* node, const wchar_t* className)
{
    return rtCast<GvMetadataObject>(node) != nullptr && std::wcscmp(node->getType().info().name, className) == 0;
}

bool gvAddMetadataString(GvNode& set, const wchar_t* name, const wchar_t* value)
{
    const GvNodeHandle entry(gvNewMetadataNode(L"MetadataString"));
    auto* text = static_cast<GvMetadataObject*>(entry.get());
    auto* values = text != nullptr ? rtCast<GvMFString>(text->getInterfaceFieldByName(L"value")) : nullptr;
    if (values == nullptr)
        return false;
    text->name.setValue(name);
    values->setValue(GString(value));
    return set.addChild(text);
}
