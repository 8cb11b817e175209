#pragma once

// The root of a world: the root nodes of a file with its prototypes, routes, IMPORT/EXPORT statements and
// DEF names, the world's URL and base URL, its header facts (VRML97 or X3D, profile, components) and the
// pending update commands. A scene is also a grouping node, so traversals pass through it to its root
// nodes. Files are read into scenes on the resource manager's workers while the browser's thread uses
// them; the scene lock guards the lists for both.

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "base/GAtom.h"
#include "base/GCriticalSection.h"
#include "platform/com/IDispatch.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvGroupingNode.h"
#include "vrml/GvMemoryBudget.h"
#include "vrml/GvNameSpaceAutomation.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvStatements.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvTimeFields.h"

class GReporter;
class GvExport;
class GvImport;
class GvNameSpace;
class GvParser;
class GvProto;
class GvRoute;
class GvScene;
class GvTextParser;
struct IStream;

// Where the statements of a file read into a scene go: META to the scene's metadata, PROFILE and
// COMPONENT to its fields, top-level PROTOs to "protos", routes as GvRoute nodes to "routes".
class GvSceneStatementSink : public GvStatementSink {
public:
    explicit GvSceneStatementSink(GvScene& scene) : scene_(scene) {}

    GvBrowserServices* browser() const override;
    bool addMeta(const GString& key, const GString& value) override;
    void setProfile(GAtom name) override;
    void addComponent(GAtom component) override;
    void addProto(GvNode* proto) override;
    bool addRoute(GvNode* source, int32_t sourceIndex, GvNode* target, int32_t targetIndex) override;

private:
    GvScene& scene_;
};

class GvScene : public GvGroupingNode, public NameSpace {
    RT_DECLARE_TYPE(GvScene);
    GV_DECLARE_FIELD_TABLE();

    // The MPEG-4 node tag of a Group, which the scene root is coded as.
    static constexpr int32_t kNodeTag = 45;

    GvScene();
    ~GvScene() override;

    // Content.
    void clear(bool withMetadata);
    // The lighter clearing of an external prototype's scene.
    void clearContent();
    // Moves what a file read into from (root nodes, prototypes, routes, DEF names, IMPORT/EXPORT statements
    // and header facts) into this scene, whose own content goes; from is left empty.
    void takeContent(GvScene& from);
    bool addRootNode(GvNode* node);
    bool removeRootNode(GvNode* node);
    bool setNodeName(GvNode* node, GAtom name);
    bool addProto(GvNode* proto);
    // An empty name: the first PROTO that is not an EXTERNPROTO, else the first one. Null when none.
    GvNode* findProto(GAtom name) const;
    // A PROTO instance or a node from the factories, attached to the scene's browser; null when unknown.
    GvNode* createNode(GAtom typeName);
    bool addMetadataString(const wchar_t* name, const wchar_t* value);
    // The new node comes back with a reference for the caller.
    bool addImport(GAtom inlineName, GAtom exportedName, GAtom localName, GvImport*& import);
    bool addExport(GAtom localName, GAtom exportedName, GvExport*& exported);
    bool addCreateVrmlFromUrl(GvNode* node);

    // Routes, each under the scene lock.
    bool addRoute(GvNode* source, int32_t sourceIndex, GvNode* target, int32_t targetIndex, bool trace);
    bool addRouteNode(GvRoute* route, bool trace);
    bool deleteRouteNode(GvRoute* route);
    GvRoute* findRouteNode(const GvRoute* route) const;
    bool deleteRouteByNames(GvNode* fromNode, const wchar_t* fromName, GvNode* toNode, const wchar_t* toName);
    // Undoes routes that hold the last reference to one of their ends; whether any was removed.
    bool pruneRoutes();
    void removeAllRoutes();

    // Reading and making scenes. Messages go to the given reporter; the made scenes come back without a
    // reference held for the caller, also when the read failed part way.
    int32_t readScene(GvTextParser& parser);
    GvScene* createVrmlFromString(const wchar_t* text, GReporter* reporter, const wchar_t* sourceName,
                                  GvNameSpace* extraNameSpace);
    GvScene* createVrmlFromData(const VARIANT& data, int32_t fileType, GReporter* reporter);
    // Into target's children when given, else into the root nodes.
    bool addVrmlFromString(const wchar_t* text, GReporter* reporter, GvNode* target);
    bool readFromStream(GvScene* target, IStream* stream, int32_t fileType, GReporter* reporter);

    // Time and traversal.
    int32_t tick(double time) override;
    int32_t doPath(GTraversal& traversal) override;
    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t doGeneric(GTraversal& traversal) override;
    // Nodes of the second time list are ticked after "timeSensors".
    void addTimeNode(GvNode* node);
    bool removeTimeNode(GvNode* node);
    // Nodes whose release is handed to the browser when the scene goes.
    void addReleaseNode(GvNode* node);


    GvNameSpace* getNameSpace() const { return nameSpace_; }
    // What this world may take: its readers and its PROTO instances' copies are charged to it.
    const std::shared_ptr<GvMemoryBudget>& memoryBudget() const { return memoryBudget_; }
    // An Inline world reads into the budget of the world that holds it.
    void setMemoryBudget(std::shared_ptr<GvMemoryBudget> budget) { memoryBudget_ = std::move(budget); }
    // Where this world's readers put its names: the browser's name table for its session, which scenes made
    // from this one share; null without a browser (the process table then takes them within its bound).
    std::shared_ptr<GAtomTable> nameTable() const;
    // Gives a main world its own table before anything is read into it.
    void setNameTable(std::shared_ptr<GAtomTable> names);
    // Sets what this scene's readers use: memory budget, name table and scene.
    void prepareReader(GvParser& parser);
    GvStatementSink& statementSink() { return statementSink_; }
    // The scene lock; it also counts file reads in progress.
    void lock() { lock_.enter(); }
    bool tryLock() { return lock_.tryEnter(); }
    void unlock() { lock_.leave(); }
    std::atomic<int32_t> readsInProgress{0};

    // The IMPORTs of PROTO instances that wait for this scene's content, which fills them once read. Not
    // held: an IMPORT holds its Inline and leaves the list when it goes.
    void addWaitingImport(GvImport* import) { waitingImports_.push_back(import); }
    void removeWaitingImport(GvImport* import) { std::erase(waitingImports_, import); }
    const std::vector<GvImport*>& waitingImports() const { return waitingImports_; }

    // IUnknown and IDispatch, shared by Node and NameSpace.
    HRESULT QueryInterface(REFIID iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT GetTypeInfoCount(uint32_t* count) override;
    HRESULT GetTypeInfo(uint32_t index, LCID locale, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID iid, OLECHAR** names, uint32_t count, LCID locale, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID iid, LCID locale, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, uint32_t* argError) override;

    // NameSpace.
    HRESULT getNode(BSTR name, Node** result) override;
    HRESULT getNames(IDispatch** names, IDispatch** nodes) override;
    HRESULT getNamespaceParent(IDispatch** result) override;
    HRESULT setNamespaceParent(IDispatch* parent) override;
    HRESULT getEventOutValue(BSTR nodeName, BSTR eventOutName, VARIANT* value) override;
    HRESULT getEventOutValueByName(BSTR nodeName, BSTR eventOutName, VARIANT* value) override;
    HRESULT setEventInValue(BSTR nodeName, BSTR eventInName, VARIANT value, int16_t* ok) override;
    HRESULT setEventInValueByName(BSTR nodeName, BSTR eventInName, VARIANT value, int16_t* ok) override;

    // Fields in class-table order; bboxSize, bboxCenter, metadata and children come from GvGroupingNode.
    GvSFFloat version;
    GvSFString profile;
    GvMFString components;
    GvMFNode protos;
    GvMFNode routes;
    GvMFNode timeSensors;
    GvMFNode loadSensors;
    GvMFNode viewpoints;
    GvMFNode createVrmlFromUrls;
    GvSFString worldUrl;
    GvSFString baseUrl;
    // What the reader's messages call the file, when it is more than its URL ("b.wrl (inlined by a.wrl)").
    GString sourceLabel;
    GvSFNode worldInfo;
    GvSFTime worldStartTime;
    GvSFTime worldEndTime;
    GvSFBool vrml2;
    GvSFBool x3d;
    GvSFBool is2D;
    GvSFBool traceRoutes;
    GvSFBool skipGeometry;
    GvMFNode updates;
    GvMFNode imports;
    GvMFNode exports;

    // Pixel units: the world is measured in pixels of the frame, or of the size it declares (a side above
    // 1). Set by readPixelMetric as a file's reader finishes.
    bool pixelMetric = false;
    int32_t pixelWidth = 0;
    int32_t pixelHeight = 0;
    bool declaresPixelSize() const { return pixelWidth > 1 || pixelHeight > 1; }
    // Takes "pixelMetric", "pixelWidth" and "pixelHeight" from "key=value" lines of the first top-level
    // WorldInfo, then from the head's META entries, which win; a value that does not read is left out with
    // a message naming the source.
    void readPixelMetric(GReporter* reporter, const wchar_t* sourceName);

private:
    // At the scene's end: empties the node lists of every node held only through the scene, so that loops
    // among them (DEF G Group { children USE G }) do not outlive it.
    void releaseCycles();
    // A new empty scene on this scene's browser, with its URLs.
    GvScene* makeScene() const;
    // Parses classic text or a stream into children, with the namespaces chained as the make-from-text
    // operations chain them.
    int32_t parseClassic(GvTextParser& parser, GvScene& into, GvMFNode& children, GvNameSpace* extraNameSpace);
    GvNode* findNamedNode(BSTR name) const;

    // First of the members, so the last to go: nodes of the scene hold atoms of it.
    mutable std::shared_ptr<GAtomTable> names_;
    GCriticalSection lock_;
    GvMFNode releaseNodes_;
    GvMFNode timeNodes_;
    GvSFNode nameSpaceHolder_;
    GvNameSpace* nameSpace_ = nullptr;
    std::vector<GvImport*> waitingImports_;
    GvSceneStatementSink statementSink_{*this};
    std::shared_ptr<GvMemoryBudget> memoryBudget_ = std::make_shared<GvMemoryBudget>();
};

// The named-node helper of NameSpace::getNames: carries the names and nodes out.
class GvDummyNode_NameSpaceHelper : public GvNode {
    RT_DECLARE_TYPE(GvDummyNode_NameSpaceHelper);
    GV_DECLARE_FIELD_TABLE();

    GvDummyNode_NameSpaceHelper();

    GvMFString Names;
    GvMFNode Nodes;
};
