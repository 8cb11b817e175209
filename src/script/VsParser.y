%{
// The script grammar. Actions build the statement and expression trees of VsStatement.h, VsOperators.h
// and VsCalls.h; every value the parser drops on an error is freed by its destructor below.

#include <cstring>
#include <memory>

#include "script/VsCalls.h"
#include "script/VsCompileSession.h"
#include "script/VsFunctionDef.h"
#include "script/VsFunctionTable.h"
#include "script/VsOperators.h"
#include "script/VsProgram.h"
#include "script/VsStatement.h"
#include "script/VsTokens.h"
%}

%define api.pure full
%define api.prefix {vs}
%define parse.error custom
%parse-param {VsCompileSession& session}
%lex-param {VsCompileSession& session}

%union {
    double number;
    wchar_t* text;
    VsExpr* expr;
    VsStatement* statement;
    VsStatementList* list;
    VsExprList* arguments;
}

%{
namespace {

int vslex(VSSTYPE* value, VsCompileSession& session) {
    VsLexer::Value token;
    int code;
    bool lineBreak;
    if (session.held.code >= 0) {
        code = session.held.code;
        token = std::move(session.held.value);
        lineBreak = session.held.lineBreakBefore;
        session.held.code = -1;
    } else {
        code = session.lexer.next(token);
        if (code == 0 && session.lexer.fatalError() != nullptr && !session.scannerFailed) {
            // The scanner's fatal condition fails this compilation only.
            GString message;
            for (const char* c = session.lexer.fatalError(); *c != '\0'; ++c)
                message.appendChar(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
            scriptParseError(session, message.text());
            session.scannerFailed = true;
        }
        lineBreak = session.lexer.lineBreakBefore();
        // After a line break "++" and "--" begin the next operand; they never end the line before.
        if (lineBreak && code == INCREMENT) code = INCREMENT_AFTER_BREAK;
        if (lineBreak && code == DECREMENT) code = DECREMENT_AFTER_BREAK;
        // return, break and continue end at a line break, a '}' or the end of the source.
        const bool jump = session.lastToken == RETURN || session.lastToken == BREAK || session.lastToken == CONTINUE;
        if (jump && code != ';' && (lineBreak || code == '}' || code == 0)) {
            session.held.code = code;
            session.held.value = std::move(token);
            session.held.lineBreakBefore = lineBreak;
            code = ';';
            lineBreak = false;
        }
    }
    session.lastToken = code;
    session.lineBreakBeforeLastToken = lineBreak;
    if (code == VsToken::Number) value->number = token.number;
    else if (code == VsToken::String || code == VsToken::Identifier) value->text = token.text.release();
    return code;
}

void vserror(VsCompileSession& session, const char* message) {
    if (session.scannerFailed) return;
    const wchar_t* text = std::strcmp(message, "memory exhausted") == 0 ? L"parser stack overflow"
                                                                      : L"parse error";
    scriptParseError(session, text);
}

// Whether the syntax error a statement's error rule took stands for an inserted semicolon.
bool takeInsertedSemicolon(VsCompileSession& session) {
    const bool inserted = session.semicolonInserted;
    session.semicolonInserted = false;
    return inserted;
}

// Frees an expression that nothing holds yet (a new expression counts 0).
void discard(VsExpr* expr) {
    if (expr == nullptr) return;
    expr->addRef();
    expr->release();
}

void discardStatement(VsStatement* statement) {
    if (statement == nullptr) return;
    statement->adoptIntoList();
    statement->dropFromList();
}

VsStatementList* listOf(VsStatement* statement) {
    auto* list = new VsStatementList;
    list->append(statement);
    return list;
}

// A new expression list holding the expression.
VsExprList* argumentsOf(VsExpr* expr) {
    auto* list = new VsExprList;
    list->append(expr);
    return list;
}

// "Math" names no variable: a null object stands for it in member and method nodes.
VsExpr* identifier(VsCompileSession& session, wchar_t* name) {
    std::unique_ptr<wchar_t[]> owned(name);
    if (std::wcscmp(name, L"Math") == 0) return nullptr;
    return session.currentFunction->resolveName(name);
}

VsExpr* call(VsCompileSession& session, wchar_t* name, VsExprList* arguments) {
    std::unique_ptr<wchar_t[]> ownedName(name);
    std::unique_ptr<VsExprList> ownedArguments(arguments);
    if (VsFunctionDef* function = session.program.findFunction(name))
        return new VsFunctionCall(function, arguments);
    auto* byName = new VsFunctionCallByName(name, arguments);
    session.program.functionTable().addPendingCall(byName);
    return byName;
}

VsExpr* compoundAssign(VsExpr* target, VsExpr* value, int code) {
    return new VsAssign(target, new VsArith(target, value, code));
}

VsExpr* declarator(VsCompileSession& session, wchar_t* name, VsExpr* value) {
    std::unique_ptr<wchar_t[]> owned(name);
    return new VsAssign(session.currentFunction->declareLocal(name), value);
}

void appendDeclarator(VsStatementList*& list, VsExpr* declaration) {
    if (list == nullptr) list = new VsStatementList;
    list->append(declaration);
}

}  // namespace
%}

%token <number> NUMBER 258
%token <text> STRING 259 IDENTIFIER 260
%token ASSIGN 261 FUNCTION 262 IF 263 ELSE 264 FOR 265 IN 266 WHILE 267 WITH 268 BREAK 269
%token CONTINUE 270 RETURN 271 NEW 272 VAR 273 NULL_LITERAL 274 COMMA 275
%token PLUS_ASSIGN 276 MINUS_ASSIGN 277 MULTIPLY_ASSIGN 278 DIVIDE_ASSIGN 279 MODULO_ASSIGN 280
%token SHIFT_RIGHT_ASSIGN 281 SHIFT_LEFT_ASSIGN 282 SHIFT_RIGHT_ZERO_ASSIGN 283 AND_ASSIGN 284
%token XOR_ASSIGN 285 OR_ASSIGN 286
%token QUESTION 287 COLON 288 LOGICAL_OR 289 LOGICAL_AND 290 BIT_OR 291 BIT_XOR 292 BIT_AND 293
%token EQUAL 294 NOT_EQUAL 295 LESS 296 LESS_EQUAL 297 GREATER_EQUAL 298 GREATER 299
%token SHIFT_RIGHT 300 SHIFT_LEFT 301 SHIFT_RIGHT_ZERO 302 PLUS 303 MINUS 304 MULTIPLY 305 DIVIDE 306
%token MODULO 307 NOT 308 UNARY_MINUS 309 BIT_NOT 310 INCREMENT 311 DECREMENT 312 DOT 313
%token LEFT_BRACKET 314 RIGHT_BRACKET 315 RESERVED 666
%token INCREMENT_AFTER_BREAK 316 DECREMENT_AFTER_BREAK 317

%type <expr> expression optional_expression e target declarator
%type <statement> statement
%type <list> body statements declarators
%type <arguments> arguments

%destructor { delete[] $$; } <text>
%destructor { discard($$); } <expr>
%destructor { discardStatement($$); } <statement>
%destructor { delete $$; } <list> <arguments>

/* An else belongs to the nearest if. Only a target stands before an assignment, so 'a = b = c' groups
   from the right by the grammar itself; the assignments' level ends their right operand. */
%precedence LOWER_THAN_ELSE
%precedence ELSE
%precedence ASSIGN PLUS_ASSIGN MINUS_ASSIGN MULTIPLY_ASSIGN DIVIDE_ASSIGN MODULO_ASSIGN SHIFT_RIGHT_ASSIGN SHIFT_LEFT_ASSIGN SHIFT_RIGHT_ZERO_ASSIGN AND_ASSIGN XOR_ASSIGN OR_ASSIGN
%left QUESTION COLON
%left LOGICAL_OR
%left LOGICAL_AND
%left BIT_OR
%left BIT_XOR
%left BIT_AND
%left EQUAL NOT_EQUAL
%left LESS LESS_EQUAL GREATER_EQUAL GREATER
%left SHIFT_RIGHT SHIFT_LEFT SHIFT_RIGHT_ZERO
%left PLUS MINUS
%left MULTIPLY DIVIDE MODULO
%right UNARY_MINUS NOT BIT_NOT INCREMENT DECREMENT INCREMENT_AFTER_BREAK DECREMENT_AFTER_BREAK
%precedence DOT LEFT_BRACKET

%%

program
    : %empty
    | functions
    ;

functions
    : function
    | functions function
    ;

function
    : function_name '(' parameters ')' body
        {
            session.currentFunction->setBody($5);
            session.currentFunction = nullptr;
        }
    ;

function_name
    : FUNCTION IDENTIFIER
        {
            std::unique_ptr<wchar_t[]> name($2);
            session.currentFunction = session.program.defineFunction(name.get());
        }
    ;

parameters
    : %empty
    | IDENTIFIER { session.currentFunction->addParameter($1); delete[] $1; }
    | parameters COMMA IDENTIFIER { session.currentFunction->addParameter($3); delete[] $3; }
    ;

body
    : '{' statements '}' { $$ = $2; }
    | '{' '}' { $$ = new VsStatementList; }
    | statement { $$ = listOf($1); }
    ;

statements
    : statement { $$ = listOf($1); }
    | statements statement { $$ = $1; $$->append($2); }
    ;

statement
    : IF '(' expression ')' body %prec LOWER_THAN_ELSE { $$ = new VsIf($3, $5, nullptr); }
    | IF '(' expression ')' body ELSE body { $$ = new VsIf($3, $5, $7); }
    | FOR '(' optional_expression ';' optional_expression ';' optional_expression ')' body
        { $$ = new VsFor($3, $5, $7, $9); }
    | FOR '(' VAR declarators ';' optional_expression ';' optional_expression ')' body
        { $$ = new VsFor(new VsVarStatementExpr($4), $6, $8, $10); }
    | FOR '(' IDENTIFIER IN e ')' body
        {
            VsExpr* variable = identifier(session, $3);
            $$ = new VsForIn(variable, $5, $7);
            scriptParseError(session, L"<for..in> statement not implemented");
        }
    | WHILE '(' expression ')' body { $$ = new VsWhile($3, $5); }
    | WITH '(' e ')' body
        {
            $$ = new VsWith($3, $5);
            scriptParseError(session, L"<with> statement not implemented");
        }
    | expression ';' { $$ = $1; }
    | expression error
        {
            if (!takeInsertedSemicolon(session)) { discard($1); YYABORT; }
            yyerrok;
            $$ = $1;
        }
    | RETURN expression ';' { $$ = new VsReturn($2); }
    | RETURN expression error
        {
            if (!takeInsertedSemicolon(session)) { discard($2); YYABORT; }
            yyerrok;
            $$ = new VsReturn($2);
        }
    | RETURN ';' { $$ = new VsReturn(nullptr); }
    | BREAK ';' { $$ = new VsBreak; }
    | CONTINUE ';' { $$ = new VsContinue; }
    | VAR declarators ';' { $$ = new VsVarStatement($2); }
    | VAR declarators error
        {
            if (!takeInsertedSemicolon(session)) { delete $2; YYABORT; }
            yyerrok;
            $$ = new VsVarStatement($2);
        }
    | ';' { $$ = nullptr; }
    ;

declarators
    : %empty { $$ = nullptr; }
    | declarator { $$ = nullptr; appendDeclarator($$, $1); }
    | declarators COMMA declarator { $$ = $1; appendDeclarator($$, $3); }
    ;

declarator
    : IDENTIFIER { $$ = declarator(session, $1, nullptr); }
    | IDENTIFIER ASSIGN e { $$ = declarator(session, $1, $3); }
    ;

optional_expression
    : %empty { $$ = nullptr; }
    | expression
    ;

expression
    : e
    | e COMMA expression { $$ = new VsComma($1, $3); }
    ;

e
    : '(' expression ')' { $$ = $2; }
    | MINUS e %prec UNARY_MINUS { $$ = new VsUArithOp($2, VsToken::Minus); }
    | NOT e { $$ = new VsULogicOp($2, VsToken::Not); }
    | BIT_NOT e { $$ = new VsUArithOp($2, VsToken::BitNot); }
    | INCREMENT e { $$ = new VsIncDec($2, true, true); }
    | DECREMENT e { $$ = new VsIncDec($2, false, true); }
    | INCREMENT_AFTER_BREAK e { $$ = new VsIncDec($2, true, true); }
    | DECREMENT_AFTER_BREAK e { $$ = new VsIncDec($2, false, true); }
    | e INCREMENT { $$ = new VsIncDec($1, true, false); }
    | e DECREMENT { $$ = new VsIncDec($1, false, false); }
    | target ASSIGN e { $$ = new VsAssign($1, $3); }
    | target PLUS_ASSIGN e { $$ = compoundAssign($1, $3, VsToken::Plus); }
    | target MINUS_ASSIGN e { $$ = compoundAssign($1, $3, VsToken::Minus); }
    | target MULTIPLY_ASSIGN e { $$ = compoundAssign($1, $3, VsToken::Multiply); }
    | target DIVIDE_ASSIGN e { $$ = compoundAssign($1, $3, VsToken::Divide); }
    | target MODULO_ASSIGN e { $$ = compoundAssign($1, $3, VsToken::Modulo); }
    | target AND_ASSIGN e { $$ = compoundAssign($1, $3, VsToken::BitAnd); }
    | target OR_ASSIGN e { $$ = compoundAssign($1, $3, VsToken::BitOr); }
    | target XOR_ASSIGN e { $$ = compoundAssign($1, $3, VsToken::BitXor); }
    | target SHIFT_LEFT_ASSIGN e { $$ = compoundAssign($1, $3, VsToken::ShiftLeft); }
    | target SHIFT_RIGHT_ASSIGN e { $$ = compoundAssign($1, $3, VsToken::ShiftRight); }
    | target SHIFT_RIGHT_ZERO_ASSIGN e { $$ = compoundAssign($1, $3, VsToken::ShiftRightZero); }
    | e QUESTION e COLON e { $$ = new VsCondExpr($1, $3, $5); }
    | e LOGICAL_OR e { $$ = new VsLogicOp($1, $3, VsToken::LogicalOr); }
    | e LOGICAL_AND e { $$ = new VsLogicOp($1, $3, VsToken::LogicalAnd); }
    | e BIT_OR e { $$ = new VsArith($1, $3, VsToken::BitOr); }
    | e BIT_XOR e { $$ = new VsArith($1, $3, VsToken::BitXor); }
    | e BIT_AND e { $$ = new VsArith($1, $3, VsToken::BitAnd); }
    | e EQUAL e { $$ = new VsLogicOp($1, $3, VsToken::Equal); }
    | e NOT_EQUAL e { $$ = new VsLogicOp($1, $3, VsToken::NotEqual); }
    | e LESS e { $$ = new VsLogicOp($1, $3, VsToken::Less); }
    | e LESS_EQUAL e { $$ = new VsLogicOp($1, $3, VsToken::LessEqual); }
    | e GREATER_EQUAL e { $$ = new VsLogicOp($1, $3, VsToken::GreaterEqual); }
    | e GREATER e { $$ = new VsLogicOp($1, $3, VsToken::Greater); }
    | e SHIFT_LEFT e { $$ = new VsArith($1, $3, VsToken::ShiftLeft); }
    | e SHIFT_RIGHT e { $$ = new VsArith($1, $3, VsToken::ShiftRight); }
    | e SHIFT_RIGHT_ZERO e { $$ = new VsArith($1, $3, VsToken::ShiftRightZero); }
    | e PLUS e { $$ = new VsArith($1, $3, VsToken::Plus); }
    | e MINUS e { $$ = new VsArith($1, $3, VsToken::Minus); }
    | e MULTIPLY e { $$ = new VsArith($1, $3, VsToken::Multiply); }
    | e DIVIDE e { $$ = new VsArith($1, $3, VsToken::Divide); }
    | e MODULO e { $$ = new VsArith($1, $3, VsToken::Modulo); }
    | STRING { $$ = new VsConstant(std::unique_ptr<wchar_t[]>($1)); }
    | NUMBER { $$ = new VsConstant($1); }
    | NULL_LITERAL { $$ = new VsConstant; }
    | IDENTIFIER '(' arguments ')' { $$ = call(session, $1, $3); }
    | e DOT IDENTIFIER '(' arguments ')'
        {
            std::unique_ptr<wchar_t[]> name($3);
            std::unique_ptr<VsExprList> arguments($5);
            $$ = new VsMethodCall($1, name.get(), arguments.get(), session.program.reporter(),
                                  session.program.nameTable());
        }
    | NEW IDENTIFIER '(' arguments ')'
        {
            std::unique_ptr<wchar_t[]> name($2);
            std::unique_ptr<VsExprList> arguments($4);
            $$ = new VsNewCall(name.get(), arguments.get(), VsNewCall::typeIdForName(name.get()));
        }
    | NEW IDENTIFIER
        {
            std::unique_ptr<wchar_t[]> name($2);
            $$ = new VsNewCall(name.get(), nullptr, VsNewCall::typeIdForName(name.get()));
        }
    | target
    ;

target
    : e DOT IDENTIFIER
        {
            std::unique_ptr<wchar_t[]> name($3);
            $$ = new VsMemberAccess($1, name.get(), session.program.reporter(), session.program.nameTable());
        }
    | e LEFT_BRACKET expression RIGHT_BRACKET { $$ = new VsArrayVar($1, $3); }
    | IDENTIFIER { $$ = identifier(session, $1); }
    ;

arguments
    : %empty { $$ = new VsExprList; }
    | e { $$ = argumentsOf($1); }
    | arguments COMMA e { $$ = $1; $$->append($3); }
    ;

%%

// A statement may end where the parser stopped: at a token after a line break, at a '}' or at the end of
// the source, when a semicolon is what the parser could take there. The error is then left to the
// statement's error rule; anything else is a parse error now.
static int yyreport_syntax_error(const yypcontext_t* context, VsCompileSession& session) {
    if (session.scannerFailed) return 0;
    const yysymbol_kind_t offending = yypcontext_token(context);
    if (session.lineBreakBeforeLastToken || offending == YYSYMBOL_YYEOF || offending == YYTRANSLATE(int{'}'})) {
        yysymbol_kind_t expected[YYNTOKENS];
        const int count = yypcontext_expected_tokens(context, expected, YYNTOKENS);
        for (int i = 0; i < count; ++i) {
            if (expected[i] == YYTRANSLATE(int{';'})) {
                session.semicolonInserted = true;
                return 0;
            }
        }
    }
    scriptParseError(session, L"parse error");
    return 0;
}

int vsParse(VsCompileSession& session) {
    const int result = vsparse(session);
    if (session.semicolonInserted) {
        // No statement took the semicolon: the error stands where the parser stopped.
        session.semicolonInserted = false;
        scriptParseError(session, L"parse error");
    }
    return result;
}
