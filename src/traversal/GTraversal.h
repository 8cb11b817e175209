#pragma once

// The traversal base as far as the node base uses it: depth with its limit, the visit operation that hands
// a node to the hook of the traversal's kind, the stop flag of children walks, the path record of path
// traversals and the options of the listing and name-cleaning traversals. The traversal kinds derive from it.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/GString.h"
#include "base/RTRoot.h"
#include "io/GUrl.h"

class GNode;
class GvBrowserServices;
class GReporter;
class GvField;
class GvNode;
class GvScene;
class PointerHashMap;

// One step of the path a path traversal keeps from the root to the current node.
struct GPathRecord {
    GvNode* node = nullptr;
    GPathRecord* previous = nullptr;
    GvField* field = nullptr;  // the node-valued field of node the walk descends through
    int32_t index = -1;        // the element of that field, -1 for a single-node field
    void* extra = nullptr;
};

// Kinds of stackable traversal attributes. A traversal registers the kinds it keeps; the others are not
// pushed.
enum GAttributeKind : int32_t {
    kAttributeScene = 0,
    kAttributeInline = 1,
    kAttributeAnchor = 2,
    kAttributeExternProto = 3,
    kAttributeActiveWorld = 4,
    kAttributeKindCount = 16,
};

// An attribute element: pushed at the traversal's depth, current for its kind until the walk leaves that
// depth (popAttributes).
class GAttributeElement {
public:
    GAttributeElement() = default;
    virtual ~GAttributeElement() = default;
    GAttributeElement(const GAttributeElement&) = delete;
    GAttributeElement& operator=(const GAttributeElement&) = delete;

    int32_t kind = 0;
    int32_t depth = 0;
    // The element of the same kind that this one hides.
    GAttributeElement* previous = nullptr;
};

// The world context of the scene, Inline and EXTERNPROTO elements: the node and where its relative URLs
// resolve.
class GUrlElement : public GAttributeElement {
public:
    GvNode* node = nullptr;  // not owned
    GString worldUrl;
    GBaseUrl baseUrl;
};

class GTraversal : public RTRoot {
    RT_DECLARE_TYPE(GTraversal);

    // Deep enough for any real scene; it stops a node that holds itself from recursing without end.
    static constexpr int32_t kDefaultDepthLimit = 1000;

    GTraversal() = default;
    ~GTraversal() override = default;
    GTraversal(const GTraversal&) = delete;
    GTraversal& operator=(const GTraversal&) = delete;

    // Hands the node to the hook of this traversal's kind; the base uses the generic hook.
    virtual int32_t visit(GNode& node);
    // The write hook of a node without a writer of its own: a scene writer writes the general form, other
    // traversals pass to the generic hook.
    virtual int32_t writeGeneral(GNode& node);

    GvBrowserServices* browser = nullptr;  // not owned
    int32_t depth = 0;
    int32_t depthLimit = kDefaultDepthLimit;
    // Set to end the current children walk early.
    uint8_t stop = 0;
    // Path traversals keep the record of the current node here.
    uint8_t isPathTraversal = 0;
    GPathRecord* path = nullptr;
    // Nodes a path traversal has already walked, so that shared subgraphs and reference loops are seen
    // once; owned by the traversal kind that sets it.
    PointerHashMap* visitedNodes = nullptr;
    // Display-tree listing: 1 lists named nodes only, 2 none, otherwise every node.
    int32_t listingMode = 0;
    // Name cleaning: drop DEF names, but keep those of nodes that have routes when keepRoutedNames is set.
    uint8_t dropNames = 0;
    uint8_t keepRoutedNames = 0;
    // The appearance node in effect and the render state's counter of appearance changes under it.
    GvNode* currentAppearance = nullptr;
    int32_t appearanceStateCounter = 0;

    // The scene a path walk is in (set by the scene's path hook).
    GvScene* currentScene = nullptr;
    // Inlines and EXTERNPROTOs are loaded above level 1; loads they started and that have not finished.
    int32_t loadLevel = 0;
    int32_t pendingLoads = 0;
    // Ray selection: the scene's pointing-device sensors are not pushed.
    uint8_t noSensorPush = 0;

    // Attribute elements.
    void registerKind(int32_t kind);
    bool isRegistered(int32_t kind) const;
    // The kinds that hold the active Anchor and Inline.
    void registerWWWElements();
    // Takes the element and makes it current for its kind at the current depth; an element of a kind that
    // is not registered is dropped.
    void pushAttribute(int32_t kind, std::unique_ptr<GAttributeElement> element);
    // Leaves one level: pops every element pushed at or deeper than the current depth.
    void popAttributes();
    GAttributeElement* currentElement(int32_t kind) const;

    // The browser's reporter, else the process-wide current reporter.
    GReporter* getReporter() const;
    // The base of the active Inline, scene or EXTERNPROTO, else the browser's.
    GBaseUrl currentBaseUrl() const;
    // The URL of the active Inline or scene, its base record copied out when asked for; else the
    // browser's world URL.
    GString currentWorldUrl(GBaseUrl* base) const;
    // The base URL text of the active Inline, scene or EXTERNPROTO, else the browser's.
    GString currentBaseUrlText() const;

private:
    // The innermost element of the given kinds, null when none.
    const GUrlElement* activeUrlElement(bool withExternProto) const;

    std::vector<std::unique_ptr<GAttributeElement>> attributeStack_;
    GAttributeElement* currentElements_[kAttributeKindCount] = {};
    uint32_t registeredKinds_ = 0;
};
