#include "script/VsArray.h"

#include "io/GReporter.h"
#include "script/GvMFValue.h"
#include "script/VsContext.h"
#include "script/VsConversions.h"
#include "script/VsValue.h"

namespace {

void reportBadIndex(VsContext& context, int32_t index)
{
    reportError(scriptReporter(context), L"script error:Bad index %d in %s", index, locationText(context).text());
}

}  // namespace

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
    vsEnsureCount(*list, index + 1);
    if (index >= list->getCount()) return;
    list->storeValue(index, stored);
    list->setDefault(false);
    list->touch();
    out.assign(value);
}
