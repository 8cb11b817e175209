#include "platform/d3d9/D3DXEffect.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <unordered_set>

namespace {

enum class TokenKind { kIdentifier, kNumber, kString, kPunctuation };

struct Token {
    TokenKind kind;
    size_t begin;
    size_t end;
};

bool identifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool identifierPart(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Comments and preprocessor lines are skipped: the compiler sees them in the HLSL.
std::vector<Token> tokenize(std::string_view text)
{
    std::vector<Token> tokens;
    size_t at = 0;
    bool lineStart = true;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '\n') {
            lineStart = true;
            ++at;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++at;
        } else if (c == '/' && at + 1 < text.size() && text[at + 1] == '/') {
            at = std::min(text.size(), text.find('\n', at));
        } else if (c == '/' && at + 1 < text.size() && text[at + 1] == '*') {
            const size_t close = text.find("*/", at + 2);
            at = close == std::string_view::npos ? text.size() : close + 2;
        } else if (c == '#' && lineStart) {
            while (at < text.size() && text[at] != '\n')
                at += text[at] == '\\' && at + 1 < text.size() ? 2 : 1;
        } else if (identifierStart(c)) {
            const size_t begin = at;
            while (at < text.size() && identifierPart(text[at]))
                ++at;
            tokens.push_back({TokenKind::kIdentifier, begin, at});
            lineStart = false;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && at + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[at + 1])))) {
            const size_t begin = at;
            while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '.' ||
                                        ((text[at] == '-' || text[at] == '+') && (text[at - 1] == 'e' || text[at - 1] == 'E'))))
                ++at;
            tokens.push_back({TokenKind::kNumber, begin, at});
            lineStart = false;
        } else if (c == '"') {
            const size_t begin = at++;
            while (at < text.size() && text[at] != '"' && text[at] != '\n')
                at += text[at] == '\\' && at + 1 < text.size() ? 2 : 1;
            at = std::min(text.size(), at + 1);
            tokens.push_back({TokenKind::kString, begin, at});
            lineStart = false;
        } else {
            tokens.push_back({TokenKind::kPunctuation, at, at + 1});
            ++at;
            lineStart = false;
        }
    }
    return tokens;
}

class Reader {
public:
    Reader(std::string_view text, D3DXEffectOutline& outline)
        : text_(text), tokens_(tokenize(text)), outline_(outline)
    {
        outline_.hlsl.assign(text.begin(), text.end());
    }

    bool read()
    {
        while (at_ < tokens_.size()) {
            const std::string_view word = view(at_);
            const bool ok = word.starts_with("technique") ? readTechnique()
                            : isTextureType(word)          ? readDeclaration(true)
                                                           : readStatement();
            if (!ok)
                return false;
        }
        return true;
    }
    const std::string& error() const { return error_; }

private:
    std::string_view view(size_t index) const
    {
        return index < tokens_.size() ? text_.substr(tokens_[index].begin, tokens_[index].end - tokens_[index].begin)
                                      : std::string_view();
    }
    bool is(size_t index, std::string_view word) const { return index < tokens_.size() && view(index) == word; }
    bool fail(const std::string& what)
    {
        const size_t offset = at_ < tokens_.size() ? tokens_[at_].begin : text_.size();
        const auto line = 1 + std::count(text_.begin(), text_.begin() + std::ptrdiff_t(offset), '\n');
        error_ = "effect(" + std::to_string(line) + "): error: " + what + "\n";
        return false;
    }
    bool expect(std::string_view word)
    {
        if (!is(at_, word))
            return fail("'" + std::string(word) + "' expected, found '" + std::string(view(at_)) + "'");
        ++at_;
        return true;
    }
    // Blanks the text of tokens [first, last] for the compiler, keeping its lines.
    void blank(size_t first, size_t last)
    {
        const size_t end = last < tokens_.size() ? tokens_[last].end : text_.size();
        for (size_t i = tokens_[first].begin; i < end; ++i)
            if (outline_.hlsl[i] != '\n')
                outline_.hlsl[i] = ' ';
    }
    static bool isTextureType(std::string_view word)
    {
        return d3dxEqualsNoCase(word, "texture") || d3dxEqualsNoCase(word, "texture1D") || d3dxEqualsNoCase(word, "texture2D") ||
               d3dxEqualsNoCase(word, "texture3D") || d3dxEqualsNoCase(word, "textureCUBE");
    }
    // The index of the token that closes the bracket at index, counting nested ones; tokens_.size() if none.
    size_t closing(size_t index, char open, char close) const
    {
        int depth = 0;
        for (size_t i = index; i < tokens_.size(); ++i) {
            if (tokens_[i].kind != TokenKind::kPunctuation)
                continue;
            const char c = text_[tokens_[i].begin];
            if (c == open)
                ++depth;
            else if (c == close && --depth == 0)
                return i;
        }
        return tokens_.size();
    }

    bool readNumber(float& value)
    {
        bool negative = false;
        if (is(at_, "-")) {
            negative = true;
            ++at_;
        }
        if (at_ >= tokens_.size() || tokens_[at_].kind != TokenKind::kNumber)
            return fail("number expected");
        std::string_view number = view(at_++);
        while (!number.empty() && (number.back() == 'f' || number.back() == 'F' || number.back() == 'h'))
            number.remove_suffix(1);
        const auto [end, result] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (result != std::errc())
            return fail("number expected");
        if (negative)
            value = -value;
        return true;
    }

    // < type name = value; ... >
    bool readAnnotations(std::vector<D3DXEffectAnnotation>& annotations)
    {
        if (!is(at_, "<"))
            return true;
        const size_t first = at_++;
        while (!is(at_, ">")) {
            if (at_ + 2 >= tokens_.size())
                return fail("unfinished annotations");
            D3DXEffectAnnotation annotation;
            annotation.type = view(at_++);
            annotation.name = view(at_++);
            if (!expect("="))
                return false;
            if (at_ < tokens_.size() && tokens_[at_].kind == TokenKind::kString) {
                const std::string_view quoted = view(at_++);
                annotation.text = quoted.substr(1, quoted.size() >= 2 ? quoted.size() - 2 : 0);
            } else if (is(at_, "true") || is(at_, "false")) {
                annotation.values.push_back(is(at_, "true") ? 1.0f : 0.0f);
                ++at_;
            } else {
                const bool braces = is(at_, "{");
                const bool constructor = !braces && at_ < tokens_.size() &&
                                         tokens_[at_].kind == TokenKind::kIdentifier && is(at_ + 1, "(");
                if (braces || constructor)
                    at_ += constructor ? 2 : 1;
                for (;;) {
                    float value = 0;
                    if (!readNumber(value))
                        return false;
                    annotation.values.push_back(value);
                    if (!(braces || constructor) || !is(at_, ","))
                        break;
                    ++at_;
                }
                if ((braces && !expect("}")) || (constructor && !expect(")")))
                    return false;
            }
            if (!expect(";"))
                return false;
            annotations.push_back(std::move(annotation));
        }
        blank(first, at_);
        ++at_;
        return true;
    }

    // Key = value; pairs up to the closing brace, which is consumed.
    bool readAssignments(D3DXEffectAssignments& assignments, D3DXEffectPass* pass)
    {
        while (!is(at_, "}")) {
            if (at_ >= tokens_.size())
                return fail("unfinished block");
            std::string key(view(at_++));
            if (is(at_, "[")) {
                const size_t close = closing(at_, '[', ']');
                for (size_t i = at_; i <= close && i < tokens_.size(); ++i)
                    key += view(i);
                at_ = close + 1;
            }
            if (!expect("="))
                return false;
            const bool vertex = d3dxEqualsNoCase(key, "VertexShader");
            if (pass != nullptr && (vertex || d3dxEqualsNoCase(key, "PixelShader"))) {
                if (is(at_, "compile")) {
                    std::string& profile = vertex ? pass->vertexProfile : pass->pixelProfile;
                    std::string& entry = vertex ? pass->vertexEntry : pass->pixelEntry;
                    profile = view(at_ + 1);
                    entry = view(at_ + 2);
                    at_ += 3;
                    if (!is(at_, "(") || !is(at_ + 1, ")"))
                        return fail("a compiled entry point takes no arguments here");
                    at_ += 2;
                } else if (d3dxEqualsNoCase(view(at_), "NULL")) {
                    ++at_;
                } else {
                    return fail("shader '" + std::string(view(at_)) + "' is not compiled in the pass");
                }
                if (!expect(";"))
                    return false;
                continue;
            }
            std::string value;
            while (at_ < tokens_.size() && !is(at_, ";")) {
                if (is(at_, "}"))
                    return fail("';' expected");
                const std::string_view part = view(at_++);
                if (part != "<" && part != ">" && part != "(" && part != ")")
                    value += part;
            }
            if (!expect(";"))
                return false;
            assignments.emplace_back(std::move(key), std::move(value));
        }
        ++at_;
        return true;
    }

    bool readTechnique()
    {
        const size_t first = at_++;
        D3DXEffectTechnique technique;
        if (at_ < tokens_.size() && tokens_[at_].kind == TokenKind::kIdentifier)
            technique.name = view(at_++);
        if (!readAnnotations(technique.annotations) || !expect("{"))
            return false;
        while (!is(at_, "}")) {
            if (!is(at_, "pass"))
                return fail("'pass' expected");
            ++at_;
            D3DXEffectPass pass;
            if (at_ < tokens_.size() && tokens_[at_].kind == TokenKind::kIdentifier)
                pass.name = view(at_++);
            if (!readAnnotations(pass.annotations) || !expect("{") || !readAssignments(pass.states, &pass))
                return false;
            technique.passes.push_back(std::move(pass));
        }
        blank(first, at_);
        ++at_;
        outline_.techniques.push_back(std::move(technique));
        return true;
    }

    // A global declaration up to its ';': annotations and sampler_state blocks are taken out of the HLSL,
    // texture declarations entirely.
    bool readDeclaration(bool texture)
    {
        const size_t first = at_;
        D3DXEffectDeclaration declaration;
        bool isStatic = false;
        std::vector<std::string_view> words;
        while (at_ < tokens_.size() && tokens_[at_].kind == TokenKind::kIdentifier) {
            const std::string_view word = view(at_++);
            isStatic = isStatic || word == "static";
            if (word != "uniform" && word != "static" && word != "const" && word != "shared" && word != "extern")
                words.push_back(word);
        }
        if (words.size() < 2)
            return fail("declaration expected");
        declaration.type = words[words.size() - 2];
        declaration.name = words.back();
        while (at_ < tokens_.size() && !is(at_, ";")) {
            if (is(at_, "[")) {
                float count = 0;
                ++at_;
                if (!readNumber(count) || !expect("]"))
                    return false;
                declaration.elements = std::clamp(uint32_t(count), 1u, 65536u);
            } else if (is(at_, ":")) {
                if (!is(at_ + 1, "register"))
                    declaration.semantic = view(at_ + 1);
                at_ += is(at_ + 1, "register") ? 2 : 2;
                if (is(at_, "("))
                    at_ = closing(at_, '(', ')') + 1;
            } else if (is(at_, "<")) {
                if (!readAnnotations(declaration.annotations))
                    return false;
            } else if (is(at_, "=") && at_ + 1 < tokens_.size() && d3dxEqualsNoCase(view(at_ + 1), "sampler_state")) {
                const size_t from = at_;
                at_ += 2;
                if (!expect("{") || !readAssignments(declaration.samplerStates, nullptr))
                    return false;
                blank(from, at_ - 1);
            } else if (is(at_, "{")) {
                at_ = closing(at_, '{', '}') + 1;
            } else if (is(at_, "(")) {
                at_ = closing(at_, '(', ')') + 1;
            } else {
                ++at_;
            }
        }
        if (!expect(";"))
            return false;
        if (texture)
            blank(first, at_ - 1);
        if (!isStatic)
            outline_.declarations.push_back(std::move(declaration));
        return true;
    }

    static bool isModifier(std::string_view word)
    {
        static constexpr std::string_view kModifiers[] = {
            "uniform", "static", "const", "shared", "extern", "volatile", "row_major", "column_major", "linear",
            "centroid", "nointerpolation", "noperspective", "sample", "precise"};
        return std::find(std::begin(kModifiers), std::end(kModifiers), word) != std::end(kModifiers);
    }

    // The members of "struct Name { ... }" whose body opens at index open, for the parameters of its type;
    // the HLSL keeps the definition. A member the reader does not take (a nested definition) is left out.
    void readStructure(size_t open)
    {
        D3DXEffectStructure structure;
        structure.name = view(open - 1);
        const size_t close = closing(open, '{', '}');
        size_t i = open + 1;
        while (i < close) {
            size_t end = i;
            while (end < close && !is(end, ";") && !is(end, "{"))
                ++end;
            if (end < close && is(end, "{"))
                return;
            readMember(i, end, structure.members);
            i = end + 1;
        }
        outline_.structures.push_back(std::move(structure));
    }

    // "type name [N] : SEMANTIC, name2 ..." between first and end (the ';').
    void readMember(size_t first, size_t end, std::vector<D3DXEffectDeclaration>& members)
    {
        size_t i = first;
        while (i < end && tokens_[i].kind == TokenKind::kIdentifier && isModifier(view(i)))
            ++i;
        if (i >= end || tokens_[i].kind != TokenKind::kIdentifier)
            return;
        const std::string type(view(i++));
        while (i < end) {
            if (tokens_[i].kind != TokenKind::kIdentifier)
                return;
            D3DXEffectDeclaration member;
            member.type = type;
            member.name = view(i++);
            while (i < end && !is(i, ",")) {
                if (is(i, "[") && i + 2 < end && tokens_[i + 1].kind == TokenKind::kNumber && is(i + 2, "]")) {
                    uint32_t count = 0;
                    const std::string_view digits = view(i + 1);
                    std::from_chars(digits.data(), digits.data() + digits.size(), count);
                    member.elements = std::clamp(count, 1u, 65536u);
                    i += 3;
                } else if (is(i, ":") && i + 1 < end) {
                    member.semantic = view(i + 1);
                    i += 2;
                } else {
                    ++i;
                }
            }
            members.push_back(std::move(member));
            ++i;
        }
    }

    // Functions and structures are skipped whole; anything else is a declaration.
    bool readStatement()
    {
        size_t i = at_;
        int parens = 0;
        while (i < tokens_.size()) {
            const std::string_view word = view(i);
            if (word == "(")
                ++parens;
            else if (word == ")")
                --parens;
            else if (parens == 0 && (word == ";" || word == "{" || word == "=" || word == "<" || word == ":"))
                break;
            ++i;
        }
        if (i >= tokens_.size())
            return fail("unfinished statement");
        const bool body = view(i) == "{";
        const bool function = body && i > at_ && view(i - 1) == ")";
        const bool structure = is(at_, "struct") || is(at_, "typedef");
        if (body && is(at_, "struct") && i == at_ + 2 && tokens_[at_ + 1].kind == TokenKind::kIdentifier)
            readStructure(i);
        if (function || structure || (body && is(at_, "cbuffer"))) {
            at_ = closing(i, '{', '}') + 1;
            if (structure && is(at_, ";"))
                ++at_;
            return true;
        }
        if (view(i) == ":" && i > at_ && view(i - 1) == ")") {
            // A function with a semantic on its result.
            while (i < tokens_.size() && view(i) != "{" && view(i) != ";")
                ++i;
            at_ = i < tokens_.size() && view(i) == "{" ? closing(i, '{', '}') + 1 : i + 1;
            return true;
        }
        return readDeclaration(false);
    }

    std::string_view text_;
    std::vector<Token> tokens_;
    D3DXEffectOutline& outline_;
    size_t at_ = 0;
    std::string error_;
};

}  // namespace

std::string d3dxRedeclaredGlobal(std::string_view text)
{
    const std::vector<Token> tokens = tokenize(text);
    std::unordered_set<std::string_view> names;
    int braces = 0;
    int parens = 0;
    // Within the current file-level statement: a function or type (not a variable), past its name, past '='.
    bool function = false;
    bool named = false;
    bool initializer = false;
    std::string_view candidate;
    const auto endStatement = [&] {
        function = named = initializer = false;
        candidate = {};
    };
    for (const Token& token : tokens) {
        const std::string_view w = text.substr(token.begin, token.end - token.begin);
        const bool top = braces == 0 && parens == 0;
        if (w == "{") {
            ++braces;
        } else if (w == "}") {
            braces = std::max(0, braces - 1);
            if (braces == 0 && function)
                endStatement();
        } else if (w == "(") {
            if (top && !named)
                function = true;
            ++parens;
        } else if (w == ")") {
            parens = std::max(0, parens - 1);
        } else if (top && w == ";") {
            if (!function && !candidate.empty())
                names.insert(candidate);
            endStatement();
        } else if (top && w == "=") {
            named = initializer = true;
        } else if (top && !named && (w == ":" || w == "[" || w == "<" || w == ",")) {
            named = true;
        } else if (braces == 0 && !function && !initializer && token.kind == TokenKind::kIdentifier &&
                   names.count(w) != 0) {
            // A global's name at file level again, outside an initializer and a function's parameters (where
            // the parser's recovery from a broken declaration may take it), declares it again.
            return std::string(w);
        } else if (top && token.kind == TokenKind::kIdentifier) {
            if (w == "struct" || w == "typedef" || w == "cbuffer" || w == "tbuffer")
                function = true;
            else if (!named)
                candidate = w;
        }
    }
    return {};
}

bool d3dxEqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool d3dxReadEffect(std::string_view text, D3DXEffectOutline& outline, std::string& error)
{
    outline = D3DXEffectOutline();
    if (text.size() > kD3DXMaxShaderSource) {
        error = "effect: error: the text of " + std::to_string(text.size()) + " bytes passes the limit of " +
                std::to_string(kD3DXMaxShaderSource) + " bytes\n";
        return false;
    }
    Reader reader(text, outline);
    if (!reader.read()) {
        error = reader.error();
        return false;
    }
    return true;
}
