#pragma once

// The body every damper node shares, for a field type Field whose values the damper moves as Value:
// "set_destination", "set_value", "value_changed", "initialDestination" and "initialValue", the damper,
// and the order in which reading completes. The concrete classes add their type record and field table.

#include <cstdint>

#include "base/Array.h"
#include "base/Rotation.h"
#include "nodes/followers/CTDamper.h"
#include "nodes/followers/GvX3DDamperNode.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvVectorFields.h"

// Field values to damper values and back.
namespace damper {

template <class Field>
auto toDamper(const Field& field)
    requires requires { field.getValue(); }
{
    return field.getValue();
}
template <class Field, class Value>
void fromDamper(const Value& value, Field& field)
    requires requires { field.setValue(value); }
{
    field.setValue(value);
}

inline const PointArray& toDamper(const GvMFVec3f& field)
{
    return field.storage();
}
inline const Point2Array& toDamper(const GvMFVec2f& field)
{
    return field.storage();
}
template <class Field, class List>
void copyIntoList(const List& value, Field& field)
{
    field.storage().copyFrom(value);
    field.setDefault(false);
    field.touch();
}
inline void fromDamper(const PointArray& value, GvMFVec3f& field)
{
    copyIntoList(value, field);
}
inline void fromDamper(const Point2Array& value, GvMFVec2f& field)
{
    copyIntoList(value, field);
}

inline Quaternation toDamper(const GvSFRotation& field)
{
    const Rotation& r = field.getValue();
    Quaternation q{};
    q.setAxisAngle(r.x, r.y, r.z, r.angle);
    return q;
}
inline void fromDamper(const Quaternation& value, GvSFRotation& field)
{
    Rotation r{};
    field.setValue(r.setFromQuaternation(value));
}

}  // namespace damper

template <class Field, class Value, int32_t kTypeId>
class GvTDamperNode : public GvX3DDamperNode {
public:
    // "set_destination" and "set_value": handed to the damper, which joins the browser's tick list first
    // when it has not yet.
    int32_t setDestination(GvField* value)
    {
        const auto* received = rtCast<Field>(value);
        if (received == nullptr)
            return 0;
        joinTickList();
        damper.setDestination(incoming(*received));
        return 1;
    }
    int32_t setValue(GvField* value)
    {
        const auto* received = rtCast<Field>(value);
        if (received == nullptr)
            return 0;
        joinTickList();
        damper.setValue(incoming(*received));
        return 1;
    }

    // Parameters, then the stages at "initialValue" and the destination "initialDestination" (nothing is
    // sent yet), then the tick list, and only then the listeners: a damper that starts moving here sends
    // no "isActive" TRUE.
    void afterRead() override
    {
        GvX3DDamperNode::afterRead();
        damper.setValue(incoming(initialValue));
        damper.setDestination(incoming(initialDestination));
        joinTickList();
        damper.setActivityListener(this, &GvTDamperNode::activityChanged);
        damper.setValueListener(this, &GvTDamperNode::valueChanged);
        setReadComplete();
    }

    Field value_changed;
    Field initialDestination;
    Field initialValue;
    CTDamper<Value> damper;

protected:
    explicit GvTDamperNode(const Value& initial) : damper(3, initial, initial, 1.0) { setDamper(damper); }

    // The entries after the damper base's: the two inputs, the output and the two initial values.
    void registerFields(GvFieldTableBuilder& table)
    {
        addFields(table);
        table.addEventIn(L"set_destination", Field::rtTypeInfo, kTypeId,
                         static_cast<GvEventHandler>(&GvTDamperNode::setDestination));
        table.addEventIn(L"set_value", Field::rtTypeInfo, kTypeId,
                         static_cast<GvEventHandler>(&GvTDamperNode::setValue));
        table.addField(L"value_changed", value_changed, GvFieldEntry::kEventOut);
        table.addField(L"initialDestination", initialDestination, GvFieldEntry::kExposedField);
        table.addField(L"initialValue", initialValue, GvFieldEntry::kExposedField);
    }

private:
    // Arrays go through storage of the node's own, so an event's value may change or go meanwhile.
    Value incoming(const Field& field)
    {
        Value value{};
        damper::copy(value, damper::toDamper(field));
        return value;
    }

    static void activityChanged(void* self, bool active)
    {
        auto* node = static_cast<GvTDamperNode*>(self);
        sendBool(node->isActive, active);
    }
    static void valueChanged(void* self, const Value& value)
    {
        auto* node = static_cast<GvTDamperNode*>(self);
        damper::fromDamper(value, node->value_changed);
    }
};
