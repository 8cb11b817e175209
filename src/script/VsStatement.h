#pragma once

// Statements of a script function body. A statement list owns its statements; an expression standing as
// a statement is held by the list with one reference, so it is given up with release, not deleted.

#include <cstddef>
#include <cstdint>
#include <vector>

class VsExpr;
struct VsContext;

// Completion codes of VsStatement::execute.
constexpr int32_t kVsNormal = 0;
constexpr int32_t kVsBreak = 1;
constexpr int32_t kVsContinue = 2;
constexpr int32_t kVsReturn = 3;

class VsStatement {
public:
    VsStatement() = default;
    VsStatement(const VsStatement&) = delete;
    VsStatement& operator=(const VsStatement&) = delete;
    virtual ~VsStatement() = default;

    virtual int32_t execute(VsContext& context) = 0;

    // How a statement list takes and gives up its statement: expressions are counted, the rest owned.
    virtual void adoptIntoList() {}
    virtual void dropFromList() { delete this; }
};

class VsStatementList {
public:
    VsStatementList() = default;
    VsStatementList(const VsStatementList&) = delete;
    VsStatementList& operator=(const VsStatementList&) = delete;
    ~VsStatementList();

    // Null appends nothing (the empty statement).
    void append(VsStatement* statement);
    int32_t count() const { return static_cast<int32_t>(items_.size()); }
    VsStatement* at(int32_t i) const { return items_[static_cast<size_t>(i)]; }
    int32_t execute(VsContext& context);

private:
    std::vector<VsStatement*> items_;
};

// Holds one reference on an expression for as long as it lives; null is allowed.
class VsExprRef {
public:
    VsExprRef() = default;
    explicit VsExprRef(VsExpr* expr);
    VsExprRef(const VsExprRef& other);
    VsExprRef& operator=(const VsExprRef& other);
    ~VsExprRef();

    VsExpr* get() const { return expr_; }
    explicit operator bool() const { return expr_ != nullptr; }

private:
    VsExpr* expr_ = nullptr;
};

class VsIf : public VsStatement {
public:
    VsIf(VsExpr* condition, VsStatementList* thenList, VsStatementList* elseList);
    ~VsIf() override;
    int32_t execute(VsContext& context) override;

    VsExpr* condition() const { return condition_.get(); }
    VsStatementList* thenList() const { return then_; }
    VsStatementList* elseList() const { return else_; }

private:
    VsExprRef condition_;
    VsStatementList* then_;
    VsStatementList* else_;
};

class VsFor : public VsStatement {
public:
    VsFor(VsExpr* init, VsExpr* condition, VsExpr* step, VsStatementList* body);
    ~VsFor() override;
    int32_t execute(VsContext& context) override;

    VsExpr* init() const { return init_.get(); }
    VsExpr* step() const { return step_.get(); }
    VsExpr* condition() const { return condition_.get(); }
    VsStatementList* body() const { return body_; }

private:
    VsExprRef init_;
    VsExprRef step_;
    VsExprRef condition_;
    VsStatementList* body_;
};

class VsWhile : public VsStatement {
public:
    VsWhile(VsExpr* condition, VsStatementList* body);
    ~VsWhile() override;
    int32_t execute(VsContext& context) override;

    VsExpr* condition() const { return condition_.get(); }
    VsStatementList* body() const { return body_; }

private:
    VsExprRef condition_;
    VsStatementList* body_;
};

class VsReturn : public VsStatement {
public:
    explicit VsReturn(VsExpr* expr) : expr_(expr) {}
    int32_t execute(VsContext& context) override;
    VsExpr* expr() const { return expr_.get(); }

private:
    VsExprRef expr_;
};

class VsBreak : public VsStatement {
public:
    int32_t execute(VsContext&) override { return kVsBreak; }
};

class VsContinue : public VsStatement {
public:
    int32_t execute(VsContext&) override { return kVsContinue; }
};

class VsVarStatement : public VsStatement {
public:
    explicit VsVarStatement(VsStatementList* declarators) : declarators_(declarators) {}
    ~VsVarStatement() override;
    int32_t execute(VsContext& context) override;
    VsStatementList* declarators() const { return declarators_; }

private:
    VsStatementList* declarators_;
};

// Built only so the tree stays whole; the compile that makes one fails, so it never runs.
class VsForIn : public VsStatement {
public:
    VsForIn(VsExpr* variable, VsExpr* object, VsStatementList* body);
    ~VsForIn() override;
    int32_t execute(VsContext&) override { return kVsNormal; }

private:
    VsExprRef variable_;
    VsExprRef object_;
    VsStatementList* body_;
};

class VsWith : public VsStatement {
public:
    VsWith(VsExpr* object, VsStatementList* body);
    ~VsWith() override;
    int32_t execute(VsContext&) override { return kVsNormal; }

private:
    VsExprRef object_;
    VsStatementList* body_;
};
