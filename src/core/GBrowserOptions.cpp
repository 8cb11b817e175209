#include "core/GBrowserOptions.h"

#include <algorithm>
#include <cwchar>

#include "core/GHostOptions.h"
#include "core/GNavigationOptions.h"
#include "core/GOptionValue.h"
#include "core/GPlayer.h"
#include "core/GRenderOptions.h"
#include "core/GTimeOptions.h"
#include "io/GReporter.h"
#include "io/GTextEncoding.h"
#include "navigation/CNavigation.h"

namespace {

// A text as a warning names it: a long one by its beginning.
GString shownText(const wchar_t* text, bool cut)
{
    return cut ? GString(std::wstring(text, std::min<size_t>(std::wcslen(text), 64)).c_str()) : GString(text);
}

bool verbose(GPlayer& player)
{
    GReporter* reporter = player.getReporter();
    return reporter != nullptr && reporter->isVerbose();
}

}  // namespace

GBrowserOptions::GBrowserOptions(GPlayer& player) : player_(player)
{
    families_.push_back(std::make_unique<GRenderOptions>(player));
    families_.push_back(std::make_unique<GTimeOptions>(player));
    families_.push_back(std::make_unique<GNavigationOptions>(player));
    families_.push_back(std::make_unique<GHostOptions>(player));
    for (const std::unique_ptr<GOptionFamily>& family : families_) {
        for (const GOptionRow& row : family->rows()) {
            if (row.match == GOptionRow::kExact)
                exact_.emplace(row.name, Found{family.get(), &row});
            else
                prefixed_.push_back(Found{family.get(), &row});
        }
    }
}

GBrowserOptions::~GBrowserOptions() = default;

GBrowserOptions::Found GBrowserOptions::find(const wchar_t* name) const
{
    if (const auto it = exact_.find(name); it != exact_.end())
        return it->second;
    for (const Found& found : prefixed_) {
        const wchar_t* pattern = found.row->name;
        switch (found.row->match) {
        case GOptionRow::kPrefix:
            if (wideStartsWith(name, pattern))
                return found;
            break;
        case GOptionRow::kCapitalSPrefix:
            if (name[0] == L'S' && wideStartsWithNoCase(name + 1, pattern + 1))
                return found;
            break;
        case GOptionRow::kSmallSName:
            if (name[0] == L's' && wideEqualsNoCase(name + 1, pattern + 1))
                return found;
            break;
        default:
            break;
        }
    }
    return {};
}

bool GBrowserOptions::setOption(const wchar_t* name, const wchar_t* value)
{
    if (name == nullptr || value == nullptr)
        return false;
    const bool tooLong = std::wcslen(name) > kMaxNameLength || std::wcslen(value) > kMaxValueLength;
    const Found found = tooLong ? Found{} : find(name);
    GOptionAnswer answer = GOptionAnswer::kRefused;
    if (found.row != nullptr && (found.row->access & GOptionRow::kSet) != 0)
        answer = found.family->set(found.row->id, name, GOptionValue(value));
    if (answer == GOptionAnswer::kRefused && verbose(player_)) {
        reportWarning(player_.getReporter(), L"Browser.setOption(%s,%s) not supported.",
                      shownText(name, tooLong).text(), shownText(value, tooLong).text());
    }
    return answer == GOptionAnswer::kTrue;
}

bool GBrowserOptions::getOption(const wchar_t* name, GString& reply)
{
    reply = GString();
    if (name == nullptr)
        return false;
    const bool tooLong = std::wcslen(name) > kMaxNameLength;
    const Found found = tooLong ? Found{} : find(name);
    GOptionAnswer answer = GOptionAnswer::kRefused;
    if (found.row != nullptr && (found.row->access & GOptionRow::kGet) != 0)
        answer = found.family->get(found.row->id, name, reply);
    if (answer == GOptionAnswer::kRefused && verbose(player_))
        reportWarning(player_.getReporter(), L"Browser.getOption(%s) not supported.", shownText(name, tooLong).text());
    return answer == GOptionAnswer::kTrue;
}

bool GBrowserOptions::setOptions(const wchar_t* list)
{
    if (list == nullptr)
        return false;
    bool answer = false;
    const wchar_t* cursor = list;
    GString name;
    GString value;
    while (nextOptionPair(cursor, name, value, L'=', L','))
        answer = setOption(name.text(), value.text());
    return answer;
}

void GBrowserOptions::onSetNavigationMode(const wchar_t* text)
{
    player_.navigation().setType(GString(text != nullptr ? text : L""));
}
