/*
 * Builds a scene from X3D elements delivered as SAX events. runDocument prepares the reader and
 * its value parser, runs a parse callback that feeds events to this object, and unwinds what an
 * aborted parse leaves open. startElement pushes an entry on elementStack and creates the node or
 * declaration; endElement finishes it, attaches it to the entry below and pops it, so children are
 * complete before they join their parent. Attribute text reaches fields through
 * setFieldValueFromString, where lists go through the shared valueParser. Names defined by DEF are
 * looked up in the current namespace, so a USE or ROUTE finds just what was read before it.
 */
#include "formats/GvXMLSAXParser.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include <Poco/Exception.h>

#include "base/GNumericLocaleGuard.h"
#include "formats/GvXmlStreamRead.h"
#include "platform/com/IStream.h"
#include "nodes/core/GvMetadataSet.h"
#include "nodes/core/GvMetadataString.h"
#include "script/GvScript.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvExternProto.h"
#include "vrml/GvField.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvImportExport.h"
#include "vrml/GvProto.h"
#include "vrml/GvMetadataObject.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvScene.h"
#include "vrml/GvStatements.h"
#include "vrml/GvStringFields.h"

namespace {

using Attributes = GvXmlAttributes;

// Capacity reserved for the element stack at the start. It is no limit: deeper documents make the
// stack grow, which moves its entries.
constexpr size_t kReservedLevels = 64;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

// Points the parser at one attribute value. setFieldValueFromString calls this again with an empty
// view when the value is done, so the parser is not left on text that belongs to the caller.
void GvXMLValueParser::setInputUtf8(std::string_view text)
{
    const auto* begin = reinterpret_cast<const uint8_t*>(text.data());
    bytes_.setBytes(begin, begin + text.size());
    setInputReader(&bytes_);
    // Attribute text has no header; the value's list reader reads it as it reads a classic file.
    headerRead = 1;
}

// Fills the table that tells the elements with rules of their own from nodes. Names match exactly,
// case included, and startElement treats a name missing here as a node type.
GvXMLSAXParser::GvXMLSAXParser()
{
    valueParser.x3d = 1;
    elementKinds = {
        {"X3D", kGvXmlX3D},
        {"head", kGvXmlHead},
        {"meta", kGvXmlMeta},
        {"component", kGvXmlComponent},
        {"Scene", kGvXmlScene},
        {"ROUTE", kGvXmlRoute},
        {"EXPORT", kGvXmlExport},
        {"IMPORT", kGvXmlImport},
        {"ProtoInstance", kGvXmlProtoInstance},
        {"Script", kGvXmlScript},
        {"ProtoDeclare", kGvXmlProtoDeclare},
        {"ExternProtoDeclare", kGvXmlExternProtoDeclare},
        {"field", kGvXmlField},
        {"IS", kGvXmlIs},
        {"connect", kGvXmlConnect},
        {"fieldValue", kGvXmlFieldValue},
        {"ProtoInterface", kGvXmlProtoInterface},
        {"ProtoBody", kGvXmlProtoBody},
    };
}

GvXMLSAXParser::~GvXMLSAXParser() = default;

// Reads the scene set on the reader beforehand, and returns -1 without one. The file name argument
// is unused; messages take sourceName. The charge for the document's text is given back whether or
// not the read succeeds.
int32_t GvXMLSAXParser::parseFile(const char*, IStream* stream)
{
    if (stream == nullptr || scene == nullptr)
        return -1;
    valueParser.sourceName = sourceName;
    // The document is read whole into the parser's buffer and goes to the parser in one piece: given small
    // pieces, expat scans an unfinished long attribute value again from its start with each one. The
    // stream's size, where it tells one, sizes the buffer at once. The text counts against the world's
    // memory limit while it is parsed.
    scene->prepareReader(*this);
    GvXmlDocument document;
    int64_t charged = 0;
    if (readXmlDocument(*this, stream, document, charged) != 0) {
        chargeMemory(-charged);
        return -1;
    }
    const int32_t result = runParse(scene, L"Error during X3D SAX parsing: %s", document);
    chargeMemory(-charged);
    return result;
}

// Parses a copy of the text, so the caller's buffer is not touched. A negative length means the
// text is zero-terminated and is measured here.
int32_t GvXMLSAXParser::parseString(const char* text, int32_t length, GvScene* target)
{
    if (text == nullptr)
        return -1;
    const size_t size = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    GvXmlDocument document;
    char* buffer = document.reserve(size);
    if (buffer == nullptr) {
        reportSyntaxError(this, kGvLevelOutOfMemory, L"out of memory");
        return -1;
    }
    std::memcpy(buffer, text, size);
    document.commit(size);
    return runParse(target, L"Error during parsing: %s", document);
}

// Makes the document known while it is parsed, so that positionText can ask it for the current
// line. The pointer is cleared afterwards because the document belongs to the caller and soon goes
// away.
int32_t GvXMLSAXParser::runParse(GvScene* target, const wchar_t* errorFormat, GvXmlDocument& document)
{
    document_ = &document;
    const int32_t result =
        runDocument(target, errorFormat, [&document](GvXmlContentHandler& content) { document.parse(content); });
    document_ = nullptr;
    return result;
}

// Gives the place for a message, such as "line  12", with the number padded to three places. The
// text is empty when no document is set, as when runDocument is called directly, or when the
// document knows no line.
void GvXMLSAXParser::positionText(GString& text)
{
    const int32_t at = document_ != nullptr ? document_->currentLine() : -1;
    if (at >= 0)
        text.format(L"line %3d", at);
    else
        text.clear();
}

// The frame around every parse, shared with the binary reader. It returns 0 when the callback ran
// through and -1 when target is null or an exception ended the parse; faults in single elements
// are reported but do not change the result. The namespace pushed here is popped after the PROTO
// namespaces above it, so the reader's namespace stack ends as it began.
int32_t GvXMLSAXParser::runDocument(GvScene* target, const wchar_t* errorFormat,
                                    const std::function<void(GvXmlContentHandler&)>& parse)
{
    if (target == nullptr)
        return -1;
    GNumericLocaleGuard locale;

    x3d = 1;
    // A factory chosen by the caller stays; the default one fills in when there is none.
    if (nodeFactory == nullptr)
        nodeFactory = defaultNodeFactory.load();
    target->prepareReader(*this);
    // valueParser is a parser of its own, so it needs the same reporter, factories and scene for
    // its messages and the nodes in its values.
    valueParser.reporter = reporter;
    valueParser.reportMessages = reportMessages;
    valueParser.nodeFactory = nodeFactory;
    valueParser.fieldFactory = fieldFactory;
    valueParser.scene = target;
    GvNameSpace::push(*this, target->getNameSpace());
    // The reader can be used again, and a parse that stopped midway may have left any of this
    // state behind.
    elementStack.clear();
    elementStack.reserve(kReservedLevels);
    droppedDepth_ = 0;
    inCDATA = false;
    cdataText.clear();
    cdataRefused_ = false;
    cdataScript_ = nullptr;

    int32_t result = 0;
    try {
        // Documents come from outside: the reader refuses external entities, so no DOCTYPE or entity can
        // make it open a file or a URL.
        parse(*this);
    } catch (const Poco::Exception& error) {
        // The message without the exception's class name, which means nothing to a world's author.
        const std::string& text = error.message().empty() ? error.displayText() : error.message();
        reportSyntaxError(this, 1, errorFormat, stringFromUtf8(text).text());
        result = -1;
    } catch (const std::exception& error) {
        reportSyntaxError(this, 1, errorFormat, stringFromUtf8(error.what()).text());
        result = -1;
    }
    // A parse that ended inside ProtoDeclare elements leaves their namespaces and PROTOs to unwind.
    for (auto it = elementStack.rbegin(); it != elementStack.rend(); ++it) {
        // Goes from the innermost element outwards, the reverse of the pushes. With PROTO B open
        // inside PROTO A, B's entry restores A as the PROTO being defined, and A's entry then
        // restores what was there before it. Entries whose declaration failed have no namespace
        // and are skipped.
        if (it->kind == kGvXmlProtoDeclare && it->protoNameSpace) {
            GvNameSpace::pop(*this);
            static_cast<GvNameSpace*>(it->protoNameSpace.get())->forgetNodes();
            protoBeingDefined = it->savedProto;
        }
    }
    elementStack.clear();
    cdataScript_ = nullptr;
    GvNameSpace::pop(*this);
    // The scene is dropped after every parse, so parseFile needs it set again before the next
    // call.
    scene = nullptr;
    valueParser.scene = nullptr;
    return result;
}

// The bottom entry stands for the document and holds the scene. endElement never pops it, and
// entryBelow never returns it.
void GvXMLSAXParser::startDocument()
{
    GvXMLElementEntry& entry = elementStack.emplace_back();
    entry.kind = kGvXmlDocument;
    entry.node.set(scene);
}

void GvXMLSAXParser::endDocument()
{
    elementStack.clear();
}

// Pushes an entry for the element and runs the step for its kind. The entry is pushed even when
// that step fails, so that every end tag has an entry to pop; elements below the nesting limit are
// merely counted.
void GvXMLSAXParser::startElement(std::string_view localName, const Attributes& attributes)
{
    cdataScript_ = nullptr;
    if (droppedDepth_ > 0) {
        ++droppedDepth_;
        return;
    }
    // The document entry plus the classic reader's nesting limit, so no traversal of the scene can
    // overflow the stack.
    if (elementStack.size() > static_cast<size_t>(kGvMaxNestingDepth)) {
        reportSyntaxError(this, kGvLevelSyntax, L"(%s) nodes nested deeper than %d levels",
                          stringFromUtf8(localName).text(), kGvMaxNestingDepth);
        // Counts the open elements being skipped: the one over the limit makes it 1, a child 2,
        // and their two end tags bring it back to 0, after which end tags belong to the stack
        // again.
        droppedDepth_ = 1;
        return;
    }
    const auto found = elementKinds.find(localName);
    const GvXMLElementKind kind = found != elementKinds.end() ? found->second : kGvXmlNode;
    // Pushed before the element is read, so that entryBelow(1) finds the parent in the steps
    // below. The reference is taken after the push, since a growing stack moves its entries.
    elementStack.emplace_back().kind = kind;
    GvXMLElementEntry& entry = elementStack.back();
    bool ok = true;
    switch (kind) {
    // The head becomes a metadata set that gathers its meta children and is stored in the scene's
    // metadata field when the element ends.
    case kGvXmlHead: {
        GvNode* head = gvNewMetadataNode(L"MetadataSet");
        entry.node.set(head);
        ok = head != nullptr;
        break;
    }
    case kGvXmlMeta:
        ok = readMeta(entry, attributes);
        break;
    case kGvXmlRoute:
        ok = readRoute(attributes);
        break;
    case kGvXmlExport:
        ok = readExport(attributes);
        break;
    case kGvXmlImport:
        ok = readImport(attributes);
        break;
    case kGvXmlNode:
        ok = createNodeElement(entry, stringFromUtf8(localName).text(), attributes);
        break;
    case kGvXmlScript:
        ok = createNodeElement(entry, L"Script", attributes);
        break;
    case kGvXmlProtoInstance:
        ok = beginProtoInstance(entry, attributes);
        break;
    case kGvXmlProtoDeclare:
        ok = beginProtoDeclare(entry, attributes);
        break;
    case kGvXmlExternProtoDeclare:
        ok = beginExternProtoDeclare(entry, attributes);
        break;
    case kGvXmlField:
        ok = beginFieldElement(entry, attributes);
        break;
    case kGvXmlFieldValue:
        // A fieldValue outside a ProtoInstance is left without a receiving field, so nodes inside
        // it are attached nowhere.
        if (GvXMLElementEntry* parent = entryBelow(1); parent != nullptr && parent->kind == kGvXmlProtoInstance)
            ok = readFieldValue(entry, attributes);
        break;
    case kGvXmlIs:
        // The IS entry borrows the parent's node, which is where readConnect looks for the node to
        // connect. The fields have to be built before the first connect, and from then on
        // declareScriptField refuses further declarations for that node.
        if (GvXMLElementEntry* parent = entryBelow(1)) {
            entry.node = parent->node;
            // Connections reach a Script's or shader's declared fields through its instance fields.
            if (parent->kind == kGvXmlScript || declaresOwnFields(*parent))
                makeScriptFields(*parent);
        }
        if (protoBeingDefined == nullptr) {
            reportSyntaxError(this, kGvLevelUnknownNode, L"IS Element only expected in ProtoDeclare \n");
            ok = false;
        }
        break;
    case kGvXmlConnect:
        ok = readConnect(attributes);
        break;
    case kGvXmlProtoBody:
        // The interface is complete once the body begins.
        if (GvXMLElementEntry* parent = entryBelow(1); parent != nullptr && parent->kind == kGvXmlProtoDeclare)
            if (auto* proto = rtCast<GvProto>(parent->node.get()))
                proto->interfaceTable().completeCoding();
        break;
    default:
        break;
    }
    // A failed element stays on the stack under a kind that neither finishElement nor
    // attachToParent acts on. Its children are still read, but they join nothing through it.
    if (!ok)
        entry.kind = kGvXmlFailed;
}

// Finishes the top entry, hands it to its parent and then pops it. The pop has to come last:
// attachToParent and addToContainerField find the declaration and the receiving field by counting
// down from the child, which they expect on top.
void GvXMLSAXParser::endElement()
{
    cdataScript_ = nullptr;
    if (droppedDepth_ > 0) {
        --droppedDepth_;
        return;
    }
    // With just the document entry left there is no parent to attach to, and popping it would lose
    // the scene entry.
    if (elementStack.size() <= 1)
        return;
    GvXMLElementEntry& child = elementStack.back();
    GvXMLElementEntry& parent = elementStack[elementStack.size() - 2];
    finishElement(child, parent.kind == kGvXmlField);
    attachToParent(child, parent);
    elementStack.pop_back();
}

// Does what has to wait until an element's content is complete: building declared fields, loading
// a Script, closing a PROTO or registering an EXTERNPROTO. inFieldElement tells that the parent is
// a field element, where the Script is a default value.
void GvXMLSAXParser::finishElement(GvXMLElementEntry& entry, bool inFieldElement)
{
    if ((entry.kind == kGvXmlNode || entry.kind == kGvXmlProtoInstance) && declaresOwnFields(entry)) {
        makeScriptFields(entry);
    } else if (entry.kind == kGvXmlScript) {
        // A Script entered by USE was finished at its first appearance, so it is not built or
        // loaded a second time.
        if (auto* script = rtCast<GvScript>(entry.node.get()); script != nullptr && entry.isReference == 0) {
            makeScriptFields(entry);
            // A source that does not compile here is tried again by the first traversal, which also loads a
            // Script that is a declared field's default value.
            if (!inFieldElement)
                script->load(this);
        }
    } else if (entry.kind == kGvXmlProtoDeclare) {
        auto* proto = rtCast<GvProto>(entry.node.get());
        // The enclosing PROTO and namespace are restored before finishDefinition runs, so the new
        // PROTO is finished in the scope that declared it and not in its own body's.
        protoBeingDefined = entry.savedProto;
        if (entry.protoNameSpace) {
            GvNameSpace::pop(*this);
            // As the classic reader's body scope: Scripts read in it may keep it, its nodes stay with the body.
            static_cast<GvNameSpace*>(entry.protoNameSpace.get())->forgetNodes();
            entry.protoNameSpace.set(nullptr);
        }
        if (proto != nullptr) {
            proto->interfaceTable().completeCoding();
            finishDefinition(proto, *this);
        }
    } else if (entry.kind == kGvXmlExternProtoDeclare) {
        if (auto* proto = rtCast<GvExternProto>(entry.node.get()))
            registerExternProto(proto);
    }
}

// Counts down from the top: 0 is the current element, 1 its parent, 2 its grandparent. The
// document entry counts as nothing: with document, Scene and Shape stacked, 1 gives Scene and 2
// gives null. The pointer is good until the stack grows or shrinks.
GvXMLElementEntry* GvXMLSAXParser::entryBelow(size_t n)
{
    return elementStack.size() > n + 1 ? &elementStack[elementStack.size() - 1 - n] : nullptr;
}

// Sets up what both kinds of declaration share: the entry takes hold of the PROTO, which gets its
// name, the place it came from and the browser. The world's URL names the source, or sourceName
// when that URL is empty or no scene is set.
void GvXMLSAXParser::adoptDeclaration(GvXMLElementEntry& entry, GvProto& proto, GAtom name)
{
    entry.node.set(&proto);
    proto.setProtoName(name);
    const GString worldUrl = scene != nullptr ? scene->worldUrl.getValue() : GString();
    proto.setSource(!worldUrl.isEmpty() ? worldUrl : GString(sourceName), -1);
    if (statementSink != nullptr && statementSink->browser() != nullptr)
        proto.setBrowser(statementSink->browser());
}

// Opens a PROTO with a namespace of its own, so DEF names in its body stay apart from the
// surrounding ones. Both failing returns come before anything is pushed, so a failed entry leaves
// nothing to undo.
bool GvXMLSAXParser::beginProtoDeclare(GvXMLElementEntry& entry, const Attributes& attributes)
{
    GAtom name;
    if (!readAttributeAtom(attributes, "name", name))
        return false;
    auto* proto = new (std::nothrow) GvProto;
    if (proto == nullptr) {
        reportSyntaxError(this, kGvLevelOutOfMemory, L"out of memory");
        return false;
    }
    adoptDeclaration(entry, *proto, name);
    // Kept in the entry because declarations nest: a PROTO declared inside another gives the outer
    // one back when it ends.
    entry.savedProto = protoBeingDefined;
    protoBeingDefined = proto;
    entry.protoNameSpace.set(new GvNameSpace);
    GvNameSpace::push(*this, static_cast<GvNameSpace*>(entry.protoNameSpace.get()));
    return true;
}

// Opens no namespace and leaves protoBeingDefined alone, because an external declaration has no
// body here. It is registered by finishElement, once its field elements have filled the interface.
// A missing url is no error.
bool GvXMLSAXParser::beginExternProtoDeclare(GvXMLElementEntry& entry, const Attributes& attributes)
{
    GAtom name;
    if (!readAttributeAtom(attributes, "name", name))
        return false;
    auto* proto = new (std::nothrow) GvExternProto;
    if (proto == nullptr) {
        reportSyntaxError(this, kGvLevelOutOfMemory, L"out of memory");
        return false;
    }
    adoptDeclaration(entry, *proto, name);
    if (const char* url = findAttribute(attributes, "url"))
        setFieldValueFromString(&proto->url, url);
    return true;
}

// Closes the interface and enters the declaration in the current namespace. The base URL is noted
// from the scene that declares it, so a relative url can be resolved against that place.
void GvXMLSAXParser::registerExternProto(GvExternProto* proto)
{
    const GAtom name = proto->getProtoName();
    proto->interfaceTable().completeCoding();
    // A duplicate name is a warning: the rest of the registration goes on.
    if (nameSpace != nullptr && !nameSpace->addProto(name, proto))
        reportSyntaxError(this, kGvLevelSyntax, L"Warning: duplicate EXTERNPROTO in context %s", name.text());
    proto->setName(name);
    if (scene != nullptr)
        proto->declaringBaseUrl = scene->baseUrl.getValue();
    // A declaration inside a PROTO belongs to that PROTO's scope, so just the outer ones are
    // passed to the sink.
    if (protoBeingDefined == nullptr && statementSink != nullptr)
        statementSink->addProto(proto);
}

// Decides from the parent whose interface the field extends: the node's own, a PROTO's or an
// EXTERNPROTO's. A field under any other parent is accepted without effect.
bool GvXMLSAXParser::beginFieldElement(GvXMLElementEntry& entry, const Attributes& attributes)
{
    GvXMLElementEntry* parent = entryBelow(1);
    if (parent == nullptr)
        return true;
    switch (parent->kind) {
    case kGvXmlScript:
        if (rtCast<GvScript>(parent->node.get()) != nullptr)
            return declareScriptField(attributes, *parent, entry);
        [[fallthrough]];
    // A node written as a ProtoInstance of its type name (shaders in binary X3D) declares its fields so too.
    case kGvXmlProtoInstance:
    case kGvXmlNode:
        if (!parent->node) {
            reportSyntaxError(this, kGvLevelField, L"No Script context for field");
            return false;
        }
        if (declaresOwnFields(*parent))
            return declareScriptField(attributes, *parent, entry);
        // Only a class with an interface of its own per node may take declarations; a class's shared
        // table must never grow from a document.
        reportSyntaxError(this, kGvLevelField, L"Field declarations not allowed in a '%s' node",
                          parent->node->typeName());
        return false;
    // The declaration sits two below, since the stack ends with ProtoDeclare, ProtoInterface and
    // this field.
    case kGvXmlProtoInterface: {
        GvXMLElementEntry* declaration = entryBelow(2);
        GvProto* proto = declaration != nullptr && declaration->kind == kGvXmlProtoDeclare
                             ? rtCast<GvProto>(declaration->node.get())
                             : nullptr;
        return declareProtoField(attributes, proto, false, entry);
    }
    case kGvXmlExternProtoDeclare:
        return declareProtoField(attributes, rtCast<GvProto>(parent->node.get()), true, entry);
    default:
        return true;
    }
}

// Adds one field or event to the node's own interface table. The checks come first, so a refused
// declaration leaves the table as it was; a default value that does not read is the exception, and
// its field is declared all the same.
bool GvXMLSAXParser::declareScriptField(const Attributes& attributes, GvXMLElementEntry& scriptEntry,
                                        GvXMLElementEntry& entry)
{
    GvNode* script = scriptEntry.node.get();
    GAtom type;
    GAtom name;
    if (!readAttributeAtom(attributes, "type", type) || !readAttributeAtom(attributes, "name", name))
        return false;
    // The instance fields are built from this table once. An entry added later would have no field
    // in the node, and a node reached by USE has its interface already.
    if (scriptEntry.scriptFieldsMade != 0 || scriptEntry.isReference != 0) {
        reportSyntaxError(this, kGvLevelField, L"Script field '%s' declared after its interface was used",
                          name.text());
        return false;
    }
    int32_t kind = GvFieldEntry::kField;
    GString access;
    if (readAttribute(attributes, "accessType", false, access) && !GvFieldTable::accessTypeToKind(access.text(), kind)) {
        reportSyntaxError(this, kGvLevelField, L"%s : Unknown event/field type \"%s\" for \"%s\"",
                          script->getName().text(), access.text(), name.text());
        return false;
    }
    std::unique_ptr<GvField> defaultValue(createField(type));
    if (defaultValue == nullptr) {
        reportSyntaxError(this, kGvLevelField, L"Unknown field type \"%s\" for \"%s\"", type.text(), name.text());
        return false;
    }
    GvFieldTable* table = script->getInterfaceTable();
    // The name is looked for among the node's fields, in the table and among incoming and outgoing
    // events, so a declaration cannot hide a built-in field such as url.
    if (script->getFieldByName(name.text()) != nullptr || table->indexOf(name.text()) >= 0 ||
        table->findEventIn(name.text(), false) >= 0 || table->findEventOut(name.text(), false) >= 0) {
        reportSyntaxError(this, kGvLevelField, L"%s : %s %s %s , event/field with this name already defined",
                          script->getName().text(), access.text(), type.text(), name.text());
        return false;
    }
    defaultValue->setContainer(script);
    bool ok = true;
    // Events hold no value, so a value attribute on one is ignored.
    const bool hasValue = kind == GvFieldEntry::kField || kind == GvFieldEntry::kExposedField;
    const char* value = hasValue ? findAttribute(attributes, "value") : nullptr;
    // The field is still declared, so later connections and routes can find it, but the element
    // counts as failed and its child nodes are not attached.
    if (value != nullptr && !setFieldValueFromString(defaultValue.get(), value)) {
        reportSyntaxError(this, kGvLevelField, L"Could not set field '%s' of '%s' \n", name.text(), script->typeName());
        ok = false;
    }
    auto declared = std::make_unique<GvFieldEntry>();
    declared->name = name;
    // Type and id are read while defaultValue still owns the field, before the release below.
    declared->type = &defaultValue->getType().info();
    declared->kind = kind;
    declared->typeId = defaultValue->getTypeId();
    // Node children of the element fill the default; events keep none.
    entry.receivingField = hasValue ? defaultValue.get() : nullptr;
    // The table entry takes ownership, while entry.receivingField keeps pointing to the same
    // field. For an event nothing is released, and the field is deleted on return.
    if (hasValue)
        declared->defaultValue.reset(defaultValue.release());
    table->appendEntry(std::move(declared));
    return ok;
}

// Builds the instance fields from the declarations, at most once per element. It can be called at
// the first IS and again at the end of the element; the flag is set before the work, so the second
// call returns at once. References are left out because their node was built where it was defined.
void GvXMLSAXParser::makeScriptFields(GvXMLElementEntry& scriptEntry)
{
    if (scriptEntry.scriptFieldsMade != 0 || scriptEntry.isReference != 0)
        return;
    if (auto* script = rtCast<GvScript>(scriptEntry.node.get())) {
        scriptEntry.scriptFieldsMade = 1;
        script->createInstanceFields();
    } else if (GvNode* node = scriptEntry.node.get(); node != nullptr && node->takesFieldDeclarations()) {
        scriptEntry.scriptFieldsMade = 1;
        node->buildDeclaredFields(*this);
    }
}

// Asks the node itself, so a missing node, for instance after a failed element or a NULL, gives
// false.
bool GvXMLSAXParser::declaresOwnFields(const GvXMLElementEntry& entry)
{
    const GvNode* node = entry.node.get();
    return node != nullptr && node->takesFieldDeclarations();
}

// Adds a field or event to a PROTO's interface. With external set the entry gets no default, since
// the real one comes from the PROTO at the url.
bool GvXMLSAXParser::declareProtoField(const Attributes& attributes, GvProto* proto, bool external,
                                       GvXMLElementEntry& entry)
{
    if (proto == nullptr) {
        reportSyntaxError(this, kGvLevelUnknownNode, L"No Proto context for field");
        return false;
    }
    GAtom type;
    GAtom name;
    if (!readAttributeAtom(attributes, "type", type) || !readAttributeAtom(attributes, "name", name))
        return false;
    int32_t kind = 0;
    GString access;
    if (readAttribute(attributes, "accessType", false, access) && !GvFieldTable::accessTypeToKind(access.text(), kind)) {
        reportSyntaxError(this, kGvLevelField, L"%s : Unknown event/field type \"%s\" for \"%s\"",
                          proto->getProtoName().text(), access.text(), name.text());
        return false;
    }
    // Made to check the type and to supply the type information below; the default value is a
    // second field of the same type.
    const std::unique_ptr<GvField> field(createField(type));
    if (field == nullptr) {
        reportSyntaxError(this, kGvLevelField, L"Unknown field type \"%s\" for \"%s\"", type.text(), name.text());
        return false;
    }
    field->setContainer(proto);
    GvFieldTable& table = proto->interfaceTable();
    if (table.indexOf(name.text()) >= 0) {
        reportSyntaxError(this, kGvLevelField, L"%s : %s %s %s , event/field with this name already defined",
                          proto->getProtoName().text(), access.text(), type.text(), name.text());
        return false;
    }
    entry.receivingField = nullptr;
    bool ok = true;
    std::unique_ptr<GvField> defaultValue;
    // A value on an external declaration is reported and ignored, and the declaration still
    // counts. One that does not read on a ProtoDeclare marks the element as failed, although its
    // entry is added.
    if (const char* value = findAttribute(attributes, "value")) {
        if (external) {
            reportSyntaxError(this, kGvLevelField,
                              L"ExternProtoDeclare Field should not specify a value for field '%s'\n", name.text());
        } else {
            defaultValue.reset(createField(type));
            if (defaultValue != nullptr && !setFieldValueFromString(defaultValue.get(), value)) {
                reportSyntaxError(this, kGvLevelField, L"Could not set field '%s' of '%s' \n", name.text(),
                                  L"ProtoDeclare");
                ok = false;
            }
        }
    }
    // A declaration without a value attribute gets a fresh field of its type, which child nodes of
    // the element can then fill.
    if (!external && defaultValue == nullptr)
        defaultValue.reset(createField(type));
    GvField* held = defaultValue.get();
    auto declared = std::make_unique<GvFieldEntry>();
    declared->name = name;
    declared->type = &field->getType().info();
    declared->kind = kind;
    declared->typeId = field->getTypeId();
    declared->defaultValue.reset(defaultValue.release());
    table.appendEntry(std::move(declared));
    // The table owns the field by now; held is the pointer saved before the release. It is null
    // for an external declaration, so nodes inside that field element are dropped.
    entry.receivingField = held;
    return ok;
}

// Covers three forms: USE points to an existing node, the name "NULL" stands for no node, and any
// other name creates a node of that type. With USE the remaining attributes except containerField
// are not read.
bool GvXMLSAXParser::beginProtoInstance(GvXMLElementEntry& entry, const Attributes& attributes)
{
    GString value;
    if (readAttribute(attributes, "USE", false, value)) {
        entry.isReference = 1;
        GvNode* used = nameSpace != nullptr ? nameSpace->findNodeByText(value.text()) : nullptr;
        if (used == nullptr) {
            reportSyntaxError(this, kGvLevelUnknownNode, L"Unknown node reference \"%s\" in Proto instance",
                              value.text());
            return false;
        }
        entry.node.set(used);
        readAttribute(attributes, "containerField", false, entry.containerField);
        return true;
    }
    GString name;
    if (!readAttribute(attributes, "name", true, name))
        return false;
    readAttribute(attributes, "containerField", false, entry.containerField);
    // The entry keeps no node but still counts as a node element, so with a containerField it sets
    // that single-node field to null.
    if (name.equalsText(L"NULL")) {
        entry.isReference = 1;
        return true;
    }
    GAtom typeName;
    GvNode* node = internName(name.text(), typeName) ? createNode(typeName) : nullptr;
    if (node == nullptr) {
        reportSyntaxError(this, kGvLevelUnknownNode, L"Could not create ProtoInstance/node of type '%s'", name.text());
        return false;
    }
    entry.node.set(node);
    // Defined as soon as the node exists, before the fieldValue children are read, so nodes inside
    // them can already refer to it.
    GAtom defName;
    if (readAttribute(attributes, "DEF", false, value) && internName(value.text(), defName))
        defineNode(defName, node);
    return true;
}

// Sets one field of the ProtoInstance below. The caller has checked that this parent exists, so
// entryBelow(1) is used without a test for null.
bool GvXMLSAXParser::readFieldValue(GvXMLElementEntry& entry, const Attributes& attributes)
{
    GvNode* instance = entryBelow(1)->node.get();
    GAtom name;
    if (!readAttributeAtom(attributes, "name", name))
        return false;
    GvField* field = instance != nullptr ? instance->getFieldByName(name.text()) : nullptr;
    // Stored even when no value attribute follows, because the field's nodes may come as child
    // elements, which attachToParent puts here.
    entry.receivingField = field;
    entry.node.set(instance);
    const char* value = findAttribute(attributes, "value");
    if (value == nullptr)
        return true;
    // A reader whose values carry numbers sets the field from them, as it sets a node's attributes.
    GvTypedSet typed = GvTypedSet::kText;
    // The typed setter works by index, which findAttribute does not tell, so the position of the
    // value attribute is searched for. The plain XML reader is expected to answer kText and
    // continue with the string.
    for (int i = 0; field != nullptr && i < attributes.count(); ++i) {
        if (attributes.localName(i) == "value" && !attributes.hasXmlPrefix(i))
            typed = setFieldFromTypedAttribute(instance, name.text(), i);
    }
    if (field == nullptr || typed == GvTypedSet::kFailed ||
        (typed == GvTypedSet::kText && !setFieldValueFromString(field, value))) {
        if (memoryRefused())
            return false;
        reportSyntaxError(this, kGvLevelField, L"Could not set field '%s' of '%s' node\n", name.text(),
                          instance != nullptr ? instance->typeName() : L"NULL");
        return false;
    }
    return true;
}

// Links a node's field to a field of the PROTO being defined, so outside a ProtoDeclare it has
// nothing to link to.
bool GvXMLSAXParser::readConnect(const Attributes& attributes)
{
    if (protoBeingDefined == nullptr) {
        reportSyntaxError(this, kGvLevelUnknownNode, L"IS connect Element only expected in ProtoDeclare \n");
        return false;
    }
    GAtom nodeField;
    GAtom protoField;
    if (!readAttributeAtom(attributes, "nodeField", nodeField) || !readAttributeAtom(attributes, "protoField", protoField))
        return false;
    // The entry below is the IS element, which holds its parent's node. It is empty when that
    // parent failed or stands for NULL.
    GvXMLElementEntry* is = entryBelow(1);
    if (is == nullptr || !is->node)
        return false;
    connectIsByName(protoBeingDefined, *this, is->node.get(), nodeField.text(), protoField);
    return true;
}

// Puts a finished child where its parent's kind wants it. The first switch handles parents that
// take something other than nodes; after it just node elements go on, each to the scene, a node, a
// field or a PROTO body.
void GvXMLSAXParser::attachToParent(GvXMLElementEntry& child, GvXMLElementEntry& parent)
{
    switch (parent.kind) {
    case kGvXmlX3D:
        if (child.kind == kGvXmlHead) {
            if (GvSFNode* metadata = scene->getSFNodeField(L"metadata"))
                metadata->setValue(child.node.get());
        } else if (child.kind != kGvXmlScene) {
            reportSyntaxError(this, kGvLevelUnknownNode, L"X3D Element should contain a Scene or head element");
        }
        return;
    // Other children of the head, such as component, are passed over without a message.
    case kGvXmlHead:
        if (child.kind == kGvXmlMeta && child.node && parent.node)
            parent.node->addChild(child.node.get());
        return;
    default:
        break;
    }
    // Failed elements, routes and declarations stop here; they took effect when they were read or
    // finished.
    const bool isNode = child.kind == kGvXmlNode || child.kind == kGvXmlProtoInstance || child.kind == kGvXmlScript;
    if (!isNode)
        return;
    switch (parent.kind) {
    // The test for a node leaves out a NULL element, which has nothing to add to the scene.
    case kGvXmlScene:
        if (child.node)
            scene->addChild(child.node.get());
        return;
    case kGvXmlNode:
    // A Script is a node: its metadata (written with its containerField) joins it as any node's does.
    case kGvXmlScript:
        if (parent.node)
            attachToNode(child, parent.node.get());
        return;
    // The field was chosen when the parent element began, so the child's containerField plays no
    // part. parent.node may be empty for a field element, which is harmless because a null
    // container name keeps addToContainerField from using it.
    case kGvXmlField:
    case kGvXmlFieldValue:
        if (parent.receivingField != nullptr && child.node)
            addToContainerField(parent.node.get(), nullptr, child.node.get());
        return;
    // The child is still on top, so the ProtoDeclare is two below: ProtoDeclare, ProtoBody, child.
    case kGvXmlProtoBody: {
        GvXMLElementEntry* declaration = entryBelow(2);
        auto* proto = declaration != nullptr && declaration->kind == kGvXmlProtoDeclare
                          ? rtCast<GvProto>(declaration->node.get())
                          : nullptr;
        if (proto != nullptr && child.node) {
            proto->body().append(child.node.get());
            proto->body().setDefault(false);
        } else if (child.node) {
            reportSyntaxError(this, kGvLevelUnknownNode, L"Could not add child node '%s' to PROTO\n",
                              child.node->typeName());
        }
        return;
    }
    default:
        return;
    }
}

// Without a containerField the parent's addChild picks the place, and a NULL child is skipped.
// With one, the named field is used, and a null node is passed on so that it can clear the field.
// The closing message is given just for a real node.
void GvXMLSAXParser::attachToNode(GvXMLElementEntry& child, GvNode* parent)
{
    GvNode* node = child.node.get();
    bool ok;
    if (child.containerField.isEmpty()) {
        if (node == nullptr)
            return;
        ok = parent->addChild(node);
    } else {
        ok = addToContainerField(parent, child.containerField.text(), node);
    }
    if (!ok && node != nullptr)
        reportSyntaxError(this, kGvLevelUnknownNode,
                          L"Could not add child node '%s' to '%s', containerField attribute missing ? \n",
                          node->typeName(), parent->typeName());
}

// Stores the child in the named field of parent or, when the name is null, in the receiving field
// of the element one below the top. Returns false when there is no such field, or when it cannot
// take the child.
bool GvXMLSAXParser::addToContainerField(GvNode* parent, const wchar_t* containerField, GvNode* child)
{
    GvField* field = nullptr;
    if (containerField == nullptr) {
        // The child's own entry is still on top, so size() - 2 is its parent.
        field = elementStack.size() >= 2 ? elementStack[elementStack.size() - 2].receivingField : nullptr;
    } else {
        field = parent->getFieldByName(containerField);
        if (field == nullptr) {
            reportSyntaxError(this, kGvLevelField, L"Unknown container field '%s' for a '%s' node\n", containerField,
                              parent->typeName());
            return false;
        }
    }
    if (field == nullptr)
        return false;
    // A single-node field keeps the last child: a second one replaces the first, and null empties
    // it. A node list appends instead, and does not take null.
    if (auto* single = rtCast<GvSFNode>(field)) {
        single->setValue(child);
        return true;
    }
    if (auto* list = rtCast<GvMFNode>(field)) {
        if (child == nullptr)
            return false;
        list->append(child);
        list->setDefault(false);
        list->touch();
        return true;
    }
    return false;
}

// Handles a node element in the same three forms as beginProtoInstance: USE, NULL or a new node. A
// new node takes its fields from the attributes; one that cannot be set is reported and the rest
// are still read, so the node survives a bad attribute.
bool GvXMLSAXParser::createNodeElement(GvXMLElementEntry& entry, const wchar_t* typeName,
                                       const Attributes& attributes)
{
    GString value;
    if (readAttribute(attributes, "USE", false, value)) {
        entry.isReference = 1;
        // A name never interned names no node, so a lookup by text keeps unknown names out of the atom table.
        GvNode* used = nameSpace != nullptr ? nameSpace->findNodeByText(value.text()) : nullptr;
        if (used == nullptr) {
            reportSyntaxError(this, kGvLevelUnknownNode, L"Unknown node reference \"%s\" in tag \"%s\"", value.text(),
                              typeName);
            return false;
        }
        entry.node.set(used);
        readAttribute(attributes, "containerField", false, entry.containerField);
        return true;
    }
    // An element named NULL has no node, yet it remains a node element and can clear the field its
    // containerField names.
    if (std::wcscmp(typeName, L"NULL") == 0) {
        entry.isReference = 1;
        readAttribute(attributes, "containerField", false, entry.containerField);
        return true;
    }
    GAtom typeAtom;
    GvNode* node = internName(typeName, typeAtom) ? createNode(typeAtom) : nullptr;
    if (node == nullptr)
        return false;
    entry.node.set(node);
    // Attributes are taken in document order. DEF and containerField belong to the element and
    // never reach the node as fields.
    for (int i = 0; i < attributes.count(); ++i) {
        const std::string_view name = attributes.localName(i);
        const std::string_view text = attributes.value(i);
        if (name == "DEF") {
            GAtom defName;
            if (internName(stringFromUtf8(text).text(), defName))
                defineNode(defName, node);
        } else if (name == "containerField") {
            entry.containerField = stringFromUtf8(text);
        } else {
            // "xml:" attributes arrive with their prefix only in the qualified name.
            if (attributes.hasXmlPrefix(i))
                continue;
            const GString fieldName = stringFromUtf8(name);
            // The index i must be the attribute's position in the list, because the binary reader
            // uses it to find the encoded numbers; for those the text passed here is empty.
            const GvTypedSet typed = setFieldFromTypedAttribute(node, fieldName.text(), i);
            // A value refused for the world's memory has had its one message.
            if ((typed == GvTypedSet::kFailed ||
                 (typed == GvTypedSet::kText && !setFieldFromAttribute(node, fieldName.text(), text))) &&
                !memoryRefused())
                reportSyntaxError(this, kGvLevelField, L"Can't set field \"%s\" in tag \"%s\"", fieldName.text(),
                                  typeName);
        }
    }
    // Runs when the node's attributes are set but before its child elements are read, so the node
    // must not count on its children here.
    if (node->hasFlag(GvNode::kWantsAfterRead))
        node->afterRead();
    return true;
}

// Names with the "xml:" prefix are no fields and count as set. An unknown field gives false, and
// the caller words the message.
bool GvXMLSAXParser::setFieldFromAttribute(GvNode* node, const wchar_t* name, std::string_view text)
{
    if (std::wcsncmp(name, L"xml:", 4) == 0)
        return true;
    GvField* field = node->getFieldByName(name);
    return field != nullptr && setFieldValueFromString(field, text);
}

// Reads text into a field. A single value is converted by the field itself; a list goes through
// valueParser, the one parser reused for every list value, so whatever the last value left in it
// has to be reset here first.
bool GvXMLSAXParser::setFieldValueFromString(GvField* field, std::string_view text)
{
    auto* list = rtCast<GvMField>(field);
    if (list == nullptr) {
        const GString wide = stringFromUtf8(text);
        // A string keeps its text, which counts against the world's memory as the classic reader counts it.
        if (field->getTypeId() == GvFieldTypeId::SFString &&
            !chargeMemory(static_cast<int64_t>(std::wcslen(wide.text())) * int64_t{sizeof(wchar_t)}))
            return false;
        return field->fromText(wide.text());
    }
    // Emptied first, so the new value replaces the list instead of adding to it.
    list->resize(0, false, false);
    valueParser.setInputUtf8(text);
    // A value that does not read may still end the list quietly at the end of the text: its message
    // (level set) is what tells.
    valueParser.lastLevel = 0;
    // Reset for every value as well, so that a message given for an earlier one does not count for
    // this one.
    valueParser.lastReportedLine = -1;
    // The list's storage counts against the world's budget, and a refusal of either reader is the read's
    // one refusal, reported once.
    valueParser.setMemoryBudget(sharedMemoryBudget());
    // Names met in the value go to the same table as this reader's own.
    valueParser.setNameTable(sharedNameTable());
    if (memoryRefused())
        valueParser.refuseMemory();
    // Both tests are needed: the list can report success although a message was given on the way,
    // and that message then turns the result into false.
    const bool ok = list->readValues(valueParser, -1) && valueParser.lastLevel == 0;
    // The text belongs to the caller and may be gone after the return, so the parser is taken off
    // it.
    valueParser.setInputUtf8({});
    // The refusal happened in the value parser; passing it on makes this reader's own
    // memoryRefused() true, which is what the callers ask.
    if (valueParser.memoryRefused())
        refuseMemory();
    // Cleared even when the value did not read, so the list no longer counts as holding its
    // default.
    list->clearFlag(GvField::kDefault);
    return ok;
}

// Returns null when the element has no such attribute, which differs from an attribute with empty
// text. The pointer belongs to the attribute list and is good while the element is being started.
const char* GvXMLSAXParser::findAttribute(const Attributes& attributes, const char* name)
{
    return attributes.find(name);
}

// Leaves value unchanged when the attribute is missing, so callers can pass an entry's member
// directly. Just a required attribute is reported as missing.
bool GvXMLSAXParser::readAttribute(const Attributes& attributes, const char* name, bool required, GString& value)
{
    const char* text = findAttribute(attributes, name);
    if (text == nullptr) {
        if (required)
            reportSyntaxError(this, kGvLevelUnknownNode, L"Missing attribute \"%s\"", stringFromUtf8(name).text());
        return false;
    }
    value = stringFromUtf8(text);
    return true;
}

// For attributes an element cannot do without: a missing one is reported, and false tells the
// caller to give up. A name that cannot be interned gives false as well.
bool GvXMLSAXParser::readAttributeAtom(const Attributes& attributes, const char* name, GAtom& atom)
{
    GString value;
    return readAttribute(attributes, name, true, value) && internName(value.text(), atom);
}

// Finds the node a required attribute names. Null has had its message, either for the missing
// attribute or for the unknown name, so callers simply return.
GvNode* GvXMLSAXParser::resolveNodeAttribute(const Attributes& attributes, const char* name)
{
    GString value;
    if (!readAttribute(attributes, name, true, value))
        return nullptr;
    GvNode* node = nameSpace != nullptr ? nameSpace->findNodeByText(value.text()) : nullptr;
    if (node == nullptr)
        reportSyntaxError(this, kGvLevelUnknownNode, L"Unknown node reference \"%s\"", value.text());
    return node;
}

// Reads source node, source field, target node and target field in that order and stops at the
// first that fails, so a broken ROUTE gives one message.
bool GvXMLSAXParser::readRoute(const Attributes& attributes)
{
    GvNode* from = resolveNodeAttribute(attributes, "fromNode");
    if (from == nullptr)
        return false;
    GAtom fromField;
    if (!readAttributeAtom(attributes, "fromField", fromField))
        return false;
    // The lookup sees just the names defined so far, so both nodes have to stand before the ROUTE
    // in the document.
    GvNode* to = resolveNodeAttribute(attributes, "toNode");
    if (to == nullptr)
        return false;
    GAtom toField;
    if (!readAttributeAtom(attributes, "toField", toField))
        return false;
    // Routes with an imported node at one end are offered here first; when this takes the route,
    // it must not be added a second time below.
    if (gvKeepImportRoute(from, fromField, to, toField))
        return true;
    if (!GvParser::addRoute(this, from, fromField.text(), to, toField.text())) {
        reportSyntaxError(this, kGvLevelDuplicateRoute, L"Warning could not add ROUTE, duplicate route ?\n");
        return false;
    }
    return true;
}

// Binds a name exported by an inline to a name in this scope. With importedDEF "Door" and AS
// "FrontDoor" the local name is FrontDoor; without AS it stays Door.
bool GvXMLSAXParser::readImport(const Attributes& attributes)
{
    GAtom inlineName;
    GAtom exportedName;
    if (!readAttributeAtom(attributes, "inlineDEF", inlineName) ||
        !readAttributeAtom(attributes, "importedDEF", exportedName))
        return false;
    return bindImport(*this, inlineName, exportedName, optionalName(attributes, "AS", exportedName));
}

// Offers a node under the name in AS, or under its own DEF name when AS is missing or empty.
bool GvXMLSAXParser::readExport(const Attributes& attributes)
{
    GAtom localName;
    if (!readAttributeAtom(attributes, "localDEF", localName))
        return false;
    return bindExport(*this, localName, optionalName(attributes, "AS", localName));
}

// Returns the attribute as an atom, or fallback when it is missing, empty or cannot be interned.
// None of these is reported here.
GAtom GvXMLSAXParser::optionalName(const Attributes& attributes, const char* name, GAtom fallback)
{
    GString value;
    GAtom atom;
    return readAttribute(attributes, name, false, value) && !value.isEmpty() && internName(value.text(), atom)
               ? atom
               : fallback;
}

// Turns a meta element into a metadata string node, which joins the head's set when the element
// ends. Both name and content are required.
bool GvXMLSAXParser::readMeta(GvXMLElementEntry& entry, const Attributes& attributes)
{
    GString name;
    GString content;
    if (!readAttribute(attributes, "name", true, name) || !readAttribute(attributes, "content", true, content))
        return false;
    // Charged before the node is made: a name of 6 characters and a content of 10 count as 16
    // times the size of wchar_t.
    if (!chargeMemory(int64_t{name.length() + content.length()} * int64_t{sizeof(wchar_t)}))
        return false;
    // The cast gives null both when no node was made and when it is of another class, and the
    // element then fails.
    auto* meta = rtCast<GvMetadataString>(gvNewMetadataNode(L"MetadataString"));
    if (meta == nullptr)
        return false;
    entry.node.set(meta);
    meta->name.setValue(name);
    meta->value.setValue(content);
    return true;
}

// Begins a section, either afresh or as the continuation of the one just before it.
void GvXMLSAXParser::startCDATA()
{
    // cdataScript_ is set by endCDATA and cleared by any start tag, end tag or text outside a
    // section, so it still names the top node just when two sections touch. The sections "a]]" and
    // ">b" thus join to the source "a]]>b".
    const bool continues = cdataScript_ != nullptr && elementStack.size() > 1 &&
                           elementStack.back().node.get() == cdataScript_;
    inCDATA = true;
    // A section right after the previous one of the same Script continues it: the scene writer splits
    // "]]>" inside a source that way.
    if (!continues) {
        // The refusal is forgotten together with the old text, so a new source gets its own chance
        // at the budget.
        cdataText.clear();
        cdataRefused_ = false;
    }
    cdataScript_ = nullptr;
}

// Stores the collected text as the one string in the Script's url. Sections in other elements, in
// skipped ones or with a refused source change nothing.
void GvXMLSAXParser::endCDATA()
{
    inCDATA = false;
    if (droppedDepth_ > 0 || elementStack.size() <= 1 || cdataRefused_)
        return;
    GvXMLElementEntry& top = elementStack.back();
    if (top.kind != kGvXmlScript || !top.node)
        return;
    auto* url = rtCast<GvMFString>(top.node->getFieldByName(L"url"));
    if (url == nullptr)
        return;
    // Sets the whole text gathered so far, so a continued section replaces the shorter source set
    // before it. cdataText is kept for that reason and cleared when a new source begins.
    url->setValue(stringFromUtf8(cdataText));
    cdataScript_ = top.node.get();
}

// Collects section text, which may arrive in several pieces. Text outside a section is dropped,
// but it still ends the chance of joining the next section to the last, even when it is just a
// blank.
void GvXMLSAXParser::characters(std::string_view text)
{
    if (!inCDATA) {
        cdataScript_ = nullptr;
        return;
    }
    // Only a Script keeps the text of its sections.
    if (droppedDepth_ > 0 || elementStack.size() <= 1 || elementStack.back().kind != kGvXmlScript || cdataRefused_)
        return;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // Blanks are skipped until the first other character has been stored. A piece of blanks alone
    // leaves cdataText empty, so the next piece is trimmed too: "  " followed by " javascript:"
    // gives "javascript:".
    if (cdataText.empty()) {
        while (begin != end && isBlank(*begin))
            ++begin;
    }
    // The source counts against the world's memory as a classic url string does; a refused one sets nothing.
    if (!chargeMemory(static_cast<int64_t>(end - begin) * int64_t{sizeof(wchar_t)})) {
        // Makes the remaining pieces of this source be ignored and keeps endCDATA from storing
        // half a script; url then stays as it was.
        cdataRefused_ = true;
        cdataText.clear();
        return;
    }
    cdataText.append(begin, end);
}
