/*
 * Copies the node's fields into the browser's navigation settings through GvNavigationServices and
 * registers those fields with their codes. applyToPlayer pushes the whole node, applyAvatarSize
 * the avatar part; both go through applyAvatarValues and finish with scaleNavigationInfo, once the
 * new values are in place. clipRange touches no browser and derives a near and far pair from the
 * same fields. A short avatarSize list or a negative speed leaves the matching browser setting as
 * it was.
 */
#include "nodes/navigation/GvNavigationInfo.h"

#include <cwctype>

#include "vrml/GvNavigationServices.h"

RT_DEFINE_TYPE(GvNavigationInfo, GvBindableNode)
GV_DEFINE_FIELD_TABLE(GvNavigationInfo)

namespace {

// lowerWord must already be lower case, since just the text side is folded. Both strings have to
// end together: "ANY" matches "any", while "ANYTHING" leaves the loop with text left over and
// fails.
bool equalsIgnoringCase(const GString& text, const wchar_t* lowerWord)
{
    const wchar_t* c = text.text();
    for (; *c != 0 && *lowerWord != 0; ++c, ++lowerWord) {
        if (static_cast<wchar_t>(std::towlower(static_cast<wint_t>(*c))) != *lowerWord)
            return false;
    }
    return *c == 0 && *lowerWord == 0;
}

}  // namespace

GvNavigationInfo::GvNavigationInfo()
{
    const float sizes[] = {0.25f, 1.6f, 0.75f};
    avatarSize.setValues(3, sizes);
    avatarSize.setDefault(true);
    headlight.setValue(true);
    headlight.setDefault(true);
    speed.setValue(1.0f);
    speed.setDefault(true);
    const wchar_t* const types[] = {L"EXAMINE", L"ANY"};
    type.setValues(2, types);
    type.setDefault(true);
    const wchar_t* const transitions[] = {L"TELEPORT", L"LINEAR", L"LINEAR"};
    transitionType.setValues(3, transitions);
    transitionType.setDefault(true);

    // The counts after kNodeTag equal the codes handed out per column below: 0 to 4 in the first,
    // 1 to 5 plus addSetBind's 0 in the second, 0 to 5 in the third, none in the fourth. -1 stands
    // for no code, so a new code has to raise its column's count.
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 5, 6, 6, 0);
    addSetBind(table, 0);
    table.addFieldWithCodes(L"avatarSize", avatarSize, GvFieldEntry::kExposedField, 0, 0, 1, 0, -1);
    table.addFieldWithCodes(L"headlight", headlight, GvFieldEntry::kExposedField, 0, 1, 2, 1, -1);
    table.addFieldWithCodes(L"speed", speed, GvFieldEntry::kExposedField, 0, 2, 3, 2, -1);
    table.addFieldWithCodes(L"type", type, GvFieldEntry::kExposedField, 0, 3, 4, 3, -1);
    table.addFieldWithCodes(L"visibilityLimit", visibilityLimit, GvFieldEntry::kExposedField, 0, 4, 5, 4, -1);
    table.addFieldWithCodes(L"isBound", isBound, GvFieldEntry::kEventOut, 0, -1, -1, 5, -1);
    table.addFieldWithCodes(L"transitionType", transitionType, GvFieldEntry::kExposedField, GvFieldEntry::kX3dField,
                            -1, -1, -1, -1);
    table.addFieldWithCodes(L"metadata", metadata, GvFieldEntry::kExposedField, GvFieldEntry::kX3dField, -1, -1, -1,
                            -1);
    table.completeCoding();
}

void GvNavigationInfo::onSetBind(GvField* value)
{
    requestBind(value);
}

void GvNavigationInfo::applyAvatarValues(GvNavigationServices& browser)
{
    // Each value is passed on if the list reaches it: {0.25, 1.6} sets collision distance and
    // height and leaves the step height alone.
    const int32_t count = avatarSize.getCount();
    if (count >= 1)
        browser.setCollisionDistance(avatarSize.get1Value(0));
    if (count >= 2)
        browser.setAvatarHeight(avatarSize.get1Value(1));
    if (count >= 3)
        browser.setStepHeight(avatarSize.get1Value(2));
    // Entries 3 to 5 form one centre, so a list of five gives none. A shorter list or a locked
    // controller clears the flag, and a centre set by an earlier node does not stay in force.
    if (count >= 6 && !browser.isControllerLocked()) {
        const Point3<float> center{avatarSize.get1Value(3), avatarSize.get1Value(4), avatarSize.get1Value(5)};
        browser.setMainCameraCenter(center);
        browser.setRotationCenterFlag(true);
        browser.setRotationCenter(center);
    } else {
        browser.setRotationCenterFlag(false);
    }
}

int32_t GvNavigationInfo::applyToPlayer(GvNavigationServices& browser)
{
    browser.setGravityDirection(Point3<float>{0.0f, -1.0f, 0.0f});
    browser.setVisibilityLimit(visibilityLimit.getValue());
    applyAvatarValues(browser);
    // Read back after applyAvatarValues: the default 0.25 gives 0.125, and an empty avatarSize
    // uses the browser's present distance.
    browser.setAvatarNearDistance(browser.getCollisionDistance() * 0.5f);

    browser.setEveryModeAllowed(true);
    // An empty list leaves the navigation type as it was; the default pair sets EXAMINE.
    if (type.getCount() > 0) {
        browser.setNavigationType(type[0]);
        for (int32_t i = 0; i < type.getCount(); ++i) {
            if (equalsIgnoringCase(type[i], L"any")) {
                browser.setEveryModeAllowed(true);
                break;
            }
        }
    }
    // Zero is passed on; a negative or NaN speed keeps the browser's.
    if (speed.getValue() >= 0.0f)
        browser.setNavigationSpeed(speed.getValue());
    const bool on = headlight.getValue() != 0;
    if (on != browser.getHeadlight())
        browser.setHeadlight(on);
    browser.scaleNavigationInfo();
    return 1;
}

int32_t GvNavigationInfo::applyAvatarSize(GvNavigationServices& browser)
{
    applyAvatarValues(browser);
    browser.scaleNavigationInfo();
    return 1;
}

bool GvNavigationInfo::clipRange(float& nearDistance, float& farDistance) const
{
    // The default 0.25 gives a near of 0.125. A limit of 100 then answers true, while a limit of 0
    // fails near < far.
    nearDistance = avatarSize.getCount() > 0 ? avatarSize.get1Value(0) * 0.5f : 0.0f;
    farDistance = visibilityLimit.getValue();
    return nearDistance > 0.0f && nearDistance < farDistance;
}
