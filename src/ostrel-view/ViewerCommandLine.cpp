/*
 * Parses the viewer's arguments into a ViewerRequest, stopping at the first error, and turns a
 * path the user gives into an absolute one.
 */
#include "ViewerCommandLine.h"

#include "UserPath.h"
#include "WholeNumber.h"

namespace OstrelView {

ViewerRequest parseViewerCommandLine(const QStringList& args) {
  ViewerRequest request;
  // Stores the reason and returns a copy of the request, so each refusal leaves the whole parse at
  // once.
  const auto fail = [&request](const QString& reason) {
    request.error = reason;
    return request;
  };
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    bool matched = false;
    // Each argument is tried against both option names; a match takes one argument (name=value) or
    // two (name value) and marks it matched.
    for (const QLatin1String name : {QLatin1String("--diff"), QLatin1String("--history")}) {
      QString value;
      if (arg == name) {
        if (i + 1 == args.size()) return fail(QStringLiteral("option %1 needs a value").arg(name));
        value = args[++i];
      } else if (arg.startsWith(name + QLatin1Char('='))) {
        value = arg.mid(name.size() + 1);
      } else {
        continue;
      }
      if (value.isEmpty()) return fail(QStringLiteral("option %1 needs a value").arg(name));
      if (name == QLatin1String("--diff")) {
        // Digits are a scan number, which has to fit.
        const std::string given = value.toStdString();
        // Only all-digit values have to fit a scan number; anything else, such as 1e3, passes
        // through unchanged as a saved scan's name.
        if (OstrelCommon::isDigits(given) && !OstrelCommon::wholeNumber(given)) {
          return fail(QString::fromStdString("not a scan number: " + OstrelCommon::notAWholeNumber(given)));
        }
        request.diff = value;
      } else {
        request.history = value.toStdString();
      }
      matched = true;
      break;
    }
    if (matched) continue;
    if (arg.startsWith(QLatin1String("--"))) return fail(QStringLiteral("unknown option %1").arg(arg));
    if (request.path) return fail(QStringLiteral("one folder or saved scan at most"));
    request.path = arg;
  }
  return request;
}

std::string userPath(const QString& given) {
  const std::string expanded = OstrelCommon::expandTilde(given.toStdString());
  // When no absolute form can be made, the tilde-expanded text is returned as given.
  return OstrelCommon::absolutePath(expanded).value_or(expanded);
}

}  // namespace OstrelView
