/*
 * Cuts wide script text into tokens by hand. The entry point, next, clears the previous value,
 * skips white space and comments, then picks a reader for strings, numbers, words or operators by
 * the first character, with one character of lookahead where that is not enough. The readers share
 * the read position and the line counter: input and unput move both together, while code that
 * knows its characters hold no line breaks may move the position alone. A fatal condition is
 * stored once, and from then on next returns only the end of input.
 */
#include "script/VsLexer.h"

#include "base/GNumericLocaleGuard.h"
#include "script/VsTokens.h"

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

// fail keeps the pointer and not a copy, so a message needs static storage, as these literals
// have.
constexpr const char* kOutOfMemory = "out of dynamic memory in yy_create_buffer()";
constexpr const char* kBufferOverflow = "fatal error - scanner input buffer overflow";
constexpr const char* kNoAction = "fatal flex scanner internal error--no action found";

// These tests cover ASCII only and do not depend on the locale. A letter outside ASCII therefore
// starts no word and reaches readOperator.
bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool isOctal(wchar_t c) { return c >= L'0' && c <= L'7'; }
bool isHex(wchar_t c) { return isDigit(c) || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'); }
bool isLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'_'; }
bool isWhitespace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\f'; }

struct Word {
    const wchar_t* text;
    int token;
};

// "true" and "false" in both spellings are numbers, handled before this table.
constexpr Word kKeywords[] = {
    {L"break", VsToken::Break},       {L"continue", VsToken::Continue}, {L"else", VsToken::Else},
    {L"for", VsToken::For},           {L"function", VsToken::Function}, {L"if", VsToken::If},
    {L"in", VsToken::In},             {L"new", VsToken::New},           {L"null", VsToken::Null},
    {L"return", VsToken::Return},     {L"var", VsToken::Var},           {L"while", VsToken::While},
    {L"with", VsToken::With},
};

constexpr const wchar_t* kReservedWords[] = {
    L"abstract", L"boolean",  L"byte",      L"case",      L"catch",  L"char",         L"class",
    L"const",    L"default",  L"do",        L"double",    L"extends", L"final",       L"finally",
    L"float",    L"goto",     L"implements", L"import",   L"instanceof", L"int",      L"interface",
    L"long",     L"native",   L"package",   L"private",   L"protected", L"public",    L"short",
    L"static",   L"super",    L"switch",    L"synchronized", L"this", L"throw",       L"throws",
    L"transient", L"try",     L"void",
};

// Characters that are tokens by themselves but missing from the table, such as parentheses, braces
// and the semicolon, leave readOperator with their own character code.
struct Operator {
    const wchar_t* text;
    int token;
};

// Longest first, so the first match is the longest.
constexpr Operator kOperators[] = {
    {L">>>=", VsToken::ShiftRightZeroAssign},
    {L">>=", VsToken::ShiftRightAssign}, {L"<<=", VsToken::ShiftLeftAssign}, {L">>>", VsToken::ShiftRightZero},
    {L"+=", VsToken::PlusAssign},  {L"-=", VsToken::MinusAssign}, {L"*=", VsToken::MultiplyAssign},
    {L"/=", VsToken::DivideAssign}, {L"%=", VsToken::ModuloAssign}, {L"&=", VsToken::AndAssign},
    {L"^=", VsToken::XorAssign},   {L"|=", VsToken::OrAssign},    {L"||", VsToken::LogicalOr},
    {L"&&", VsToken::LogicalAnd},  {L"==", VsToken::Equal},       {L"!=", VsToken::NotEqual},
    {L"<=", VsToken::LessEqual},   {L">=", VsToken::GreaterEqual}, {L">>", VsToken::ShiftRight},
    {L"<<", VsToken::ShiftLeft},   {L"++", VsToken::Increment},   {L"--", VsToken::Decrement},
    {L"=", VsToken::Assign},       {L",", VsToken::Comma},        {L"?", VsToken::Question},
    {L":", VsToken::Colon},        {L"|", VsToken::BitOr},        {L"^", VsToken::BitXor},
    {L"&", VsToken::BitAnd},       {L"<", VsToken::Less},         {L">", VsToken::Greater},
    {L"+", VsToken::Plus},         {L"-", VsToken::Minus},        {L"*", VsToken::Multiply},
    {L"/", VsToken::Divide},       {L"%", VsToken::Modulo},       {L"!", VsToken::Not},
    {L"~", VsToken::BitNot},       {L".", VsToken::Dot},          {L"[", VsToken::LeftBracket},
    {L"]", VsToken::RightBracket},
};

// word ends in NUL, text does not. A shorter word stops at its NUL: "in" against "int" differs at
// index 2, so nothing past its end is read. A longer word fails the last test.
bool sameWord(const wchar_t* word, const wchar_t* text, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        if (word[i] != text[i]) return false;
    }
    return word[count] == 0;
}

}  // namespace

VsLexer::VsLexer(const wchar_t* source, int32_t length, int32_t maxTokenLength)
    : source_(source), length_(0), maxTokenLength_(maxTokenLength)
{
    if (source_ == nullptr) return;
    // A NUL ends the input wherever it stands.
    int32_t n = 0;
    while ((length < 0 || n < length) && source_[n] != 0) ++n;
    length_ = n;
}

// At the end this returns 0 without advancing, so it can be called again there. A carriage return
// is not counted, which makes "\r\n" one line.
wchar_t VsLexer::input()
{
    if (pos_ >= length_) return 0;
    const wchar_t c = source_[pos_++];
    if (c == L'\n' || c == L'\f') ++line_;
    return c;
}

// Takes back the character input has just returned. Passing another one would put the line counter
// out of step with the position.
void VsLexer::unput(wchar_t c)
{
    if (c == 0) return;  // the end of input was not consumed
    --pos_;
    if (c == L'\n' || c == L'\f') --line_;
}

// Only the upper bound is checked, so ahead must not be negative. The 0 past the end matches no
// character class, which lets callers test without a length check.
wchar_t VsLexer::peek(int32_t ahead) const
{
    return pos_ + ahead < length_ ? source_[pos_ + ahead] : 0;
}

// The first message stays. The return value lets a reader end with "return fail(...)".
int VsLexer::fail(const char* message)
{
    if (fatal_ == nullptr) fatal_ = message;
    return VsToken::EndOfInput;
}

bool VsLexer::copyText(const wchar_t* text, int32_t count, Value& value)
{
    try {
        value.text.reset(new wchar_t[static_cast<size_t>(count) + 1]);
    } catch (const std::bad_alloc&) {
        fail(kOutOfMemory);
        return false;
    }
    for (int32_t i = 0; i < count; ++i) value.text[i] = text[i];
    value.text[count] = 0;
    return true;
}

int VsLexer::next(Value& value)
{
    // The value is reset on each call, so a text nobody has taken over is freed here.
    value.number = 0.0;
    value.text.reset();
    lineBreakBefore_ = false;
    if (fatal_ != nullptr) return VsToken::EndOfInput;
    for (;;) {
        // Set again after each skipped piece, so tokenText starts at the token itself and not at
        // the white space or comment before it.
        tokenStart_ = pos_;
        const wchar_t c = peek();
        if (c == 0) return VsToken::EndOfInput;
        if (isWhitespace(c)) {
            // A form feed raises the line counter in input but does not count as a line break
            // before the token.
            if (c == L'\n' || c == L'\r') lineBreakBefore_ = true;
            input();
            continue;
        }
        if (c == L'/' && peek(1) == L'*') {
            skipBlockComment();
            continue;
        }
        if (c == L'/' && peek(1) == L'/') {
            skipLineComment();
            lineBreakBefore_ = true;
            continue;
        }
        if (c == L'"' || c == L'\'') {
            input();
            return readString(c, value);
        }
        // ".5" is a number, while a dot without a digit after it goes on to readOperator.
        if (isDigit(c) || (c == L'.' && isDigit(peek(1)))) return readNumber(value);
        if (isLetter(c)) return readWord(value);
        return readOperator();
    }
}

void VsLexer::skipBlockComment()
{
    input();
    input();
    for (;;) {
        wchar_t c = input();
        if (c == 0) return;
        if (c == L'\n' || c == L'\r') lineBreakBefore_ = true;
        if (c != L'*') continue;
        c = input();
        if (c == L'/' || c == 0) return;
        unput(c);  // "**/" ends the comment
    }
}

void VsLexer::skipLineComment()
{
    for (;;) {
        const wchar_t c = input();
        if (c == 0 || c == L'\n' || c == L'\r') return;
    }
}

// Starts after the opening quote and decodes escapes as it reads. Line breaks are kept in the
// text, and the end of input closes the string just as the quote does.
int VsLexer::readString(wchar_t quote, Value& value)
{
    std::vector<wchar_t> text;
    try {
        text.reserve(16);
        for (;;) {
            wchar_t c = input();
            if (c == 0 || c == quote) break;
            if (c != L'\\') {
                text.push_back(c);
                continue;
            }
            c = input();
            if (c == 0) {
                text.push_back(0);
                break;
            }
            switch (c) {
            case L'"': case L'\'': case L'\\': text.push_back(c); break;
            case L'b': text.push_back(8); break;
            case L'f': text.push_back(12); break;
            case L'n': text.push_back(10); break;
            case L'r': text.push_back(13); break;
            case L't': text.push_back(9); break;
            // One or two hex digits: \x41 gives 4 * 16 + 1 = 65, while in \x4g the code is 4 and
            // the "g" is put back as ordinary text.
            case L'x': {
                const wchar_t first = input();
                if (!isHex(first)) {
                    // The character after "x" is taken as it stands; at the end of input the string ends.
                    if (first == 0) goto done;
                    text.push_back(first);
                    break;
                }
                int code = hexDigitValue(first);
                const wchar_t second = input();
                if (isHex(second)) {
                    code = code * 16 + hexDigitValue(second);
                } else {
                    unput(second);
                }
                text.push_back(static_cast<wchar_t>(code));
                break;
            }
            case L'u': {
                int code = 0;
                // Up to four hex digits are taken. Fewer end the escape early, and with none the
                // character stored is 0.
                for (int i = 0; i < 4; ++i) {
                    const wchar_t digit = input();
                    if (!isHex(digit)) {
                        unput(digit);
                        break;
                    }
                    code = code * 16 + hexDigitValue(digit);
                }
                text.push_back(static_cast<wchar_t>(code));
                break;
            }
            default:
                if (isOctal(c)) {
                    const int first = c - L'0';
                    int code = first;
                    const wchar_t second = input();
                    if (isOctal(second)) {
                        code = code * 8 + (second - L'0');
                        const wchar_t third = input();
                        // A third digit counts only after a first digit of 0 to 3, which keeps the
                        // code within 255: \101 gives 65 and \377 gives 255, but \477 gives 39
                        // followed by the text "7".
                        if (first <= 3 && isOctal(third)) {
                            code = code * 8 + (third - L'0');
                        } else {
                            unput(third);
                        }
                    } else {
                        unput(second);
                    }
                    text.push_back(static_cast<wchar_t>(code));
                } else {
                    // An unknown escape keeps its backslash; the character is read again as it stands.
                    text.push_back(L'\\');
                    unput(c);
                }
                break;
            }
        }
    done:
        text.push_back(0);
    } catch (const std::bad_alloc&) {
        return fail(kOutOfMemory);
    }
    // The vector's size includes the closing NUL, which copyText adds by itself.
    if (!copyText(text.data(), static_cast<int32_t>(text.size()) - 1, value)) return VsToken::EndOfInput;
    return VsToken::String;
}

// Tries hexadecimal first, then measures an octal and a decimal match from the same start and
// takes the longer. The position moves only once the length is accepted.
int VsLexer::readNumber(Value& value)
{
    const int32_t start = pos_;
    // A hex digit must follow the "x"; otherwise "0x" reads as the number 0 and the word "x".
    if (source_[start] == L'0' && (peek(1) == L'x' || peek(1) == L'X') && isHex(peek(2))) {
        int32_t end = start + 2;
        while (end < length_ && isHex(source_[end])) ++end;
        if (end - start > maxTokenLength_) return fail(kBufferOverflow);
        // Read as an unsigned 32-bit value (too large saturates) whose bits are then a signed integer.
        uint64_t bits = 0;
        for (int32_t i = start + 2; i < end; ++i) {
            bits = bits * 16 + static_cast<uint64_t>(hexDigitValue(source_[i]));
            // Clamping in each round keeps the sum far below 64 bits however many digits follow.
            // 0xFFFFFFFF ends as -1 and 0x80000000 as -2147483648.
            if (bits > 0xFFFFFFFFu) bits = 0xFFFFFFFFu;
        }
        while (pos_ < end) input();
        value.number = static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(bits)));
        return VsToken::Number;
    }

    int32_t octalEnd = start;
    if (source_[start] == L'0') {
        octalEnd = start + 1;
        while (octalEnd < length_ && isOctal(source_[octalEnd])) ++octalEnd;
    }
    // With "017" both matches have three characters and the result is octal 15. With "089" the
    // octal match stops after the 0, so the decimal 89 wins, as 17.5 does for "017.5".
    int32_t end = start;
    while (end < length_ && isDigit(source_[end])) ++end;
    if (end < length_ && source_[end] == L'.') {
        ++end;
        while (end < length_ && isDigit(source_[end])) ++end;
    }
    if (end < length_ && (source_[end] == L'e' || source_[end] == L'E')) {
        int32_t exponent = end + 1;
        if (exponent < length_ && (source_[exponent] == L'+' || source_[exponent] == L'-')) ++exponent;
        // An exponent needs at least one digit. Without it "1e+" is the number 1, the word "e" and
        // a plus.
        if (exponent < length_ && isDigit(source_[exponent])) {
            while (exponent < length_ && isDigit(source_[exponent])) ++exponent;
            end = exponent;
        }
    }

    // Of two matches of the same length the octal rule, listed first, wins.
    if (octalEnd >= end) {
        if (octalEnd - start > maxTokenLength_) return fail(kBufferOverflow);
        int64_t number = 0;
        for (int32_t i = start + 1; i < octalEnd; ++i) {
            number = number * 8 + (source_[i] - L'0');
            if (number > INT32_MAX) number = INT32_MAX;
        }
        while (pos_ < octalEnd) input();
        value.number = static_cast<double>(number);
        return VsToken::Number;
    }

    if (end - start > maxTokenLength_) return fail(kBufferOverflow);
    std::string narrow;
    try {
        narrow.reserve(static_cast<size_t>(end - start));
        for (int32_t i = start; i < end; ++i) narrow.push_back(static_cast<char>(source_[i]));
    } catch (const std::bad_alloc&) {
        return fail(kOutOfMemory);
    }
    {
        // strtod takes its decimal separator from the current locale: where that is a comma, "1.5"
        // would stop at 1. The guard's scope covers just this call.
        GNumericLocaleGuard cLocale;
        value.number = std::strtod(narrow.c_str(), nullptr);
    }
    while (pos_ < end) input();
    return VsToken::Number;
}

int VsLexer::readWord(Value& value)
{
    const int32_t start = pos_;
    int32_t end = start;
    while (end < length_ && (isLetter(source_[end]) || isDigit(source_[end]))) ++end;
    if (end - start > maxTokenLength_) return fail(kBufferOverflow);
    pos_ = end;  // letters and digits hold no line breaks
    const wchar_t* word = source_ + start;
    const int32_t count = end - start;

    // Only these two spellings count, so "True" is an ordinary identifier.
    if (sameWord(L"true", word, count) || sameWord(L"TRUE", word, count)) {
        value.number = 1.0;
        return VsToken::Number;
    }
    if (sameWord(L"false", word, count) || sameWord(L"FALSE", word, count)) {
        value.number = 0.0;
        return VsToken::Number;
    }
    for (const Word& keyword : kKeywords) {
        if (sameWord(keyword.text, word, count)) return keyword.token;
    }
    for (const wchar_t* reserved : kReservedWords) {
        if (sameWord(reserved, word, count)) return VsToken::Reserved;
    }
    // Of the words, only an identifier carries text; keywords and reserved words are known by
    // their token alone.
    if (!copyText(word, count, value)) return VsToken::EndOfInput;
    return VsToken::Identifier;
}

int VsLexer::readOperator()
{
    for (const Operator& op : kOperators) {
        // peek gives 0 past the end, so an operator cut off by the end of the input fails here and
        // a shorter one further down can still match.
        int32_t n = 0;
        while (op.text[n] != 0 && peek(n) == op.text[n]) ++n;
        if (op.text[n] == 0) {
            pos_ += n;  // operators hold no line breaks
            return op.token;
        }
    }
    const wchar_t c = input();
    if (c == 0) return fail(kNoAction);
    // A code from 256 up could pass for a token code (a number or identifier without its value, or the
    // parser's own error token): such a character is a token that no rule accepts.
    if (c < 0 || c > 255) return VsToken::Reserved;
    return static_cast<int>(c);
}
