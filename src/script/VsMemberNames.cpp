/*
 * Interns the names by which script members and Browser methods are looked up, and builds the
 * table that turns a Browser method name into its id. Two constant arrays hold the spellings; one
 * constructor walks them, fills the atoms and then passes them to the table's filler. Its single
 * instance is a function-local static, so the first call of either accessor at the end builds both
 * parts and later calls read the same objects.
 */
#include "script/VsMemberNames.h"

namespace {

// Pairs a spelling with the field that receives its atom. The pointer to member lets one loop fill
// differently named fields without a separate assignment for each.
struct NamedMember {
    const wchar_t* text;
    GAtom VsMemberNames::*atom;
};

// A single-atom field of VsMemberNames without a row here would keep its default atom, so a new
// field needs a row as well as its declaration. The order of the rows has no effect, since each
// carries its own target.
constexpr NamedMember kMembers[] = {
    {L"toString", &VsMemberNames::toString}, {L"getType", &VsMemberNames::getType}, {L"x", &VsMemberNames::x},
    {L"y", &VsMemberNames::y}, {L"add", &VsMemberNames::add}, {L"divide", &VsMemberNames::divide},
    {L"dot", &VsMemberNames::dot}, {L"length", &VsMemberNames::length}, {L"multiply", &VsMemberNames::multiply},
    {L"negate", &VsMemberNames::negate}, {L"normalize", &VsMemberNames::normalize},
    {L"subtract", &VsMemberNames::subtract}, {L"z", &VsMemberNames::z}, {L"cross", &VsMemberNames::cross},
    {L"w", &VsMemberNames::w}, {L"r", &VsMemberNames::r}, {L"g", &VsMemberNames::g}, {L"b", &VsMemberNames::b},
    {L"angle", &VsMemberNames::angle}, {L"comp", &VsMemberNames::comp}, {L"array", &VsMemberNames::array},
    {L"getGlobalMatrix", &VsMemberNames::getGlobalMatrix}, {L"exec", &VsMemberNames::exec},
    {L"getBBox", &VsMemberNames::getBBox}, {L"getBBoxCached", &VsMemberNames::getBBoxCached},
    {L"copy", &VsMemberNames::copy}, {L"getEventIn", &VsMemberNames::getEventIn},
    {L"hasEventIn", &VsMemberNames::hasEventIn}, {L"getEventOut", &VsMemberNames::getEventOut},
    {L"hasEventOut", &VsMemberNames::hasEventOut}, {L"getField", &VsMemberNames::getField},
    {L"hasField", &VsMemberNames::hasField}, {L"getProto", &VsMemberNames::getProto},
    {L"getMatrix", &VsMemberNames::getMatrix}, {L"setMatrix", &VsMemberNames::setMatrix},
    {L"getNumFields", &VsMemberNames::getNumFields}, {L"getFieldInfo", &VsMemberNames::getFieldInfo},
    {L"getFieldDefault", &VsMemberNames::getFieldDefault}, {L"getNamedChildren", &VsMemberNames::getNamedChildren},
    {L"setEventIn", &VsMemberNames::setEventIn}, {L"createPixelTexture", &VsMemberNames::createPixelTexture},
    {L"remove", &VsMemberNames::remove}, {L"find", &VsMemberNames::find},
    {L"findByName", &VsMemberNames::findByName}, {L"findByType", &VsMemberNames::findByType},
    {L"getNamedNodes", &VsMemberNames::getNamedNodes},
    {L"setByVertexTransform", &VsMemberNames::setByVertexTransform},
    {L"setByVertexTransformWeighted", &VsMemberNames::setByVertexTransformWeighted},
    {L"getDate", &VsMemberNames::getDate}, {L"getDay", &VsMemberNames::getDay},
    {L"getHours", &VsMemberNames::getHours}, {L"getMinutes", &VsMemberNames::getMinutes},
    {L"getMonth", &VsMemberNames::getMonth}, {L"getSeconds", &VsMemberNames::getSeconds},
    {L"getTimezoneOffset", &VsMemberNames::getTimezoneOffset}, {L"getYear", &VsMemberNames::getYear},
    {L"parse", &VsMemberNames::parse}, {L"setHours", &VsMemberNames::setHours},
    {L"setMinutes", &VsMemberNames::setMinutes}, {L"setMonth", &VsMemberNames::setMonth},
    {L"setSeconds", &VsMemberNames::setSeconds}, {L"setTime", &VsMemberNames::setTime},
    {L"setYear", &VsMemberNames::setYear}, {L"toGMTString", &VsMemberNames::toGMTString},
    {L"toLocaleString", &VsMemberNames::toLocaleString}, {L"UTC", &VsMemberNames::UTC},
    {L"createUniqueId", &VsMemberNames::createUniqueId},
    {L"getName", &VsMemberNames::getName}, {L"getTime", &VsMemberNames::getTime},
};

// In id order: the id of a name is its position plus 1.
constexpr const wchar_t* kBrowserMethods[kVsBrowserMethodCount] = {
    L"isKeyPressed", L"getName", L"getVersion", L"getCurrentSpeed", L"getCurrentFrameRate", L"getCurrentTime",
    L"getTime", L"getWorldStartTime", L"getWorldURL", L"getWorldBaseURL", L"setDescription", L"print", L"println",
    L"getBaseURL", L"createVrmlFromString", L"createX3DFromString", L"addVrmlFromString", L"createVrmlFromURL",
    L"createX3DFromURL", L"loadURL", L"loadURLrel", L"addRoute", L"addRoute_in_logoScene", L"deleteRoute",
    L"deleteRoute_from_logoScene", L"replaceWorld", L"updateSceneInfo", L"computeRayHit", L"mouseSelect",
    L"rectangleSelect", L"computeCollision", L"prefetch", L"getWorld", L"getScript", L"setViewpointByValue",
    L"getViewpointByValue", L"setViewpointByNode", L"modifyViewpoint", L"getViewpointList", L"setMyAvatar",
    L"showMyAvatar", L"setThirdPersonView", L"setStepOverSize", L"setRenderMode", L"setNavigationMode",
    L"setCollisionDetection", L"setGravity", L"setGroundDetection", L"setHeadlight", L"setSoundEnabled",
    L"setViewpointAnimation", L"setAvatarHeight", L"setCollisionDistance", L"setVisibilityLimit",
    L"setVisibilityLimitNear", L"setWalkSpeed", L"setBspMode", L"setBspLoadingMode", L"getCap", L"getOption",
    L"setOption", L"setCursor", L"defineCursor", L"getNavigationMode", L"getInstallDirectory", L"setUnloadMode",
    L"setFocus", L"getWalkSpeed", L"getWindowSizeX", L"getWindowSizeY", L"getWindowAspect", L"getGravity",
    L"getGroundDetection", L"getCollisionDetection", L"getHeadLight", L"getViewpointAnimation",
    L"getVisibilityLimit", L"getVisibilityLimitNear", L"getCollisionDistance", L"getAvatarHeight",
    L"getStepOverSize", L"getZNear", L"getZFar", L"getThirdPersonView", L"getSoundEnabled", L"showConsole",
    L"isConsoleShown", L"screen2world", L"world2screen", L"cam2world", L"world2cam", L"hideCursor",
    L"disableNavigation_internal", L"setCadUIMode", L"getCadUIMode", L"temporary_internal_getLogoFlags",
    L"quitPlayer", L"saveNode", L"saveShortCut", L"addFavorite", L"openFileDialog", L"getCookie", L"setCookie",
    L"findNode", L"GetKeyState", L"getKeyState", L"GetAsyncKeyState", L"getAsyncKeyState", L"setRenderBeep",
    L"Beep", L"getDbgId", L"getNode", L"addNode", L"removeNode", L"setNodeName", L"getHwnd", L"setUiMode",
    L"getUiMode", L"getNavigator", L"getGeoNavigator", L"unloadTextures", L"addFieldReplace", L"getFileAttributes",
    L"renderToBitmap", L"getQWCollaborate", L"setMultiStereoCameraOffsetFov", L"getMultiStereoCameraOffset",
    L"getMultiStereoCameraFov", L"setStepFallAngle", L"getStepFallAngle", L"unloadUnusedProto", L"debug_Block",
    L"setResolution", L"getAntialiasingQualityLevels", L"setAntialiasingQualityLevel", L"cleanCache", L"equals",
    L"startViewpointTour", L"setSpeedFactor", L"getSpeedFactor", L"getLastHit", L"freeUnusedLibraries",
    L"createScreenShot", L"internal_enableLogH", L"internal_disableLogH",
};

// Keeps names and table in one object so that one static initialisation covers both, and neither
// can be seen without the other being ready.
struct ScriptNames {
    ScriptNames() {
        for (const NamedMember& member : kMembers) names.*member.atom = GAtom(member.text);
        // Ids start at 1 but the array at 0: isKeyPressed at position 0 gets id 1, getTime at
        // position 6 gets id 7. Inserting a name in the middle shifts the ids of those after it. A
        // list shorter than kVsBrowserMethodCount still compiles and ends in null pointers, so the
        // list and the count must change together.
        for (int32_t id = 1; id <= kVsBrowserMethodCount; ++id)
            names.browserMethods[static_cast<size_t>(id)] = GAtom(kBrowserMethods[id - 1]);
        // Comes last because the filler reads the atoms set by the two loops. They are passed as
        // an argument since a call of vsMemberNames() from the filler would re-enter the static
        // initialisation still in progress, which is undefined behaviour in C++.
        initBrowserMethodTable(browserMethods, names);
    }

    VsMemberNames names;
    VsBrowserMethodTable browserMethods;
};

const ScriptNames& scriptNames() {
    // C++ runs this initialiser once even when several threads arrive together; the others wait
    // for it to finish. The references handed out stay valid until static destruction at program
    // exit.
    static const ScriptNames instance;
    return instance;
}

}  // namespace

// Searches by the address of the atom's entry, so a hit needs the same entry that add stored. The
// map's find is used because the subscript operator would insert a row for an unknown name. 0 can
// stand for a miss because the ids begin at 1.
int32_t VsBrowserMethodTable::find(GAtom name) const {
    auto found = ids_.find(name.entry());
    return found != ids_.end() ? found->second : 0;
}

const VsMemberNames& vsMemberNames() { return scriptNames().names; }

// Calling this first is fine: it also interns the names, as the table cannot be made without them.
const VsBrowserMethodTable& vsBrowserMethodTable() { return scriptNames().browserMethods; }
