#pragma once

// The base of every walk over the scene graph. A node handed to a traversal (GvNode::traverse) comes back to
// the traversal's visit, which calls the node's hook of the traversal's kind. Nodes that scope state to their
// subtree raise depth, push elements (GStackableAttribute) and leave the level with popAttributes; the
// traversal keeps the current element of every registered kind and a free list per kind.

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/Array.h"
#include "base/GString.h"
#include "base/Matrix.h"
#include "base/RTRoot.h"
#include "vrml/GStackableAttribute.h"

class GBaseUrl;
class GFileRef;
class GNode;
class GReporter;
class GvBrowserServices;
class GvField;
class GvMFNode;
class GvNode;
class PointerHashMap;

// One step of the chain from the root to the node being visited, kept on the hooks' own stacks.
struct GPathLink {
    GvNode* node = nullptr;
    GPathLink* parent = nullptr;
    // The node-valued field of node the walk descends through, and its element (-1 for a single node).
    GvField* field = nullptr;
    int32_t index = -1;
    void* extra = nullptr;
};

// Resource families with a load level of their own: a node starts loading (or building) its resource only
// when the traversal's level for its family is 2 or more.
enum GLoadFamily : int32_t {
    kLoadInlines = 0,
    kLoadImageTextures = 1,
    kLoadMovieTextures = 2,
    kLoadAudioClips = 3,
    kLoadPrototypes = 4,
    kLoadScripts = 5,
    kLoadShells = 6,
    kLoadFamilyCount = 7,
};

class GTraversal : public RTRoot {
    RT_DECLARE_TYPE(GTraversal);

    // The visit nesting at which GvNode::traverse stops: a node that holds itself would recurse without end.
    static constexpr int32_t kDefaultMaxVisitNesting = 1000;
    static constexpr int32_t kDefaultMaxDepth = 128;
    static constexpr int32_t kDefaultMaxInlineLevel = 32;
    static constexpr int32_t kDefaultPrimitiveTessellation = 32;

    GTraversal();
    ~GTraversal() override;
    GTraversal(const GTraversal&) = delete;
    GTraversal& operator=(const GTraversal&) = delete;

    // Marker of the render-pass node slots that makes the next use apply its attribute again.
    static GvNode* reapplyMarker();

    // Per-pass values back to their starting state.
    virtual void reset();
    virtual int32_t spareTraversalHook(int32_t value);
    virtual bool setFlag(bool flag);
    // The world URL of the innermost Inline (timestamp: its file's time) or scene, else the browser's; empty
    // without a browser.
    virtual GString currentWorldUrl(int64_t* timestamp);
    // The base-URL text for relative URLs: the innermost Inline's file, scene or EXTERNPROTO file, else the
    // browser's; empty without a browser.
    virtual GString currentUrlText();
    // Starts loading url for a node through the background loader, relative to currentBaseUrl when the
    // reference has no base of its own, on behalf of currentWorldUrl; timestamp 0 takes the enclosing
    // Inline's. The load state.
    virtual int32_t loadFileReference(GFileRef& reference, const wchar_t* url, const wchar_t* requesterType,
                                      uint32_t flags, int64_t timestamp, int32_t contextValue, GString* fragment);
    // Hands the node to the hook of this traversal's kind; the base uses the traverse hook.
    virtual int32_t visit(GNode& node);
    // Registers the kinds this traversal keeps.
    virtual void initStacks();
    // The write hook of a node without a writer of its own: a scene writer writes the general form, other
    // traversals pass to the traverse hook.
    virtual int32_t writeGeneral(GNode& node);
    // Whether the traversal keeps the chain of path links (pathTop) as it walks: prototype instances and
    // scenes then apply the loop and depth checks that only path walks need.
    virtual bool walksPath() const { return false; }
    // The listing mode of a display-tree traversal (kNamedOnly, kGroupsOnly or 0 for every node); 0 for any
    // other traversal.
    virtual int32_t displayTreeMode() const { return 0; }
    static constexpr int32_t kNamedOnly = 1;
    static constexpr int32_t kGroupsOnly = 2;

    // Stackable attributes.
    // Installs the element as the base of its kind; a kind that has one already keeps it and the element is
    // destroyed.
    void registerAttribute(std::unique_ptr<GStackableAttribute> element);
    // Makes the element, taken with allocate from the kind's current element, current at this depth and
    // applies it. An element of a kind not registered here goes back to the free list.
    void pushAttribute(int32_t kind, GStackableAttribute* element);
    // Undoes the push of element (the top of the pushed chain) and re-applies the outer element.
    void popAttribute(GStackableAttribute* element);
    // Leaves the level: pops everything pushed at this depth or deeper, then lowers depth.
    void popAttributes();
    GStackableAttribute* currentElement(int32_t kind) const;
    // An element of T's kind from the kind's free list, for pushAttribute; null when the kind is not
    // registered here.
    template <class T>
    T* allocateElement()
    {
        const int32_t kind = T::stackIndex();
        GStackableAttribute* current = currentElement(kind);
        if (current == nullptr)
            return nullptr;
        GStackableAttribute*& freeList = freeListOf(kind);
        GStackableAttribute* element = current->allocate(freeList);
        if (T* typed = rtCast<T>(element))
            return typed;
        element->release(freeList);
        return nullptr;
    }
    GStackableAttribute* pushedTop() const { return pushedTop_; }

    // The anchor (sensor) and Inline (base URL) kinds, each with a base element holding no node.
    void registerWWWElements();
    // The base record for relative URLs: the innermost Inline's own, a scene's or EXTERNPROTO's base, a
    // pushed base record, else the browser's; null without any.
    const GBaseUrl* currentBaseUrl();
    // Where the walk reports: the caller's reporter (not owned), else the browser's; null without either.
    GReporter* getReporter() const;
    void setReporter(GReporter* reporter) { reporter_ = reporter; }
    // The browser's stop request, which long builds and tests of the walk look at; null without a browser.
    const std::atomic<bool>* stopRequest() const;

    // Bounds of one pass: a USE graph may multiply a few nodes into more paths than any frame could walk.
    // Every node visit (GvNode::traverse) counts, and every few thousand the pass looks at the stop request
    // and its visit bound; shape nodes count their instances. Past a bound the pass halts with one message:
    // the remaining visits return at once. reset() starts the counts again.
    // False, halting the pass, once it is halted, asked to stop or past its node visits.
    bool countVisit()
    {
        if (halted_)
            return false;
        if ((++nodeVisits_ & (kVisitCheckInterval - 1)) != 0)
            return true;
        return checkVisits();
    }
    // False, halting the pass, once it is halted or past its shape instances.
    bool countShapeInstance()
    {
        if (halted_)
            return false;
        if (++shapeInstances_ <= shapeInstanceBound())
            return true;
        return passBound(L"shape instances", shapeInstanceBound());
    }
    bool halted() const { return halted_; }
    uint64_t nodeVisits() const { return nodeVisits_; }
    uint32_t shapeInstances() const { return shapeInstances_; }
    // The shape instances a pass visits: maxShapeInstances when set, else the browser's setting.
    uint32_t shapeInstanceBound() const;
    // Node visits per shape instance a pass may make besides: the groups, appearances and geometry around
    // each shape, and the empty groups of a graph without shapes.
    static constexpr uint64_t kNodeVisitsPerShape = 16;
    static constexpr uint64_t kVisitCheckInterval = 4096;
    uint32_t maxShapeInstances = 0;

    GvNode* defaultAppearance = nullptr;
    GvNode* defaultMaterial = nullptr;
    GvNode* defaultTexture = nullptr;
    GvNode* defaultLineProperties = nullptr;
    GvNode* defaultFillProperties = nullptr;
    bool registerNodes = true;
    bool globalLights = false;
    bool visitGeometry = false;
    bool registerScripts = true;
    int32_t solid = 1;
    int32_t clockwise = 0;

    // Render pass.
    int32_t appearanceApplied = 0;
    GvNode* currentAppearance = nullptr;
    int32_t primitiveTessellation = kDefaultPrimitiveTessellation;
    GvNode* currentShape = nullptr;
    GvNode* currentMaterial = nullptr;
    GvNode* currentTexture = nullptr;
    bool renderFlag = false;
    int32_t lineRenderFlag = 1;
    int32_t linesUseEmissive = 1;
    int32_t materialModelX3D = 0;
    uint32_t materialFlags = 0;
    uint32_t textureFlags = 0;
    GvNode* currentLineProperties = nullptr;
    GvNode* currentTextureTransform = nullptr;
    Matrix passMatrix;

    // Hooks that visit field values skip a node already in it (result 2); owned by the class that sets it.
    PointerHashMap* visitedMap = nullptr;
    int32_t visitNesting = 0;
    int32_t maxVisitNesting = kDefaultMaxVisitNesting;
    int32_t depth = 0;
    // Hooks that descend into field values or prototype bodies answer -1 from this depth on.
    int32_t maxDepth = kDefaultMaxDepth;
    int32_t inlineLevel = 0;
    int32_t maxInlineLevel = kDefaultMaxInlineLevel;
    uint32_t loadFlags = 0;
    // Set to end the current children walk early.
    int32_t stop = 0;
    bool searchAll = false;
    bool skipAttributes = false;
    bool visitFieldValues = true;
    bool preloadInlines = false;
    int32_t attributeNesting = 0;
    bool inStaticGroup = false;
    int32_t loadLevel[kLoadFamilyCount] = {};
    int32_t loadBudget = 0;
    GvBrowserServices* browser = nullptr;  // not owned
    bool hasResourceManager = false;
    bool prepared = false;
    GPathLink* pathTop = nullptr;

    // The two switches of the name-clearing hook: drop DEF names, but keep those of routed nodes.
    uint8_t dropNames = 0;
    uint8_t keepRoutedNames = 0;
    // Loads started by the walk that have not finished.
    int32_t pendingLoads = 0;
    // Ray selection: the scene's pointing-device sensors are not pushed.
    uint8_t noSensorPush = 0;

protected:
    // Pops every pushed element (re-applying the outer ones) and frees all elements. Classes whose elements'
    // apply reads their own members call it from their destructor.
    void releaseAttributes();

private:
    void resetPass();
    // The stop request and the visit bound, every kVisitCheckInterval visits.
    bool checkVisits();
    // Halts the pass and reports that more than bound of what passed it were met; false.
    bool passBound(const wchar_t* what, uint64_t bound);
    // The free list of a kind within the tables.
    GStackableAttribute*& freeListOf(int32_t kind) { return *freeLists_.at(kind); }

    Array<GStackableAttribute*> currentElements_;
    Array<GStackableAttribute*> freeLists_;
    GReporter* reporter_ = nullptr;
    GStackableAttribute* pushedTop_ = nullptr;
    uint64_t nodeVisits_ = 0;
    uint32_t shapeInstances_ = 0;
    bool halted_ = false;
};

// A link for node on the traversal's path while the scope lives.
class GPathLinkScope {
public:
    GPathLinkScope(GTraversal& traversal, GvNode* node)
        : traversal_(traversal)
    {
        link.node = node;
        link.parent = traversal.pathTop;
        // The destructor takes the link off again; GCC's optimiser does not always see that.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
        traversal.pathTop = &link;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    }
    ~GPathLinkScope() { traversal_.pathTop = link.parent; }
    GPathLinkScope(const GPathLinkScope&) = delete;
    GPathLinkScope& operator=(const GPathLinkScope&) = delete;

    GPathLink link;

private:
    GTraversal& traversal_;
};

// Each node of nodes (at the order's indexes when one is given, an index outside the list skipped), with
// link naming the field and index; ends early on the traversal's stop flag. The last node's result, else
// the one given.
int32_t traverseLinkedNodes(GTraversal& traversal, GPathLink& link, GvMFNode& nodes, int32_t result = 0,
                            const int32_t* order = nullptr, int32_t orderCount = 0);
