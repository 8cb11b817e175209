// Prints figures for the script interpreter: time per pass of a loop of growing length (flat figures mean
// constant work per pass), and the machine stack each level of nested evaluation takes, for operators and
// for recursive calls, with what the evaluation and call bounds therefore let a script use at most.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "script/VsCalls.h"
#include "script/VsContext.h"
#include "script/VsFunctionDef.h"
#include "script/VsOperators.h"
#include "script/VsProgram.h"
#include "script/VsStatement.h"
#include "script/VsTokens.h"
#include "script/VsValue.h"
#include "tools/ToolArguments.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A leaf that notes how deep the machine stack is where it is evaluated.
class StackProbe : public VsExpr {
public:
    void evaluate(VsValue& out, VsContext&) override {
        volatile char marker = 0;
        deepest = reinterpret_cast<uintptr_t>(&marker);
        out.setNumber(marker);
    }
    uintptr_t deepest = 0;
};

uintptr_t stackHere() {
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

VsValue callFunction(VsProgram& program, const wchar_t* name, double argument) {
    VsExprList arguments;
    arguments.append(new VsConstant(argument));
    VsExprRef call(new VsFunctionCall(program.findFunction(name), &arguments));
    VsContext context;
    VsValue out;
    static_cast<VsFunctionCall*>(call.get())->call(out, context, nullptr);
    return out;
}

void loopFigures() {
    VsProgram program(nullptr);
    const wchar_t* source =
        L"function f(n) { var s = 0; var i; for (i = 0; i < n; i++) { if (i % 3 == 1) s += i * 2; "
        L"else s = s - 1; } return s; }";
    if (!program.compile(source, -1, L"Bench")) {
        std::printf("compile failed\n");
        return;
    }
    for (double passes : {1e4, 1e5, 1e6}) {
        // The best of three runs, so that a busy machine disturbs the figure less.
        double best = 0.0;
        VsValue result;
        for (int run = 0; run < 3; ++run) {
            const auto start = std::chrono::steady_clock::now();
            result = callFunction(program, L"f", passes);
            const double seconds = secondsSince(start);
            if (run == 0 || seconds < best) best = seconds;
        }
        std::printf("loop of %8.0f passes: %7.1f ns per pass (result %.0f)\n", passes, best * 1e9 / passes,
                    result.number());
    }
}

// Bytes of machine stack per nested "!" operator.
double operatorBytes() {
    constexpr int32_t kLevels = 1000;
    auto* probe = new StackProbe;
    VsExprRef keep(probe);
    VsExpr* tree = probe;
    for (int32_t i = 0; i < kLevels; ++i) tree = new VsULogicOp(tree, VsToken::Not);
    VsExprRef root(tree);
    VsContext context;
    VsValue out;
    const uintptr_t top = stackHere();
    root.get()->evaluate(out, context);
    return static_cast<double>(top - probe->deepest) / kLevels;
}

// Bytes of machine stack per level of 'function f(n) { return n ? f(n - 1) : probe; }'.
double callBytes() {
    constexpr int32_t kLevels = 200;
    VsProgram program(nullptr);
    VsFunctionDef* f = program.defineFunction(L"f");
    f->addParameter(L"n");
    VsVar* n = f->resolveName(L"n");
    VsExprList arguments;
    arguments.append(new VsArith(n, new VsConstant(1.0), VsToken::Minus));
    auto* probe = new StackProbe;
    VsExprRef keep(probe);
    auto* body = new VsStatementList;
    body->append(new VsReturn(new VsCondExpr(n, new VsFunctionCall(f, &arguments), probe)));
    f->setBody(body);
    const uintptr_t top = stackHere();
    callFunction(program, L"f", kLevels);
    return static_cast<double>(top - probe->deepest) / kLevels;
}

}  // namespace

const char* const kUsage =
    "usage: telvora-script-bench\n"
    "Prints the script interpreter's time per loop pass as the loop grows and the machine stack per nested\n"
    "operator and recursive call.\n";

int main(int argc, char** argv)
{
    if (const int answered = answerPlainCommandLine(argc, argv, 0, 0, kUsage); answered >= 0)
        return answered;
    loopFigures();
    const double perOperator = operatorBytes();
    const double perCall = callBytes();
    std::printf("stack per nested operator: %6.0f bytes; at the evaluation bound (%d levels): %6.0f KB\n",
                perOperator, kVsMaxEvaluationDepth, perOperator * kVsMaxEvaluationDepth / 1024);
    std::printf("stack per recursive call:  %6.0f bytes; at the call bound (%d calls):       %6.0f KB\n",
                perCall, kVsMaxCallDepth, perCall * kVsMaxCallDepth / 1024);
    return 0;
}
