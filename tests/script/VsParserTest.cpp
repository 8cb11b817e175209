/*
 * Compiles small script sources and checks what comes out: the success flag, the reporter's
 * messages and the expression trees. Compiled ties a reporter to a program, runs the compile in
 * its constructor and leaves both open for inspection; treeOf() and statementsOf() pick statements
 * out of function f, and show() turns a tree into a prefix text that a table row can spell out.
 * Tests about variables, cloning, sessions and random input set up the program by hand instead.
 * The reporter has to be set before the compile, since messages arrive while the source is parsed.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "script/VsCalls.h"
#include "script/VsCompileSession.h"
#include "script/VsFunctionDef.h"
#include "script/VsFunctionTable.h"
#include "script/VsOperators.h"
#include "script/VsProgram.h"
#include "script/VsStatement.h"
#include "support/RecordingReporter.h"

namespace {

using testsupport::RecordingReporter;

// A program variable standing for a field of the Script node.
class FieldVariable : public VsVar {
public:
    // Leaves the value as it is, since these tests compile scripts and do not run them. show() has
    // no case for this class, so a use of the variable prints as "?".
    void evaluate(VsValue&, VsContext&) override {}
};

// Cuts each wide character to a char, so text outside ASCII does not survive; that is enough for
// the names compared here and for failure messages.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The tree of an expression as a prefix text: (op left right), names of variables by slot.
std::string show(const VsExpr* expr) {
    // A null object is how the tree marks Math: Math.PI prints as (. Math PI). Callers that cast a
    // statement to VsExpr get the same word when the cast fails, so an unexpected "Math" can also
    // mean a statement that is no expression.
    if (expr == nullptr) return "Math";
    if (auto* c = dynamic_cast<const VsConstant*>(expr)) {
        const VsValue& value = c->value();
        switch (value.tag()) {
        case VsTag::Undefined: return "undefined";
        // The fraction is dropped, so 2.5 would print as 2. true and false arrive here too, as 1
        // and 0.
        case VsTag::Number: return std::to_string(static_cast<int>(value.number()));
        case VsTag::ConstantString: return "'" + narrow(value.constantString()) + "'";
        default: return "?";
        }
    }
    // Slots tell two variables of the same name apart: in 'var q = q' within g below, the target
    // is $4 and the value $3.
    if (auto* v = dynamic_cast<const VsArgOrLocal*>(expr)) return "$" + std::to_string(v->slot());
    if (auto* a = dynamic_cast<const VsAssign*>(expr))
        return "(= " + show(a->target()) + " " + show(a->value()) + ")";
    // The operator prints as its numeric code. Minus has 304 in both its forms, so the number of
    // operands tells them apart: a - b is (304 $0 $1) and -a is (304 $0).
    if (auto* b = dynamic_cast<const VsBinaryExpr*>(expr))
        return "(" + std::to_string(b->code()) + " " + show(b->left()) + " " + show(b->right()) + ")";
    if (auto* u = dynamic_cast<const VsUnaryExpr*>(expr))
        return "(" + std::to_string(u->code()) + " " + show(u->operand()) + ")";
    if (auto* q = dynamic_cast<const VsCondExpr*>(expr))
        return "(? " + show(q->condition()) + " " + show(q->thenExpr()) + " " + show(q->elseExpr()) + ")";
    if (auto* c = dynamic_cast<const VsComma*>(expr)) return "(, " + show(c->left()) + " " + show(c->right()) + ")";
    if (auto* i = dynamic_cast<const VsIncDec*>(expr))
        return std::string(i->isPrefix() ? "(pre" : "(post") + (i->isIncrement() ? "++ " : "-- ") +
               show(i->operand()) + ")";
    if (auto* m = dynamic_cast<const VsMemberAccess*>(expr)) return "(. " + show(m->object()) + " " + narrow(m->name().text()) + ")";
    if (auto* e = dynamic_cast<const VsArrayVar*>(expr)) return "([] " + show(e->array()) + " " + show(e->index()) + ")";
    // Prints the number of arguments, not their trees: Math.max(1, 2) becomes (call Math.max 2).
    if (auto* m = dynamic_cast<const VsMethodCall*>(expr))
        return "(call " + show(m->object()) + "." + narrow(m->name().text()) + " " +
               std::to_string(m->arguments().count()) + ")";
    // After the # comes the type id found for the name. Case matters in the lookup: SFVec3f gives
    // 18, while sfvec3f gives 0 and still compiles.
    if (auto* n = dynamic_cast<const VsNewCall*>(expr))
        return "(new " + narrow(n->typeName().text()) + "#" + std::to_string(n->typeId()) + " " +
               std::to_string(n->arguments().count()) + ")";
    // A call parsed before its function was defined. Neither form of function call prints its
    // arguments, so later(1) is just (byname later).
    if (auto* f = dynamic_cast<const VsFunctionCallByName*>(expr)) return "(byname " + narrow(f->name().text()) + ")";
    if (auto* f = dynamic_cast<const VsFunctionCall*>(expr))
        return "(call " + narrow(f->function()->getName().text()) + ")";
    return "?";
}

struct Compiled {
    // Declared before the program so that it is destroyed after it: the program is handed a plain
    // pointer to it.
    RecordingReporter reporter;
    VsProgram program{nullptr};
    bool ok = false;

    // echo: the reporter echoes errors as status while the source compiles.
    explicit Compiled(const std::wstring& source, const wchar_t* name = L"Clock", bool echo = false) {
        // Has to come before compile(), because the warnings about Math are issued during the
        // parse.
        reporter.setEchoErrorsAsStatus(echo);
        program.setReporter(&reporter);
        ok = program.compile(source.c_str(), static_cast<int32_t>(source.size()), name);
    }
    // Returns the first record of whatever kind, or an empty text if nothing was reported. A
    // record does not imply failure: a second definition of a function is reported while ok stays
    // true.
    std::wstring firstError() const {
        auto records = reporter.records();
        return records.empty() ? L"" : records.front().text;
    }
    const VsStatement* statement(int32_t i, const wchar_t* function = L"f") const {
        // Precondition: the function exists and its body was completed. A function cut short by a
        // parse error is found, but its body is null.
        return program.findFunction(function)->getBody()->at(i);
    }
};

// The tree of the single expression statement of 'function f() { <source>; }'.
std::string treeOf(const std::wstring& expression) {
    // The closing semicolon is added here, so rows leave it out. f has no parameters, so
    // undeclared names take slots as they appear: in a = b = c, a is $0, b is $1 and c is $2.
    Compiled c(L"function f() { " + expression + L"; }");
    EXPECT_TRUE(c.ok) << narrow(c.firstError());
    // EXPECT_TRUE lets the function go on, so a failed compile has to leave here before
    // statement(0) reaches for a body that may be missing.
    if (!c.ok) return "";
    return show(dynamic_cast<const VsExpr*>(c.statement(0)));
}

// The accepted rows show that an empty source is valid and that a function body may be one
// statement without braces. The refused ones mark limits of the grammar: no statements outside
// functions, no unary plus, no assignment to a parenthesised name, no switch. for..in and with
// have messages of their own instead of the general parse error.
TEST(VsParser, CompileResultsAndMessages) {
    struct Case {
        const wchar_t* source;
        bool ok;
        const wchar_t* message;  // contained in the first error
    } cases[] = {
        {L"", true, L""},
        {L"  // only a comment\n", true, L""},
        {L"function f() x = 1;", true, L""},
        {L"function f(a, b) { if (a) b = 1; else if (b) ; else { return; } while (a) a--; "
         L"for (var i = 0, j; i < 3; i++) continue; for (;;) break; var ; return a, b; }",
         true, L""},
        {L"function f() { { } }", false, L"parse error"},
        {L"function f() { x = 1 ) }", false, L"parse error"},
        {L"function f() { (a) = 1; }", false, L"parse error"},
        {L"function f() { 1 = a; }", false, L"parse error"},
        {L"function f() { f(1)(2); }", false, L"parse error"},
        {L"function f() { this; }", false, L"parse error"},
        {L"function f() { switch (a) { } }", false, L"parse error"},
        {L"function f() { x = +1; }", false, L"parse error"},
        {L"x = 1;", false, L"parse error"},
        {L"function f() { for (x in y) ; }", false, L"<for..in> statement not implemented"},
        {L"function f() { with (o) ; }", false, L"<with> statement not implemented"},
    };
    for (const Case& test : cases) {
        Compiled c(test.source);
        EXPECT_EQ(c.ok, test.ok) << narrow(test.source);
        // Searching for a fragment keeps the node name, line number and quoted text out of the
        // table; the next test covers the full format.
        EXPECT_NE(c.firstError().find(test.message), std::wstring::npos) << narrow(test.source);
    }
}

TEST(VsParser, ErrorNamesTheLineAndQuotesItsText) {
    Compiled c(L"function f() {\n\ty = 2;\n  x = 1 ) }\n");
    // Comes after the compile in the constructor, so the message already recorded has no location.
    // The second half sets it first and gets " (clock.wrl)" at the end.
    c.program.setLocationText(L"clock.wrl");
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.firstError(), L"Script node Clock: parse error: line 3 \"  x = 1 ) }\"\n");

    // An empty source compiles without a record, so the first error seen below belongs to the
    // second compile, which also supplies the node name S.
    Compiled located(L"", nullptr);
    located.program.setLocationText(L"clock.wrl");
    EXPECT_FALSE(located.program.compile(L"function f() { ; }}", -1, L"S"));
    EXPECT_EQ(located.firstError(), L"Script node S: parse error: line 1 \"function f() { ; }}\" (clock.wrl)\n");

    // Carriage returns alone do not count lines.
    Compiled cr(L"function f()\r{\r y = 1;\r x = 1 ) }\r");
    // A carriage return still bounds the quoted text: the quote holds the piece between the last
    // two of them, although the line number stays 1.
    EXPECT_NE(cr.firstError().find(L"line 1 \" x = 1 ) }\""), std::wstring::npos) << narrow(cr.firstError());

    // Line feeds inside strings and comments count.
    Compiled counted(L"function f() { s = 'a\nb'; /*\n*/ x = 1 ) }");
    EXPECT_NE(counted.firstError().find(L"line 3 "), std::wstring::npos) << narrow(counted.firstError());
}

// The statements of function f, one text each: an expression's tree, "return X", "break", "var" or "-".
std::vector<std::string> statementsOf(const Compiled& c) {
    std::vector<std::string> texts;
    const VsStatementList* body = c.program.findFunction(L"f")->getBody();
    // A missing body yields an empty list. if and while come out as "-", so a row with them checks
    // how the source splits into statements, not what is inside them.
    for (int32_t i = 0; body != nullptr && i < body->count(); ++i) {
        const VsStatement* statement = body->at(i);
        if (auto* r = dynamic_cast<const VsReturn*>(statement))
            texts.push_back(r->expr() != nullptr ? "return " + show(r->expr()) : "return");
        else if (dynamic_cast<const VsBreak*>(statement) != nullptr) texts.push_back("break");
        else if (dynamic_cast<const VsVarStatement*>(statement) != nullptr) texts.push_back("var");
        else if (auto* e = dynamic_cast<const VsExpr*>(statement)) texts.push_back(show(e));
        else texts.push_back("-");
    }
    return texts;
}

// A line break can stand in for a semicolon when the next token does not fit the statement so far.
// After a = b, a line starting with + 1 still fits and the two lines stay one statement; after a =
// 1, a line starting with b does not fit and becomes a second one. Inside parentheses or a for
// header the break ends nothing.
TEST(VsParser, LineBreaksEndStatementsThatCannotContinue) {
    struct Case {
        const wchar_t* body;                  // of function f(a, b), without its braces
        std::vector<std::string> statements;  // empty: a parse error
    } cases[] = {
        {L"a = 1\nb = 2", {"(= $0 1)", "(= $1 2)"}},
        {L"a = 1\r\nb = 2\n", {"(= $0 1)", "(= $1 2)"}},
        {L"a = 1 // one\nb = 2", {"(= $0 1)", "(= $1 2)"}},
        {L"a = 1 /* one\n */ b = 2", {"(= $0 1)", "(= $1 2)"}},
        {L"a = 1", {"(= $0 1)"}},
        {L"var a = 1\nvar b", {"var", "var"}},
        {L"return a\n", {"return $0"}},
        // The next line continues an expression that an operator, a call or an index leaves open.
        {L"a = b\n+ 1", {"(= $0 (303 $1 1))"}},
        {L"a = b +\n1", {"(= $0 (303 $1 1))"}},
        {L"a = g\n(1)", {"(= $0 (byname g))"}},
        {L"a = b\n[0]", {"(= $0 ([] $1 0))"}},
        {L"a = b\n.c", {"(= $0 (. $1 c))"}},
        // return, break and continue end at the line break; "++" after one belongs to the next line.
        {L"return\na", {"return", "$0"}},
        {L"while (a) { break\n}", {"-"}},
        {L"a\n++b", {"$0", "(pre++ $1)"}},
        {L"a\n--\nb", {"$0", "(pre-- $1)"}},
        {L"a++\nb", {"(post++ $0)", "$1"}},
        {L"if (a) b = 1\nelse b = 2", {"-"}},
        // Without a line break, '}' or the end, and where a semicolon is no statement's end, the error stands.
        {L"a = 1 b = 2", {}},
        {L"if (a) b = 1 else b = 2", {}},
        {L"var a,\n", {}},
        {L"a = b +\n", {}},
        {L"for (a = 0\na < 2\na++) ;", {}},
        {L"a = (b\n)", {"(= $0 $1)"}},
        {L"a = (b\nc)", {}},
    };
    for (const Case& test : cases) {
        // The closing brace follows on the same line, so the row 'a = 1' shows that '}' can end a
        // statement with neither semicolon nor line break.
        Compiled c(std::wstring(L"function f(a, b) { ") + test.body + L" }");
        EXPECT_EQ(c.ok, !test.statements.empty()) << narrow(test.body) << ": " << narrow(c.firstError());
        if (c.ok) {
            EXPECT_EQ(statementsOf(c), test.statements) << narrow(test.body);
        } else {
            // Exactly one record: a statement that could not be ended is reported once, without a
            // further message about the missing semicolon.
            EXPECT_EQ(c.reporter.records().size(), 1u) << narrow(test.body);
        }
    }
    // Here the end of the source closes the statement, and with it the body without braces.
    Compiled bare(L"function f() a = 1");
    EXPECT_TRUE(bare.ok) << narrow(bare.firstError());
    // The line break can close the statement, but nothing stands in for the missing brace.
    Compiled unfinished(L"function f() { a = 1\n");
    EXPECT_FALSE(unfinished.ok);
    EXPECT_NE(unfinished.firstError().find(L"parse error"), std::wstring::npos);
}

TEST(VsParser, SecondDefinitionIsReportedAndTheFirstStays) {
    Compiled c(L"function f(a) { } function g() { f(1); } function f() { }");
    EXPECT_TRUE(c.ok);
    // The duplicate is reported without failing the compile. The random test at the end depends on
    // this when it counts errors.
    ASSERT_EQ(c.reporter.records().size(), 1u);
    EXPECT_EQ(c.firstError(), L"Error: The script function: \"f\" is already defined\n");
    // Two definitions of f and one of g make 3 entries. Lookup finds the first f, recognised by
    // its one parameter; the second has none.
    EXPECT_EQ(c.program.functionTable().count(), 3);
    EXPECT_EQ(c.program.findFunction(L"f")->getParameterCount(), 1);
    EXPECT_EQ(show(dynamic_cast<const VsExpr*>(c.statement(0, L"g"))), "(call f)");
}

TEST(VsParser, NamesResolveToSlotsNewestFirstThenProgramVariables) {
    RecordingReporter reporter;
    VsProgram program(nullptr);
    program.setReporter(&reporter);
    // The program holds a reference from addVariable() on, so the variable is not deleted here and
    // the raw pointer stays usable for the checks below.
    auto* field = new FieldVariable;
    program.addVariable(L"x", field);
    ASSERT_TRUE(program.compile(L"function f(x) { x = 1; } function g(p) { x = p; y = x; var y; y = 2; var q = q; }",
                                -1, L"S"));

    VsFunctionDef* f = program.findFunction(L"f");
    // The parameter x hides the program variable of the same name, so the target is slot 0 and not
    // the field.
    EXPECT_EQ(show(dynamic_cast<const VsExpr*>(f->getBody()->at(0))), "(= $0 1)");

    VsFunctionDef* g = program.findFunction(L"g");
    const VsStatementList* body = g->getBody();
    auto* assign = dynamic_cast<const VsAssign*>(body->at(0));
    ASSERT_NE(assign, nullptr);
    // g has no x of its own, so the name reaches the program variable, and the tree holds that
    // very object rather than a copy.
    EXPECT_EQ(assign->target(), field);
    // y used without var becomes a local; a later 'var y' makes a second slot that later uses mean.
    EXPECT_EQ(show(dynamic_cast<const VsExpr*>(body->at(1))), "(= $1 ?)");
    EXPECT_EQ(show(dynamic_cast<const VsExpr*>(body->at(3))), "(= $2 2)");
    // 'var q = q': the initialiser is read before the declared slot exists.
    auto* declaration = dynamic_cast<const VsVarStatement*>(body->at(4));
    ASSERT_NE(declaration, nullptr);
    EXPECT_EQ(show(dynamic_cast<const VsExpr*>(declaration->declarators()->at(0))), "(= $4 $3)");
    // p takes slot 0, the undeclared y slot 1, 'var y' slot 2, the q read in the initialiser slot
    // 3 and the declared q slot 4. Repeated names keep separate slots.
    ASSERT_EQ(g->getSlotCount(), 5);
    EXPECT_EQ(g->getParameterCount(), 1);
    const wchar_t* names[] = {L"p", L"y", L"y", L"q", L"q"};
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(std::wstring(g->getSlotName(i).text()), names[i]);
    EXPECT_EQ(field->refCount(), 3);  // the program's and one for each use in g
}

// The conditional groups to the left, unlike in JavaScript: in a ? b : c ? d : e the first
// conditional becomes the condition of the second. Assignment and comma group to the right, a - b
// - c to the left, and an assignment may stand in the else branch without parentheses. null
// becomes undefined, and true and FALSE become the numbers 1 and 0.
TEST(VsParser, TreesFollowPrecedenceAndGrouping) {
    struct Case {
        const wchar_t* source;
        const char* tree;
    } cases[] = {
        {L"a ? b : c ? d : e", "(? (? $0 $1 $2) $3 $4)"},
        {L"a = b = c", "(= $0 (= $1 $2))"},
        {L"-a * b", "(305 (304 $0) $1)"},
        {L"-a.b", "(304 (. $0 b))"},
        {L"!a || b && c", "(289 (308 $0) (290 $1 $2))"},
        {L"a | b ^ c & d == e < f << g + h * i",
         "(291 $0 (292 $1 (293 $2 (294 $3 (296 $4 (301 $5 (303 $6 (305 $7 $8))))))))"},
        {L"a - b - c", "(304 (304 $0 $1) $2)"},
        {L"a ? b : c = d", "(? $0 $1 (= $2 $3))"},
        {L"a += b", "(= $0 (303 $0 $1))"},
        {L"a >>>= 2", "(= $0 (302 $0 2))"},
        {L"a, b, c", "(, $0 (, $1 $2))"},
        {L"x = null", "(= $0 undefined)"},
        {L"x = 'text'", "(= $0 'text')"},
        {L"x = true + FALSE", "(= $0 (303 1 0))"},
        {L"++a++", "(pre++ (post++ $0))"},
        {L"-a--", "(304 (post-- $0))"},
        {L"a[i].b[2] = 1", "(= ([] (. ([] $0 $1) b) 2) 1)"},
        {L"x = Math.PI", "(= $0 (. Math PI))"},
        {L"Math.max(1, 2).y", "(. (call Math.max 2) y)"},
        {L"o.m()", "(call $0.m 0)"},
        {L"x = new SFVec3f(1, 2, 3)", "(= $0 (new SFVec3f#18 3))"},
        {L"x = new Date", "(= $0 (new Date#41 0))"},
        {L"x = new VrmlMatrix()", "(= $0 (new VrmlMatrix#22 0))"},
        {L"x = new sfvec3f", "(= $0 (new sfvec3f#0 0))"},
        {L"later(1)", "(byname later)"},
    };
    // Each row compiles in a program of its own, so slot numbers start again at $0.
    for (const Case& test : cases) EXPECT_EQ(treeOf(test.source), test.tree) << narrow(test.source);
}

// The argument count takes part in the choice: Math.round(2.5) gives Round and Math.round(1.2345,
// 2) gives RoundDecimals, while Math.max with one argument matches nothing and gives Unknown. The
// same names on another object select nothing and cause no warning.
TEST(VsParser, MathFunctionsAndConstantsAreChosenAtParseTime) {
    Compiled c(L"function f() { Math.max(1, 2); Math.max(1); Math.round(2.5); Math.round(1.2345, 2); "
               L"Math.random(); o.max(1); x = Math.SQRT2; x = Math.TAU; x = o.PI; }",
               L"Clock", true);
    ASSERT_TRUE(c.ok) << narrow(c.firstError());
    // Indexed by statement: the six calls are statements 0 to 5, and the three assignments follow
    // as 6 to 8.
    const VsMathFunction expected[] = {VsMathFunction::Max, VsMathFunction::Unknown, VsMathFunction::Round,
                                       VsMathFunction::RoundDecimals, VsMathFunction::Random,
                                       VsMathFunction::Unknown};
    for (int32_t i = 0; i < 6; ++i) {
        auto* call = dynamic_cast<const VsMethodCall*>(c.statement(i));
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->mathFunction(), expected[i]) << i;
    }
    // Takes the right side of an assignment as a member access. The first cast has to succeed
    // before value() is called, so this fits statements 6 to 8 and not the calls before them.
    auto member = [&](int32_t i) {
        return dynamic_cast<const VsMemberAccess*>(dynamic_cast<const VsAssign*>(c.statement(i))->value());
    };
    EXPECT_TRUE(member(6)->hasMathConstant());
    // Compared exactly: the tree has to carry the full double, not a shortened value.
    EXPECT_EQ(member(6)->mathConstant(), 1.4142135623730951);
    EXPECT_FALSE(member(7)->hasMathConstant());
    EXPECT_FALSE(member(8)->hasMathConstant());

    // Only the Math calls and members that name nothing are warned about, to the program's reporter, and only
    // while it echoes.
    const std::vector<std::wstring> warnings = {L"script error: Unknown function Math.max with 1 arguments\n",
                                                L"script error: TAU no such member\n"};
    std::vector<std::wstring> seen;
    for (const auto& record : c.reporter.records()) seen.push_back(record.text);
    EXPECT_EQ(seen, warnings);

    Compiled quiet(L"function f() { Math.max(1); x = Math.TAU; }");
    EXPECT_TRUE(quiet.reporter.records().empty());
}

// a.b *= 2 is stored as a.b = a.b * 2 with one node for both uses, held once by the assignment and
// once by the arithmetic, hence the count of 2. Code that alters the target node therefore alters
// the operand as well.
TEST(VsParser, CompoundAssignmentUsesTheOneTargetTwice) {
    Compiled c(L"function f() { a.b *= 2; }");
    ASSERT_TRUE(c.ok);
    auto* assign = dynamic_cast<const VsAssign*>(c.statement(0));
    ASSERT_NE(assign, nullptr);
    auto* arith = dynamic_cast<const VsArith*>(assign->value());
    ASSERT_NE(arith, nullptr);
    EXPECT_EQ(arith->left(), assign->target());
    EXPECT_EQ(assign->target()->refCount(), 2);
}

// g is called before its definition and h has none, so both calls are queued in source order. The
// call in k comes after g and binds at once. The end of the compile does not empty the queue: the
// call of g is still pending although g is known by then.
TEST(VsParser, CallsOfLaterFunctionsWaitByName) {
    Compiled c(L"function f() { g(1, 2); h(); } function g(a, b) { } function k() { g(); }");
    ASSERT_TRUE(c.ok);
    const VsFunctionTable& table = c.program.functionTable();
    ASSERT_EQ(table.pendingCallCount(), 2);
    EXPECT_EQ(std::wstring(table.pendingCall(0)->name().text()), L"g");
    EXPECT_EQ(table.pendingCall(0)->arguments().count(), 2);
    EXPECT_EQ(std::wstring(table.pendingCall(1)->name().text()), L"h");
    EXPECT_EQ(show(dynamic_cast<const VsExpr*>(c.statement(0, L"k"))), "(call g)");

    // resolve() looks the name up in the given program. For g it stores the function and returns
    // true; for h it returns false and leaves the function null and the name in place.
    EXPECT_TRUE(table.pendingCall(0)->resolve(c.program));
    EXPECT_EQ(table.pendingCall(0)->function(), c.program.findFunction(L"g"));
    EXPECT_FALSE(table.pendingCall(1)->resolve(c.program));
    EXPECT_EQ(table.pendingCall(1)->function(), nullptr);
    EXPECT_EQ(std::wstring(table.pendingCall(1)->name().text()), L"h");
}

// b is in the table although its body was never completed, so after a failure it can be found with
// a null body. Code that uses the functions of a failed program has to expect that.
TEST(VsParser, FailedCompileKeepsTheCompletedFunctions) {
    Compiled c(L"function a() { b(); } function b() { c( }");
    EXPECT_FALSE(c.ok);
    ASSERT_EQ(c.program.functionTable().count(), 2);
    EXPECT_NE(c.program.findFunction(L"a")->getBody(), nullptr);
    EXPECT_EQ(c.program.findFunction(L"b")->getBody(), nullptr);
}

// The clone shares one table by reference count instead of copying the functions. The original
// lives on the heap so that it can be deleted first; the lookups after that show that the copy's
// reference keeps the table and its bodies alive.
TEST(VsParser, CloneSharesTheFunctionTable) {
    RecordingReporter reporter;
    auto* program = new VsProgram(nullptr);
    program->setReporter(&reporter);
    ASSERT_TRUE(program->compile(L"function f() { return 1; }", -1, L"S"));
    VsProgram* copy = program->clone(nullptr);
    EXPECT_EQ(&copy->functionTable(), &program->functionTable());
    EXPECT_EQ(copy->functionTable().refCount(), 2);
    EXPECT_EQ(std::wstring(copy->sourceName().text()), L"S");
    EXPECT_EQ(copy->reporter(), &reporter);
    delete program;
    ASSERT_NE(copy->findFunction(L"f"), nullptr);
    EXPECT_NE(copy->findFunction(L"f")->getBody(), nullptr);
    delete copy;
}

// Each open parenthesis has to be remembered until its partner comes, so 100000 of them exhaust
// the parser's stack. That must end as an ordinary error, reported once, and not as a crash.
TEST(VsParser, DeepNestingFailsWithStackOverflow) {
    std::wstring source = L"function f() { x = " + std::wstring(100000, L'(') + L"1" + std::wstring(100000, L')') + L"; }";
    Compiled c(source);
    EXPECT_FALSE(c.ok);
    EXPECT_NE(c.firstError().find(L": parser stack overflow: line 1 "), std::wstring::npos);
    ASSERT_EQ(c.reporter.records().size(), 1u);
}

TEST(VsParser, LongOperatorChainsCompileAndFreeWithoutRecursion) {
    // Left-grouping chains grow the tree, not the parser stack: a million terms must not overflow the
    // machine stack when the tree is destroyed.
    std::wstring chain = L"function f() { x = 1";
    for (int i = 0; i < 1000000; ++i) chain += L"+1";
    chain += L"; y = a";
    // Member access builds a second kind of deep tree, in which each .b wraps the whole chain
    // before it.
    for (int i = 0; i < 200000; ++i) chain += L".b";
    chain += L"; }";
    // The tree is freed when c goes out of scope, after the last expectation. A destructor that
    // recursed once per node would crash there rather than fail a check.
    Compiled c(chain);
    EXPECT_TRUE(c.ok) << narrow(c.firstError());
}

TEST(VsParser, ScannerFailureFailsOnlyThatCompile) {
    RecordingReporter reporter;
    VsProgram program(nullptr);
    program.setReporter(&reporter);
    const wchar_t* source = L"function f() { x = 123456789012345678901234567890; }";
    // Drives the parser through a session built by hand, with 8 as its last argument. The 30-digit
    // number then ends in the scanner's overflow message.
    VsCompileSession session(program, source, -1, 8);
    vsParse(session);
    // vsParse() comes back to its caller after the fatal error, with the failure counted in the
    // session and reported once.
    EXPECT_EQ(session.errorCount, 1);
    ASSERT_EQ(reporter.records().size(), 1u);
    EXPECT_NE(reporter.records()[0].text.find(L"fatal error - scanner input buffer overflow"), std::wstring::npos)
        << narrow(reporter.records()[0].text);
}

TEST(VsParser, RandomSourcesEndInACompileResult) {
    // Several pieces leave something open, such as a lone quote, a comment start or 1.5e, so the
    // scanner can meet the end of the source in the middle of a token.
    const wchar_t* pieces[] = {L"function ", L"f", L"(", L")", L"{", L"}", L";", L"var ", L"a", L"=", L"+=",
                               L"?", L":", L",", L"'s", L"\"", L"/*", L"//", L"\n", L"\r", L"1.5e", L"0x",
                               L"new ", L"Math", L".", L"[", L"]", L"++", L"-", L"!", L"if", L"else",
                               L"for", L"in", L"with", L"while", L"return", L"null", L"\\", L"\x00e9"};
    // The seed is fixed, the standard defines the sequence of mt19937, and plain remainders are
    // taken instead of a library distribution. The sources are therefore the same on each run, and
    // a failure can be repeated.
    std::mt19937 random(38);
    for (int round = 0; round < 400; ++round) {
        std::wstring source;
        const int length = static_cast<int>(random() % 60);
        for (int i = 0; i < length; ++i) {
            if (random() % 4 == 0) source += static_cast<wchar_t>(random() % 256);
            else source += pieces[random() % std::size(pieces)];
        }
        RecordingReporter reporter;
        VsProgram program(nullptr);
        program.setReporter(&reporter);
        // The length is passed because the raw characters run from 0 to 255: a reading that stops
        // at a zero would miss the rest of the source.
        const bool ok = program.compile(source.c_str(), static_cast<int32_t>(source.size()), L"R");
        // Counts the reports that must go with a failed compile. A second definition is left out
        // because it is reported while the compile still succeeds.
        size_t errors = 0;
        for (const auto& record : reporter.records())
            if (record.text.find(L"is already defined") == std::wstring::npos) ++errors;
        // Both directions matter: a failure must leave an error, and a success must leave none.
        EXPECT_EQ(ok, errors == 0) << narrow(source);
    }
}

}  // namespace
