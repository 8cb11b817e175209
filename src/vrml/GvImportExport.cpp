#include "vrml/GvImportExport.h"

#include <utility>

#include "vrml/GvKeywords.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvParser.h"
#include "vrml/GvProto.h"
#include "vrml/GvRouteConnection.h"
#include "vrml/GvScene.h"
#include "vrml/GvTextParser.h"

RT_DEFINE_TYPE(GvImport, GvNode)
RT_DEFINE_TYPE(GvExport, GvNode)

GvFieldTable* GvImport::fieldTable = nullptr;
int32_t GvImport::firstInstance = 1;
GvFieldTable* GvExport::fieldTable = nullptr;
int32_t GvExport::firstInstance = 1;


namespace {

GvFieldTable* tableOf(const GvNode* node)
{
    return node != nullptr ? node->getFieldTable() : nullptr;
}

GvFieldTable* interfaceTableOf(const GvNode* node)
{
    return node != nullptr ? node->getInterfaceTable() : nullptr;
}

GvField* fieldOf(const GvNode* node, int32_t index)
{
    return node != nullptr ? node->getField(index) : nullptr;
}

// The DEF name of a node made by a statement, registered in the parser's scope and remembered there.
void defineInScope(GvParser& parser, GAtom name, GvNode* node)
{
    node->setName(name);
    if (node->hasName() && parser.nameSpace != nullptr)
        parser.nameSpace->defineName(name, node, true);
}

// The optional "AS name" that ends IMPORT and EXPORT: the name after AS, else unnamed with the word read
// in its place given back. False when AS is not followed by a name.
bool readOptionalAs(GvTextParser& parser, GAtom unnamed, GAtom& name)
{
    GAtom word;
    if (!parser.readIdentifier(word) || !(word == gvKeywords().atomAS)) {
        parser.pushText(word.text());
        name = unnamed;
        return true;
    }
    return parser.readIdentifier(name);
}

}  // namespace

void GvImport::destroyFieldTable()
{
    gvDestroyFieldTable(fieldTable, firstInstance);
}

GvImport::GvImport()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    importedNode.setContainer(this);
}

GvImport::GvImport(GAtom inlineName, GAtom exported, GAtom local) : GvImport()
{
    inlineDefName = inlineName;
    exportedName = exported;
    localName = local;
}

GvImport::~GvImport()
{
    if (auto* scene = rtCast<GvScene>(inlineNode.get()))
        scene->removeWaitingImport(this);
}

GvFieldTable* GvImport::getFieldTable() const
{
    return tableOf(standsFor());
}

GvFieldTable* GvImport::getInterfaceTable() const
{
    return interfaceTableOf(standsFor());
}

GvField* GvImport::getField(int32_t index) const
{
    return fieldOf(standsFor(), index);
}

bool GvImport::disposeChildren()
{
    importedNode.setValue(nullptr, false);
    return true;
}

void GvExport::destroyFieldTable()
{
    gvDestroyFieldTable(fieldTable, firstInstance);
}

GvExport::GvExport()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    exportedNode.setContainer(this);
}

GvExport::GvExport(GAtom local, GAtom exported) : GvExport()
{
    localDefName = local;
    exportedName = exported;
}

GvFieldTable* GvExport::getFieldTable() const
{
    return tableOf(standsFor());
}

GvFieldTable* GvExport::getInterfaceTable() const
{
    return interfaceTableOf(standsFor());
}

GvField* GvExport::getField(int32_t index) const
{
    return fieldOf(standsFor(), index);
}

bool GvExport::disposeChildren()
{
    exportedNode.setValue(nullptr, false);
    return true;
}

GvNode* gvRouteEndNode(GvNode* node)
{
    if (const auto* import = rtCast<GvImport>(node))
        return import->standsFor();
    if (const auto* exported = rtCast<GvExport>(node))
        return exported->standsFor();
    return node;
}

bool gvKeepImportRoute(GvNode* source, GAtom sourceEvent, GvNode* target, GAtom targetEvent)
{
    if (auto* import = rtCast<GvImport>(source); import != nullptr && import->standsFor() == nullptr) {
        import->pendingRoutes.push_back({GvNodeHandle(target), sourceEvent, targetEvent, true});
        return true;
    }
    if (auto* import = rtCast<GvImport>(target); import != nullptr && import->standsFor() == nullptr) {
        import->pendingRoutes.push_back({GvNodeHandle(source), targetEvent, sourceEvent, false});
        return true;
    }
    return false;
}

bool readImport(GvTextParser& parser)
{
    GAtom inlineName;
    if (!parser.readIdentifier(inlineName)) {
        reportSyntaxError(&parser, kGvLevelSyntax, L"Couldn't read IMPORT inlineNodeNameId,name expected.\n");
        return false;
    }
    wchar_t c = 0;
    if (!parser.nextChar(c) || c != L'.') {
        parser.ungetChar(c);
        reportSyntaxError(&parser, kGvLevelSyntax, L"Couldn't read IMPORT inlineNodeNameId, '.' expected .\n");
        return false;
    }
    GAtom exportedName;
    if (!parser.readIdentifier(exportedName)) {
        reportSyntaxError(&parser, kGvLevelSyntax, L"Couldn't read IMPORT exportedNodeNameId,name expected.\n");
        return false;
    }
    const int32_t statementLine = parser.line;
    GAtom localName;
    if (!readOptionalAs(parser, exportedName, localName)) {
        reportSyntaxError(&parser, kGvLevelSyntax,
                          L"Couldn't read IMPORT inlineNodeNameId.exportedNodeNameId AS nodeNameId, name expected.\n");
        return false;
    }
    // An undefined name is reported on the statement's line, which looking for AS may have passed.
    const int32_t nextLine = std::exchange(parser.line, statementLine);
    bindImport(parser, inlineName, exportedName, localName);
    parser.line = nextLine;
    return true;
}

bool readExport(GvTextParser& parser)
{
    GAtom localName;
    if (!parser.readIdentifier(localName)) {
        reportSyntaxError(&parser, kGvLevelSyntax, L"Couldn't read EXPORT nodeNameId, name expected.\n");
        return false;
    }
    const int32_t statementLine = parser.line;
    GAtom exportedName;
    if (!readOptionalAs(parser, localName, exportedName)) {
        reportSyntaxError(&parser, kGvLevelSyntax, L"Couldn't read EXPORT exportedNodeNameId, name expected.\n");
        return false;
    }
    const int32_t nextLine = std::exchange(parser.line, statementLine);
    bindExport(parser, localName, exportedName);
    parser.line = nextLine;
    return true;
}

bool bindImport(GvParser& parser, GAtom inlineName, GAtom exportedName, GAtom localName)
{
    GvNode* inlineNode = parser.nameSpace != nullptr ? parser.nameSpace->findNode(inlineName) : nullptr;
    if (inlineNode == nullptr)
        reportSyntaxError(&parser, kGvLevelUndefinedImportExport, L"IMPORT: node %s is not defined\n",
                          inlineName.text());

    // The reference handed back by the scene, or the new node's own, held until the name keeps it. An IMPORT
    // of a PROTO body belongs to the body.
    GvNodeHandle hold;
    GvImport* import = nullptr;
    if (parser.protoBeingDefined != nullptr) {
        import = new GvImport(inlineName, exportedName, localName);
        hold.set(import);
        parser.protoBeingDefined->imports().append(import);
    } else if (parser.scene != nullptr && parser.scene->addImport(inlineName, exportedName, localName, import) &&
               import != nullptr) {
        hold.set(import);
        import->releaseReference();
    } else {
        import = new GvImport(inlineName, exportedName, localName);
        hold.set(import);
    }
    import->inlineNode.set(inlineNode);
    defineInScope(parser, localName, import);
    return true;
}

void gvAwaitInline(GvImport& import, GvNode* inlineNode)
{
    import.inlineNode.set(inlineNode);
    if (auto* scene = rtCast<GvScene>(inlineNode))
        scene->addWaitingImport(&import);
}

bool bindExport(GvParser& parser, GAtom localName, GAtom exportedName)
{
    GvNode* node = parser.nameSpace != nullptr ? parser.nameSpace->findNode(localName) : nullptr;
    if (node == nullptr)
        reportSyntaxError(&parser, kGvLevelUndefinedImportExport, L"EXPORT: node %s is not defined\n",
                          localName.text());

    GvNodeHandle hold;
    GvExport* exported = nullptr;
    if (parser.scene != nullptr && parser.scene->addExport(localName, exportedName, exported) &&
        exported != nullptr) {
        hold.set(exported);
        exported->releaseReference();
    } else {
        exported = new GvExport(localName, exportedName);
        hold.set(exported);
    }
    exported->exportedNode.setValue(node, false);
    return true;
}

namespace {

// The node inlineWorld exports under the import's name, and the routes kept for it connected: added to
// routeOwner's list when given. Whether a node was found.
bool fillImport(GvImport& import, GvScene& inlineWorld, GvScene* routeOwner)
{
    GvNode* exported = nullptr;
    for (int32_t k = 0; k < inlineWorld.exports.getCount() && exported == nullptr; ++k) {
        auto* candidate = rtCast<GvExport>(inlineWorld.exports.get1Value(k));
        if (candidate != nullptr && candidate->exportedName == import.exportedName)
            exported = candidate->standsFor();
    }
    import.importedNode.setValue(exported, false);
    if (exported == nullptr)
        return false;
    for (const GvImport::PendingRoute& pending : import.pendingRoutes) {
        GvNode* from = pending.importIsSource ? static_cast<GvNode*>(&import) : pending.other.get();
        GvNode* to = pending.importIsSource ? pending.other.get() : static_cast<GvNode*>(&import);
        const GAtom fromEvent = pending.importIsSource ? pending.importEvent : pending.otherEvent;
        const GAtom toEvent = pending.importIsSource ? pending.otherEvent : pending.importEvent;
        const GvNodeHandle held(new GvRoute);
        auto& route = static_cast<GvRoute&>(*held);
        if (from == nullptr || to == nullptr || !route.setByNames(from, fromEvent.text(), to, toEvent.text()))
            continue;
        if (routeOwner != nullptr)
            routeOwner->addRouteNode(&route, routeOwner->traceRoutes.getValue() != 0);
        else
            ::addRoute(from, route.fromEventIndex.getValue(), to, route.toEventIndex.getValue(), false);
    }
    import.pendingRoutes.clear();
    return true;
}

}  // namespace

int32_t gvResolveImports(GvScene* importer, const GvNode& inlineNode, GvScene& inlineWorld)
{
    int32_t filled = 0;
    for (int32_t i = 0; importer != nullptr && i < importer->imports.getCount(); ++i) {
        auto* import = rtCast<GvImport>(importer->imports.get1Value(i));
        if (import != nullptr && import->inlineNode.get() == &inlineNode && fillImport(*import, inlineWorld, importer))
            ++filled;
    }
    for (GvImport* import : inlineWorld.waitingImports()) {
        if (fillImport(*import, inlineWorld, nullptr))
            ++filled;
    }
    return filled;
}
