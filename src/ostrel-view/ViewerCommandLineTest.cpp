/*
 * Checks parseViewerCommandLine against a table of argument lists, each with the expected path,
 * diff, history and error message. The cases cover both spellings of an option, options before or
 * after the folder, a missing or empty value, a second folder, an unknown option, and all-digit
 * scan numbers at and beyond the signed 64-bit limit.
 */
#include <QTest>
#include <optional>
#include <string>

#include "ViewerCommandLine.h"

namespace OstrelView {

class ViewerCommandLineTest : public QObject {
  Q_OBJECT

 private slots:
  void theCommandLineNamesTheOlderScan() {
    struct Case {
      QStringList args;
      std::optional<QString> path;
      std::optional<QString> diff;
      std::optional<std::string> history;
      QString error;
    };
    // 9223372036854775807 is the largest signed 64-bit value, so the case with leading zeros still
    // fits while 9223372036854775808 and the twenty nines are refused.
    const Case cases[] = {
        {{"--diff", "3", "/srv"}, "/srv", "3", std::nullopt, ""},
        {{"/srv", "--diff=old.json", "--history", "~/h.sqlite"}, "/srv", "old.json", "~/h.sqlite", ""},
        {{"--history=h.sqlite", "--diff", "-"}, std::nullopt, "-", "h.sqlite", ""},
        {{"--diff"}, std::nullopt, std::nullopt, std::nullopt, "option --diff needs a value"},
        {{"--diff="}, std::nullopt, std::nullopt, std::nullopt, "option --diff needs a value"},
        {{"a", "b"}, std::nullopt, std::nullopt, std::nullopt, "one folder or saved scan at most"},
        {{"--record"}, std::nullopt, std::nullopt, std::nullopt, "unknown option --record"},
        // Digits are a scan number, up to the largest there can be; leading zeros are fine.
        {{"--diff", "0009223372036854775807"}, std::nullopt, "0009223372036854775807", std::nullopt, ""},
        {{"--diff", "9223372036854775808"},
         std::nullopt,
         std::nullopt,
         std::nullopt,
         "not a scan number: 9223372036854775808 (at most 9223372036854775807)"},
        {{"--diff=99999999999999999999"},
         std::nullopt,
         std::nullopt,
         std::nullopt,
         "not a scan number: 99999999999999999999 (at most 9223372036854775807)"},
        {{"--diff", "1e3"}, std::nullopt, "1e3", std::nullopt, ""},  // a saved scan's name
    };
    for (const Case& c : cases) {
      const ViewerRequest request = parseViewerCommandLine(c.args);
      QCOMPARE(request.error, c.error);
      // Once a refusal is expected, only its message is compared and the other fields go
      // unchecked.
      if (!c.error.isEmpty()) continue;
      QCOMPARE(request.path, c.path);
      QCOMPARE(request.diff, c.diff);
      QCOMPARE(request.history, c.history);
    }
  }
};

}  // namespace OstrelView

// QTEST_MAIN builds the application object and runs each private slot as a test.
QTEST_MAIN(OstrelView::ViewerCommandLineTest)
#include "ViewerCommandLineTest.moc"
