#pragma once

// An offscreen texture named after another application's window (or "DESKTOP"). No window is looked up,
// restyled or captured: the node keeps an update time stamp and creates no device texture, so a shape
// with it draws untextured.

#include "nodes/texturing/GvOffscreenDCTexture.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvTimeFields.h"

class GvApplicationTexture : public GvOffscreenDCTexture {
    RT_DECLARE_TYPE(GvApplicationTexture);
    GV_DECLARE_FIELD_TABLE();

    GvApplicationTexture();
    ~GvApplicationTexture() override;

    // Stamps the time; the node stays not applied, so every render runs it again.
    int32_t load(GTraversal& traversal) override;
    int32_t apply(GTraversal& traversal) override;
    int32_t fieldChanged(GvField* field) override;

    double lastUpdateTime() const { return lastUpdateTime_; }

    GvSFFloat priorityField;
    GvSFString application;
    GvSFTime updateInterval;
    GvSFVec2f imageSize;
    GvSFFloat imageAspect;

protected:
    bool isOutput(const GvField* field) const override
    {
        return field == &imageSize || field == &imageAspect || GvOffscreenDCTexture::isOutput(field);
    }

private:
    double browserTime() const;

    double lastUpdateTime_ = 0.0;
};
