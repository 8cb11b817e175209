#include "platform/d3d9/D3DXAssembler.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

namespace {

constexpr int kMaxRegister = 255;
constexpr int kMaxLoopCount = 255;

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
    if (!trim(text.substr(start)).empty() || !parts.empty())
        parts.push_back(trim(text.substr(start)));
    return parts;
}

std::string number(double value)
{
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
    out.clear();
    if (text.empty() || text.size() > 4)
        return false;
    for (char c : text) {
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

struct Register {
    std::string file;  // r v c t s a0 aL i b p oPos oD oT oFog oPts o oC oDepth vPos vFace
    int index = 0;
    std::string relative;  // the index register's expression, for c[a0.x + n] and c[aL + n]
};

struct Source {
    Register reg;
    bool negate = false;
    bool complement = false;
    std::string modifier;
    std::string swizzle;  // expanded to four letters, empty for .xyzw
};

struct Destination {
    Register reg;
    std::string mask;
};

struct LoopConstant {
    int values[4] = {};
};

class Translator {
public:
    bool run(std::string_view source, D3DXAssembly& out, std::string& errors);

private:
    void error(const std::string& text)
    {
        if (errors_.size() < 4096)
            errors_ += "line " + std::to_string(line_) + ": error: " + text + "\n";
        failed_ = true;
    }
    bool version(const std::string& token);
    void statement(const std::string& text);
    void declaration(const std::string& opcode, const std::vector<std::string>& operands);
    bool parseRegister(std::string_view text, Register& reg);
    bool parseSource(const std::string& text, Source& source);
    bool parseDestination(const std::string& text, Destination& destination);
    std::string registerText(const Register& reg, int offset = 0);
    std::string sourceText(const Source& source, int offset = 0);
    std::string scalar(const Source& source) { return "(" + sourceText(source) + ").w"; }
    std::string destinationText(const Register& reg);
    void write(const Destination& destination, const std::string& value, const std::vector<std::string>& modifiers);
    std::string sample(const std::string& kind, int sampler, const std::string& coord, const std::string& extra1 = {},
                       const std::string& extra2 = {});
    void useTexcoordInput(int index);
    void emit(const std::string& text)
    {
        if (emittedLine_ != line_)
            body_ += "#line " + std::to_string(line_) + "\n";
        emittedLine_ = line_;
        body_ += std::string(size_t(indent_) * 4, ' ') + text + "\n";
    }
    std::string assemble();

    bool pixel_ = false;
    int major_ = 0;
    int minor_ = 0;
    int line_ = 0;
    int emittedLine_ = 0;
    bool failed_ = false;
    std::string errors_;
    std::string body_;
    int indent_ = 1;
    std::vector<std::string> closers_;
    std::vector<int> openedAt_;
    int loops_ = 0;
    std::set<int> temps_;
    std::set<int> addressTemps_;
    std::map<int, std::string> inputs_;        // v# (and t# in pixel programs below 3.0, as 100 + #)
    std::map<int, std::string> outputs_;       // vs_3_0 o#
    std::map<int, std::string> samplers_;   // s# to 2d, cube, volume
    std::map<int, std::string> defined_;    // c# defined in the program
    std::map<int, LoopConstant> integers_;  // i#
    std::map<int, bool> bools_;             // b#
    std::set<std::string> written_;         // output registers written
    int constants_ = 0;                     // c registers the array spans
    bool relative_ = false;
};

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
    if (rest == "x" || rest == "sw" || rest == "a" || rest == "b")
        minor_ = 0;
    else if (rest.size() == 1 && std::isdigit(static_cast<unsigned char>(rest[0])))
        minor_ = rest[0] - '0';
    else
        return false;
    if (pixel_)
        return (major_ == 1 && minor_ >= 0 && minor_ <= 4) || (major_ == 2 && minor_ == 0) ||
               (major_ == 3 && minor_ == 0);
    return (major_ == 1 && minor_ == 1) || (major_ == 2 && minor_ == 0) || (major_ == 3 && minor_ == 0);
}

bool Translator::parseRegister(std::string_view text, Register& reg)
{
    reg = Register{};
    std::string body = trim(text);
    // A relative index: c[a0.x + 4], c4[a0.x], c[aL].
    std::string inside;
    if (const size_t open = body.find('['); open != std::string::npos) {
        const size_t close = body.find(']', open);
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
            return inside.empty() || (error("\"" + body + "\" takes no index"), false);
        }
    }
    size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])))
        --digits;
    const std::string file = name.substr(0, digits);
    static const std::map<std::string, std::string> kFiles = {
        {"r", "r"}, {"v", "v"}, {"c", "c"}, {"t", "t"}, {"s", "s"}, {"a", "a0"}, {"i", "i"},
        {"b", "b"}, {"p", "p"}, {"od", "oD"}, {"ot", "oT"}, {"o", "o"}, {"oc", "oC"}};
    const auto found = kFiles.find(file);
    if (found == kFiles.end() || (digits == name.size() && !(file == "c" && !inside.empty()))) {
        error("unknown register \"" + std::string(text) + "\"");
        return false;
    }
    reg.file = found->second;
    if (digits < name.size()) {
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
                indexRegister = "int(a0." + swizzle + ")";
                addressTemps_.insert(0);
            } else {
                error("bad relative index \"" + inside + "\"");
                return false;
            }
        }
    }
    if (indexRegister.empty() || offset > kMaxRegister) {
        error("bad relative index \"" + inside + "\"");
        return false;
    }
    reg.index += offset;
    reg.relative = indexRegister;
    relative_ = true;
    return true;
}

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
    const size_t dot = rest.find('.', bracket == std::string::npos ? 0 : bracket);
    std::string registerPart = dot == std::string::npos ? rest : rest.substr(0, dot);
    if (dot != std::string::npos) {
        std::string after = rest.substr(dot + 1);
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
    static const std::set<std::string> kWritable = {"r", "t", "a0", "oPos", "oD", "oT", "oFog", "oPts", "o", "oC"};
    if (!kWritable.contains(destination.reg.file)) {
        error("register \"" + body.substr(0, dot) + "\" cannot be written");
        return false;
    }
    if (dot != std::string::npos) {
        std::string mask;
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

void Translator::useTexcoordInput(int index)
{
    if (!inputs_.contains(100 + index))
        inputs_[100 + index] = "TEXCOORD" + std::to_string(index);
}

std::string Translator::registerText(const Register& reg, int offset)
{
    const int index = reg.index + offset;
    const std::string n = std::to_string(index);
    if (reg.file == "r") {
        temps_.insert(index);
        return "r" + n;
    }
    if (reg.file == "c") {
        if (!reg.relative.empty()) {
            const std::string last = std::to_string(kMaxRegister);
            return "c[clamp(" + reg.relative + " + " + n + ", 0, " + last + ")]";
        }
        if (defined_.contains(index))
            return "k" + n;
        constants_ = std::max(constants_, index + 1);
        return "c[" + n + "]";
    }
    if (reg.file == "v") {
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
        if (loops_ == 0)
            error("aL outside a loop");
        return "float4(aL, aL, aL, aL)";
    }
    if (reg.file == "i") {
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
        return found->second ? "float4(1, 1, 1, 1)" : "float4(0, 0, 0, 0)";
    }
    if (reg.file == "p" || reg.file == "vPos" || reg.file == "vFace" || reg.file == "oDepth") {
        error("register " + reg.file + (reg.file == "p" ? n : std::string()) + " is not translated");
        return "r0";
    }
    if (reg.file == "s") {
        error("a sampler is no value");
        return "r0";
    }
    return destinationText(reg);
}

std::string Translator::destinationText(const Register& reg)
{
    const std::string n = std::to_string(reg.index);
    std::string name;
    if (reg.file == "r" || reg.file == "t" || reg.file == "a0")
        return registerText(reg);
    if (reg.file == "oPos" || reg.file == "oFog" || reg.file == "oPts") {
        name = reg.file;
    } else if (reg.file == "oD" || reg.file == "oT" || reg.file == "oC" || reg.file == "o") {
        const int limit = reg.file == "oD" ? 2 : reg.file == "oT" ? 8 : reg.file == "oC" ? 4 : 12;
        if (reg.index >= limit) {
            error("register " + reg.file + n + " out of range");
            return "r0";
        }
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
    if (std::find(modifiers.begin(), modifiers.end(), "sat") != modifiers.end())
        result = "saturate(" + result + ")";
    const std::string target = destinationText(destination.reg);
    if (destination.mask.empty())
        emit(target + " = " + result + ";");
    else
        emit(target + "." + destination.mask + " = (" + result + ")." + destination.mask + ";");
}

std::string Translator::sample(const std::string& kind, int sampler, const std::string& coord,
                               const std::string& extra1, const std::string& extra2)
{
    std::string type = "2d";
    if (const auto found = samplers_.find(sampler); found != samplers_.end())
        type = found->second;
    else if (major_ >= 2)
        error("sampler s" + std::to_string(sampler) + " is not declared");
    else
        samplers_[sampler] = type;
    const std::string function = type == "cube" ? "texCUBE" : type == "volume" ? "tex3D" : "tex2D";
    const std::string s = "s" + std::to_string(sampler);
    const std::string part = type == "2d" ? ".xy" : ".xyz";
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
        samplers_[r.index] = usage;
        return;
    }
    if (r.file == "vPos" || r.file == "vFace") {
        error("register " + r.file + " is not translated");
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
        size_t digits = usage.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(usage[digits - 1])))
            --digits;
        const auto found = kUsages.find(usage.substr(0, digits));
        if (found == kUsages.end()) {
            error("unknown usage \"" + usage + "\"");
            return;
        }
        if (found->first == "fog" || found->first == "depth") {
            error("usage \"" + usage + "\" is not translated");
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

void Translator::statement(const std::string& text)
{
    std::string line = text;
    if (!line.empty() && line[0] == '+')  // co-issued: run in order
        line = trim(line.substr(1));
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
    const auto expect = [&](size_t count) {
        if (operands.size() == count)
            return true;
        error(opcode + " takes " + std::to_string(count) + " operands");
        return false;
    };
    const auto literal = [&](const std::string& operand, double& value) {
        char* end = nullptr;
        value = std::strtod(operand.c_str(), &end);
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
    if (opcode == "else" || opcode == "endif" || opcode == "endrep" || opcode == "endloop") {
        if (!expect(0))
            return;
        const std::string wanted = opcode == "endloop" ? "loop" : opcode == "endrep" ? "rep" : "if";
        if (closers_.empty() || closers_.back() != wanted)
            return error(opcode + " without " + wanted), void();
        --indent_;
        if (opcode == "else") {
            emit("} else {");
            ++indent_;
            return;
        }
        if (opcode == "endloop") {
            emit("}");
            --indent_;
            --loops_;
        }
        emit("}");
        closers_.pop_back();
        openedAt_.pop_back();
        return;
    }
    if (opcode == "call" || opcode == "callnz" || opcode == "label") {
        error(opcode + " (subroutines) is not translated");
        return;
    }
    if (opcode == "ret") {
        if (!closers_.empty())
            error("ret inside a block is not translated");
        return;
    }

    std::vector<Source> sources;
    Destination destination;
    const bool writes =
        !(opcode == "if" || opcode == "break" || opcode == "rep" || opcode == "loop" || opcode == "texkill");
    if (writes && !operands.empty() && !parseDestination(operands[0], destination))
        return;
    for (size_t i = writes ? 1 : 0; i < operands.size(); ++i) {
        Source source;
        if (opcode == "loop" && i == 0) {
            if (lower(operands[0]) != "al")
                return error("loop counts in aL"), void();
            continue;
        }
        if (!parseSource(operands[i], source))
            return;
        sources.push_back(source);
    }
    const auto src = [&](size_t i) { return sourceText(sources[i]); };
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
    if (opcode == "rep" || opcode == "loop") {
        if (!expect(opcode == "rep" ? 1 : 2))
            return;
        const Source& counter = sources[0];
        if (counter.reg.file != "i" || !integers_.contains(counter.reg.index))
            return error(opcode + " takes an integer constant defined in the program (defi)"), void();
        const int* v = integers_[counter.reg.index].values;
        const std::string count = std::to_string(std::clamp(v[0], 0, kMaxLoopCount));
        const std::string k = "n" + std::to_string(closers_.size());
        if (opcode == "rep") {
            emit("for (int " + k + " = 0; " + k + " < " + count + "; ++" + k + ") {");
            ++indent_;
        } else {
            emit("{");
            ++indent_;
            emit("int aL = " + std::to_string(v[1]) + ";");
            emit("for (int " + k + " = 0; " + k + " < " + count + "; ++" + k + ", aL += " + std::to_string(v[2]) +
                 ") {");
            ++indent_;
            ++loops_;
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
        emit("clip((" + src(0) + ").xyz);");
        return;
    }
    if (operands.empty())
        return error(opcode + " needs a destination"), void();

    // Texture instructions.
    if (opcode == "tex" || opcode == "texcoord") {
        if (!pixel_ || major_ != 1 || minor_ > 3 || destination.reg.file != "t" || !need(0))
            return error(opcode + " takes one t register, in 1.1 to 1.3 pixel programs"), void();
        useTexcoordInput(destination.reg.index);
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
        write(destination, "float4((" + src(0) + ").xyz, 1.0)", modifiers);
        return;
    }
    if (opcode == "texld" || opcode == "texldp" || opcode == "texldb" || opcode == "texldl" || opcode == "texldd") {
        if (pixel_ && major_ == 1) {
            if (minor_ != 4 || opcode != "texld" || !need(1))
                return error(opcode + " is not an instruction of this program"), void();
            write(destination, sample("", destination.reg.index, src(0)), modifiers);
            return;
        }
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
        {"slt", {2, "float4($0 < $1)"}},
        {"sge", {2, "float4($0 >= $1)"}},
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
    if (opcode == "sgn" ? !(operands.size() == 2 || operands.size() == 4) : !need(found->second.sources))
        return error(opcode + " takes " + std::to_string(found->second.sources + 1) + " operands"), void();
    if (opcode == "mova" && destination.reg.file != "a0")
        return error("mova writes a0"), void();
    std::string value;
    for (const char* p = found->second.pattern; *p != '\0'; ++p) {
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

// Component-wise choices (the compiler takes a vector condition of ?: as a whole).
constexpr const char* kHelpers = R"(float4 d3dx_cmp(float4 a, float4 b, float4 c)
{
    return float4(a.x >= 0.0 ? b.x : c.x, a.y >= 0.0 ? b.y : c.y, a.z >= 0.0 ? b.z : c.z, a.w >= 0.0 ? b.w : c.w);
}
float4 d3dx_cnd(float4 a, float4 b, float4 c)
{
    return float4(a.x > 0.5 ? b.x : c.x, a.y > 0.5 ? b.y : c.y, a.z > 0.5 ? b.z : c.z, a.w > 0.5 ? b.w : c.w);
}
)";

std::string Translator::assemble()
{
    std::string out = kHelpers;
    if (constants_ > 0 || relative_)
        out += "float4 c[" + std::to_string(relative_ ? kMaxRegister + 1 : constants_) + "] : register(c0);\n";
    for (const auto& [index, type] : samplers_) {
        const std::string n = std::to_string(index);
        out += std::string(type == "cube" ? "samplerCUBE" : type == "volume" ? "sampler3D" : "sampler2D") + " s" + n +
               " : register(s" + n + ");\n";
    }
    const auto inputName = [](int key) { return (key >= 100 ? "t" : "v") + std::to_string(key % 100); };
    const auto floatType = [](int count) { return count == 1 ? std::string("float") : "float" + std::to_string(count); };
    if (!inputs_.empty()) {
        out += "struct ProgramIn {\n";
        for (const auto& [key, semantic] : inputs_)
            out += "    float4 " + inputName(key) + " : " + semantic + ";\n";
        out += "};\n";
    }
    struct Output {
        std::string name;
        std::string semantic;
        int components;
    };
    std::vector<Output> outputs;
    if (pixel_) {
        if (major_ == 1) {
            outputs.push_back({"r0", "COLOR0", 4});
        } else {
            for (int i = 0; i < 4; ++i)
                if (i == 0 || written_.contains("oC" + std::to_string(i)))
                    outputs.push_back({"oC" + std::to_string(i), "COLOR" + std::to_string(i), 4});
        }
    } else if (major_ == 3) {
        for (const auto& [index, semantic] : outputs_)
            outputs.push_back({"o" + std::to_string(index), semantic, 4});
    } else {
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
    out += std::string("ProgramOut main(") + (inputs_.empty() ? "" : "ProgramIn i") + ")\n{\n";
    for (const auto& entry : inputs_)
        out += "    float4 " + inputName(entry.first) + " = i." + inputName(entry.first) + ";\n";
    for (int index : temps_)
        out += "    float4 r" + std::to_string(index) + " = float4(0.0, 0.0, 0.0, 0.0);\n";
    if (pixel_ && major_ == 1 && !temps_.contains(0))
        out += "    float4 r0 = float4(0.0, 0.0, 0.0, 0.0);\n";
    if (!addressTemps_.empty())
        out += "    float4 a0 = float4(0.0, 0.0, 0.0, 0.0);\n";
    for (const auto& [index, value] : defined_)
        out += "    const float4 k" + std::to_string(index) + " = " + value + ";\n";
    std::set<std::string> locals(written_.begin(), written_.end());
    for (const Output& output : outputs)
        if (output.name != "r0")
            locals.insert(output.name);
    for (const std::string& local : locals)
        out += "    float4 " + local + " = float4(0.0, 0.0, 0.0, 0.0);\n";
    out += body_;
    out += "    ProgramOut o;\n";
    for (const Output& output : outputs) {
        const std::string part = output.components == 4   ? ""
                                 : output.components == 1 ? ".x"
                                                          : "." + std::string("xyzw").substr(0, size_t(output.components));
        out += "    o." + output.name + "_ = " + output.name + part + ";\n";
    }
    out += "    return o;\n}\n";
    return out;
}

bool Translator::run(std::string_view source, D3DXAssembly& out, std::string& errors)
{
    bool versionSeen = false;
    bool inComment = false;
    size_t at = 0;
    while (at <= source.size() && !failed_) {
        size_t end = source.find('\n', at);
        if (end == std::string_view::npos)
            end = source.size();
        ++line_;
        std::string text(source.substr(at, end - at));
        at = end + 1;
        // Comments: /* ... */, // and ; to the end of the line.
        std::string kept;
        for (size_t i = 0; i < text.size(); ++i) {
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
    if (!failed_ && !versionSeen)
        error("no program");
    if (!failed_ && !closers_.empty()) {
        line_ = openedAt_.back();
        error(closers_.back() + " is not closed");
    }
    if (failed_) {
        errors = errors_;
        return false;
    }
    out.pixel = pixel_;
    out.hlsl = assemble();
    return true;
}

}  // namespace

bool d3dxAssemblyToHlsl(std::string_view source, D3DXAssembly& out, std::string& errors)
{
    Translator translator;
    return translator.run(source, out, errors);
}
