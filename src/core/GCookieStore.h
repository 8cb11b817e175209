#pragma once

// The cookies of one browser, kept by url and name, for its world's scripts and automation clients. Nothing
// reaches the machine's cookie store or another browser. Bounded: past kMaxCookies, kMaxCharacters in all
// (url, name and data) or kMaxCookieCharacters for one, a cookie is refused and the first refusal reported.

#include <cstddef>
#include <map>
#include <utility>

#include "base/GString.h"

class GReporter;

class GCookieStore {
public:
    static constexpr size_t kMaxCookies = 1000;
    static constexpr size_t kMaxCookieCharacters = size_t{80} << 10;
    static constexpr size_t kMaxCharacters = size_t{1} << 20;

    // The cookie of url and name; with an empty name every cookie of url as "name=data" pairs joined by
    // "; ". False when there is none.
    bool get(const GString& url, const GString& name, GString& data) const;
    // Stores or replaces the cookie; false when refused (empty url, or past a bound).
    bool set(const GString& url, const GString& name, const GString& data, GReporter* reporter);
    size_t count() const { return cookies_.size(); }

private:
    std::map<std::pair<std::wstring, std::wstring>, std::wstring> cookies_;
    size_t characters_ = 0;
    bool refusalReported_ = false;
};
