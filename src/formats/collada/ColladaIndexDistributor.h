#pragma once

// Spreads the interleaved indices of a primitive's p list over the index fields of the geometry built
// from it: each input is a slot that names the field taking its index (or none: the index is skipped), and
// reads the value at its offset within each vertex. A vertex takes max(offset) + 1 values, so inputs that
// share an offset share the value.

#include <cstddef>
#include <cstdint>
#include <vector>

class GvMFInt32;
class GvParser;

class ColladaIndexDistributor {
public:
    static constexpr int32_t kMostSlots = 16;

    // Growth of the fields is charged to the parser's budget.
    explicit ColladaIndexDistributor(GvParser& parser) : parser_(parser) {}

    void reset();
    // A slot for the next input: field may be null; offset below 0 means the input's place among the
    // slots. A slot past the sixteenth is ignored; a field an earlier slot names is not named twice.
    void addSlot(GvMFInt32* field, int32_t offset);
    int32_t slotCount() const { return count_; }
    // The values one vertex takes from the list.
    int32_t valuesPerVertex() const { return stride_; }

    // Appends one vertex read from values at `at` to every slot's field and moves `at` past it; false when
    // fewer values than a vertex takes remain, or when the budget refuses the growth.
    bool distributeVertex(const std::vector<int32_t>& values, size_t& at);
    // Ends a face or a line in every named field with -1; false when the budget refuses it.
    bool endPrimitive();

    // Appends n values to field, charging the growth; false when refused.
    static bool append(GvParser& parser, GvMFInt32& field, const int32_t* values, size_t n);

private:
    struct Slot {
        GvMFInt32* field = nullptr;
        int32_t offset = 0;
    };

    GvParser& parser_;
    Slot slots_[kMostSlots];
    int32_t count_ = 0;
    int32_t stride_ = 0;
};
