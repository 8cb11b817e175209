#pragma once

// The state of one compilation: the lexer over the source, the program and function being built and the
// error count. The parser and every compile error go through it.

#include <cstdint>

#include "script/VsLexer.h"

class VsFunctionDef;
class VsProgram;

struct VsCompileSession {
    VsCompileSession(VsProgram& program, const wchar_t* source, int32_t length,
                     int32_t maxTokenLength = VsLexer::kDefaultMaxTokenLength)
        : program(program), lexer(source, length, maxTokenLength) {}

    VsProgram& program;
    VsLexer lexer;
    VsFunctionDef* currentFunction = nullptr;
    int32_t errorCount = 0;
    // Set once a scanner failure has been reported; the parser's own error at that point is left out.
    bool scannerFailed = false;

    // The parser's view of the token stream: the last token it was handed and whether a line break stood
    // before it, and a token held back behind a semicolon the parser inserts.
    int lastToken = 0;
    bool lineBreakBeforeLastToken = false;
    struct HeldToken {
        int code = -1;
        VsLexer::Value value;
        bool lineBreakBefore = false;
    } held;
    // A syntax error at a token where a semicolon may end the statement; the statement's error rule takes
    // it as that semicolon, and an error that no such rule takes is reported when the parse ends.
    bool semicolonInserted = false;
};

// Runs the parser over the session's tokens; the result is the parser's (0 when the source was accepted).
int vsParse(VsCompileSession& session);

// Counts one compile error and reports it with the line and the source text around the read position.
void scriptParseError(VsCompileSession& session, const wchar_t* message);
