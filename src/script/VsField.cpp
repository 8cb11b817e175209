#include "script/VsField.h"

#include "script/VsValue.h"

bool VsField::equals(VsField* other, VsContext& context)
{
    if (other == this) return true;
    GvField* mine = field(context);
    return mine != nullptr && mine == other->field(context);
}

void VsField::construct(VsValue& out, VsContext&, const VsExprList&) { out.setObject(this); }

// The wrapper factory arrives with the wrapper classes; until then "new" makes none.
VsField* VsField::create(int32_t) { return nullptr; }
