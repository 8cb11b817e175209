#include "script/VsExpr.h"

#include "script/VsValue.h"

void VsExpr::release() {
    if (--refCount_ > 0) {
        if (watchesDrops_) countDropped();
        return;
    }
    // A chain like a+b+c+... is as deep as the source is long: children released while a tree is being
    // destroyed wait in a work list instead of being destroyed recursively. The list is the outermost
    // release's on this thread, a guard against recursion that carries nothing between calls.
    static thread_local std::vector<VsExpr*>* pending = nullptr;
    if (pending != nullptr) {
        pending->push_back(this);
        return;
    }
    std::vector<VsExpr*> work{this};
    pending = &work;
    while (!work.empty()) {
        VsExpr* expr = work.back();
        work.pop_back();
        delete expr;
    }
    pending = nullptr;
}

int32_t VsExpr::execute(VsContext& context) {
    VsValue discarded;
    evaluate(discarded, context);
    return kVsNormal;
}

VsVar* VsExpr::evaluateToObject(VsContext& context, VsValue& out) {
    evaluate(out, context);
    if (out.tag() != VsTag::Object) return nullptr;
    return dynamic_cast<VsVar*>(out.object());
}
