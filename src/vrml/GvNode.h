#pragma once

// The scene-graph node: GNode carries the traversal hooks, GvNode adds the DEF name, the reference count
// (GvNodeBase's), the parents, the browser link, the state flags, the records of routes that end at the
// node, the operations that reach fields through the class field table, and the Node automation interface.
// A node's fields are plain members; its class describes them once in a GvFieldTable (GvFieldTable.h).

#include <cstdint>
#include <vector>

#include "base/GAtom.h"
#include "base/RTRoot.h"
#include "platform/com/IDispatch.h"
#include "platform/com/TelvoraComLib.h"
#include "vrml/GvNodeBase.h"

class AStream;
class BBox;
class GRenderState;
class GTraversal;
class GvBrowserServices;
class GvConnectionBase;
class GvField;
class GvFieldEntry;
class GvFieldTable;
class GvMFNode;
class GvNode;
class GvSFNode;
class GvParser;
class GvTextParser;
class Matrix;
class PointerHashMap;

// Interfaces of the automation objects a Node hands out (the field and event ids are the type library's).
extern const IID IID_Node;
extern const IID IID_Browser;

// The traversal hooks. Each traversal kind's visit calls one of them; the defaults pass on as noted, and
// everything ends in doGeneric, which answers -1. The hooks in slot order, with the traversals that select
// them:
//   doDisplayTree  display tree     GDisplayTreeTraversal
//   doCallback     spare hook       none
//   doCleanNames   name clearing    none yet
//   doBuildShell   shell building   GBuildShellTraversal
//   doAction       unload           GUnloadTraversal
//   doEvents       load inlines     GLoadInlinesTraversal
//   doRaySelect    ray select       GRaySelectTraversal
//   doSceneInfo    scene info       GGvSceneInfoTraversal
//   doPath         path             the other path traversals
//   write          write            GioTraversal
//   doRender       render           GglRenderTraversal and its subclasses
//   doBBox         bounding box     GBBoxTraversal, GGvBBoxTraversal
//   doGeometry     geometry         (fallback of doPath, doBBox and doBuildShell)
//   doGeneric      traverse         GTraversal, GGeometryTraversal, GRenderTraversal
class GNode : public RTRoot {
    RT_DECLARE_TYPE(GNode);

    ~GNode() override = default;

    // Whether the node shows in a display-tree listing.
    virtual int32_t doDisplayTree(GTraversal& traversal);
    virtual int32_t doCallback(GTraversal& traversal);      // -> doGeneric
    virtual int32_t doCleanNames(GTraversal& traversal);    // -> doGeneric
    // Shells answer this hook themselves; every other node passes to doGeometry.
    virtual int32_t doBuildShell(GTraversal& traversal);
    // Releases loaded media, shader sources and prototype bodies.
    virtual int32_t doAction(GTraversal& traversal);        // -> doGeneric
    // Starts the loads of Inlines as the traversal's load levels allow.
    virtual int32_t doEvents(GTraversal& traversal);        // -> doGeneric
    virtual int32_t doRaySelect(GTraversal& traversal);     // -> doPath
    virtual int32_t doSceneInfo(GTraversal& traversal);     // -> doPath
    virtual int32_t doPath(GTraversal& traversal);          // -> doGeometry
    // The writer's output of the node.
    virtual int32_t write(GTraversal& traversal);           // -> doGeneric
    virtual int32_t doRender(GTraversal& traversal);        // -> doGeneric
    virtual int32_t doBBox(GTraversal& traversal);          // -> doGeometry
    virtual int32_t doGeometry(GTraversal& traversal);      // -> doGeneric
    virtual int32_t doGeneric(GTraversal& traversal);       // -1
    // Moving an object of unknown kind through a stream: writes "(Gnode)", refuses to read.
    virtual int32_t io(AStream& stream);

protected:
    GNode() = default;
};

// The Node automation interface, after IUnknown and IDispatch. Results are HRESULT codes.
struct Node : IDispatch {
    virtual HRESULT typeName(BSTR* value) = 0;
    virtual HRESULT getEventIn(BSTR name, IDispatch** result) = 0;
    virtual HRESULT getEventOut(BSTR name, IDispatch** result) = 0;
    virtual HRESULT getField(BSTR name, IDispatch** result) = 0;
    virtual HRESULT getExposedField(BSTR name, IDispatch** result) = 0;
    virtual HRESULT browser(IDispatch** result) = 0;
    virtual HRESULT name(BSTR* value) = 0;
    virtual HRESULT name(BSTR value) = 0;
    virtual HRESULT fieldCount(int32_t* count) = 0;
    virtual HRESULT getFieldInfo(int32_t index, int32_t* kind, int32_t* typeId, BSTR* name) = 0;
    virtual HRESULT effectiveNode(Node** result) = 0;
    virtual HRESULT nativeNode(GvNode** result) = 0;
    virtual HRESULT referenceCount(int32_t* count) = 0;

protected:
    ~Node() override = default;
};

class GvNode : public GNode, public GvNodeBase, public Node {
    RT_DECLARE_TYPE(GvNode);

    // Flag bits; bits above 0x2000 belong to the subclasses.
    static constexpr uint32_t kChanged = 0x0001;
    static constexpr uint32_t kRegistered = 0x0002;
    static constexpr uint32_t kGrouping = 0x0004;
    static constexpr uint32_t kDynamic = 0x0008;
    static constexpr uint32_t kReorderChildren = 0x0010;
    static constexpr uint32_t kRouteSource = 0x0020;
    static constexpr uint32_t kRouteTarget = 0x0040;
    // Kinds the field, path and writer code treat apart: lights, nodes that node lists keep in front (lights
    // and two sensors), nodes that show only a chosen child (Switch), and nodes below which a scene of its
    // own starts (layers, composite textures).
    static constexpr uint32_t kLight = 0x0080;
    static constexpr uint32_t kInvalid = 0x0100;
    static constexpr uint32_t kListedFirst = 0x0200;
    static constexpr uint32_t kChoosesChild = 0x0400;
    static constexpr uint32_t kStartsSubScene = 0x0800;
    static constexpr uint32_t kWantsBrowserAttached = 0x1000;
    static constexpr uint32_t kWantsAfterRead = 0x2000;
    static constexpr uint32_t kInitialFlags = kReorderChildren | kInvalid;

    GvNode(const GvNode&) = delete;
    GvNode& operator=(const GvNode&) = delete;

    // Node-valued fields (SFNode, MFNode) seen without depending on their classes; installed by those
    // classes, so the node base can walk children before they exist in a build.
    struct NodeFieldAccess {
        // The number of node slots of a node-valued field (1 for SFNode).
        int32_t (*count)(const GvField& field);
        // The node in slot i, null for an empty one.
        GvNode* (*node)(const GvField& field, int32_t i);
        // Releases every node without firing: an SFNode becomes NULL, an MFNode empty and marked changed.
        void (*clear)(GvField& field);
    };
    // The access for a field, null when the field holds no nodes.
    static const NodeFieldAccess* nodeFieldAccessOf(const GvField* field);


    // Named nodes only in listing mode 1, none in mode 2.
    int32_t doDisplayTree(GTraversal& traversal) override;
    // Drops the DEF name when the traversal asks, keeping routed names when it says so.
    int32_t doCleanNames(GTraversal& traversal) override;

    // Virtual operations after the traversal hooks.
    virtual GvField* getEventInField(const wchar_t* name);
    virtual GvField* getEventOutField(const wchar_t* name);
    // The field object of entry index: null outside the table or for entries without one.
    virtual GvField* getField(int32_t index) const;
    virtual GvField* getFieldByName(const wchar_t* name) const;
    // The "children" field when it is an MFNode, and the named field when it is an SFNode; else null.
    GvMFNode* getChildrenField() const;
    GvSFNode* getSFNodeField(const wchar_t* name) const;
    virtual bool getMatrix(Matrix& matrix);
    virtual bool getBBox(BBox& box);
    virtual bool getObjectBBox(BBox& box);
    virtual void browserAttached();
    virtual void afterRead();
    // Called on a PROTO instance's copy of a body node once its fields are copied, with the node copied:
    // what a class carries over beyond its fields (a Script shares the source's compiled functions).
    virtual void afterProtoCopy(const GvNode& source);
    virtual void deviceLost(GRenderState* renderState);
    virtual void releaseResources(GRenderState* renderState);
    // The class name without a leading "Gv" (else "G"): GvTransform gives "Transform".
    virtual const wchar_t* typeName() const;
    virtual int32_t markChanged();
    virtual GvFieldTable* getFieldTable() const;
    virtual GvFieldTable* getInterfaceTable() const;
    virtual GvField* getInterfaceFieldByName(const wchar_t* name) const;
    virtual bool addChild(GvNode* child);
    virtual bool checkDynamic(PointerHashMap& visited);
    // Whether the node sends events of its own accord (a Script, a Collision), so that a route from it is
    // dynamic and PROTO instances copy it. False here.
    virtual bool sendsOwnEvents() const;
    // Whether the node keeps an interface of its own that a document may declare fields in (a shader
    // with declarations, an event stream sensor; a Script answers through its own element), and the
    // field objects made once the declarations are read, by the reader that read them. None here.
    virtual bool takesFieldDeclarations() const { return false; }
    virtual void buildDeclaredFields(GvParser& /*reader*/) {}
    // Whether every changed field asks for a frame: true here. False for nodes that only pass events on
    // (sensors, interpolators, event utilities, followers, Scripts) and for nodes whose fieldChanged asks
    // only for the changes that show (a light that is off, a Background that is not bound).
    virtual bool framesFollowFields() const { return true; }
    // A field changed: the scene's change count grows, and for a drawn node the next pass draws a frame.
    void fieldTouched() override;
    virtual bool getRegionBBox(BBox& box);
    // Reads the body between the braces from the classic encoding.
    virtual bool readBody(GvTextParser& parser);
    // Hands the node to the traversal's visit, one visit nesting deeper; at the traversal's nesting limit
    // the node is not visited (0).
    virtual int32_t traverse(GTraversal& traversal);
    virtual GvNode* newInstance() const;
    virtual bool copyFieldsFrom(const GvNode* other);
    virtual GvNode* clone(GvNode* target) const;
    virtual bool markDefaultFields();
    virtual bool disposeChildren();
    virtual GvNode* getEffectiveNode(bool self);
    virtual GvNode* getActiveChild(GTraversal& traversal);
    int32_t fieldChanged(GvField* field) override;
    virtual int32_t setChanged();
    virtual int32_t tick(double time);
    virtual GvNode* asType(RTType type, bool convert);
    virtual int32_t childChanged(GvNode* child);
    virtual int32_t notifyParents();

    // GvNodeBase.
    uint32_t automationAddRef() override;
    uint32_t automationRelease() override;
    const wchar_t* containerTypeName() const override;
    const wchar_t* fieldNameOf(const GvField* field) const override;

    // IUnknown and IDispatch. Without a type library there is no type information: no names resolve and
    // nothing is invoked by id.
    HRESULT QueryInterface(REFIID iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT GetTypeInfoCount(uint32_t* count) override;
    HRESULT GetTypeInfo(uint32_t index, LCID locale, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID iid, OLECHAR** names, uint32_t count, LCID locale, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID iid, LCID locale, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, uint32_t* argError) override;

    // Node.
    HRESULT typeName(BSTR* value) override;
    HRESULT getEventIn(BSTR name, IDispatch** result) override;
    HRESULT getEventOut(BSTR name, IDispatch** result) override;
    HRESULT getField(BSTR name, IDispatch** result) override;
    HRESULT getExposedField(BSTR name, IDispatch** result) override;
    HRESULT browser(IDispatch** result) override;
    HRESULT name(BSTR* value) override;
    HRESULT name(BSTR value) override;
    HRESULT fieldCount(int32_t* count) override;
    HRESULT getFieldInfo(int32_t index, int32_t* kind, int32_t* typeId, BSTR* name) override;
    HRESULT effectiveNode(Node** result) override;
    HRESULT nativeNode(GvNode** result) override;
    HRESULT referenceCount(int32_t* count) override;

    // DEF name; the empty atom when the node has none.
    GAtom getName() const { return name_; }
    void setName(GAtom name) { name_ = name; }
    void setName(const wchar_t* name) { name_ = GAtom(name); }
    bool hasName() const { return name_.text()[0] != 0; }

    // Flags.
    uint32_t getFlags() const { return flags_; }
    bool hasFlag(uint32_t flag) const { return (flags_ & flag) != 0; }
    void setFlag(uint32_t flag) { flags_ |= flag; }
    void clearFlag(uint32_t flag) { flags_ &= ~flag; }
    bool isChanged() const { return hasFlag(kChanged); }
    bool isDynamic() const { return hasFlag(kDynamic); }

    // Browser link.
    GvBrowserServices* getBrowser() const { return browser_; }
    // Stores the browser; nodes with kWantsBrowserAttached then hear of it.
    void setBrowser(GvBrowserServices* browser);
    void setRedraw();
    // Sets kInvalid and asks for a redraw.
    void invalidate();
    // The browser's current time in seconds, 0 without a browser.
    double getTime() const;

    // Parents: the nodes whose single-node fields hold this node (not counted references).
    const std::vector<GvNode*>& getParents() const { return parents_; }
    void addParent(GvNode* parent) { parents_.push_back(parent); }
    // Removes the first occurrence, keeping the order; false when absent.
    bool removeParent(GvNode* parent);

    // Index of the entry whose field object is field, -1 when none.
    int32_t getFieldIndex(const GvField* field) const;

    // Walk the node-valued fields of the class table; the path walk pushes a path link for each field.
    int32_t traverseChildren(GTraversal& traversal);
    int32_t traverseChildrenPath(GTraversal& traversal);

    // Records of routes (and prototype IS links) that end at this node, newest first; owned by the node.
    GvConnectionBase* getNodeRecords() const { return records_; }
    void addNodeRecord(GvConnectionBase* record);
    // Unlinks and deletes a record; false when it is not on the list.
    bool removeNodeRecord(GvConnectionBase* record);
    // Unlinks and deletes the record that refers to the route connection; false when none does.
    bool removeRouteFrom(GvConnectionBase* connection);


protected:
    GvNode();
    ~GvNode() override;

private:
    std::vector<GvNode*> parents_;
    GvBrowserServices* browser_ = nullptr;
    GAtom name_;
    uint32_t flags_ = kInitialFlags;
    GvConnectionBase* records_ = nullptr;
};

// A counted reference to a node: holds one reference on its node while set.
class GvNodeHandle {
public:
    GvNodeHandle() = default;
    explicit GvNodeHandle(GvNode* node) : node_(node)
    {
        if (node_ != nullptr)
            node_->addReference();
    }
    GvNodeHandle(const GvNodeHandle& other) : GvNodeHandle(other.node_) {}
    GvNodeHandle(GvNodeHandle&& other) noexcept : node_(other.node_) { other.node_ = nullptr; }
    GvNodeHandle& operator=(const GvNodeHandle& other)
    {
        set(other.node_);
        return *this;
    }
    GvNodeHandle& operator=(GvNodeHandle&& other) noexcept
    {
        if (this != &other) {
            GvNode* old = node_;
            node_ = other.node_;
            other.node_ = nullptr;
            if (old != nullptr)
                old->releaseReference();
        }
        return *this;
    }
    ~GvNodeHandle() { set(nullptr); }

    // The new node is referenced before the old one is released, so setting the held node is safe.
    void set(GvNode* node)
    {
        if (node != nullptr)
            node->addReference();
        GvNode* old = node_;
        node_ = node;
        if (old != nullptr)
            old->releaseReference();
    }
    GvNode* get() const { return node_; }
    GvNode* operator->() const { return node_; }
    GvNode& operator*() const { return *node_; }
    explicit operator bool() const { return node_ != nullptr; }
    // Gives up the reference without releasing it.
    GvNode* detach()
    {
        GvNode* node = node_;
        node_ = nullptr;
        return node;
    }

private:
    GvNode* node_ = nullptr;
};
