/*
 * Reads PROTO definitions and expands their instances into node trees. Reading fills a GvProto
 * with its interface, body, routes and imports and leaves IS bindings as connection records on the
 * body's nodes and fields. finishDefinition then marks the nodes that need a copy per instance as
 * dynamic and registers the definition; this must precede expansion, because cloneNode decides by
 * that flag. GvProtoInstance::expand clones the dynamic nodes through one GvCloneMap, shares the
 * others, applies the IS records and connects the routes. A memory budget, a stop check and the
 * chain of enclosing definitions bound that work, and a refused expansion is undone.
 */
#include "vrml/GvProto.h"

#include <algorithm>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "io/GReporter.h"
#include "vrml/GTraversal.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvExternProto.h"
#include "vrml/GvField.h"
#include "vrml/GvImportExport.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvParser.h"
#include "vrml/GvRouteConnection.h"
#include "vrml/GvScene.h"
#include "vrml/GvStatements.h"
#include "vrml/GvTextParser.h"
#include "vrml/GvWWWInlineElement.h"

RT_DEFINE_TYPE(GvProto, GvNode)
RT_DEFINE_TYPE(GvProtoInstance, GvNode)
RT_DEFINE_TYPE(GvRoute, GvNode)
GV_DEFINE_FIELD_TABLE(GvRoute)

GvFieldTable* GvProto::fieldTable = nullptr;
int32_t GvProto::firstInstance = 1;
GvFieldTable* GvProtoInstance::fieldTable = nullptr;
int32_t GvProtoInstance::firstInstance = 1;

namespace {

// The reporter of the engine the node belongs to; none for a node without an engine.
GReporter* reporterOf(const GvNode* node)
{
    GvBrowserServices* browser = node != nullptr ? node->getBrowser() : nullptr;
    return browser != nullptr ? browser->getReporter() : nullptr;
}

bool receivesEvents(const GvFieldEntry& entry)
{
    // Used on both ends of an IS: an event can enter through the interface only if the interface
    // entry and the body entry both pass this test.
    return entry.kind == GvFieldEntry::kExposedField || entry.kind == GvFieldEntry::kEventIn ||
           entry.kind == GvFieldEntry::kHandlerEventIn;
}

bool sendsEvents(const GvFieldEntry& entry)
{
    return entry.kind == GvFieldEntry::kExposedField || entry.kind == GvFieldEntry::kEventOut;
}

bool isPlainOrExposedField(const GvFieldEntry& entry)
{
    // Entries that hold a value. An IS between two of these carries a value into the copy, while
    // an IS with a pure event on either side does not use this path.
    return entry.kind == GvFieldEntry::kField || entry.kind == GvFieldEntry::kExposedField;
}

bool typeFits(const GvFieldEntry& entry, const GvFieldEntry& interfaceEntry)
{
    // The body entry's type may be derived from the interface's, not the other way round. An entry
    // without a type fits nothing, so the callers report it as a mismatch.
    return entry.type != nullptr && interfaceEntry.type != nullptr &&
           rtTypeInherits(*entry.type, *interfaceEntry.type);
}

// Assigns with the target's propagation off, so nothing is told and nothing fires; the bit is restored.
void assignFieldQuietly(GvField& target, const GvField& value)
{
    // The previous state is remembered because the caller may already have propagation switched
    // off, as copyFields does around setFieldFromInterface; setting the bit unconditionally would
    // turn it back on too early.
    const bool propagating = target.hasFlag(GvField::kPropagate);
    target.clearFlag(GvField::kPropagate);
    target.assign(value);
    if (propagating)
        target.setFlag(GvField::kPropagate);
}

bool sameFieldClass(const GvField& a, const GvField& b)
{
    // Either direction of inheritance will do, so that a field of a derived class can take a value
    // from its base class and the reverse. Callers test this before assign, which is given no type
    // check here.
    return a.isOfType(b.getType()) || b.isOfType(a.getType());
}

// The blocks a copy takes beside its node object and lists: its parent links and the allocator's own.
constexpr int64_t kCopyLinkBytes = 64;

// What a new copy takes besides its list storage: the node as the reader counts it, its links and, for an
// instance, its field objects.
int64_t copyBytes(const GvNode& copy)
{
    // An estimate for the memory budget, not a measurement. For an instance with two fields it is
    // the node size plus 64, plus for each field its object size and one pointer for its slot in
    // the field vector.
    int64_t bytes = int64_t{copy.getType().info().instanceSize} + kCopyLinkBytes;
    if (const auto* instance = rtCast<GvProtoInstance>(&copy)) {
        for (int32_t i = 0; i < instance->getNumFields(); ++i) {
            if (const GvField* field = instance->getField(i))
                bytes += int64_t{field->getType().info().instanceSize} + int64_t{sizeof(void*)};
        }
    }
    return bytes;
}

bool isProtoIsConnection(const GvConnectionBase* connection, const void*)
{
    return rtCast<GvProtoIsConnection>(connection) != nullptr;
}

GvBrowserServices* sinkBrowser(const GvParser& parser)
{
    // A parser without a statement sink has no browser to offer; the PROTO then stays without one
    // and finishDefinition skips the search for loops.
    return parser.statementSink != nullptr ? parser.statementSink->browser() : nullptr;
}

void addEventIsConnection(GvProto* proto, GvNode& node, int32_t interfaceIndex, const GvFieldEntry& interfaceEntry,
                          int32_t bodyIndex, const GvFieldEntry& bodyEntry)
{
    // A direction is open only if both ends support it. An interface eventOut bound to a body
    // exposedField gives routeIn 0, routeOut 1 and copyValue 1; exposedField to exposedField gives
    // 1, 1 and 0. The node takes the record, and cloneNode applies it to each copy it makes of
    // that node.
    auto* connection = new GvProtoEventIsConnection;
    connection->prototype = proto;
    connection->interfaceIndex = interfaceIndex;
    connection->bodyFieldIndex = bodyIndex;
    connection->routeIn = receivesEvents(interfaceEntry) && receivesEvents(bodyEntry) ? 1 : 0;
    connection->routeOut = sendsEvents(interfaceEntry) && sendsEvents(bodyEntry) ? 1 : 0;
    connection->copyValue = interfaceEntry.kind == GvFieldEntry::kEventOut ? 1 : 0;
    node.addNodeRecord(connection);
}

// A body field that takes the instance's value of an interface field when the instance is made.
void addFieldIsConnection(GvProto* proto, GvNode& node, int32_t interfaceIndex, const GvFieldEntry& interfaceEntry,
                          int32_t bodyIndex)
{
    auto* connection = new GvProtoFieldIsConnection;
    connection->prototype = proto;
    connection->interfaceIndex = interfaceIndex;
    connection->bodyFieldIndex = bodyIndex;
    // Set when the interface entry is an exposedField, the one kind that both passes the callers'
    // isPlainOrExposedField test and receives events.
    connection->enabled = receivesEvents(interfaceEntry) ? 1 : 0;
    node.addNodeRecord(connection);
}

// The IS of an event entry, or of an entry without a field object, after the interface name.
bool connectEventIs(GvParser& parser, GvNode& node, int32_t entryIndex, GAtom interfaceName)
{
    // Binding errors are reported and answered with true, so that reading goes on after a bad IS;
    // the node simply gets no record for it.
    GvProto* proto = parser.protoBeingDefined;
    if (proto == nullptr) {
        reportSyntaxError(&parser, kGvLevelSyntax, L"IS %s only allowed in PROTO definition \"%s\"",
                          interfaceName.text(), node.typeName());
        return true;
    }
    const GvFieldTable* table = node.getInterfaceTable();
    const GvFieldEntry* entry = table != nullptr ? table->getEntry(entryIndex) : nullptr;
    if (entry == nullptr)
        return true;
    const GvFieldTable& interface = proto->interfaceTable();
    const int32_t interfaceIndex = interface.indexOf(interfaceName.text());
    if (interfaceIndex < 0) {
        reportSyntaxError(&parser, kGvLevelSyntax, L"%s IS %s ,no such Event in PROTO interface", entry->name.text(),
                          interfaceName.text());
        return true;
    }
    const GvFieldEntry& interfaceEntry = *interface.getEntry(interfaceIndex);
    if (!typeFits(*entry, interfaceEntry)) {
        reportSyntaxError(&parser, kGvLevelIsTypeMismatch, L"%s IS %s ,type mismatch ", entry->name.text(),
                          interfaceName.text());
        return true;
    }
    // A declared field (a Script's) gets the instance's value like a field of a built-in node.
    if (isPlainOrExposedField(*entry) && isPlainOrExposedField(interfaceEntry))
        addFieldIsConnection(proto, node, interfaceIndex, interfaceEntry, entryIndex);
    // An exposedField on both sides gets two records: the field record above brings in the
    // starting value and this one the events. A plain interface field has no events, so the field
    // record is enough for it.
    if (interfaceEntry.kind != GvFieldEntry::kField)
        addEventIsConnection(proto, node, interfaceIndex, interfaceEntry, entryIndex, *entry);
    // Without this flag cloneNode would hand the definition's own node to the instances instead of
    // a copy, and the records would not be applied.
    node.setFlag(GvNode::kDynamic);
    return true;
}

bool connectIsIn(GvProto* proto, GvParser& parser, GvNode* node, const wchar_t* fieldName, GAtom interfaceName,
                 bool byEventNames)
{
    // Shared by connectIs and connectIsByName. With byEventNames the body name may also be an
    // event name of the node, and a value binding is put on the field object too. A missing PROTO
    // or node is passed over without a report.
    if (proto == nullptr || node == nullptr)
        return true;
    const GvFieldTable* table = node->getFieldTable();
    int32_t bodyIndex = table != nullptr ? table->indexOf(fieldName) : -1;
    // The plain entry name is tried first, then the name as an eventIn, then as an eventOut; the
    // first hit decides bodyIndex.
    if (byEventNames && table != nullptr && bodyIndex < 0)
        bodyIndex = table->findEventIn(fieldName, false);
    if (byEventNames && table != nullptr && bodyIndex < 0)
        bodyIndex = table->findEventOut(fieldName, false);
    if (bodyIndex < 0) {
        reportSyntaxError(&parser, kGvLevelSyntax,
                          byEventNames ? L"%s IS %s ,no such event in Node" : L"%s IS %s ,no such Event in Node",
                          fieldName, interfaceName.text());
        return true;
    }
    const GvFieldTable& interface = proto->interfaceTable();
    const int32_t interfaceIndex = interface.indexOf(interfaceName.text());
    if (interfaceIndex < 0) {
        reportSyntaxError(&parser, kGvLevelSyntax,
                          byEventNames ? L"%s IS %s ,no such event in PROTO interface"
                                       : L"%s IS %s ,no such Event in PROTO interface",
                          fieldName, interfaceName.text());
        return true;
    }
    const GvFieldEntry& bodyEntry = *table->getEntry(bodyIndex);
    const GvFieldEntry& interfaceEntry = *interface.getEntry(interfaceIndex);
    if (!typeFits(bodyEntry, interfaceEntry)) {
        reportSyntaxError(&parser, kGvLevelIsTypeMismatch, L"%s IS %s ,type mismatch ", fieldName,
                          interfaceName.text());
        return true;
    }
    if (isPlainOrExposedField(bodyEntry) && isPlainOrExposedField(interfaceEntry))
        addFieldIsConnection(proto, *node, interfaceIndex, interfaceEntry, bodyIndex);
    if (interfaceEntry.kind != GvFieldEntry::kField)
        addEventIsConnection(proto, *node, interfaceIndex, interfaceEntry, bodyIndex, bodyEntry);
    // copyFields looks for this connection on the field object and takes the interface value in
    // place of the body's own. readIsBinding adds it itself before it calls connectIs, so the
    // variant without event names must not add a second one.
    if (byEventNames && isPlainOrExposedField(interfaceEntry)) {
        if (GvField* field = node->getField(bodyIndex)) {
            auto* connection = new GvProtoIsConnection;
            connection->prototype = proto;
            connection->interfaceIndex = interfaceIndex;
            field->addConnection(connection);
        }
    }
    node->setFlag(GvNode::kDynamic);
    return true;
}

}  // namespace

bool readIsBinding(GvTextParser& parser, GvField& field, const wchar_t* fieldName, GAtom interfaceName)
{
    // Outside a PROTO body there is no interface to bind to, and the IS is passed over without a
    // report.
    GvProto* proto = parser.protoBeingDefined;
    if (proto == nullptr)
        return true;
    const GvFieldTable& interface = proto->interfaceTable();
    const int32_t index = interface.indexOf(interfaceName.text());
    if (index < 0) {
        reportSyntaxError(&parser, kGvLevelSyntax, L"%s IS %s ,no such Event in PROTO interface", fieldName,
                          interfaceName.text());
        return true;
    }
    const GvFieldEntry& entry = *interface.getEntry(index);
    // The field object itself is tested here, since at this point there is no table entry for the
    // body side; it must be of the interface entry's class or derived from it.
    if (entry.type == nullptr || !field.isOfType(*entry.type)) {
        reportSyntaxError(&parser, kGvLevelIsTypeMismatch, L"%s IS %s ,type mismatch ", fieldName,
                          interfaceName.text());
        return true;
    }
    // The container may be something other than a node. The value binding still goes onto the
    // field then, but the dynamic flag and the event records need a node and are left out.
    auto* node = dynamic_cast<GvNode*>(field.getContainer());
    if (isPlainOrExposedField(entry)) {
        auto* connection = new GvProtoIsConnection;
        connection->prototype = proto;
        connection->interfaceIndex = index;
        field.addConnection(connection);
        if (node != nullptr)
            node->setFlag(GvNode::kDynamic);
    }
    // Adds the node records beside the field connection made above. For a plain interface field
    // that connection is all there is.
    if (entry.kind != GvFieldEntry::kField && node != nullptr)
        connectIs(proto, parser, node, fieldName, interfaceName);
    return true;
}

bool connectIsFromTable(GvTextParser& parser, GvNode& node, int32_t index, GAtom interfaceName)
{
    return connectEventIs(parser, node, index, interfaceName);
}

// GvProto.

void GvProto::destroyFieldTable() { gvDestroyFieldTable(fieldTable, firstInstance); }

GvProto::GvProto()
{
    // Naming this object as the container of the four lists ties them to the definition, although
    // they are not entered in its field table.
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    body_.setContainer(this);
    routes_.setContainer(this);
    loopNodes_.setContainer(this);
    imports_.setContainer(this);
}

GvProto::~GvProto()
{
    // Without loops the lists simply release their nodes as members. With loops they are emptied
    // first, so that what is queued is held by the loop list and the loops themselves.
    if (loopNodes_.getCount() == 0)
        return;
    // Loops keep their nodes alive past the body; the browser lets them go outside this call.
    body_.removeAll();
    routes_.removeAll();
    imports_.removeAll();
    if (getBrowser() != nullptr)
        getBrowser()->queueNodesForUnload(loopNodes_);
}

int32_t GvProto::doCallback(GTraversal& traversal)
{
    // The result of the last node in the body wins; an empty body gives 0.
    int32_t result = 0;
    for (int32_t i = 0; i < body_.getCount(); ++i) {
        if (GvNode* node = body_.get1Value(i))
            result = node->traverse(traversal);
    }
    return result;
}

const wchar_t* GvProto::typeName() const
{
    return name_.text()[0] ? name_.text() : GvNode::typeName();
}

GvFieldTable* GvProto::getFieldTable() const
{
    // The interface stands in for the class's own field table, so a lookup by field name on a
    // GvProto finds interface entries. GvProtoInstance builds its fields from this table and
    // returns it as its own.
    return const_cast<GvFieldTable*>(&interface_);
}

GvNode* GvProto::newInstance() const
{
    // Copies the name, budget and interface but not the body, routes or imports. Created through
    // the runtime type, so a derived class yields an object of its own class.
    auto* proto = static_cast<GvProto*>(getType().createInstance());
    if (proto == nullptr)
        return nullptr;
    proto->name_ = name_;
    proto->memoryBudget_ = memoryBudget_;
    for (int32_t i = 0; i < interface_.getNumFields(); ++i) {
        auto entry = std::make_unique<GvFieldEntry>();
        // Entries are duplicated, not shared, because each table owns its entries. completeCoding
        // follows once they are all in, as it does after reading.
        entry->copyFrom(*interface_.getEntry(i));
        proto->interface_.appendEntry(std::move(entry));
    }
    proto->interface_.completeCoding();
    return proto;
}

bool GvProto::disposeChildren()
{
    body_.removeAll();
    routes_.removeAll();
    imports_.removeAll();
    GvNode::disposeChildren();
    return true;
}

// An instance calls resolve to get the definition to expand. Getting back the very object it holds
// tells expand that field indexes match and no index map is needed.
GvProto* GvProto::resolve(GTraversal*) { return this; }

GvProto* GvProto::loadedProto() { return this; }

GvNode* GvProto::typeNode() { return body_.get1Value(0); }

GvNode* GvProto::instantiate() { return new GvProtoInstance(this); }

bool GvProto::addRoute(GvNode* source, int32_t sourceIndex, GvNode* target, int32_t targetIndex)
{
    // A ROUTE given twice is kept once, and false says it was already there. The entry is a record
    // in the definition; expand makes the actual connection between the nodes of each expansion.
    for (int32_t i = 0; i < routes_.getCount(); ++i) {
        const auto* route = rtCast<GvRoute>(routes_.get1Value(i));
        if (route != nullptr && route->sameAs(source, sourceIndex, target, targetIndex))
            return false;
    }
    auto* route = new GvRoute;
    routes_.append(route);
    route->set(source, sourceIndex, target, targetIndex);
    return true;
}

// Reading and completing declarations.

GvNodeHandle readProtoInterface(GvTextParser& parser, bool external, GvProto* (*make)())
{
    // Shared by PROTO and EXTERNPROTO; make decides which class is created. An empty handle means
    // the failure was already reported, and the half-read definition goes with the local handle.
    GAtom name;
    if (!parser.readIdentifier(name)) {
        reportSyntaxError(&parser, kGvLevelSyntax, external ? L"EXTERNPROTO name expected" : L"PROTO name expected");
        return {};
    }
    GvProto* proto = make();
    if (proto == nullptr) {
        reportSyntaxError(&parser, kGvLevelOutOfMemory, L"out of memory");
        return {};
    }
    GvNodeHandle hold(proto);
    proto->setProtoName(name);
    // The world's URL is preferred and the parser's source name is the fallback. Together with the
    // line and the name this identifies the definition in GvExpansionChain::find, so it must be
    // set before the first expansion.
    const GString worldUrl = parser.scene != nullptr ? parser.scene->worldUrl.getValue() : GString();
    proto->setSource(!worldUrl.isEmpty() ? worldUrl : GString(parser.sourceName), parser.line);
    if (GvBrowserServices* browser = sinkBrowser(parser))
        proto->setBrowser(browser);
    if (!GvFieldTable::readDeclarationList(parser, proto, external)) {
        reportSyntaxError(&parser, kGvLevelSyntax, L"Bad interface specifications for PROTO %s", name.text());
        return {};
    }
    // Has to wait until the whole declaration list is in the table, and must be done before the
    // body is read, because IS bindings look up interface indexes.
    proto->interfaceTable().completeCoding();
    return hold;
}

GvProto* readProto(GvTextParser& parser)
{
    // Held while read; the scope it is registered in keeps it afterwards.
    const GvNodeHandle hold =
        readProtoInterface(parser, false, []() -> GvProto* { return new (std::nothrow) GvProto; });
    auto* proto = static_cast<GvProto*>(hold.get());
    if (proto == nullptr)
        return nullptr;
    const GAtom name = proto->getProtoName();

    // The body gets a name space of its own, so its DEF names do not mix with those of the
    // enclosing text. The handle keeps it alive past the pop, as forgetNodes is called on it
    // afterwards.
    const GvNodeHandle scope(new GvNameSpace);
    GvNameSpace::push(parser, static_cast<GvNameSpace*>(scope.get()));
    // Saved because PROTOs nest: while an inner one is read, IS must refer to the inner interface,
    // and afterwards to the outer one again.
    GvProto* outer = parser.protoBeingDefined;
    parser.protoBeingDefined = proto;

    bool ok = false;
    wchar_t c = 0;
    if (!parser.nextChar(c) || c != L'{') {
        reportSyntaxError(&parser, kGvLevelSyntax, L"(PROTO %s) Expected '%c'; got '%c' ", name.text(), L'{', c);
    } else {
        // Put back after the body, so that whatever reading the nodes does to this setting does
        // not reach the text that follows.
        const uint8_t readToEnd = parser.readToEnd;
        ok = proto->body().readValues(parser, L'}');
        parser.readToEnd = readToEnd;
        proto->body().setDefault(false);
        if (ok && (!parser.nextChar(c) || c != L'}')) {
            reportSyntaxError(&parser, kGvLevelSyntax, L"(PROTO %s) Expected '%c'; got '%c'", name.text(), L'}', c);
            ok = false;
        }
    }

    // Done on success and failure alike, and before finishDefinition: that call registers the name
    // in whichever scope is current and uses protoBeingDefined to tell a nested PROTO from one at
    // the top level.
    parser.protoBeingDefined = outer;
    GvNameSpace::pop(parser);
    // The body holds its nodes from now on; the scope lives on only in the Scripts read in it, as the
    // namespace of the text they create, and must not hold them in turn.
    static_cast<GvNameSpace*>(scope.get())->forgetNodes();
    // The lists are emptied by hand because nodes in a broken body may already refer to one
    // another. The definition itself goes with the local handle, and it has not been registered
    // anywhere by this function.
    if (!ok) {
        proto->body().removeAll();
        proto->routes().removeAll();
        proto->imports().removeAll();
        return nullptr;
    }
    finishDefinition(proto, parser);
    return proto;
}

void finishDefinition(GvProto* proto, GvParser& parser)
{
    // The definition counts as dynamic as soon as one of its defaults, imports, routes or body
    // nodes does. GvProtoInstance::checkDynamic reads this, so an instance nested in another body
    // is then copied as well.
    bool dynamic = false;
    {
        // Each stage gets a fresh map. A visited node answers with the flag it has at that moment,
        // so a shared map would hide nodes that an earlier stage has made dynamic since.
        PointerHashMap visited;
        dynamic = proto->interfaceTable().checkDynamicDefaults(visited) || dynamic;
    }
    // An Inline that an IMPORT names is copied per instance, so that each instance imports from its own.
    for (int32_t i = 0; i < proto->imports().getCount(); ++i) {
        const auto* import = rtCast<GvImport>(proto->imports().get1Value(i));
        if (GvNode* inlineNode = import != nullptr ? import->inlineNode.get() : nullptr) {
            inlineNode->setFlag(GvNode::kDynamic);
            dynamic = true;
        }
    }
    {
        // Routes first: they make their targets dynamic, which the body's check then carries upward.
        PointerHashMap visited;
        // The call stands left of the || so that it is made for each route, even when dynamic is
        // already true; checkDynamic does work as a side effect.
        for (int32_t i = 0; i < proto->routes().getCount(); ++i) {
            if (GvNode* route = proto->routes().get1Value(i))
                dynamic = route->checkDynamic(visited) || dynamic;
        }
    }
    {
        PointerHashMap visited;
        dynamic = proto->body().checkDynamic(visited) || dynamic;
    }
    {
        PointerHashMap visited;
        dynamic = proto->checkDynamic(visited) || dynamic;
    }
    if (dynamic)
        proto->setFlag(GvNode::kDynamic);
    // Loops in the body keep their nodes alive; listed, they are broken when the PROTO goes.
    if (GvBrowserServices* browser = proto->getBrowser())
        browser->findNodeLoops(proto->body(), proto->loopNodes());

    proto->setName(proto->getProtoName());
    // Expansions of this PROTO charge this budget, which the parser shares between the definitions
    // it reads.
    proto->setMemoryBudget(parser.sharedMemoryBudget());
    if (parser.nameSpace != nullptr)
        parser.nameSpace->addProto(proto->getProtoName(), proto);
    // A nested PROTO stays known to its enclosing scope alone; readProto has already restored
    // protoBeingDefined, so it is null here for a top-level definition.
    if (parser.protoBeingDefined == nullptr && parser.statementSink != nullptr)
        parser.statementSink->addProto(proto);
}

bool readIs(GvTextParser& parser, GvNode* node, const wchar_t* fieldName, int32_t entryIndex)
{
    // The keyword is read without being compared, so the caller must already know that IS comes
    // next. False means that the two words could not be read; a binding that does not fit is
    // reported by connectEventIs and still gives true.
    GAtom keyword;
    GAtom interfaceName;
    if (!parser.readIdentifier(keyword) || !parser.readIdentifier(interfaceName)) {
        reportSyntaxError(&parser, kGvLevelSyntax, L"Couldn't read IS source field/event field \"%s\"", fieldName);
        return false;
    }
    return node == nullptr || connectEventIs(parser, *node, entryIndex, interfaceName);
}

bool connectIs(GvProto* proto, GvParser& parser, GvNode* node, const wchar_t* fieldName, GAtom interfaceName)
{
    // For callers that have a field name and bind the field object themselves, as readIsBinding
    // does.
    return connectIsIn(proto, parser, node, fieldName, interfaceName, false);
}

bool connectIsByName(GvProto* proto, GvParser& parser, GvNode* node, const wchar_t* nodeFieldName,
                     GAtom interfaceName)
{
    return connectIsIn(proto, parser, node, nodeFieldName, interfaceName, true);
}

void gvForEachHeldNode(GvNode& node, std::vector<const GvField*>& seenFields,
                       const std::function<void(GvNode*)>& visit)
{
    // The vector is the caller's scratch space, cleared per node and reused to save allocations.
    // It keeps a field reached by two ways, such as through a table and through a list, from being
    // visited twice, which would count its references double.
    seenFields.clear();
    auto visitList = [&](const GvField* field) {
        const GvNode::NodeFieldAccess* access = GvNode::nodeFieldAccessOf(field);
        if (access == nullptr || std::find(seenFields.begin(), seenFields.end(), field) != seenFields.end())
            return;
        seenFields.push_back(field);
        // A node held twice is reported twice. gvReleaseCyclesFrom depends on this, since it
        // compares the visits with the reference count.
        for (int32_t i = 0; i < access->count(*field); ++i) {
            if (GvNode* held = access->node(*field, i))
                visit(held);
        }
    };
    if (const GvFieldTable* table = node.getFieldTable()) {
        for (int32_t i = 0; i < table->getNumFields(); ++i)
            visitList(node.getField(i));
    }
    if (auto* instance = rtCast<GvProtoInstance>(&node)) {
        visitList(&instance->expansion());
        if (GvNode* proto = instance->getProto())
            visit(proto);
    }
    if (auto* proto = rtCast<GvProto>(&node)) {
        visitList(&proto->body());
        visitList(&proto->routes());
        const GvFieldTable& interface = proto->interfaceTable();
        for (int32_t i = 0; i < interface.getNumFields(); ++i)
            visitList(interface.getEntry(i)->defaultValue.get());
    }
    if (auto* declaration = rtCast<GvExternProto>(&node)) {
        if (GvNode* loaded = declaration->heldProto())
            visit(loaded);
    }
}

void gvReleaseCyclesFrom(const std::vector<GvNode*>& roots, const GvNode* excluded)
{
    // References to each reached node from the reached nodes, the caller's references to the roots included.
    std::unordered_map<GvNode*, int32_t> inside;
    std::vector<GvNode*> reached;
    inside.reserve(roots.size());
    reached.reserve(roots.size());
    std::vector<const GvField*> seenFields;
    auto count = [&](GvNode* node) {
        if (node == excluded)
            return;
        auto [entry, added] = inside.try_emplace(node, 0);
        ++entry->second;
        if (added)
            reached.push_back(node);
    };
    for (GvNode* root : roots) {
        if (root != nullptr)
            count(root);
    }
    // The list grows while it is walked, hence the index instead of an iterator. Scenes are
    // counted but not entered.
    for (size_t i = 0; i < reached.size(); ++i) {
        if (rtCast<GvScene>(reached[i]) == nullptr)
            gvForEachHeldNode(*reached[i], seenFields, count);
    }
    // A node held from elsewhere stays as it is, and so does everything it reaches.
    std::unordered_set<GvNode*> kept;
    std::vector<GvNode*> keptOrder;
    for (GvNode* node : reached) {
        // A scene is kept whatever its count. Any difference between the two numbers means a
        // holder that the walk did not see.
        if ((node->refCount() != inside[node] || rtCast<GvScene>(node) != nullptr) && kept.insert(node).second)
            keptOrder.push_back(node);
    }
    // Spreads the decision along the references: emptying a node that a kept one can still reach
    // would damage a live tree.
    for (size_t i = 0; i < keptOrder.size(); ++i) {
        if (rtCast<GvScene>(keptOrder[i]) != nullptr)
            continue;
        gvForEachHeldNode(*keptOrder[i], seenFields, [&](GvNode* node) {
            if (node != excluded && kept.insert(node).second)
                keptOrder.push_back(node);
        });
    }
    // Handles are taken for the whole group before anything is emptied, so that disposing one node
    // cannot destroy another that is still waiting in the list. Routes are not emptied, because
    // their destructor reads both ends.
    std::vector<GvNodeHandle> unheld;
    for (GvNode* node : reached) {
        if (!kept.contains(node) && rtCast<GvRoute>(node) == nullptr)
            unheld.emplace_back(node);
    }
    for (GvNodeHandle& node : unheld)
        node->disposeChildren();
}

// GvCloneMap.

bool GvCloneMap::charge(int64_t bytes)
{
    // A refusal is final for the map: later charges fail even if they would fit, which lets the
    // caller finish its loop and test once at the end. charged grows only by amounts the budget
    // accepted, so it is exactly what must be given back.
    if (refused)
        return false;
    if (budget == nullptr || bytes <= 0)
        return true;
    if (!budget->charge(bytes)) {
        refused = true;
        return false;
    }
    charged += bytes;
    return true;
}

// GvExpansionChain.

GvExpansionChain::GvExpansionChain(const GvProto& definition, std::shared_ptr<const GvExpansionChain> outer)
    : sourceUrl_(definition.sourceUrl()), protoName_(definition.getProtoName()), sourceLine_(definition.sourceLine()),
      depth_(outer != nullptr ? outer->depth() + 1 : 1), outer_(std::move(outer))
{
}

const GvExpansionChain* GvExpansionChain::find(const GvProto& definition) const
{
    // Compares name, line and URL instead of addresses, so that another GvProto object read from
    // the same place counts as the same definition. The search runs from the innermost expansion
    // outwards.
    for (const GvExpansionChain* link = this; link != nullptr; link = link->outer_.get()) {
        if (link->protoName_ == definition.getProtoName() && link->sourceLine_ == definition.sourceLine() &&
            link->sourceUrl_ == definition.sourceUrl())
            return link;
    }
    return nullptr;
}

// GvProtoInstance.

void GvProtoInstance::destroyFieldTable() { gvDestroyFieldTable(fieldTable, firstInstance); }

GvProtoInstance::GvProtoInstance()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    expansion_.setContainer(this);
}

GvProtoInstance::GvProtoInstance(GvProto* proto) : GvProtoInstance()
{
    // The fields are made from the table of the PROTO as declared. For an EXTERNPROTO these are
    // its own declarations, and the loaded definition is matched to them later, in expand.
    proto_.set(proto);
    if (proto == nullptr)
        return;
    const GvFieldTable* table = proto->getFieldTable();
    const int32_t count = table != nullptr ? table->getNumFields() : 0;
    fields_.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        std::unique_ptr<GvField> field(GvFieldTable::newField(*table->getEntry(i)));
        if (field != nullptr)
            field->setContainer(this);
        // A null field is stored too, so that the position in fields_ stays equal to the index in
        // the table.
        fields_.push_back(std::move(field));
    }
}

GvProtoInstance::~GvProtoInstance()
{
    // The expansion goes first: its routes lead into this instance's fields.
    dropExpansion();
    // Connections of the fields may refer to nodes of the instance; they go with the fields, last first.
    while (!fields_.empty())
        fields_.pop_back();
}

GvProto* GvProtoInstance::getProto() const
{
    // The cast relies on proto_ being filled from a GvProto pointer in the constructor.
    return static_cast<GvProto*>(proto_.get());
}

GvExternProto* GvProtoInstance::externSource() const
{
    // Follows EXTERNPROTOs that were loaded as other EXTERNPROTOs. If E1 holds E2 and E2 holds a
    // plain PROTO, the result is E2; for a plain PROTO it is null. The step limit ends the walk
    // when declarations hold one another in a ring.
    GvExternProto* source = nullptr;
    GvNode* at = proto_.get();
    for (int32_t i = 0; i < kMaxExpansionDepth; ++i) {
        auto* declaration = rtCast<GvExternProto>(at);
        if (declaration == nullptr)
            break;
        source = declaration;
        at = declaration->heldProto();
    }
    return source;
}

namespace {

// One traversal level for an expansion of a PROTO from an EXTERNPROTO's file, with the declaration as the
// base-URL element: the URLs of the body resolve against that file. Nothing for a PROTO of the world itself.
class ExpansionBase {
public:
    ExpansionBase(GTraversal& traversal, GvExternProto* source) : traversal_(source != nullptr ? &traversal : nullptr)
    {
        if (traversal_ == nullptr)
            return;
        // Opens a level that popAttributes closes in the destructor. It is opened even if no
        // element can be allocated, so that the two stay balanced.
        ++traversal.depth;
        if (auto* element = traversal.allocateElement<GvWWWInlineElement>()) {
            element->node = source;
            traversal.pushAttribute(GvWWWInlineElement::stackIndex(), element);
        }
    }
    ~ExpansionBase()
    {
        if (traversal_ != nullptr)
            traversal_->popAttributes();
    }
    ExpansionBase(const ExpansionBase&) = delete;
    ExpansionBase& operator=(const ExpansionBase&) = delete;

private:
    GTraversal* traversal_;
};

}  // namespace

int32_t GvProtoInstance::doAction(GTraversal& traversal)
{
    // This walk does not build the expansion; until another one has done so, the instance acts as
    // a plain node.
    if (!expanded_)
        return GvNode::doAction(traversal);
    const ExpansionBase base(traversal, externSource());
    int32_t result = 0;
    for (int32_t i = 0; i < expansion_.getCount(); ++i) {
        if (GvNode* node = expansion_.get1Value(i))
            result = node->traverse(traversal);
    }
    return result;
}

int32_t GvProtoInstance::doGeneric(GTraversal& traversal)
{
    // Walks that look at everything count prototype bodies against the depth limit.
    const bool limited = traversal.walksPath() || traversal.searchAll;
    // Checked before expand, so that a walk at its limit does not build nodes it will not enter.
    if (limited && traversal.depth >= traversal.maxDepth)
        return -1;
    if (!expanded_)
        expand(&traversal);
    if (limited)
        ++traversal.depth;
    int32_t result = 0;
    {
        // The inner block ends the base-URL level before the depth level opened above is popped;
        // levels must be closed in reverse order.
        const ExpansionBase base(traversal, externSource());
        for (int32_t i = 0; i < expansion_.getCount(); ++i) {
            if (GvNode* node = expansion_.get1Value(i))
                result = node->traverse(traversal);
        }
    }
    if (limited)
        traversal.popAttributes();
    return result;
}

int32_t GvProtoInstance::doPath(GTraversal& traversal)
{
    // A walk that records its path returns -1 for a loop or too great a depth and 2 for an
    // instance already walked. The instance is entered in the map only after these tests, so one
    // turned away for its depth can still be walked by a shorter way.
    if (traversal.walksPath()) {
        // The top link may already be this instance's own; only the links above it make a loop.
        const GPathLink* above = traversal.pathTop;
        if (above != nullptr && above->node == this)
            above = above->parent;
        for (; above != nullptr; above = above->parent) {
            if (above->node == this)
                return -1;
        }
        // A shared instance is walked once per traversal.
        if (traversal.visitedMap != nullptr && traversal.visitedMap->contains(this))
            return 2;
        if (traversal.depth >= traversal.maxDepth)
            return -1;
        if (traversal.visitedMap != nullptr)
            traversal.visitedMap->set(this, this);
    }
    // Only walks that load prototypes build the expansion; otherwise an unexpanded instance has nothing to
    // walk.
    if (!expanded_ && traversal.loadLevel[kLoadPrototypes] > 1)
        expand(&traversal);
    ++traversal.depth;
    // The link lives on this stack frame and is chained into the traversal, so pathTop must be put
    // back before the function returns. index follows the loop, so that nodes below see their
    // position in the expansion.
    GPathLink link;
    link.node = this;
    link.parent = traversal.pathTop;
    link.field = &expansion_;
    traversal.pathTop = &link;
    int32_t result = 0;
    {
        const ExpansionBase base(traversal, externSource());
        for (int32_t i = 0; i < expansion_.getCount() && !traversal.stop; ++i) {
            link.index = i;
            if (GvNode* node = expansion_.get1Value(i))
                result = node->traverse(traversal);
        }
    }
    traversal.pathTop = link.parent;
    traversal.popAttributes();
    return result;
}

GvField* GvProtoInstance::getField(int32_t index) const
{
    // Null for an index out of range, which covers the -1 that an index map uses for an interface
    // entry without a declared field.
    if (index < 0 || index >= static_cast<int32_t>(fields_.size()))
        return nullptr;
    return fields_[static_cast<size_t>(index)].get();
}

const wchar_t* GvProtoInstance::typeName() const
{
    const GvProto* proto = getProto();
    return proto != nullptr ? proto->getProtoName().text() : GvNode::typeName();
}

GvFieldTable* GvProtoInstance::getFieldTable() const
{
    // The positions in this table match fields_, which was built from it. Without a PROTO the
    // table of the class is used.
    const GvProto* proto = getProto();
    return proto != nullptr ? proto->getFieldTable() : fieldTable;
}

bool GvProtoInstance::checkDynamic(PointerHashMap& visited)
{
    // Entering the node before looking further ends cycles; a second visit answers with the flag
    // as it stands.
    if (visited.contains(this))
        return isDynamic();
    visited.set(this, this);
    GvProto* proto = getProto();
    bool dynamic = proto == nullptr;
    if (proto != nullptr) {
        // The instance needs a copy of its own if its PROTO is missing, not loaded, dynamic or an
        // EXTERNPROTO. Otherwise a dynamic node in one of its fields can still make it so.
        GvProto* loaded = proto->loadedProto();
        // Any other class is an EXTERNPROTO, whose body may change when it loads.
        dynamic = loaded == nullptr || loaded->isDynamic() || &proto->getType().info() != &GvProto::rtTypeInfo;
    }
    for (const auto& field : fields_) {
        const NodeFieldAccess* access = nodeFieldAccessOf(field.get());
        if (access == nullptr)
            continue;
        for (int32_t i = 0; i < access->count(*field); ++i) {
            GvNode* node = access->node(*field, i);
            // The check comes before the || so that nodes behind an already dynamic one are
            // visited too and get their own flags.
            if (node != nullptr && node != this)
                dynamic = node->checkDynamic(visited) || dynamic;
        }
    }
    if (dynamic)
        setFlag(kDynamic);
    return isDynamic();
}

GvNode* GvProtoInstance::newInstance() const
{
    // An unexpanded instance with the default values of the interface. cloneNode gives it the
    // expansion chain afterwards and copyFields the values of the original.
    return new GvProtoInstance(getProto());
}

bool GvProtoInstance::disposeChildren()
{
    dropExpansion();
    // Cleared so that a later walk may build the expansion again.
    expanded_ = 0;
    GvNode::disposeChildren();
    return true;
}

GvNode* GvProtoInstance::getEffectiveNode(bool self)
{
    // The first body node defines what kind of node an instance stands for. No expansion is
    // started here, so an unexpanded or empty instance answers with itself; getActiveChild below
    // does expand first.
    GvNode* first = expansion_.get1Value(0);
    return first != nullptr ? first->getEffectiveNode(self) : this;
}

GvNode* GvProtoInstance::getActiveChild(GTraversal& traversal)
{
    if (!expanded_)
        expand(&traversal);
    GvNode* first = expansion_.get1Value(0);
    return first != nullptr ? first->getActiveChild(traversal) : this;
}

void GvProtoInstance::dropExpansion()
{
    // Called again when nothing is left, this does no harm: the budget pointer is reset and the
    // charge is 0 after the first run, so the same amount is not released twice.
    imports_.clear();
    expansion_.removeAll();
    if (expansionBudget_)
        expansionBudget_->release(expansionCharge_);
    expansionBudget_.reset();
    expansionCharge_ = 0;
}

bool GvProtoInstance::expand(GTraversal* traversal)
{
    // Set at the start, so a walk that comes back to this instance during the work does not begin
    // again. It stays set after a refusal, which leaves an empty expansion that is neither retried
    // nor reported anew on the next walk.
    expanded_ = 1;
    dropExpansion();
    indexMap_.reset();
    GvProto* proto = getProto();
    GvProto* resolved = proto != nullptr ? proto->resolve(traversal) : nullptr;
    // No definition is available yet. Clearing the flag lets a later walk try again, unlike a
    // refusal.
    if (resolved == nullptr) {
        expanded_ = 0;
        return false;
    }
    GvBrowserServices* browser = traversal != nullptr ? traversal->browser : getBrowser();
    GReporter* reporter = traversal != nullptr ? traversal->getReporter() : reporterOf(this);
    if (refuseExpansion(*resolved, reporter))
        return false;

    if (resolved != proto) {
        // An EXTERNPROTO's instance has the fields it declared; the loaded PROTO's entries find theirs by name.
        const GvFieldTable& loaded = resolved->interfaceTable();
        const GvFieldTable* declared = getFieldTable();
        // Goes from the loaded PROTO's index to the declared one. With a, b, c loaded and c, a
        // declared, the map is 1, -1, 0. An entry whose kind or type differs is reported and keeps
        // -1.
        indexMap_ = std::make_unique<GvInterfaceIndexMap>(static_cast<size_t>(loaded.getNumFields()), -1);
        for (int32_t i = 0; i < loaded.getNumFields(); ++i) {
            const GvFieldEntry& entry = *loaded.getEntry(i);
            for (int32_t j = 0; declared != nullptr && j < declared->getNumFields(); ++j) {
                const GvFieldEntry& mine = *declared->getEntry(j);
                if (!(mine.name == entry.name))
                    continue;
                if (mine.kind != entry.kind || mine.type != entry.type) {
                    reportWarning(reporter, L"EXTERNPROTO %s field type mismatch for %s",
                                  resolved->getProtoName().text(), entry.name.text());
                    continue;
                }
                (*indexMap_)[static_cast<size_t>(i)] = j;
                GvField* field = getField(j);
                // A field the world has not set takes the loaded PROTO's default. Marking it as
                // default again keeps it apart from a value set by the world, so a later expand
                // may replace it.
                if (field != nullptr && field->isDefault() && entry.defaultValue != nullptr &&
                    sameFieldClass(*field, *entry.defaultValue)) {
                    assignFieldQuietly(*field, *entry.defaultValue);
                    field->setDefault(true);
                }
                break;
            }
            // Leaving an interface field undeclared is allowed, hence a mere hint;
            // setFieldFromInterface then falls back on the PROTO's default.
            if ((*indexMap_)[static_cast<size_t>(i)] < 0 && reporter != nullptr && reporter->echoesErrorsAsStatus())
                reportWarning(reporter, L"HINT:PROTO %s field %s not found in EXTERNPROTO %s",
                              resolved->getProtoName().text(), entry.name.text(), proto->getProtoName().text());
        }
    }

    GvCloneMap map;
    map.browser = browser;
    // Adds this definition to the ones already being expanded around it. cloneNode gives the chain
    // to the instances it copies, and their own expand checks it for a definition that leads back
    // to itself.
    map.chain = std::make_shared<const GvExpansionChain>(*resolved, chain_);
    map.budget = resolved->memoryBudget().get();
    map.stopCheck = GStopCheck(browser != nullptr ? browser->scriptStopFlag() : nullptr);
    // Body, routes and imports go through the same map, so a node met in several of them ends up
    // as the same copy. A refusal ends the loops early.
    for (int32_t i = 0; i < resolved->body().getCount() && !map.refused; ++i)
        expansion_.append(cloneNode(map, resolved->body().get1Value(i)));
    for (int32_t i = 0; i < resolved->routes().getCount() && !map.refused; ++i) {
        const auto* route = rtCast<GvRoute>(resolved->routes().get1Value(i));
        if (route == nullptr)
            continue;
        // A node that is not dynamic comes back as itself, so a shared source can be connected to
        // the separate targets of many instances.
        GvNode* from = cloneNode(map, route->from.getValue());
        GvNode* to = cloneNode(map, route->to.getValue());
        if (from != nullptr && to != nullptr)
            ::addRoute(from, route->fromEventIndex.getValue(), to, route->toEventIndex.getValue(), false);
    }
    for (int32_t i = 0; i < resolved->imports().getCount() && !map.refused; ++i) {
        const auto* import = rtCast<GvImport>(resolved->imports().get1Value(i));
        if (import == nullptr)
            continue;
        imports_.emplace_back(new GvImport(import->inlineDefName, import->exportedName, import->localName));
        auto& copy = static_cast<GvImport&>(*imports_.back());
        // The waiting routes move to the copies as well: their other end is cloned through the
        // map, so it is the node of this instance that gets connected.
        for (const GvImport::PendingRoute& pending : import->pendingRoutes)
            copy.pendingRoutes.push_back({GvNodeHandle(cloneNode(map, pending.other.get())), pending.importEvent,
                                          pending.otherEvent, pending.importIsSource});
        gvAwaitInline(copy, cloneNode(map, import->inlineNode.get()));
    }
    // Charged last because the list has its final size now. This too can be refused, so the test
    // must come after it.
    map.charge(gvListStorageBytes(expansion_));
    if (map.refused) {
        refuseCopies(map, *resolved, reporter);
        return false;
    }
    // The instance keeps the budget itself, so that dropExpansion gives the amount back to the one
    // that was charged, even if the PROTO has another by then.
    expansionBudget_ = resolved->memoryBudget();
    expansionCharge_ = map.charged;

    // Reached only by a complete expansion; the refused ones have returned before this.
    if (map.browser != nullptr)
        map.browser->instanceExpanded(expansion_);
    return true;
}

void GvProtoInstance::refuseCopies(GvCloneMap& map, const GvProto& resolved, GReporter* reporter)
{
    imports_.clear();
    expansion_.removeAll();
    // The copies may hold one another (and routes lead between them): emptied, they all go with the map.
    for (GvNodeHandle& copy : map.made)
        copy->disposeChildren();
    map.made.clear();
    // A stopped expansion may have no budget.
    if (map.budget == nullptr)
        return;
    // Only accepted charges are in this sum, so the amount that was turned down is not released.
    map.budget->release(map.charged);
    // A stop by the browser's flag is no memory problem and is not reported as one. claimReport
    // has to agree before a message is written.
    if (map.stopCheck.stopped() || !map.budget->claimReport(GvMemoryBudget::Refusal::kExpansion))
        return;
    // The shift by 20 turns bytes into megabytes: 268435456 becomes 256.
    reportError(reporter, L"PROTO %s of line %d in %s not expanded: the world exceeds the memory limit of %lld MB",
                resolved.getProtoName().text(), resolved.sourceLine(), resolved.sourceUrl().text(),
                static_cast<long long>(map.budget->limit() >> 20));
}

bool GvProtoInstance::refuseExpansion(const GvProto& resolved, GReporter* reporter) const
{
    // Example: A's body holds a B and B's body holds an A. Copies inside A's expansion carry A,
    // those inside B's carry A and B, so the inner A finds itself and is refused. The depth limit
    // stops long nests of different definitions, which this search does not catch.
    const GvExpansionChain* again = chain_ != nullptr ? chain_->find(resolved) : nullptr;
    if (again == nullptr && (chain_ == nullptr || chain_->depth() < kMaxExpansionDepth))
        return false;
    const GvProto* declared = getProto();
    // For an EXTERNPROTO the message names the declaration through which the definition was
    // reached.
    const wchar_t* through = declared != nullptr && declared != &resolved ? declared->getProtoName().text()
                                                                          : resolved.getProtoName().text();
    if (again != nullptr)
        reportError(reporter, L"PROTO %s of line %d in %s leads back to itself through %s: the instance inside its "
                              L"own expansion is not expanded",
                    resolved.getProtoName().text(), resolved.sourceLine(), resolved.sourceUrl().text(), through);
    else
        reportError(reporter, L"PROTO %s of line %d in %s is nested more than %d expansions deep: not expanded",
                    resolved.getProtoName().text(), resolved.sourceLine(), resolved.sourceUrl().text(),
                    kMaxExpansionDepth);
    return true;
}

GvNode* GvProtoInstance::cloneNode(GvCloneMap& map, GvNode* node)
{
    if (node == nullptr)
        return nullptr;
    void* known = nullptr;
    // Looked up first, so that a node reached twice gives one copy and sharing in the body is
    // preserved. Null is returned for a null node, a refusal or a failed creation.
    if (map.copies.lookup(node, known))
        return static_cast<GvNode*>(known);
    // Nothing in such a node depends on the instance, so the expansions share the definition's own
    // node and pay nothing for it.
    if (!node->isDynamic())
        return node;
    if (map.refused)
        return nullptr;
    // Counts as one step per copy made; a stop is treated like a refused charge, so expand undoes
    // the work done so far.
    if (map.stopCheck.step()) {
        map.refused = true;
        return nullptr;
    }

    GvNode* copy = node->newInstance();
    if (copy == nullptr)
        return nullptr;
    // Held before it is charged: if the charge is refused, refuseCopies still finds the copy here
    // and empties it.
    map.made.emplace_back(copy);
    if (!map.charge(copyBytes(*copy)))
        return nullptr;
    if (auto* instance = rtCast<GvProtoInstance>(copy))
        instance->chain_ = map.chain;
    if (map.browser != nullptr)
        copy->setBrowser(map.browser);
    if (node->hasName() && map.browser != nullptr && map.browser->keepDefNamesInProtos())
        copy->setName(node->getName());
    // Entered before the fields are copied, so that a node reached again through its own fields ends there.
    map.copies.set(node, copy);
    copyFields(map, *node, *copy);
    if (map.refused)
        return nullptr;

    // Applied after the fields have been copied, or the values from the definition's body would
    // overwrite those taken from the instance.
    for (GvConnectionBase* record = node->getNodeRecords(); record != nullptr; record = record->next()) {
        if (const auto* event = rtCast<GvProtoEventIsConnection>(record))
            event->apply(this, copy, indexMap_.get());
        else if (const auto* field = rtCast<GvProtoFieldIsConnection>(record))
            field->apply(this, copy, indexMap_.get());
    }

    // These hooks come last, when the fields and the IS bindings of the copy are in place.
    copy->afterProtoCopy(*node);
    if (copy->hasFlag(kWantsAfterRead))
        copy->afterRead();
    return copy;
}

void GvProtoInstance::setFieldFromInterface(GvField& target, int32_t interfaceIndex, const GvProto* resolved)
{
    const int32_t index = gvMapInterfaceIndex(interfaceIndex, indexMap_.get());
    const GvField* value = nullptr;
    // A declared field supplies the instance's value. If the EXTERNPROTO did not declare the
    // entry, the loaded PROTO's default is used, found with the unmapped index because that table
    // has the PROTO's own order.
    if (index >= 0) {
        value = getField(index);
    } else if (resolved != nullptr) {
        const GvFieldEntry* entry = resolved->interfaceTable().getEntry(interfaceIndex);
        value = entry != nullptr ? entry->defaultValue.get() : nullptr;
    }
    if (value != nullptr && sameFieldClass(target, *value))
        assignFieldQuietly(target, *value);
}

void GvProtoInstance::copyFields(GvCloneMap& map, const GvNode& source, GvNode& copy)
{
    const GvFieldTable* table = source.getFieldTable();
    const int32_t count = table != nullptr ? table->getNumFields() : 0;
    const GvProto* proto = getProto();
    // loadedProto is asked instead of resolve, since expand has already resolved the definition by
    // the time nodes are copied.
    const GvProto* resolved = proto != nullptr ? const_cast<GvProto*>(proto)->loadedProto() : nullptr;
    for (int32_t i = 0; i < count; ++i) {
        GvField* from = source.getField(i);
        GvField* to = copy.getField(i);
        // Instances can lack a field object at some index, and different classes cannot be
        // assigned to each other; such fields keep what newInstance gave them.
        if (from == nullptr || to == nullptr || from->getType() != to->getType())
            continue;
        const bool propagating = to->hasFlag(GvField::kPropagate);
        // Filling a copy must not fire events into nodes that are still being built. The former
        // state is restored below.
        to->clearFlag(GvField::kPropagate);
        // A bound field skips the body's value altogether, node fields included: they get the
        // nodes the instance was given, which are not cloned.
        if (const auto* is = static_cast<const GvProtoIsConnection*>(from->findConnection(&isProtoIsConnection, nullptr))) {
            setFieldFromInterface(*to, is->interfaceIndex, resolved);
        } else if (from->getTypeId() == GvFieldTypeId::MFNode) {
            const auto& nodes = static_cast<const GvMFNode&>(*from);
            auto& copies = static_cast<GvMFNode&>(*to);
            copies.removeAll();
            // Recurses through cloneNode, so a whole subtree is copied here. After a refusal the
            // remaining dynamic nodes come back null at once, and cloneNode drops the result.
            for (int32_t j = 0; j < nodes.getCount(); ++j)
                copies.append(cloneNode(map, nodes.get1Value(j)));
            copies.setDefault(nodes.isDefault());
            if (copies.getCount() > 0)
                copies.touch();
        } else if (from->getTypeId() == GvFieldTypeId::SFNode) {
            auto& single = static_cast<GvSFNode&>(*to);
            single.setValue(cloneNode(map, static_cast<const GvSFNode&>(*from).getValue()), false);
            single.setDefault(from->isDefault());
        } else {
            to->assign(*from);
            to->setDefault(from->isDefault());
        }
        if (propagating)
            to->setFlag(GvField::kPropagate);
        // Charged after filling, when the list has its size. The outcome is not tested here;
        // cloneNode looks at map.refused when this function returns.
        if (const auto* list = rtCast<GvMField>(to))
            map.charge(gvListStorageBytes(*list));
    }
}

// GvRoute.

GvRoute::GvRoute() : fromEventIndex(-1), toEventIndex(-1)
{
    // The -1 given to both indexes marks a route without events until set or setByNames fills it.
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"from", from, GvFieldEntry::kField);
    table.addField(L"fromEventIndex", fromEventIndex, GvFieldEntry::kField);
    table.addField(L"to", to, GvFieldEntry::kField);
    table.addField(L"toEventIndex", toEventIndex, GvFieldEntry::kField);
}

GvRoute::~GvRoute()
{
    // A count of 1 means that this route's own field is the last holder of that end, which is
    // about to go, so the connection is taken out first. While both ends are held elsewhere, the
    // connection outlives this record.
    GvNode* source = from.getValue();
    GvNode* target = to.getValue();
    if (source != nullptr && target != nullptr && (source->refCount() == 1 || target->refCount() == 1))
        deleteRoute(source, fromEventIndex.getValue(), target, toEventIndex.getValue());
}

bool GvRoute::checkDynamic(PointerHashMap& visited)
{
    GvNode::checkDynamic(visited);
    GvNode* source = from.getValue();
    GvNode* target = to.getValue();
    // Dynamic passes from source to target and not back: a target driven by a node that differs
    // per instance must differ too, while a shared source may feed many copies. A source that
    // sends events of its own counts as dynamic from the start.
    if (source != nullptr && source->sendsOwnEvents())
        source->setFlag(kDynamic);
    if (source != nullptr && source->isDynamic()) {
        if (target != nullptr)
            target->setFlag(kDynamic);
        setFlag(kDynamic);
    }
    // The route is marked if either end is, even when the source is shared.
    if (target != nullptr && target->isDynamic())
        setFlag(kDynamic);
    return isDynamic();
}

int32_t GvRoute::doDisplayTree(GTraversal&)
{
    return 1;
}

void GvRoute::set(GvNode* fromNode, int32_t fromIndex, GvNode* toNode, int32_t toIndex)
{
    // The indexes count in the field tables of their nodes, so each pair has to be set together;
    // nothing is checked here.
    from.setValue(fromNode, true);
    fromEventIndex.setValue(fromIndex);
    to.setValue(toNode, true);
    toEventIndex.setValue(toIndex);
}

bool GvRoute::setByNames(GvNode* fromNode, const wchar_t* eventOutName, GvNode* toNode, const wchar_t* eventInName)
{
    // Nothing is changed unless both names are found, so a failed call leaves the earlier ends in
    // place. The source comes first, because its type decides which eventIn is looked for.
    if (fromNode == nullptr || toNode == nullptr)
        return false;
    const GvFieldTable* fromTable = fromNode->getFieldTable();
    const int32_t fromIndex = fromTable != nullptr ? fromTable->findEventOut(eventOutName, false) : -1;
    if (fromIndex < 0) {
        reportError(reporterOf(fromNode), L"ROUTE FROM %s . %s, no such eventOut", fromNode->getName().text(),
                    eventOutName);
        return false;
    }
    const GvFieldEntry& fromEntry = *fromTable->getEntry(fromIndex);
    const GvFieldTable* toTable = toNode->getFieldTable();
    const int32_t toIndex =
        toTable != nullptr && fromEntry.type != nullptr ? toTable->findEventInOfType(eventInName, *fromEntry.type) : -1;
    // The search by type may also accept a related type, so the type ids are compared as well; a
    // route joins events of equal type.
    if (toIndex < 0 || toTable->getEntry(toIndex)->typeId != fromEntry.typeId) {
        reportError(reporterOf(toNode), L"ROUTE TO %s . %s, no eventIn of type %s ", toNode->getName().text(),
                    eventInName, GvFieldTable::fieldTypeName(fromEntry));
        return false;
    }
    set(fromNode, fromIndex, toNode, toIndex);
    return true;
}

GString GvRoute::fromEventName() const
{
    const GvNode* node = from.getValue();
    // The name comes from the table of the node at that end at the time of the call; without a
    // node or a table the result is an empty string.
    const GvFieldTable* table = node != nullptr ? node->getFieldTable() : nullptr;
    return table != nullptr ? table->eventOutName(fromEventIndex.getValue()) : GString();
}

GString GvRoute::toEventName() const
{
    const GvNode* node = to.getValue();
    const GvFieldTable* table = node != nullptr ? node->getFieldTable() : nullptr;
    return table != nullptr ? table->eventInName(toEventIndex.getValue()) : GString();
}

bool GvRoute::sameAs(const GvNode* fromNode, int32_t fromIndex, const GvNode* toNode, int32_t toIndex) const
{
    // Nodes are compared by address, so two equal copies of a node count as different ends.
    // GvProto::addRoute uses this to find duplicates.
    return from.getValue() == fromNode && fromEventIndex.getValue() == fromIndex && to.getValue() == toNode &&
           toEventIndex.getValue() == toIndex;
}
