#include "core/GBrowserSettings.h"

#include <cmath>
#include <cstdint>

#include <Poco/Exception.h>
#include <Poco/NumberFormatter.h>
#include <Poco/NumberParser.h>
#include <Poco/Util/LayeredConfiguration.h>

#include "base/GAtom.h"
#include "physics/GPlayerPhysics.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvMemoryBudget.h"

namespace {

constexpr double kDaySeconds = 86400.0;
constexpr double kTerabyte = 1099511627776.0;

std::string shownNumber(double value, bool integer)
{
    return integer ? std::to_string(static_cast<long long>(value)) : Poco::NumberFormatter::format(value);
}

// The line for a key whose value is not valid; empty when it is.
std::string checkSetting(const GBrowserSetting& setting, const std::string& text)
{
    double value = 0.0;
    bool parsed = false;
    if (setting.integer) {
        Poco::Int64 whole = 0;
        parsed = Poco::NumberParser::tryParse64(text, whole);
        value = static_cast<double>(whole);
    } else {
        parsed = Poco::NumberParser::tryParseFloat(text, value) && std::isfinite(value);
    }
    if (parsed && value >= setting.low && value <= setting.high)
        return std::string();
    const std::string shown = text.size() > 40 ? text.substr(0, 40) + "..." : text;
    return std::string(setting.key) + " is \"" + shown + "\", not " +
           (setting.integer ? "a whole number" : "a number") + " from " + shownNumber(setting.low, setting.integer) +
           " to " + shownNumber(setting.high, setting.integer);
}

}  // namespace

const std::vector<GBrowserSetting>& browserSettings()
{
    static const std::vector<GBrowserSetting> settings = {
        {"Browser.memoryLimit", 1 << 20, kTerabyte, static_cast<double>(kGvDefaultMemoryLimit), true},
        {"Browser.maxParticles", 1, 1e8, kGvDefaultMaxParticles, true},
        {"Browser.maxShapeInstances", 1, 1e9, kGvDefaultMaxShapeInstances, true},
        {"Browser.maxPhysicsBodies", 1, GPlayerPhysics::kLargestMaxBodies,
         GPlayerPhysics::kDefaultMaxBodies, true},
        {"Browser.maxWorldFiles", 1, INT32_MAX, kGvDefaultWorldFileLimit, true},
        {"Browser.nameEntries", 1, INT32_MAX, static_cast<double>(GAtomTable::kDefaultEntryLimit), true},
        {"Browser.nameTextUnits", 1, INT32_MAX, static_cast<double>(GAtomTable::kDefaultTextUnitLimit), true},
        {"Browser.inflationRatio", -1, INT32_MAX, -1, true},
        {"Browser.shaderCompileSeconds", 1, 3600, kShaderCompileSeconds, false},
        {"Capture.testPattern", 0, 1, 1, true},
        {"Capture.maxWidth", 16, 4096, 640, true},
        {"Capture.maxHeight", 16, 4096, 480, true},
        {"Capture.maxFrameRate", 1, 120, 30, true},
        {"Script.stringLimit", 0, INT32_MAX, 0, true},
        {"Script.timeLimit", 0, kDaySeconds, 5, false},
        {"Script.debugBlockLimit", 0, kDaySeconds, 3, false},
    };
    return settings;
}

std::vector<std::string> browserSettingErrors(const Poco::Util::AbstractConfiguration& settings)
{
    std::vector<std::string> errors;
    for (const GBrowserSetting& setting : browserSettings()) {
        if (!settings.hasProperty(setting.key))
            continue;
        std::string line = checkSetting(setting, settings.getRawString(setting.key));
        if (!line.empty())
            errors.push_back(std::move(line));
    }
    return errors;
}

std::vector<std::string> replaceBadBrowserSettings(Poco::Util::LayeredConfiguration& settings)
{
    std::vector<std::string> errors;
    for (const GBrowserSetting& setting : browserSettings()) {
        if (!settings.hasProperty(setting.key))
            continue;
        std::string line = checkSetting(setting, settings.getRawString(setting.key));
        if (line.empty())
            continue;
        const std::string fallback = shownNumber(setting.fallback, setting.integer);
        settings.setString(setting.key, fallback);
        errors.push_back(line + "; the default " + fallback + " is taken");
    }
    return errors;
}
