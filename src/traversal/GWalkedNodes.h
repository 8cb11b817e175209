#pragma once

// The nodes a search has entered: those on the current path and those walked whole. A search enters each
// node once, so shared subgraphs (USE) and reference loops cost work linear in the scene's size instead of
// once per path through them.

#include "vrml/PointerHashMap.h"

class GNode;

class GWalkedNodes {
public:
    enum class State { kNew, kOnPath, kDone };

    State state(const GNode* node) const;
    void enter(const GNode* node);
    void leave(const GNode* node);
    void clear() { map_.clear(); }

private:
    PointerHashMap map_;
};
