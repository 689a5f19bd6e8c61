#pragma once

// The browser's settings file: default options, one a line as on the command
// line ("--exclude *.o", "--exclude=*.o", "-x"), blank lines and lines that
// start with "#" skipped. It lives in $XDG_CONFIG_HOME/ostrel/config, or
// ~/.config/ostrel/config. An option given on the command line wins over the
// file's: a value replaces the file's, and --exclude or -X given there
// replace the file's list. --ignore-config leaves the file unread. Only the
// program's own command line reads it, not "ostrel diff" or "ostrel
// history". Main thread.

#include <optional>
#include <string>

#include "CommandLine.h"

namespace Ostrel {

/// Where the settings file is: $XDG_CONFIG_HOME/ostrel/config when that is
/// set and absolute, else $HOME/.config/ostrel/config when HOME is absolute;
/// none without either (BaseDirectories::folder).
[[nodiscard]] std::optional<std::string> settingsPath();

/// The options of a settings file's text. A line that is no option, or one
/// the command line would refuse, throws CommandFailure ("ostrel: PATH:LINE:
/// <problem>", status 1).
[[nodiscard]] Options settingsOf(const std::string& text, const std::string& path);

/// `given` (the command line) over `file` (the settings).
[[nodiscard]] Options withSettings(const Options& file, const Options& given);

/// `given` over the settings file's options, when there is a file and
/// `given` does not ask to ignore it. A file that exists but cannot be read
/// throws InputError.
[[nodiscard]] Options withSettingsFile(const Options& given);

}  // namespace Ostrel
