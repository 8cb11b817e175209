#include "core/GCookieStore.h"

#include "io/GReporter.h"

bool GCookieStore::get(const GString& url, const GString& name, GString& data) const
{
    const std::wstring key(url.text());
    if (!name.isEmpty()) {
        const auto found = cookies_.find({key, std::wstring(name.text())});
        if (found == cookies_.end())
            return false;
        data = found->second.c_str();
        return true;
    }
    std::wstring joined;
    for (auto it = cookies_.lower_bound({key, std::wstring()}); it != cookies_.end() && it->first.first == key; ++it) {
        if (!joined.empty())
            joined += L"; ";
        joined += it->first.second + L"=" + it->second;
    }
    if (joined.empty())
        return false;
    data = joined.c_str();
    return true;
}

bool GCookieStore::set(const GString& url, const GString& name, const GString& data, GReporter* reporter)
{
    if (url.isEmpty())
        return false;
    const size_t size =
        static_cast<size_t>(url.length()) + static_cast<size_t>(name.length()) + static_cast<size_t>(data.length());
    std::pair<std::wstring, std::wstring> key{url.text(), name.text()};
    const auto found = cookies_.find(key);
    const size_t replaced = found != cookies_.end()
                                ? key.first.size() + key.second.size() + found->second.size()
                                : 0;
    const bool fits = size <= kMaxCookieCharacters && characters_ - replaced + size <= kMaxCharacters &&
                      (found != cookies_.end() || cookies_.size() < kMaxCookies);
    if (!fits) {
        if (!refusalReported_)
            reportWarning(reporter, L"Cookie store full: cookie '%s' for %s refused", name.text(), url.text());
        refusalReported_ = true;
        return false;
    }
    characters_ = characters_ - replaced + size;
    cookies_[std::move(key)] = data.text();
    return true;
}
