#include "script/VsField.h"

#include "script/VsMemberNames.h"
#include "script/VsSFString.h"
#include "script/VsValue.h"
#include "vrml/GvField.h"

bool VsField::equals(VsField* other, VsContext& context)
{
    if (other == this) return true;
    GvField* mine = field(context);
    return mine != nullptr && mine == other->field(context);
}

void VsField::construct(VsValue& out, VsContext&, const VsExprList&) { out.setObject(this); }

// The wrapper factory arrives with the wrapper classes; until then "new" makes none.
VsField* VsField::create(int32_t) { return nullptr; }

void VsField::callMethod(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context) {
    const VsMemberNames& names = vsMemberNames();
    GvField* target = field(context);
    if (target != nullptr) {
        if (name == names.toString) {
            GString text;
            target->toText(text);
            out.setObject(new VsSFString(text));
            return;
        }
        if (name == names.getType) {
            out.setObject(new VsSFString(target->getTypeName()));
            return;
        }
        if (name.equalsText(L"flushRoute")) {
            const bool wasOn = target->hasFlag(GvField::kPropagate);
            target->setFlag(GvField::kPropagate);
            out.setNumber(wasOn ? 1.0 : 0.0);
            return;
        }
    }
    VsVar::callMethod(out, name, arguments, context);
}
