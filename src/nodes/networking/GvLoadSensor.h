#pragma once

// The LoadSensor: watches the loads of the nodes in its "watchList" (image textures and Inlines; nodes of
// other kinds count as loaded) and reports progress, completion and failure as traversals follow the loads.

#include <cstdint>

#include "nodes/time/GvSensor.h"
#include "traversal/GvSceneInfoNode.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvTimeFields.h"

class GvLoadSensor : public GvSensor, public GvSceneInfoNode {
    RT_DECLARE_TYPE(GvLoadSensor);
    GV_DECLARE_FIELD_TABLE();

    // Overall states of the watch list.
    static constexpr int32_t kStatusNone = 0;
    static constexpr int32_t kStatusFailed = 2;
    static constexpr int32_t kStatusLoading = 7;
    static constexpr int32_t kStatusLoaded = 11;

    GvLoadSensor();

    // Load-inlines hook: when enabled, passes the traversal to the watched nodes so that their loads start,
    // then evaluates; 1, or 0 when disabled.
    int32_t doEvents(GTraversal& traversal) override;
    // Render hook: when enabled, evaluates; 1, or 0 when disabled.
    int32_t doRender(GTraversal& traversal) override;
    // Scene-info hook: files the sensor in the load-sensor list.
    int32_t doSceneInfo(GTraversal& traversal) override;
    Kind sceneInfoKind() const override { return Kind::kLoadSensor; }
    int32_t doGeneric(GTraversal& traversal) override;
    // A new "watchList" or "enabled" starts over: the last status goes and "progress" 0 is sent.
    int32_t fieldChanged(GvField* field) override;

    // The watch list's status (one of the kStatus values) and the fraction of watched nodes loaded.
    int32_t watchStatus(float& fraction) const;
    // Sends what the status says since the last evaluation.
    void evaluate();

    GvSFTime timeOut;
    GvMFNode watchList;
    GvSFBool isLoaded;
    GvSFTime loadTime;
    GvSFFloat progress;

private:
    int32_t lastStatus_ = kStatusNone;
};
