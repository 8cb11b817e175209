#include "base/GBoolText.h"

#include <cwchar>
#include <initializer_list>

bool parseBoolText(const wchar_t* text)
{
    if (!text)
        return false;
    for (const wchar_t* word : {L"TRUE", L"true", L"on", L"ON"}) {
        if (std::wcscmp(text, word) == 0)
            return true;
    }
    return false;
}
