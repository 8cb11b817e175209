#include "script/VsOperators.h"

void VsConstant::evaluate(VsValue& out, VsContext&) { out.assign(value_); }

// The operators are evaluated by the interpreter's operator rules; until then an operator leaves the
// caller's out value as it was (undefined).
void VsAssign::evaluate(VsValue&, VsContext&) {}
void VsArith::evaluate(VsValue&, VsContext&) {}
void VsLogicOp::evaluate(VsValue&, VsContext&) {}
void VsUArithOp::evaluate(VsValue&, VsContext&) {}
void VsULogicOp::evaluate(VsValue&, VsContext&) {}
void VsIncDec::evaluate(VsValue&, VsContext&) {}
void VsCondExpr::evaluate(VsValue&, VsContext&) {}
void VsComma::evaluate(VsValue&, VsContext&) {}
void VsArrayVar::evaluate(VsValue&, VsContext&) {}

void VsVarStatementExpr::evaluate(VsValue&, VsContext& context) {
    if (declarators_) declarators_->execute(context);
}
