#pragma once

// The scene writer: a traversal that writes a scene graph as text, in the classic encoding of VRML97,
// X3D and MPEG-4, as X3D XML, as an X3DOM page or as JSON. Every node writes itself through its write
// hook; the writer supplies the format and options, the bookkeeping of DEF names and declarations
// written so far, and the text stream whose punctuation it sets per format. Nodes without a writer of
// their own get the general form (writeDefault). The exporters of the further formats derive from it.

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/GAtom.h"
#include "base/GString.h"
#include "vrml/GTraversal.h"
#include "vrml/AStream.h"
#include "vrml/PointerHashMap.h"

class GNode;
class GReporter;
class GvField;
class GvFieldEntry;
class GvFieldTable;
class GvMField;
class GvNode;
class GvProto;
class GvProtoInstance;
class GvRoute;
class GvScene;
class GvShaderNode;

// Name pairs (node field, interface field) of IS mappings, collected while a node's fields are written.
class AtomArray {
public:
    // Below 1024 entries a full array grows to count plus twice its capacity (count plus 1 when empty),
    // from 1024 on by 1024.
    void append(GAtom first, GAtom second);
    void clear() { pairs_.clear(); }
    int32_t count() const { return static_cast<int32_t>(pairs_.size()); }
    int32_t capacity() const { return static_cast<int32_t>(pairs_.capacity()); }
    const std::pair<GAtom, GAtom>& operator[](int32_t i) const { return pairs_[static_cast<size_t>(i)]; }

private:
    std::vector<std::pair<GAtom, GAtom>> pairs_;
};

class GioTraversal : public GTraversal {
    RT_DECLARE_TYPE(GioTraversal);

    // Formats.
    static constexpr int32_t kVrml97 = 10;
    static constexpr int32_t kMpeg4 = 12;
    static constexpr int32_t kX3dVrml = 13;
    static constexpr int32_t kX3d = 14;
    static constexpr int32_t kX3dom = 17;
    static constexpr int32_t kJson = 24;

    // Where the declarations written for extension node types point.
    static constexpr const wchar_t* kNodeUrnPrefix = L"urn:inet:quellwerk.de:node:";
    static constexpr const wchar_t* kNodeLibraryUrl = L"https://www.quellwerk.de/telvora/protos/";
    static constexpr const wchar_t* kFollowerUrnPrefix = L"urn:inet:followerkit.org:node:";
    static constexpr const wchar_t* kFollowerLibraryUrl = L"https://www.followerkit.org/protos/";

    // Opens the output file for writing (stream.status is -1 when that failed) and selects VRML97.
    explicit GioTraversal(const wchar_t* fileName);
    // X3D output whose structure goes to markup (not owned, outliving the writer) in place of a file.
    explicit GioTraversal(AStreamMarkup& markup);
    ~GioTraversal() override;

    // Hands a node to its write hook.
    int32_t visit(GNode& node) override;
    // The general written form of every object without a writer of its own (writeDefault).
    int32_t writeGeneral(GNode& node) override { return writeDefault(node); }

    virtual int32_t writeNode(GNode& node);
    virtual void setFormat(int32_t format);
    // "key=value" pairs separated by commas; unknown keys are passed over.
    virtual void setOptions(const wchar_t* text);
    virtual void writeHeader(const wchar_t* comment, float version);
    virtual void beginScene(GvScene* scene);
    virtual void endScene();
    virtual void writeNull();

    // The write hook of every node without a writer of its own: the declaration and special-node
    // writers for the classes that have one, else the general node form. Objects that are not scene-graph
    // nodes write themselves through their stream hook.
    int32_t writeDefault(GNode& node);
    // The general node form; defNode, when given, stands for the node in the DEF and USE bookkeeping.
    int32_t writeGeneralNode(GvNode& node, GvNode* defNode = nullptr);

    // 2 when a USE was written (the node is done), 1 when a DEF name was written, 0 otherwise.
    int32_t writeDefUse(GvNode& node, bool declareExtensionTypes);
    // Classic output: whether the fields went on lines of their own.
    bool writeFields(GvNode& node, int32_t pass);
    // EXTERNPROTO declarations are written without values.
    void writeInterface(const GvFieldTable& table, bool withValues);
    GAtom makeDefName(GvNode& node);
    // A name the writer gives a node, in the written world's table.
    GAtom writtenName(const wchar_t* text);
    static bool containerFieldNeeded(const wchar_t* typeName, const wchar_t* fieldName);
    // The node's DEF name as a word, generating one for an unnamed node that is held more than once.
    void writeNodeName(GvNode& node);
    // A field's value in the writer's form: list fields in the writer's list form, node fields through
    // the traversal, everything else through the field's own value writer.
    bool outputValue(GvField& field);
    // The XML element name of the node.
    const wchar_t* elementName(GvNode& node) const;
    // A node field's value as the XML attribute name, written by a writer of its own; false writes it as text.
    virtual bool writeAttributeValueAside(const wchar_t* name, GvField& field)
    {
        (void)name;
        (void)field;
        return false;
    }

    // Declarations and special nodes.
    int32_t writeScene(GvScene& scene);
    // Whether this very declaration was written last under its name.
    bool alreadyDeclared(GvProto& proto);
    // Whether declaration's name was written for another declaration already.
    bool redeclares(GvNode& declaration);
    // Writes the pending declarations up to the last one that an instance below root uses, in order.
    void writeDeclarationsUsedBy(GvNode& root, std::vector<GvNode*>& pending);
    int32_t writeProto(GvProto& proto);
    // url is the EXTERNPROTO's url list.
    int32_t writeExternProto(GvProto& proto, GvMField& url);
    int32_t writeProtoInstance(GvProtoInstance& instance);
    int32_t writeRouteNode(GvRoute& route);
    void writeRoute(const wchar_t* fromName, const wchar_t* fromEvent, const wchar_t* toName,
                    const wchar_t* toEvent);
    int32_t writeImportExport(GvNode& node);
    // The routes IMPORTs keep by event names until their Inline's content arrives.
    void writePendingImportRoutes(const GvMFNode& imports);
    // A node with standardCount fields of its own class followed by declared fields: a Script (url,
    // directOutput, mustEvaluate first) or an event-stream sensor.
    int32_t writeScript(GvNode& node, int32_t standardCount);
    // A shader node: its class's fields, then its declared fields; X3DOM pages take inline source as text.
    int32_t writeShader(GvShaderNode& node);
    // An Inline or a scene-derived relative of it; worldLoaded tells whether its world has arrived.
    int32_t writeInline(GvScene& inlineNode, bool worldLoaded);
    void writeDeclaredFields(GvNode& node, int32_t firstIndex);
    // declared: a declared field's value goes into the "value" attribute.
    void writeFieldValue(GvNode& node, int32_t index, bool declared);
    // Classic IS mappings of the node's events; whether any was written.
    bool writeEventIs(GvNode& node);
    void writeVrml1Fields(GvNode& node);
    void writeExtensionDeclaration(GvNode& node);

    // Whether the node's class is the named class or derives from it, for families not in every build.
    static bool isOfClassNamed(const GvNode& node, const wchar_t* className);
    static bool isXmlName(const wchar_t* name);
    // Where the writer and its stream report: the caller's reporter (not owned).
    void setReporter(GReporter* reporter);

    bool isWriting() const { return stream.isWriting(); }
    bool isJson() const { return format == kJson; }
    bool isX3dom() const { return format == kX3dom; }
    GvScene* currentScene() const { return currentScene_; }

    int32_t format = kVrml97;
    int32_t writeIs = 1;
    int32_t vrml2 = 1;
    int32_t x3d = 0;
    int32_t mpeg4 = 0;
    int32_t markup = 0;
    int32_t minimizeSize = 0;
    // DEF names written so far (name text to node) and PROTO, EXTERNPROTO and extension type names
    // declared so far (name text to declaration).
    PointerHashMap defNames;
    PointerHashMap declarations;
    GvProto* currentProto = nullptr;
    int32_t writeExternProtos = 1;
    int32_t writeProtos = 1;
    int32_t updateInlineBbox = 1;
    int32_t inlineAsGroup = 0;
    int32_t protosAsGroups = 0;
    int32_t staticExport = 1;
    int32_t writeAllFields = 0;
    int32_t writeEventFields = 0;
    int32_t copyResources = 0;
    int32_t generatedNameCounter = 0;
    // Names the writer gives nodes go to the written world's table (the process table without one).
    std::shared_ptr<GAtomTable> worldNames_;
    AStream stream;
    // Name of the field that holds the node being written (element output).
    const wchar_t* containerField = nullptr;

private:
    // What writeFields decided for one entry: the field, the name to write and its IS mapping.
    struct FieldChoice {
        GvField* field = nullptr;
        const wchar_t* name = nullptr;
        const GvFieldEntry* isEntry = nullptr;
    };

    // report: write the MPEG-4 comments and send the warnings (the counting pass does not).
    bool shouldWriteField(GvNode& node, int32_t index, const GvFieldEntry& entry, int32_t pass,
                          FieldChoice& choice, bool report);
    void writeClassicField(const FieldChoice& choice);
    void writeAttributeField(const FieldChoice& choice);
    // A field's value as the markup's attribute text.
    std::string markupValue(GvField& field);
    void writeChildField(const FieldChoice& choice);
    void writeValueAttribute(const wchar_t* name, GvField& value);
    void writeChildValue(GvField* value, const wchar_t* container);
    void writeListValue(GvMField& list);
    // The elements of a list of plain numbers written straight from its storage; false for other lists.
    bool writePlainRun(const GvMField& list, int32_t perLine);
    void writeNodeListValue(GvMField& list);
    void writeNodeValue(GvNode* node);
    void writeIsElement(const AtomArray& pairs);
    void writeNameAttribute(const wchar_t* name, const wchar_t* value);
    // JSON holds child elements in a named list member; the other syntaxes need nothing.
    void openChildList(const wchar_t* member);
    void closeChildList();
    void writeMetadata(GvScene* scene, bool classic);
    // Declares every extension node type of the world up front, so no declaration lands in a field.
    void declareExtensionTypes(GvScene& scene);
    void collectIsMappings(GvNode& node, AtomArray& pairs);
    // The interface entry of a value IS mapping of field index, or null.
    GvFieldEntry* valueIsEntry(GvNode& node, int32_t index);
    void writeProtoDeclarationBody(GvProto& proto);
    int32_t writeNodeWithExpansion(GvProtoInstance& instance);
    void writeCharacterData(const GString& text);
    // What follows a node element's DEF or USE: its fields, its IS mappings (withIs) and its end tag.
    int32_t finishNodeElement(GvNode& node, const wchar_t* element, bool withIs);
    // A classic node after its DEF: the type and the fields in braces, on one line when they fit there;
    // vrml1Fields first declares the fields as VRML 1.0 extension nodes do.
    int32_t writeClassicNode(GvNode& node, const wchar_t* type, bool vrml1Fields);
    // The classic PROTO or EXTERNPROTO opening: keyword, name and the interface in brackets.
    void beginClassicDeclaration(const wchar_t* keyword, const wchar_t* name, const GvFieldTable* table,
                                 bool withValues);
    // A markup field declaration: access type, name and type; then its end, with a node value as content.
    void beginFieldElement(const GvFieldEntry& entry);
    void endFieldElement(GvField* nodeValue);
    // Ends a start tag whose content is a child list, and closes the list and the element.
    void openChildElement();
    void closeChildElement(const wchar_t* element);
    // Ends an element without content; X3DOM pages want the end tag written out.
    void closeEmptyElement(const wchar_t* element);
    void beginJsonMember(const wchar_t* name);
    void warnOnce(GvNode& node, int32_t index, const wchar_t* format, const wchar_t* a, const wchar_t* b);

    GvScene* currentScene_ = nullptr;
    // Depth of PROTO bodies being written; IS mappings are written inside them.
    int32_t inProtoBody_ = 0;
    // Set while an Inline is written as a Group: its url is left out.
    int32_t inlineAsGroupActive_ = 0;
    // Warnings already sent, by node and field index.
    std::set<std::pair<const void*, int32_t>> warned_;
};
