#pragma once

// The base of every scene reader: source, line and message state, version flags, scope and factories.
// Syntax errors of all readers go through reportSyntaxError, which shows at most one message per line.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/GAtom.h"
#include "base/GString.h"
#include "base/RTClassTable.h"
#include "vrml/GvMemoryBudget.h"

class GReporter;
class GvField;
class GvFieldFactory;
class GvNameSpace;
class GvNode;
class GvNodeFactory;
class GvProto;
class GvScene;
class GvStatementSink;

// Levels of reader messages.
enum GvMessageLevel : int32_t {
    kGvLevelOutOfMemory = 2,
    kGvLevelHeader = 3,
    kGvLevelSyntax = 4,
    kGvLevelIsTypeMismatch = 5,
    kGvLevelPrematureEnd = 6,
    kGvLevelField = 9,
    kGvLevelUndefinedImportExport = 10,
    kGvLevelUnknownNode = 11,
    kGvLevelDuplicateRoute = 12,
    kGvLevelUnsupportedComponent = 14,
};

// How the read of one list element (a node value or a statement) ended.
enum class GvReadOutcome : int32_t {
    kRead,
    // Nothing to keep, and the input is in step again after the element (an unknown node class or a
    // failed body skipped to its brace, USE of an unknown name, a ROUTE that names an unknown node read
    // to its end): lists drop the element and read on.
    kSkipped,
    // The input was lost inside a value: the list ends.
    kFailed,
    // The element is read and kept, but the input was lost in the statements after it: the list ends.
    kReadThenFailed,
};

// Whether the input was lost, with or without the element.
inline bool readLostInput(GvReadOutcome outcome)
{
    return outcome == GvReadOutcome::kFailed || outcome == GvReadOutcome::kReadThenFailed;
}

class GvParser {
public:
    GvParser() = default;
    virtual ~GvParser() = default;
    GvParser(const GvParser&) = delete;
    GvParser& operator=(const GvParser&) = delete;

    // "line %3d" when the line is known, else empty.
    virtual void positionText(GString& text);
    // The format the messages of a reader of another format name ("COLLADA", "STL", ...); null for the
    // VRML and X3D readers, whose messages say "VRML syntax error" or "X3D syntax error".
    virtual const wchar_t* formatName() const { return nullptr; }
    // The line such a message names; negative when it is not known.
    virtual int32_t messageLine() { return line; }
    // A new node of the type name: an instance of a PROTO of the scope chain, else from the node
    // factories; reports an unknown name (GvStatements.cpp).
    virtual GvNode* createNode(GAtom typeName);
    // An instance of the PROTO of that name in the scope chain; null without a message.
    virtual GvNode* createProtoInstance(GAtom protoName);
    // Runs a statement that may stand inside a node body (ROUTE, PROTO, ...) when keyword starts one:
    // 1 read, 0 failed, -1 when keyword starts no such statement. The base knows none.
    virtual int32_t readBodyStatement(GAtom /*keyword*/) { return -1; }

    // The source name followed by ":%3d" with the line when known.
    void fileLocation(GString& text);

    const wchar_t* sourceName = nullptr;  // not owned
    uint8_t reportMessages = 1;
    int32_t line = -1;
    int32_t lastReportedLine = -1;
    int32_t lastWarnedLine = -1;
    int32_t lastLevel = 0;
    GReporter* reporter = nullptr;  // not owned; null means no output
    uint8_t vrml2 = 1;
    uint8_t x3d = 0;
    GvNameSpace* nameSpace = nullptr;
    GvScene* scene = nullptr;
    GvNodeFactory* nodeFactory = nullptr;
    GvFieldFactory* fieldFactory = nullptr;
    GvProto* protoBeingDefined = nullptr;
    // Where META, PROFILE, COMPONENT, top-level PROTOs and routes of the world go (GvStatements.h); not
    // owned. Null: they are read and checked, and kept nowhere.
    GvStatementSink* statementSink = nullptr;
    // Nodes and PROTO declarations being read inside one another.
    int32_t nestingDepth = 0;

    // The budget the values and nodes read are charged to (list storage as it grows, strings, nodes): the
    // world's, which the readers of a scene set, else one of the parser's own with the default limit.
    GvMemoryBudget& memoryBudget() { return *sharedMemoryBudget(); }
    const std::shared_ptr<GvMemoryBudget>& sharedMemoryBudget();
    void setMemoryBudget(std::shared_ptr<GvMemoryBudget> budget) { memoryBudget_ = std::move(budget); }
    // Where the names read from the world go (atomInternName): the session's table, which the readers of a
    // scene set; without one, the process table within its bound.
    GAtomTable* nameTable() const { return names_.get(); }
    const std::shared_ptr<GAtomTable>& sharedNameTable() const { return names_; }
    void setNameTable(std::shared_ptr<GAtomTable> names) { names_ = std::move(names); }
    // The name table of the field's node's browser, for a value read from text.
    void useNamesOf(const GvField& field);
    // A name read from the world; false, with a located message, when the session's name table is full.
    bool internName(const wchar_t* name, GAtom& atom);

    // Charges bytes to the budget, with transientBytes held besides for the time of the allocation (the
    // old block of a growing list). False, with one located message, when the world would pass its limit;
    // every charge of this read fails from then on. A negative count gives bytes back.
    bool chargeMemory(int64_t bytes, int64_t transientBytes = 0);
    // Whether this read passed the limit; refuseMemory makes it so without a message of its own (another
    // reader of the same read has reported it).
    bool memoryRefused() const { return memoryExceeded_; }
    void refuseMemory() { memoryExceeded_ = true; }

    // The statement layer (GvStatements.cpp).
    // A field from the field factory, else by type name; owned by the caller.
    GvField* createField(GAtom typeName);
    // One located warning per class name and read when the class's table entry says it is not drawn.
    void warnOfStatus(GAtom typeName, RTClassStatus status);
    // Gives the node its DEF name and registers a non-empty name in the current scope. True.
    bool defineNode(GAtom name, GvNode* node);

    // The ROUTE statement's part (GvRouteConnection.cpp): resolves the event names ("no such eventOut",
    // "no eventIn of type" at level 9) and makes the route; false when it was not made.
    static bool addRoute(GvParser* parser, GvNode* source, const wchar_t* sourceName, GvNode* target,
                         const wchar_t* targetName);

private:
    std::shared_ptr<GvMemoryBudget> memoryBudget_;
    std::shared_ptr<GAtomTable> names_;
    bool memoryExceeded_ = false;
    // The class names warnOfStatus has reported.
    std::vector<const wchar_t*> warnedClasses_;
};

// printf-style syntax message (wide conventions); at most one per line, silent without a reporter.
void reportSyntaxError(GvParser* parser, int32_t level, const wchar_t* format, ...);
// The same as a warning: the reader goes on. At most one per line, apart from the errors' count, so that
// a warning never hides an error of its line.
void reportSyntaxWarning(GvParser* parser, const wchar_t* format, ...);
