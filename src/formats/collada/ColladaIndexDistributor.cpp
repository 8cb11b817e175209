#include "formats/collada/ColladaIndexDistributor.h"

#include <algorithm>
#include <cstdint>

#include "vrml/GvMemoryBudget.h"
#include "vrml/GvParser.h"
#include "vrml/GvScalarFields.h"

void ColladaIndexDistributor::reset()
{
    count_ = 0;
    stride_ = 0;
}

void ColladaIndexDistributor::addSlot(GvMFInt32* field, int32_t offset)
{
    if (count_ >= kMostSlots)
        return;
    // A second input of one semantic (another texture-coordinate set) would interleave its indices with the
    // first's: it is consumed and skipped.
    for (int32_t i = 0; i < count_; ++i) {
        if (slots_[i].field == field)
            field = nullptr;
    }
    Slot& slot = slots_[count_];
    slot.field = field;
    // Offsets beyond the slots' number are not a layout any writer makes; they would only stretch vertices.
    slot.offset = offset >= 0 ? std::min(offset, kMostSlots - 1) : count_;
    ++count_;
    stride_ = std::max(stride_, slot.offset + 1);
    if (field != nullptr)
        field->setDefault(false);
}

bool ColladaIndexDistributor::distributeVertex(const std::vector<int32_t>& values, size_t& at)
{
    if (count_ == 0 || values.size() - std::min(at, values.size()) < static_cast<size_t>(stride_))
        return false;
    for (int32_t i = 0; i < count_; ++i) {
        const Slot& slot = slots_[i];
        if (slot.field != nullptr && !append(parser_, *slot.field, &values[at + static_cast<size_t>(slot.offset)], 1))
            return false;
    }
    at += static_cast<size_t>(stride_);
    return true;
}

bool ColladaIndexDistributor::endPrimitive()
{
    for (int32_t i = 0; i < count_; ++i) {
        GvMFInt32* field = slots_[i].field;
        constexpr int32_t kEnd = -1;
        if (field != nullptr && !append(parser_, *field, &kEnd, 1))
            return false;
    }
    return true;
}

bool ColladaIndexDistributor::append(GvParser& parser, GvMFInt32& field, const int32_t* values, size_t n)
{
    const int32_t count = field.getCount();
    const int32_t capacity = field.getCapacity();
    if (n > static_cast<size_t>(INT32_MAX - count)) {
        parser.chargeMemory(INT64_MAX);
        return false;
    }
    const auto wanted = count + static_cast<int32_t>(n);
    if (wanted > capacity) {
        const int64_t bytes = gvListElementBytes(field.getTypeId());
        const int64_t grown = GvMField::grownCapacity(wanted, count, capacity);
        if (!parser.chargeMemory((grown - capacity) * bytes, int64_t{capacity} * bytes))
            return false;
    }
    // Grows by the growth rule, so the capacity charged above is the one the list then holds.
    field.resize(wanted, false, false);
    std::copy(values, values + n, field.storage().writableData() + count);
    return true;
}
