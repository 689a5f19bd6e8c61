#pragma once

// What ostrel-view's command line asks for, beside --help, --version and
// --benchmark-open (which main() reads before Qt starts): a folder or saved
// scan to open, an older scan to compare with (--diff OLD) and the history's
// file (--history FILE). Pure; any thread.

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

}  // namespace OstrelView
