#pragma once

// The base of the wrapper objects through which scripts see fields: what the value rules ask of a
// wrapper. The wrapper classes fill in their type's behaviour.

#include <cstdint>

#include "script/VsExpr.h"

class GvField;
struct VsContext;

class VsField : public VsVar {
public:
    bool isField() const override { return true; }

    // The field type id of the wrapped field (41 Date, 42 Array).
    virtual int32_t getTypeId() const = 0;
    // The field the wrapper stands for in this context; null when it has none.
    virtual GvField* field(VsContext& context) = 0;
    virtual int32_t getLength(VsContext&) { return 1; }
    // Script equality with a wrapper of the same type id: by default the same field.
    virtual bool equals(VsField* other, VsContext& context);
    // The methods every wrapper has: "toString" (the field's text), "getType" (its type name) and
    // "flushRoute" (turns the field's propagation back on and gives whether it was on); arguments are
    // ignored. Other names get the VsVar default.
    void callMethod(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context) override;
    // The "new" constructor applied to a freshly created wrapper; by default the wrapper itself.
    virtual void construct(VsValue& out, VsContext& context, const VsExprList& arguments);

    // A fresh wrapper of the type id without a field, as "new" makes it; null for a type id no wrapper
    // is made for.
    static VsField* create(int32_t typeId);
};
