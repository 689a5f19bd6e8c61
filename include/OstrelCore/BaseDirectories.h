#pragma once

// Where a user's files of one kind go, by the XDG base directory rules: the
// folder a variable such as XDG_STATE_HOME names when it is an absolute
// path, else a folder below the home. The history, the trash and the
// settings file all find their place through it. Any thread.

#include <optional>
#include <string>
#include <string_view>

namespace OstrelCore::BaseDirectories {

/// `xdgValue` (the variable's value, null when unset) when it is an absolute
/// path, else `home` + "/" + `belowHome` when `home` is an absolute path;
/// none without either. Trailing slashes are dropped.
/// **Example**: folder(nullptr, "/home/ann/", ".local/state") is
/// "/home/ann/.local/state".
[[nodiscard]] std::optional<std::string> folder(const char* xdgValue, const char* home,
                                                std::string_view belowHome);

/// The user's home: $HOME when it is an absolute path, else the home the
/// password database gives the effective user; empty when neither does.
[[nodiscard]] std::string home();

}  // namespace OstrelCore::BaseDirectories
