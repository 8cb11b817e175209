/*
 * Keeps the state that a walk over the scene graph carries along: scoped attribute elements,
 * per-pass render slots, visit counters and the base for relative URLs. Elements are registered
 * once per kind, pushed at the current depth and popped when the level is left, passing between
 * the current table, the pushed chain and the free lists. The counters halt a pass by setting both
 * halted_ and stop, which stay set until reset. URL lookups ask the current Inline element first
 * and fall back to the browser.
 */
#include "vrml/GTraversal.h"

#include <algorithm>

#include "base/GStopCheck.h"
#include "io/GFileRef.h"
#include "io/GReporter.h"
#include "io/GResourceManager.h"
#include "io/GUrl.h"
#include "vrml/GvWWWAnchorElement.h"
#include "vrml/GvWWWInlineElement.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"

RT_DEFINE_TYPE(GTraversal, RTRoot)

GTraversal::GTraversal()
{
    resetPass();
}

GTraversal::~GTraversal()
{
    // Finds nothing left to do when a derived destructor has already released the elements.
    releaseAttributes();
}

GvNode* GTraversal::reapplyMarker()
{
    // All bits set is neither null nor a node's address, so a comparison with any wanted node, or
    // with none, differs. The marker may be compared but never dereferenced.
    return reinterpret_cast<GvNode*>(~uintptr_t{0});
}

void GTraversal::resetPass()
{
    // currentAppearance itself is kept; clearing this flag has the same effect on it as
    // makeCurrentAppearance has on a change of appearance.
    appearanceApplied = 0;
    currentShape = reapplyMarker();
    currentMaterial = reapplyMarker();
    currentTexture = reapplyMarker();
    currentLineProperties = reapplyMarker();
    currentTextureTransform = reapplyMarker();
    materialFlags = 0;
    textureFlags = 0;
    passMatrix.setIdentity();
}

void GTraversal::reset()
{
    resetPass();
    renderFlag = false;
    // Only a stop that came from halting the pass is cleared; one set by other code survives the
    // reset.
    if (halted_)
        stop = 0;
    halted_ = false;
    nodeVisits_ = 0;
    shapeInstances_ = 0;
}

uint32_t GTraversal::shapeInstanceBound() const
{
    if (maxShapeInstances > 0)
        return maxShapeInstances;
    return browser != nullptr ? browser->maxShapeInstances() : kGvDefaultMaxShapeInstances;
}

bool GTraversal::checkVisits()
{
    if (stopRequested(stopRequest())) {
        halted_ = true;
        stop = 1;
        return false;
    }
    // With a bound of 1000 shape instances this is 16000 visits. As the check runs every 4096
    // visits, 12288 still passes and 16384 halts, so a pass can overshoot by up to one interval.
    const uint64_t bound = kNodeVisitsPerShape * shapeInstanceBound();
    return nodeVisits_ <= bound || passBound(L"node visits", bound);
}

bool GTraversal::passBound(const wchar_t* what, uint64_t bound)
{
    // Once this is set, countVisit and countShapeInstance return false before counting, which
    // keeps the message to one per pass.
    halted_ = true;
    stop = 1;
    GString text;
    text.format(L"more than %llu %s: the rest is not drawn", static_cast<unsigned long long>(bound), what);
    if (browser != nullptr)
        browser->reportPassBound(text.text());
    else
        reportError(getReporter(), L"%s", text.text());
    return false;
}

int32_t GTraversal::spareTraversalHook(int32_t)
{
    return -1;
}

bool GTraversal::setFlag(bool flag)
{
    renderFlag = flag;
    return flag;
}

int32_t GTraversal::visit(GNode& node)
{
    return node.doGeneric(*this);
}

void GTraversal::initStacks()
{
    prepared = true;
}

int32_t GTraversal::writeGeneral(GNode& node)
{
    return node.doGeneric(*this);
}

// Stackable attributes.

void GTraversal::registerAttribute(std::unique_ptr<GStackableAttribute> element)
{
    if (element == nullptr)
        return;
    element->depth = 0;
    element->next = nullptr;
    element->previous = nullptr;
    int32_t kind = element->getStackIndex();
    // Index 0 means the class has no index yet. assignStackIndex looks again under its lock, so
    // two traversals registering at once agree on one number.
    if (kind == 0)
        kind = assignStackIndex(*element);
    // The index is process-wide, so the tables may have gaps: kind 5 on a new traversal makes six
    // slots, and the unregistered ones stay null.
    if (kind >= currentElements_.getCount() || kind >= freeLists_.getCount()) {
        currentElements_.resize(kind + 1, true);
        freeLists_.resize(kind + 1, true);
    }
    GStackableAttribute*& current = *currentElements_.at(kind);
    if (current == nullptr)
        current = element.release();
}

void GTraversal::pushAttribute(int32_t kind, GStackableAttribute* element)
{
    if (element == nullptr)
        return;
    GStackableAttribute* previous = currentElement(kind);
    element->depth = depth;
    element->previous = previous;
    // A kind without a base element cannot be pushed. The element is given up here either way, so
    // the caller must not use it after the call.
    if (previous == nullptr) {
        element->next = nullptr;
        if (kind >= 0 && kind < freeLists_.getCount())
            element->release(freeListOf(kind));
        else
            delete element;
        return;
    }
    // Two chains run through an element: next links all pushes of every kind in order, previous
    // links only those of its own kind.
    element->next = pushedTop_;
    pushedTop_ = element;
    *currentElements_.at(kind) = element;
    element->apply(*this);
}

void GTraversal::popAttribute(GStackableAttribute* element)
{
    if (element == nullptr)
        return;
    // The links are read before release, which overwrites both next and previous.
    pushedTop_ = element->next;
    const int32_t kind = element->getStackIndex();
    const bool known = kind >= 0 && kind < currentElements_.getCount();
    GStackableAttribute* outer = element->previous;
    // The outer element becomes current before its apply runs, so apply sees the table as it was
    // before the push.
    if (known)
        *currentElements_.at(kind) = outer;
    if (outer != nullptr)
        outer->apply(*this);
    if (known)
        element->release(freeListOf(kind));
    else
        delete element;
}

void GTraversal::popAttributes()
{
    // At depth 3, elements pushed at 3 or 4 go and those at 2 stay; depth then becomes 2. The
    // caller must have raised depth before pushing, or the outer level's elements would be popped
    // too.
    while (pushedTop_ != nullptr && pushedTop_->depth >= depth)
        popAttribute(pushedTop_);
    --depth;
}

GStackableAttribute* GTraversal::currentElement(int32_t kind) const
{
    return kind >= 0 && kind < currentElements_.getCount() ? currentElements_[kind] : nullptr;
}

void GTraversal::releaseAttributes()
{
    // Pushed elements go first, which leaves each kind's base element current. The bases then join
    // the free lists, so the last loop deletes everything from one place.
    while (pushedTop_ != nullptr)
        popAttribute(pushedTop_);
    for (int32_t kind = 0; kind < currentElements_.getCount(); ++kind) {
        GStackableAttribute*& current = *currentElements_.at(kind);
        if (current != nullptr) {
            current->release(freeListOf(kind));
            current = nullptr;
        }
    }
    for (int32_t kind = 0; kind < freeLists_.getCount(); ++kind) {
        GStackableAttribute*& head = freeListOf(kind);
        while (head != nullptr) {
            GStackableAttribute* next = head->next;
            delete head;
            head = next;
        }
    }
    currentElements_.free();
    freeLists_.free();
}

// State elements and base URLs.

void GTraversal::registerWWWElements()
{
    registerAttribute(std::make_unique<GvWWWAnchorElement>());
    registerAttribute(std::make_unique<GvWWWInlineElement>());
}

namespace {

GvWWWInlineElement* currentInlineElement(const GTraversal& traversal)
{
    return rtCast<GvWWWInlineElement>(traversal.currentElement(GvWWWInlineElement::stackIndex()));
}

}  // namespace

GString GTraversal::currentWorldUrl(int64_t* timestamp)
{
    GString url;
    if (const GvWWWInlineElement* element = currentInlineElement(*this); element != nullptr &&
                                                                          element->worldUrl(url, timestamp))
        return url;
    // The timestamp is not written on this path, so a caller has to initialise it.
    return browser != nullptr ? browser->getWorldUrl() : GString();
}

GString GTraversal::currentUrlText()
{
    GString text;
    if (const GvWWWInlineElement* element = currentInlineElement(*this); element != nullptr && element->urlText(text))
        return text;
    return browser != nullptr ? browser->getWorldBaseUrl().effectiveBase() : GString();
}

const GBaseUrl* GTraversal::currentBaseUrl()
{
    GvWWWInlineElement* element = currentInlineElement(*this);
    if (element != nullptr) {
        if (const GBaseUrl* resolved = element->resolveBaseUrl())
            return resolved;
    }
    if (browser != nullptr)
        return &browser->getWorldBaseUrl();
    // Without a browser the element's own record is returned even though it did not resolve. The
    // pointer is borrowed from the element or the browser.
    return element != nullptr ? &element->baseUrl : nullptr;
}

int32_t GTraversal::loadFileReference(GFileRef& reference, const wchar_t* url, const wchar_t* requesterType,
                                      uint32_t flags, int64_t timestamp, int32_t contextValue, GString* fragment)
{
    GBaseUrl base = reference.getBaseLocation();
    // A reference opened before keeps its URL but no base of its own: its next entry resolves as the first did.
    if (!base.isSet()) {
        const GBaseUrl* current = currentBaseUrl();
        if (current != nullptr)
            base = *current;
    }
    int64_t stamp = 0;
    const GString referrer = currentWorldUrl(&stamp);
    // With an enclosing time of 100, a request of 50 and a reference at 70, the stamp becomes 50
    // and then 70; with a request of 0 it stays 100.
    if (timestamp != 0)
        stamp = timestamp;
    // The later of the request's time and the reference's own wins.
    stamp = std::max(stamp, reference.timestamp());
    GFile* templateFile = browser != nullptr ? browser->getWorldFile() : nullptr;
    GResourceManager* manager = browser != nullptr ? browser->getResourceManager() : nullptr;
    return reference.openAsync(base, url, referrer.text(), requesterType, loadFlags | flags, contextValue,
                               getReporter(), templateFile, fragment, manager, stamp);
}

GReporter* GTraversal::getReporter() const
{
    if (reporter_ != nullptr)
        return reporter_;
    return browser != nullptr ? browser->getReporter() : nullptr;
}

const std::atomic<bool>* GTraversal::stopRequest() const
{
    return browser != nullptr ? browser->scriptStopFlag() : nullptr;
}

int32_t traverseLinkedNodes(GTraversal& traversal, GPathLink& link, GvMFNode& nodes, int32_t result,
                            const int32_t* order, int32_t orderCount)
{
    link.field = &nodes;
    const int32_t count = order != nullptr ? orderCount : nodes.getCount();
    // The count is taken once, so nodes appended during the walk are not visited, while the index
    // test below covers a list that shrinks. With three nodes, the order 2, 7, 0 visits 2 and 0.
    for (int32_t i = 0; i < count && traversal.stop == 0; ++i) {
        link.index = order != nullptr ? order[i] : i;
        if (GvNode* node = link.index >= 0 && link.index < nodes.getCount() ? nodes.get1Value(link.index) : nullptr)
            result = node->traverse(traversal);
    }
    return result;
}
