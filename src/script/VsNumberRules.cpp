#include "script/VsNumberRules.h"

#include <cmath>

#include "script/VsTokens.h"

namespace {

constexpr double kTwoTo32 = 4294967296.0;

// Walks a wide text as 16-bit units: a code point above 0xFFFF gives its surrogate pair. Code points beyond
// the last one keep their low bits, so every wide unit has some order.
class UnitReader {
public:
    explicit UnitReader(const wchar_t* text) : text_(text != nullptr ? text : L"") {}

    // False at the end of the text.
    bool next(uint32_t& unit) {
        if (pending_ != 0) {
            unit = pending_;
            pending_ = 0;
            return true;
        }
        if (*text_ == 0) return false;
        const auto code = static_cast<uint32_t>(*text_++);
        if (code <= 0xFFFF) {
            unit = code;
            return true;
        }
        const uint32_t offset = code - 0x10000;
        unit = 0xD800 + ((offset >> 10) & 0x3FF);
        pending_ = 0xDC00 + (offset & 0x3FF);
        return true;
    }

private:
    const wchar_t* text_;
    uint32_t pending_ = 0;
};

}  // namespace

uint32_t vsNumberPattern(double number) {
    if (!std::isfinite(number)) return 0;
    // fmod of an integral double is exact, so the result is an integer in (-2^32, 2^32).
    double wrapped = std::fmod(std::trunc(number), kTwoTo32);
    if (wrapped < 0) wrapped += kTwoTo32;
    return static_cast<uint32_t>(wrapped);
}

int32_t vsSignedPattern(uint32_t pattern) { return static_cast<int32_t>(pattern); }

double vsArithNumbers(int32_t code, double left, double right) {
    switch (code) {
    case VsToken::Plus:
        return left + right;
    case VsToken::Minus:
        return left - right;
    case VsToken::Multiply:
        return left * right;
    case VsToken::Divide:
        return left / right;
    case VsToken::Modulo:
        return std::fmod(left, right);
    case VsToken::BitAnd:
        return vsNumberPattern(left) & vsNumberPattern(right);
    case VsToken::BitOr:
        return vsNumberPattern(left) | vsNumberPattern(right);
    case VsToken::BitXor:
        return vsNumberPattern(left) ^ vsNumberPattern(right);
    case VsToken::ShiftLeft:
        return vsNumberPattern(left) << (vsNumberPattern(right) & 31);
    case VsToken::ShiftRight:
        return vsNumberPattern(left) >> (vsNumberPattern(right) & 31);
    case VsToken::ShiftRightZero: {
        const uint32_t shift = vsNumberPattern(right) & 31;
        if (right >= 1) return vsSignedPattern((vsNumberPattern(left) & 0x7FFFFFFFu) >> shift);
        // Arithmetic shift of the signed pattern: copies bit 31 (defined for negatives since C++20).
        return vsSignedPattern(vsNumberPattern(left)) >> shift;
    }
    default:
        return std::nan("");
    }
}

double vsBitNotNumber(double number) { return ~vsSignedPattern(vsNumberPattern(number)); }

int vsCompareTextUnits(const wchar_t* a, const wchar_t* b) {
    UnitReader left(a);
    UnitReader right(b);
    for (;;) {
        uint32_t ua = 0;
        uint32_t ub = 0;
        const bool hasA = left.next(ua);
        const bool hasB = right.next(ub);
        if (!hasA || !hasB) return hasA ? 1 : (hasB ? -1 : 0);
        if (ua != ub) return ua < ub ? -1 : 1;
    }
}

bool vsRelationHolds(int32_t code, int order) {
    switch (code) {
    case VsToken::Less:
        return order < 0;
    case VsToken::LessEqual:
        return order <= 0;
    case VsToken::GreaterEqual:
        return order >= 0;
    case VsToken::Greater:
        return order > 0;
    default:
        return false;
    }
}
