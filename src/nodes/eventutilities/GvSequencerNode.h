#pragma once

// The base of the step-wise sequencers: "set_fraction" picks the "keyValue" element whose key is at or below
// the fraction and sends it as "value". "next" and "previous" are accepted and change nothing.

#include <cstdint>

#include "nodes/interpolation/GvInterpolatorNode.h"

class GvSequencerNode : public GvInterpolatorNode {
    RT_DECLARE_TYPE(GvSequencerNode);
    GV_DECLARE_FIELD_TABLE();

    // "next" and "previous".
    int32_t ignoreEvent(GvField* value);

    // The element of count "keyValue" elements the fraction selects; -1 when there is none. With two keys
    // or more only the first count keys count, so the index stays inside "keyValue".
    int32_t sequenceIndex(int32_t count, float fraction) const;

protected:
    GvSequencerNode();

    // The concrete table: "next", "previous", "set_fraction", "key", "keyValue", "value" with their codes,
    // then "metadata".
    void registerFields(GvFieldTableBuilder& table, GvField& keyValue, GvField& value);
};
