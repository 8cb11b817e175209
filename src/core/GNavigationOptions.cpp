/*
 * Applies option texts to the navigation and to the player's options, and reads them back as text.
 * set() handles the navigation and fitting rows and hands each id it does not know to
 * setAnimation(), which refuses what is left. Some switches are written to both the options and
 * the live navigation object; get() then reads the navigation side. A number is parsed before
 * anything is stored, so unreadable text leaves the old setting in place.
 */
#include "core/GNavigationOptions.h"

#include <algorithm>
#include <cwchar>

#include "core/GOptionValue.h"
#include "core/GPlayer.h"
#include "core/GPlayerOptions.h"
#include "core/GPlayerView.h"
#include "core/GWorldServices.h"
#include "navigation/CNavigation.h"
#include "vrml/GvVectorFields.h"

namespace navigationrows {

// kRotateLimit0 to kRotateLimit3 must stay consecutive and in this order: set() and get() subtract
// kRotateLimit0 to obtain the limit's index, so the maximum vertical angle, kRotateLimit3, becomes
// index 3. The other ids are only compared.
enum Id : int32_t {
    kGravity, kGroundDetection, kGravityAcceleration, kCollisionDetection, kUseCapsule, kCollisionResponse,
    kResponseFactor, kResponseMinAngle, kDirectDolly, kRecenter, kAddAvatarTopLevel, kGeoProjection, kGeoMode,
    kGeoAutoNormalization, kRotateLimit0, kRotateLimit1, kRotateLimit2, kRotateLimit3, kFitZoom, kFitPrecision,
    kThirdCollision, kThirdTau, kThirdMode, kAnimation, kAnimationDuration, kAnimationTourDuration,
    kAnimationLinear, kAnimationCenter, kAnimationFade, kAnimationFadeColor,
};

constexpr uint8_t kSet = GOptionRow::kSet;

constexpr GOptionRow kRows[] = {
    {L"gravity", kGravity}, {L"groundDetection", kGroundDetection, kSet},
    {L"gravityAcceleration", kGravityAcceleration}, {L"collisionDetection", kCollisionDetection},
    {L"collision.useCapsule", kUseCapsule, kSet}, {L"collisionResponse", kCollisionResponse},
    {L"collisionResponse.Factor", kResponseFactor}, {L"collisionResponse.MinAngle", kResponseMinAngle},
    {L"directPhysicalCamDolly", kDirectDolly, kSet}, {L"recenterMouseOnUp", kRecenter},
    {L"addAvatarTopLevel", kAddAvatarTopLevel, kSet}, {L"geoProjection", kGeoProjection, kSet},
    {L"geoMode", kGeoMode, kSet}, {L"geoAutoNormalization", kGeoAutoNormalization, kSet},
    {L"navigation.rotate.minAngleHorizontal", kRotateLimit0}, {L"navigation.rotate.maxAngleHorizontal", kRotateLimit1},
    {L"navigation.rotate.minAngleVertical", kRotateLimit2}, {L"navigation.rotate.maxAngleVertical", kRotateLimit3},
    {L"navigation.fitToView.zoomFactor", kFitZoom, kSet}, {L"navigation.fitToView.precision", kFitPrecision, kSet},
    {L"thirdPersonCam.collisionDetection", kThirdCollision}, {L"thirdPersonCam.smoothingTau", kThirdTau},
    {L"thirdPersonCam.mode", kThirdMode}, {L"viewpointAnimation", kAnimation, kSet},
    {L"viewpointAnimationDuration", kAnimationDuration}, {L"viewpointAnimationTourDuration", kAnimationTourDuration},
    {L"viewpointAnimationLinear", kAnimationLinear, kSet}, {L"viewpointAnimationCenter", kAnimationCenter, kSet},
    {L"viewpointAnimationFade", kAnimationFade}, {L"viewpointAnimationFadeColor", kAnimationFadeColor, kSet},
};

}  // namespace navigationrows

std::span<const GOptionRow> GNavigationOptions::rows() const { return navigationrows::kRows; }

GOptionAnswer GNavigationOptions::set(int32_t id, const wchar_t*, const GOptionValue& value)
{
    using namespace navigationrows;
    GPlayerOptions& options = player_.options();
    CNavigation& navigation = player_.navigation();
    // Any text that is not one of the true words counts as off, so a misspelt value switches a
    // boolean row off and is not refused.
    const bool on = value.on();
    float number = 0.0f;
    switch (id) {
    case kGravity:
        options.gravity = on;
        navigation.gravity = on;
        return GOptionAnswer::kTrue;
    case kGroundDetection:
        options.groundDetection = on;
        navigation.groundDetection = on;
        // Following the ground is switched along with detecting it. onGround is cleared in both
        // directions, so a contact found under the old setting does not carry over.
        navigation.groundFollowing = on;
        navigation.onGround = false;
        return GOptionAnswer::kTrue;
    case kGravityAcceleration:
        // Unreadable text answers kFalse here, without the warning that kRefused brings for the
        // other numeric rows.
        if (!value.readFloat(number))
            return GOptionAnswer::kFalse;
        navigation.gravityAcceleration = number;
        return GOptionAnswer::kTrue;
    case kCollisionDetection:
        options.collisionDetection = on;
        navigation.collisionDetection = on;
        return GOptionAnswer::kTrue;
    case kUseCapsule:
        options.collisionUseCapsule = on;
        return GOptionAnswer::kTrue;
    case kCollisionResponse:
        // This switch and collisionResponse.Factor share one field. Setting the factor to 0.3 and
        // then this row to TRUE leaves 1, not 0.3.
        navigation.collisionResponseFactor = on ? 1.0f : 0.0f;
        return GOptionAnswer::kTrue;
    case kResponseFactor:
    case kResponseMinAngle:
        if (!value.readFloat(number))
            return GOptionAnswer::kRefused;
        // The factor is stored as given, while the angle is held between 0 and 90, so 120 is
        // stored as 90.
        if (id == kResponseFactor)
            navigation.collisionResponseFactor = number;
        else
            navigation.collisionMinAngle = std::clamp(number, 0.0f, 90.0f);
        return GOptionAnswer::kTrue;
    case kDirectDolly:
        options.directPhysicalCamDolly = on;
        return GOptionAnswer::kTrue;
    case kRecenter:
        navigation.recenterMouseOnUp = on;
        return GOptionAnswer::kTrue;
    case kAddAvatarTopLevel:
        options.addAvatarTopLevel = on;
        return GOptionAnswer::kTrue;
    case kGeoProjection:
        // Accepted without effect.
        return GOptionAnswer::kTrue;
    case kGeoMode:
        options.geoMode = on;
        return GOptionAnswer::kTrue;
    case kGeoAutoNormalization:
        options.geoAutoNormalization = on;
        return GOptionAnswer::kTrue;
    case kRotateLimit0:
    case kRotateLimit1:
    case kRotateLimit2:
    case kRotateLimit3:
        if (!value.readFloat(number))
            return GOptionAnswer::kRefused;
        navigation.setRotateLimit(number, id - kRotateLimit0);
        return GOptionAnswer::kTrue;
    case kFitZoom:
        if (!value.readFloat(number))
            return GOptionAnswer::kRefused;
        options.fitToViewZoomFactor = number;
        return GOptionAnswer::kTrue;
    case kFitPrecision:
        // The two words, in any case, choose between the two ways of fitting; another text is
        // refused and the choice stays as it was.
        if (wideEqualsNoCase(value.text(), L"toplevelnodes"))
            options.fitToViewTopLevelNodes = true;
        else if (wideEqualsNoCase(value.text(), L"bbox"))
            options.fitToViewTopLevelNodes = false;
        else
            return GOptionAnswer::kRefused;
        return GOptionAnswer::kTrue;
    case kThirdCollision:
        navigation.thirdPersonCollision = on;
        return GOptionAnswer::kTrue;
    case kThirdTau:
        // A negative time constant would make the smoothing grow without end.
        if (!value.readFloat(number) || number < 0.0f)
            return GOptionAnswer::kRefused;
        navigation.thirdPersonTau = number;
        return GOptionAnswer::kTrue;
    case kThirdMode:
        // Mode a turns the camera boom on and mode b turns it off. get() answers with the capital
        // letter.
        if (wideEqualsNoCase(value.text(), L"a"))
            navigation.cameraBoom = true;
        else if (wideEqualsNoCase(value.text(), L"b"))
            navigation.cameraBoom = false;
        else
            return GOptionAnswer::kRefused;
        return GOptionAnswer::kTrue;
    default:
        return setAnimation(id, value);
    }
}

// Second half of set(), reached through its default case. The boolean rows here answer with the
// value itself, so switching one off succeeds and yet returns kFalse; a caller cannot take kFalse
// as a failure.
GOptionAnswer GNavigationOptions::setAnimation(int32_t id, const GOptionValue& value)
{
    using namespace navigationrows;
    GPlayerOptions& options = player_.options();
    const bool on = value.on();
    float number = 0.0f;
    switch (id) {
    case kAnimation:
        options.viewpointAnimation = on;
        return optionAnswer(on);
    case kAnimationDuration:
    case kAnimationTourDuration:
        if (!value.readFloat(number))
            return GOptionAnswer::kRefused;
        // A negative duration is ignored but still answers true, and the previous duration stays.
        // Zero is accepted.
        if (number >= 0.0f)
            (id == kAnimationDuration ? options.viewpointAnimationDuration : options.viewpointAnimationTourDuration) =
                number;
        return GOptionAnswer::kTrue;
    case kAnimationLinear:
        options.viewpointAnimationLinear = on;
        return optionAnswer(on);
    case kAnimationCenter: {
        // "DEFAULT" gives the choice back to the navigation mode.
        const bool byDefault = std::wcscmp(value.text(), L"DEFAULT") == 0 || std::wcscmp(value.text(), L"default") == 0;
        // Both spellings of the word also read as off, so the centre flag becomes false; the Given
        // flag is what tells a default from an explicit FALSE.
        options.viewpointAnimationCenterGiven = !byDefault;
        options.viewpointAnimationCenter = on;
        return optionAnswer(on);
    }
    case kAnimationFade:
        // Three states: 0 for an empty text, meaning no choice was made, 1 for on and -1 for an
        // explicit off. Storing off as 0 would lose the difference between the last two cases.
        options.viewpointAnimationFade = value.isEmpty() ? 0 : (on ? 1 : -1);
        return optionAnswer(on);
    case kAnimationFadeColor: {
        GWorldServices& services = player_.worldServices();
        // The layer has to be ensured before its colour is asked for. The colour may still be
        // null, which is checked below.
        services.ensureFadeLayer();
        GvSFColor* color = services.fadeColor();
        float components[3] = {};
        // The numbers are read only to count them: a text such as "1 0" is turned down here before
        // it can reach the colour field, which then parses the text itself.
        if (color == nullptr || value.readFloats(components, 3) != 3)
            return GOptionAnswer::kFalse;
        return optionAnswer(color->fromText(value.text()));
    }
    default:
        return GOptionAnswer::kRefused;
    }
}

GOptionAnswer GNavigationOptions::get(int32_t id, const wchar_t*, GString& reply)
{
    using namespace navigationrows;
    const GPlayerOptions& options = player_.options();
    const CNavigation& navigation = player_.navigation();
    switch (id) {
    case kGravity: return replyBool(reply, navigation.gravity);
    case kGravityAcceleration: return replyFloat(reply, navigation.gravityAcceleration);
    case kCollisionDetection: return replyBool(reply, navigation.collisionDetection);
    // There is no separate switch to read: any factor other than zero reads as TRUE, including one
    // set through collisionResponse.Factor.
    case kCollisionResponse: return replyBool(reply, navigation.collisionResponseFactor != 0.0f);
    case kResponseFactor: return replyFloat(reply, navigation.collisionResponseFactor);
    case kResponseMinAngle: return replyFloat(reply, navigation.collisionMinAngle);
    case kRecenter: return replyBool(reply, navigation.recenterMouseOnUp);
    case kRotateLimit0:
    case kRotateLimit1:
    case kRotateLimit2:
    case kRotateLimit3:
        return replyFloat(reply, navigation.getRotateLimit(id - kRotateLimit0));
    case kThirdCollision: return replyBool(reply, navigation.thirdPersonCollision);
    case kThirdTau: return replyFloat(reply, navigation.thirdPersonTau);
    case kThirdMode:
        reply = navigation.cameraBoom ? L"A" : L"B";
        return GOptionAnswer::kTrue;
    case kAnimationDuration: return replyFloat(reply, static_cast<float>(options.viewpointAnimationDuration));
    case kAnimationTourDuration:
        return replyFloat(reply, static_cast<float>(options.viewpointAnimationTourDuration));
    // Answers what the view does now, not the three-state option, which may hold no choice at all.
    case kAnimationFade: return replyBool(reply, player_.view().fadeTransitions());
    // Rows that can only be set have no case above and are refused.
    default:
        return GOptionAnswer::kRefused;
    }
}
