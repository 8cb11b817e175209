#include "script/VsField.h"

bool VsField::equals(VsField* other, VsContext& context)
{
    if (other == this) return true;
    GvField* mine = field(context);
    return mine != nullptr && mine == other->field(context);
}
