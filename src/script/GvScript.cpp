/*
 * Runs the program of a Script node, from finding its source to shutting it down. Reading the node
 * tries the inline sources in load; traversals later call loadFromUrl for what remains, files and
 * native objects included. Both end in compile, which binds the interface fields as variables and
 * connects incoming events to functions. state_ then goes from Compiled to Initialized, and
 * shutdown takes it back to NotLoaded. loadStatus_ separately records how the url list fared, so a
 * finished load is not repeated. Script code may release this node or change its url, hence the
 * handles held around calls.
 */
#include "script/GvScript.h"

#include <cwchar>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "vrml/PointerHashMap.h"
#include "io/GFile.h"
#include "io/GFileType.h"
#include "io/GReporter.h"
#include "io/GResourceManager.h"
#include "io/GTextEncoding.h"
#include "io/GUrl.h"
#include "script/GvScriptFieldVar.h"
#include "script/GvScriptFunctionConnection.h"
#include "script/VsBrowserWorld.h"
#include "script/VsCallTimer.h"
#include "script/VsCalls.h"
#include "script/VsFunctionDef.h"
#include "script/VsFunctionTable.h"
#include "script/VsProgram.h"
#include "script/VsRepeatReporter.h"
#include "script/VsScriptRuntime.h"
#include "script/VsSFNode.h"
#include "script/VsValue.h"
#include "vrml/GTraversal.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvParser.h"
#include "vrml/GvTextParser.h"

RT_DEFINE_TYPE(GvScript, GvNodeMetadata)

GvFieldTable* GvScript::fieldTable = nullptr;
int32_t GvScript::firstInstance = 1;
void GvScript::destroyFieldTable() { gvDestroyFieldTable(fieldTable, firstInstance); }
// The table a Script answers with is its own: the fixed fields, then its declared interface.
GvFieldTable* GvScript::getFieldTable() const { return interface_.get(); }

namespace {

// The inline prefixes, in the order load prefers them.
constexpr const wchar_t* kInlinePrefixes[] = {L"vrmlscript:", L"javascript:", L"ecmascript:"};

bool startsWith(const wchar_t* text, const wchar_t* prefix)
{
    return std::wcsncmp(text, prefix, std::wcslen(prefix)) == 0;
}

// The file's state while its content is read.
constexpr int32_t kLoadStateReading = 10;

// The source after an inline prefix; null for an entry that is no inline source.
const wchar_t* inlineSource(const wchar_t* entry)
{
    for (const wchar_t* prefix : kInlinePrefixes)
        if (startsWith(entry, prefix))
            return entry + std::wcslen(prefix);
    return nullptr;
}

bool endsWith(const wchar_t* text, const wchar_t* suffix)
{
    const size_t n = std::wcslen(text);
    const size_t m = std::wcslen(suffix);
    // The length test comes first, as a suffix longer than the text would put the pointer before
    // its start. For "a.java" and ".java" the comparison begins at 6 - 5 = 1.
    return n >= m && std::wcscmp(text + n - m, suffix) == 0;
}

// The language of an entry that holds source text of a language not run here ("castlescript:"), without
// its ':'; empty for anything else. Such an entry is no file to fetch.
GString unknownLanguage(const wchar_t* entry)
{
    // The length of "script:", colon included. For "castlescript:" the scheme has 13 characters,
    // the comparison starts at 6, and the first 12 are returned.
    constexpr int32_t kSuffix = 7;
    GString scheme;
    if (!urlScheme(entry, scheme) || scheme.length() < kSuffix ||
        !wideEqualsNoCase(scheme.text() + scheme.length() - kSuffix, L"script:"))
        return GString();
    return scheme.substring(0, scheme.length() - 1);
}

void reportUnknownLanguage(GReporter* reporter, const wchar_t* location, const GString& language)
{
    reportWarning(reporter, L"Script node URL in %s: the script language '%s' is not run here", location,
                  language.text());
}

bool matchScriptConnection(const GvConnectionBase* connection, const void*)
{
    return dynamic_cast<const GvScriptFunctionConnection*>(connection) != nullptr;
}

}  // namespace

GvScript::GvScript() : executive_(new VsScriptExecutive(&host_))
{
    // This reference is the node's own and is given back at the end of the destructor, after
    // shutdown has used the executive for the last time.
    executive_->addRef();
    setFlag(kWantsBrowserAttached);
    {
        // The fixed fields are described in a table shared by the class. They must be added in the
        // order of the indexes getField switches on, because the rest of the code passes table
        // positions to getField.
        GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
        table.addField(L"url", url, GvFieldEntry::kExposedField);
        table.addField(L"directOutput", directOutput, GvFieldEntry::kField);
        table.addField(L"mustEvaluate", mustEvaluate, GvFieldEntry::kField);
        addMetadataField(table, metadata);
    }
    interface_ = std::make_unique<GvFieldTable>();
    // Declarations are added to this copy, so one Script's interface does not show up in
    // another's.
    interface_->appendCopies(*fieldTable, 0);
    // The fixed fields are members and leave their slots here null. The slots keep the positions
    // equal to those of the interface table, so one index serves for both.
    instanceFields_.resize(static_cast<size_t>(kFixedFieldCount));
}

GvScript::~GvScript()
{
    // The script's shutdown function can still read and write the fields, so it has to run before
    // they are taken apart.
    shutdown();
    shutdownNative();
    // The fields' connections may point back at this node; drop them before the fields go.
    for (auto& field : instanceFields_)
        if (field != nullptr)
            field->removeAllConnections();
    nameSpace_.set(nullptr);
    executive_->release();
}

const wchar_t* GvScript::locationText() const
{
    // The location of the url field comes first, then the one the program was compiled with. The
    // answer is an empty string rather than null when neither is there, so it can go straight into
    // a message.
    if (url.getLocation().text()[0] != 0)
        return url.getLocation().text();
    return program_ != nullptr && program_->locationText() != nullptr ? program_->locationText() : L"";
}

GvField* GvScript::getField(int32_t index) const
{
    switch (index) {
    case kUrl: return const_cast<GvMFStringWithFileLocation*>(&url);
    case kDirectOutput: return const_cast<GvSFBool*>(&directOutput);
    case kMustEvaluate: return const_cast<GvSFBool*>(&mustEvaluate);
    case kMetadata: return const_cast<GvSFNode*>(&metadata);
    default: break;
    }
    // Negative indexes fall under the first test too, since the fixed ones have been answered
    // above.
    if (index < kFixedFieldCount || index >= static_cast<int32_t>(instanceFields_.size()))
        return nullptr;
    return instanceFields_[static_cast<size_t>(index)].get();
}

GvFieldTable* GvScript::getInterfaceTable() const { return interface_.get(); }

void GvScript::createInstanceFields()
{
    interface_->makeInstanceFields(kFixedFieldCount, this, instanceFields_);
}

bool GvScript::readBody(GvTextParser& parser)
{
    if (!GvFieldTable::readBodyWithDeclarations(parser, this)) {
        // Entries read before the error are already in the table; they get their fields even so,
        // which keeps table and fields in step.
        createInstanceFields();
        reportSyntaxError(&parser, 4, L"Bad interface specification for Script %s", getName().text());
        return false;
    }
    createInstanceFields();
    load(&parser);
    return true;
}

GvNode* GvScript::newInstance() const
{
    auto* copy = new GvScript;
    // The constructor has already supplied the fixed entries, so copying starts behind them. The
    // new node has the same interface but neither field values nor a program; the program follows
    // in copyScriptFrom.
    copy->interface_->appendCopies(*interface_, kFixedFieldCount);
    copy->createInstanceFields();
    return copy;
}

void GvScript::resetLoad(int32_t status)
{
    urlIndex_ = 0;
    loadStatus_ = status;
}

// Tries the inline sources only and fetches nothing. Returns 1 once a source has compiled,
// otherwise 0.
int32_t GvScript::load(GvParser* reader)
{
    const int32_t count = url.getCount();
    // An empty list counts as Failed, not NotLoaded, so traversals do not ask again. A change of
    // url resets this through unload.
    if (count == 0) {
        resetLoad(kLoadNoUrl);
        state_ = VsScriptState::Failed;
        return 0;
    }
    // One native object entry anywhere in the list leaves the whole choice to loadFromUrl, which
    // takes the entries in their written order. State and status stay as they are.
    for (int32_t i = 0; i < count; ++i)
        if (startsWith(url.storage()[i].text(), L"object:"))
            return 0;
    // The prefix is the outer loop, so it outranks the position in the list: with "javascript:" at
    // 0 and "vrmlscript:" at 1, entry 1 is compiled first and entry 0 only if that fails.
    for (const wchar_t* prefix : kInlinePrefixes) {
        const size_t length = std::wcslen(prefix);
        for (int32_t i = 0; i < count; ++i) {
            const wchar_t* entry = url.storage()[i].text();
            if (!startsWith(entry, prefix))
                continue;
            if (compile(entry + length, -1, reader)) {
                resetLoad(kLoadTaken);
                urlIndex_ = i;
                // Entries before it in a language not run here are named, as a load from the list names them.
                for (int32_t j = 0; j < i; ++j) {
                    if (const GString language = unknownLanguage(url.storage()[j].text()); !language.isEmpty())
                        reportUnknownLanguage(reader != nullptr ? reader->reporter : nullptr, locationText(), language);
                }
                return 1;
            }
        }
    }
    // A source that did not compile has set Failed. Going back to NotLoaded lets a traversal go
    // through the list again with loadFromUrl, where files are tried too.
    state_ = VsScriptState::NotLoaded;
    resetLoad(kLoadNone);
    return 0;
}

// Works through the url list and may be called again and again while a file is on its way. Returns
// 1 when a program or object was taken, 0 when the list failed or is still waiting, and -1 when a
// file arrived but could not be used.
int32_t GvScript::loadFromUrl(GTraversal* traversal)
{
    if (loadStatus_ == kLoadTaken)
        return 1;
    const int32_t count = url.getCount();
    if (count == 0) {
        fileRef_.release();
        resetLoad(kLoadNoUrl);
        state_ = VsScriptState::Failed;
        return 0;
    }
    if (traversal != nullptr)
        takeBaseUrl(*traversal);
    GvBrowserServices* browser = traversal != nullptr && traversal->browser != nullptr ? traversal->browser
                                                                                       : getBrowser();
    GReporter* reporter = browser != nullptr ? browser->getReporter() : nullptr;
    // Each pass settles one entry: compiled, failed (the next entry follows) or waiting for its file.
    bool fileAsked = false;
    for (;;) {
        // The index outlives the call, so a Script waiting for the file of entry 2 resumes there
        // in the next traversal.
        if (urlIndex_ >= count)
            urlIndex_ = 0;
        // Without a file the entry has not been tried yet, which is the same case as a file whose
        // URL is merely set.
        int32_t fileState = fileRef_.file() != nullptr ? fileRef_.getLoadState() : kLoadStateUrlSet;
        // A file still held was requested by an earlier call; it counts as asked for, or its
        // failure would not earn the second pass below.
        if (fileRef_.file() != nullptr)
            fileAsked = true;
        if (fileState == kLoadStateUrlSet) {
            const wchar_t* entry = url.storage()[urlIndex_].text();
            if (const wchar_t* source = inlineSource(entry)) {
                if (compile(source, -1)) {
                    resetLoad(kLoadTaken);
                    return 1;
                }
                fileState = kLoadStateFailed;
            } else if (startsWith(entry, L"object:")) {
                if (createNative(entry + std::wcslen(L"object:"))) {
                    resetLoad(kLoadTaken);
                    return 1;
                }
                fileState = kLoadStateFailed;
            } else if (const GString language = unknownLanguage(entry); !language.isEmpty()) {
                // Reported on the first pass over the list only.
                if (retry_)
                    reportUnknownLanguage(reporter, locationText(), language);
                fileState = kLoadStateFailed;
            } else if (endsWith(entry, L".java") || endsWith(entry, L".class")) {
                if (count == 1)
                    reportWarning(reporter, L"Java support for Script node not implemented.");
                fileState = kLoadStateFailed;
            } else if (traversal != nullptr) {
                fileAsked = true;
                fileState = startFileLoad(*traversal, browser, entry);
            } else {
                // Fetching needs the traversal's base URL and load flags, so without a traversal a
                // file entry counts as failed.
                fileState = kLoadStateFailed;
            }
        }
        switch (fileState) {
        case kLoadStateFailed:
        case kLoadStateUnreadable:
            // The failed file has to go before the loop continues, or the next turn would read its
            // state again instead of starting the next entry.
            fileRef_.release();
            if (urlIndex_ + 1 < count) {
                ++urlIndex_;
                continue;
            }
            // One more pass over the whole list before giving up: a file that was missing may be there now.
            // Lists of source texts and objects fail the same way twice and get none.
            if (retry_ && fileAsked) {
                // Two missing files are thus tried in the order 0, 1, 0, 1 before the warning.
                // startFileLoad reads the cleared flag as the sign of the second pass.
                retry_ = false;
                urlIndex_ = 0;
                continue;
            }
            resetLoad(kLoadFailed);
            reportWarning(reporter, L"Can't load Script node URL in %s\n", locationText());
            state_ = VsScriptState::Failed;
            return 0;
        // A cancelled load ends the search: no further entry is tried and no warning is given.
        case kLoadStateCancelled:
            fileRef_.release();
            resetLoad(kLoadFailed);
            state_ = VsScriptState::Failed;
            return 0;
        case kLoadStateQueued:
        case kLoadStateRequested:
        case kLoadStateReading:
            // The traversal learns that something is outstanding. Status and index stay untouched,
            // so a later call comes back to this same file.
            if (traversal != nullptr)
                ++traversal->pendingLoads;
            return 0;
        case kLoadStateLoaded:
            return takeLoadedFile(traversal);
        default:
            return 0;
        }
    }
}

int32_t GvScript::startFileLoad(GTraversal& traversal, GvBrowserServices* browser, const wchar_t* entry)
{
    GResourceManager* manager = browser != nullptr ? browser->getResourceManager() : nullptr;
    if (manager != nullptr) {
        // The second pass asks anew instead of sharing the file that failed.
        const uint32_t flags = retry_ ? 0 : kFileNeverShared;
        const int32_t state = traversal.loadFileReference(fileRef_, entry, L"Script", flags, 0, urlIndex_, nullptr);
        // A file that has its URL but no load under way still needs the request below; any other
        // state, or no file at all, is the answer already.
        if (state != kLoadStateUrlSet || fileRef_.file() == nullptr)
            return state;
        return manager->requestLoad(fileRef_, 1.0f);
    }
    // Without a background loader the file is read at once.
    const GBaseUrl* current = traversal.currentBaseUrl();
    const GString base = current != nullptr ? current->effectiveBase() : GString();
    int64_t stamp = 0;
    const GString referrer = traversal.currentWorldUrl(&stamp);
    const int32_t state = fileRef_.open(base.text(), entry, referrer.text(), L"Script", traversal.loadFlags,
                                        urlIndex_, traversal.getReporter(),
                                        browser != nullptr ? browser->getWorldFile() : nullptr, stamp);
    // Nothing will move such a file on later, and loadFromUrl would return on this state without
    // trying the next entry. As a failure it lets the list go on.
    return state == kLoadStateUrlSet ? kLoadStateFailed : state;
}

// Ends the load of a file that has arrived, whatever comes of it: the reference is released, the
// browser counts the load as finished, and counts it as failed too if no program resulted.
int32_t GvScript::takeLoadedFile(GTraversal* traversal)
{
    GvBrowserServices* browser = getBrowser();
    if (browser == nullptr && traversal != nullptr)
        browser = traversal->browser;
    GString localName;
    if (GFile* file = fileRef_.file()) {
        // The names are copied under the file's lock, so the rest can work without holding it.
        file->lock();
        // The readable local copy; a file of the local disk has no copy of its own.
        localName = file->contentName.isEmpty() ? file->localPath : file->contentName;
        file->unlock();
    }
    // A file of another type is not read at all and takes the same way out as one that cannot be
    // read.
    const int32_t result = fileRef_.getFileType() == static_cast<int32_t>(GFileType::Script)
                               ? loadFile(localName.text())
                               : -1;
    fileRef_.release();
    if (browser != nullptr)
        browser->countLoadFinished();
    // A source that was read but did not compile gives 0 and falls through to the failure below,
    // together with the -1 of an unreadable file.
    if (result >= 1) {
        resetLoad(kLoadTaken);
        if (traversal != nullptr)
            registerWithBrowser(*traversal);
        return result;
    }
    if (browser != nullptr)
        browser->countLoadFailed();
    resetLoad(kLoadUnreadable);
    state_ = VsScriptState::Failed;
    return -1;
}

int32_t GvScript::loadFile(const wchar_t* localName)
{
    if (localName == nullptr)
        return -1;
    const int32_t units = static_cast<int32_t>(std::wcslen(localName));
    // The first conversion has no buffer and just yields the size, the second fills the string.
    // The two lengths can differ: the 4 units of "é.js" become 5 bytes.
    std::string path(static_cast<size_t>(utf16ToUtf8(localName, units, nullptr, 0)), '\0');
    if (!path.empty() && utf16ToUtf8(localName, units, path.data(), static_cast<int32_t>(path.size())) == 0)
        return -1;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return -1;
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        return -1;
    // The text ends at its first zero byte.
    bytes.resize(std::char_traits<char>::length(bytes.c_str()));
    const GString source = utf8ToWide(bytes.c_str());
    // 0 tells a source that did not compile from a file that could not be read, which is -1.
    return compile(source.text(), -1) ? 1 : 0;
}

bool GvScript::compile(const wchar_t* source, int32_t length, GvParser* reader)
{
    const GAtom name = getName();
    // The old program is ended first: its shutdown function runs and its connections go. If the
    // new source then fails, program_ stays null and no function of the old one is left connected.
    shutdown();
    // The scope holds its named nodes only while it is read, so a named Script holding it makes no loop.
    if (reader != nullptr && reader->nameSpace != nullptr)
        nameSpace_.set(reader->nameSpace);
    auto program = std::make_unique<VsProgram>(this);
    if (GvBrowserServices* browser = getBrowser())
        program->setReporter(browser->getReporter());
    program->setLocationText(url.getLocation().text());
    // A variable refers to its field by table position, so the interface must be complete before
    // this loop. The fixed fields get variables too, which lets a script use url by name.
    for (int32_t i = 0; i < interface_->getNumFields(); ++i) {
        const GvFieldEntry& entry = *interface_->getEntry(i);
        program->addVariable(entry.name.text(),
                             gvScriptFieldVariable(entry.typeId, i, entry.kind == GvFieldEntry::kEventIn));
    }
    // It stands for the browser from initialize until the end of shutdown (VsSFNode::browser).
    program->addVariable(L"Browser", VsSFNode::createBrowser());
    const bool compiled = program->compile(source, length, name.text());
    if (!compiled) {
        state_ = VsScriptState::Failed;
        return false;
    }
    program_ = std::move(program);
    VsFunctionTable& functions = program_->functionTable();
    // A call may stand in the source ahead of the function it names, so such calls are resolved
    // once everything has been compiled.
    for (int32_t i = 0; i < functions.pendingCallCount(); ++i)
        functions.pendingCall(i)->resolve(*program_);
    connectEvents();
    state_ = VsScriptState::Compiled;
    return true;
}

// Ties events to functions of the same name: an eventIn set_on calls the function set_on if the
// program has one. Fields and eventOuts are passed over, as are inputs without a function.
void GvScript::connectEvents()
{
    for (int32_t i = 0; i < interface_->getNumFields(); ++i) {
        const GvFieldEntry& entry = *interface_->getEntry(i);
        if (entry.kind != GvFieldEntry::kExposedField && entry.kind != GvFieldEntry::kEventIn)
            continue;
        VsFunctionDef* function = program_->findFunction(entry.name.text());
        GvField* field = getField(i);
        if (function == nullptr || field == nullptr)
            continue;
        field->addConnection(new GvScriptFunctionConnection(this, function, entry.typeId));
    }
    if (VsFunctionDef* function = program_->findFunction(L"eventsProcessed")) {
        VsExprList none;
        // The call is built once and evaluated for every cascade. Whether it exists also tells
        // queueEventsProcessed if the Script has anything to do there.
        eventsProcessedCall_ = VsExprRef(new VsFunctionCall(function, &none));
    }
}

void GvScript::callWithoutArguments(const wchar_t* name)
{
    VsFunctionDef* function = program_ != nullptr ? program_->findFunction(name) : nullptr;
    // These functions are optional, so a program without one is no error.
    if (function == nullptr)
        return;
    VsExprList none;
    VsExprRef call(new VsFunctionCall(function, &none));
    const VsCallTimer timer(&host_);
    VsContext context(&host_);
    VsValue out;
    static_cast<VsFunctionCall*>(call.get())->evaluate(out, context);
    // The result is dropped before arrays are collected, so it does not hold on to an Array by
    // then.
    out.clear();
    if (timer.expired())
        stopAfterTimeout();
    collectArraysIfDue();
}

void GvScript::collectArraysIfDue()
{
    if (!arrays_->isDue())
        return;
    // The Arrays freed may hold the last reference to this Script.
    const std::shared_ptr<VsArrayCollector> arrays = arrays_;
    arrays->collect(scriptRuntime()->arrays);
}

void GvScript::browserAttached()
{
    GvBrowserServices* browser = getBrowser();
    VsBrowserWorld* world = browser != nullptr ? vsBrowserWorld(*browser) : nullptr;
    // Scripts of one browser world share its runtime. Without a world the pointer is null, and
    // scriptRuntime makes a private one when it is first needed.
    runtime_ = world != nullptr ? world->scriptRuntime() : nullptr;
}

VsScriptRuntime* GvScript::scriptRuntime()
{
    if (runtime_ == nullptr)
        runtime_ = std::make_shared<VsScriptRuntime>();
    return runtime_.get();
}

bool GvScript::initialize()
{
    // Work is done from Compiled only. In any other state the answer is just whether the Script is
    // initialized, so repeated calls do not run the function twice.
    if (state_ != VsScriptState::Compiled)
        return state_ == VsScriptState::Initialized;
    GvNodeHandle keep = keepAlive();
    state_ = VsScriptState::Initializing;
    if (program_ != nullptr) {
        // Set before the call, so that a shutdown reached from inside the function still finds an
        // initialized Script and runs its shutdown function.
        state_ = VsScriptState::Initialized;
        callWithoutArguments(L"initialize");
    } else {
        state_ = initializeNative() ? VsScriptState::Initialized : VsScriptState::Failed;
    }
    // The state is read again because the function may have changed url and so unloaded the
    // Script.
    return state_ == VsScriptState::Initialized;
}

void GvScript::queueEventsProcessed()
{
    // queued_ keeps the Script in the queue once: three events arriving in one pass lead to one
    // eventsProcessed call. Scripts with neither that function nor a native object are not queued.
    if (queued_ || (!eventsProcessedCall_ && !native_) || getBrowser() == nullptr)
        return;
    queued_ = true;
    getBrowser()->queueScriptEvents(this);
}

void GvScript::eventsProcessed()
{
    // Cleared first, so that events the call sends queue the Script for the cascade's next pass.
    queued_ = false;
    eventsProcessedNative();
    if (state_ != VsScriptState::Initialized || !eventsProcessedCall_)
        return;
    GvNodeHandle keep = keepAlive();
    // A reference of its own keeps the call alive while it runs, as a shutdown from inside the
    // function clears the member.
    VsExprRef call = eventsProcessedCall_;
    auto* functionCall = static_cast<VsFunctionCall*>(call.get());
    // Copies share their functions: the messages name this Script's program.
    functionCall->function()->setProgram(program_.get());
    const VsCallTimer timer(&host_);
    VsContext context(&host_);
    VsValue out;
    functionCall->evaluate(out, context);
    out.clear();
    if (timer.expired())
        stopAfterTimeout();
    collectArraysIfDue();
}

void GvScript::shutdown()
{
    // Native objects have no program and are ended by shutdownNative instead.
    if (program_ == nullptr)
        return;
    GvNodeHandle keep = keepAlive();
    if (state_ == VsScriptState::Initialized) {
        // With the state changed first, a shutdown reached from inside the function does not call
        // it a second time.
        state_ = VsScriptState::ShuttingDown;
        callWithoutArguments(L"shutdown");
    }
    // These connections point at functions of the program and have to go before it does. Others on
    // the same fields, such as those of routes, stay.
    for (int32_t i = 0; i < interface_->getNumFields(); ++i)
        if (GvField* field = getField(i))
            field->removeConnectionIf(&matchScriptConnection, nullptr);
    eventsProcessedCall_ = VsExprRef();
    executive_->clearFunctionCache();
    program_.reset();
    // loadStatus_ is left alone here, so a Script that was merely shut down is not loaded again by
    // the next traversal; unload resets both.
    state_ = VsScriptState::NotLoaded;
    VsArrayCollector::collectWhenSafe(scriptRuntime()->arrays, arrays_);
}

void GvScript::unload()
{
    shutdown();
    shutdownNative();
    fileRef_.release();
    nameSpace_.set(nullptr);
    state_ = VsScriptState::NotLoaded;
    resetLoad(kLoadNone);
}

GvNameSpace* GvScript::nameSpace() const
{
    return static_cast<GvNameSpace*>(nameSpace_.get());
}

void GvScript::afterProtoCopy(const GvNode& source)
{
    if (const auto* script = rtCast<GvScript>(&source))
        copyScriptFrom(*script);
}

void GvScript::copyScriptFrom(const GvScript& source)
{
    setName(source.getName());
    nameSpace_ = source.nameSpace_;
    // The comparison relies on the order of the enumerators, with the usable states above Failed.
    if (source.state_ > VsScriptState::Failed && source.program_ != nullptr) {
        shutdown();
        // Cloning saves compiling the source again. The connections are not part of the program,
        // so connectEvents makes them anew for this node's fields.
        program_.reset(source.program_->clone(this));
        state_ = VsScriptState::Compiled;
        resetLoad(kLoadTaken);
        connectEvents();
    } else {
        // This compiles inline sources at once; files and native objects wait for a traversal.
        load();
    }
}

std::shared_ptr<VsRepeatReporter> GvScript::Host::repeatReporter(GReporter& target)
{
    // A new reporter (the browser's was replaced) starts the count afresh.
    if (!script.repeats_ || &script.repeats_->target() != &target)
        script.repeats_ = std::make_shared<VsRepeatReporter>(target);
    return script.repeats_;
}

int32_t GvScript::fieldChanged(GvField* field)
{
    // A new url makes the running program obsolete. After unload the state is NotLoaded and the
    // index 0, so the next traversal that loads begins with the new first entry.
    if (field == &url)
        unload();
    return GvNodeMetadata::fieldChanged(field);
}

bool GvScript::checkDynamic(PointerHashMap& visited)
{
    // With directOutput a script may write straight into the nodes its fields hold, so these are
    // marked as changing along with the Script. The loop starts behind the fixed fields, which
    // leaves the metadata node unmarked.
    if (directOutput.getValue() == 0)
        return GvNodeMetadata::checkDynamic(visited);
    visited.set(this, this);
    setFlag(kDynamic);
    for (int32_t i = kFixedFieldCount; i < static_cast<int32_t>(instanceFields_.size()); ++i) {
        const GvField* field = getField(i);
        const NodeFieldAccess* access = nodeFieldAccessOf(field);
        if (access == nullptr)
            continue;
        for (int32_t k = 0; k < access->count(*field); ++k)
            if (GvNode* node = access->node(*field, k))
                node->setFlag(kDynamic);
    }
    return true;
}

void GvScript::takeBaseUrl(GTraversal& traversal)
{
    // The first base URL met is kept, even if a later traversal arrives under another one.
    if (!baseUrl_.isEmpty())
        return;
    if (const GBaseUrl* base = traversal.currentBaseUrl())
        baseUrl_ = base->effectiveBase();
}

bool GvScript::loadLevelAllows(const GTraversal& traversal) const
{
    return traversal.loadLevel[kLoadScripts] > 1;
}

void GvScript::registerWithBrowser(GTraversal& traversal)
{
    if (traversal.registerScripts && traversal.browser != nullptr && !hasFlag(kRegistered))
        traversal.browser->registerNode(this);
}

// Returns 1 when the walk went through or was not wanted, 2 when this node was met before, and -1
// when the depth limit is reached. keepPath makes the walk note visited nodes and the path to
// them.
int32_t GvScript::traverseFieldNodes(GTraversal& traversal, bool keepPath)
{
    // The nodes of the Script's fields are outside the scene graph: only walks that visit everything
    // (unloading, searching, counting holders, finding loops) reach them.
    if (!traversal.searchAll)
        return 1;
    // Met again inside its own fields (it holds itself, or a loop leads back): walked once per descent.
    if (walkingFields_)
        return 2;
    if (keepPath && traversal.visitedMap != nullptr && traversal.visitedMap->contains(this))
        return 2;
    if (traversal.depth >= traversal.maxDepth)
        return -1;
    if (keepPath && traversal.visitedMap != nullptr)
        traversal.visitedMap->set(this, this);
    const GvNodeHandle keep = keepAlive();
    walkingFields_ = true;
    ++traversal.depth;
    // Unlike the generic walk this one also visits a single-node field that holds the Script itself, so
    // that walks counting holders see that hold.
    for (int32_t i = 0; i < interface_->getNumFields() && !traversal.stop; ++i) {
        GvField* field = getField(i);
        const NodeFieldAccess* access = nodeFieldAccessOf(field);
        if (access == nullptr)
            continue;
        GPathLink link;
        link.node = this;
        link.parent = traversal.pathTop;
        link.field = field;
        if (keepPath)
            traversal.pathTop = &link;
        const bool list = field->getTypeId() == GvFieldTypeId::MFNode;
        // A walk may remove the visited entry: the count is read again for every element.
        for (int32_t j = 0; j < access->count(*field) && !traversal.stop; ++j) {
            if (list)
                link.index = j;
            if (GvNode* child = access->node(*field, j))
                child->traverse(traversal);
        }
        // The link lives on this loop's stack, so the path must let go of it before the next
        // field.
        if (keepPath)
            traversal.pathTop = link.parent;
    }
    traversal.popAttributes();
    walkingFields_ = false;
    return 1;
}

int32_t GvScript::doGeneric(GTraversal& traversal)
{
    if (loadLevelAllows(traversal)) {
        takeBaseUrl(traversal);
        registerWithBrowser(traversal);
        // A second pass takes a file that the first one's request loaded at once.
        for (int32_t pass = 0; pass < 2 && state_ == VsScriptState::NotLoaded; ++pass) {
            if (loadStatus_ != kLoadTaken)
                loadFromUrl(&traversal);
            if (state_ == VsScriptState::Compiled)
                initialize();
        }
        // Covers a Script whose inline source was compiled while it was read: it is not NotLoaded,
        // so the loop above did not run.
        if (state_ == VsScriptState::Compiled)
            initialize();
    }
    return traverseFieldNodes(traversal, false);
}

int32_t GvScript::doEvents(GTraversal& traversal)
{
    takeBaseUrl(traversal);
    if (!loadLevelAllows(traversal))
        return 1;
    // This loads but does not initialize; a program compiled here waits for doGeneric or another
    // caller of initialize.
    if (state_ == VsScriptState::NotLoaded && loadStatus_ != kLoadTaken)
        loadFromUrl(&traversal);
    const int32_t result = traverseFieldNodes(traversal, true);
    registerWithBrowser(traversal);
    return result;
}

int32_t GvScript::doPath(GTraversal& traversal)
{
    if (loadLevelAllows(traversal)) {
        if (loadStatus_ != kLoadTaken && state_ == VsScriptState::NotLoaded)
            loadFromUrl(&traversal);
        registerWithBrowser(traversal);
    }
    return traverseFieldNodes(traversal, true);
}

int32_t GvScript::doRender(GTraversal& traversal)
{
    // No test of loadStatus_ is needed, as loadFromUrl returns at once when a source was taken.
    // The fields are not walked, since their nodes are not drawn through the Script.
    if (state_ == VsScriptState::NotLoaded && loadLevelAllows(traversal))
        loadFromUrl(&traversal);
    registerWithBrowser(traversal);
    return 1;
}
