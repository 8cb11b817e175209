#pragma once
// Per-user folders of the platform, mapped onto the XDG base folders and $TMPDIR.

#include <string>

enum class KnownFolder {
    LocalAppData,    // $XDG_DATA_HOME or ~/.local/share
    LocalAppDataLow, // same place: there is no low-integrity level here
    RoamingAppData,  // $XDG_CONFIG_HOME or ~/.config
    Temp,            // $TMPDIR or /tmp
    Profile,         // $HOME
};

// UTF-8 path without a trailing '/'; falls back to the temporary folder when the
// environment names no home folder.
std::string knownFolderPath(KnownFolder folder);
