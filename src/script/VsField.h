#pragma once

// The base of the wrapper objects through which scripts see fields. A wrapper stands for one GvField:
// its own (owned), one it borrows, or a field of the running Script node by index, so that one compiled
// program serves every copy of the node.

#include <cstdint>
#include <memory>

#include "script/VsExpr.h"

class GvField;
class GvMField;
class GvMemoryBudget;
struct VsContext;

class VsField : public VsVar {
public:
    ~VsField() override;
    VsField(const VsField&) = delete;
    VsField& operator=(const VsField&) = delete;

    bool isField() const override { return true; }

    // The wrapper itself as an object.
    void evaluate(VsValue& out, VsContext& context) override;
    // The generic assignment: read-only refused, strings parsed by the field, same-type objects copied,
    // anything else refused with a message.
    void assign(VsValue& out, const VsValue& value, VsContext& context) override;
    void setElement(VsValue& out, const VsValue& value, int32_t index, VsContext& context) override;
    void getElement(VsValue& out, int32_t index, VsContext& context) override;
    void setMember(VsValue& out, GAtom name, const VsValue& value, VsContext& context) override;
    void getMember(VsValue& out, GAtom name, VsContext& context) override;
    // The methods every wrapper has: "toString" (the field's text), "getType" (its type name) and
    // "flushRoute" (turns the field's propagation back on and gives whether it was on); arguments are
    // ignored. Other names get the VsVar default.
    void callMethod(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context) override;

    // The field type id of the wrapper (41 Date, 42 Array).
    virtual int32_t getTypeId() const = 0;
    // The type name of the wrapper class ("SFFloat", "Date", ...).
    virtual const wchar_t* getTypeName() const;
    // The field the wrapper stands for in this context; null when it has none.
    virtual GvField* field(VsContext& context);
    virtual int32_t getLength(VsContext&) { return 1; }
    // Script equality with a wrapper of the same type id: by default the same field.
    virtual bool equals(VsField* other, VsContext& context);
    // The "new" constructor applied to a freshly created wrapper: c = min(arguments, length) arguments
    // are evaluated; one goes through initFrom, several are stored element by element.
    virtual void construct(VsValue& out, VsContext& context, const VsExprList& arguments);
    // One constructor argument: same-type objects assigned, strings parsed (reported on failure), other
    // objects assigned (refused), plain values assigned (length 1) or stored at element 0.
    void initFrom(const VsValue& value, int32_t length, VsContext& context);

    // Points the wrapper at the field, borrowed; an owned field is deleted first.
    void setField(GvField* field);
    bool isReadOnly() const { return readOnly_; }
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
    bool isBorrowed() const { return borrowed_; }
    int32_t scriptFieldIndex() const { return scriptFieldIndex_; }
    // Grows list, this wrapper's field, to at least n elements, its new storage charged to the world's
    // budget of the running call (given back with an owned field); false, with a located "out of memory"
    // script error that ends the call, past the budget.
    bool growList(GvMField& list, int32_t n, VsContext& context);

    // A new wrapper of the type id (reference count 0), or null for a type id without a wrapper. Without
    // a field and not borrowed it owns a fresh field of its type; otherwise it stands for the given field.
    static VsField* create(int32_t typeId, bool readOnly = false, GvField* field = nullptr, bool borrowed = false);
    // A new wrapper for the running Script node's field at the index (no Date or Array).
    static VsField* createForScriptField(int32_t typeId, bool readOnly, int32_t index);
    // A new field of the type with the fresh value a wrapper starts with; null for a type without one.
    static GvField* createFreshField(int32_t typeId);

protected:
    // Owns the field unless borrowed; a null, unborrowed field stays null (a wrapper without a field).
    explicit VsField(GvField* field = nullptr, bool borrowed = false) : field_(field), borrowed_(borrowed) {}
    // Index-bound: resolves through the running Script node.
    void bindToScriptField(int32_t index);
    // The field of a wrapper with its own or a borrowed field; null for an index-bound one.
    GvField* ownField() const { return scriptFieldIndex_ < 0 ? field_ : nullptr; }
    // The owned field holds bytes of the budget until it goes (nothing without a budget).
    void holdCharge(std::shared_ptr<GvMemoryBudget> budget, int64_t bytes);
    // Charges units more characters of text (fewer when negative) held in the wrapper's field, such as the
    // elements of an MFString, to the running call's budget: held while an owned field lives, only checked
    // for a borrowed one. False, with a located "out of memory" error that ends the call, past the budget.
    bool chargeText(int64_t units, VsContext& context);
    // Reports msg with the location as its last argument.
    static void reportScriptError(VsContext& context, const wchar_t* message);
    // Called once per script operation (element, member or whole assignment, in-place method) after it
    // stored a new value in the wrapper's field. An element proxy writes the value back into its list
    // here, so that p[i].x = v changes the list; other wrappers do nothing.
    virtual void fieldChanged(VsContext& context) { (void)context; }

private:
    void deleteOwnField();

    GvField* field_ = nullptr;
    bool borrowed_ = false;
    bool readOnly_ = false;
    int32_t scriptFieldIndex_ = -1;
    // What growList charged, and to which budget.
    std::shared_ptr<GvMemoryBudget> chargedTo_;
    int64_t chargedBytes_ = 0;
    // What chargeText holds of chargedTo_ besides.
    int64_t chargedTextBytes_ = 0;
};

// False, with a located script error, when the value for target, a field of a node, holds a NaN or an
// infinity: the field then keeps its value. Fields a script owns, and its Script's fields that no route or
// IS binding carries on, take any number.
bool vsAdmitsValue(const GvField& target, const GvField& value, VsContext& context);
bool vsAdmitsNumber(const GvField& target, double number, VsContext& context);
// The same for an event value sent to the named eventIn of a node of the type.
bool vsAdmitsEvent(const wchar_t* nodeType, const wchar_t* eventName, const GvField& value, VsContext& context);
// Parses text into target unless the parsed value is refused as above; false when it does not parse or is
// refused, with target unchanged. No flag change, no touch.
bool vsParseInto(GvField& target, const wchar_t* text, VsContext& context);
