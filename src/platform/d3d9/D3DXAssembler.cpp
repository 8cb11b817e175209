/*
 * Translates the text of a Direct3D 9 assembly shader into one HLSL program. The source is read
 * line by line: the version line fixes which instructions and registers are legal, then each
 * statement appends HLSL to the body of the main program or of the subroutine it stands in.
 * Turning an operand into text also records the register, so the declarations can be written only
 * after the last line. Once the source is read, the call graph is checked and sorted callees
 * first, and the parts are joined. Reading stops after the first line that reports an error, and
 * no program is returned then.
 */
#include "platform/d3d9/D3DXAssembler.h"

#include "platform/d3d9/D3DXShader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

namespace {

// Highest register number the parser takes. It is also the upper bound of the clamp on relative
// constant reads, so the c array has to span 256 entries as soon as one such read occurs.
constexpr int kMaxRegister = 255;
// Upper bound of the iteration count written into the for of rep and loop; the count comes from a
// defi and is clamped to 0..255.
constexpr int kMaxLoopCount = 255;
constexpr int kMaxLabel = 2047;

// tolower is undefined for negative values other than EOF, so each char goes through unsigned char
// first; a byte above 127 in the source would otherwise be passed as a negative number.
std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string trim(std::string_view text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return std::string(text.substr(begin, end - begin));
}

// Splits at commas outside brackets.
std::vector<std::string> splitOperands(std::string_view text)
{
    // Empty parts are kept on purpose: "r0,,c1" gives three parts with an empty one in the middle,
    // which statement reports as an empty operand. Blank text without a comma gives no parts, so
    // an instruction without operands is no error here.
    std::vector<std::string> parts;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '[')
            ++depth;
        else if (text[i] == ']')
            --depth;
        else if (text[i] == ',' && depth == 0) {
            parts.push_back(trim(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    // The piece after the last comma is kept even when blank if something came before it, so a
    // trailing comma as in "r0, c1," ends in an empty operand and not in a shorter list.
    if (!trim(text.substr(start)).empty() || !parts.empty())
        parts.push_back(trim(text.substr(start)));
    return parts;
}

std::string number(double value)
{
    // Nine significant digits are enough to bring a float back exactly. The suffix keeps whole
    // numbers floating point in HLSL: 1 prints as "1" and becomes "1.0", while 0.5 and 1e+10
    // already hold one of the searched characters and stay as they are.
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", value);
    std::string out(text);
    if (out.find_first_of(".eEn") == std::string::npos)
        out += ".0";
    return out;
}

// A swizzle or write mask in xyzw letters; false for other text.
bool components(std::string_view text, std::string& out)
{
    // On failure out may hold the letters read before the bad one, so callers use it only when the
    // result is true.
    out.clear();
    if (text.empty() || text.size() > 4)
        return false;
    for (char c : text) {
        // Colour letters are folded into position letters, so the later order and mask tests see
        // one alphabet: "rgb" and "xyz" both give "xyz".
        switch (std::tolower(static_cast<unsigned char>(c))) {
        case 'x': case 'r': out += 'x'; break;
        case 'y': case 'g': out += 'y'; break;
        case 'z': case 'b': out += 'z'; break;
        case 'w': case 'a': out += 'w'; break;
        default: return false;
        }
    }
    return true;
}

// A register as parsed. The file is one of the spellings listed here, whatever case the source
// used, because registerText and destinationText compare it exactly.
struct Register {
    std::string file;  // r v c t s a0 aL i b p oPos oD oT oFog oPts o oC oDepth vPos vFace
    int index = 0;
    // Empty for a direct access. Otherwise index holds the constant part of the sum, with the
    // number before the bracket and the offset inside it already added.
    std::string relative;  // the index register's expression, for c[a0.x + n] and c[aL + n]
};

// One read operand. sourceText applies the parts in a fixed order: swizzle, modifier, complement,
// then negation.
struct Source {
    Register reg;
    bool negate = false;
    bool complement = false;
    // In lower case and without its underscore, so "_bx2" is held as "bx2"; empty for none.
    std::string modifier;
    std::string swizzle;  // expanded to four letters, empty for .xyzw
};

struct Destination {
    Register reg;
    // Empty for a full write; otherwise distinct letters in xyzw order, as parseDestination
    // checks.
    std::string mask;
};

// The four numbers of a defi. rep takes its iteration count from the first; loop also takes the
// start of aL from the second and its step from the third.
struct LoopConstant {
    int values[4] = {};
};

// The main program (label -1) or one subroutine, with the labels it calls and the lines of those calls.
struct Function {
    int label = -1;
    int line = 0;
    std::string body;
    std::vector<std::pair<int, int>> calls;
};

// Holds the state of one translation. run does not reset these members, so an instance serves a
// single program and d3dxAssemblyToHlsl makes a new one for each call.
class Translator {
public:
    bool run(std::string_view source, D3DXAssembly& out, std::string& errors);

private:
    // The message carries line_, so code that reports a problem found later first sets line_ back
    // to the line concerned. The size test comes before the append and only limits the text; the
    // failure itself is recorded in each case.
    void error(const std::string& text)
    {
        if (errors_.size() < 4096)
            errors_ += "line " + std::to_string(line_) + ": error: " + text + "\n";
        failed_ = true;
    }
    bool version(const std::string& token);
    void statement(const std::string& text);
    void declaration(const std::string& opcode, const std::vector<std::string>& operands);
    bool flow(const std::string& opcode, const std::vector<std::string>& operands);
    bool textureAddressing(const std::string& opcode, const Destination& destination,
                           const std::vector<Source>& sources, const std::vector<std::string>& modifiers);
    bool parseRegister(std::string_view text, Register& reg);
    bool parseSource(const std::string& text, Source& source);
    bool parseDestination(const std::string& text, Destination& destination);
    bool parsePredicate(std::string_view text, bool wholeSwizzle, std::string& condition);
    bool parseLabel(const std::string& text, int& label);
    std::string registerText(const Register& reg, int offset = 0);
    std::string sourceText(const Source& source, int offset = 0);
    // Scalar operands are read through .w. A short swizzle repeats its last letter, so "c0.x" is
    // held as xxxx and its w is x; without a swizzle this reads the w component.
    std::string scalar(const Source& source) { return "(" + sourceText(source) + ").w"; }
    std::string destinationText(const Register& reg);
    void write(const Destination& destination, const std::string& value, const std::vector<std::string>& modifiers);
    std::string sample(const std::string& kind, int sampler, const std::string& coord, const std::string& extra1 = {},
                       const std::string& extra2 = {});
    std::string bumpEnvironment(int stage, int row);
    void useTexcoordInput(int index);
    void emit(const std::string& text)
    {
        // A #line directive is written when the source line changes, so HLSL messages point at the
        // assembly. Several HLSL lines from one instruction share the first directive.
        Function& function = functions_[current_];
        if (emittedLine_ != line_)
            function.body += "#line " + std::to_string(line_) + "\n";
        emittedLine_ = line_;
        function.body += std::string(size_t(indent_) * 4, ' ') + text + "\n";
    }
    bool checkCalls();
    std::string assemble();

    bool pixel_ = false;
    bool extended_ = false;  // vs_2_x, ps_2_x, ps_2_a, ps_2_b, vs_2_sw, ps_2_sw
    int major_ = 0;
    int minor_ = 0;
    // The source line being translated, counted from 1, as run increments it before it looks at
    // the text.
    int line_ = 0;
    // The last source line that got a #line directive. A new subroutine sets it to 0, because its
    // body is a separate text that needs a directive of its own.
    int emittedLine_ = 0;
    bool failed_ = false;
    std::string errors_;
    // Starts with one entry, the main program at index 0. Indices into this vector hold until
    // checkCalls reorders it.
    std::vector<Function> functions_ = std::vector<Function>(1);
    size_t current_ = 0;
    bool ended_ = false;        // after the ret of the main program or of a subroutine
    std::map<int, size_t> labels_;  // l# to its function
    std::string predicate_;     // the float4 predicate of the instruction, 1 where it writes
    // Starts at 1 because each body is placed inside the braces of an HLSL function.
    int indent_ = 1;
    // The open blocks, innermost last, each as "if", "rep" or "loop". openedAt_ holds the line of
    // each opening, so the two are pushed and popped together. The depth also numbers the loop
    // variables.
    std::vector<std::string> closers_;
    std::vector<int> openedAt_;
    // The open loop blocks of the current function. rep is not counted, as it does not set aL.
    int loops_ = 0;
    bool loopCounter_ = false;
    std::set<int> temps_;
    std::set<int> addressTemps_;
    bool predicateRegister_ = false;
    bool position_ = false;     // vPos, or the depth a program writing oDepth starts from
    bool face_ = false;
    bool depth_ = false;
    bool bumpEnvironment_ = false;
    // The rows of a texm3x2 or texm3x3 matrix seen so far. The instruction that ends the matrix
    // clears the list; if it is not empty at the end of the source, run reports an error at
    // padLine_.
    std::vector<std::pair<int, int>> pads_;  // texm3x2pad and texm3x3pad waiting: stage, source register
    int padKind_ = 0;
    int padLine_ = 0;
    std::map<int, std::string> inputs_;        // v# (and t# in pixel programs below 3.0, as 100 + #)
    std::map<int, std::string> outputs_;       // vs_3_0 o#
    std::map<int, std::string> samplers_;   // s# to 2d, cube, volume
    std::map<int, std::string> defined_;    // c# defined in the program
    std::map<int, LoopConstant> integers_;  // i#
    std::map<int, bool> bools_;             // b#
    std::set<std::string> written_;         // output registers written
    // One more than the highest c register read directly, leaving out those a def has replaced: if
    // c7 is the highest, this is 8.
    int constants_ = 0;                     // c registers the array spans
    // Set by a relative index. Its target is not known here, so the array then gets its full
    // length whatever constants_ says.
    bool relative_ = false;
};

// Reads a token such as "ps_2_b", with '_' or '.' between the parts, into the version members.
// They may already be changed when the result is false, which does no harm because run stops
// there.
bool Translator::version(const std::string& token)
{
    const std::string text = lower(token);
    if (text.size() < 6 || (text.compare(0, 2, "vs") != 0 && text.compare(0, 2, "ps") != 0) ||
        (text[2] != '_' && text[2] != '.') || !std::isdigit(static_cast<unsigned char>(text[3])) ||
        (text[4] != '_' && text[4] != '.'))
        return false;
    pixel_ = text[0] == 'p';
    major_ = text[3] - '0';
    const std::string rest = text.substr(5);
    // The extended profiles count as minor version 0 with a flag on top: "vs_2_x" gives major 2,
    // minor 0 and extended. The flag lets pixel programs of version 2 use subroutines and raises
    // the call depth of vertex programs of version 2.
    if (rest == "sw" || ((rest == "x" || rest == "a" || rest == "b") && major_ == 2)) {
        minor_ = 0;
        extended_ = major_ == 2;
    } else if (rest.size() == 1 && std::isdigit(static_cast<unsigned char>(rest[0])))
        minor_ = rest[0] - '0';
    else
        return false;
    if (pixel_)
        return (major_ == 1 && minor_ >= 0 && minor_ <= 4) || (major_ == 2 && minor_ == 0) ||
               (major_ == 3 && minor_ == 0);
    return (major_ == 1 && minor_ == 1) || (major_ == 2 && minor_ == 0) || (major_ == 3 && minor_ == 0);
}

// Splits the register name from its bracketed index and puts it into a known file and number. For
// example, "c4[a0.x + 3]" gives file c, index 7 and relative "int(a0.x)". Errors are reported
// here, so callers just return on false.
bool Translator::parseRegister(std::string_view text, Register& reg)
{
    reg = Register{};
    std::string body = trim(text);
    // A relative index: c[a0.x + 4], c4[a0.x], c[aL].
    std::string inside;
    if (const size_t open = body.find('['); open != std::string::npos) {
        const size_t close = body.find(']', open);
        // The bracket must close the text. Swizzles and modifiers have been cut off by the
        // callers, so whatever still follows it is a mistake.
        if (close == std::string::npos || close + 1 != body.size()) {
            error("unclosed index in \"" + std::string(text) + "\"");
            return false;
        }
        inside = trim(std::string_view(body).substr(open + 1, close - open - 1));
        body = trim(std::string_view(body).substr(0, open));
    }
    static constexpr std::string_view kNamed[] = {"opos", "ofog", "opts", "odepth", "vpos", "vface", "al"};
    static constexpr std::string_view kNamedFiles[] = {"oPos", "oFog", "oPts", "oDepth", "vPos", "vFace", "aL"};
    const std::string name = lower(body);
    for (size_t i = 0; i < std::size(kNamed); ++i) {
        if (name == kNamed[i]) {
            reg.file = std::string(kNamedFiles[i]);
            // The comma operator reports the error and then yields false, so these names are
            // accepted only without a bracket.
            return inside.empty() || (error("\"" + body + "\" takes no index"), false);
        }
    }
    // The number is taken off the end, so "oT3" splits into "ot" and "3". The address register
    // appears in the map as "a" for the same reason: the 0 of "a0" is split off as its index.
    size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])))
        --digits;
    const std::string file = name.substr(0, digits);
    static const std::map<std::string, std::string> kFiles = {
        {"r", "r"}, {"v", "v"}, {"c", "c"}, {"t", "t"}, {"s", "s"}, {"a", "a0"}, {"i", "i"},
        {"b", "b"}, {"p", "p"}, {"od", "oD"}, {"ot", "oT"}, {"o", "o"}, {"oc", "oC"}};
    const auto found = kFiles.find(file);
    // A name without a number is accepted only for the constant file with a bracket, as in
    // "c[a0.x]", where the index then starts at 0; a bare "r" or "c" is an unknown register.
    if (found == kFiles.end() || (digits == name.size() && !(file == "c" && !inside.empty()))) {
        error("unknown register \"" + std::string(text) + "\"");
        return false;
    }
    reg.file = found->second;
    if (digits < name.size()) {
        // The digit count is tested before atoi runs, so a long run of digits cannot overflow the
        // conversion.
        if (name.size() - digits > 3 || std::atoi(name.c_str() + digits) > kMaxRegister) {
            error("register \"" + body + "\" out of range");
            return false;
        }
        reg.index = std::atoi(name.c_str() + digits);
    }
    if (reg.file == "a0" && reg.index != 0) {
        error("unknown register \"" + body + "\"");
        return false;
    }
    if (inside.empty())
        return true;
    if (reg.file != "c") {
        error("only constant registers take a relative index: \"" + std::string(text) + "\"");
        return false;
    }
    // index register [+ offset] or offset + index register
    std::string indexRegister;
    int offset = 0;
    for (const std::string& part : splitOperands(std::string_view(inside))) {
        std::string rest = part;
        // Walks the sum term by term, so the offset may stand on either side of the index
        // register, and several offsets add up. Empty terms are skipped.
        while (!rest.empty()) {
            const size_t plus = rest.find('+');
            const std::string term = lower(trim(rest.substr(0, plus)));
            rest = plus == std::string::npos ? std::string() : rest.substr(plus + 1);
            if (term.empty())
                continue;
            if (std::isdigit(static_cast<unsigned char>(term[0]))) {
                offset += std::atoi(term.c_str());
            } else if (term == "al") {
                indexRegister = "aL";
            } else if (term.compare(0, 2, "a0") == 0) {
                std::string swizzle = "x";
                if (term.size() > 3 && term[2] == '.' && !components(term.substr(3), swizzle))
                    swizzle = "?";
                if (swizzle.size() != 1 || (term.size() != 2 && term[2] != '.')) {
                    error("bad relative index \"" + inside + "\"");
                    return false;
                }
                // a0 is a float4 in the generated program, so its component is converted to int to
                // index the array. Recording it here gets it declared even if the program does not
                // write it.
                indexRegister = "int(a0." + swizzle + ")";
                addressTemps_.insert(0);
            } else {
                error("bad relative index \"" + inside + "\"");
                return false;
            }
        }
    }
    // A bracket without an index register, such as "c[5]", is refused: the plain form "c5" is the
    // one for a fixed number.
    if (indexRegister.empty() || offset > kMaxRegister) {
        error("bad relative index \"" + inside + "\"");
        return false;
    }
    reg.index += offset;
    reg.relative = indexRegister;
    relative_ = true;
    return true;
}

// Reads one source operand from the outside in: sign, "1-", register, modifier and swizzle. For
// example, "-r0_bx2.x" gives negate, register r0, modifier bx2 and swizzle xxxx.
bool Translator::parseSource(const std::string& text, Source& source)
{
    std::string rest = trim(text);
    if (!rest.empty() && rest[0] == '-') {
        source.negate = true;
        rest = trim(rest.substr(1));
    }
    if (rest.size() > 2 && rest[0] == '1' && rest[1] == '-') {
        source.complement = true;
        rest = trim(rest.substr(2));
    }
    // register[index][_modifier][.swizzle][_modifier]
    std::string swizzle;
    const size_t bracket = rest.find(']');
    // The search for the swizzle's dot starts at the closing bracket, because the index itself may
    // hold one: in "c[a0.x].y" only the second dot ends the register.
    const size_t dot = rest.find('.', bracket == std::string::npos ? 0 : bracket);
    std::string registerPart = dot == std::string::npos ? rest : rest.substr(0, dot);
    if (dot != std::string::npos) {
        std::string after = rest.substr(dot + 1);
        // A modifier may follow the swizzle or precede it. The second search below covers the part
        // before the dot and wins if both are given.
        if (const size_t underscore = after.find('_'); underscore != std::string::npos) {
            source.modifier = lower(after.substr(underscore + 1));
            after = after.substr(0, underscore);
        }
        if (!components(after, swizzle)) {
            error("bad swizzle \"." + after + "\"");
            return false;
        }
    }
    const size_t searchFrom = registerPart.find(']') == std::string::npos ? 0 : registerPart.find(']');
    if (const size_t underscore = registerPart.find('_', searchFrom); underscore != std::string::npos) {
        source.modifier = lower(registerPart.substr(underscore + 1));
        registerPart = registerPart.substr(0, underscore);
    }
    static const std::set<std::string> kModifiers = {"", "abs", "bias", "bx2", "x2", "dz", "db", "dw", "da"};
    if (!kModifiers.contains(source.modifier)) {
        error("unknown source modifier \"_" + source.modifier + "\"");
        return false;
    }
    if (!parseRegister(registerPart, source.reg))
        return false;
    if (!swizzle.empty()) {
        // A short swizzle repeats its last letter, so ".xy" becomes xyyy and ".w" becomes wwww.
        // The identity xyzw is left as an empty string, which saves a needless swizzle in the
        // output.
        while (swizzle.size() < 4)
            swizzle += swizzle.back();
        if (swizzle != "xyzw")
            source.swizzle = swizzle;
    }
    return true;
}

bool Translator::parseDestination(const std::string& text, Destination& destination)
{
    const std::string body = trim(text);
    const size_t dot = body.find('.');
    if (!parseRegister(dot == std::string::npos ? body : body.substr(0, dot), destination.reg))
        return false;
    if (!destination.reg.relative.empty()) {
        error("a destination takes no relative index");
        return false;
    }
    static const std::set<std::string> kWritable = {"r",    "t", "a0", "oPos", "oD",    "oT",
                                                    "oFog", "oPts", "o", "oC", "oDepth", "p"};
    if (!kWritable.contains(destination.reg.file)) {
        error("register \"" + body.substr(0, dot) + "\" cannot be written");
        return false;
    }
    if (dot != std::string::npos) {
        std::string mask;
        // A write mask must name components in order and once each, so "yx" and "xx" are refused.
        // The ranks are 0, 1, 2 for x, y, z and 4 for w, since w precedes x in the alphabet.
        // is_sorted lets equal neighbours pass, hence the adjacent_find.
        if (!components(body.substr(dot + 1), mask) || !std::is_sorted(mask.begin(), mask.end(), [](char a, char b) {
                return (a == 'w' ? 4 : a - 'x') < (b == 'w' ? 4 : b - 'x');
            }) || std::adjacent_find(mask.begin(), mask.end()) != mask.end()) {
            error("bad write mask \"" + body.substr(dot) + "\"");
            return false;
        }
        if (mask != "xyzw")
            destination.mask = mask;
    }
    return true;
}

// Texture coordinates share the inputs_ map with v registers under keys raised by 100, so t2 is
// key 102. A semantic already given by a dcl is kept.
void Translator::useTexcoordInput(int index)
{
    if (!inputs_.contains(100 + index))
        inputs_[100 + index] = "TEXCOORD" + std::to_string(index);
}

// Gives the HLSL expression for a register and notes that the program needs it, so it must run
// only for registers really used. The offset selects the following registers for the rows of a
// matrix. After an error the returned text only lets the caller finish its string.
std::string Translator::registerText(const Register& reg, int offset)
{
    const int index = reg.index + offset;
    const std::string n = std::to_string(index);
    if (reg.file == "r") {
        temps_.insert(index);
        return "r" + n;
    }
    if (reg.file == "c") {
        // The index is clamped at run time, so it stays inside the array: "c4[a0.x + 3]" becomes
        // "c[clamp(int(a0.x) + 7, 0, 255)]". The offset of a matrix row is part of n and so lies
        // inside the clamp.
        if (!reg.relative.empty()) {
            const std::string last = std::to_string(kMaxRegister);
            return "c[clamp(" + reg.relative + " + " + n + ", 0, " + last + ")]";
        }
        // A constant set by def is read as the named value k#, not from the c array. The lookup
        // happens while the statement is translated, so the def has to come before the first use.
        if (defined_.contains(index))
            return "k" + n;
        constants_ = std::max(constants_, index + 1);
        return "c[" + n + "]";
    }
    if (reg.file == "v") {
        // Pixel programs below 3.0 may read v# without a dcl and then get the colour of that
        // number. Vertex programs and 3.0 pixel programs give their inputs free semantics, so the
        // declaration is required there.
        if (pixel_ && major_ < 3) {
            if (!inputs_.contains(index))
                inputs_[index] = "COLOR" + std::to_string(index);
        } else if (!inputs_.contains(index)) {
            error("input v" + n + " is not declared");
        }
        return "v" + n;
    }
    if (reg.file == "t") {
        if (!pixel_ || major_ >= 3) {
            error("no register t" + n + " in this program");
            return "r0";
        }
        // In 1.x a t register is input and temporary in one, so reading it is enough to create the
        // input. In 2.x it must have been declared; the input is still added after the error so
        // that the message comes once per register.
        if (major_ == 1 || !inputs_.contains(100 + index)) {
            if (major_ == 2)
                error("input t" + n + " is not declared");
            useTexcoordInput(index);
        }
        return "t" + n;
    }
    if (reg.file == "a0") {
        addressTemps_.insert(0);
        return "a0";
    }
    if (reg.file == "aL") {
        // A subroutine reads the counter of the loop it is called from.
        if (loops_ == 0 && current_ == 0)
            error("aL outside a loop");
        loopCounter_ = true;
        // The counter is an int in HLSL. Spreading it over four components lets swizzles and
        // scalar reads treat it like the other registers.
        return "float4(aL, aL, aL, aL)";
    }
    if (reg.file == "i") {
        // Integer constants are written into the HLSL as literals, so they must come from a defi
        // earlier in the program.
        const auto found = integers_.find(index);
        if (found == integers_.end()) {
            error("integer constant i" + n + " is not defined in the program (defi)");
            return "float4(0, 0, 0, 0)";
        }
        const int* v = found->second.values;
        return "float4(" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " + std::to_string(v[2]) + ", " +
               std::to_string(v[3]) + ")";
    }
    if (reg.file == "b") {
        const auto found = bools_.find(index);
        if (found == bools_.end()) {
            error("bool constant b" + n + " is not defined in the program (defb)");
            return "float4(0, 0, 0, 0)";
        }
        // Bool constants also become literals, 1 or 0 in each component, so that conditions can
        // compare a scalar with 0.0.
        return found->second ? "float4(1, 1, 1, 1)" : "float4(0, 0, 0, 0)";
    }
    if (reg.file == "vPos" || reg.file == "vFace") {
        if (!pixel_ || major_ != 3) {
            error("no register " + reg.file + " in this program");
            return "r0";
        }
        if (!(reg.file == "vPos" ? position_ : face_))
            error(reg.file + " is not declared");
        return reg.file;
    }
    if (reg.file == "p") {
        error("the predicate is read only by if, breakp, callnz and predicated instructions");
        return "r0";
    }
    if (reg.file == "s") {
        error("a sampler is no value");
        return "r0";
    }
    // What remains are output registers. The two functions call each other but do not circle: each
    // register file ends in one of them. Reading an output marks it as written, which gets it
    // declared.
    return destinationText(reg);
}

// Names the register to be written, checks that this kind of program has it, and records it so
// that assemble declares it and, for the optional outputs, returns it.
std::string Translator::destinationText(const Register& reg)
{
    const std::string n = std::to_string(reg.index);
    std::string name;
    if (reg.file == "r" || reg.file == "t" || reg.file == "a0")
        return registerText(reg);
    if (reg.file == "p") {
        if (major_ < 2 || reg.index != 0) {
            error("no register p" + n + " in this program");
            return "r0";
        }
        predicateRegister_ = true;
        return "p0";
    }
    if (reg.file == "oDepth") {
        if (!pixel_ || major_ < 2) {
            error("no register oDepth in this program");
            return "r0";
        }
        depth_ = true;
        return "oDepth";
    }
    if (reg.file == "oPos" || reg.file == "oFog" || reg.file == "oPts") {
        name = reg.file;
    } else if (reg.file == "oD" || reg.file == "oT" || reg.file == "oC" || reg.file == "o") {
        // The number of registers in each file: oD0 and oD1, oT0 to oT7, oC0 to oC3 and o0 to o11.
        const int limit = reg.file == "oD" ? 2 : reg.file == "oT" ? 8 : reg.file == "oC" ? 4 : 12;
        if (reg.index >= limit) {
            error("register " + reg.file + n + " out of range");
            return "r0";
        }
        // Of these four files, pixel programs may use only oC. Vertex programs use the generic o
        // registers in 3.0 and oD and oT before it.
        if ((reg.file == "oC") != pixel_ || (reg.file == "o") != (!pixel_ && major_ == 3) ||
            ((reg.file == "oD" || reg.file == "oT") && major_ == 3)) {
            error("no register " + reg.file + n + " in this program");
            return "r0";
        }
        if (reg.file == "o" && !outputs_.contains(reg.index))
            error("output o" + n + " is not declared");
        name = reg.file + n;
    } else {
        return registerText(reg);
    }
    written_.insert(name);
    return name;
}

// Each step wraps the previous text in parentheses, so the result can be placed in a larger
// expression. "-r0_bx2.x" becomes "(-(2.0 * ((r0).xxxx - 0.5)))": the swizzle is applied first and
// the sign last.
std::string Translator::sourceText(const Source& source, int offset)
{
    std::string value = registerText(source.reg, offset);
    if (!source.swizzle.empty())
        value = "(" + value + ")." + source.swizzle;
    if (source.modifier == "abs")
        value = "abs(" + value + ")";
    else if (source.modifier == "bias")
        value = "(" + value + " - 0.5)";
    else if (source.modifier == "bx2")
        value = "(2.0 * (" + value + " - 0.5))";
    else if (source.modifier == "x2")
        value = "(2.0 * " + value + ")";
    else if (source.modifier == "dz" || source.modifier == "db")
        value = "(" + value + " / (" + value + ").z)";
    else if (source.modifier == "dw" || source.modifier == "da")
        value = "(" + value + " / (" + value + ").w)";
    if (source.complement)
        value = "(1.0 - " + value + ")";
    if (source.negate)
        value = "(-" + value + ")";
    return value;
}

// Emits the assignment that ends most instructions. The value must be a float4 expression, as the
// mask and the predicate select components from it. The modifiers pp and centroid are accepted by
// statement but change nothing here.
void Translator::write(const Destination& destination, const std::string& value,
                       const std::vector<std::string>& modifiers)
{
    std::string result = value;
    for (const std::string& modifier : modifiers) {
        static const std::map<std::string, std::string> kScales = {{"x2", "2.0"},   {"x4", "4.0"},   {"x8", "8.0"},
                                                                   {"d2", "0.5"},   {"d4", "0.25"},  {"d8", "0.125"}};
        if (const auto found = kScales.find(modifier); found != kScales.end())
            result = "(" + result + ") * " + found->second;
    }
    // Saturation comes after the scale factors wherever it stands in the opcode, so both "_x2_sat"
    // and "_sat_x2" give "saturate((value) * 2.0)".
    if (std::find(modifiers.begin(), modifiers.end(), "sat") != modifiers.end())
        result = "saturate(" + result + ")";
    const std::string target = destinationText(destination.reg);
    // A predicated write keeps the old value where the predicate's component is false.
    if (!predicate_.empty())
        result = "d3dx_select(" + predicate_ + ", " + result + ", " + target + ")";
    // The mask is applied to both sides, so components keep their places: with mask yw, y goes to
    // y and w to w.
    if (destination.mask.empty())
        emit(target + " = " + result + ";");
    else
        emit(target + "." + destination.mask + " = (" + result + ")." + destination.mask + ";");
}

// Builds the HLSL lookup for a sampler. The kind is empty for a plain lookup, or the suffix proj,
// bias, lod or grad; the two extra texts are the derivatives and matter for grad only.
std::string Translator::sample(const std::string& kind, int sampler, const std::string& coord,
                               const std::string& extra1, const std::string& extra2)
{
    std::string type = "2d";
    // From 2.0 on a sampler needs its dcl. In 1.x the type defaults to 2d and is stored, so that
    // assemble declares the sampler with the type the lookup used.
    if (const auto found = samplers_.find(sampler); found != samplers_.end())
        type = found->second;
    else if (major_ >= 2)
        error("sampler s" + std::to_string(sampler) + " is not declared");
    else
        samplers_[sampler] = type;
    const std::string function = type == "cube" ? "texCUBE" : type == "volume" ? "tex3D" : "tex2D";
    const std::string s = "s" + std::to_string(sampler);
    const std::string part = type == "2d" ? ".xy" : ".xyz";
    // These three take the whole float4, since its w carries the divisor, the bias or the level.
    // The other lookups are cut to the size of the texture, such as "tex2D(s0, (t0).xy)".
    if (kind == "proj" || kind == "bias" || kind == "lod")
        return function + kind + "(" + s + ", " + coord + ")";
    if (kind == "grad")
        return function + "grad(" + s + ", (" + coord + ")" + part + ", (" + extra1 + ")" + part + ", (" + extra2 +
               ")" + part + ")";
    return function + "(" + s + ", (" + coord + ")" + part + ")";
}

void Translator::declaration(const std::string& opcode, const std::vector<std::string>& operands)
{
    // dcl_usage[n] reg, dcl reg (pixel 2.0), dcl_2d / dcl_cube / dcl_volume s#.
    std::string usage = opcode.size() > 4 ? opcode.substr(4) : std::string();
    // Precision and centroid hints are taken out before the usage is looked up, so "texcoord1_pp"
    // reads as "texcoord1".
    for (const std::string_view dropped : {"_centroid", "_pp"}) {
        if (const size_t at = usage.find(dropped); at != std::string::npos)
            usage.erase(at, dropped.size());
    }
    if (operands.size() != 1) {
        error("dcl takes one register");
        return;
    }
    Destination reg;
    const std::string body = operands[0];
    const size_t dot = body.find('.');
    if (!parseRegister(dot == std::string::npos ? body : body.substr(0, dot), reg.reg))
        return;
    std::string mask;
    if (dot != std::string::npos && !components(body.substr(dot + 1), mask)) {
        error("bad mask in \"" + body + "\"");
        return;
    }
    const Register& r = reg.reg;
    if (r.file == "s") {
        static const std::set<std::string> kTypes = {"2d", "cube", "volume"};
        if (!kTypes.contains(usage)) {
            error("unknown sampler type \"" + usage + "\"");
            return;
        }
        // The usage string itself is stored, and sample and assemble compare it with "cube" and
        // "volume". A lookup needs the type while it is translated, so the dcl must come before
        // it.
        samplers_[r.index] = usage;
        return;
    }
    if (r.file == "vPos" || r.file == "vFace") {
        if (!usage.empty() || !pixel_ || major_ != 3)
            error("register " + r.file + " is declared by dcl alone, in 3.0 pixel programs");
        else
            (r.file == "vPos" ? position_ : face_) = true;
        return;
    }
    static const std::map<std::string, std::string> kUsages = {
        {"position", "POSITION"},       {"blendweight", "BLENDWEIGHT"}, {"blendindices", "BLENDINDICES"},
        {"normal", "NORMAL"},           {"psize", "PSIZE"},             {"texcoord", "TEXCOORD"},
        {"tangent", "TANGENT"},         {"binormal", "BINORMAL"},       {"color", "COLOR"},
        {"positiont", "POSITIONT"},     {"fog", "FOG"},                 {"depth", "DEPTH"}};
    std::string semantic;
    if (usage.empty()) {
        // ps_2_0: t# are texture coordinates, v# colours.
        if (!pixel_ || major_ != 2 || (r.file != "t" && r.file != "v")) {
            error("dcl needs a usage here");
            return;
        }
        semantic = (r.file == "t" ? "TEXCOORD" : "COLOR") + std::to_string(r.index);
    } else {
        // The trailing number is the semantic index, 0 when absent: "texcoord3" gives TEXCOORD3
        // and "position" gives POSITION0.
        size_t digits = usage.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(usage[digits - 1])))
            --digits;
        const auto found = kUsages.find(usage.substr(0, digits));
        if (found == kUsages.end()) {
            error("unknown usage \"" + usage + "\"");
            return;
        }
        semantic = found->second + (digits < usage.size() ? usage.substr(digits) : std::string("0"));
    }
    // Inputs and outputs pass all four components, whatever the mask, so that programs of this kind meet.
    if (r.file == "o" && !pixel_ && major_ == 3) {
        outputs_[r.index] = semantic;
    } else if (r.file == "v") {
        inputs_[r.index] = semantic;
    } else if (r.file == "t" && pixel_ && major_ == 2) {
        inputs_[100 + r.index] = semantic;
    } else {
        error("register \"" + body + "\" cannot be declared here");
    }
}

// A predicate: p0 with a swizzle, "!" in front for its complement. For an instruction, the float4 that is 1
// where it writes; for a branch (one component), the condition.
bool Translator::parsePredicate(std::string_view text, bool wholeSwizzle, std::string& condition)
{
    // Only p0 exists, so other numbers are refused by the name test. Without a swizzle the four
    // components stand in order, which suits an instruction but is too many for a branch.
    std::string body = trim(text);
    const bool negated = !body.empty() && body[0] == '!';
    if (negated)
        body = trim(std::string_view(body).substr(1));
    const size_t dot = body.find('.');
    std::string swizzle = "xyzw";
    if (lower(body.substr(0, dot)) != "p0" ||
        (dot != std::string::npos && !components(std::string_view(body).substr(dot + 1), swizzle))) {
        error("bad predicate \"" + std::string(text) + "\"");
        return false;
    }
    if (major_ < 2) {
        error("no predicate in this program");
        return false;
    }
    predicateRegister_ = true;
    if (!wholeSwizzle) {
        if (swizzle.size() != 1) {
            error("a branch on the predicate takes one component: \"" + std::string(text) + "\"");
            return false;
        }
        // For a branch, "!p0.x" becomes "p0.x == 0.0" and "p0.x" becomes "p0.x != 0.0".
        condition = "p0." + swizzle + (negated ? " == 0.0" : " != 0.0");
        return true;
    }
    // For an instruction, "!p0.x" becomes "(1.0 - p0.xxxx)". Subtracting from 1 gives the
    // complement because setp stores just 0 and 1 and the register starts at 0.
    while (swizzle.size() < 4)
        swizzle += swizzle.back();
    condition = swizzle == "xyzw" ? "p0" : "p0." + swizzle;
    if (negated)
        condition = "(1.0 - " + condition + ")";
    return true;
}

bool Translator::parseLabel(const std::string& text, int& label)
{
    const std::string name = lower(trim(text));
    // The length test allows four digits at most after the l, so atoi cannot overflow before its
    // result is compared with the limit.
    if (name.size() < 2 || name.size() > 5 || name[0] != 'l' ||
        !std::all_of(name.begin() + 1, name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
        std::atoi(name.c_str() + 1) > kMaxLabel) {
        error("bad label \"" + text + "\"");
        return false;
    }
    label = std::atoi(name.c_str() + 1);
    return true;
}

// Subroutines and the branches on the predicate; false for other instructions.
bool Translator::flow(const std::string& opcode, const std::vector<std::string>& operands)
{
    // The test looks for p0 at the start, or right after a "!"; an if on a bool constant goes back
    // to statement. Operand 0 has at least one character, as statement has refused empty operands.
    const bool predicateIf = opcode == "if" && operands.size() == 1 &&
                             lower(trim(operands[0])).find("p0") == (trim(operands[0])[0] == '!' ? 1u : 0u);
    if (opcode != "label" && opcode != "ret" && opcode != "call" && opcode != "callnz" && opcode != "breakp" &&
        !predicateIf)
        return false;
    // Returning true after an error means the instruction belongs to this function and was dealt
    // with; false would send it on to be parsed as something else.
    if (!predicate_.empty())
        return error(opcode + " takes no predicate"), true;
    if (opcode == "label" || opcode == "call" || opcode == "callnz") {
        // Subroutines need version 2 or later, and in pixel programs of version 2 one of the
        // extended profiles.
        if (major_ < 2 || (pixel_ && !extended_ && major_ == 2))
            return error(opcode + " is not an instruction of this program"), true;
    }
    if (opcode == "label") {
        int label = 0;
        if (operands.size() != 1)
            return error("label takes one label"), true;
        if (!parseLabel(operands[0], label))
            return true;
        if (!closers_.empty()) {
            // The message is about the block left open, so it is given the line of the opening and
            // not that of the label.
            line_ = openedAt_.back();
            return error(closers_.back() + " is not closed"), true;
        }
        if (labels_.contains(label))
            return error("label l" + std::to_string(label) + " is defined twice"), true;
        // The size before the push is the index of the new entry. From here on emit writes into
        // this function, and the per-function state is reset: the last #line, the end mark and the
        // loop count.
        labels_[label] = functions_.size();
        functions_.push_back(Function{label, line_, {}, {}});
        current_ = functions_.size() - 1;
        emittedLine_ = 0;
        ended_ = false;
        loops_ = 0;
        return true;
    }
    if (opcode == "ret") {
        if (!operands.empty())
            return error("ret takes no operands"), true;
        // No HLSL return is emitted: ret just marks the end of the function, where the closing
        // brace does its work. That holds only at the outer level, so a ret within a block is
        // refused.
        if (!closers_.empty())
            return error("ret inside " + closers_.back() + " is not translated"), true;
        ended_ = true;
        return true;
    }
    if (opcode == "breakp") {
        std::string condition;
        if (operands.size() != 1)
            return error("breakp takes one operand"), true;
        // The whole stack is searched and not just its top, as a break usually sits in an if
        // inside the loop.
        if (std::find_if(closers_.begin(), closers_.end(),
                         [](const std::string& c) { return c == "rep" || c == "loop"; }) == closers_.end())
            return error("breakp outside a loop"), true;
        if (parsePredicate(operands[0], false, condition))
            emit("if (" + condition + ") break;");
        return true;
    }
    if (predicateIf) {
        std::string condition;
        if (!parsePredicate(operands[0], false, condition))
            return true;
        emit("if (" + condition + ") {");
        ++indent_;
        closers_.push_back("if");
        openedAt_.push_back(line_);
        return true;
    }
    // call l#, callnz l# b#, callnz l# [!]p0.c
    int label = 0;
    if (operands.size() != (opcode == "call" ? 1u : 2u))
        return error(opcode + " takes " + (opcode == "call" ? "a label" : "a label and a condition")), true;
    if (!parseLabel(operands[0], label))
        return true;
    std::string condition;
    if (opcode == "callnz") {
        const std::string test = lower(trim(operands[1]));
        // The operand is a predicate if it names p0; otherwise it is parsed as a source and must
        // be a bool constant without a sign.
        if (test.find("p0") != std::string::npos) {
            if (!parsePredicate(operands[1], false, condition))
                return true;
        } else {
            Source source;
            if (!parseSource(operands[1], source))
                return true;
            if (source.reg.file != "b" || source.negate)
                return error("callnz takes a bool constant or the predicate"), true;
            condition = scalar(source) + " != 0.0";
        }
    }
    // A label may be defined further down, so the call is only noted with its line here;
    // checkCalls looks the label up after the whole source is read.
    functions_[current_].calls.emplace_back(label, line_);
    const std::string call = "l" + std::to_string(label) + "();";
    emit(condition.empty() ? call : "if (" + condition + ") " + call);
    return true;
}

// Each stage owns two rows of the constant array: row 0 is the 2 x 2 matrix in xy and zw, row 1
// the luminance scale in x and offset in y. Stage 1, row 1 is element 3. The flag gets the array
// declared.
std::string Translator::bumpEnvironment(int stage, int row)
{
    bumpEnvironment_ = true;
    return std::string(kD3DXBumpEnvironmentConstant) + "[" + std::to_string(stage * 2 + row) + "]";
}

// The texture-addressing instructions of 1.x pixel programs. A pad row keeps its dot product in the x of its
// own register; the coordinates of a stage are its t register until that is written.
bool Translator::textureAddressing(const std::string& opcode, const Destination& destination,
                                   const std::vector<Source>& sources, const std::vector<std::string>& modifiers)
{
    // The lowest and highest minor version of 1.x that have the instruction: {2, 3} means ps_1_2
    // and ps_1_3. An opcode missing here returns false and is tried by the later parts of
    // statement.
    static const std::map<std::string, std::pair<int, int>> kVersions = {
        {"texbem", {1, 3}},     {"texbeml", {1, 3}},    {"texreg2ar", {1, 3}},    {"texreg2gb", {1, 3}},
        {"texreg2rgb", {2, 3}}, {"texm3x2pad", {1, 3}}, {"texm3x2tex", {1, 3}},   {"texm3x2depth", {3, 3}},
        {"texm3x3pad", {1, 3}}, {"texm3x3tex", {1, 3}}, {"texm3x3spec", {1, 3}},  {"texm3x3vspec", {1, 3}},
        {"texm3x3", {2, 3}},    {"texdp3", {2, 3}},     {"texdp3tex", {2, 3}},    {"texdepth", {4, 4}},
        {"bem", {4, 4}}};
    const auto found = kVersions.find(opcode);
    if (found == kVersions.end())
        return false;
    if (!pixel_ || major_ != 1 || minor_ < found->second.first || minor_ > found->second.second)
        return error(opcode + " is not an instruction of this program"), true;
    const int stage = destination.reg.index;
    const std::string n = std::to_string(stage);
    if (opcode == "texdepth") {
        if (destination.reg.file != "r" || stage != 5 || !destination.mask.empty() || !sources.empty())
            return error("texdepth takes r5 alone"), true;
        depth_ = true;
        const std::string r5 = registerText(destination.reg);
        // The depth is x / y, or 1 where y is 0, held to 0..1. It is written directly, as oDepth
        // is no operand of the instruction.
        emit("oDepth = saturate(" + r5 + ".y == 0.0 ? 1.0 : " + r5 + ".x / " + r5 + ".y).xxxx;");
        return true;
    }
    if (stage >= kD3DXBumpEnvironmentStages)
        return error("no texture stage " + n), true;
    if (opcode == "bem") {
        if (destination.reg.file != "r" || destination.mask != "xy" || sources.size() != 2)
            return error("bem takes r#.rg and two sources"), true;
        const std::string matrix = bumpEnvironment(stage, 0);
        // The second source is multiplied by the matrix and added to the first: x takes the xy
        // half and y the zw half. The zeros only fill the float4; the required mask xy keeps them
        // out of the register.
        const std::string value = "float4((" + sourceText(sources[0]) + ").xy + (" + sourceText(sources[1]) +
                                  ").x * " + matrix + ".xy + (" + sourceText(sources[1]) + ").y * " + matrix +
                                  ".zw, 0.0, 0.0)";
        write(destination, value, modifiers);
        return true;
    }
    const bool specular = opcode == "texm3x3spec";
    if (destination.reg.file != "t" || !destination.mask.empty() || sources.size() != (specular ? 2u : 1u) ||
        sources[0].reg.file != "t" || sources[0].reg.index >= stage || (specular && sources[1].reg.file != "c"))
        return error(opcode + " takes a t register and the t register of an earlier stage" +
                     (specular ? std::string(" and a constant") : std::string())),
               true;
    useTexcoordInput(stage);
    const std::string source = "(" + sourceText(sources[0]) + ")";
    const std::string t = "t" + n;
    const std::string row = "dot(" + t + ".xyz, " + source + ".xyz)";
    // The rows a matrix instruction takes from the pads before it.
    const bool pad = opcode == "texm3x2pad" || opcode == "texm3x3pad";
    const bool matrix2 = opcode.starts_with("texm3x2");
    const bool matrix3 = opcode.starts_with("texm3x3");
    const int kind = matrix2 ? 2 : 3;
    // A row continues the matrix only if the last pad was of the same kind, sat on the stage just
    // before and used the same source register.
    const bool follows = !pads_.empty() && padKind_ == kind && pads_.back().first == stage - 1 &&
                         pads_.back().second == sources[0].reg.index;
    if (pad) {
        // A pad either starts a matrix or is the second row of a 3 x 3 one. In "texm3x3pad t1,
        // t0", "texm3x3pad t2, t0", "texm3x3tex t3, t0" the second pad finds one entry that it
        // follows, and the last instruction finds two.
        if (!pads_.empty() && !(kind == 3 && pads_.size() == 1 && follows))
            return error(opcode + " out of its sequence"), true;
        if (pads_.empty())
            padLine_ = line_;
        padKind_ = kind;
        pads_.emplace_back(stage, sources[0].reg.index);
        // Only x is overwritten. The w of a pad's register must survive, because texm3x3vspec
        // later collects the eye vector from it.
        emit(t + ".x = " + row + ";");
        return true;
    }
    if (matrix2 || matrix3) {
        if (!follows || pads_.size() != size_t(kind - 1))
            return error(opcode + " does not follow its texm3x" + std::to_string(kind) + "pad rows"), true;
        pads_.clear();
    }
    // Where the pads left the earlier rows. For a 3 x 3 matrix ending at stage 3 these are t1.x
    // and t2.x; for a 3 x 2 one ending at stage 2 the first is t1.x. The names mean something only
    // for the matrix instructions, whose pads were checked above.
    const std::string first = "t" + std::to_string(stage - int(matrix2 ? 1 : 2)) + ".x";
    const std::string second = "t" + std::to_string(stage - 1) + ".x";
    std::string coord;
    if (opcode == "texbem" || opcode == "texbeml") {
        const std::string matrix = bumpEnvironment(stage, 0);
        coord = "float4(" + t + ".xy + " + source + ".x * " + matrix + ".xy + " + source + ".y * " + matrix +
                ".zw, 0.0, 1.0)";
    } else if (opcode == "texreg2ar") {
        coord = "float4(" + source + ".w, " + source + ".x, 0.0, 1.0)";
    } else if (opcode == "texreg2gb") {
        coord = "float4(" + source + ".y, " + source + ".z, 0.0, 1.0)";
    } else if (opcode == "texreg2rgb") {
        coord = "float4(" + source + ".xyz, 1.0)";
    } else if (opcode == "texdp3" || opcode == "texdp3tex") {
        coord = "float4(" + row + ", 0.0, 0.0, 1.0)";
    } else if (matrix2) {
        coord = "float4(" + first + ", " + row + ", 0.0, 1.0)";
    } else {
        coord = "float4(" + first + ", " + second + ", " + row + ", 1.0)";
    }
    if (opcode == "texm3x2depth") {
        // z / w, or 1 where w is 0.
        depth_ = true;
        // The second row is stored in x so that the next line can test it and divide by it; the
        // register itself is no colour result here, so the function returns without a lookup.
        emit(t + ".x = " + row + ";");
        emit("oDepth = (" + t + ".x == 0.0 ? 1.0 : " + first + " / " + t + ".x).xxxx;");
        return true;
    }
    if (opcode == "texm3x3" || opcode == "texdp3") {
        // Neither instruction samples a texture: texm3x3 returns the transformed vector with w 1,
        // and texdp3 spreads its single dot product over four components.
        write(destination, opcode == "texdp3" ? row + ".xxxx" : coord, modifiers);
        return true;
    }
    if (opcode == "texm3x3spec" || opcode == "texm3x3vspec") {
        // The eye vector comes from the constant for texm3x3spec, and from the w components of the
        // three stages' registers for texm3x3vspec. The matrix result serves as the normal it is
        // reflected about.
        const std::string eye = specular ? "(" + sourceText(sources[1]) + ").xyz"
                                         : "float3(t" + std::to_string(stage - 2) + ".w, t" +
                                               std::to_string(stage - 1) + ".w, " + t + ".w)";
        coord = "float4(d3dx_reflect((" + coord + ").xyz, " + eye + "), 1.0)";
    }
    // Without declarations in 1.x, the 3 x 3 lookups take cube maps and texreg2rgb volumes.
    if (!samplers_.contains(stage)) {
        if (matrix3)
            samplers_[stage] = "cube";
        else if (opcode == "texreg2rgb")
            samplers_[stage] = "volume";
    }
    std::string value = sample("", stage, coord);
    if (opcode == "texbeml") {
        // The source's z is scaled and offset by the stage's second row, held to 0..1, and
        // multiplied into the colour; alpha is left alone.
        const std::string luminance = "saturate(" + source + ".z * " + bumpEnvironment(stage, 1) + ".x + " +
                                      bumpEnvironment(stage, 1) + ".y)";
        value = "d3dx_luminance(" + value + ", " + luminance + ")";
    }
    write(destination, value, modifiers);
    return true;
}

// Translates one instruction. The order of the tests matters: dcl comes before the opcode is split
// at underscores, def before operands are parsed as registers, and flow before labels could be
// taken for sources.
void Translator::statement(const std::string& text)
{
    std::string line = text;
    if (!line.empty() && line[0] == '+')  // co-issued: run in order
        line = trim(line.substr(1));
    // A predicate holds for one instruction, so the last one is dropped first. "(!p0.x) mov r0,
    // c1" leaves "(1.0 - p0.xxxx)" here for write to use.
    predicate_.clear();
    if (!line.empty() && line[0] == '(') {
        const size_t close = line.find(')');
        if (close == std::string::npos)
            return error("unclosed predicate"), void();
        if (!parsePredicate(std::string_view(line).substr(1, close - 1), true, predicate_))
            return;
        line = trim(line.substr(close + 1));
    }
    const size_t space = line.find_first_of(" \t");
    const std::string opcodeText = lower(line.substr(0, space));
    const std::vector<std::string> operands =
        space == std::string::npos ? std::vector<std::string>{} : splitOperands(std::string_view(line).substr(space));
    for (const std::string& operand : operands) {
        if (operand.empty()) {
            error("empty operand");
            return;
        }
    }
    if (opcodeText.compare(0, 3, "dcl") == 0) {
        declaration(opcodeText, operands);
        return;
    }
    // The opcode and its modifiers: mad_sat_pp, if_gt.
    std::vector<std::string> parts;
    for (size_t start = 0; start <= opcodeText.size();) {
        const size_t underscore = opcodeText.find('_', start);
        parts.push_back(opcodeText.substr(start, underscore - start));
        if (underscore == std::string::npos)
            break;
        start = underscore + 1;
    }
    const std::string opcode = parts[0];
    std::vector<std::string> modifiers(parts.begin() + 1, parts.end());
    std::string comparison;
    // For these three the first suffix is the comparison and not a modifier: "if_gt" gives the
    // opcode "if" and the comparison "gt". flow handles the forms that test the predicate.
    if ((opcode == "if" || opcode == "break" || opcode == "setp") && !modifiers.empty()) {
        comparison = modifiers[0];
        modifiers.erase(modifiers.begin());
    }
    static const std::set<std::string> kModifiers = {"sat", "pp", "centroid", "x2", "x4", "x8", "d2", "d4", "d8"};
    for (const std::string& modifier : modifiers) {
        if (!kModifiers.contains(modifier)) {
            error("unknown modifier \"_" + modifier + "\" on " + opcode);
            return;
        }
        if (modifier[0] == 'x' || modifier[0] == 'd') {
            if (!pixel_ || major_ != 1) {
                error("modifier \"_" + modifier + "\" only in 1.x pixel programs");
                return;
            }
        }
    }
    // Counts the operands as written, destination included, and reports a mismatch itself, so
    // callers return without a message of their own.
    const auto expect = [&](size_t count) {
        if (operands.size() == count)
            return true;
        error(opcode + " takes " + std::to_string(count) + " operands");
        return false;
    };
    const auto literal = [&](const std::string& operand, double& value) {
        char* end = nullptr;
        value = std::strtod(operand.c_str(), &end);
        // strtod stops at the first character it cannot use, so the whole operand must have been
        // consumed; "1.0f" is refused.
        if (end == operand.c_str() || *end != '\0') {
            error("\"" + operand + "\" is not a number");
            return false;
        }
        return true;
    };

    if (opcode == "def" || opcode == "defi" || opcode == "defb") {
        Register reg;
        if (operands.empty() || !parseRegister(operands[0], reg))
            return error(opcode + " needs a register"), void();
        const char file = opcode == "def" ? 'c' : opcode == "defi" ? 'i' : 'b';
        if (reg.file != std::string(1, file) || !reg.relative.empty())
            return error(opcode + " defines " + std::string(1, file) + " registers"), void();
        if (opcode == "defb") {
            if (!expect(2))
                return;
            const std::string value = lower(operands[1]);
            if (value != "true" && value != "false")
                return error("defb takes true or false"), void();
            bools_[reg.index] = value == "true";
            return;
        }
        if (!expect(5))
            return;
        double values[4] = {};
        for (int i = 0; i < 4; ++i)
            if (!literal(operands[size_t(i) + 1], values[i]))
                return;
        if (opcode == "defi") {
            LoopConstant constant;
            // Clamping while the value is still a double keeps the conversion to int defined for
            // huge numbers. A fraction is cut off towards zero.
            for (int i = 0; i < 4; ++i)
                constant.values[i] = int(std::clamp(values[i], -2048.0, 2048.0));
            integers_[reg.index] = constant;
            return;
        }
        defined_[reg.index] = "float4(" + number(values[0]) + ", " + number(values[1]) + ", " + number(values[2]) +
                              ", " + number(values[3]) + ")";
        return;
    }
    if (opcode == "nop" || opcode == "phase")
        return;
    // After a ret only a label may open more code. Declarations, def lines and nop have been
    // handled above and may still follow.
    if (ended_ && opcode != "label")
        return error(opcode + " after ret, outside any subroutine"), void();
    if (flow(opcode, operands))
        return;
    static const std::set<std::string> kUnpredicated = {"if", "else", "endif", "rep", "endrep", "loop", "endloop",
                                                        "break", "texkill"};
    if (!predicate_.empty() && (kUnpredicated.contains(opcode) || (pixel_ && major_ == 1)))
        return error(opcode + " takes no predicate"), void();
    if (opcode == "else" || opcode == "endif" || opcode == "endrep" || opcode == "endloop") {
        if (!expect(0))
            return;
        const std::string wanted = opcode == "endloop" ? "loop" : opcode == "endrep" ? "rep" : "if";
        if (closers_.empty() || closers_.back() != wanted)
            return error(opcode + " without " + wanted), void();
        // The indent drops before the brace is written, so the brace lines up with its opening. An
        // else leaves the "if" on the stack, because endif still has to close it.
        --indent_;
        if (opcode == "else") {
            emit("} else {");
            ++indent_;
            return;
        }
        // A loop opened two braces, one for its for and one around the saved counter, so two are
        // closed. The stack still holds the loop, so size - 1 is the number its opening used: the
        // outermost loop restores aL from aL0.
        if (opcode == "endloop") {
            emit("}");
            emit("aL = aL" + std::to_string(closers_.size() - 1) + ";");
            --indent_;
            --loops_;
        }
        emit("}");
        closers_.pop_back();
        openedAt_.pop_back();
        return;
    }

    std::vector<Source> sources;
    Destination destination;
    // These instructions only read, so their first operand is a source; for the others it is the
    // destination, and sources start at the second.
    const bool writes =
        !(opcode == "if" || opcode == "break" || opcode == "rep" || opcode == "loop" || opcode == "texkill");
    if (writes && !operands.empty() && !parseDestination(operands[0], destination))
        return;
    for (size_t i = writes ? 1 : 0; i < operands.size(); ++i) {
        Source source;
        // The first operand of loop names the counter and is no value to read, so sources[0] is
        // the integer constant for rep and loop alike.
        if (opcode == "loop" && i == 0) {
            if (lower(operands[0]) != "al")
                return error("loop counts in aL"), void();
            continue;
        }
        if (!parseSource(operands[i], source))
            return;
        sources.push_back(source);
    }
    // The index is not checked, so need or another operand count test has to pass before src is
    // called.
    const auto src = [&](size_t i) { return sourceText(sources[i]); };
    // Takes the number of sources and adds the destination where there is one, so the count in the
    // message matches the instruction as written.
    const auto need = [&](size_t count) { return expect(count + (writes ? 1 : 0)); };
    const auto compare = [&](const std::string& a, const std::string& b) -> std::string {
        static const std::map<std::string, std::string> kOperators = {{"gt", ">"},  {"lt", "<"},  {"ge", ">="},
                                                                      {"le", "<="}, {"eq", "=="}, {"ne", "!="}};
        const auto found = kOperators.find(comparison);
        if (found == kOperators.end()) {
            error("unknown comparison \"" + comparison + "\"");
            return "false";
        }
        return a + " " + found->second + " " + b;
    };

    if (opcode == "if") {
        if (comparison.empty()) {
            if (!need(1))
                return;
            if (sources[0].reg.file != "b")
                return error("if takes a bool constant"), void();
            // The bool constant is a literal 1 or 0 by now, so the branch is fixed in the
            // generated text, yet both sides are still translated and checked.
            emit("if (" + scalar(sources[0]) + " != 0.0) {");
        } else {
            if (!need(2))
                return;
            emit("if (" + compare(scalar(sources[0]), scalar(sources[1])) + ") {");
        }
        ++indent_;
        closers_.push_back("if");
        openedAt_.push_back(line_);
        return;
    }
    if (opcode == "break") {
        if (std::find_if(closers_.begin(), closers_.end(),
                         [](const std::string& c) { return c == "rep" || c == "loop"; }) == closers_.end())
            return error("break outside a loop"), void();
        if (comparison.empty()) {
            if (need(0))
                emit("break;");
        } else if (need(2)) {
            emit("if (" + compare(scalar(sources[0]), scalar(sources[1])) + ") break;");
        }
        return;
    }
    if (opcode == "setp") {
        if (!need(2))
            return;
        if (destination.reg.file != "p")
            return error("setp writes p0"), void();
        static const std::set<std::string> kComparisons = {"gt", "lt", "ge", "le", "eq", "ne"};
        if (!kComparisons.contains(comparison))
            return error("unknown comparison \"" + comparison + "\""), void();
        // The helpers compare component by component and give 1 or 0, which is the form
        // parsePredicate and d3dx_select rely on.
        write(destination, "d3dx_" + comparison + "(" + src(0) + ", " + src(1) + ")", modifiers);
        return;
    }
    if (destination.reg.file == "p")
        return error("only setp writes p0"), void();
    if (opcode == "rep" || opcode == "loop") {
        if (!expect(opcode == "rep" ? 1 : 2))
            return;
        const Source& counter = sources[0];
        if (counter.reg.file != "i" || !integers_.contains(counter.reg.index))
            return error(opcode + " takes an integer constant defined in the program (defi)"), void();
        const int* v = integers_[counter.reg.index].values;
        // The count is written as a literal; a negative one becomes 0 and the body does not run.
        // The counter is named by its nesting depth, n0, n1 and so on, so an inner loop does not
        // hide the outer one's.
        const std::string count = std::to_string(std::clamp(v[0], 0, kMaxLoopCount));
        const std::string k = "n" + std::to_string(closers_.size());
        if (opcode == "rep") {
            emit("for (int " + k + " = 0; " + k + " < " + count + "; ++" + k + ") {");
            ++indent_;
        } else {
            // aL is the program's: a subroutine called in the loop reads it, an inner loop gives it back.
            emit("{");
            ++indent_;
            emit("int aL" + std::to_string(closers_.size()) + " = aL;");
            // With "defi i0, 4, 2, 3, 0" the body runs four times and aL is 2, 5, 8 and 11. The
            // step sits in the for header, so it is applied after each pass.
            emit("aL = " + std::to_string(v[1]) + ";");
            emit("for (int " + k + " = 0; " + k + " < " + count + "; ++" + k + ", aL += " + std::to_string(v[2]) +
                 ") {");
            ++indent_;
            ++loops_;
            loopCounter_ = true;
        }
        closers_.push_back(opcode);
        openedAt_.push_back(line_);
        return;
    }
    if (opcode == "texkill") {
        if (!expect(1))
            return;
        if (!pixel_)
            return error("texkill only in pixel programs"), void();
        // clip drops the pixel when x, y or z is below zero; w has no say.
        emit("clip((" + src(0) + ").xyz);");
        return;
    }
    if (operands.empty())
        return error(opcode + " needs a destination"), void();

    // Texture instructions.
    if (textureAddressing(opcode, destination, sources, modifiers))
        return;
    if (opcode == "tex" || opcode == "texcoord") {
        if (!pixel_ || major_ != 1 || minor_ > 3 || destination.reg.file != "t" || !need(0))
            return error(opcode + " takes one t register, in 1.1 to 1.3 pixel programs"), void();
        useTexcoordInput(destination.reg.index);
        // Both read the stage's own coordinates and write over the same register. tex looks up the
        // sampler of that number, while texcoord returns the coordinates held to 0..1 with w 1.
        const std::string coord = "t" + std::to_string(destination.reg.index);
        if (opcode == "tex")
            write(destination, sample("", destination.reg.index, coord), modifiers);
        else
            write(destination, "float4(saturate((" + coord + ").xyz), 1.0)", modifiers);
        return;
    }
    if (opcode == "texcrd") {
        if (!pixel_ || major_ != 1 || minor_ != 4 || !need(1))
            return error("texcrd takes a register and a texture coordinate, in 1.4 pixel programs"), void();
        // Unlike texcoord, the coordinates are not limited to 0..1.
        write(destination, "float4((" + src(0) + ").xyz, 1.0)", modifiers);
        return;
    }
    if (opcode == "texld" || opcode == "texldp" || opcode == "texldb" || opcode == "texldl" || opcode == "texldd") {
        if (pixel_ && major_ == 1) {
            if (minor_ != 4 || opcode != "texld" || !need(1))
                return error(opcode + " is not an instruction of this program"), void();
            // In 1.4 the destination's number selects the sampler: "texld r2, t0" looks up s2 at
            // the coordinates in t0.
            write(destination, sample("", destination.reg.index, src(0)), modifiers);
            return;
        }
        // Vertex programs can sample from 3.0 on and only with an explicit level, hence texldl
        // alone. texldd has four sources: coordinates, sampler and the two derivatives.
        if ((!pixel_ && (major_ < 3 || opcode != "texldl")) || !need(opcode == "texldd" ? 4 : 2))
            return error(opcode + " is not an instruction of this program"), void();
        if (sources[1].reg.file != "s")
            return error(opcode + " samples through an s register"), void();
        const std::string kind = opcode == "texldp"   ? "proj"
                                 : opcode == "texldb" ? "bias"
                                 : opcode == "texldl" ? "lod"
                                 : opcode == "texldd" ? "grad"
                                                      : "";
        write(destination,
              sample(kind, sources[1].reg.index, src(0), opcode == "texldd" ? src(2) : std::string(),
                     opcode == "texldd" ? src(3) : std::string()),
              modifiers);
        return;
    }
    if (opcode == "dsx" || opcode == "dsy") {
        if (!pixel_ || major_ < 2 || !need(1))
            return error(opcode + " is not an instruction of this program"), void();
        write(destination, (opcode == "dsx" ? "ddx(" : "ddy(") + src(0) + ")", modifiers);
        return;
    }

    // Arithmetic.
    struct Arithmetic {
        size_t sources;
        const char* pattern;  // $0 $1 $2 the sources, $s0 $s1 their scalars
    };
    // Each pattern must give a float4, since write takes components from it; scalar results are
    // spread with .xxxx. "mad r0, r1, c2, c3" becomes "r0 = (r1) * (c[2]) + (c[3]);". The absolute
    // values in rsq, log, logp and pow keep a negative source out of the HLSL functions.
    static const std::map<std::string, Arithmetic> kArithmetic = {
        {"mov", {1, "$0"}},
        {"add", {2, "$0 + $1"}},
        {"sub", {2, "$0 - $1"}},
        {"mul", {2, "$0 * $1"}},
        {"mad", {3, "$0 * $1 + $2"}},
        {"dp3", {2, "dot(($0).xyz, ($1).xyz).xxxx"}},
        {"dp4", {2, "dot($0, $1).xxxx"}},
        {"dp2add", {3, "(dot(($0).xy, ($1).xy) + $s2).xxxx"}},
        {"rcp", {1, "(1.0 / $s0).xxxx"}},
        {"rsq", {1, "rsqrt(abs($s0)).xxxx"}},
        {"exp", {1, "exp2($s0).xxxx"}},
        {"expp", {1, "exp2($s0).xxxx"}},
        {"log", {1, "log2(abs($s0)).xxxx"}},
        {"logp", {1, "log2(abs($s0)).xxxx"}},
        {"pow", {2, "pow(abs($s0), $s1).xxxx"}},
        {"min", {2, "min($0, $1)"}},
        {"max", {2, "max($0, $1)"}},
        {"slt", {2, "d3dx_lt($0, $1)"}},
        {"sge", {2, "d3dx_ge($0, $1)"}},
        {"frc", {1, "frac($0)"}},
        {"abs", {1, "abs($0)"}},
        {"sgn", {3, "sign($0)"}},
        {"nrm", {1, "($0) * rsqrt(dot(($0).xyz, ($0).xyz))"}},
        {"lrp", {3, "$0 * ($1 - $2) + $2"}},
        {"cmp", {3, "d3dx_cmp($0, $1, $2)"}},
        {"crs", {2, "float4(cross(($0).xyz, ($1).xyz), 0.0)"}},
        {"dst", {2, "float4(1.0, ($0).y * ($1).y, ($0).z, ($1).w)"}},
        {"lit", {1, "float4(1.0, max(($0).x, 0.0), (($0).x > 0.0 && ($0).y > 0.0) ? "
                    "pow(($0).y, clamp(($0).w, -127.9961, 127.9961)) : 0.0, 1.0)"}},
        {"mova", {1, "round($0)"}},
    };
    if (opcode == "sincos") {
        if (operands.size() != 2 && operands.size() != 4)
            return error("sincos takes two or four operands"), void();
        // The cosine goes to x and the sine to y. The form with four operands has two more
        // constants, which are parsed but play no part in the result.
        const std::string s = scalar(sources[0]);
        write(destination, "float4(cos(" + s + "), sin(" + s + "), 0.0, 0.0)", modifiers);
        return;
    }
    if (opcode == "cnd") {
        if (!need(3))
            return;
        // Below 1.4 the condition is the first source's alpha.
        const std::string condition =
            pixel_ && major_ == 1 && minor_ < 4 ? "(" + scalar(sources[0]) + ").xxxx" : src(0);
        write(destination, "d3dx_cnd(" + condition + ", " + src(1) + ", " + src(2) + ")", modifiers);
        return;
    }
    if (opcode.size() == 4 && opcode[0] == 'm' && opcode[2] == 'x') {
        static const std::set<std::string> kMatrices = {"m4x4", "m4x3", "m3x4", "m3x3", "m3x2"};
        if (!kMatrices.contains(opcode) || !need(2))
            return error("unknown instruction \"" + opcode + "\""), void();
        // The name gives the vector size and then the number of rows. "m4x3 r0, v0, c4" takes dot
        // products of v0 with c4, c5 and c6 and fills the fourth component with 0.0; an m3 form
        // uses just xyz.
        const int size = opcode[1] - '0';
        const int rows = opcode[3] - '0';
        const std::string part = size == 4 ? "" : ".xyz";
        std::string value = "float4(";
        for (int row = 0; row < 4; ++row) {
            if (row > 0)
                value += ", ";
            value += row < rows ? "dot((" + src(0) + ")" + part + ", (" + sourceText(sources[1], row) + ")" + part + ")"
                                : std::string("0.0");
        }
        write(destination, value + ")", modifiers);
        return;
    }
    const auto found = kArithmetic.find(opcode);
    if (found == kArithmetic.end()) {
        error("unknown instruction \"" + opcode + "\"");
        return;
    }
    // sgn may be written with or without its two scratch registers, which the pattern does not
    // use; the other instructions need the exact count from the table.
    if (opcode == "sgn" ? !(operands.size() == 2 || operands.size() == 4) : !need(found->second.sources))
        return error(opcode + " takes " + std::to_string(found->second.sources + 1) + " operands"), void();
    if (opcode == "mova" && destination.reg.file != "a0")
        return error("mova writes a0"), void();
    std::string value;
    for (const char* p = found->second.pattern; *p != '\0'; ++p) {
        // "$s0" is three characters and "$0" two, so the pointer is moved on by what the loop's
        // own step leaves. Full sources get parentheses here, which keeps the operators of the
        // pattern in their order.
        if (*p == '$' && p[1] == 's') {
            value += scalar(sources[size_t(p[2] - '0')]);
            p += 2;
        } else if (*p == '$') {
            value += "(" + src(size_t(p[1] - '0')) + ")";
            ++p;
        } else {
            value += *p;
        }
    }
    // In 1.1 vertex programs a move into a0 takes the floor.
    if (opcode == "mov" && destination.reg.file == "a0")
        value = "floor(" + value + ")";
    write(destination, value, modifiers);
}

// Component-wise choices and comparisons (the compiler takes a vector condition of ?: as a whole, and a vector
// comparison too).
constexpr const char* kHelpers = R"(float4 d3dx_cmp(float4 a, float4 b, float4 c)
{
    return float4(a.x >= 0.0 ? b.x : c.x, a.y >= 0.0 ? b.y : c.y, a.z >= 0.0 ? b.z : c.z, a.w >= 0.0 ? b.w : c.w);
}
float4 d3dx_cnd(float4 a, float4 b, float4 c)
{
    return float4(a.x > 0.5 ? b.x : c.x, a.y > 0.5 ? b.y : c.y, a.z > 0.5 ? b.z : c.z, a.w > 0.5 ? b.w : c.w);
}
float4 d3dx_gt(float4 a, float4 b)
{
    return float4(a.x > b.x ? 1.0 : 0.0, a.y > b.y ? 1.0 : 0.0, a.z > b.z ? 1.0 : 0.0, a.w > b.w ? 1.0 : 0.0);
}
float4 d3dx_lt(float4 a, float4 b)
{
    return d3dx_gt(b, a);
}
float4 d3dx_ge(float4 a, float4 b)
{
    return 1.0 - d3dx_gt(b, a);
}
float4 d3dx_le(float4 a, float4 b)
{
    return 1.0 - d3dx_gt(a, b);
}
float4 d3dx_eq(float4 a, float4 b)
{
    return float4(a.x == b.x ? 1.0 : 0.0, a.y == b.y ? 1.0 : 0.0, a.z == b.z ? 1.0 : 0.0, a.w == b.w ? 1.0 : 0.0);
}
float4 d3dx_ne(float4 a, float4 b)
{
    return 1.0 - d3dx_eq(a, b);
}
float4 d3dx_select(float4 p, float4 a, float4 b)
{
    return float4(p.x != 0.0 ? a.x : b.x, p.y != 0.0 ? a.y : b.y, p.z != 0.0 ? a.z : b.z, p.w != 0.0 ? a.w : b.w);
}
float3 d3dx_reflect(float3 n, float3 e)
{
    return 2.0 * n * dot(n, e) / dot(n, n) - e;
}
float4 d3dx_luminance(float4 colour, float l)
{
    return float4(colour.rgb * l, colour.a);
}
)";

// Every label called is defined; calls nest no deeper than the shader model allows and never come back to a
// subroutine under way. functions_ ends up callees first, so each is defined before its callers.
bool Translator::checkCalls()
{
    // Undefined labels are sorted out first, so that the walk below can index labels_ without
    // adding entries.
    for (const Function& function : functions_) {
        for (const auto& [label, line] : function.calls) {
            if (!labels_.contains(label)) {
                line_ = line;
                error("label l" + std::to_string(label) + " is called but not defined");
                return false;
            }
        }
    }
    // How many calls may be under way at once: one in plain vertex programs of version 2, four in
    // the other programs that have subroutines.
    const int limit = !pixel_ && major_ == 2 && !extended_ ? 1 : 4;
    // State is 0 for a function not yet seen, 1 while it is on the current path and 2 when done.
    // Height is the longest chain of calls that starts in it.
    std::vector<int> state(functions_.size(), 0);
    std::vector<int> height(functions_.size(), 0);
    std::vector<size_t> order;
    // The walk goes no deeper than the limit, so its own depth stays small.
    const auto visit = [&](const auto& self, size_t at, int depth) -> bool {
        state[at] = 1;
        for (const auto& [label, line] : functions_[at].calls) {
            const size_t callee = labels_[label];
            line_ = line;
            // A callee in state 1 is still on the path from the starting function, so this call
            // would close a circle. HLSL functions cannot recurse.
            if (state[callee] == 1)
                return error("call to l" + std::to_string(label) + " is recursive"), false;
            if (state[callee] == 0 && depth + 1 <= limit && !self(self, callee, depth + 1))
                return false;
            // A finished callee is not walked again, so its stored height is added to the depth of
            // this call. A callee beyond the limit was not entered and has height 0, but depth + 1
            // alone exceeds the limit then. With a limit of 1, main calling l1 passes and l1
            // calling l2 fails.
            if (depth + 1 + height[callee] > limit)
                return error("calls nested deeper than " + std::to_string(limit)), false;
            height[at] = std::max(height[at], height[callee] + 1);
        }
        state[at] = 2;
        // A function is added after its callees, which gives the order HLSL needs to know each one
        // before its call.
        order.push_back(at);
        return true;
    };
    // The main program starts at depth 0. Subroutines it does not reach start at 1, as if called
    // once, so they are checked and emitted too.
    for (size_t at = 0; at < functions_.size(); ++at)
        if (state[at] == 0 && !visit(visit, at, at == 0 ? 0 : 1))
            return false;
    std::vector<Function> sorted;
    sorted.reserve(order.size());
    for (size_t at : order)
        sorted.push_back(std::move(functions_[at]));
    // The stored indices in labels_ and current_ no longer fit after this, so assemble tells
    // functions apart by their label.
    functions_ = std::move(sorted);
    return true;
}

// Joins the parts in the order HLSL needs: helpers, constants and samplers, the input and output
// structs, the registers, the subroutines, and main last. It relies on the use recorded during
// translation and on the order set by checkCalls.
std::string Translator::assemble()
{
    std::string out = kHelpers;
    // The array is left out when no c register is read from it, as in a program whose constants
    // all come from def.
    if (constants_ > 0 || relative_)
        out += "float4 c[" + std::to_string(relative_ ? kMaxRegister + 1 : constants_) + "] : register(c0);\n";
    // The layer writes each texture stage's bump-environment matrix and luminance here at draw time.
    if (bumpEnvironment_)
        out += "float4 " + std::string(kD3DXBumpEnvironmentConstant) + "[" +
               std::to_string(2 * kD3DXBumpEnvironmentStages) + "] : register(c" +
               std::to_string(kD3DXBumpEnvironmentRegister) + ");\n";
    for (const auto& [index, type] : samplers_) {
        const std::string n = std::to_string(index);
        out += std::string(type == "cube" ? "samplerCUBE" : type == "volume" ? "sampler3D" : "sampler2D") + " s" + n +
               " : register(s" + n + ");\n";
    }
    // Undoes the key scheme of inputs_: 102 is t2 and 2 is v2. The same names serve as struct
    // fields and as registers.
    const auto inputName = [](int key) { return (key >= 100 ? "t" : "v") + std::to_string(key % 100); };
    const auto floatType = [](int count) { return count == 1 ? std::string("float") : "float" + std::to_string(count); };
    // The position input is needed for vPos and also for oDepth, which starts from the pixel's own
    // depth.
    const bool position = position_ || depth_;
    const bool anyInput = !inputs_.empty() || position || face_;
    if (anyInput) {
        out += "struct ProgramIn {\n";
        for (const auto& [key, semantic] : inputs_)
            out += "    float4 " + inputName(key) + " : " + semantic + ";\n";
        if (position)
            out += "    float4 position : SV_Position;\n";
        if (face_)
            out += "    bool face : SV_IsFrontFace;\n";
        out += "};\n";
    }
    // One field of the result struct. The register behind it is a float4, and the component count
    // says how much of it is returned.
    struct Output {
        std::string name;
        std::string semantic;
        int components;
    };
    std::vector<Output> outputs;
    if (pixel_) {
        // 1.x pixel programs have no colour output register; what r0 holds at the end is the
        // result.
        if (major_ == 1) {
            outputs.push_back({"r0", "COLOR0", 4});
        } else {
            // oC0 is returned even if unwritten, and then holds the zero set at the start of main;
            // the further targets appear only when the program writes them.
            for (int i = 0; i < 4; ++i)
                if (i == 0 || written_.contains("oC" + std::to_string(i)))
                    outputs.push_back({"oC" + std::to_string(i), "COLOR" + std::to_string(i), 4});
        }
        if (depth_)
            outputs.push_back({"oDepth", "DEPTH", 1});
    } else if (major_ == 3) {
        // In 3.0 the declarations decide what is returned, with the semantics they gave, whether
        // or not the register is written.
        for (const auto& [index, semantic] : outputs_)
            outputs.push_back({"o" + std::to_string(index), semantic, 4});
    } else {
        // The position is part of the result in each case; the colours, coordinates and point size
        // below are added only if written.
        outputs.push_back({"oPos", "POSITION", 4});
        for (int i = 0; i < 2; ++i)
            if (written_.contains("oD" + std::to_string(i)))
                outputs.push_back({"oD" + std::to_string(i), "COLOR" + std::to_string(i), 4});
        for (int i = 0; i < 8; ++i)
            if (written_.contains("oT" + std::to_string(i)))
                outputs.push_back({"oT" + std::to_string(i), "TEXCOORD" + std::to_string(i), 4});
        if (written_.contains("oPts"))
            outputs.push_back({"oPts", "PSIZE", 1});
    }
    out += "struct ProgramOut {\n";
    for (const Output& output : outputs)
        out += "    " + floatType(output.components) + " " + output.name + "_ : " + output.semantic + ";\n";
    out += "};\n";
    // The registers are the program's globals, so that its subroutines share them.
    std::vector<std::string> registers;
    for (const auto& entry : inputs_)
        registers.push_back(inputName(entry.first));
    for (int index : temps_)
        registers.push_back("r" + std::to_string(index));
    // r0 is the result of a 1.x pixel program, so it must exist even if no instruction named it.
    if (pixel_ && major_ == 1 && !temps_.contains(0))
        registers.push_back("r0");
    if (!addressTemps_.empty())
        registers.push_back("a0");
    if (predicateRegister_)
        registers.push_back("p0");
    if (position_)
        registers.push_back("vPos");
    if (face_)
        registers.push_back("vFace");
    if (depth_)
        registers.push_back("oDepth");
    // A set, because a register may be both written and returned while it may be declared only
    // once. oC0 and oPos can be returned without being written, so the outputs are merged in; r0
    // and oDepth are already in the list.
    std::set<std::string> locals(written_.begin(), written_.end());
    for (const Output& output : outputs)
        if (output.name != "r0" && output.name != "oDepth")
            locals.insert(output.name);
    registers.insert(registers.end(), locals.begin(), locals.end());
    for (const std::string& name : registers)
        out += "static float4 " + name + ";\n";
    if (loopCounter_)
        out += "static int aL;\n";
    for (const auto& [index, value] : defined_)
        out += "static const float4 k" + std::to_string(index) + " = " + value + ";\n";
    for (const Function& function : functions_) {
        if (function.label < 0)
            continue;
        out += "void l" + std::to_string(function.label) + "()\n{\n" + function.body + "}\n";
    }
    out += std::string("ProgramOut main(") + (anyInput ? "ProgramIn i" : "") + ")\n{\n";
    // Registers start at zero, so a component read before it is written has a defined value. This
    // has to come before the inputs are copied in, as the list holds them too.
    for (const std::string& name : registers)
        out += "    " + name + " = float4(0.0, 0.0, 0.0, 0.0);\n";
    if (loopCounter_)
        out += "    aL = 0;\n";
    // Inputs are copied into globals, because subroutines cannot see main's parameter and 1.x
    // programs write to their t registers.
    for (const auto& entry : inputs_)
        out += "    " + inputName(entry.first) + " = i." + inputName(entry.first) + ";\n";
    // vPos counts pixels from the top left with their centres on whole numbers. vFace is positive on front
    // faces, clockwise on screen: the device draws with row 0 on top, where GL's front faces are Direct3D's
    // back faces.
    if (position_)
        out += "    vPos = float4(i.position.xy - 0.5, 0.0, 1.0);\n";
    if (face_)
        out += "    vFace = (i.face ? -1.0 : 1.0).xxxx;\n";
    // Where the program leaves oDepth unwritten, the pixel keeps its own depth.
    if (depth_)
        out += "    oDepth = i.position.zzzz;\n";
    for (const Function& function : functions_)
        if (function.label < 0)
            out += function.body;
    out += "    ProgramOut o;\n";
    for (const Output& output : outputs) {
        // Scalar results such as the point size and the depth are taken from x of their register.
        const std::string part = output.components == 4   ? ""
                                 : output.components == 1 ? ".x"
                                                          : "." + std::string("xyzw").substr(0, size_t(output.components));
        out += "    o." + output.name + "_ = " + output.name + part + ";\n";
    }
    out += "    return o;\n}\n";
    return out;
}

// Strips comments and hands each remaining line to version or statement, then runs the checks that
// need the whole source. On failure only errors is set and out stays as it was; on success errors
// is not touched.
bool Translator::run(std::string_view source, D3DXAssembly& out, std::string& errors)
{
    bool versionSeen = false;
    bool inComment = false;
    size_t at = 0;
    while (at <= source.size() && !failed_) {
        // The last line may lack its line break; its end is then the end of the text, and the loop
        // leaves after handling it.
        size_t end = source.find('\n', at);
        if (end == std::string_view::npos)
            end = source.size();
        ++line_;
        std::string text(source.substr(at, end - at));
        at = end + 1;
        // Comments: /* ... */, // and ; to the end of the line.
        std::string kept;
        for (size_t i = 0; i < text.size(); ++i) {
            // The flag outlives the line, so a block comment may span several lines while the line
            // count goes on. The extra step on i skips the second character of each marker.
            if (inComment) {
                if (text.compare(i, 2, "*/") == 0) {
                    inComment = false;
                    ++i;
                }
                continue;
            }
            if (text.compare(i, 2, "/*") == 0) {
                inComment = true;
                ++i;
                continue;
            }
            if (text.compare(i, 2, "//") == 0 || text[i] == ';')
                break;
            kept += text[i];
        }
        // Trimming also removes the carriage return of a CRLF line end, so lines are split at the
        // line feed alone.
        const std::string statementText = trim(kept);
        if (statementText.empty()) {
            if (end == source.size())
                break;
            continue;
        }
        if (statementText[0] == '#') {
            error("preprocessor lines are not taken in assembly");
            break;
        }
        if (!versionSeen) {
            // The whole line must be the version; text after it makes the length test in version
            // fail.
            if (!version(statementText)) {
                error("the program must begin with its version (vs_1_1 to vs_3_0, ps_1_1 to ps_3_0), not \"" +
                      statementText.substr(0, 40) + "\"");
                break;
            }
            versionSeen = true;
            continue;
        }
        statement(statementText);
        if (end == source.size())
            break;
    }
    // Each check runs only if nothing has failed before, so the messages come from the first
    // problem and not from its consequences.
    if (!failed_ && !versionSeen)
        error("no program");
    if (!failed_ && !closers_.empty()) {
        line_ = openedAt_.back();
        error(closers_.back() + " is not closed");
    }
    if (!failed_ && !pads_.empty()) {
        // The pad's own line is reported, since the instruction that is absent has none.
        line_ = padLine_;
        error("texm3x" + std::to_string(padKind_) + "pad without the instruction that ends its matrix");
    }
    if (!failed_)
        checkCalls();
    if (failed_) {
        errors = errors_;
        return false;
    }
    out.pixel = pixel_;
    out.hlsl = assemble();
    return true;
}

}  // namespace

// The entry point for callers. The text of out is complete HLSL with the function main; errors
// holds one "line N: error: ..." per message when the result is false.
bool d3dxAssemblyToHlsl(std::string_view source, D3DXAssembly& out, std::string& errors)
{
    Translator translator;
    return translator.run(source, out, errors);
}
