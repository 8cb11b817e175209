#pragma once

// A Script node's fields as its program sees them. A program variable stands for the field by its index in
// the interface table and finds it in the Script the running function works for, so one program (and its
// clones' shared functions) serves every copy of the node; an event value is a wrapper pointed at the field
// that fired. Both are the wrappers of the field's type; a type without one gets a GvScriptFieldVar.

#include <cstdint>

#include "script/VsField.h"

class GvField;
class VsValue;

// A new variable for the Script field of that index and type (read-only for eventIns).
VsField* gvScriptFieldVariable(int32_t typeId, int32_t index, bool readOnly);
// A new event argument of the type: borrowed and without a field until pointed at one (VsField::setField).
VsField* gvScriptEventArgument(int32_t typeId);

// The wrapper of a field type that has no wrapper class: it reads the field as a plain value when it is
// one, and stores what the field can take.
class GvScriptFieldVar : public VsField {
public:
    // A variable for the Script field of that index (read-only for eventIns).
    GvScriptFieldVar(int32_t typeId, int32_t index, bool readOnly);
    // A wrapper for the field it is pointed at (setField), borrowed, not tied to any Script.
    explicit GvScriptFieldVar(int32_t typeId);

    int32_t getTypeId() const override { return typeId_; }
    // Single numbers and booleans read as numbers, strings as strings, nodes as nodes; other types are
    // the wrapper itself.
    void evaluate(VsValue& out, VsContext& context) override;
    // Stores the value into the field (sending its event); refused for eventIns.
    void assign(VsValue& out, const VsValue& value, VsContext& context) override;

private:
    int32_t typeId_;
};

// The script value of a field: true when the field type reads as a plain value (number, string, node).
bool gvScriptPlainValue(GvField& field, VsValue& out, const VsContext& context);
// Stores a script value into a field and sends the field's event; false when the value does not fit.
bool gvScriptStoreValue(GvField& field, const VsValue& value, VsContext& context);
