#pragma once

// Element references: the objects that stand for one element of a list when the element is itself the
// target of an assignment or of member or element access (a[i]++, a[i].x = v, a[i][j] = v). Each holds its
// list wrapper (counted) and the index. VsFieldMF1 sends every value operation to the list; the typed
// proxies work on a temporary single-value field holding a copy of the element and write it back into the
// list after every operation that changed it.

#include <cstdint>
#include <utility>

#include "script/VsFieldWrappers.h"
#include "script/VsValue.h"

// The element of a list without a proxy of its own (numbers, Array): reading and assigning go to the
// list's element operations at the index.
class VsFieldMF1 : public VsField {
public:
    VsFieldMF1(VsMField* list, int32_t index);

    void evaluate(VsValue& out, VsContext& context) override;
    void assign(VsValue& out, const VsValue& value, VsContext& context) override;
    // "toString", "getType" and "flushRoute" of the whole list; other names the VsVar default.
    void callMethod(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context) override;
    int32_t getTypeId() const override;
    const wchar_t* getTypeName() const override;

private:
    VsMField* list() const { return static_cast<VsMField*>(list_.get()); }

    VsExprRef list_;
    int32_t index_;
};

// The list and index of a typed proxy, and the write-back.
class VsElementLink {
public:
    VsElementLink(VsMField* list, int32_t index) : list_(list), index_(index) {}

    VsMField* list() const { return static_cast<VsMField*>(list_.get()); }
    int32_t index() const { return index_; }
    // Stores the element's value at the index, growing the list first: refused with the read-only message
    // for a read-only proxy, with the bad-index message for an index beyond the growth cap. The list is
    // touched once (its routes fire).
    void writeBack(const GvField& element, bool readOnly, VsContext& context) const;

private:
    VsExprRef list_;
    int32_t index_;
};

// A typed proxy over Base, the single-value wrapper of the element type. Element and whole assignments
// write back when they succeeded; member assignments and methods write back when Base reported a change
// through fieldChanged. With assignOnly (node elements) only whole assignments write back.
template <class Base, bool assignOnly = false>
class VsElementProxy : public Base {
public:
    template <class... BaseArguments>
    VsElementProxy(VsMField* list, int32_t index, BaseArguments&&... base)
        : Base(std::forward<BaseArguments>(base)...), link_(list, index)
    {
    }

    void assign(VsValue& out, const VsValue& value, VsContext& context) override
    {
        Operation operation(*this);
        Base::assign(out, value, context);
        operation.finish(context, succeeded(out));
    }
    void setElement(VsValue& out, const VsValue& value, int32_t index, VsContext& context) override
    {
        Operation operation(*this);
        Base::setElement(out, value, index, context);
        operation.finish(context, !assignOnly && succeeded(out));
    }
    void setMember(VsValue& out, GAtom name, const VsValue& value, VsContext& context) override
    {
        Operation operation(*this);
        Base::setMember(out, name, value, context);
        operation.finish(context, false);
    }
    void callMethod(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context) override
    {
        Operation operation(*this);
        Base::callMethod(out, name, arguments, context);
        operation.finish(context, false);
    }

    const VsElementLink& link() const { return link_; }

protected:
    void fieldChanged(VsContext& context) override
    {
        if (depth_ > 0) {
            pending_ = true;
            return;
        }
        if (!assignOnly) writeBack(context);
    }

private:
    // Nested operations (a member assignment that stores through setElement) write back once, at the end
    // of the outermost.
    class Operation {
    public:
        explicit Operation(VsElementProxy& proxy) : proxy_(proxy) { ++proxy_.depth_; }
        void finish(VsContext& context, bool changed)
        {
            proxy_.pending_ = proxy_.pending_ || changed;
            if (--proxy_.depth_ > 0 || !proxy_.pending_) return;
            proxy_.pending_ = false;
            proxy_.writeBack(context);
        }

    private:
        VsElementProxy& proxy_;
    };

    static bool succeeded(const VsValue& out) { return out.tag() != VsTag::Undefined && out.tag() != VsTag::Error; }

    void writeBack(VsContext& context)
    {
        if (GvField* element = this->field(context)) link_.writeBack(*element, this->isReadOnly(), context);
    }

    VsElementLink link_;
    int32_t depth_ = 0;
    bool pending_ = false;
};

// A new element reference of the list at the index: the typed proxy of the list's element type over a
// temporary holding a copy of the element (the type's fresh value outside the list), read-only when the
// list is; VsFieldMF1 for lists without one.
VsField* vsMakeElementProxy(VsMField* list, int32_t index, VsContext& context);
