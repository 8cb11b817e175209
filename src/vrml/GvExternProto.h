#pragma once

// EXTERNPROTO declarations: a prototype's interface and a list of URLs naming the file that holds its body.
// Instances expand once that file has been found, loaded and parsed. The loading is stepped by the
// traversals that visit the instances (loadStep), so a world shows while its external prototypes still
// arrive; a URL that fails falls back to the next one. A URN of a recognised "urn:inet:<domain>:node:" form
// names a node type the program implements, and the declaration then makes native nodes instead.

#include <cstdint>
#include <vector>

#include "base/GString.h"
#include "io/GUrl.h"
#include "vrml/GSceneFile.h"
#include "vrml/GvProto.h"
#include "vrml/GvStringFields.h"

class GvBrowserServices;
class GTraversal;
class GvTextParser;

// A URN prefix whose rest is a native node type name. dampersOnly restricts it to the damper type names.
struct GvNativeUrnPrefix {
    GString prefix;
    bool dampersOnly = false;
};

// The recognised prefixes, in the order they are tried. Set at start-up, before worlds are read.
std::vector<GvNativeUrnPrefix> nativeUrnPrefixes();
void setNativeUrnPrefixes(std::vector<GvNativeUrnPrefix> prefixes);
// The prefixes the program starts with.
std::vector<GvNativeUrnPrefix> defaultNativeUrnPrefixes();

class GvExternProto : public GvProto {
    RT_DECLARE_TYPE(GvExternProto);

    // The class table is empty; getFieldTable answers the interface.
    static GvFieldTable* fieldTable;
    static int32_t firstInstance;
    static void destroyFieldTable();

    // States of the file reference as the steps use them (the numbers of the file layer).
    static constexpr int32_t kStateNotStarted = 0;
    static constexpr int32_t kStateNoUrl = 1;
    static constexpr int32_t kStateFailed = 2;
    static constexpr int32_t kStateUnreadable = 4;
    static constexpr int32_t kStateGivenUp = 5;
    static constexpr int32_t kStateCancelled = 6;
    static constexpr int32_t kStateQueued = 7;
    static constexpr int32_t kStateLoading = 8;
    static constexpr int32_t kStateLoaded = 9;
    static constexpr int32_t kStateLoadingToo = 10;
    static constexpr int32_t kStateDone = 11;

    GvExternProto();
    ~GvExternProto() override;

    // Steps the loading while the traversal may load and the steps make progress; the loaded PROTO's
    // resolution, or null while it is missing.
    GvProto* resolve(GTraversal* traversal) override;
    GvProto* loadedProto() override;
    GvNode* typeNode() override;
    // Native URNs are made by nativeNodeForUrn; the instance stands for everything else.
    GvNode* instantiate() override;

    // One step of the loading; true when it finished (found or not).
    bool loadStep(GTraversal* traversal);
    // The node made for the first recognised URN of url that the factory knows; null when none.
    GvNode* nativeNodeForUrn() const;

    int32_t state() const { return state_; }
    int32_t urlIndex() const { return urlIndex_; }
    const GString& protoName() const { return protoName_; }
    GSceneFileRef& fileRef() { return fileRef_; }
    const GBaseUrl& baseUrl() const { return baseUrl_; }
    // The PROTO found for this declaration, without following it further; null while missing.
    GvNode* heldProto() const { return loadedProto_.get(); }

    // The URL list, in order of preference.
    GvMFUrl url;
    // The base URL of the scene in which the declaration was read.
    GString declaringBaseUrl;

private:
    GvBrowserServices* stepBrowser(const GTraversal* traversal) const;
    // Closes the reference and takes the state.
    void finish(int32_t state);
    // Holds the PROTO found, unless holding it would close a loop of declarations, or the PROTO holds an
    // instance of this declaration (reported: it would expand into itself without end).
    void setLoaded(GvProto* proto);
    void joinPending(GvBrowserServices* browser);
    void leavePending(GvBrowserServices* browser);
    // The state to act on: the reference's while a file is attached, else the one kept here.
    int32_t readState();
    // Opens the URL at the URL index; the result of the open.
    int32_t openCurrentUrl(GTraversal* traversal, GvBrowserServices* browser);
    // After the open gave 0 or a done state; the new state, or -1 when the step is over (result in done).
    int32_t afterOpen(int32_t result, GTraversal* traversal, GvBrowserServices* browser, bool& done);
    // State 9: parses the file when no loaded world has the PROTO yet.
    bool completeLoaded(GvBrowserServices* browser);
    GvProto* findLoadedProto(GvBrowserServices* browser, const wchar_t* worldUrl) const;

    GvNodeHandle loadedProto_;
    GString protoName_;
    GSceneFileRef fileRef_;
    GBaseUrl baseUrl_;
    bool baseUrlTaken_ = false;
    int32_t state_ = kStateNotStarted;
    int32_t urlIndex_ = 0;
    // Set while the declaration resolves, so declarations that name each other ("#P") end.
    bool resolving_ = false;
};

// After "EXTERNPROTO": the new declaration, registered in the current scope; null on failure.
GvExternProto* readExternProto(GvTextParser& parser);
