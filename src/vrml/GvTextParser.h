#pragma once

// The classic-encoding text input: a byte source decoded as UTF-8 (falling back to one character per
// byte) or a wide string, the header check, white space and comments, and the tokens (identifiers,
// DEF/USE names, strings, numbers, raw bytes).

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "base/GAtom.h"
#include "base/GString.h"
#include "vrml/GvByteReader.h"
#include "vrml/GvFieldComponents.h"
#include "vrml/GvNode.h"
#include "vrml/GvParser.h"

class GvNameSpace;
class GvNode;

// Characters the text input delivers besides code points.
constexpr wchar_t kGvEndOfInput = 0xFFFF;
// Byte-order marks of UTF-16 (bytes FF FE and FE FF), negative so that no decoded sequence can give them
// and only the header check recognises them.
constexpr wchar_t kGvUtf16LittleEndianMark = -2;
constexpr wchar_t kGvUtf16BigEndianMark = -3;

class GvTextParser : public GvParser {
public:
    GvTextParser();
    ~GvTextParser() override;

    // Input set-up.
    void setInputReader(GvByteReader* reader);
    void setInputString(const wchar_t* text);
    void setInputText(const GString& text);

    // Characters: true when one was delivered; at the end of input c is kGvEndOfInput and the result false.
    bool getChar(wchar_t& c)
    {
        // A plain byte of the reader's buffer is a character of its own; everything else takes the full way.
        if (pushBackIndex < 0 && byteReader && headerRead) {
            const uint8_t* next = byteReader->peekBegin();
            if (next != byteReader->peekEnd() && *next != '\r' &&
                (*next < 0x80 || byteReader->mode != GvByteReader::kUtf8)) {
                byteReader->skip(1);
                c = *next;
                lastCharSingleByte_ = true;
                return true;
            }
        }
        return getCharSlow(c);
    }
    // kGvEndOfInput is ignored.
    void ungetChar(wchar_t c)
    {
        if (lastCharSingleByte_ && pushBackIndex < 0 && byteReader && c >= 0 && c <= 0xFF) {
            lastCharSingleByte_ = false;
            byteReader->unreadByte(static_cast<uint8_t>(c));
            return;
        }
        ungetCharSlow(c);
    }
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
    // List elements of plain numbers parsed in place (GvMField::readList): whether the next character is
    // in the reader's buffer and may start a number; and one element of count numbers (at most 4, stored
    // to values as kind) that lies whole in the buffer and is followed by blanks and the start of another
    // number, which is where the input is left. False leaves the input as it was.
    bool atPlainNumber() const;
    bool readElementInPlace(GvNumberKind kind, int32_t count, void* values);

    // Reads statements until a node value (a node, USE or NULL); failed at the end or on a failed
    // statement. Skipped statements are read past; a skipped node value (USE of an unknown name, a node
    // skipped to its brace) is the outcome.
    GvReadOutcome readNodeOrStatements(GvNode*& node);
    // The statements after a node of a list; the next other word is given back. Skipped when one of them
    // was.
    GvReadOutcome readStatements();
    GvReadOutcome readStatement(GAtom keyword);
    static bool isStatementKeyword(GAtom keyword);
    // word is the first word of the node (DEF or the type name). An unknown type or a failed body is
    // skipped to its closing brace; a node whose body failed is still given out.
    GvReadOutcome readNode(GAtom word, GvNode*& node);
    GvNode* readNodeReference();
    // A ROUTE that names an unknown node or event is read to its end and skipped.
    GvReadOutcome readRoute();
    bool readMeta();
    bool readProfile();
    bool readComponents();
    // Keeps a node whose read failed until the next failure or the parser's end, so that a caller that
    // drops it does not leak it.
    void holdFailedNode(GvNode* node);
    // Skips the rest of a node body to its closing brace, braces counted, strings and comments read as
    // tokens; false at the end of the input.
    bool skipBody();
    // Skips one field value: a bracketed list, NULL, USE name, [DEF name] Type { ... }, a string, TRUE,
    // FALSE or a run of numbers. False when none can be delimited.
    bool skipValue();

    GvByteReader* byteReader = nullptr;  // not owned; null when reading from a string
    float version = 2.0f;
    int32_t headerRead = 0;
    int32_t ok = 1;
    GString pushBackText;
    int32_t pushBackIndex = -1;
    // Set while values are read up to the end of the input rather than up to a terminator.
    uint8_t readToEnd = 0;

private:
    // The name after USE or in a ROUTE, reported when missing; and its node in the current scope, reported
    // when unknown.
    bool readReferenceName(GAtom& name);
    GvNode* findReference(GAtom name);
    // The outcome of a node that is not kept: its body skipped.
    GvReadOutcome skippedBody();
    bool getCharSlow(wchar_t& c);
    void ungetCharSlow(wchar_t c);
    bool readByteChar(wchar_t& c);
    bool readNumberText(char* text, int32_t& length);
    // Numbers that lie whole in the reader's buffer, parsed there; false leaves the input untouched for the
    // character-wise readers (a number across a refill, an unusual end, a failure or a value out of range).
    bool readDoubleInPlace(double& value);
    bool readInt32InPlace(int32_t& value);
    // Leaves the state a character-wise read leaves after giving its last character back.
    void forgetLastChar()
    {
        lastCharSingleByte_ = false;
        byteReader->clearLast();
    }

    GvNode* failedNode_ = nullptr;  // counted
    // Every node this parser made, held until it ends: a node that a failed read left in a loop (a Script
    // naming its own parent) and that nothing else holds then has its loops broken.
    std::vector<GvNodeHandle> made_;
    // A loop may have been closed among made_ (see the destructor).
    bool mayHoldLoops_ = false;
    // Named nodes whose bodies are being read.
    std::unordered_set<const GvNode*> namedBeingRead_;
    // The scope the parser made for itself; nameSpace starts as it and may be another while scopes are
    // pushed.
    GvNameSpace* ownNameSpace_ = nullptr;
    // The last character delivered came from one byte of the reader, so giving it back can step the
    // stream back instead of using the push-back text.
    bool lastCharSingleByte_ = false;
};
