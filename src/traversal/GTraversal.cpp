#include "traversal/GTraversal.h"

#include "io/GReporter.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvNode.h"

RT_DEFINE_TYPE(GTraversal, RTRoot)

int32_t GTraversal::visit(GNode& node)
{
    return node.doGeneric(*this);
}

int32_t GTraversal::writeGeneral(GNode& node)
{
    return node.doGeneric(*this);
}

// Attribute elements.

void GTraversal::registerKind(int32_t kind)
{
    if (kind >= 0 && kind < kAttributeKindCount)
        registeredKinds_ |= 1u << kind;
}

bool GTraversal::isRegistered(int32_t kind) const
{
    return kind >= 0 && kind < kAttributeKindCount && (registeredKinds_ & (1u << kind)) != 0;
}

void GTraversal::registerWWWElements()
{
    registerKind(kAttributeAnchor);
    registerKind(kAttributeInline);
}

void GTraversal::pushAttribute(int32_t kind, std::unique_ptr<GAttributeElement> element)
{
    if (element == nullptr || !isRegistered(kind))
        return;
    element->kind = kind;
    element->depth = depth;
    element->previous = currentElements_[kind];
    currentElements_[kind] = element.get();
    attributeStack_.push_back(std::move(element));
}

void GTraversal::popAttributes()
{
    while (!attributeStack_.empty() && attributeStack_.back()->depth >= depth) {
        GAttributeElement& top = *attributeStack_.back();
        currentElements_[top.kind] = top.previous;
        attributeStack_.pop_back();
    }
}

GAttributeElement* GTraversal::currentElement(int32_t kind) const
{
    return kind >= 0 && kind < kAttributeKindCount ? currentElements_[kind] : nullptr;
}

GReporter* GTraversal::getReporter() const
{
    return browser != nullptr ? browser->getReporter() : currentReporter();
}

const GUrlElement* GTraversal::activeUrlElement(bool withExternProto) const
{
    for (auto it = attributeStack_.rbegin(); it != attributeStack_.rend(); ++it) {
        const int32_t kind = (*it)->kind;
        if (kind == kAttributeScene || kind == kAttributeInline || (withExternProto && kind == kAttributeExternProto))
            return static_cast<const GUrlElement*>(it->get());
    }
    return nullptr;
}

GBaseUrl GTraversal::currentBaseUrl() const
{
    if (const GUrlElement* element = activeUrlElement(true))
        return element->baseUrl;
    return browser != nullptr ? browser->getWorldBaseUrl() : GBaseUrl();
}

GString GTraversal::currentWorldUrl(GBaseUrl* base) const
{
    if (const GUrlElement* element = activeUrlElement(false)) {
        if (base != nullptr)
            *base = element->baseUrl;
        return element->worldUrl;
    }
    if (browser == nullptr)
        return GString();
    if (base != nullptr)
        *base = browser->getWorldBaseUrl();
    return browser->getWorldUrl();
}

GString GTraversal::currentBaseUrlText() const
{
    return currentBaseUrl().effectiveBase();
}
