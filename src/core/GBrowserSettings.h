#pragma once

// The ranges of the browser's numeric settings ("Browser.memoryLimit", "Browser.maxParticles", "Script.timeLimit"
// …). A host checks its settings file against them at start; a browser that meets a value out of its range
// reports it and goes on with the default.

#include <string>
#include <vector>

namespace Poco::Util {
class AbstractConfiguration;
class LayeredConfiguration;
}

// The compile time all shaders of a browser's device may take together ("Browser.shaderCompileSeconds").
constexpr double kShaderCompileSeconds = 120.0;

struct GBrowserSetting {
    const char* key;
    double low;
    double high;
    // Taken in place of a value out of range.
    double fallback;
    bool integer;
};

// Every checked setting.
const std::vector<GBrowserSetting>& browserSettings();

// One line per value of settings that is not a number in its range, as "Browser.maxParticles is "-1", not
// a whole number from 1 to 100000000"; empty when all are.
std::vector<std::string> browserSettingErrors(const Poco::Util::AbstractConfiguration& settings);

// Puts each default in place of a value out of range, in the configuration's writeable layer, so every
// later reader sees a valid one; the lines of browserSettingErrors, each saying which default is taken.
std::vector<std::string> replaceBadBrowserSettings(Poco::Util::LayeredConfiguration& settings);
