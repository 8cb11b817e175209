#include "vrml/GvIsConnection.h"

#include "vrml/GvField.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNode.h"
#include "vrml/GvParser.h"
#include "vrml/GvRouteConnection.h"
#include "vrml/GvTextParser.h"

RT_DEFINE_TYPE(GvIsFieldConnection, GvConnectionBase)
RT_DEFINE_TYPE(GvProtoIsConnection, GvConnectionBase)
RT_DEFINE_TYPE(GvProtoEventIsConnection, GvConnectionBase)
RT_DEFINE_TYPE(GvProtoFieldIsConnection, GvConnectionBase)

namespace {

// Assigns from to to with to's propagation bit cleared, so that nothing fires.
void assignQuietly(GvField& to, const GvField& from)
{
    const bool propagating = to.hasFlag(GvField::kPropagate);
    to.clearFlag(GvField::kPropagate);
    to.assign(from);
    if (propagating)
        to.setFlag(GvField::kPropagate);
}


}  // namespace

bool GvIsFieldConnection::read(GvTextParser& parser, const wchar_t* boundFieldName)
{
    GAtom name;
    if (!parser.readName(name) || parser.nameSpace == nullptr)
        return false;
    node = parser.nameSpace->findNode(name);
    if (node == nullptr)
        return false;
    wchar_t c = 0;
    if (!parser.nextChar(c) || c != L'.') {
        parser.ungetChar(c);
        reportSyntaxError(&parser, kGvLevelSyntax, L"Couldn't read = field target connection for field \"%s\"",
                          boundFieldName);
        return false;
    }
    if (!parser.readIdentifier(fieldName)) {
        reportSyntaxError(&parser, kGvLevelSyntax, L"Couldn't read = field target connection for field \"%s\"",
                          boundFieldName);
        return false;
    }
    return true;
}

bool gvReadEqualsBinding(GvTextParser& parser, GvField& field, const wchar_t* fieldName)
{
    auto* record = new GvIsFieldConnection;
    if (!record->read(parser, fieldName)) {
        delete record;
        reportSyntaxError(&parser, kGvLevelSyntax, L"Couldn't read = field connection for field \"%s\"", fieldName);
        return false;
    }
    field.addConnection(record);

    GvNode* source = record->node;
    const GvFieldTable* table = source->getFieldTable();
    const int32_t sourceIndex = table != nullptr ? table->findEventOut(record->fieldName.text(), false) : -1;
    GvField* eventOut = source->getField(sourceIndex);
    if (eventOut == nullptr)
        return true;
    // The binding is a route in all but name: with both ends known the bound node's destruction takes it
    // off the eventOut, which would otherwise deliver into a freed field.
    auto* target = dynamic_cast<GvNode*>(field.getContainer());
    const int32_t targetIndex = target != nullptr ? target->getFieldIndex(&field) : -1;
    auto* connection = new GvSetFieldConnection(source, sourceIndex, target, targetIndex, &field);
    if (target != nullptr && target != source) {
        target->addNodeRecord(new GvRouteFromConnection(connection));
        source->setFlag(GvNode::kRouteSource);
        target->setFlag(GvNode::kRouteTarget);
    }
    eventOut->addConnection(connection, true);
    return true;
}

int32_t gvMapInterfaceIndex(int32_t interfaceIndex, const GvInterfaceIndexMap* indexMap)
{
    if (indexMap == nullptr || interfaceIndex < 0)
        return interfaceIndex;
    if (interfaceIndex >= static_cast<int32_t>(indexMap->size()))
        return -1;
    return (*indexMap)[static_cast<size_t>(interfaceIndex)];
}

bool GvProtoEventIsConnection::apply(GvNode* instance, GvNode* body, const GvInterfaceIndexMap* indexMap) const
{
    const int32_t index = gvMapInterfaceIndex(interfaceIndex, indexMap);
    if (index < 0 || instance == nullptr || body == nullptr)
        return false;
    bool result = false;
    if (routeIn)
        result = addRoute(instance, index, body, bodyFieldIndex, false);
    if (routeOut) {
        result = addRoute(body, bodyFieldIndex, instance, index, false);
        if (copyValue) {
            GvField* interfaceField = instance->getField(index);
            const GvField* bodyField = body->getField(bodyFieldIndex);
            if (interfaceField != nullptr && bodyField != nullptr)
                assignQuietly(*interfaceField, *bodyField);
        }
    }
    return result;
}

bool GvProtoFieldIsConnection::apply(GvNode* instance, GvNode* body, const GvInterfaceIndexMap* indexMap) const
{
    GvField* bodyField = body != nullptr ? body->getField(bodyFieldIndex) : nullptr;
    if (bodyField == nullptr)
        return false;
    const int32_t index = gvMapInterfaceIndex(interfaceIndex, indexMap);
    const GvField* value = nullptr;
    if (index < 0) {
        const GvFieldTable* table = prototype != nullptr ? prototype->getInterfaceTable() : nullptr;
        const GvFieldEntry* entry = table != nullptr ? table->getEntry(interfaceIndex) : nullptr;
        value = entry != nullptr ? entry->defaultValue.get() : nullptr;
    } else if (instance != nullptr) {
        value = instance->getField(index);
    }
    if (value == nullptr)
        return false;
    assignQuietly(*bodyField, *value);
    return true;
}
