/*
 * Carries out and answers the window, overlay, product and language options for the player. A
 * caller finds a row of kRows by name and passes its id to set() or get(), which switch on it.
 * Real state lives in the player's options, its window placement and its world services; this
 * class holds only the player reference. Rows with nothing behind them still answer, either with a
 * fixed text or with a bare true, so that they are not reported as unknown.
 */
#include "core/GHostOptions.h"

#include "core/GOptionValue.h"
#include "core/GPicker.h"
#include "core/GPlayer.h"
#include "core/GPlayerControl.h"
#include "core/GPlayerOptions.h"
#include "core/GWorldServices.h"
#include "platform/win32/LocaleInfo.h"

namespace hostrows {

// An id ties a row of kRows to its case in set() and get(). Ids are only compared here, never
// calculated with, so a new one needs a row and a case but no particular position.
enum Id : int32_t {
    kFullScreen, kFullScreenWindowed, kShowHideUI, kRbMenu, kUiMode, kUiLang, kShow, kFlick, kFocus, kFullSpeed,
    kReduceSpeed, kRenderOnMouseMove, kSynchronizeRenderLoops, kTimerInterval, kTooltip, kVerbose, kUseQuickResize,
    kTarget, kIdleTimeDetection, kVersionDescription, kProductName, kProductCompany, kProductVersion, kDirectX7,
    kDirectX9, kDirectX11, kOpenGL, kFeatureStereo, kFeatureGeo, kFeatureIray, kFeatureKinect, kPlatform,
    kFormFactor, kLanguageEnglish, kLanguageNative, kLanguage,
};

constexpr uint8_t kSet = GOptionRow::kSet;
constexpr uint8_t kGet = GOptionRow::kGet;

// A row that names no access gets kBoth and one that names no match gets kExact, so fullScreen can
// be both set and read, by that exact name only.
constexpr GOptionRow kRows[] = {
    {L"fullScreen", kFullScreen}, {L"fullScreenWindowed", kFullScreenWindowed},
    {L"showHideUI", kShowHideUI, kSet, GOptionRow::kSmallSName}, {L"rbMenu", kRbMenu, kSet, GOptionRow::kPrefix},
    {L"UI_MODE", kUiMode}, {L"UI-LANG", kUiLang}, {L"SHOW-", kShow, kSet, GOptionRow::kCapitalSPrefix},
    {L"flick", kFlick, kSet}, {L"focus", kFocus, kSet}, {L"fullSpeed", kFullSpeed},
    {L"reduceSpeedWhenInBackground", kReduceSpeed}, {L"renderOnMouseMove", kRenderOnMouseMove},
    {L"synchronizeRenderLoops", kSynchronizeRenderLoops}, {L"timerInterval", kTimerInterval},
    {L"tooltip", kTooltip, kSet}, {L"verbose", kVerbose, kSet}, {L"useQuickResize", kUseQuickResize},
    {L"TARGET", kTarget, kGet}, {L"IdleTimeDetection", kIdleTimeDetection, kGet},
    {L"versionDescription", kVersionDescription, kGet}, {L"product:name", kProductName, kGet},
    {L"product:company", kProductCompany, kGet}, {L"product:version", kProductVersion, kGet},
    {L"product:renderer:DirectX7", kDirectX7, kGet}, {L"product:renderer:DirectX9", kDirectX9, kGet},
    {L"product:renderer:DirectX11", kDirectX11, kGet}, {L"product:renderer:OpenGL", kOpenGL, kGet},
    {L"product:feature:Stereo", kFeatureStereo, kGet}, {L"product:feature:Geo", kFeatureGeo, kGet},
    {L"product:feature:Iray", kFeatureIray, kGet}, {L"product:feature:Kinect", kFeatureKinect, kGet},
    {L"product:platform", kPlatform, kGet}, {L"product:formFactor", kFormFactor, kGet},
    {L"languageENG", kLanguageEnglish, kGet}, {L"languageNative", kLanguageNative, kGet},
    {L"language", kLanguage, kGet},
};

}  // namespace hostrows

std::span<const GOptionRow> GHostOptions::rows() const { return hostrows::kRows; }

GOptionAnswer GHostOptions::set(int32_t id, const wchar_t* name, const GOptionValue& value)
{
    using namespace hostrows;
    GPlayerOptions& options = player_.options();
    switch (id) {
    case kFullScreen:
        player_.setWindowPlacement(value.on());
        return GOptionAnswer::kTrue;
    case kFullScreenWindowed:
        options.fullScreenWindowed = value.on();
        return GOptionAnswer::kTrue;
    case kShowHideUI:
        player_.worldServices().showUserInterface(value.on() ? 1 : 0);
        return GOptionAnswer::kTrue;
    case kRbMenu:
        options.rbMenu = value.on();
        return GOptionAnswer::kTrue;
    case kShow:
        // The extension receives the whole name, SHOW- included, because the row matches by prefix
        // and the rest of the name selects what to show. Without a control or an extension the row
        // still answers true.
        if (GPlayerControl* control = player_.picker().playerControl();
            control != nullptr && control->hostExtension != nullptr)
            control->hostExtension->setShowOption(name, value.text());
        return GOptionAnswer::kTrue;
    // Without a site these rows have nobody to tell and nothing to answer.
    case kUiLang:
    case kTimerInterval:
        return GOptionAnswer::kRefused;
    // These rows accept any value and drop it, so setting them has no effect and raises no
    // refusal.
    case kUiMode:
    case kFlick:
    case kFocus:
    case kFullSpeed:
    case kReduceSpeed:
    case kRenderOnMouseMove:
    case kSynchronizeRenderLoops:
    case kTooltip:
    case kVerbose:
    case kUseQuickResize:
        return GOptionAnswer::kTrue;
    // Ids of rows that can only be read end here as well.
    default:
        return GOptionAnswer::kRefused;
    }
}

GOptionAnswer GHostOptions::get(int32_t id, const wchar_t*, GString& reply)
{
    using namespace hostrows;
    const GPlayerOptions& options = player_.options();
    switch (id) {
    // set() passes the request to setWindowPlacement and does not write this flag itself.
    case kFullScreen: return replyText(reply, options.fullScreen ? L"TRUE" : L"FALSE");
    case kFullScreenWindowed: return replyText(reply, options.fullScreenWindowed ? L"TRUE" : L"FALSE");
    // True without a text: reply stays as the caller passed it.
    case kUiMode:
    case kUiLang:
    case kTarget:
    case kVersionDescription:
        return GOptionAnswer::kTrue;
    case kTimerInterval:
        return GOptionAnswer::kRefused;
    // Nothing stores these switches. The ones that can be set read FALSE even after TRUE was set,
    // because set() drops the value.
    case kFullSpeed:
    case kReduceSpeed:
    case kRenderOnMouseMove:
    case kSynchronizeRenderLoops:
    case kUseQuickResize:
    case kIdleTimeDetection:
        return replyText(reply, L"FALSE");
    case kProductName: return replyText(reply, L"QW Telvora");
    case kProductCompany: return replyText(reply, L"Quellwerk Software");
    case kProductVersion: return replyText(reply, L"8.300");
    case kDirectX9:
    case kOpenGL:
        return replyText(reply, L"TRUE");
    case kDirectX7:
    case kDirectX11:
    case kFeatureStereo:
    case kFeatureGeo:
    case kFeatureIray:
    case kFeatureKinect:
        return replyText(reply, L"FALSE");
    case kPlatform: return replyText(reply, L"WIN32");
    case kFormFactor: return replyText(reply, L"");
    case kLanguageEnglish:
    case kLanguageNative:
    // The language is looked up again on each query. text refers into the local language, so the
    // reply has to be written before this block ends.
    case kLanguage: {
        const UserLanguage language = userDefaultLanguage();
        const std::wstring& text = id == kLanguageEnglish  ? language.englishName
                                   : id == kLanguageNative ? language.nativeName
                                                           : language.abbreviation;
        return replyText(reply, text.c_str());
    }
    default:
        return GOptionAnswer::kRefused;
    }
}
