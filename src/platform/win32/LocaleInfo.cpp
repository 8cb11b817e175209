#include "platform/win32/LocaleInfo.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <string_view>

#include "platform/win32/CodePage.h"

namespace {

const char* userLocaleName()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != 0)
            return value;
    }
    return nullptr;
}

std::wstring item(locale_t locale, nl_item which)
{
    const char* text = nl_langinfo_l(which, locale);
    return text != nullptr ? utf8ToStdWide(text) : std::wstring();
}

}  // namespace

UserLanguage userDefaultLanguage()
{
    UserLanguage english{L"English", L"English", L"ENG"};
    const char* name = userLocaleName();
    if (name == nullptr || std::string_view(name) == "C" || std::string_view(name) == "POSIX")
        return english;
    const locale_t locale = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr))
        return english;
    UserLanguage language{item(locale, _NL_IDENTIFICATION_LANGUAGE), item(locale, _NL_ADDRESS_LANG_NAME),
                          item(locale, _NL_ADDRESS_LANG_TERM)};
    freelocale(locale);
    if (language.englishName.empty())
        return english;
    for (wchar_t& c : language.abbreviation)
        c = (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
    return language;
}
