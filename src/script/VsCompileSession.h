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
};

// Runs the parser over the session's tokens; the result is the parser's (0 when the source was accepted).
int vsParse(VsCompileSession& session);

// Counts one compile error and reports it with the line and the source text around the read position.
void scriptParseError(VsCompileSession& session, const wchar_t* message);
