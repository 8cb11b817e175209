#pragma once

// The typed text stream: words, numbers, quoted strings, comments and markup over a buffered standard
// file stream, in the classic, X3D XML, X3DOM or JSON syntax. It keeps the line count and indentation,
// inserts the separators the syntax needs between items, and pairs reading with writing so that one
// piece of code moves a value either way depending on the mode. Output text is UTF-8; numbers are
// formatted and parsed independently of the process locale.
//
// "io" operations read in read mode and write in write mode; in any other mode they move nothing and,
// ioString excepted, answer -1. Read operations answer the number of items scanned (1, 0 when the text
// did not match, -1 at the end of the input); write operations the bytes written or -1 on failure.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "base/GString.h"

class GReporter;

// Takes the structure of XML output in place of its text: elements, attributes with their values as they
// stand (UTF-8, without escapes) and CDATA sections.
class AStreamMarkup {
public:
    virtual void startElement(const wchar_t* name) = 0;
    virtual void attribute(const wchar_t* name, std::string_view value) = 0;
    virtual void characterData(std::string_view text) = 0;
    virtual void endElement() = 0;

protected:
    ~AStreamMarkup() = default;
};

class AStream final {
public:
    enum Syntax : int32_t { kPlain = 0, kClassic = 1, kXml = 3, kJson = 5, kX3dom = 6 };
    enum Mode : int32_t { kNone = 0, kRead = 1, kWrite = 2 };

    static constexpr int32_t kFileNameUnits = 260;
    static constexpr int32_t kTokenUnits = 257;
    static constexpr int32_t kScratchUnits = 256;
    static constexpr int32_t kFloatFormatCount = 10;
    static constexpr int32_t kOutputBlockSize = 65536;

    // Mode from the mode text's first letter ("r" read, "w" write, else none). A null or empty name uses
    // the standard input or output stream. status() is -1 when no file results.
    AStream(const wchar_t* fileName, const char* modeText);
    // Write mode without a file: elements and attributes go to markup (not owned, outliving the stream), and
    // text is kept only from beginValue to takeValue.
    explicit AStream(AStreamMarkup& markup);
    virtual ~AStream();
    AStream(const AStream&) = delete;
    AStream& operator=(const AStream&) = delete;

    virtual void close();
    virtual void flush();
    // flush, answering whether everything written so far reached the file.
    bool flushChecked();
    // Skips blanks and comment lines, counting lines; the next character without consuming it, -1 at end.
    virtual int32_t peekChar();
    // One byte; -1 at the end.
    virtual int32_t getChar();
    virtual int32_t putChar(int32_t byte);
    virtual void beginItem();
    virtual void beginMember();

    // A blank-delimited word into buffer (size units, terminator included); a longer word is cut and the
    // rest of it consumed.
    virtual int32_t readWord(wchar_t* buffer, int32_t size);
    virtual int32_t readDouble(double& value);
    virtual int32_t readFloat(float& value);
    virtual int32_t readULong(uint32_t& value);
    virtual int32_t readLong(int32_t& value);
    virtual int32_t readShort(int16_t& value);
    virtual int32_t readInt(int32_t& value);

    virtual int32_t writeWord(const wchar_t* word);
    virtual int32_t writeDouble(double value);
    virtual int32_t writeFloatFormat(float value, const wchar_t* format);
    virtual int32_t writeFloat(float value);
    // No beginItem: the format carries its own spacing.
    virtual int32_t writeIntFormat(int32_t value, const wchar_t* format);
    virtual int32_t writeULong(uint32_t value);
    virtual int32_t writeLong(int32_t value);
    virtual int32_t writeShort(int16_t value);
    virtual int32_t writeInt(int32_t value);
    // The body of a number list as the classic writer lays it out: count elements of components numbers
    // each, a separator between two elements, then a line break before every perLine-th element and a
    // blank before the others. Floats use the float format of category, integers writeInt.
    void writeFloatRun(const float* values, int32_t count, int32_t components, int32_t category, int32_t perLine);
    void writeIntRun(const int32_t* values, int32_t count, int32_t perLine);
    // Literal pattern matching as scanf does it (white space in the pattern matches any white space):
    // 1 when the whole pattern matched, 0 when a character differed (left unread), -1 at the end.
    virtual int32_t scanFormat(const wchar_t* pattern);
    virtual int32_t printFormat(const wchar_t* pattern);
    virtual int32_t writeRaw(const wchar_t* text);
    // The first count bytes of text; true when all were written.
    virtual bool writeBytes(const char* text, int32_t count);
    virtual bool writeQuoted(const wchar_t* text);
    virtual int32_t beginElement(const wchar_t* name, bool breakBefore);
    virtual int32_t beginElementOpen(const wchar_t* name, bool breakBefore);
    virtual int32_t endElement(const wchar_t* name, bool breakBefore);
    virtual int32_t endElementPlain(const wchar_t* name);
    virtual int32_t closeEmptyElement();
    virtual int32_t writeAttribute(const wchar_t* name, const wchar_t* value, bool quoted);
    virtual int32_t writeNewline();
    virtual int32_t scanNewline();
    virtual int32_t getStatus();
    virtual int32_t writeText(const wchar_t* text);

    // Read: the character when it comes next (consumed), else a message and -1. Write: the character.
    virtual int32_t ioChar(wchar_t c);
    virtual int32_t ioNodeOpen();
    virtual int32_t ioNodeClose();
    virtual int32_t ioListOpen();
    virtual int32_t ioListClose();
    virtual int32_t ioSeparator();
    virtual int32_t beginNode();
    virtual int32_t endNode();
    virtual int32_t beginList();
    virtual int32_t endList();

    // Keyword blocks: the named operations move their value when the name is the current keyword.
    virtual bool namedWord(const wchar_t* name, wchar_t* word, int32_t size);
    virtual bool namedFloat(const wchar_t* name, float& value);
    virtual bool namedInt(const wchar_t* name, int32_t& value);
    virtual int32_t ioSkipWord(const wchar_t* word);
    virtual int32_t ioWord(wchar_t* word, int32_t size);
    virtual int32_t ioDouble(double& value);
    virtual int32_t ioFloatFormat(float& value, const wchar_t* format);
    virtual int32_t ioFloat(float& value);
    virtual int32_t writeULongOnly(uint32_t value);
    virtual int32_t ioULong(uint32_t& value);
    virtual int32_t writeLongOnly(int32_t value);
    virtual int32_t ioLong(int32_t& value);
    virtual int32_t ioShort(int16_t& value);
    virtual int32_t writeIntOnly(int32_t value);
    virtual int32_t ioInt(int32_t& value);
    virtual bool namedKeyword(const wchar_t* name, wchar_t* word, int32_t size);
    // Read: the word in lower case.
    virtual int32_t ioKeyword(wchar_t* word, int32_t size);
    virtual bool namedString(const wchar_t* name, GString& text);
    virtual int32_t ioString(GString& text);
    virtual bool beginBlock();
    virtual bool ioName(const wchar_t* name);
    virtual bool endBlock();
    virtual int32_t writeComment(const wchar_t* text);
    // "%s:%d Error %s\n" with the file name and line, to the stream's reporter.
    virtual void error(const wchar_t* format, ...);
    // The reporter of the browser or caller the stream works for; without one the stream reports nothing.
    void setReporter(GReporter* reporter) { reporter_ = reporter; }
    GReporter* reporter() const { return reporter_; }
    virtual int32_t newLine();
    virtual void requestNewLine();
    virtual int32_t writeSpaces(int32_t n);
    virtual int32_t writeTabs(int32_t n);

    const wchar_t* floatFormat(int32_t index) const { return floatFormats[index]; }
    void setFloatFormat(int32_t index, const wchar_t* format) { floatFormats[index] = format; }
    const wchar_t* fileName() const { return fileName_; }
    const wchar_t* token() const { return token_; }
    bool isReading() const { return mode == kRead; }
    bool isWriting() const { return mode == kWrite; }
    AStreamMarkup* markup() const { return markup_; }
    // With markup: the text written from beginValue on is an attribute value, which takeValue hands over with
    // its line breaks and tabs as blanks (as an XML reader takes an attribute).
    void beginValue();
    std::string takeValue();

    int32_t status = 0;
    int32_t atEnd = 0;
    int32_t syntax = kPlain;
    int32_t mode = kNone;
    int32_t line = 1;
    int32_t noIndentation = 0;
    int32_t indentationLevel = 0;
    int32_t noIndentAfterBreak = 0;
    wchar_t commentChar = L';';
    wchar_t quoteChar = L'"';
    wchar_t nodeOpen = L'{';
    wchar_t nodeClose = L'}';
    wchar_t listOpen = L'{';
    wchar_t listClose = L'}';
    wchar_t itemSeparator = L' ';
    wchar_t nameValueSeparator = L' ';
    wchar_t memberSeparator = L' ';
    // Per-category float formats of the field types; the texts are not owned.
    const wchar_t* floatFormats[kFloatFormatCount];
    int32_t spacePending = 0;
    int32_t memberSeparatorPending = 0;
    int32_t lineBreakPending = 0;
    int32_t tokenTaken = 0;

private:
    bool putUtf8(const wchar_t* text, int32_t count);
    // Output bytes go through out_ and reach the file in large blocks; false once a block failed.
    bool putBytes(const char* bytes, int32_t count);
    bool putByte(char byte)
    {
        if (outCount_ < kOutputBlockSize && out_ && !outFailed_) {
            out_[outCount_++] = byte;
            return true;
        }
        return putBytes(&byte, 1);
    }
    bool drainOutput();
    int32_t writeFormatted(const wchar_t* format, ...);
    // A number already formatted (the common formats are done with std::to_chars, which gives printf's
    // text in the "C" locale); answers as writeFormatted.
    int32_t writeNumberText(const char* text, int32_t count);
    // Formats a number of at most 128 bytes straight into the output block; format(first, last)
    // answers the end of its text or null. Answers as writeNumberText.
    template <class Format>
    int32_t writeNumber(Format format);
    bool defaultFloatFormat(const wchar_t* format);
    int32_t scanNumber(char* text, int32_t size, bool floating);
    // A located warning for a number read that no float holds.
    void reportOutOfRange(const char* number);
    void separateElement(int32_t i, int32_t perLine);
    void writeFloat7(float value);
    bool isXmlSyntax() const { return syntax == kXml || syntax == kX3dom; }

    std::FILE* file_ = nullptr;
    GReporter* reporter_ = nullptr;  // not owned
    bool standardStream_ = false;
    wchar_t fileName_[kFileNameUnits] = {};
    wchar_t token_[kTokenUnits] = {};
    // Reused for formatting, so number output allocates only once.
    GString scratch_;
    std::unique_ptr<char[]> out_;
    int32_t outCount_ = 0;
    bool outFailed_ = false;
    AStreamMarkup* markup_ = nullptr;  // not owned
    bool inValue_ = false;
    std::string value_;
    // The last float format compared with "%.7g" and the answer.
    const wchar_t* checkedFormat_ = nullptr;
    bool checkedDefault_ = true;
};
