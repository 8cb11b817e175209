#include "script/VsSFString.h"

#include "script/VsValue.h"

VsSFString::VsSFString(const GString& text) { field_.setValue(text); }

VsSFString::VsSFString(const wchar_t* text) { field_.setValue(text != nullptr ? text : L""); }

void VsSFString::evaluate(VsValue& out, VsContext&) { out.setObject(this); }

bool VsSFString::equals(VsField* other, VsContext& context) {
    if (other == this) return true;
    GvField* theirs = other->field(context);
    if (theirs == nullptr || theirs->getTypeId() != GvFieldTypeId::SFString) return false;
    return field_.getValue().equals(static_cast<GvSFString*>(theirs)->getValue());
}
