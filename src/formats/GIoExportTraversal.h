#pragma once

// A scene writer that decides per node type whether a node is written, left out, or replaced by the node it
// stands for. The decisions come from the writer options "ignore", "export" and "expand" (each a list of node
// type names separated by blanks; a ":" and what follows it in a name are dropped) and from the base's
// options. It keeps the path of nodes being written, so a node can see its parent: a left-out child of a
// Switch or LOD leaves an empty Group in its place, so the other children keep their indexes.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/GioTraversal.h"

class GIoExportTraversal : public GioTraversal {
    RT_DECLARE_TYPE(GIoExportTraversal);

    enum Action : int32_t { kExport = 0, kIgnore = 1, kExpand = 2, kInlineAsGroup = 3 };

    explicit GIoExportTraversal(const wchar_t* fileName);
    explicit GIoExportTraversal(AStreamMarkup& markup);
    ~GIoExportTraversal() override;

    // The base's options, then "ignore", "export" and "expand"; a later entry for a name replaces an earlier.
    void setOptions(const wchar_t* text) override;
    // Appends the node to the path, writes it by its action and takes it off again: the node writer's
    // result, 0 for a placeholder or an expansion without target, -1 for a node left out.
    int32_t writeNode(GNode& node) override;

    // The node's action; replacement receives the node to write instead (expand, inline as group), or null.
    int32_t actionOf(GvNode& node, GvNode*& replacement) const;
    // The node being written, and the one holding it; null when there is none.
    GvNode* currentNode() const { return path.empty() ? nullptr : path.back(); }
    GvNode* parentNode() const { return path.size() < 2 ? nullptr : path[path.size() - 2]; }

    // Not owning: the nodes being written, outermost first.
    std::vector<GvNode*> path;
    // Node type name to action.
    std::unordered_map<std::wstring, int32_t> actions;

private:
    // An empty Group in place of a left-out Switch or LOD child; whether one was written.
    bool writePlaceholder();
};
