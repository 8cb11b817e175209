#pragma once

// The Anchor node: a Group whose children act as a hyperlink. Its walks record the Anchor on the sensor
// stack, so that a pointer hit below it carries it; following the link belongs to the browser. The base URL
// its url resolves against is taken once, at the first Inline-loading or pointer-pick walk that reaches it.

#include <cstdint>

#include "base/GString.h"
#include "nodes/grouping/GvGroup.h"
#include "vrml/GvStringFields.h"

class GvAnchor : public GvGroup {
    RT_DECLARE_TYPE(GvAnchor);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 0;

    GvAnchor();

    // Group listings walk into an Anchor without a URL only.
    int32_t doDisplayTree(GTraversal& traversal) override;
    int32_t doEvents(GTraversal& traversal) override;
    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doPath(GTraversal& traversal) override;
    int32_t doGeneric(GTraversal& traversal) override;

    // The text after "title=" of the first parameter entry that begins with it; null without one.
    const wchar_t* title() const;
    // The URL text url resolves against; empty until a walk gave it.
    const GString& baseUrl() const { return baseUrl_; }

    GvSFString description;
    GvMFString parameter;
    GvMFUrl url;

private:
    void takeBaseUrl(GTraversal& traversal);
    // Makes this Anchor the innermost one of the walk's sensor stack at the current level.
    void pushAnchorElement(GTraversal& traversal);

    GString baseUrl_;
    bool baseUrlTaken_ = false;
};
