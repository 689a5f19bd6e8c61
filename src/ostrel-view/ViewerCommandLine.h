#pragma once

// What ostrel-view's command line asks for, beside --help, --version and
// --benchmark-open (which main() reads before Qt starts): a folder or saved
// scan to open, an older scan to compare with (--diff OLD) and the history's
// file (--history FILE); and the absolute form of a path the user gives.
// Any thread.

#include <QString>
#include <QStringList>
#include <optional>
#include <string>

namespace OstrelView {

struct ViewerRequest {
  std::optional<QString> path;         ///< FOLDER or SAVED.json
  std::optional<QString> diff;         ///< --diff OLD
  std::optional<std::string> history;  ///< --history FILE
  QString error;                       ///< why the command line is refused; empty when it is not
};

/// Reads the arguments after the program's name (Qt's own options removed).
/// Options take their value as the next argument or after "=".
[[nodiscard]] ViewerRequest parseViewerCommandLine(const QStringList& args);

/// The absolute form of a path the user gives, on the command line or
/// otherwise ("~" expanded, "." and ".." resolved as text), as ostrel-scan
/// makes it; as given (after the tilde) when it is relative and the current
/// directory is gone. Reads $HOME and the current directory.
[[nodiscard]] std::string userPath(const QString& given);

}  // namespace OstrelView
