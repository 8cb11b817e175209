#pragma once

// A Script node's field as its program sees it. A program variable stands for the field by its index in
// the interface table and finds it in the Script the running function works for, so one program (and
// its clones' shared functions) serves every copy of the node. An event value is the same wrapper
// pointed at the field that fired.

#include <cstdint>

#include "script/VsField.h"

class GvField;
class VsValue;

class GvScriptFieldVar : public VsField {
public:
    // A variable for the Script field of that index (read-only for eventIns).
    GvScriptFieldVar(int32_t typeId, int32_t index, bool readOnly);
    // A wrapper for the field it is pointed at (setField), borrowed, not tied to any Script.
    explicit GvScriptFieldVar(int32_t typeId);

    void setField(GvField* field) { field_ = field; }

    int32_t getTypeId() const override { return typeId_; }
    GvField* field(VsContext& context) override;
    // Single numbers and booleans read as numbers, strings as strings, nodes as nodes; other types are
    // the wrapper itself.
    void evaluate(VsValue& out, VsContext& context) override;
    // Stores the value into the field (sending its event); refused for eventIns.
    void assign(VsValue& out, const VsValue& value, VsContext& context) override;

private:
    int32_t typeId_;
    int32_t index_ = -1;
    bool readOnly_ = false;
    GvField* field_ = nullptr;
};

// The script value of a field: true when the field type reads as a plain value (number, string, node).
bool gvScriptPlainValue(GvField& field, VsValue& out);
// Stores a script value into a field and sends the field's event; false when the value does not fit.
bool gvScriptStoreValue(GvField& field, const VsValue& value, VsContext& context);
