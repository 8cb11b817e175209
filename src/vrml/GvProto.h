#pragma once

// PROTO declarations of the classic encoding and their instances. A GvProto keeps its interface, the body
// nodes read in a scope of their own and the body's routes as GvRoute nodes. An instance stands in the
// scene for its PROTO and builds its private copy of the body on first need: body nodes with an IS
// mapping (and whatever depends on them) are dynamic and copied per instance, all others are shared.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/GAtom.h"
#include "base/GStopCheck.h"
#include "base/GString.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvIsConnection.h"
#include "vrml/GvMemoryBudget.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/PointerHashMap.h"

class GReporter;
class GvBrowserServices;
class GvExternProto;
class GTraversal;
class GvParser;
class GvProtoInstance;
class GvTextParser;

class GvProto : public GvNode {
    RT_DECLARE_TYPE(GvProto);

    // The class table is empty; getFieldTable answers the interface.
    static GvFieldTable* fieldTable;
    static int32_t firstInstance;
    static void destroyFieldTable();

    GvProto();
    ~GvProto() override;

    // Applies the traversal to every body node; the last result.
    int32_t doCallback(GTraversal& traversal) override;
    // The PROTO name, else the class name.
    const wchar_t* typeName() const override;
    GvFieldTable* getFieldTable() const override;
    // Same name, interface entries without their defaults.
    GvNode* newInstance() const override;
    bool disposeChildren() override;

    // The PROTO to expand: itself here; an EXTERNPROTO answers its loaded PROTO, null while loading.
    virtual GvProto* resolve(GTraversal* traversal);
    virtual GvProto* loadedProto();
    // The first body node, which gives the PROTO's node type.
    virtual GvNode* typeNode();
    // A new instance, holding no reference.
    virtual GvNode* instantiate();

    GAtom getProtoName() const { return name_; }
    void setProtoName(GAtom name) { name_ = name; }
    // Where the declaration was read: its world's URL and the line of its name. The same definition read
    // again from its file has the same place, which tells expansions that lead back to it.
    const GString& sourceUrl() const { return sourceUrl_; }
    int32_t sourceLine() const { return sourceLine_; }
    void setSource(const GString& url, int32_t line)
    {
        sourceUrl_ = url;
        sourceLine_ = line;
    }
    // The budget of the world the declaration was read into: its instances' copies are charged to it.
    const std::shared_ptr<GvMemoryBudget>& memoryBudget() const { return memoryBudget_; }
    void setMemoryBudget(std::shared_ptr<GvMemoryBudget> budget) { memoryBudget_ = std::move(budget); }
    GvFieldTable& interfaceTable() { return interface_; }
    const GvFieldTable& interfaceTable() const { return interface_; }
    GvMFNode& body() { return body_; }
    const GvMFNode& body() const { return body_; }
    GvMFNode& routes() { return routes_; }
    const GvMFNode& routes() const { return routes_; }
    GvMFNode& loopNodes() { return loopNodes_; }
    // The IMPORTs of the body; each instance makes its own, naming its copy of the Inline.
    GvMFNode& imports() { return imports_; }
    const GvMFNode& imports() const { return imports_; }

    // Keeps a ROUTE of the body as a GvRoute; false for a route kept already.
    bool addRoute(GvNode* source, int32_t sourceIndex, GvNode* target, int32_t targetIndex);

private:
    GvMFNode body_;
    GAtom name_;
    GString sourceUrl_;
    int32_t sourceLine_ = -1;
    GvFieldTable interface_;
    GvMFNode routes_;
    GvMFNode loopNodes_;
    GvMFNode imports_;
    std::shared_ptr<GvMemoryBudget> memoryBudget_;
};

// The definitions being expanded around an instance, innermost first. Kept by value: a definition may go
// while instances of its expansion live on.
class GvExpansionChain {
public:
    GvExpansionChain(const GvProto& definition, std::shared_ptr<const GvExpansionChain> outer);

    // The link of definition (read from the same place) in this chain, or null.
    const GvExpansionChain* find(const GvProto& definition) const;
    // Nested expansions up to and including this one.
    int32_t depth() const { return depth_; }
    GAtom protoName() const { return protoName_; }

private:
    GString sourceUrl_;
    GAtom protoName_;
    int32_t sourceLine_;
    int32_t depth_;
    std::shared_ptr<const GvExpansionChain> outer_;
};

// The visited map of one expansion: each body node to its copy (or to itself when shared).
struct GvCloneMap {
    PointerHashMap copies;
    GvBrowserServices* browser = nullptr;
    // What the instances among the copies stand inside.
    std::shared_ptr<const GvExpansionChain> chain;
    // Keeps every copy alive until the expansion is done, whatever ends up holding it.
    std::vector<GvNodeHandle> made;
    // What the copies are charged to (none: not counted), what they took so far, and whether a copy did
    // not fit: the expansion is then refused whole.
    GvMemoryBudget* budget = nullptr;
    int64_t charged = 0;
    bool refused = false;
    // The browser's stop request, looked at every few thousand copies: a stopped expansion is refused
    // without a message.
    GStopCheck stopCheck{nullptr};

    // Charges bytes of the copies; false once the budget refuses.
    bool charge(int64_t bytes);
};

class GvProtoInstance : public GvNode {
    RT_DECLARE_TYPE(GvProtoInstance);

    static GvFieldTable* fieldTable;
    static int32_t firstInstance;
    static void destroyFieldTable();

    // Instances nested deeper in one another's expansions are not expanded: a world whose definitions lead
    // back to themselves through files that are not the same by name still ends.
    static constexpr int32_t kMaxExpansionDepth = 100;

    // Only for the type record; an instance without PROTO has no fields and expands to nothing.
    GvProtoInstance();
    explicit GvProtoInstance(GvProto* proto);
    ~GvProtoInstance() override;

    // Applies the traversal to the expansion nodes once expanded.
    int32_t doAction(GTraversal& traversal) override;
    // Records the instance on the path and visits the expansion nodes, expanding first above load level 1.
    // Path traversals: -1 for an instance already on the path, 2 for one already visited.
    int32_t doPath(GTraversal& traversal) override;
    // Expands on first need, then applies the traversal to every expansion node; the last result.
    int32_t doGeneric(GTraversal& traversal) override;
    GvField* getField(int32_t index) const override;
    const wchar_t* typeName() const override;
    GvFieldTable* getFieldTable() const override;
    bool checkDynamic(PointerHashMap& visited) override;
    GvNode* newInstance() const override;
    bool disposeChildren() override;
    GvNode* getEffectiveNode(bool self) override;
    GvNode* getActiveChild(GTraversal& traversal) override;

    // Builds the expansion; false while the PROTO cannot be resolved yet (tried again next time), and for an
    // expansion refused with a message: of a definition being expanded around the instance already, past
    // kMaxExpansionDepth, or past the memory budget of the PROTO's world (not tried again; the instance
    // stays empty).
    bool expand(GTraversal* traversal);
    // The copy of a body node for this instance: shared when static, copied once per map when dynamic.
    GvNode* cloneNode(GvCloneMap& map, GvNode* node);

    GvProto* getProto() const;
    bool isExpanded() const { return expanded_ != 0; }
    const GvMFNode& expansion() const { return expansion_; }
    int32_t getNumFields() const { return static_cast<int32_t>(fields_.size()); }

private:
    // The EXTERNPROTO whose file holds the PROTO this instance expands (the last of a chain of them); null
    // for a PROTO of the instance's own world.
    GvExternProto* externSource() const;
    void copyFields(GvCloneMap& map, const GvNode& source, GvNode& copy);
    void setFieldFromInterface(GvField& target, int32_t interfaceIndex, const GvProto* resolved);
    // True, with the message, when expanding resolved here would not end.
    bool refuseExpansion(const GvProto& resolved, GReporter* reporter) const;
    // Empties the expansion and gives back what it was charged.
    void dropExpansion();
    // Drops the copies of an expansion that did not fit its budget; the message once per world.
    void refuseCopies(GvCloneMap& map, const GvProto& resolved, GReporter* reporter);

    GvMFNode expansion_;
    // The instance's copies of the body's IMPORTs.
    std::vector<GvNodeHandle> imports_;
    GvNodeHandle proto_;
    std::vector<std::unique_ptr<GvField>> fields_;
    std::unique_ptr<GvInterfaceIndexMap> indexMap_;
    int32_t expanded_ = 0;
    // The expansions this copy stands inside; null for an instance of the world itself.
    std::shared_ptr<const GvExpansionChain> chain_;
    // The budget the expansion is charged to, and how much.
    std::shared_ptr<GvMemoryBudget> expansionBudget_;
    int64_t expansionCharge_ = 0;
};

// A route kept as a node: in a PROTO body, and in a scene's route list.
class GvRoute : public GvNode {
    RT_DECLARE_TYPE(GvRoute);
    GV_DECLARE_FIELD_TABLE();

    GvRoute();
    // Removes the connection when an end is held by this route alone.
    ~GvRoute() override;

    // A source that sends its own events (sendsOwnEvents) is dynamic; a dynamic source makes the target and
    // the route dynamic.
    bool checkDynamic(PointerHashMap& visited) override;
    // A route shows in every listing.
    int32_t doDisplayTree(GTraversal& traversal) override;

    void set(GvNode* fromNode, int32_t fromIndex, GvNode* toNode, int32_t toIndex);
    // Resolves the event names; messages go to the nodes' browser's reporter.
    bool setByNames(GvNode* fromNode, const wchar_t* eventOutName, GvNode* toNode, const wchar_t* eventInName);
    GString fromEventName() const;
    GString toEventName() const;
    bool sameAs(const GvNode* fromNode, int32_t fromIndex, const GvNode* toNode, int32_t toIndex) const;

    GvSFNode from;
    GvSFInt32 fromEventIndex;
    GvSFNode to;
    GvSFInt32 toEventIndex;
};

// Calls visit with each node that node holds a counted reference to, as far as it can be seen from outside:
// its node fields, an instance's expansion and PROTO, a PROTO's body, routes and interface defaults, an
// EXTERNPROTO's loaded PROTO. A field that several entries name is visited once, so that each reference
// is visited once; seenFields is scratch space.
void gvForEachHeldNode(GvNode& node, std::vector<const GvField*>& seenFields,
                       const std::function<void(GvNode*)>& visit);
// Before the caller lets go of its one reference to each root: empties the node lists of the roots and of
// every node they reach that nothing outside them holds, so that loops among them (a Script naming its own
// parent) do not keep them alive. Each occurrence of a root counts as one reference. The excluded node (a
// scene breaking its own loops) is neither counted nor entered.
void gvReleaseCyclesFrom(const std::vector<GvNode*>& roots, const GvNode* excluded = nullptr);

// Reading and completing declarations.
// After "PROTO": the new PROTO, registered in the current scope; null on failure.
GvProto* readProto(GvTextParser& parser);
// What PROTO and EXTERNPROTO (external) begin with: the name, then a declaration made by make, given that
// name and the parser's browser, with its interface read. The handle holds the declaration; it is empty
// after a reported error.
GvNodeHandle readProtoInterface(GvTextParser& parser, bool external, GvProto* (*make)());
void finishDefinition(GvProto* proto, GvParser& parser);

// IS mappings of body nodes. Errors are reported and reading goes on (true); the mapping is just missing.
// An IS after an event entry (or an entry without a field object) of a classic body: reads "IS" and the
// interface name.
bool readIs(GvTextParser& parser, GvNode* node, const wchar_t* fieldName, int32_t entryIndex);
// An IS of an entry with a field object.
bool connectIs(GvProto* proto, GvParser& parser, GvNode* node, const wchar_t* fieldName, GAtom interfaceName);
// The "connect" form of the XML encoding: the node field also by its event names.
// "IS" after a field of a node inside a PROTO definition: binds the field to the interface entry of the
// PROTO being defined, with the messages of a missing entry or a type mismatch. Outside a definition the IS
// is accepted and ignored. True unless reading must stop.
bool readIsBinding(GvTextParser& parser, GvField& field, const wchar_t* fieldName, GAtom interfaceName);
// The same for an event entry (or a declaration) of the node given by its table index.
bool connectIsFromTable(GvTextParser& parser, GvNode& node, int32_t index, GAtom interfaceName);
bool connectIsByName(GvProto* proto, GvParser& parser, GvNode* node, const wchar_t* nodeFieldName,
                     GAtom interfaceName);
