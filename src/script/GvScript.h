#pragma once

// The Script node: its source (inline in its url or in a file it names), its declared eventIns,
// eventOuts, fields and exposedFields, the compiled program and the calls of initialize, the event
// functions, eventsProcessed and shutdown over the node's life.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/GString.h"
#include "io/GFileRef.h"
#include "platform/com/ComRef.h"
#include "script/NativeScript.h"
#include "script/VsArrayCollector.h"
#include "script/VsContext.h"
#include "script/VsScriptExecutive.h"
#include "script/VsStatement.h"
#include "traversal/GvSceneInfoNode.h"
#include "traversal/GvScriptControl.h"
#include "vrml/GvAbstractNodes.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvHostServices.h"
#include "vrml/GvStringFields.h"

class GTraversal;
class GvFieldTable;
class GvNameSpace;
class VsRepeatReporter;
class GvParser;
class VsProgram;
struct VsScriptRuntime;

class GvScript : public GvNodeMetadata, public GvSceneInfoNode, public GvScriptControl {
    RT_DECLARE_TYPE(GvScript);
    GV_DECLARE_FIELD_TABLE();

    // Indices of the fixed fields; the declared interface follows from kFixedFieldCount.
    static constexpr int32_t kUrl = 0;
    static constexpr int32_t kDirectOutput = 1;
    static constexpr int32_t kMustEvaluate = 2;
    static constexpr int32_t kMetadata = 3;  // X3D only
    static constexpr int32_t kFixedFieldCount = 4;

    // Url load status: nothing tried yet, no url, file unreadable, failed, source taken.
    static constexpr int32_t kLoadNone = 0;
    static constexpr int32_t kLoadNoUrl = 1;
    static constexpr int32_t kLoadUnreadable = 4;
    static constexpr int32_t kLoadFailed = 5;
    static constexpr int32_t kLoadTaken = 11;

    GvScript();
    ~GvScript() override;

    // Compiles the first inline source by prefix order ("vrmlscript:", then "javascript:", then
    // "ecmascript:"); 1 when one compiled. The reader, when given, is the one whose scene the node is in.
    int32_t load(GvParser* reader = nullptr);
    // Works through the url entries in order (a later traversal retries); 1 loaded, 0 not loaded.
    int32_t loadFromUrl(GTraversal* traversal);
    // Reads a local file as UTF-8 text (up to its first zero byte) and compiles it: 1 compiled, 0 compile
    // failure, -1 when the file cannot be read.
    int32_t loadFile(const wchar_t* localName);
    // Compiles the source; on success the events are connected and the state is compiled. With a reader,
    // the scope it is filling (the world's, or a PROTO body's) is kept as the Script's namespace.
    bool compile(const wchar_t* source, int32_t length, GvParser* reader = nullptr);
    bool initialize();
    void eventsProcessed();
    void shutdown();
    // After a call ran past its time budget or its string limit: the Script stops as a failed Script does,
    // its later events ignored.
    void stopAfterTimeout() { state_ = VsScriptState::Failed; }
    void unload();
    // A copy shares the source's compiled functions; its variables resolve to the copy's own fields.
    void copyScriptFrom(const GvScript& source);
    // The field objects of the declared interface, made from the interface table's entries.
    void createInstanceFields();
    // A hold that keeps the node alive while its script runs; empty for a node nothing holds yet (or one
    // being destroyed), which a hold would delete when it ends.
    GvNodeHandle keepAlive() { return GvNodeHandle(refCount() > 0 ? this : nullptr); }
    // The collector of the Arrays the Script's functions make: it runs when enough wait, after a function
    // the browser called returned, and when the Script shuts down.
    VsArrayCollector& arrayCollector() const { return *arrays_; }
    void collectArraysIfDue();
    // The runtime the Script's calls run in: its browser's, taken as the browser is set, else one of its
    // own. The Script keeps it, so a Script that outlives its browser still finds it.
    VsScriptRuntime* scriptRuntime();
    // Puts the Script into the browser's queue of Scripts awaiting eventsProcessed, unless it is there.
    void queueEventsProcessed();
    bool isQueued() const { return queued_; }
    // Creates the native script object that an "object:" url entry names (its "clsid" and "data" parameters
    // in the text after the prefix), hands it the node and connects the declared eventIns and exposedFields
    // to it; false when it was not created or refused its set-up.
    bool createNative(const wchar_t* parameters);
    // Shuts the native object down and releases it; nothing without one.
    void shutdownNative();
    NativeScript* nativeObject() const { return native_.get(); }
    // Whether the host registered a script plug-in of the class id (or program id); a plug-in that is not is
    // reported to reporter.
    static bool isPluginRegistered(const GvScriptPlugins& plugins, const wchar_t* id, GReporter* reporter);

    int32_t getLoadStatus() const { return loadStatus_; }
    // The base URL of the file that held the node, as the first traversal to reach it gave it.
    const GString& getBaseUrl() const { return baseUrl_; }
    // The scope of the scene the reader was filling when the Script was compiled (where the names of text
    // that the Script creates resolve); null when it was compiled without a reader.
    GvNameSpace* nameSpace() const;
    // The location text: where the url field was read, else the program's.
    const wchar_t* locationText() const;

    // GvNode.
    int32_t doGeneric(GTraversal& traversal) override;
    // Loading walks load the source and register the Script; they never initialize it.
    int32_t doEvents(GTraversal& traversal) override;
    int32_t doPath(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    GvField* getField(int32_t index) const override;
    GvFieldTable* getInterfaceTable() const override;
    bool checkDynamic(PointerHashMap& visited) override;
    bool sendsOwnEvents() const override { return true; }
    bool framesFollowFields() const override { return false; }
    bool readBody(GvTextParser& parser) override;
    GvNode* newInstance() const override;
    void browserAttached() override;
    // The copy shares the source Script's compiled functions (copyScriptFrom).
    void afterProtoCopy(const GvNode& source) override;
    int32_t fieldChanged(GvField* field) override;

    // GvSceneInfoNode.
    Kind sceneInfoKind() const override { return Kind::kScript; }

    // GvScriptControl.
    int32_t scriptState() const override { return static_cast<int32_t>(state_); }
    void unloadScript() override { unload(); }
    void scriptEventsProcessed() override { eventsProcessed(); }
    void scriptDequeued() override { queued_ = false; }

    void initializeScript() override { initialize(); }

    // What the running functions ask of the Script; its own object, because the scene information's
    // view of the state (GvScriptControl) shares the name.
    class Host final : public VsScriptHost {
    public:
        explicit Host(GvScript& script) : script(script) {}
        VsScriptState scriptState() const override { return script.state_; }
        VsProgram* scriptProgram() const override { return script.program_.get(); }
        void initializeScript() override { script.initialize(); }
        const wchar_t* scriptDefName() const override { return script.getName().text(); }
        const wchar_t* scriptLocation() const override { return script.locationText(); }
        GvBrowserServices* scriptBrowser() const override { return script.getBrowser(); }
        GvField* scriptField(int32_t index) const override { return script.getField(index); }
        VsScriptRuntime* scriptRuntime() const override { return script.scriptRuntime(); }
        std::shared_ptr<VsArrayCollector> arrayCollector() const override { return script.arrays_; }
        std::shared_ptr<VsRepeatReporter> repeatReporter(GReporter& target) override;

        GvScript& script;
    };
    Host* host() { return &host_; }
    VsScriptState state() const { return state_; }
    VsProgram* program() const { return program_.get(); }
    // The object through which other Scripts call this one's functions ("exec" of a node wrapper).
    VsScriptExecutive* executive() const { return executive_; }

    GvMFStringWithFileLocation url;
    GvSFBool directOutput;
    GvSFBool mustEvaluate;

private:
    // Calls the program's function of that name without arguments, when it has one.
    void callWithoutArguments(const wchar_t* name);
    void connectEvents();
    // The native object's initialize; false, with the object shut down, when it fails or there is none.
    bool initializeNative();
    void eventsProcessedNative();
    void resetLoad(int32_t status);
    void registerWithBrowser(GTraversal& traversal);
    // Starts loading the url entry's file; the file's load state.
    int32_t startFileLoad(GTraversal& traversal, GvBrowserServices* browser, const wchar_t* entry);
    // Compiles the loaded file's source; 1 compiled, -1 otherwise.
    int32_t takeLoadedFile(GTraversal* traversal);
    bool loadLevelAllows(const GTraversal& traversal) const;
    // Keeps the traversal's current base URL while the node has none.
    void takeBaseUrl(GTraversal& traversal);
    // Applies a traversal that visits everything to the nodes of the Script's node fields, with path links
    // when keepPath is set (then each Script once per walk); 2 for a Script met again, -1 at the depth limit.
    int32_t traverseFieldNodes(GTraversal& traversal, bool keepPath);

    Host host_{*this};
    VsScriptState state_ = VsScriptState::NotLoaded;
    std::unique_ptr<GvFieldTable> interface_;
    // Index-aligned with the interface table; the fixed entries are null.
    std::vector<std::unique_ptr<GvField>> instanceFields_;
    std::unique_ptr<VsProgram> program_;
    ComRef<NativeScript> native_;
    VsExprRef eventsProcessedCall_;
    VsScriptExecutive* executive_;
    int32_t urlIndex_ = 0;
    int32_t loadStatus_ = kLoadNone;
    // The url list gets one more pass after its last entry failed.
    bool retry_ = true;
    // The file a url entry names, while it loads.
    GFileRef fileRef_;
    GString baseUrl_;
    // Counted; see nameSpace(). Copies of the Script in PROTO instances share it.
    GvNodeHandle nameSpace_;
    // Shared with the Arrays that joined it, which may outlive the node.
    std::shared_ptr<VsArrayCollector> arrays_ = std::make_shared<VsArrayCollector>();
    std::shared_ptr<VsScriptRuntime> runtime_;
    std::shared_ptr<VsRepeatReporter> repeats_;
    // Set while a traversal walks the nodes of the Script's fields.
    bool walkingFields_ = false;
    // Set while the Script is in the browser's queue of Scripts awaiting eventsProcessed.
    bool queued_ = false;
};
