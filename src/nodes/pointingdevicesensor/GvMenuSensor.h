#pragma once

// The MenuSensor node: describes a menu (title, choices, descriptions, icons) for whoever presents it; the
// browser keeps menu sensors on a list. The icons load lazily during traversals, one at a time through one
// file reference.

#include <cstdint>
#include <deque>

#include "base/GString.h"
#include "media/image/GImageFileRef.h"
#include "nodes/time/GvSensor.h"
#include "traversal/GvSceneInfoNode.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvStringFields.h"

class GvMenuSensor : public GvSensor, public GvSceneInfoNode {
    RT_DECLARE_TYPE(GvMenuSensor);
    GV_DECLARE_FIELD_TABLE();

    // Icon record states, in the file states' numbering.
    static constexpr int32_t kIconNotStarted = 0;
    static constexpr int32_t kIconFailed = 2;
    static constexpr int32_t kIconLoading = 8;
    static constexpr int32_t kIconLoaded = 9;

    struct Icon {
        int32_t state = kIconNotStarted;
        GString url;
        // The loaded file's local name.
        GString fileName;
    };

    GvMenuSensor();

    Kind sceneInfoKind() const override { return Kind::kMenuSensor; }
    // Render hook: puts the sensor on the browser's menu-sensor list once. 0.
    int32_t doRender(GTraversal& traversal) override;
    // Default hook: keeps the icons loading and walks the children; 0 without icons or when "iconUrls" and
    // "types" differ in length (reported, children not walked).
    int32_t doGeneric(GTraversal& traversal) override;

    const std::deque<Icon>& icons() const { return icons_; }
    bool iconsPending() const { return iconsPending_; }

    GvSFString title;
    GvMFInt32 choices;
    GvMFString descriptions;
    GvSFString position;
    GvMFBool ghosted;
    GvMFString types;
    GvMFString iconUrls;
    GvMFBool checkMarks;
    GvMFNode children;
    GvSFInt32 choice;

private:
    // Works through the records in order until one is loading.
    void loadIcons(GTraversal& traversal);

    std::deque<Icon> icons_;
    GImageFileRef iconRef_;
    bool buildIconList_ = true;
    bool iconsPending_ = true;
};
