#pragma once

// The reader of the X3D XML encoding. It sits on the SAX parser and builds the scene while the document
// streams past: an element start creates or finds a node, an element end attaches it to its parent. Nodes,
// fields, DEF names and routes go through the same services as the classic reader. The caller sets the
// reporter, scene and factories on the reader base (GvParser).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/GString.h"
#include "formats/GSceneFormats.h"
#include "formats/GvExpatReader.h"
#include "vrml/GvNode.h"
#include "vrml/GvByteReader.h"
#include "vrml/GvParser.h"
#include "vrml/GvTextParser.h"

class GvExternProto;
class GvField;
class GvProto;
class GvScene;
struct IStream;

enum GvXMLElementKind : int32_t {
    kGvXmlFailed = 0,
    kGvXmlDocument = 1,
    kGvXmlX3D = 2,
    kGvXmlHead = 3,
    kGvXmlMeta = 4,
    kGvXmlComponent = 5,
    kGvXmlScene = 6,
    kGvXmlRoute = 7,
    kGvXmlExport = 8,
    kGvXmlImport = 9,
    kGvXmlNode = 10,
    kGvXmlProtoInstance = 12,
    kGvXmlScript = 13,
    kGvXmlProtoDeclare = 14,
    kGvXmlExternProtoDeclare = 15,
    kGvXmlField = 16,
    kGvXmlIs = 17,
    kGvXmlConnect = 18,
    kGvXmlFieldValue = 19,
    kGvXmlProtoInterface = 20,
    kGvXmlProtoBody = 21,
};

// The reader of attribute values in the classic value syntax. The document's lines are not known, so its
// messages carry none.
class GvXMLValueParser final : public GvTextParser {
public:
    void positionText(GString& text) override { text.clear(); }
    // Reads the UTF-8 text in place, as the classic reader reads its buffer; the text must outlive the reads.
    void setInputUtf8(std::string_view text);

private:
    GvByteReader bytes_;
};

struct GvXMLElementEntry {
    int32_t kind = kGvXmlFailed;
    GvNodeHandle node;
    GStringT<wchar_t> containerField;
    GvField* receivingField = nullptr;  // not owned
    // ProtoDeclare: the PROTO being declared when it began, and the namespace of its body.
    GvProto* savedProto = nullptr;
    GvNodeHandle protoNameSpace;
    uint8_t isReference = 0;
    // Script: its instance fields are made (from then on the interface is closed).
    uint8_t scriptFieldsMade = 0;
};

class GvXMLSAXParser : public GvParser, private GvXmlContentHandler {
public:
    GvXMLSAXParser();
    ~GvXMLSAXParser() override;

    // X3D XML from the stream into the reader's scene; path in the process code page, for messages only.
    // Without a stream the file layer failed or refused to open the file: -1, and nothing is opened here.
    int32_t parseFile(const char* path, IStream* stream);
    // X3D XML from memory; a negative length reads up to the terminating zero.
    int32_t parseString(const char* text, int32_t length, GvScene* target);

    // Attribute text into the node's field of that name; false when there is none or the text does not read.
    bool setFieldFromAttribute(GvNode* node, const wchar_t* name, std::string_view text);
    // The UTF-8 text into a given field: multi-value fields by the classic list reader without brackets.
    bool setFieldValueFromString(GvField* field, std::string_view text);

protected:
    // How a typed attribute value was taken: not typed (its text is read), set, or refused.
    enum class GvTypedSet { kText, kSet, kFailed };

    // Runs parse, which reports the document's events to the handler it is given, with the reader's set-up
    // and tear-down around it; errorFormat reports an exception.
    int32_t runDocument(GvScene* target, const wchar_t* errorFormat,
                        const std::function<void(GvXmlContentHandler&)>& parse);
    // "line N" of the element being read while a text document is parsed; empty otherwise.
    void positionText(GString& text) override;
    // A reader whose attributes carry numbers besides text sets attribute index of a node element or of a
    // fieldValue here.
    virtual GvTypedSet setFieldFromTypedAttribute(GvNode* node, const wchar_t* name, int32_t index)
    {
        (void)node;
        (void)name;
        (void)index;
        return GvTypedSet::kText;
    }
    // False for the elements the machine knows by name (X3D, ROUTE, field ...): the rest are nodes.
    bool isNodeElement(std::string_view name) const { return elementKinds.find(name) == elementKinds.end(); }

private:
    void startDocument() override;
    void endDocument() override;
    void startElement(std::string_view localName, const GvXmlAttributes& attributes) override;
    void endElement() override;
    void characters(std::string_view text) override;
    void startCDATA() override;
    void endCDATA() override;

    // Parses the text with the reader's set-up and tear-down around it; errorFormat reports an exception.
    int32_t runParse(GvScene* target, const wchar_t* errorFormat, GvXmlDocument& document);

    bool createNodeElement(GvXMLElementEntry& entry, const wchar_t* typeName, const GvXmlAttributes& attributes);
    bool addToContainerField(GvNode* parent, const wchar_t* containerField, GvNode* child);
    bool readAttribute(const GvXmlAttributes& attributes, const char* name, bool required, GString& value);
    // The attribute's UTF-8 text as the parser holds it; null when there is none.
    static const char* findAttribute(const GvXmlAttributes& attributes, const char* name);
    bool readAttributeAtom(const GvXmlAttributes& attributes, const char* name, GAtom& atom);
    GvNode* resolveNodeAttribute(const GvXmlAttributes& attributes, const char* name);
    bool readRoute(const GvXmlAttributes& attributes);
    // IMPORT and EXPORT make the records the classic statements make; a missing "AS" keeps the name.
    bool readImport(const GvXmlAttributes& attributes);
    bool readExport(const GvXmlAttributes& attributes);
    GAtom optionalName(const GvXmlAttributes& attributes, const char* name, GAtom fallback);
    bool readMeta(GvXMLElementEntry& entry, const GvXmlAttributes& attributes);
    // inFieldElement: the element is the value of a field declaration.
    void finishElement(GvXMLElementEntry& entry, bool inFieldElement);
    // Prototypes and interface declarations.
    // Names a new declaration element's PROTO, its source and browser; the entry holds it.
    void adoptDeclaration(GvXMLElementEntry& entry, GvProto& proto, GAtom name);
    bool beginProtoDeclare(GvXMLElementEntry& entry, const GvXmlAttributes& attributes);
    bool beginExternProtoDeclare(GvXMLElementEntry& entry, const GvXmlAttributes& attributes);
    void registerExternProto(GvExternProto* proto);
    bool beginFieldElement(GvXMLElementEntry& entry, const GvXmlAttributes& attributes);
    // A field element of a Script or shader node: an entry of its own interface table, the default held
    // there until the node's instance fields are made.
    bool declareScriptField(const GvXmlAttributes& attributes, GvXMLElementEntry& scriptEntry,
                            GvXMLElementEntry& entry);
    void makeScriptFields(GvXMLElementEntry& scriptEntry);
    // A shader node element, whose node keeps an interface of its own as a Script does.
    static bool declaresOwnFields(const GvXMLElementEntry& entry);
    bool declareProtoField(const GvXmlAttributes& attributes, GvProto* proto, bool external,
                           GvXMLElementEntry& entry);
    bool beginProtoInstance(GvXMLElementEntry& entry, const GvXmlAttributes& attributes);
    bool readFieldValue(GvXMLElementEntry& entry, const GvXmlAttributes& attributes);
    bool readConnect(const GvXmlAttributes& attributes);
    // The entry n levels below the top, null past the document entry.
    GvXMLElementEntry* entryBelow(size_t n);
    void attachToParent(GvXMLElementEntry& child, GvXMLElementEntry& parent);
    void attachToNode(GvXMLElementEntry& child, GvNode* parent);

    GvXMLValueParser valueParser;
    // Looked up by the element's name as expat holds it.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_map<std::string, GvXMLElementKind, NameHash, std::equal_to<>> elementKinds;
    std::vector<GvXMLElementEntry> elementStack;
    // Elements below the nesting limit, and those dropped with their children past it.
    int32_t droppedDepth_ = 0;
    bool inCDATA = false;
    std::string cdataText;
    // The section's text passed the world's memory limit: it sets no url.
    bool cdataRefused_ = false;
    // The Script whose CDATA section ended last, with nothing but that section's end seen since.
    GvNode* cdataScript_ = nullptr;
    // The text document being parsed, whose place the messages name; null otherwise.
    const GvXmlDocument* document_ = nullptr;
};
