// The written forms that differ from the general node form: PROTO and EXTERNPROTO declarations (also
// those written for node types VRML97 lacks), PROTO instances, Inline, Script and other nodes with
// declared fields, routes, IMPORT and EXPORT, and the scene itself.

#include <cstddef>
#include <cwchar>
#include <unordered_set>
#include <vector>

#include "base/BBox.h"
#include "formats/GioTraversal.h"
#include "io/GTextEncoding.h"
#include "nodes/shaders/GvShaderNode.h"
#include "vrml/GvDamperNames.h"
#include "vrml/GvField.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvImportExport.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvProto.h"
#include "vrml/GvScene.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvUpdateCommand.h"
#include "vrml/GvVectorFields.h"

namespace {

// Events carry no stored value, so the writers below use this test to leave out a default or
// current value. Each other kind counts as having one.
bool isEventKind(int32_t kind)
{
    return kind == GvFieldEntry::kEventIn || kind == GvFieldEntry::kEventOut ||
           kind == GvFieldEntry::kHandlerEventIn;
}

// In markup this test decides where a value goes: node values become child elements, while other
// values become attributes and so must be written before the start tag is closed.
bool isNodeType(int32_t typeId)
{
    return typeId == GvFieldTypeId::SFNode || typeId == GvFieldTypeId::MFNode;
}

// Restores a value when the scope ends.
template <class T>
class ScopedValue {
public:
    // The old value is copied in the initializer list, before the body overwrites the target.
    // Passing a new value computed from the target itself, such as a depth plus one, is therefore
    // fine.
    ScopedValue(T& target, T value) : target_(target), saved_(target) { target_ = value; }
    ~ScopedValue() { target_ = saved_; }
    // A copy would put the saved value back a second time, at the end of its own scope, so copying
    // is ruled out.
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    // Held by reference: the target has to outlive the guard.
    T& target_;
    T saved_;
};

// Keeps a copy of a name map that the scope may add to, and puts it back at the end.
class ScopedNames {
public:
    // The map keeps its entries on entry, so the scope still sees the outer names. Only what
    // happens to the map after this point is undone.
    explicit ScopedNames(PointerHashMap& names) : names_(names) { names.copyInto(saved_); }
    ~ScopedNames()
    {
        // Cleared before the copy goes back, so that names added inside the scope do not stay next
        // to the restored ones.
        names_.clear();
        saved_.copyInto(names_);
    }
    ScopedNames(const ScopedNames&) = delete;
    ScopedNames& operator=(const ScopedNames&) = delete;

private:
    PointerHashMap& names_;
    PointerHashMap saved_;
};

// Node kinds that an instance expanding to one node may stand in for without a wrapping Group: they
// sit in fields that take no Group.
bool standsAlone(const GvNode& node)
{
    // Matched by class name through isOfClassNamed. A node that matches none of these gets the
    // Group wrapping in writeNodeWithExpansion.
    static const wchar_t* const kBases[] = {
        L"GvAppearanceNode", L"GvAudioNode",   L"GvGeometryNode",         L"GvGeometryAttribute",
        L"GvTextureNode",    L"GvMaterialNode", L"GvTextureTransformNode", L"GvAttribute"};
    for (const wchar_t* base : kBases) {
        if (GioTraversal::isOfClassNamed(node, base))
            return true;
    }
    return false;
}

// "]]>" cannot stand inside a CDATA section: it is split across two sections.
GString splitCdataEnd(const GString& text)
{
    // For example "a]]>b" ends up with "a]]" closing the first section and ">b" opening the
    // second, so a reader that joins both sections gets the original text back.
    GString out(text);
    out.replace(L"]]>", L"]]]]><![CDATA[>");
    return out;
}

}  // namespace

// Writes the declarations first, then the root nodes, IMPORT and EXPORT statements, routes and,
// for MPEG-4, update commands. The result is that of the last non-null root node, or 0 if there is
// none or nothing is being written.
int32_t GioTraversal::writeScene(GvScene& scene)
{
    if (!isWriting())
        return 0;
    ScopedValue<GvScene*> world(currentScene_, &scene);
    // Limited to classic VRML97 output. It runs ahead of the scene's own PROTOs because their
    // bodies may use the extension types too.
    if (vrml2 && !x3d && !markup && writeExternProtos)
        declareExtensionTypes(scene);
    // A name declared again names the later declaration for the nodes after it: from the first such
    // declaration on, declarations wait for the first root node that uses them.
    std::vector<GvNode*> pending;
    for (int32_t i = 0; i < scene.protos.getCount(); ++i) {
        GvNode* proto = scene.protos.get1Value(i);
        if (proto == nullptr)
            continue;
        // The test has to run between the writes, because each declaration written changes the map
        // that redeclares reads. Once one declaration waits, all later ones wait as well, which
        // keeps their order. With A, B, a second A and C, the first two go out here and the last
        // two are held back.
        if (pending.empty() && !redeclares(*proto)) {
            stream.requestNewLine();
            proto->traverse(*this);
        } else {
            pending.push_back(proto);
        }
    }
    // Names inside the declarations do not clash with the world's.
    defNames.clear();
    int32_t result = 0;
    for (int32_t i = 0; i < scene.children.getCount(); ++i) {
        GvNode* child = scene.children.get1Value(i);
        // Held-back declarations go out just before the first root node that needs them, so
        // earlier root nodes still refer to the earlier declaration of the same name.
        if (child != nullptr && !pending.empty())
            writeDeclarationsUsedBy(*child, pending);
        stream.requestNewLine();
        if (child != nullptr)
            result = child->traverse(*this);
        else
            writeNull();
    }
    // What is left here is used by none of the root nodes. It is still written, so that no
    // declaration of the scene is lost.
    for (GvNode* proto : pending) {
        stream.requestNewLine();
        proto->traverse(*this);
    }
    // IMPORT and EXPORT name DEF nodes, which a reader must have met before; routes may use their names.
    for (GvMFNode* statements : {&scene.imports, &scene.exports}) {
        for (int32_t i = 0; i < statements->getCount(); ++i) {
            if (GvNode* statement = statements->get1Value(i))
                writeImportExport(*statement);
        }
    }
    writePendingImportRoutes(scene.imports);
    // Routes come after the nodes because they refer to their ends by name, and writeRouteNode
    // drops a route with an unnamed end.
    for (int32_t i = 0; i < scene.routes.getCount(); ++i) {
        if (auto* route = rtCast<GvRoute>(scene.routes.get1Value(i)))
            writeRouteNode(*route);
    }
    // Update commands have a written form in MPEG-4 text only.
    if (mpeg4) {
        for (int32_t i = 0; i < scene.updates.getCount(); ++i) {
            if (auto* command = rtCast<GvUpdateCommand>(scene.updates.get1Value(i))) {
                stream.requestNewLine();
                command->writeCommand(stream, this);
            }
        }
    }
    stream.requestNewLine();
    return result;
}

// True if the name currently stands for this very PROTO. A different declaration under the same
// name does not count, so a redeclaration is still written. The map holds plain void pointers, so
// entries compared here must be stored from a GvProto pointer, as writeProto and writeExternProto
// do.
bool GioTraversal::alreadyDeclared(GvProto& proto)
{
    void* written = nullptr;
    return declarations.lookup(proto.getProtoName().text(), written) && written == &proto;
}

// True if the name is already taken by some other declaration. A name not yet written, the same
// PROTO again, or a node that is no GvProto gives false.
bool GioTraversal::redeclares(GvNode& declaration)
{
    const auto* proto = rtCast<GvProto>(&declaration);
    void* written = nullptr;
    return proto != nullptr && declarations.lookup(proto->getProtoName().text(), written) && written != proto;
}

// Walks the node tree with an explicit stack instead of recursion, so a deep scene does not use up
// the call stack. The declarations it writes are removed from pending, and the rest stay for later
// root nodes.
void GioTraversal::writeDeclarationsUsedBy(GvNode& root, std::vector<GvNode*>& pending)
{
    // The PROTOs of the instances below root (PROTO bodies and expansions aside).
    std::unordered_set<const GvNode*> used;
    std::unordered_set<const GvNode*> visited;
    std::vector<GvNode*> stack{&root};
    while (!stack.empty()) {
        GvNode* node = stack.back();
        stack.pop_back();
        // A node reached by several paths is handled once. This also ends the walk when nodes
        // refer back to each other.
        if (!visited.insert(node).second)
            continue;
        // The PROTO is noted but not pushed on the stack, which is what keeps its body out of the
        // walk.
        if (const auto* instance = rtCast<GvProtoInstance>(node))
            used.insert(instance->getProto());
        const GvFieldTable* table = node->getFieldTable();
        for (int32_t i = 0; table != nullptr && i < table->getNumFields(); ++i) {
            GvField* field = node->getField(i);
            // The access is null for a field that holds no nodes, and the loop below is then
            // skipped.
            const GvNode::NodeFieldAccess* access = GvNode::nodeFieldAccessOf(field);
            for (int32_t k = 0; access != nullptr && k < access->count(*field); ++k) {
                if (GvNode* held = access->node(*field, k))
                    stack.push_back(held);
            }
        }
    }
    // Declarations keep their order: those before the last one used go first.
    size_t count = 0;
    for (size_t i = 0; i < pending.size(); ++i) {
        if (used.contains(pending[i]))
            count = i + 1;
    }
    for (size_t i = 0; i < count; ++i) {
        stream.requestNewLine();
        pending[i]->traverse(*this);
    }
    // Removing the written part keeps the next root node from writing the same declarations again.
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(count));
}

// Visits the nodes below the roots and inside PROTO bodies, and writes an EXTERNPROTO for each
// type that VRML97 does not have. Several nodes of one type give one declaration, since
// writeExtensionDeclaration checks the declared names.
void GioTraversal::declareExtensionTypes(GvScene& scene)
{
    PointerHashMap visited;
    std::vector<GvNode*> pending;
    // Nodes are marked when pushed rather than when taken off, so a node shared by many parents is
    // in the list once.
    auto push = [&](GvNode* node) {
        if (node != nullptr && !visited.contains(node)) {
            visited.set(node, node);
            pending.push_back(node);
        }
    };
    for (int32_t i = 0; i < scene.children.getCount(); ++i)
        push(scene.children.get1Value(i));
    for (int32_t i = 0; i < scene.protos.getCount(); ++i)
        push(scene.protos.get1Value(i));
    while (!pending.empty()) {
        GvNode* node = pending.back();
        pending.pop_back();
        // A PROTO contributes its body nodes and is itself no candidate for an extension
        // declaration, hence the early continue.
        if (auto* proto = rtCast<GvProto>(node)) {
            for (int32_t i = 0; i < proto->body().getCount(); ++i)
                push(proto->body().get1Value(i));
            continue;
        }
        // An instance's type name comes from its PROTO, which has a declaration of its own, so
        // instances are skipped here. Their fields are still searched below.
        if (rtCast<GvProtoInstance>(node) == nullptr && !isVrml97NodeName(node->typeName()))
            writeExtensionDeclaration(*node);
        const GvFieldTable* table = node->getFieldTable();
        for (int32_t i = 0; table != nullptr && i < table->getNumFields(); ++i) {
            GvField* field = node->getField(i);
            const GvNode::NodeFieldAccess* access = GvNode::nodeFieldAccessOf(field);
            for (int32_t k = 0; access != nullptr && k < access->count(*field); ++k)
                push(access->node(*field, k));
        }
    }
}

// Writes the routes kept with the imports, where one end is an imported node known by its local
// name. They must follow the IMPORT statements that introduce those names.
void GioTraversal::writePendingImportRoutes(const GvMFNode& imports)
{
    for (int32_t i = 0; i < imports.getCount(); ++i) {
        const auto* import = rtCast<GvImport>(imports.get1Value(i));
        for (size_t k = 0; import != nullptr && k < import->pendingRoutes.size(); ++k) {
            const GvImport::PendingRoute& pending = import->pendingRoutes[k];
            // The other end may be gone or unnamed. Both cases give an empty name, and the route
            // is skipped because there is nothing to refer to.
            const GAtom other = pending.other ? pending.other->getName() : GAtom();
            if (other.text()[0] == 0)
                continue;
            // The flag tells which side the import is on. If it is the source, its name and event
            // go before TO, otherwise after it.
            if (pending.importIsSource)
                writeRoute(import->localName.text(), pending.importEvent.text(), other.text(),
                           pending.otherEvent.text());
            else
                writeRoute(other.text(), pending.otherEvent.text(), import->localName.text(),
                           pending.importEvent.text());
        }
    }
}

// Handles both statement kinds and returns 0 for any other node. The classic form reads IMPORT
// Inline.Exported AS Local or EXPORT Local AS Exported.
int32_t GioTraversal::writeImportExport(GvNode& node)
{
    if (!isWriting())
        return 0;
    auto* import = rtCast<GvImport>(&node);
    auto* exported = rtCast<GvExport>(&node);
    if (import == nullptr && exported == nullptr)
        return 0;
    if (markup) {
        stream.beginElementOpen(import != nullptr ? L"IMPORT" : L"EXPORT", true);
        if (import != nullptr) {
            writeNameAttribute(L"inlineDEF", import->inlineDefName.text());
            writeNameAttribute(L"importedDEF", import->exportedName.text());
            writeNameAttribute(L"AS", import->localName.text());
        } else {
            writeNameAttribute(L"localDEF", exported->localDefName.text());
            writeNameAttribute(L"AS", exported->exportedName.text());
        }
        closeEmptyElement(import != nullptr ? L"IMPORT" : L"EXPORT");
        stream.requestNewLine();
        return 1;
    }
    stream.requestNewLine();
    if (import != nullptr) {
        stream.writeWord(L"IMPORT");
        stream.writeWord(import->inlineDefName.text());
        stream.ioChar(L'.');
        stream.writeWord(import->exportedName.text());
        // AS also for a name that stays the same: readers that take it as required read the file too.
        stream.writeWord(L"AS");
        stream.writeWord(import->localName.text());
    } else {
        stream.writeWord(L"EXPORT");
        stream.writeWord(exported->localDefName.text());
        stream.writeWord(L"AS");
        stream.writeWord(exported->exportedName.text());
    }
    stream.requestNewLine();
    return 1;
}

// Shared by PROTO and EXTERNPROTO, and by the declarations made for extension types. withValues is
// true for PROTO alone, since the interface of an EXTERNPROTO gives no defaults.
void GioTraversal::writeInterface(const GvFieldTable& table, bool withValues)
{
    for (int32_t i = 0; i < table.getNumFields(); ++i) {
        const GvFieldEntry& entry = *table.getEntry(i);
        // X3D-only fields are not part of a VRML97 interface.
        if ((entry.flags & GvFieldEntry::kX3dField) != 0 && !x3d)
            continue;
        // Null for events and for interfaces without values. From here on a null value means that
        // just the access kind, type and name are written.
        GvField* value = withValues && !isEventKind(entry.kind) ? entry.defaultValue.get() : nullptr;
        if (!markup) {
            stream.requestNewLine();
            stream.writeWord(GvFieldTable::kindName(entry, x3d != 0));
            stream.writeWord(GvFieldTable::fieldTypeName(entry));
            stream.writeWord(entry.name.text());
            if (value != nullptr)
                outputValue(*value);
            continue;
        }
        beginFieldElement(entry);
        // A node default cannot be an attribute. It is passed to endFieldElement, which writes it
        // as a child, while other defaults must go out now, with the start tag still open.
        const bool nodeValued = value != nullptr && isNodeType(value->getTypeId());
        if (value != nullptr && !nodeValued)
            writeValueAttribute(L"value", *value);
        endFieldElement(nodeValued ? value : nullptr);
    }
}

// Wraps a value that is not looked up through a node in a FieldChoice, so that it goes through the
// same attribute writer as ordinary fields.
void GioTraversal::writeValueAttribute(const wchar_t* name, GvField& value)
{
    FieldChoice choice;
    choice.field = &value;
    choice.name = name;
    writeAttributeField(choice);
}

// The child element counterpart of writeValueAttribute. The container name is passed on as the
// choice's name.
void GioTraversal::writeChildValue(GvField* value, const wchar_t* container)
{
    FieldChoice choice;
    choice.field = value;
    choice.name = container;
    writeChildField(choice);
}

// Leaves the start tag open on return, so the caller can still add a value attribute. Each call
// needs a matching endFieldElement.
void GioTraversal::beginFieldElement(const GvFieldEntry& entry)
{
    stream.beginElementOpen(L"field", true);
    writeNameAttribute(L"accessType", GvFieldTable::kindName(entry, x3d != 0));
    writeNameAttribute(L"name", entry.name.text());
    writeNameAttribute(L"type", GvFieldTable::fieldTypeName(entry));
}

// Completes what beginFieldElement started. A null value gives an empty element; otherwise the
// start tag is closed and the node value becomes its content.
void GioTraversal::endFieldElement(GvField* nodeValue)
{
    if (nodeValue == nullptr) {
        closeEmptyElement(L"field");
        return;
    }
    openChildElement();
    writeChildValue(nodeValue, L"value");
    closeChildElement(L"field");
}

// XML needs the start tag closed before any content, while JSON has no such character and just
// opens the child list. No attribute may be written after this call.
void GioTraversal::openChildElement()
{
    if (!isJson())
        stream.ioChar(L'>');
    openChildList(L"children");
}

// Undoes openChildElement: the child list has to close before the element around it.
void GioTraversal::closeChildElement(const wchar_t* element)
{
    closeChildList();
    stream.endElement(element, true);
}

// Writes the keyword, the name and the bracketed interface, and stops there. The caller adds what
// follows: the body for a PROTO, the url list for an EXTERNPROTO. A null table leaves the brackets
// empty.
void GioTraversal::beginClassicDeclaration(const wchar_t* keyword, const wchar_t* name, const GvFieldTable* table,
                                           bool withValues)
{
    stream.requestNewLine();
    stream.writeWord(keyword);
    stream.writeWord(name);
    stream.beginItem();
    stream.beginList();
    if (table != nullptr)
        writeInterface(*table, withValues);
    stream.requestNewLine();
    stream.endList();
    stream.newLine();
}

// Returns 0 when not writing, 2 if this PROTO is already declared under its name, and 1 after
// writing it. Thanks to the check, a caller may ask for the declaration ahead of every instance.
int32_t GioTraversal::writeProto(GvProto& proto)
{
    if (!isWriting())
        return 0;
    const GAtom name = proto.getProtoName();
    if (alreadyDeclared(proto))
        return 2;
    // Recorded before the map is saved below. The entry therefore survives the restore at the end
    // of the scope, and it is also seen inside the body, where meeting the same PROTO again
    // returns at once instead of recursing.
    declarations.set(name.text(), &proto);
    // Declarations and names inside a body are local to it.
    ScopedNames localDeclarations(declarations);
    ScopedNames localNames(defNames);
    ScopedValue<GvProto*> current(currentProto, &proto);
    // The field in which the PROTO was met says nothing about the nodes in its body, so they start
    // without a container.
    ScopedValue<const wchar_t*> container(containerField, nullptr);
    // Counted rather than set, because a body may hold further declarations. The old depth returns
    // as each one ends.
    ScopedValue<int32_t> body(inProtoBody_, inProtoBody_ + 1);
    if (markup) {
        stream.beginElementOpen(L"ProtoDeclare", true);
        writeNameAttribute(L"name", name.text());
        openChildElement();
        stream.beginElementOpen(L"ProtoInterface", true);
        openChildElement();
        writeInterface(proto.interfaceTable(), true);
        closeChildElement(L"ProtoInterface");
        stream.beginElementOpen(L"ProtoBody", true);
        openChildElement();
        writeProtoDeclarationBody(proto);
        closeChildElement(L"ProtoBody");
        closeChildElement(L"ProtoDeclare");
        stream.requestNewLine();
        return 1;
    }
    beginClassicDeclaration(L"PROTO", name.text(), &proto.interfaceTable(), true);
    stream.beginNode();
    writeProtoDeclarationBody(proto);
    stream.requestNewLine();
    stream.endNode();
    stream.requestNewLine();
    return 1;
}

// Keeps the order used for a scene: nodes, then imports, then the routes that use import names,
// then ordinary routes. Names are thus written before the statements that refer to them.
void GioTraversal::writeProtoDeclarationBody(GvProto& proto)
{
    const GvMFNode& body = proto.body();
    for (int32_t i = 0; i < body.getCount(); ++i) {
        stream.requestNewLine();
        if (GvNode* node = body.get1Value(i))
            node->traverse(*this);
    }
    for (int32_t i = 0; i < proto.imports().getCount(); ++i) {
        if (GvNode* import = proto.imports().get1Value(i))
            writeImportExport(*import);
    }
    writePendingImportRoutes(proto.imports());
    for (int32_t i = 0; i < proto.routes().getCount(); ++i) {
        if (auto* route = rtCast<GvRoute>(proto.routes().get1Value(i)))
            writeRouteNode(*route);
    }
}

// Has the same return values as writeProto. There is no body here, so no name maps need to be
// saved.
int32_t GioTraversal::writeExternProto(GvProto& proto, GvMField& url)
{
    if (!isWriting())
        return 0;
    const GAtom name = proto.getProtoName();
    if (alreadyDeclared(proto))
        return 2;
    declarations.set(name.text(), &proto);
    if (markup) {
        stream.beginElementOpen(L"ExternProtoDeclare", true);
        writeNameAttribute(L"name", name.text());
        // In markup the url is an attribute and goes before the interface. The classic form puts
        // it after the closing bracket.
        writeValueAttribute(L"url", url);
        openChildElement();
        writeInterface(proto.interfaceTable(), false);
        closeChildElement(L"ExternProtoDeclare");
        stream.requestNewLine();
        return 1;
    }
    beginClassicDeclaration(L"EXTERNPROTO", name.text(), &proto.interfaceTable(), false);
    outputValue(url);
    stream.requestNewLine();
    return 1;
}

// Checks by type name alone. If a PROTO or an earlier node has already claimed the name, nothing
// is written, whoever declared it.
void GioTraversal::writeExtensionDeclaration(GvNode& node)
{
    const GAtom type(node.typeName());
    if (!isWriting() || declarations.contains(type.text()))
        return;
    declarations.set(type.text(), &node);
    beginClassicDeclaration(L"EXTERNPROTO", type.text(), node.getFieldTable(), false);
    // Starts at 0, which selects the general node library below unless damperKindOf reports a
    // kind.
    int32_t damper = 0;
    damperKindOf(type, damper);
    // The same declaration is offered in three places, tried by a reader in this order: a URN, the
    // library's URL and a file beside the world. The part after the # picks the PROTO of that name
    // within the file.
    GString urls[3];
    if (damper != 0) {
        urls[0].format(L"%s%s", kFollowerUrnPrefix, type.text());
        urls[1].format(L"%sDampers.wrl#%s", kFollowerLibraryUrl, type.text());
        urls[2].format(L"Dampers.wrl#%s", type.text());
    } else {
        urls[0].format(L"%s%s", kNodeUrnPrefix, type.text());
        urls[1].format(L"%snodes.wrl#%s", kNodeLibraryUrl, type.text());
        urls[2].format(L"nodes.wrl#%s", type.text());
    }
    stream.beginItem();
    stream.beginList();
    for (int32_t i = 0; i < 3; ++i) {
        if (i > 0)
            stream.ioSeparator();
        // The space belongs between the entries, so none is requested ahead of the first.
        stream.spacePending = i > 0 ? 1 : 0;
        stream.writeQuoted(urls[i].text());
    }
    stream.endList();
    stream.newLine();
}

// Depending on the settings, an instance is written as its expansion or as a use of its PROTO,
// with the declaration put first if writeProtos is set.
int32_t GioTraversal::writeProtoInstance(GvProtoInstance& instance)
{
    if (!isWriting())
        return 0;
    if (protosAsGroups)
        return writeNodeWithExpansion(instance);
    GvProto* proto = instance.getProto();
    if (writeProtos && proto != nullptr) {
        // containerField describes the instance, not the declaration. It is cleared while the
        // PROTO is written and put back for the code below.
        const wchar_t* saved = containerField;
        containerField = nullptr;
        proto->traverse(*this);
        containerField = saved;
    }
    const wchar_t* type = instance.typeName();
    // Taken and cleared at once, so that nodes written inside this one do not inherit the
    // container name.
    const wchar_t* container = containerField;
    containerField = nullptr;
    if (markup) {
        // A PROTO name that is no XML name cannot name an element.
        const bool named = isJson() || isXmlName(type);
        stream.beginElementOpen(named ? type : L"ProtoInstance", true);
        if (!named)
            writeNameAttribute(L"name", type);
        // Left out for "children", the container a reader assumes when none is given.
        if (container != nullptr && std::wcscmp(container, L"children") != 0)
            writeNameAttribute(L"containerField", container);
        // A result of 2 means the node is complete as a reference to an earlier one. The caller
        // then writes neither fields nor an end tag.
        if (writeDefUse(instance, false) == 2)
            return 2;
        return finishNodeElement(instance, named ? type : L"ProtoInstance", true);
    }
    if (writeDefUse(instance, false) == 2)
        return 2;
    return writeClassicNode(instance, type, false);
}

int32_t GioTraversal::writeNodeWithExpansion(GvProtoInstance& instance)
{
    // Expansion happens on demand and stays with the instance, so a later write finds it ready.
    if (!instance.isExpanded())
        instance.expand(this);
    const GvMFNode& expansion = instance.expansion();
    // A single node of a kind that cannot sit in a Group is written directly. containerField has
    // not been cleared yet, so it still applies to that node. The instance is passed along with
    // it.
    if (expansion.getCount() == 1 && expansion.get1Value(0) != nullptr && standsAlone(*expansion.get1Value(0)))
        return writeGeneralNode(*expansion.get1Value(0), &instance);
    // Anything else becomes a Group of the expansion nodes, named as the instance is.
    const wchar_t* container = containerField;
    containerField = nullptr;
    if (markup) {
        stream.beginElementOpen(L"Group", true);
        if (container != nullptr && containerFieldNeeded(L"Group", container))
            writeNameAttribute(L"containerField", container);
        if (writeDefUse(instance, false) == 2)
            return 2;
        if (!isJson())
            stream.ioChar(L'>');
        stream.requestNewLine();
        if (expansion.getCount() > 0) {
            if (isJson())
                beginJsonMember(L"children");
            // The expansion nodes are now children of the Group, whatever field the instance
            // itself was in.
            ScopedValue<const wchar_t*> children(containerField, L"children");
            writeNodeListValue(const_cast<GvMFNode&>(expansion));
            // The child list was written as a JSON member, so the next member has to be set off
            // from it.
            if (isJson())
                stream.memberSeparatorPending = 1;
        }
        stream.endElement(L"Group", true);
        stream.requestNewLine();
        return 1;
    }
    if (writeDefUse(instance, false) == 2)
        return 2;
    stream.writeWord(L"Group");
    stream.beginItem();
    stream.beginNode();
    if (expansion.getCount() > 0) {
        stream.requestNewLine();
        stream.writeWord(L"children");
        writeNodeListValue(const_cast<GvMFNode&>(expansion));
        stream.requestNewLine();
    }
    stream.endNode();
    stream.spacePending = 1;
    return 1;
}

// Returns 1 if the route was written and 0 if it was left out: an end is missing or unnamed, or
// the source is a Browser node.
int32_t GioTraversal::writeRouteNode(GvRoute& route)
{
    if (!isWriting())
        return 0;
    GvNode* from = route.from.getValue();
    GvNode* to = route.to.getValue();
    if (from == nullptr || to == nullptr || std::wcscmp(from->typeName(), L"Browser") == 0)
        return 0;
    // An import is known in this scene by its local name, not by a node name of its own.
    auto endName = [](GvNode* node) {
        if (auto* import = rtCast<GvImport>(node))
            return import->localName;
        return node->getName();
    };
    const GAtom fromName = endName(from);
    const GAtom toName = endName(to);
    // A route whose ends were never written with a name cannot be written.
    if (fromName.text()[0] == 0 || toName.text()[0] == 0)
        return 0;
    GString fromEvent(route.fromEventName().text());
    const GvFieldTable* table = from->getFieldTable();
    const GvFieldEntry* entry = table != nullptr ? table->getEntry(route.fromEventIndex.getValue()) : nullptr;
    // Standard nodes get the full event name: an eventOut "fraction" becomes "fraction_changed",
    // while "isActive" and "position_changed" stay as they are. Scripts and PROTO instances
    // declare their own event names, which must match the declaration exactly, so nothing is added
    // there.
    if (entry != nullptr && entry->kind == GvFieldEntry::kEventOut && !fromEvent.endsWith(L"_changed") &&
        std::wcsncmp(fromEvent.text(), L"is", 2) != 0 && rtCast<GvProtoInstance>(from) == nullptr &&
        !isOfClassNamed(*from, L"GvScript"))
        fromEvent.append(L"_changed");
    writeRoute(fromName.text(), fromEvent.text(), toName.text(), route.toEventName().text());
    return 1;
}

// Takes plain names, so that routes from route nodes and those pending on imports share one
// written form.
void GioTraversal::writeRoute(const wchar_t* fromName, const wchar_t* fromEvent, const wchar_t* toName,
                              const wchar_t* toEvent)
{
    if (!isWriting())
        return;
    stream.requestNewLine();
    if (markup) {
        stream.beginElementOpen(L"ROUTE", true);
        writeNameAttribute(L"fromNode", fromName);
        writeNameAttribute(L"fromField", fromEvent);
        writeNameAttribute(L"toNode", toName);
        writeNameAttribute(L"toField", toEvent);
        if (isJson()) {
            stream.closeEmptyElement();
        } else {
            stream.ioChar(L'>');
            stream.endElement(L"ROUTE", false);
        }
    } else {
        stream.writeWord(L"ROUTE");
        stream.writeWord(fromName);
        stream.ioChar(L'.');
        stream.writeWord(fromEvent);
        stream.writeWord(L"TO");
        stream.writeWord(toName);
        stream.ioChar(L'.');
        stream.writeWord(toEvent);
    }
    stream.requestNewLine();
}

// The first standardCount fields belong to the class; those after them are declared by the node
// itself. Markup writes class fields first and declarations after them, while the classic form
// puts the declarations first.
int32_t GioTraversal::writeScript(GvNode& node, int32_t standardCount)
{
    if (!isWriting())
        return 0;
    const wchar_t* type = node.typeName();
    const wchar_t* container = containerField;
    containerField = nullptr;
    const GvFieldTable* table = node.getFieldTable();
    if (table == nullptr)
        return writeGeneralNode(node);
    if (markup) {
        stream.beginElementOpen(type, true);
        if (container != nullptr && std::wcscmp(container, L"children") != 0)
            writeNameAttribute(L"containerField", container);
        if (writeDefUse(node, false) == 2)
            return 2;
        // One inline program goes as character data; JSON keeps it as the url string.
        auto* url = rtCast<GvMFString>(node.getField(0));
        // Needs exactly one url string that is not tied to a PROTO interface by IS. With several
        // strings they remain a list in the url attribute.
        const bool characterData =
            !isJson() && url != nullptr && url->getCount() == 1 && valueIsEntry(node, 0) == nullptr;
        // Values first as attributes, then node values (the metadata) as child elements once the start tag
        // is closed.
        for (int32_t pass = 0; pass < 2; ++pass) {
            for (int32_t i = 0; i < standardCount && i < table->getNumFields(); ++i) {
                GvField* field = node.getField(i);
                // Pass 0 skips node fields and pass 1 skips all others. The url is skipped in both
                // if it is to be written as character data.
                if (field == nullptr || (i == 0 && characterData) || isNodeType(field->getTypeId()) != (pass == 1))
                    continue;
                // Defaults are left out, but a field tied to the interface counts even when its
                // value is the default.
                if (!field->isDefault() || valueIsEntry(node, i) != nullptr)
                    writeFieldValue(node, i, false);
            }
            // Closes the start tag between the two passes: attributes cannot follow it, and child
            // elements cannot come before it.
            if (pass == 0 && !isJson())
                stream.ioChar(L'>');
            stream.requestNewLine();
        }
        writeDeclaredFields(node, standardCount);
        // The program text comes last, after the field elements that declare what it uses.
        if (characterData)
            writeCharacterData((*url)[0]);
        stream.endElement(type, true);
        stream.requestNewLine();
        return 1;
    }
    if (writeDefUse(node, false) == 2)
        return 2;
    stream.writeWord(type);
    stream.beginItem();
    stream.beginNode();
    writeDeclaredFields(node, standardCount);
    for (int32_t i = 0; i < standardCount && i < table->getNumFields(); ++i) {
        GvField* field = node.getField(i);
        if (field != nullptr && (!field->isDefault() || valueIsEntry(node, i) != nullptr)) {
            stream.requestNewLine();
            writeFieldValue(node, i, false);
        }
    }
    stream.requestNewLine();
    stream.endNode();
    stream.spacePending = 1;
    return 1;
}

// Like writeScript, but the number of class fields comes from the node, and inline source may
// become element text. In markup the order is attributes, source text, declared fields, then node
// values.
int32_t GioTraversal::writeShader(GvShaderNode& node)
{
    const int32_t first = node.firstUserField();
    // The classic form is a Script's: the declarations, then the class's fields.
    if (!markup)
        return writeScript(node, first);
    if (!isWriting())
        return 0;
    const wchar_t* type = elementName(node);
    const wchar_t* container = containerField;
    containerField = nullptr;
    stream.beginElementOpen(type, true);
    if (container != nullptr && std::wcscmp(container, L"children") != 0)
        writeNameAttribute(L"containerField", container);
    if (writeDefUse(node, false) == 2)
        return 2;
    // An X3DOM page takes inline source as the element's text, escaped so that the page stays well formed.
    const wchar_t* inlineSource = nullptr;
    const int32_t k = node.urlIndex();
    // The index is checked against the list first, so an empty url gives false. A language other
    // than 0 means the entry holds the source itself, and inlineSource then points to it.
    const bool sourceAsText = isX3dom() && k < node.url.getCount() &&
                              GvShaderNode::inlineLanguage(node.url[k].text(), &inlineSource) != 0;
    for (int32_t pass = 0; pass < 2; ++pass) {
        for (int32_t i = 0; i < first; ++i) {
            GvField* field = node.getField(i);
            // When the source is written as text, the whole url field is left out, so the program
            // does not appear twice.
            if (field == nullptr || isNodeType(field->getTypeId()) != (pass == 1) ||
                (sourceAsText && field == &node.url))
                continue;
            if (!field->isDefault() || valueIsEntry(node, i) != nullptr)
                writeFieldValue(node, i, false);
        }
        // Everything below belongs between the attributes and the node values, so it runs after
        // pass 0 alone.
        if (pass == 1)
            break;
        if (!isJson())
            stream.ioChar(L'>');
        stream.requestNewLine();
        if (sourceAsText) {
            GString escaped;
            // Source code often contains < and &, which would otherwise be read as markup.
            convertText(inlineSource, escaped, xmlEscapeConverter);
            stream.beginItem();
            stream.writeRaw(escaped.text());
            stream.requestNewLine();
        }
        writeDeclaredFields(node, first);
    }
    stream.requestNewLine();
    stream.endElement(type, true);
    stream.requestNewLine();
    return 1;
}

void GioTraversal::writeCharacterData(const GString& text)
{
    // A stream with a markup object gets the text as it is, in UTF-8. The CDATA wrapping and
    // splitting below is for plain stream output.
    if (AStreamMarkup* markup = stream.markup()) {
        markup->characterData(stringToUtf8(text));
        return;
    }
    stream.requestNewLine();
    stream.beginItem();
    stream.writeRaw(L"<![CDATA[");
    stream.writeRaw(splitCdataEnd(text).text());
    stream.writeRaw(L"]]>");
    stream.requestNewLine();
}

// Writes the fields from firstIndex on, each with its declaration and either a value or an IS
// link. Classic IS links stand next to the field, whereas markup collects them for a single
// element at the end.
void GioTraversal::writeDeclaredFields(GvNode& node, int32_t firstIndex)
{
    const GvFieldTable* table = node.getFieldTable();
    if (table == nullptr)
        return;
    AtomArray pairs;
    if (markup)
        openChildList(L"field");
    for (int32_t i = firstIndex; i < table->getNumFields(); ++i) {
        const GvFieldEntry& entry = *table->getEntry(i);
        const GvFieldEntry* valueIs = writeIs ? valueIsEntry(node, i) : nullptr;
        const GvFieldEntry* eventIs = nullptr;
        // Events are linked through connection records rather than through a value entry, so these
        // are searched when no value link was found. The loop does not stop at a match: with
        // several records for one field, the last one counts.
        for (GvConnectionBase* c = node.getNodeRecords(); writeIs && valueIs == nullptr && c != nullptr;
             c = c->next()) {
            auto* is = rtCast<GvProtoEventIsConnection>(c);
            auto* proto = is != nullptr && is->bodyFieldIndex == i ? rtCast<GvProto>(is->prototype) : nullptr;
            if (proto != nullptr)
                eventIs = proto->interfaceTable().getEntry(is->interfaceIndex);
        }
        const GvFieldEntry* is = valueIs != nullptr ? valueIs : eventIs;
        if (!markup) {
            stream.requestNewLine();
            stream.writeWord(GvFieldTable::kindName(entry, x3d != 0));
            stream.writeWord(GvFieldTable::fieldTypeName(entry));
            if (is != nullptr) {
                stream.writeWord(entry.name.text());
                stream.writeWord(L"IS");
                stream.writeWord(is->name.text());
            } else if (!isEventKind(entry.kind)) {
                // writeFieldValue puts the field's name before the value, so the name is not
                // written here as it is in the other two branches.
                writeFieldValue(node, i, true);
            } else {
                stream.writeWord(entry.name.text());
            }
            continue;
        }
        if (is != nullptr)
            pairs.append(entry.name, is->name);
        GvField* field = node.getField(i);
        beginFieldElement(entry);
        // A field linked by IS takes its value from the interface, so its own value is left out.
        const bool hasValue = is == nullptr && field != nullptr && !isEventKind(entry.kind);
        const bool nodeValued = hasValue && isNodeType(field->getTypeId());
        if (hasValue && !nodeValued)
            writeFieldValue(node, i, true);
        endFieldElement(nodeValued ? field : nullptr);
    }
    if (markup)
        closeChildList();
    // Follows the closed field list, because the IS element stands beside the field elements and
    // not among them.
    if (pairs.count() > 0)
        writeIsElement(pairs);
}

// With declared set, the markup attribute is called "value", since the field element around it
// already gives the name. The classic form uses the field's own name in both cases.
void GioTraversal::writeFieldValue(GvNode& node, int32_t index, bool declared)
{
    const GvFieldTable* table = node.getFieldTable();
    const GvFieldEntry* entry = table != nullptr ? table->getEntry(index) : nullptr;
    GvField* field = node.getField(index);
    if (entry == nullptr || field == nullptr)
        return;
    if ((entry->flags & GvFieldEntry::kX3dField) != 0 && !x3d) {
        // Dropping a default value loses nothing, so the warning is kept for fields that were
        // really set.
        if (!field->isDefault())
            warnOnce(node, index, L"X3D field %s of %s not exported to VRML97", entry->name.text(),
                     node.getType().name());
        return;
    }
    const GvFieldEntry* is = writeIs ? valueIsEntry(node, index) : nullptr;
    // An event has nothing to write unless it is linked by IS.
    if (isEventKind(entry->kind) && is == nullptr)
        return;
    if (!markup) {
        stream.writeWord(entry->name.text());
        if (is != nullptr) {
            stream.writeWord(L"IS");
            stream.writeWord(is->name.text());
        } else {
            outputValue(*field);
            stream.spacePending = 1;
        }
        return;
    }
    // Markup has no place for the link at the field itself. For declared fields,
    // writeDeclaredFields collects the pairs instead.
    if (is != nullptr)
        return;
    const wchar_t* name = declared ? L"value" : entry->name.text();
    if (isNodeType(field->getTypeId())) {
        if (isJson())
            beginJsonMember(name);
        // The nodes in this field need its name as their container, and the previous container
        // returns once they are written.
        ScopedValue<const wchar_t*> container(containerField, entry->name.text());
        outputValue(*field);
        if (isJson())
            stream.memberSeparatorPending = 1;
        return;
    }
    writeValueAttribute(name, *field);
}

// Writes classic IS lines for events linked through connection records. The return value tells
// whether there were any.
bool GioTraversal::writeEventIs(GvNode& node)
{
    const GvFieldTable* table = node.getFieldTable();
    bool written = false;
    for (GvConnectionBase* c = node.getNodeRecords(); table != nullptr && c != nullptr; c = c->next()) {
        auto* is = rtCast<GvProtoEventIsConnection>(c);
        auto* proto = is != nullptr ? rtCast<GvProto>(is->prototype) : nullptr;
        const GvFieldEntry* entry = table->getEntry(is != nullptr ? is->bodyFieldIndex : -1);
        // proto is null whenever the record is of another type, and being tested first it keeps is
        // from being used when null. Fields already linked through their value are skipped, so no
        // field gets both kinds of IS line.
        if (proto == nullptr || entry == nullptr || valueIsEntry(node, is->bodyFieldIndex) != nullptr)
            continue;
        const GvFieldEntry* iface = proto->interfaceTable().getEntry(is->interfaceIndex);
        if (iface == nullptr)
            continue;
        stream.requestNewLine();
        stream.writeWord(entry->name.text());
        stream.writeWord(L"IS");
        stream.writeWord(iface->name.text());
        written = true;
    }
    return written;
}

// Lists the type and name of each field in brackets, the way VRML 1.0 has a file describe a node's
// fields. A node without fields gets no list.
void GioTraversal::writeVrml1Fields(GvNode& node)
{
    const GvFieldTable* table = node.getFieldTable();
    if (table == nullptr || table->getNumFields() == 0)
        return;
    stream.requestNewLine();
    stream.writeWord(L"fields");
    stream.beginItem();
    stream.beginList();
    for (int32_t i = 0; i < table->getNumFields(); ++i) {
        const GvFieldEntry& entry = *table->getEntry(i);
        if (i > 0) {
            stream.ioSeparator();
            // Puts five entries on a line: the breaks come before entries 5, 10 and so on, counted
            // from 0.
            if (i % 5 == 0)
                stream.newLine();
            else
                stream.spacePending = 1;
        }
        stream.writeWord(GvFieldTable::fieldTypeName(entry));
        stream.writeWord(entry.name.text());
    }
    stream.endList();
    stream.requestNewLine();
}

// Writes an Inline in one of three forms: its children in place, a Group, or an Inline node. The
// first two require that its world is loaded.
int32_t GioTraversal::writeInline(GvScene& inlineNode, bool worldLoaded)
{
    if (!isWriting())
        return 0;
    const bool asGroup = inlineAsGroup && worldLoaded;
    const bool expand = worldLoaded && !markup && mpeg4 &&
                        std::wcsstr(inlineNode.getName().text(), L"_EXPAND") != nullptr;
    // The children take the place of the Inline, so no name and no enclosing node are written. The
    // result is that of the last non-null child, or 0 without any.
    if (expand) {
        int32_t result = 0;
        for (int32_t i = 0; i < inlineNode.children.getCount(); ++i) {
            stream.requestNewLine();
            if (GvNode* child = inlineNode.children.get1Value(i))
                result = child->traverse(*this);
        }
        return result;
    }
    if (updateInlineBbox && !mpeg4) {
        BBox box;
        // The box is stored in the node's own fields, so the scene itself changes and the general
        // field writer picks the values up. With x from -1 to 3, the center becomes 1 and the size
        // 4. Without a box, the fields keep what they had.
        if (inlineNode.getBBox(box)) {
            auto* center = rtCast<GvSFVec3f>(inlineNode.getFieldByName(L"bboxCenter"));
            auto* size = rtCast<GvSFVec3f>(inlineNode.getFieldByName(L"bboxSize"));
            if (center != nullptr && size != nullptr) {
                center->setValue((box.minimum.x + box.maximum.x) * 0.5f, (box.minimum.y + box.maximum.y) * 0.5f,
                                 (box.minimum.z + box.maximum.z) * 0.5f);
                size->setValue(box.maximum.x - box.minimum.x, box.maximum.y - box.minimum.y,
                               box.maximum.z - box.minimum.z);
            }
        }
    }
    const wchar_t* type = asGroup ? L"Group" : inlineNode.typeName();
    const wchar_t* container = containerField;
    containerField = nullptr;
    // The nodes below an Inline written as an Inline are not inlined again.
    ScopedValue<int32_t> groupUrl(inlineAsGroupActive_, asGroup ? 1 : 0);
    ScopedValue<int32_t> noGroups(inlineAsGroup, asGroup ? inlineAsGroup : 0);
    if (markup) {
        stream.beginElementOpen(type, true);
        if (container != nullptr && std::wcscmp(container, L"children") != 0)
            writeNameAttribute(L"containerField", container);
        if (writeDefUse(inlineNode, false) == 2)
            return 2;
        return finishNodeElement(inlineNode, type, false);
    }
    if (writeDefUse(inlineNode, false) == 2)
        return 2;
    return writeClassicNode(inlineNode, type, false);
}
