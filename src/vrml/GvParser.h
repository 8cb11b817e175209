#pragma once

// The reader bases of every scene reader and the classic-encoding text input: a byte source decoded as
// UTF-8 (falling back to one character per byte) or a wide string, the header check, white space and
// comments, and the tokens (identifiers, DEF/USE names, strings, numbers, raw bytes). Syntax errors of
// all readers go through reportSyntaxError, which shows at most one message per line.

#include <cstdint>

#include "base/GAtom.h"
#include "base/GString.h"
#include "platform/com/ComTypes.h"

class GBufferedInputStream;
class GReporter;
class GvField;
class GvFieldFactory;
class GvNameSpace;
class GvNode;
class GvNodeFactory;
class GvProto;
class GvScene;
class GvStatementSink;
struct IStream;

// Characters the text input delivers besides code points.
constexpr wchar_t kGvEndOfInput = 0xFFFF;
// Byte-order marks of UTF-16 (bytes FF FE and FE FF), negative so that no decoded sequence can give them
// and only the header check recognises them.
constexpr wchar_t kGvUtf16LittleEndianMark = -2;
constexpr wchar_t kGvUtf16BigEndianMark = -3;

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

// The byte source of a text parser, owned by whoever opens the input (normally on the stack). It holds a
// counted reference to a buffered stream; any other IStream is wrapped in one.
class GvByteReader {
public:
    enum Mode : int32_t { kBytes = 0, kUtf8 = 1 };

    GvByteReader() = default;
    // A GBufferedInputStream is used as it is; any other stream gets a buffered stream in front.
    explicit GvByteReader(IStream* source);
    ~GvByteReader();
    GvByteReader(const GvByteReader&) = delete;
    GvByteReader& operator=(const GvByteReader&) = delete;

    // Replaces the source as the constructor does; mode UTF-8, not at end.
    void setSource(IStream* source);

    // One byte; false (at end set, status kept) when none arrived.
    bool readByte(uint8_t& byte);
    // Gives the byte just read back; the next readByte delivers it again.
    void unreadByte(uint8_t byte);
    // Up to count raw bytes (given-back bytes first); answers the number delivered.
    uint32_t readRaw(void* buffer, uint32_t count);

    GBufferedInputStream* stream() const { return stream_; }

    int32_t mode = kUtf8;
    // Length of the last invalid UTF-8 sequence.
    int32_t bytesToStepBack = 0;
    uint8_t atEnd = 0;
    // Result of the failing read; 0 or S_FALSE at a plain end.
    HRESULT status = 0;

private:
    GBufferedInputStream* stream_ = nullptr;
    // Bytes given back that the stream could not take back itself (across a refill), last given first.
    uint8_t pending_[8] = {};
    int32_t pendingCount_ = 0;
    // The stream can only step back over a byte that it delivered itself.
    bool lastFromStream_ = false;
};

// The keywords of the classic encoding, interned before main and compared by identity.
struct GvKeywords {
    GAtom atomNULL{L"NULL"};
    GAtom atomFields{L"fields"};
    GAtom atomDEF{L"DEF"};
    GAtom atomUSE{L"USE"};
    GAtom atomPROTO{L"PROTO"};
    GAtom atomEXTERNPROTO{L"EXTERNPROTO"};
    GAtom atomROUTE{L"ROUTE"};
    GAtom atomTO{L"TO"};
    GAtom atomIS{L"IS"};
    GAtom atomTRUE{L"TRUE"};
    GAtom atomFALSE{L"FALSE"};
    GAtom atomEventIn{L"eventIn"};
    GAtom atomEventOut{L"eventOut"};
    GAtom atomField{L"field"};
    GAtom atomExposedField{L"exposedField"};
    GAtom atomAT{L"AT"};
    GAtom atomBY{L"BY"};
    GAtom atomScript{L"Script"};
    GAtom atomProtoInstance{L"ProtoInstance"};
    GAtom atomCOMPONENT{L"COMPONENT"};
    GAtom atomEXPORT{L"EXPORT"};
    GAtom atomIMPORT{L"IMPORT"};
    GAtom atomMETA{L"META"};
    GAtom atomPROFILE{L"PROFILE"};
    GAtom atomAS{L"AS"};
    GAtom atomInitializeOnly{L"initializeOnly"};
    GAtom atomInputOnly{L"inputOnly"};
    GAtom atomOutputOnly{L"outputOnly"};
    GAtom atomInputOutput{L"inputOutput"};
};

const GvKeywords& gvKeywords();

// Base of every scene reader: source, line and message state, version flags, scope and factories.
class GvParser {
public:
    GvParser() = default;
    virtual ~GvParser() = default;
    GvParser(const GvParser&) = delete;
    GvParser& operator=(const GvParser&) = delete;

    // "line %3d" when the line is known, else empty.
    virtual void positionText(GString& text);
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

    // The statement layer (GvStatements.cpp).
    // A field from the field factory, else by type name; owned by the caller.
    GvField* createField(GAtom typeName);
    // Gives the node its DEF name and registers a non-empty name in the current scope. True.
    bool defineNode(GAtom name, GvNode* node);

    // The ROUTE statement's part (GvRouteConnection.cpp): resolves the event names ("no such eventOut",
    // "no eventIn of type" at level 9) and makes the route; false when it was not made.
    static bool addRoute(GvParser* parser, GvNode* source, const wchar_t* sourceName, GvNode* target,
                         const wchar_t* targetName);
};

// printf-style syntax message (wide conventions); at most one per line, silent without a reporter.
void reportSyntaxError(GvParser* parser, int32_t level, const wchar_t* format, ...);

// The classic-encoding text input and lexer.
class GvTextParser : public GvParser {
public:
    GvTextParser();
    ~GvTextParser() override;

    // Input set-up.
    void setInputReader(GvByteReader* reader);
    void setInputString(const wchar_t* text);
    void setInputText(const GString& text);

    // Characters: true when one was delivered; at the end of input c is kGvEndOfInput and the result false.
    bool getChar(wchar_t& c);
    // kGvEndOfInput is ignored.
    void ungetChar(wchar_t c);
    // Gives a word back (after reading a word that does not belong to the caller).
    void pushText(const wchar_t* word);
    // White space and comments; false only when the header check fails.
    bool skipSpace();
    bool nextChar(wchar_t& c);
    bool matchChar(wchar_t c);
    bool atEnd() const;

    // Tokens; each skips white space first unless noted.
    bool readIdentifier(GAtom& atom);
    // DEF/USE name: a leading digit is allowed and an empty name is no error.
    bool readName(GAtom& atom);
    bool readString(GString& text);
    bool readInt32(int32_t& value);
    // No white-space skipping, no sign.
    bool readUInt32(uint32_t& value);
    bool readFloat(float& value);
    bool readDouble(double& value);
    // size x count raw bytes straight from the byte reader; true when all arrived.
    bool readBytes(void* buffer, int32_t size, int32_t count);

    void positionText(GString& text) override;
    bool readHeader();

    // Statements and node values (GvStatements.cpp). Nodes come out without a reference of the caller.
    int32_t readBodyStatement(GAtom keyword) override;
    // Reads statements until a node value (a node, USE or NULL); false at the end or on a failed statement.
    bool readNodeOrStatements(GvNode*& node);
    // The statements after a node of a list; the next other word is given back.
    bool readStatements();
    bool readStatement(GAtom keyword);
    static bool isStatementKeyword(GAtom keyword);
    // word is the first word of the node (DEF or the type name). A node whose body failed is still given
    // out, with the result false.
    bool readNode(GAtom word, GvNode*& node);
    GvNode* readNodeReference();
    bool readRoute();
    bool readMeta();
    bool readProfile();
    bool readComponents();
    // Keeps a node whose read failed until the next failure or the parser's end, so that a caller that
    // drops it does not leak it.
    void holdFailedNode(GvNode* node);

    GvByteReader* byteReader = nullptr;  // not owned; null when reading from a string
    float version = 2.0f;
    int32_t headerRead = 0;
    int32_t ok = 1;
    GString pushBackText;
    int32_t pushBackIndex = -1;
    // Set while values are read up to the end of the input rather than up to a terminator.
    uint8_t readToEnd = 0;

private:
    bool readByteChar(wchar_t& c);
    bool readNumberText(char* text, int32_t& length);

    GvNode* failedNode_ = nullptr;  // counted
    // The scope the parser made for itself; nameSpace starts as it and may be another while scopes are
    // pushed.
    GvNameSpace* ownNameSpace_ = nullptr;
    // The last character delivered came from one byte of the reader, so giving it back can step the
    // stream back instead of using the push-back text.
    bool lastCharSingleByte_ = false;
};
