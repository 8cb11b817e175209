#pragma once

// The bridge to the user-interface scene: the parsed interface switch and the mode fields of its first root
// node. Counted: the browser holds it through ComRef and it deletes itself with its last reference.

#include <atomic>
#include <cstdint>

#include "vrml/GvNode.h"

class GvScene;
class GvSFBool;
class GvSFNode;
class GvSFString;

class VADU_UI {
public:
    // scene: the parse result, or null when the parse failed.
    explicit VADU_UI(GvScene* scene);
    VADU_UI(const VADU_UI&) = delete;
    VADU_UI& operator=(const VADU_UI&) = delete;

    uint32_t AddRef() { return static_cast<uint32_t>(++references_); }
    uint32_t Release();

    GvScene* getScene() const;
    GvNode* getRoot() const { return root_.get(); }
    // Sends the mode to the interface scene; whether it took it ("ModeAccepted"). False without "setMode".
    bool setMode(const wchar_t* text);
    // "Scene", which the interface scene reads the world from; null without it.
    GvSFNode* sceneField() const { return sceneField_; }

protected:
    virtual ~VADU_UI() = default;

private:
    std::atomic<int32_t> references_{0};
    GvNodeHandle scene_;
    GvNodeHandle root_;
    // Fields of root_, which the handle keeps alive.
    GvSFString* setMode_ = nullptr;
    GvSFBool* modeAccepted_ = nullptr;
    GvSFString* mode_ = nullptr;
    GvSFNode* sceneField_ = nullptr;
};
