#pragma once

// What the base-URL state element reads of an Inline node; the Inline node class implements it.

#include <cstdint>

#include "base/GString.h"

class GBaseUrl;

class GvInlineUrlSource {
public:
    // The URL of the Inline's world; timestamp gets its file's modification time.
    virtual GString inlineWorldUrl(int64_t& timestamp) const = 0;
    // The base URL of the Inline's file reference.
    virtual GString inlineBaseUrlText() const = 0;
    // The Inline's own base record, against which URLs inside its world resolve.
    virtual const GBaseUrl& inlineBaseUrl() const = 0;

protected:
    ~GvInlineUrlSource() = default;
};
