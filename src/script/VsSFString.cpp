/*
 * Backs script strings with an SFString field and carries the text codecs and the formatter that
 * the string methods and constructor use. Reads and writes go through the field looked up in the
 * given context; where there is none, the length and the methods see an empty text. A method
 * copies the text out, works on the copy and hands back a number or a new wrapper, while
 * assignment, element assignment and construction write the field itself. When an argument is
 * refused, the caller's result value is left untouched.
 */
#include "script/VsSFString.h"

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <string>

#include "io/GReporter.h"
#include "io/GTextEncoding.h"
#include "script/VsContext.h"
#include "script/VsConversions.h"
#include "script/VsMemberNames.h"
#include "script/VsValue.h"

namespace {

// A GString may hold no buffer at all; that reads as the empty text, since std::wstring can't be
// built from null.
std::wstring wideOf(const GString& text) { return text.text() != nullptr ? std::wstring(text.text()) : std::wstring(); }

GString fromWide(const std::wstring& text) { return GString(text.c_str(), static_cast<int32_t>(text.size())); }

// One wide unit per code point: encodes units up to 0x10FFFF; others become U+FFFD.
std::string toUtf8(const std::wstring& text)
{
    // Leading bits give the sequence length and each later byte carries six bits: U+00E9 becomes
    // C3 A9, and U+20AC becomes E2 82 AC.
    std::string out;
    out.reserve(text.size());
    for (const wchar_t unit : text) {
        auto c = static_cast<uint32_t>(unit);
        // Surrogate values are replaced too, because UTF-8 has no valid form for them.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Gives -1 for a character that is no hex digit, so callers must test both digits before they
// combine them.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// UTF-8 sequences become their code points; a byte that starts none keeps its own code.
std::wstring decodeBytes(const std::string& bytes)
{
    std::wstring out;
    size_t i = 0;
    while (i < bytes.size()) {
        // The lead byte sets the length and the first bits. C0 and C1 are left out because they
        // could only start overlong forms, and nothing above F4 can start a code point in range.
        // E2 82 AC gives 2, then 0x82, then 0x20AC.
        const auto b0 = static_cast<uint8_t>(bytes[i]);
        size_t length = 0;
        uint32_t code = 0;
        if (b0 >= 0xC2 && b0 <= 0xDF) length = 2, code = b0 & 0x1F;
        else if (b0 >= 0xE0 && b0 <= 0xEF) length = 3, code = b0 & 0x0F;
        else if (b0 >= 0xF0 && b0 <= 0xF4) length = 4, code = b0 & 0x07;
        // A sequence cut off by the end of the input fails here, before the loop could read past
        // it. Length 0 covers ASCII as well as stray bytes, and both are kept as they are.
        bool valid = length > 0 && i + length <= bytes.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto b = static_cast<uint8_t>(bytes[i + k]);
            valid = (b & 0xC0) == 0x80;
            code = (code << 6) | (b & 0x3F);
        }
        // The smallest code that needs this length. E0 80 80 decodes to 0, below 0x800, so it is
        // refused as overlong.
        const uint32_t least = length == 3 ? 0x800 : length == 4 ? 0x10000 : 0x80;
        valid = valid && code >= least && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        if (valid) {
            out.push_back(static_cast<wchar_t>(code));
            i += length;
        } else {
            // One byte is consumed, not the whole failed sequence, so a valid character that
            // starts at the next byte is still found.
            out.push_back(static_cast<wchar_t>(b0));
            ++i;
        }
    }
    return out;
}

// URL escaping: controls, space, characters outside ASCII (as their UTF-8 bytes) and the characters that
// are unsafe in a URL become %XX; "%" too when flag 64 is set.
std::wstring escapeUrl(const std::wstring& text, int32_t flags)
{
    static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
    static constexpr std::wstring_view kUnsafe = L"\"<>#{}|\\^~[]`";
    std::wstring out;
    out.reserve(text.size());
    const auto escapeByte = [&out](uint8_t b) {
        out.push_back(L'%');
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0xF]);
    };
    for (const wchar_t c : text) {
        const auto code = static_cast<uint32_t>(c);
        // Takes DEL (0x7F) along with everything outside ASCII. U+00E9 is written as "%C3%A9", one
        // escape for each UTF-8 byte.
        if (code > 0x7E) {
            for (const char byte : toUtf8(std::wstring(1, c))) escapeByte(static_cast<uint8_t>(byte));
        } else if (code <= 0x20 || kUnsafe.find(c) != std::wstring_view::npos || (c == L'%' && (flags & 64) != 0)) {
            escapeByte(static_cast<uint8_t>(code));
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// %XX escapes decoded as UTF-8 bytes (a byte that is not UTF-8 keeps its own code); anything else kept.
std::wstring unescapeUrl(const std::wstring& text)
{
    // Collects the bytes of consecutive escapes, because one character may be spread over several:
    // "%C3%A9" must be decoded as a pair to give U+00E9.
    std::string bytes;
    std::wstring out;
    const auto flush = [&]() {
        out += decodeBytes(bytes);
        bytes.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'%' && i + 2 < text.size() && text[i + 1] < 0x80 && text[i + 2] < 0x80) {
            const int high = hexDigit(static_cast<char>(text[i + 1]));
            const int low = hexDigit(static_cast<char>(text[i + 2]));
            // "%00" is not decoded and stays in the text as three characters, so unescaping brings
            // in no zero character.
            if (high >= 0 && low >= 0 && high * 16 + low != 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        // The collected bytes must go out before the plain character to keep the order. This also
        // ends the run: in "%C3x%A9" the two bytes are decoded apart, and each keeps its own code.
        flush();
        out.push_back(text[i]);
    }
    flush();
    return out;
}

// Puts the result in a new wrapper, so it shares no field with the string the method was called
// on.
void setString(VsValue& out, const std::wstring& text) { out.setObject(new VsSFString(fromWide(text))); }

}  // namespace

VsSFString::VsSFString() : VsField(new GvSFString(), false) {}

// Delegating first creates the field, so ownField() has something to set.
VsSFString::VsSFString(const GString& text) : VsSFString() { static_cast<GvSFString*>(ownField())->setValue(text); }

VsSFString::VsSFString(GString&& text, std::shared_ptr<GvMemoryBudget> charge) : VsSFString()
{
    // Measured before the move, after which text can no longer be relied on for its length. With a
    // four-byte wchar_t, ten characters count as 40 bytes.
    const int64_t bytes = int64_t{text.length()} * int64_t{sizeof(wchar_t)};
    static_cast<GvSFString*>(ownField())->setValue(std::move(text));
    holdCharge(std::move(charge), bytes);
}

VsSFString::VsSFString(const wchar_t* text) : VsSFString()
{
    static_cast<GvSFString*>(ownField())->setValue(text != nullptr ? text : L"");
}

const GString& VsSFString::text() const
{
    // Static because a reference is returned, which must outlive the call.
    static const GString kEmpty;
    const auto* own = static_cast<const GvSFString*>(ownField());
    return own != nullptr ? own->getValue() : kEmpty;
}

bool VsSFString::equals(VsField* other, VsContext& context)
{
    // A wrapper equals itself even when it has no field here; two different wrappers need a field
    // each. The other's type is checked before the cast, so a field of another type is unequal and
    // not converted. other must not be null.
    if (other == this) return true;
    GvField* mine = field(context);
    GvField* theirs = other->field(context);
    if (mine == nullptr || theirs == nullptr || theirs->getTypeId() != GvFieldTypeId::SFString) return false;
    return static_cast<GvSFString*>(mine)->getValue().equals(static_cast<GvSFString*>(theirs)->getValue());
}

void VsSFString::assign(VsValue& out, const VsValue& value, VsContext& context)
{
    if (isReadOnly()) return;
    // The text is taken into a local before the field is set, so assigning a string to itself
    // works. The expression's result is the value as given, not its text form, and is set even if
    // no field was found.
    GString text;
    value.toText(context, text);
    if (GvSFString* target = stringField(context)) target->setValue(text);
    out.assign(value);
}

void VsSFString::setElement(VsValue& out, const VsValue& value, int32_t index, VsContext& context)
{
    GvSFString* target = stringField(context);
    // No field counts as length 0, so every index is refused below and target is known to be
    // non-null after the check. Index == length is refused as well: element assignment can't
    // lengthen the string.
    const int32_t length = target != nullptr ? target->getValue().length() : 0;
    if (isReadOnly() || index < 0 || index >= length) {
        reportError(scriptReporter(context), L"script error: can not assign to readonly variable in %s",
                    locationText(context).text());
        return;
    }
    GString replacement;
    value.toText(context, replacement);
    std::wstring copy = wideOf(target->getValue());
    // With "cat", s[0] = "bus" gives "bat". An empty replacement leaves the character as it was;
    // nothing is deleted.
    if (!replacement.isEmpty()) copy[static_cast<size_t>(index)] = replacement.text()[0];
    target->setValue(fromWide(copy));
    out.assign(value);
}

void VsSFString::getElement(VsValue& out, int32_t index, VsContext& context)
{
    GvSFString* target = stringField(context);
    if (target == nullptr || index < 0 || index >= target->getValue().length()) return;
    setString(out, std::wstring(1, target->getValue().text()[index]));
}

void VsSFString::getMember(VsValue& out, GAtom name, VsContext& context)
{
    if (name == vsMemberNames().length) {
        GvSFString* target = stringField(context);
        out.setNumber(target != nullptr ? target->getValue().length() : 0);
        return;
    }
    VsField::getMember(out, name, context);
}

void VsSFString::callMethod(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context)
{
    GvSFString* target = stringField(context);
    const std::wstring_view method(name.text() != nullptr ? name.text() : L"");
    // Copied before the arguments are read, so the method works on this text whatever happens to
    // the field meanwhile.
    const std::wstring self = target != nullptr ? wideOf(target->getValue()) : std::wstring();
    const auto length = static_cast<int32_t>(self.size());
    const int32_t count = arguments.count();
    bool ok = true;
    // Reports only where the reporter echoes errors as status. It doesn't touch out, so "return
    // bad()" leaves the result as the caller set it.
    const auto bad = [&]() {
        GReporter* global = scriptReporter(context);
        if (global != nullptr && global->echoesErrorsAsStatus())
            reportError(global, L"SFString:Bad Argument for function %s . (Num Args = %d) in %s", name.text(), count,
                        locationText(context).text());
    };
    if (method == L"charAt" || method == L"charCodeAt") {
        int32_t index = 0;
        // A call without arguments is accepted, which is what the initial 0 is for; an argument
        // that can't be read as an integer is refused.
        ok = getIntArg(arguments, 0, context, index) || count == 0;
        if (!ok) return bad();
        const bool inside = index >= 0 && index < length;
        if (method == L"charAt") setString(out, inside ? std::wstring(1, self[static_cast<size_t>(index)]) : std::wstring());
        else out.setNumber(inside ? static_cast<double>(static_cast<uint32_t>(self[static_cast<size_t>(index)])) : -1.0);
        return;
    }
    if (method == L"fromCharCode") {
        std::wstring result;
        for (int32_t i = 0; i < count; ++i) {
            int32_t code = 0;
            if (!getIntArg(arguments, i, context, code)) return bad();
            // The unsigned cast sends negative codes through the same mask: -1 becomes 0xFFFFFFFF
            // and then 0xFFFF.
            auto unit = static_cast<uint32_t>(code);
            // A whole code point stays whole; anything larger keeps its low 16 bits.
            if (unit > 0x10FFFF) unit &= 0xFFFF;
            result.push_back(static_cast<wchar_t>(unit));
        }
        return setString(out, result);
    }
    if (method == L"indexOf" || method == L"lastIndexOf") {
        GString pattern;
        if (!getStringArg(arguments, 0, context, pattern)) return bad();
        const std::wstring needle = wideOf(pattern);
        if (method == L"indexOf") {
            int32_t start = 0;
            if (count > 1 && !getIntArg(arguments, 1, context, start)) return bad();
            // Tested before the search, so an empty string gives -1 even for an empty pattern.
            if (start < 0 || start >= length) return out.setNumber(-1.0);
            const size_t at = self.find(needle, static_cast<size_t>(start));
            return out.setNumber(at == std::wstring::npos ? -1.0 : static_cast<double>(at));
        }
        int32_t start = length;
        if (count > 1 && !getIntArg(arguments, 1, context, start)) return bad();
        // A negative start means the end of the text. The loop then steps down to the first match:
        // in "banana", "an" is found at 3 by default and at 1 when starting from 2.
        if (start < 0) start = length;
        start = std::min(start, length);
        for (int32_t i = start; i >= 0; --i)
            if (self.compare(static_cast<size_t>(i), needle.size(), needle) == 0) return out.setNumber(i);
        return out.setNumber(-1.0);
    }
    if (method == L"substring") {
        int32_t start = 0;
        int32_t end = length;
        if (!getIntArg(arguments, 0, context, start)) return bad();
        if (count > 1 && !getIntArg(arguments, 1, context, end)) return bad();
        // Swapped before the range checks: on "hello", (4, 1) gives "ell". With (2, -1) the
        // negative value becomes the start, so the result is empty.
        if (end < start) std::swap(start, end);
        if (start < 0 || start >= length) return setString(out, std::wstring());
        end = std::min(end, length);
        return setString(out, end > start ? self.substr(static_cast<size_t>(start), static_cast<size_t>(end - start))
                                          : std::wstring());
    }
    if (method == L"toLowerCase" || method == L"toUpperCase") {
        // Takes no arguments; a call that passes one is refused rather than having it ignored.
        if (count != 0) return bad();
        std::wstring result = self;
        const bool lower = method == L"toLowerCase";
        for (wchar_t& c : result)
            c = static_cast<wchar_t>(lower ? std::towlower(static_cast<wint_t>(c)) : std::towupper(static_cast<wint_t>(c)));
        return setString(out, result);
    }
    if (method == L"replace") {
        GString pattern;
        GString replacement;
        if (!getStringArg(arguments, 0, context, pattern)) return bad();
        if (count > 1 && !getStringArg(arguments, 1, context, replacement)) return bad();
        const std::wstring needle = wideOf(pattern);
        // An empty pattern matches everywhere without moving from forward, so the loop below would
        // never end.
        if (needle.empty()) return setString(out, self);
        const std::wstring with = wideOf(replacement);
        std::wstring result;
        size_t from = 0;
        for (size_t at = self.find(needle); at != std::wstring::npos; at = self.find(needle, from)) {
            result.append(self, from, at - from).append(with);
            // Continues after the match in the source text, so inserted text isn't searched again:
            // replacing "a" by "aa" in "aaa" gives six characters. Without a second argument the
            // matches are removed.
            from = at + needle.size();
        }
        result.append(self, from, std::wstring::npos);
        return setString(out, result);
    }
    if (method == L"escapeUrl") {
        // By default "%" is escaped as well. An argument replaces the whole set of flags, so 64
        // must be included to keep that.
        int32_t flags = 64;
        if (count > 0 && !getIntArg(arguments, 0, context, flags)) return bad();
        // Flag 8 keeps the path's "." and ".." segments as they are.
        return setString(out, escapeUrl((flags & 8) != 0 ? self : vsResolveUrlDotSegments(self), flags));
    }
    if (method == L"unescapeUrl") {
        int32_t ignored = 0;
        if (count > 0 && !getIntArg(arguments, 0, context, ignored)) return bad();
        return setString(out, unescapeUrl(self));
    }
    if (method == L"encodeHex") {
        static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
        std::wstring result;
        for (const char byte : toUtf8(self)) {
            const auto b = static_cast<uint8_t>(byte);
            result.push_back(kHex[b >> 4]);
            result.push_back(kHex[b & 0xF]);
        }
        return setString(out, result);
    }
    if (method == L"decodeHex") {
        // Characters outside ASCII turn into bytes that hexDigit refuses. An odd count or a bad
        // digit returns without a report and leaves out alone.
        const std::string digits = toUtf8(self);
        if (digits.size() % 2 != 0) return;
        std::string bytes;
        for (size_t i = 0; i < digits.size(); i += 2) {
            const int high = hexDigit(digits[i]);
            const int low = hexDigit(digits[i + 1]);
            if (high < 0 || low < 0) return;
            bytes.push_back(static_cast<char>(high * 16 + low));
        }
        return out.setObject(new VsSFString(utf8ToWide(bytes.c_str())));
    }
    if (method == L"toUTF8") {
        // Each UTF-8 byte becomes a character of its own, so U+00E9 turns into the two characters
        // C3 and A9. fromUTF8 goes the other way and keeps only the low eight bits of each
        // character.
        std::wstring result;
        for (const char byte : toUtf8(self)) result.push_back(static_cast<wchar_t>(static_cast<uint8_t>(byte)));
        return setString(out, result);
    }
    if (method == L"fromUTF8") {
        std::string bytes;
        for (const wchar_t c : self) bytes.push_back(static_cast<char>(static_cast<uint8_t>(c)));
        return out.setObject(new VsSFString(utf8ToWide(bytes.c_str())));
    }
    VsField::callMethod(out, name, arguments, context);
}

GString vsFormatStrings(const wchar_t* format, const GString* texts, int32_t count, int32_t limit)
{
    std::wstring result;
    int32_t next = 0;
    const std::wstring_view pattern(format != nullptr ? format : L"");
    size_t i = 0;
    while (i < pattern.size() && static_cast<int32_t>(result.size()) < limit) {
        if (pattern[i] != L'%') {
            result.push_back(pattern[i++]);
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == L'%') {
            result.push_back(L'%');
            i += 2;
            continue;
        }
        // Flags, width and precision, then the conversion.
        size_t j = i + 1;
        bool left = false;
        while (j < pattern.size() && std::wstring_view(L"-+ #0").find(pattern[j]) != std::wstring_view::npos)
            left = left || pattern[j++] == L'-';
        // Clamped to limit at each digit, so a long run of digits can neither overflow nor ask for
        // huge padding.
        int64_t width = 0;
        while (j < pattern.size() && pattern[j] >= L'0' && pattern[j] <= L'9') width = std::min<int64_t>(width * 10 + (pattern[j++] - L'0'), limit);
        // -1 means no precision was given. A lone "." means 0, which cuts the text to nothing.
        int64_t precision = -1;
        if (j < pattern.size() && pattern[j] == L'.') {
            precision = 0;
            ++j;
            while (j < pattern.size() && pattern[j] >= L'0' && pattern[j] <= L'9')
                precision = std::min<int64_t>(precision * 10 + (pattern[j++] - L'0'), limit);
        }
        if (j >= pattern.size() || pattern[j] != L's') {
            // Not a text conversion: copied as it stands.
            result.append(pattern.substr(i, j - i));
            // Goes on at the conversion character, which the next round handles: "%5d" comes out
            // unchanged and uses up no text.
            i = j;
            continue;
        }
        std::wstring text = next < count ? wideOf(texts[next]) : std::wstring();
        ++next;
        // Precision cuts before width pads: "%5.2s" with "hello" gives three spaces and "he", and
        // "%-5.2s" puts the spaces after it.
        if (precision >= 0 && static_cast<size_t>(precision) < text.size()) text.resize(static_cast<size_t>(precision));
        const size_t pad = static_cast<size_t>(width) > text.size() ? static_cast<size_t>(width) - text.size() : 0;
        if (!left) result.append(pad, L' ');
        result.append(text);
        if (left) result.append(pad, L' ');
        i = j + 1;
    }
    if (static_cast<int32_t>(result.size()) > limit) result.resize(static_cast<size_t>(limit));
    return fromWide(result);
}

void VsSFString::construct(VsValue& out, VsContext& context, const VsExprList& arguments)
{
    const int32_t n = arguments.count();
    if (n == 1 && arguments.at(0) != nullptr) {
        VsValue value;
        arguments.at(0)->evaluate(value, context);
        // Takes the result of assign, since out must receive the wrapper itself.
        VsValue ignored;
        assign(ignored, value, context);
    } else if (n >= 2 && n <= 8) {
        GString format;
        if (getStringArg(arguments, 0, context, format)) {
            // Seven is enough: at most eight arguments, less the format.
            GString texts[7];
            for (int32_t i = 1; i < n; ++i) {
                VsValue value;
                if (arguments.at(i) != nullptr) arguments.at(i)->evaluate(value, context);
                value.toText(context, texts[i - 1]);
            }
            // The limit grows with the argument count, the format included: a 10-character format
            // with two texts gives 10 + 300 = 310.
            const int32_t limit = format.length() + 100 * n;
            if (GvSFString* target = stringField(context))
                target->setValue(vsFormatStrings(format.text(), texts, n - 1, limit));
        }
    } else if (n > 8) {
        GReporter* global = scriptReporter(context);
        if (global != nullptr && global->echoesErrorsAsStatus())
            reportError(global, L"string constructor not implemented in %s", locationText(context).text());
    }
    // Reached on every path, so new yields this wrapper even when the arguments were refused; its
    // text is then as it was.
    out.setObject(this);
}
