#pragma once

// The StaticMesh node: a ready-made shell read from a compact binary mesh file, the first usable entry of
// its url list. The file is fetched through the browser's loader and parsed on the frame thread; the shell
// is then kept like any geometry's.

#include <cstdint>

#include "io/GFileRef.h"
#include "nodes/geometry/GvGeometryNode.h"
#include "vrml/GvStringFields.h"

class GTraversal;

class GvStaticMesh : public GvGeometryNode {
    RT_DECLARE_TYPE(GvStaticMesh);
    GV_DECLARE_FIELD_TABLE();

    // Load states besides the loader's own (failed 2, 4, 6; loading 8; present 9).
    static constexpr int32_t kStateNotStarted = 0;
    static constexpr int32_t kStateNoUrl = 1;
    static constexpr int32_t kStateUnreadable = 4;
    static constexpr int32_t kStateAllFailed = 5;
    static constexpr int32_t kStateParsing = 10;
    static constexpr int32_t kStateLoaded = 11;

    GvStaticMesh();
    ~GvStaticMesh() override;

    // Runs the load steps and parses a present file; 0.
    int32_t buildShell(GTraversal& traversal) override;
    // The load-inlines pass starts the download.
    int32_t doEvents(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    int32_t fieldChanged(GvField* field) override;

    int32_t loadState() const { return state_; }

    GvMFUrl url;
    GvSFBool isLoaded;

private:
    // Starts entry urlIndex_; the loader's state.
    int32_t startEntry(GTraversal& traversal);
    // After a failed entry: the next one, one retry of the list, or the final failure.
    int32_t nextEntry(GTraversal& traversal);
    void reportMissing(GTraversal& traversal);
    void parse(GTraversal& traversal);
    void setLoaded(bool loaded);

    GFileRef fileRef_;
    int32_t state_ = kStateNotStarted;
    int32_t urlIndex_ = 0;
    bool retry_ = false;
};
