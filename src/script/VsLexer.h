#pragma once

#include <cstdint>
#include <memory>

// The script lexer: longest match over the wide source text, one token per call of next. Nothing in the
// source makes it fail: unknown characters become tokens of their own code and reserved words the
// reserved-word token, which the parser rejects. Its only failures are the scanner's fatal conditions
// (memory for a token's text, a token longer than the scanner buffer may grow): they end the token stream
// and are reported through fatalError so that only this compilation fails.
class VsLexer {
public:
    // Longest token text the scanner buffer may grow to hold; longer tokens are a fatal scanner condition.
    static constexpr int32_t kDefaultMaxTokenLength = 1 << 28;

    // A negative length means the text is NUL-terminated. A NUL inside the text ends the input.
    VsLexer(const wchar_t* source, int32_t length, int32_t maxTokenLength = kDefaultMaxTokenLength);

    VsLexer(const VsLexer&) = delete;
    VsLexer& operator=(const VsLexer&) = delete;

    // Semantic value of the last token: the number of a number token, the text of a string or identifier
    // token (taken over by whoever calls takeText; freed with the lexer otherwise).
    struct Value {
        double number = 0.0;
        std::unique_ptr<wchar_t[]> text;
    };

    // The next token code (VsToken), 0 at the end of input and after a fatal condition.
    int next(Value& value);

    // 0-based line counter: line feeds and form feeds read so far.
    int32_t line() const { return line_; }
    // Whether a line feed or carriage return (in white space or a comment) stands before the last token.
    bool lineBreakBefore() const { return lineBreakBefore_; }
    // Index of the next character to read.
    int32_t position() const { return pos_; }
    const wchar_t* source() const { return source_; }
    int32_t length() const { return length_; }
    // The text of the last token (for messages).
    const wchar_t* tokenText() const { return source_ + tokenStart_; }
    int32_t tokenLength() const { return pos_ - tokenStart_; }

    // The scanner's fatal message, or null.
    const char* fatalError() const { return fatal_; }

private:
    wchar_t input();
    void unput(wchar_t c);
    wchar_t peek(int32_t ahead = 0) const;
    void skipBlockComment();
    void skipLineComment();
    int readString(wchar_t quote, Value& value);
    int readNumber(Value& value);
    int readWord(Value& value);
    int readOperator();
    bool copyText(const wchar_t* text, int32_t count, Value& value);
    int fail(const char* message);

    const wchar_t* source_;
    int32_t length_;
    int32_t maxTokenLength_;
    int32_t pos_ = 0;
    int32_t line_ = 0;
    int32_t tokenStart_ = 0;
    const char* fatal_ = nullptr;
    bool lineBreakBefore_ = false;
};
