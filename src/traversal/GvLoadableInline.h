#pragma once

// What the load-inlines traversal asks of an Inline node; the Inline node class implements it and answers
// its load-inlines hook with GLoadInlinesTraversal::loadInline.

#include <cstdint>

class GBaseUrl;
class GLoadInlinesTraversal;

class GvLoadableInline {
public:
    // The content's load state once it is read and ready to be walked.
    static constexpr int32_t kContentLoaded = 11;

    // A load of the Inline is being processed elsewhere; the traversal leaves it alone.
    virtual bool inlineBusy() const = 0;
    // The Inline's lock, held while the traversal looks at and starts its load.
    virtual void lockInline() = 0;
    virtual void unlockInline() = 0;
    // Whether the Inline has a base record of its own; adoptBaseUrl gives it one.
    virtual bool hasInlineBaseUrl() const = 0;
    virtual void adoptBaseUrl(const GBaseUrl& base) = 0;
    virtual int32_t contentLoadState() const = 0;
    // Registers the Inline with the traversal's browser.
    virtual void registerInline(GLoadInlinesTraversal& traversal) = 0;
    // Starts the load of the Inline's file (through the traversal's loadFileReference); the file's state.
    virtual int32_t startInlineLoad(GLoadInlinesTraversal& traversal) = 0;
    // Visits the loaded content one Inline level deeper; the last child's result.
    virtual int32_t visitInlineContent(GLoadInlinesTraversal& traversal) = 0;

protected:
    ~GvLoadableInline() = default;
};
