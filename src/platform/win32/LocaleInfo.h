#pragma once
// The user's default language as GetLocaleInfoW's items name it, over the locale that LANG (or LC_ALL,
// LC_MESSAGES) selects and glibc's locale data. "C", "POSIX", an unset or an uninstalled locale give English.

#include <string>

struct UserLanguage {
    // Item 0x1001: the English name; item 4: the language's own name; item 3: three-letter abbreviation.
    std::wstring englishName;
    std::wstring nativeName;
    std::wstring abbreviation;
};

UserLanguage userDefaultLanguage();
