/*
 * Creates, fires and removes the routes that carry a value from a field of one node to a field or
 * event handler of another. A route is a connection held by the source field; when the two nodes
 * differ, the target also gets a record pointing back to it, so that either end can find and undo
 * the route. Whether a route calls a handler or assigns a field is decided from the target's table
 * entry, and adding, deleting and direct sending must decide alike. The parser's entry turns names
 * into indexes and passes the route to the PROTO being defined, the statement sink or the plain
 * addRoute.
 */
#include "vrml/GvRouteConnection.h"

#include "base/GString.h"
#include "io/GReporter.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvField.h"
#include "vrml/GvImportExport.h"
#include "vrml/GvNode.h"
#include "vrml/GvParser.h"
#include "vrml/GvProto.h"
#include "vrml/GvStatements.h"

RT_DEFINE_TYPE(GvRouteToConnection, GvConnectionBase)
RT_DEFINE_TYPE(GvSetFieldConnection, GvRouteToConnection)
RT_DEFINE_TYPE(GvSetFieldConnectionTrace, GvRouteToConnection)
RT_DEFINE_TYPE(GvNodeMethodConnection, GvRouteToConnection)
RT_DEFINE_TYPE(GvNodeMethodConnectionTrace, GvRouteToConnection)
RT_DEFINE_TYPE(GvRouteFromConnection, GvConnectionBase)


namespace {

// Upper bound handed to formatMax for one trace line, since the value of a long list field could
// make the text very large.
constexpr int32_t kTraceLineUnits = 2048;

// Falls back to an empty string when the node has no table or no such entry, because the result
// goes straight into a %s of the trace line.
const wchar_t* entryName(const GvNode* node, int32_t index)
{
    const GvFieldTable* table = node->getFieldTable();
    const GvFieldEntry* entry = table != nullptr ? table->getEntry(index) : nullptr;
    return entry != nullptr ? entry->name.text() : L"";
}

// Plain and traced connections are separate types that share GvSetFieldRoute, so both casts are
// tried. Null means the connection does not set a field.
GvField* targetFieldOf(const GvConnectionBase* connection)
{
    const GvSetFieldRoute* route = rtCast<GvSetFieldConnection>(connection);
    if (route == nullptr)
        route = rtCast<GvSetFieldConnectionTrace>(connection);
    return route != nullptr ? route->targetField : nullptr;
}

// Matches by the address of the target field. Since traced connections match too, a plain and a
// traced route to the same field count as the same route. A connection without a target field
// matches nothing, even when null is searched for.
bool isSetFieldTo(const GvConnectionBase* connection, const void* field)
{
    const GvField* target = targetFieldOf(connection);
    return target != nullptr && target == field;
}

// The node-method route a connection stands for, as the three members that identify it.
struct MethodRoute {
    const GvNode* target;
    GvEventHandler handler;
    int32_t thisAdjustment;
};

// Leaves route untouched and answers false for connections that call no handler.
bool methodRouteOf(const GvConnectionBase* connection, MethodRoute& route)
{
    const GvNodeMethodRoute* method = rtCast<GvNodeMethodConnection>(connection);
    if (method == nullptr)
        method = rtCast<GvNodeMethodConnectionTrace>(connection);
    if (method == nullptr)
        return false;
    route = {method->targetNode, method->handler, method->thisAdjustment};
    return true;
}

// Callback for the connection searches; data must point to a MethodRoute.
bool isSameMethodRoute(const GvConnectionBase* connection, const void* data)
{
    const auto* wanted = static_cast<const MethodRoute*>(data);
    MethodRoute route{};
    if (!methodRouteOf(connection, route))
        return false;
    if (route.target != wanted->target || route.handler != wanted->handler)
        return false;
    // The adjustment only matters together with a handler to call, so two routes without one are
    // equal as soon as their targets are.
    return wanted->handler == nullptr || route.thisAdjustment == wanted->thisAdjustment;
}

// True when events go to the handler path and not into a field. An entry of kind kHandlerEventIn
// takes that path even with a null handler; entries of other kinds need a handler.
bool routeTargetsSomething(const GvEventHandler handler, int32_t kind)
{
    return kind == GvFieldEntry::kHandlerEventIn || handler != nullptr;
}

// Clears the flag only when no route-from record is left. If two routes end at the node and one is
// deleted, the other's record keeps the flag set.
void recomputeRouteTarget(GvNode* node)
{
    for (GvConnectionBase* record = node->getNodeRecords(); record != nullptr; record = record->next()) {
        if (rtCast<GvRouteFromConnection>(record) != nullptr)
            return;
    }
    node->clearFlag(GvNode::kRouteTarget);
}

}  // namespace

int32_t gvCallEventHandler(GvNode* node, GvEventHandler handler, int32_t thisAdjustment, GvField* value)
{
    if (node == nullptr || handler == nullptr)
        return 0;
    // The handler may belong to a base class that does not start at the node's own address, so the
    // pointer is moved by a byte offset before the call. With a node at 0x1000 and an adjustment
    // of 16, the handler sees 0x1010 as its object. An adjustment from another entry would make it
    // work on the wrong memory.
    auto* self = reinterpret_cast<GvNode*>(reinterpret_cast<char*>(node) + thisAdjustment);
    return (self->*handler)(value);
}

GvRouteToConnection::GvRouteToConnection(GvNode* source, int32_t sourceIndex_, GvNode* target,
                                         int32_t targetIndex_)
    : sourceNode(source), sourceIndex(sourceIndex_), targetNode(target), targetIndex(targetIndex_)
{
}

GvRouteToConnection::~GvRouteToConnection()
{
    // Takes the back record off the target, which would otherwise point to a destroyed route. A
    // route within one node never got such a record, hence the second test.
    if (targetNode != nullptr && targetNode != sourceNode)
        targetNode->removeRouteFrom(this);
}

// Does nothing without both nodes or a reporter, so a trace cannot stop the event it describes. A
// missing source value is shown as empty text.
void GvRouteToConnection::writeTrace(const GvField* source) const
{
    if (sourceNode == nullptr || targetNode == nullptr)
        return;
    GvBrowserServices* browser = targetNode->getBrowser();
    GReporter* reporter = browser != nullptr ? browser->getReporter() : nullptr;
    if (reporter == nullptr)
        return;
    GString value;
    if (source != nullptr)
        source->toText(value);
    GString line;
    line.formatMax(kTraceLineUnits, L"ROUTE SET FIELD: %s (%s).%s  ==> %s (%s).%s  = %s", sourceNode->getName().text(),
                   sourceNode->typeName(), entryName(sourceNode, sourceIndex), targetNode->getName().text(),
                   targetNode->typeName(), entryName(targetNode, targetIndex), value.text());
    // Straight to the reporter, not through the front: a muted reporter still receives traces.
    reporter->warning(line.text());
}

// Answers what the assignment answers, or 0 when there is nothing to assign to or from.
int32_t GvSetFieldRoute::fire(GvField* source)
{
    if (targetField == nullptr || source == nullptr)
        return 0;
    return targetField->assign(*source);
}

int32_t GvSetFieldConnectionTrace::fire(GvField* source)
{
    // Traced before delivery, so the line shows the value as it was sent and comes ahead of any
    // traces the delivery itself sets off.
    writeTrace(source);
    return GvSetFieldRoute::fire(source);
}

// Answers 1 once the handler has been called; the handler's own result is dropped.
int32_t GvNodeMethodRoute::fire(GvField* source)
{
    if (targetNode == nullptr || handler == nullptr)
        return 0;
    gvCallEventHandler(targetNode, handler, thisAdjustment, source);
    return 1;
}

int32_t GvNodeMethodConnectionTrace::fire(GvField* source)
{
    writeTrace(source);
    return GvNodeMethodRoute::fire(source);
}

// Answers false when an end cannot be resolved, when the route would join an entry to itself, or
// when the same route already exists. Nothing is changed in those cases.
bool addRoute(GvNode* source, int32_t sourceIndex, GvNode* target, int32_t targetIndex, bool trace)
{
    // IMPORT and EXPORT nodes lend their node's table: the route belongs to that node.
    source = gvRouteEndNode(source);
    target = gvRouteEndNode(target);
    if (source == nullptr || target == nullptr)
        return false;
    const GvFieldTable* targetTable = target->getFieldTable();
    const GvFieldEntry* entry = targetTable != nullptr ? targetTable->getEntry(targetIndex) : nullptr;
    GvField* sourceField = source->getField(sourceIndex);
    if (sourceField == nullptr || entry == nullptr)
        return false;
    // An entry routed to itself would only send its value back to where it came from. Two
    // different entries of one node may be joined.
    if (source == target && sourceIndex == targetIndex)
        return false;

    GvRouteToConnection* connection = nullptr;
    if (entry->kind >= GvFieldEntry::kField && entry->kind <= GvFieldEntry::kHandlerEventIn) {
        if (routeTargetsSomething(entry->handler, entry->kind)) {
            const MethodRoute wanted{target, entry->handler, entry->thisAdjustment};
            // The search looks only at the source field's own connections, so the same handler can
            // still be reached from other fields. A second identical ROUTE stops here and does not
            // deliver each event twice.
            if (sourceField->findConnection(&isSameMethodRoute, &wanted) != nullptr)
                return false;
            connection = new GvNodeMethodConnection(source, sourceIndex, target, targetIndex, entry->handler,
                                                    entry->thisAdjustment);
        } else {
            GvField* targetField = target->getField(targetIndex);
            if (targetField == nullptr)
                return false;
            if (sourceField->findConnection(&isSetFieldTo, targetField) != nullptr)
                return false;
            if (trace)
                connection = new GvSetFieldConnectionTrace(source, sourceIndex, target, targetIndex, targetField);
            else
                connection = new GvSetFieldConnection(source, sourceIndex, target, targetIndex, targetField);
        }
        // The source field gets the connection first, then the target its record of it. A route
        // within one node has no record, which matches the test in the connection's destructor.
        sourceField->addConnection(connection);
        if (source != target)
            target->addNodeRecord(new GvRouteFromConnection(connection));
    }
    source->setFlag(GvNode::kRouteSource);
    target->setFlag(GvNode::kRouteTarget);
    return true;
}

// Answers true once both ends are resolved, even if no matching route was there to remove.
bool deleteRoute(GvNode* source, int32_t sourceIndex, GvNode* target, int32_t targetIndex)
{
    source = gvRouteEndNode(source);
    target = gvRouteEndNode(target);
    if (source == nullptr || target == nullptr)
        return false;
    GvField* sourceField = source->getField(sourceIndex);
    if (sourceField == nullptr)
        return false;
    const GvFieldTable* targetTable = target->getFieldTable();
    const GvFieldEntry* entry = targetTable != nullptr ? targetTable->getEntry(targetIndex) : nullptr;
    // Must choose between handler and field just as addRoute does; otherwise the search would
    // compare the wrong kind of identity and miss the route.
    if (entry != nullptr && routeTargetsSomething(entry->handler, entry->kind)) {
        // The removed connection's destructor drops its record from the target.
        const MethodRoute wanted{target, entry->handler, entry->thisAdjustment};
        sourceField->removeConnectionIf(&isSameMethodRoute, &wanted);
    } else {
        GvField* targetField = target->getField(targetIndex);
        if (targetField == nullptr)
            return false;
        sourceField->removeConnectionIf(&isSetFieldTo, targetField);
    }
    // Runs after the removal, because the record of the deleted route has to be gone before the
    // remaining ones are looked through.
    if (target->hasFlag(GvNode::kRouteTarget))
        recomputeRouteTarget(target);
    return true;
}

// Delivers one value without a route, using the same choice of handler or field. For a handler
// entry the answer is true whatever the handler returns, and also when the entry has a null
// handler and nothing is called.
bool sendEventIn(GvField* value, GvNode* node, int32_t index)
{
    node = gvRouteEndNode(node);
    if (value == nullptr || node == nullptr)
        return false;
    const GvFieldTable* table = node->getFieldTable();
    const GvFieldEntry* entry = table != nullptr ? table->getEntry(index) : nullptr;
    if (entry != nullptr && routeTargetsSomething(entry->handler, entry->kind)) {
        gvCallEventHandler(node, entry->handler, entry->thisAdjustment, value);
        return true;
    }
    GvField* field = node->getField(index);
    if (field == nullptr)
        return false;
    field->assign(*value);
    return true;
}

bool GvParser::addRoute(GvParser* parser, GvNode* source, const wchar_t* sourceName, GvNode* target,
                        const wchar_t* targetName)
{
    if (source == nullptr || target == nullptr)
        return false;
    const GvFieldTable* sourceTable = source->getFieldTable();
    const GvFieldTable* targetTable = target->getFieldTable();
    if (sourceTable == nullptr || targetTable == nullptr)
        return false;
    // The eventOut is looked up first because its type decides which eventIn fits. If the source
    // entry is an SFRotation, the target name must belong to an eventIn of that type, or the error
    // names the missing type.
    const int32_t sourceIndex = sourceTable->findEventOut(sourceName, false);
    if (sourceIndex < 0) {
        reportSyntaxError(parser, kGvLevelField, L"%s . %s, no such eventOut", source->getName().text(), sourceName);
        return false;
    }
    const GvFieldEntry* sourceEntry = sourceTable->getEntry(sourceIndex);
    const int32_t targetIndex = targetTable->findEventInOfType(targetName, *sourceEntry->type);
    if (targetIndex < 0) {
        reportSyntaxError(parser, kGvLevelField, L"%s . %s, no eventIn of type %s ", target->getName().text(),
                          targetName, GvFieldTable::fieldTypeName(*sourceEntry));
        return false;
    }
    // Routes of PROTO bodies stay with the PROTO; routes of a world go to its sink.
    if (parser != nullptr && parser->protoBeingDefined != nullptr)
        return parser->protoBeingDefined->addRoute(source, sourceIndex, target, targetIndex);
    if (parser != nullptr && parser->scene != nullptr && parser->statementSink != nullptr)
        return parser->statementSink->addRoute(source, sourceIndex, target, targetIndex);
    return ::addRoute(source, sourceIndex, target, targetIndex, false);
}

// The node base's view of route records: which route a record belongs to, and how a route leaves its
// source field when its target goes.
GvConnectionBase* gvRouteOfRecord(const GvConnectionBase* record)
{
    // Null for records of other kinds, so callers can pass any entry of a node's record list.
    const auto* from = rtCast<GvRouteFromConnection>(record);
    return from != nullptr ? from->route : nullptr;
}

// Undoes a route from its target's side: the source field holds the connection, so it is found
// through the stored source node and index. Connections that are not routes, or have no source
// node, are left alone.
void gvDetachRoute(GvConnectionBase* connection)
{
    auto* route = rtCast<GvRouteToConnection>(connection);
    if (route == nullptr || route->sourceNode == nullptr)
        return;
    // Every route kind goes, traced ones included: a route left behind would deliver into a freed node.
    if (GvField* source = route->sourceNode->getField(route->sourceIndex))
        source->removeConnection(route);
}
