#include "script/VsArray.h"

#include <utility>

#include "io/GReporter.h"
#include "script/GvMFValue.h"
#include "script/VsArrayCollector.h"
#include "script/VsContext.h"
#include "script/VsConversions.h"
#include "script/VsValue.h"

namespace {

void reportBadIndex(VsContext& context, int32_t index)
{
    reportError(scriptReporter(context), L"script error:Bad index %d in %s", index, locationText(context).text());
}

}  // namespace

VsArray::VsArray(GvField* field, bool borrowed) : VsMField(kVsArrayTypeId, field, borrowed)
{
    watchCountDrops();
}

VsArray::~VsArray()
{
    if (collector_ == nullptr) return;
    if (candidateSlot_ >= 0) collector_->removeCandidate(*this);
    collector_->leave();
}

void VsArray::joinCollector(std::shared_ptr<VsArrayCollector> collector)
{
    if (collector_ != nullptr || collector == nullptr) return;
    collector_ = std::move(collector);
    collector_->join();
}

void VsArray::countDropped()
{
    // An Array a collection is freeing loses its holders one by one; it needs no second look.
    if (collector_ != nullptr && candidateSlot_ < 0 && mark_ != Mark::White) collector_->addCandidate(*this);
}

VsValueArray* VsArray::ownValues() const
{
    auto* list = static_cast<GvMFValue*>(ownField());
    if (list == nullptr || isBorrowed() || list->values().isBorrowed()) return nullptr;
    return &list->values();
}

void VsArray::construct(VsValue& out, VsContext& context, const VsExprList& arguments)
{
    if (context.script != nullptr) joinCollector(context.script->arrayCollector());
    VsMField::construct(out, context, arguments);
}

void VsArray::getElement(VsValue& out, int32_t index, VsContext& context)
{
    auto* list = static_cast<GvMFValue*>(field(context));
    if (list == nullptr || index < 0 || index >= list->getCount()) {
        reportBadIndex(context, index);
        return;
    }
    out.assign(list->value(index));
}

void VsArray::setElement(VsValue& out, const VsValue& value, int32_t index, VsContext& context)
{
    // An index at the growth bound or beyond is refused like a negative one: a script must not make one
    // world take the memory of the whole process.
    if (index < 0 || index >= kVsMaxGrowCount) {
        reportBadIndex(context, index);
        return;
    }
    if (isReadOnly()) return;
    auto* list = static_cast<GvMFValue*>(field(context));
    if (list == nullptr) return;
    // Taken before the list grows: the value may live in the block that growing replaces.
    const VsValue stored(value);
    if (!growList(*list, index + 1, context) || index >= list->getCount()) return;
    list->storeValue(index, stored, context);
    list->setDefault(false);
    list->touch();
    out.assign(value);
}
