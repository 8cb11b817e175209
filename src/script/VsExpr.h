#pragma once

// The reference-counted expression base of the script tree, and VsVar, the base of everything an
// assignment or an element, member or method access can reach.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/GAtom.h"
#include "script/VsStatement.h"

class VsExprList;
class VsValue;
class VsVar;

class VsExpr : public VsStatement {
public:
    void addRef() { ++refCount_; }
    // Destroys the expression when the count drops to 0 or below.
    void release();
    int32_t refCount() const { return refCount_; }

    int32_t execute(VsContext& context) override;
    virtual void evaluate(VsValue& out, VsContext& context) = 0;
    // The object that element, member and method access apply to.
    virtual VsVar* evaluateToObject(VsContext& context, VsValue& out);

    void adoptIntoList() override { addRef(); }
    void dropFromList() override { release(); }

protected:
    // Asks for countDropped: Arrays, whose loops are found from the Arrays that lost a holder.
    void watchCountDrops() { watchesDrops_ = true; }
    // A release left the count above 0.
    virtual void countDropped() {}

private:
    int32_t refCount_ = 0;
    bool watchesDrops_ = false;
};

// Member and method names are atoms compared by identity (VsMemberNames.h). The defaults report that the
// operation is not supported and give undefined (setElement: the error value).
class VsVar : public VsExpr {
public:
    // The variable itself.
    VsVar* evaluateToObject(VsContext& context, VsValue& out) override;

    virtual void setElement(VsValue& out, const VsValue& value, int32_t index, VsContext& context);
    // Assigns nothing by default; the result stays undefined.
    virtual void assign(VsValue& out, const VsValue& value, VsContext& context);
    virtual void getElement(VsValue& out, int32_t index, VsContext& context);
    virtual VsVar* elementRef(int32_t index, VsContext& context);
    virtual void setMember(VsValue& out, GAtom name, const VsValue& value, VsContext& context);
    virtual void getMember(VsValue& out, GAtom name, VsContext& context);
    virtual void callMethod(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context);
    virtual VsVar* memberRef(GAtom name, VsContext& context);
    virtual bool isField() const { return false; }
};

// An argument list: expressions in source order, each held with one reference.
class VsExprList {
public:
    void append(VsExpr* expr) { items_.emplace_back(expr); }
    int32_t count() const { return static_cast<int32_t>(items_.size()); }
    VsExpr* at(int32_t i) const { return items_[static_cast<size_t>(i)].get(); }

private:
    std::vector<VsExprRef> items_;
};
