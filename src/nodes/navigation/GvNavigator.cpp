/*
 * Keeps the held motion slot in step with the enabled field through applyEnabled, which runs after
 * reading and on a change of that field. slot_ and controller_ are the shared state: without a
 * controller applyEnabled does nothing, and a negative slot_ means none is held.
 */
#include "nodes/navigation/GvNavigator.h"

#include "vrml/GvBrowserServices.h"
#include "vrml/GvNavigationServices.h"

RT_DEFINE_TYPE(GvNavigator, GvNode)
GV_DEFINE_FIELD_TABLE(GvNavigator)

GvNavigator::GvNavigator()
{
    clearFlag(kGrouping);
    setFlag(kWantsAfterRead);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"enabled", enabled, GvFieldEntry::kExposedField);
    enabled.setValue(true);
    enabled.setDefault(true);
}

GvNavigator::~GvNavigator()
{
    releaseSlot();
}

void GvNavigator::afterRead()
{
    GvBrowserServices* browser = getBrowser();
    if (browser == nullptr)
        return;
    controller_ = browser->getNavigationServices();
    applyEnabled();
}

void GvNavigator::worldReleased()
{
    // The slot goes back first, because releaseSlot needs controller_.
    releaseSlot();
    controller_ = nullptr;
}

void GvNavigator::releaseSlot()
{
    // A second call does nothing, as slot_ is -1 by then, so the destructor can follow
    // worldReleased.
    if (controller_ != nullptr && slot_ >= 0)
        controller_->releaseMotionSlot(slot_);
    slot_ = -1;
}

int32_t GvNavigator::fieldChanged(GvField* field)
{
    if (field != &enabled)
        return 0;
    applyEnabled();
    return 1;
}

void GvNavigator::applyEnabled()
{
    if (controller_ == nullptr)
        return;
    // The slot_ test keeps a repeated true from taking a second slot.
    if (enabled.getValue() && slot_ < 0) {
        slot_ = controller_->acquireMotionSlot();
    } else if (!enabled.getValue()) {
        releaseSlot();
    }
}
