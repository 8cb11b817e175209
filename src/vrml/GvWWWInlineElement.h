#pragma once

// The base-URL kind: the innermost Inline, scene or EXTERNPROTO (or none, with a base record of its own, as
// a layer entry pushes it), against which relative URLs resolve.

#include "io/GUrl.h"
#include "vrml/GvElement.h"

class GvInlineUrlSource;

class GvWWWInlineElement : public GvElement {
    RT_DECLARE_TYPE(GvWWWInlineElement);

    GvWWWInlineElement() = default;

    static int32_t stackIndex() { return index_.get(); }
    int32_t getStackIndex() const override { return index_.get(); }
    void setStackIndex(int32_t index) override { index_.set(index); }
    // baseUrl is kept: every pusher assigns it.
    GStackableAttribute* allocate(GStackableAttribute*& freeList) override;

    // The world URL of an Inline (with its file's time in timestamp when asked) or of a scene; false for
    // any other node or none.
    bool worldUrl(GString& url, int64_t* timestamp) const;
    // The base-URL text of an Inline's file, a scene or an EXTERNPROTO's file; false otherwise.
    bool urlText(GString& text) const;
    // The Inline's own record; for a scene or EXTERNPROTO, baseUrl set to its base text; with no node, baseUrl
    // when it is set. Null otherwise.
    const GBaseUrl* resolveBaseUrl();

    GBaseUrl baseUrl;

private:
    const GvInlineUrlSource* inlineSource() const;

    static GStackIndex index_;
};
