#pragma once

// The script's Array object: a list of any script values (a GvMFValue) with the list wrapper's length,
// growth and constructor. Reading past the end is an error; writing past it grows the list.

#include <cstdint>
#include <memory>

#include "script/VsFieldWrappers.h"

class VsArrayCollector;
class VsValueArray;

class VsArray : public VsMField {
public:
    VsArray(GvField* field, bool borrowed);
    ~VsArray() override;

    void getElement(VsValue& out, int32_t index, VsContext& context) override;
    void setElement(VsValue& out, const VsValue& value, int32_t index, VsContext& context) override;
    // new Array(...): the Array joins the collector of the Script it is made for.
    void construct(VsValue& out, VsContext& context, const VsExprList& arguments) override;

    // The values of a list the Array owns, which a collection walks and frees; null otherwise.
    VsValueArray* ownValues() const;

private:
    friend class VsArrayCollector;
    // Where a collection has put the Array.
    enum class Mark : uint8_t { None, Gray, Black, White };

    void joinCollector(std::shared_ptr<VsArrayCollector> collector);
    void countDropped() override;

    std::shared_ptr<VsArrayCollector> collector_;
    // Index in the collector's candidates; -1 when not a candidate.
    int32_t candidateSlot_ = -1;
    // The count less the references from the Arrays a collection walked.
    int32_t trialCount_ = 0;
    Mark mark_ = Mark::None;
};
