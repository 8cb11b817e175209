/*
 * Converts script text to numbers and to and from percent escapes, and carries out the global
 * functions a script calls by name. Small helpers classify single characters and read or write
 * runs of hexadecimal digits; the parsing and escaping functions are built on them and use no
 * script state. callBuiltin evaluates the arguments, picks a branch by name and argument count,
 * and stores the result in out. The scanners carry no length: they rely on zero-terminated text
 * whose terminator fails each digit test.
 */
#include "script/VsBuiltins.h"

#include <cwchar>
#include <cwctype>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "base/GNumericLocaleGuard.h"
#include "io/GReporter.h"
#include "script/VsCalls.h"
#include "script/VsSFString.h"
#include "vrml/GvBrowserServices.h"

namespace {

// Gives 0 to 35 for digits and ASCII letters. The 99 for other characters lies above the largest
// base, 36, so a single "less than base" test also stops at the terminator.
int32_t digitValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'z') return c - L'a' + 10;
    if (c >= L'A' && c <= L'Z') return c - L'A' + 10;
    return 99;
}

int32_t hexValue(wchar_t c) {
    const int32_t value = digitValue(c);
    return value < 16 ? value : -1;
}

// The code of n hexadecimal digits at text, or -1 when they are not all there.
int32_t hexCode(const wchar_t* text, int32_t n) {
    // The callers ask for four digits at most, so the code stays within 0xFFFF. "00e9" runs
    // through 0, 0, 14 and 233.
    int32_t code = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t digit = hexValue(text[i]);  // a terminator is no digit, so reading stops there
        if (digit < 0) return -1;
        code = code * 16 + digit;
    }
    return code;
}

bool isHighSurrogate(int32_t code) { return code >= 0xD800 && code <= 0xDBFF; }
bool isLowSurrogate(int32_t code) { return code >= 0xDC00 && code <= 0xDFFF; }

// Compares with ASCII ranges instead of asking the locale, so an accented letter is escaped
// everywhere alike.
bool keptByEscape(wchar_t c) {
    if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9')) return true;
    return std::wstring_view(L"@*_+-./,").find(c) != std::wstring_view::npos;
}

// Writes exactly the given number of digits, highest first and padded with zeros: 0xE9 with two
// digits shifts by 4, then by 0, and gives "E9".
void appendHex(GString& out, uint32_t code, int32_t digits) {
    static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
    for (int32_t shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.appendChar(kDigits[(code >> shift) & 0xF]);
}

// A "%u" escape, or "%" with two digits, at text; the code and the units it takes, or false.
bool readEscape(const wchar_t* text, int32_t& code, int32_t& length) {
    // Each character is read only after the one before it proved not to be the terminator, so a
    // "%" at the very end is not read past.
    if (text[0] != L'%') return false;
    if (text[1] == L'u') {
        code = hexCode(text + 2, 4);
        if (code >= 0) {
            length = 6;
            return true;
        }
        // Four digits are tried first, so "%u0041" is one escape of six units. "%u41zz" fails
        // there and is taken as 0x41 with four units.
        code = hexCode(text + 2, 2);
        if (code >= 0) {
            length = 4;
            return true;
        }
    }
    code = hexCode(text + 1, 2);
    if (code < 0) return false;
    length = 3;
    return true;
}

}  // namespace

int32_t vsParseInt(const wchar_t* text, int32_t base) {
    // Base 0 passes, as the request to choose by prefix. callBuiltin sends 1 for a base it found
    // out of range, which ends here.
    if (text == nullptr || base < 0 || base == 1 || base > 36) return 0;
    const wchar_t* p = text;
    while (std::iswspace(static_cast<wint_t>(*p))) ++p;
    bool negative = false;
    if (*p == L'+' || *p == L'-') negative = *p++ == L'-';
    // The prefix counts only with a hexadecimal digit behind it. For "0xg" the "0" is read as an
    // ordinary digit and the scan stops at the "x", giving 0.
    const bool hexPrefix = p[0] == L'0' && (p[1] == L'x' || p[1] == L'X') && hexValue(p[2]) >= 0;
    if (base == 0) base = hexPrefix ? 16 : (p[0] == L'0' ? 8 : 10);
    if (base == 16 && hexPrefix) p += 2;
    // Accumulates toward the limit so the magnitude never leaves 64 bits.
    const int64_t limit = negative ? int64_t{2147483648} : int64_t{2147483647};
    int64_t magnitude = 0;
    // Each round starts with at most 2147483648, so multiplying by 36 stays far inside 64 bits.
    // Digits beyond the limit are still consumed, with the magnitude held at the limit.
    for (; digitValue(*p) < base; ++p) {
        magnitude = magnitude * base + digitValue(*p);
        if (magnitude > limit) magnitude = limit;
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

double vsParseDouble(const wchar_t* text) {
    if (text == nullptr) return 0.0;
    // Only the decimal form: the runtime's conversion would also take hexadecimal, "inf" and "nan".
    const wchar_t* p = text;
    while (std::iswspace(static_cast<wint_t>(*p))) ++p;
    const wchar_t* start = p;
    if (*p == L'+' || *p == L'-') ++p;
    const auto isDigit = [](wchar_t c) { return c >= L'0' && c <= L'9'; };
    const wchar_t* digits = p;
    while (isDigit(*p)) ++p;
    // Digits on one side of the point are enough: "5." and ".5" are numbers, while "." and "-"
    // give 0.
    bool any = p != digits;
    if (*p == L'.') {
        const wchar_t* fraction = ++p;
        while (isDigit(*p)) ++p;
        any = any || p != fraction;
    }
    if (!any) return 0.0;
    // The exponent is taken only when a digit follows it. "2e+" leaves p in front of the "e" and
    // reads as 2.
    if (*p == L'e' || *p == L'E') {
        const wchar_t* exponent = p + 1;
        if (*exponent == L'+' || *exponent == L'-') ++exponent;
        if (isDigit(*exponent)) {
            p = exponent;
            while (isDigit(*p)) ++p;
        }
    }
    // The copy puts a terminator behind the accepted part, so wcstod cannot read on: "0x10" is
    // handed over as "0".
    const std::wstring number(start, p);
    // Has to be in place before wcstod, which takes its decimal point from the current C locale.
    const GNumericLocaleGuard cLocale;
    return std::wcstod(number.c_str(), nullptr);
}

GString vsEscape(const wchar_t* text) {
    GString out;
    if (text == nullptr) return out;
    for (const wchar_t* p = text; *p != 0; ++p) {
        const wchar_t c = *p;
        auto code = static_cast<uint32_t>(c);
        if (keptByEscape(c)) {
            out.appendChar(c);
        } else if (code <= 0xFF) {
            out.appendChar(L'%');
            appendHex(out, code, 2);
        } else if (code <= 0xFFFF) {
            out.appendText(L"%u");
            appendHex(out, code, 4);
        } else {
            // No code point lies above 0x10FFFF: such a unit escapes as the replacement character.
            if (code > 0x10FFFF) code = 0xFFFD;
            // 0x1F600 gives the offset 0xF600; its upper bits 0x3D make 0xD83D and its lower ten
            // bits 0x200 make 0xDE00. For the replacement character the subtraction wraps around,
            // but the offset is then not used.
            const uint32_t offset = code - 0x10000;
            out.appendText(L"%u");
            appendHex(out, code > 0xFFFF ? 0xD800 + (offset >> 10) : code, 4);
            if (code > 0xFFFF) {
                out.appendText(L"%u");
                appendHex(out, 0xDC00 + (offset & 0x3FF), 4);
            }
        }
    }
    return out;
}

GString vsUnescape(const wchar_t* text) {
    GString out;
    if (text == nullptr) return out;
    const wchar_t* p = text;
    while (*p != 0) {
        int32_t code = 0;
        int32_t length = 0;
        if (!readEscape(p, code, length)) {
            // A "%" that begins no escape is copied alone and the scan resumes right behind it, so
            // "%%41" becomes "%A".
            out.appendChar(*p++);
            continue;
        }
        p += length;
        int32_t low = 0;
        int32_t lowLength = 0;
        // The second escape is only looked at here. Unless it is a low surrogate, p stays in front
        // of it and the next round reads it on its own.
        if (isHighSurrogate(code) && readEscape(p, low, lowLength) && isLowSurrogate(low)) {
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            p += lowLength;
        }
        out.appendChar(static_cast<wchar_t>(code));
    }
    return out;
}

void VsFunctionCallByName::callBuiltin(VsValue& out, VsContext& context) {
    // The arguments, all evaluated in order; a handful stay on the machine stack.
    constexpr int32_t kInlineArguments = 4;
    const int32_t count = arguments_.count();
    VsValue inlineValues[kInlineArguments];
    std::unique_ptr<VsValue[]> heapValues;
    VsValue* values = inlineValues;
    if (count > kInlineArguments) {
        heapValues = std::make_unique<VsValue[]>(static_cast<size_t>(count));
        values = heapValues.get();
    }
    for (int32_t i = 0; i < count; ++i) {
        // This runs before the name is examined, so the arguments of an unknown function have
        // their side effects too. A null entry leaves its value at the default.
        if (VsExpr* argument = arguments_.at(i)) argument->evaluate(values[i], context);
    }

    const std::wstring_view name(name_.text() != nullptr ? name_.text() : L"");
    GString text;
    if ((name == L"print" || name == L"trace") && count == 1) {
        GvBrowserServices* browser = context.script != nullptr ? context.script->scriptBrowser() : nullptr;
        if (browser == nullptr) return;
        values[0].toText(context, text);
        text.appendChar(L'\n');
        browser->print(text.text());
    } else if (name == L"parseInt" && count >= 1) {
        values[0].toText(context, text);
        int32_t base = 10;
        // A second argument that is no number leaves base 10. A fraction is cut, so 16.9 means 16,
        // and NaN fails both comparisons and becomes 1.
        if (count >= 2 && values[1].tag() == VsTag::Number) {
            const double wanted = values[1].number();
            // A base outside 2 .. 36 gives 0 however it was written.
            base = wanted >= 0.0 && wanted <= 36.0 ? static_cast<int32_t>(wanted) : 1;
        }
        out.setNumber(vsParseInt(text.text(), base));
    } else if ((name == L"parseFloat" || name == L"parseDouble") && count == 1) {
        values[0].toText(context, text);
        const double value = vsParseDouble(text.text());
        // The detour through float rounds to single precision: parseFloat of "0.1" gives about
        // 0.100000001, parseDouble gives 0.1.
        out.setNumber(name == L"parseFloat" ? static_cast<double>(static_cast<float>(value)) : value);
    } else if ((name == L"escape" || name == L"unescape" || name == L"toString") && count == 1) {
        values[0].toText(context, text);
        if (name == L"escape") text = vsEscape(text.text());
        else if (name == L"unescape") text = vsUnescape(text.text());
        out.setObject(new VsSFString(text));
    } else if (name == L"toFloat" && count == 1) {
        if (values[0].tag() == VsTag::Number) out.setNumber(static_cast<float>(values[0].number()));
    } else {
        // A known name with the wrong number of arguments also ends here, such as escape with two.
        reportWarning(scriptReporter(context), L"script error: function %s with %d arguments not defined in %s",
                      name_.text(), count, locationText(context).text());
    }
}
