#pragma once

// Browser options by name: one index of every name the four families know (rendering; time, loading,
// events, stereo and sound; navigation and viewpoint animation; window, host and product), setOption,
// getOption and setOptions over it, and the not-supported warnings of a verbose reporter. The values live
// where the families put them (GPlayerOptions, the render state, the navigation, the stereo method ...).

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/GString.h"
#include "core/GOptionFamily.h"

class GPlayer;

class GBrowserOptions {
public:
    // Longer names and values are refused.
    static constexpr size_t kMaxNameLength = 256;
    static constexpr size_t kMaxValueLength = size_t{64} << 10;

    explicit GBrowserOptions(GPlayer& player);
    ~GBrowserOptions();
    GBrowserOptions(const GBrowserOptions&) = delete;
    GBrowserOptions& operator=(const GBrowserOptions&) = delete;

    bool setOption(const wchar_t* name, const wchar_t* value);
    bool getOption(const wchar_t* name, GString& reply);
    // "name=value" pairs separated by commas; the last setOption's answer, false for an empty list.
    bool setOptions(const wchar_t* list);
    // The browser's "set_navigationMode": the text goes to the navigation's mode words.
    void onSetNavigationMode(const wchar_t* text);

private:
    struct Found {
        GOptionFamily* family = nullptr;
        const GOptionRow* row = nullptr;
    };
    Found find(const wchar_t* name) const;

    GPlayer& player_;
    std::vector<std::unique_ptr<GOptionFamily>> families_;
    std::unordered_map<std::wstring, Found> exact_;
    std::vector<Found> prefixed_;
};
