/*
 * Carries the parameters from a damper node's fields to the CDamper that the concrete class hands
 * over, and puts that damper on the browser's tick list. Reading copies order, tolerance and tau
 * together; later events change tau and tolerance one by one. Joining the list is tried after
 * reading, on each input and when a browser is attached, since node and browser may be ready in
 * either order.
 */
#include "nodes/followers/GvX3DDamperNode.h"

#include "nodes/followers/CDamper.h"
#include "vrml/GvBrowserServices.h"

RT_DEFINE_ABSTRACT_TYPE(GvX3DDamperNode, GvX3DFollowerNode)

namespace {

// "tolerance" takes -1 (the default tolerance) up to the largest float.
constexpr float kToleranceLowest = -1.0f;
constexpr float kFloatMax = 3.4028235e38f;

}  // namespace

GvX3DDamperNode::GvX3DDamperNode()
{
    setFlag(kWantsAfterRead | kWantsBrowserAttached);
}

void GvX3DDamperNode::addFields(GvFieldTableBuilder& table)
{
    GvX3DFollowerNode::addFields(table);
    table.addFieldWithCodes(L"tau", tau, GvFieldEntry::kExposedField, 0, -1, -1, -1, -1, 0, 0, -1, -1, 0.0f,
                            kFloatMax, static_cast<GvEventHandler>(&GvX3DDamperNode::setTau));
    table.addFieldWithCodes(L"tolerance", tolerance, GvFieldEntry::kExposedField, 0, -1, -1, -1, -1, 0, 0, -1, -1,
                            kToleranceLowest, kFloatMax,
                            static_cast<GvEventHandler>(&GvX3DDamperNode::setTolerance));
    table.addField(L"order", order, GvFieldEntry::kExposedField);
}

void GvX3DDamperNode::afterRead()
{
    if (damper_ == nullptr)
        return;
    damper_->setOrder(order.getValue());
    damper_->setTolerance(tolerance.getValue());
    damper_->setTau(tau.getValue());
}

void GvX3DDamperNode::browserAttached()
{
    // Before reading completes the join is left to the concrete node's afterRead(), which sets the
    // stages first.
    if (readComplete_)
        joinTickList();
}

int32_t GvX3DDamperNode::setTau(GvField* value)
{
    const auto* received = rtCast<GvSFFloat>(value);
    if (received == nullptr)
        return 0;
    // The field is set even without a damper, so that it shows the value received.
    tau.setValue(received->getValue());
    if (damper_ != nullptr)
        damper_->setTau(received->getValue());
    return 1;
}

int32_t GvX3DDamperNode::setTolerance(GvField* value)
{
    const auto* received = rtCast<GvSFFloat>(value);
    if (received == nullptr)
        return 0;
    tolerance.setValue(received->getValue());
    if (damper_ != nullptr)
        damper_->setTolerance(received->getValue());
    return 1;
}

void GvX3DDamperNode::joinTickList()
{
    GvBrowserServices* browser = getBrowser();
    if (browser == nullptr || damper_ == nullptr)
        return;
    const CTimeDependent::Owner list = browser->getTickList();
    // An empty owner is not passed on, so the damper keeps the one it has.
    if (!list.empty())
        damper_->setOwner(list);
}
