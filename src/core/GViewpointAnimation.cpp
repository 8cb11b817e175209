#include "core/GViewpointAnimation.h"

#include <memory>

#include "core/GPlayer.h"
#include "core/ViewState.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvRouteConnection.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvVectorFields.h"

const wchar_t* const GViewpointAnimation::kName = L"src/core/ViewpointAnimation.wrl";

// The eventIns keep their last values as fields, which the recalculation reads.
const wchar_t* const GViewpointAnimation::kText = LR"(#VRML V2.0 utf8
DEF ScrAnim Script {
  eventIn SFVec3f fromPos
  eventIn SFRotation fromOri
  eventIn SFVec3f destPos
  eventIn SFRotation destOri
  eventIn SFVec3f centerPos
  eventIn SFFloat set_fraction
  eventOut SFVec3f currPos
  eventOut SFRotation currOri
  eventIn SFFloat fromFov
  eventIn SFFloat destFov
  eventOut SFFloat currFov
  field SFBool NeedRecalculation TRUE
  field SFVec3f centerPos_FromVP 0 0 0
  field SFVec3f centerPos_DestVP 0 0 0
  field SFRotation objectOri_FromVP 0 0 1 0
  field SFRotation objectOri_DestVP 0 0 1 0
  field SFFloat fromFov_Tan 1
  field SFFloat destFov_Tan 1
  url "vrmlscript:
    function fromPos(value) { NeedRecalculation = true; }
    function fromOri(value) { NeedRecalculation = true; }
    function destPos(value) { NeedRecalculation = true; }
    function destOri(value) { NeedRecalculation = true; }
    function centerPos(value) { NeedRecalculation = true; }
    function fromFov(value) { fromFov_Tan = Math.atan(1.7 * value); }
    function destFov(value) { destFov_Tan = Math.atan(1.7 * value); }
    function recalculate() {
      centerPos_FromVP = fromOri.inverse().multVec(centerPos.subtract(fromPos));
      centerPos_DestVP = destOri.inverse().multVec(centerPos.subtract(destPos));
      objectOri_FromVP = fromOri.inverse();
      objectOri_DestVP = destOri.inverse();
    }
    function set_fraction(f) {
      if (NeedRecalculation) {
        recalculate();
        NeedRecalculation = false;
      }
      c = centerPos_FromVP.add(centerPos_DestVP.subtract(centerPos_FromVP).multiply(f));
      o = objectOri_FromVP.slerp(objectOri_DestVP, f);
      currOri = o.inverse();
      currPos = centerPos.subtract(currOri.multVec(c));
      currFov = Math.tan(fromFov_Tan + f * (destFov_Tan - fromFov_Tan)) / 1.7;
    }
  "
}
)";

namespace {

template <typename Field>
GvField* outputOfType(GvNode& node, const wchar_t* name)
{
    return rtCast<Field>(node.getFieldByName(name));
}

}  // namespace

GViewpointAnimation::GViewpointAnimation(GPlayer& player)
{
    std::unique_ptr<GvMFNode> nodes = player.createVrmlFromString(kText, nullptr, kName, false, true, nullptr);
    if (nodes == nullptr || nodes->getCount() == 0 || nodes->get1Value(0) == nullptr)
        return;
    GvNode& node = *nodes->get1Value(0);
    const GvFieldTable* table = node.getFieldTable();
    if (table == nullptr)
        return;
    script_.set(&node);
    static constexpr const wchar_t* kInputNames[kInputCount] = {L"fromPos", L"fromOri", L"fromFov",
                                                                L"destPos", L"destOri", L"destFov",
                                                                L"centerPos", L"set_fraction"};
    for (int32_t i = 0; i < kInputCount; ++i) {
        const int32_t index = table->findEventIn(kInputNames[i], false);
        const GvFieldEntry* entry = table->getEntry(index);
        const std::unique_ptr<GvField> probe(entry != nullptr ? GvFieldTable::newField(*entry) : nullptr);
        // Each input is kept only with the type the browser sends.
        const bool typed = i == kFromOri || i == kDestOri        ? rtCast<GvSFRotation>(probe.get()) != nullptr
                           : i == kFromFov || i == kDestFov || i == kFraction ? rtCast<GvSFFloat>(probe.get()) != nullptr
                                                                  : rtCast<GvSFVec3f>(probe.get()) != nullptr;
        inputs_[i] = typed ? index : -1;
    }
    currPos_ = outputOfType<GvSFVec3f>(node, L"currPos");
    currOri_ = outputOfType<GvSFRotation>(node, L"currOri");
    currFov_ = outputOfType<GvSFFloat>(node, L"currFov");
}

bool GViewpointAnimation::usable() const
{
    if (!script_ || currPos_ == nullptr || currOri_ == nullptr || currFov_ == nullptr)
        return false;
    for (const int32_t index : inputs_) {
        if (index < 0)
            return false;
    }
    return true;
}

bool GViewpointAnimation::send(Input input, GvField& value)
{
    return sendEventIn(&value, script_.get(), inputs_[input]);
}

bool GViewpointAnimation::run(const ViewState& from, const ViewState& to, const Point3<float>& centre, double t,
                              ViewState& out)
{
    if (!usable())
        return false;
    const GvNodeHandle keep(script_.get());
    const auto rotationOf = [](const Quaternation& q) {
        Rotation r{};
        q.toAxisAngle(r.x, r.y, r.z, r.angle);
        return r;
    };
    GvSFVec3f position;
    GvSFRotation orientation;
    GvSFFloat number;
    position.setValue(from.position);
    send(kFromPos, position);
    orientation.setValue(rotationOf(from.orientation));
    send(kFromOri, orientation);
    number.setValue(from.fieldOfView);
    send(kFromFov, number);
    position.setValue(to.position);
    send(kDestPos, position);
    orientation.setValue(rotationOf(to.orientation));
    send(kDestOri, orientation);
    number.setValue(to.fieldOfView);
    send(kDestFov, number);
    position.setValue(centre);
    send(kCenterPos, position);
    number.setValue(static_cast<float>(t));
    send(kFraction, number);

    out.position = static_cast<GvSFVec3f*>(currPos_)->getValue();
    const Rotation& r = static_cast<GvSFRotation*>(currOri_)->getValue();
    out.orientation.setAxisAngle(r.x, r.y, r.z, r.angle);
    out.fieldOfView = static_cast<GvSFFloat*>(currFov_)->getValue();
    return true;
}
