#pragma once

// The Cursor node: replaces the browser's cursors of named kinds with cursor files. Entry i pairs
// CursorURL[i] with CursorType[i]; while the node is rendered it loads the files one after another and
// hands each loaded file to the browser for its kind, and the URL "default" gives a kind its built-in
// cursor back. A kind is changed by first setting its entry back to "default"; changing it in place only
// warns. Entries are never removed.

#include <cstdint>
#include <vector>

#include "base/GString.h"
#include "io/GFileRef.h"
#include "vrml/GvAbstractNodes.h"
#include "vrml/GvStringFields.h"

class GReporter;

class GvCursor : public GvNodeMetadata {
    RT_DECLARE_TYPE(GvCursor);
    GV_DECLARE_FIELD_TABLE();

    // Entry states.
    static constexpr int32_t kNew = 0;
    static constexpr int32_t kFileFailed = 2;
    static constexpr int32_t kNoSuchKind = 4;
    static constexpr int32_t kLoading = 8;
    static constexpr int32_t kReady = 9;
    static constexpr int32_t kApplied = 11;

    struct Entry {
        int32_t state = kNew;
        GString path;
        GString url;
        GString typeName;
        int32_t kind = -1;
    };

    GvCursor();
    ~GvCursor() override;

    // Applies the entries that are ready, then takes one loading step: 1, or 0 with nothing to do.
    int32_t doRender(GTraversal& traversal) override;
    int32_t fieldChanged(GvField* field) override;

    static Entry makeEntry(const GString& url, const GString& typeName);
    const std::vector<Entry>& entries() const { return entries_; }
    // Built, and every entry applied or given up.
    bool settled() const;

    GvMFString CursorURL;
    GvMFString CursorType;

private:
    // The one taken at the first render, else the browser's.
    GReporter* reporter() const;
    void applyReady(GTraversal& traversal);
    // One loading step: entries that need no file become ready at once; a file being loaded ends the step.
    void loadStep(GTraversal& traversal);
    // Starts the current entry's file; the reference's state.
    int32_t startLoad(GTraversal& traversal, const Entry& entry);

    std::vector<Entry> entries_;
    bool firstBuild_ = true;
    bool loadsNeeded_ = false;
    GFileRef fileRef_;
    size_t loadIndex_ = 0;
    GReporter* reporter_ = nullptr;  // not owned
};
