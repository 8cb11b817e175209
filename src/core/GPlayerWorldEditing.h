#pragma once

// The browser's world edits for scripts and automation: nodes from text and URLs, routes, links, the last
// hit, the navigators and the cache, each carried out by its GWorldServices (GPlayerForwards.cpp). A base of
// GPlayer: callers ask the browser.

#include <cstdint>
#include <memory>

#include "vrml/GvNode.h"

class GPlayer;
class GvMFNode;
class GvMFString;
class GvNameSpace;

class GPlayerWorldEditing {
public:
    std::unique_ptr<GvMFNode> createVrmlFromString(const wchar_t* text, const wchar_t* base, const wchar_t* description,
                                                   bool intoInterfaceScene, bool internal, GvNameSpace* nameSpace);
    void createVrmlFromURL(const GvMFString& urls, GvNode* target, const wchar_t* eventIn, const wchar_t* base);
    bool addRoute(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn, bool trace);
    bool deleteRoute(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn);
    bool addRouteInScene(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn, bool trace,
                         const wchar_t* sceneName);
    bool deleteRouteInScene(GvNode* from, const wchar_t* eventOut, GvNode* to, const wchar_t* eventIn,
                            const wchar_t* sceneName);
    void loadURL(const GvMFString& urls, const GvMFString* parameters, GvNode* node);
    GvNodeHandle getLastHit();
    GvNode* getNavigator();
    GvNode* getGeoNavigator();
    bool cleanCache(const wchar_t* url, int64_t timeStamp);

private:
    GPlayer& player();
};
