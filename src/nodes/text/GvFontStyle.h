#pragma once

// The FontStyle node: fields that Text reads when it builds, and a changed mark that Text polls (setting a
// field does not notify the node's parents).

#include <cstdint>

#include "nodes/text/GTextLayout.h"
#include "vrml/GvAbstractNodes.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvStringFields.h"

class GvFontStyle : public GvAttribute {
    RT_DECLARE_TYPE(GvFontStyle);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 43;

    GvFontStyle();

    int32_t fieldChanged(GvField* field) override;

    // Directions, justification, wrap flag, size and character spacing into layout; true.
    bool fillLayout(GTextLayout& layout) const;

    bool isChanged() const { return changed_ != 0; }
    void clearChanged() { changed_ = 0; }

    GvMFString family;
    GvSFBool horizontal;
    GvMFString justify;
    GvSFString language;
    GvSFBool leftToRight;
    GvSFFloat size;
    GvSFFloat spacing;
    GvSFString style;
    GvSFBool topToBottom;

private:
    int32_t changed_ = 1;
};
