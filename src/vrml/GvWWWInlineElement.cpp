/*
 * Works out which URL relative references resolve against by asking the node the element holds. A
 * query tries the node as an inline source first and then as a scene; the two base-URL queries
 * also accept an EXTERNPROTO declaration. An inline source lends its own record, while for the
 * other two resolveBaseUrl() rewrites the element's baseUrl, so the result changes with the next
 * such call or reuse of the element.
 */
#include "vrml/GvWWWInlineElement.h"

#include "vrml/GvInlineUrlSource.h"
#include "vrml/GvExternProto.h"
#include "vrml/GvScene.h"

RT_DEFINE_TYPE(GvWWWInlineElement, GvElement)

GStackIndex GvWWWInlineElement::index_;

namespace {

// Relative URLs of a scene resolve against its base URL, or against its own URL when it has none.
const GString& sceneBaseText(const GvScene& scene)
{
    return scene.baseUrl.getValue().isEmpty() ? scene.worldUrl.getValue() : scene.baseUrl.getValue();
}

void setBothTexts(GBaseUrl& record, const GString& text)
{
    record.base = text;
    record.archiveFolder = text;
    record.local = 0;
    record.archive = 0;
}

}  // namespace

GStackableAttribute* GvWWWInlineElement::allocate(GStackableAttribute*& freeList)
{
    GvWWWInlineElement* element = takeFree<GvWWWInlineElement>(freeList);
    element->node = nullptr;
    return element;
}

const GvInlineUrlSource* GvWWWInlineElement::inlineSource() const
{
    // A null node gives null here, so callers go straight on to the other kinds.
    return dynamic_cast<const GvInlineUrlSource*>(node);
}

bool GvWWWInlineElement::worldUrl(GString& url, int64_t* timestamp) const
{
    if (const GvInlineUrlSource* source = inlineSource()) {
        int64_t stamp = 0;
        url = source->inlineWorldUrl(stamp);
        if (timestamp != nullptr)
            *timestamp = stamp;
        return true;
    }
    if (const auto* scene = rtCast<GvScene>(node)) {
        // A scene has no file time to offer, so timestamp keeps whatever the caller put there.
        url = scene->worldUrl.getValue();
        return true;
    }
    return false;
}

bool GvWWWInlineElement::urlText(GString& text) const
{
    if (const GvInlineUrlSource* source = inlineSource()) {
        text = source->inlineBaseUrlText();
        return true;
    }
    if (const auto* scene = rtCast<GvScene>(node)) {
        text = sceneBaseText(*scene);
        return true;
    }
    if (auto* declaration = rtCast<GvExternProto>(node)) {
        text = declaration->fileRef().getBaseUrl();
        return true;
    }
    return false;
}

const GBaseUrl* GvWWWInlineElement::resolveBaseUrl()
{
    if (const GvInlineUrlSource* source = inlineSource())
        return &source->inlineBaseUrl();
    if (const auto* scene = rtCast<GvScene>(node)) {
        setBothTexts(baseUrl, sceneBaseText(*scene));
        return &baseUrl;
    }
    if (auto* declaration = rtCast<GvExternProto>(node)) {
        setBothTexts(baseUrl, declaration->fileRef().getBaseUrl());
        return &baseUrl;
    }
    // Only an element without a node may answer with the record its pusher assigned. A node of
    // some other kind gives null even when baseUrl is set.
    if (node == nullptr && baseUrl.isSet())
        return &baseUrl;
    return nullptr;
}
