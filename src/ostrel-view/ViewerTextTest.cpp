/*
 * Checks ViewerText's output under scoped locales. Each test sets a language with ScopedLocale,
 * calls the formatting functions and compares exact strings. The last test builds a MainWindow
 * over smallTree() and joins its menu titles, column headers, size cells and summary into one
 * string. That string must be wholly in one language.
 */
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QTest>

#include "ChildrenModel.h"
#include "MainWindow.h"
#include "ViewerTesting.h"
#include "ViewerText.h"

namespace OstrelView {

using namespace OstrelViewTesting;

class ViewerTextTest : public QObject {
  Q_OBJECT

  TemporarySettings settings_;

 private slots:
  // One language per locale: its words, its units, its decimal separator.
  void eachLocaleGetsOneLanguage() {
    struct Case {
      QLocale::Language language;
      std::int64_t bytes;
      const char* size;
      const char* share;  // 1 of 3
      const char* folders;
    };
    // German has no translation, so its row must read exactly like English. Only the Russian row
    // changes units, uses a decimal comma and puts a space before %.
    const Case cases[] = {
        {QLocale::English, 1536, "1.5 KiB", "33.3%", "folders"},
        {QLocale::German, 1536, "1.5 KiB", "33.3%", "folders"},  // no translation: English
        {QLocale::Russian, 1536, "1,5 КБ", "33,3 %", "папки"},
    };
    for (const Case& c : cases) {
      const ScopedLocale locale(c.language);
      QCOMPARE(sizeText(c.bytes), QString::fromUtf8(c.size));
      QCOMPARE(shareText(1, 3), QString::fromUtf8(c.share));
      // section(' ', 1) drops the number and keeps the word. Because 3 ends in 3 and its last two
      // digits are 3, Russian takes the few form.
      QCOMPARE(countText(3, kFolders).section(QLatin1Char(' '), 1), QString::fromUtf8(c.folders));
    }
    const ScopedLocale english(QLocale::English);
    QCOMPARE(shareText(5, 0), QStringLiteral("0.0%"));
    QCOMPARE(failureText("cannot read /x: No such file or directory"),
             QStringLiteral("cannot read /x: No such file or directory"));
    const ScopedLocale russian(QLocale::Russian);
    QCOMPARE(failureText("cannot read /x: No such file or directory"),
             QStringLiteral("не удалось прочитать /x: No such file or directory"));
    // Only the leading "cannot write " is replaced, and the "cannot read" inside the path stays as
    // it is.
    QCOMPARE(failureText("cannot write /cannot read"), QStringLiteral("не удалось записать /cannot read"));
  }

  void sharesHaveOneDecimal() {
    struct Case {
      std::int64_t part, whole;
      const char* russian;
      const char* english;
    };
    const Case cases[] = {{1, 2, "50,0 %", "50.0%"},
                          {2, 3, "66,7 %", "66.7%"},
                          {5, 5, "100,0 %", "100.0%"},
                          {1, 2000, "0,1 %", "0.1%"},  // 0.05 is no exact tie in binary: above it
                          {0, 0, "0,0 %", "0.0%"}};
    for (const Case& c : cases) {
      {
        const ScopedLocale russian(QLocale::Russian);
        QCOMPARE(shareText(c.part, c.whole), QString::fromUtf8(c.russian));
      }
      const ScopedLocale english(QLocale::English);
      QCOMPARE(shareText(c.part, c.whole), QString::fromUtf8(c.english));
    }
  }

  void russianCountsTakeTheFormTheirNumberNeeds() {
    const ScopedLocale russian(QLocale::Russian);
    struct Case {
      std::int64_t count;
      const char* text;
    };
    // The cases walk the edges of countText's rule. 11–14 and 111–112 take the many form although
    // they end in 1–4, 21 and 101 take the one form, and 1002 takes the few form.
    const Case cases[] = {{0, "0 файлов"},     {1, "1 файл"},       {2, "2 файла"},      {4, "4 файла"},
                          {5, "5 файлов"},     {11, "11 файлов"},   {12, "12 файлов"},   {14, "14 файлов"},
                          {21, "21 файл"},     {22, "22 файла"},    {25, "25 файлов"},   {101, "101 файл"},
                          {111, "111 файлов"}, {112, "112 файлов"}, {1002, "1002 файла"}};
    for (const Case& c : cases) QCOMPARE(filesText(c.count), QString::fromUtf8(c.text));
    const ScopedLocale english(QLocale::English);
    QCOMPARE(filesText(1), QStringLiteral("1 file"));
    QCOMPARE(filesText(0), QStringLiteral("0 files"));
  }

  // A window made under a Russian locale has no English word in its menus,
  // list or charts, and its sizes are in Russian units.
  void theWindowSpeaksOneLanguage() {
    // A new window is built for each language, after its ScopedLocale is set.
    for (const QLocale::Language language : {QLocale::Russian, QLocale::English}) {
      const ScopedLocale locale(language);
      MainWindow window;
      window.viewModel().adopt(smallTree(), smallTree().root.url());
      QStringList texts;
      // Menu titles keep their & mnemonic marks, so the expected strings include them.
      for (QAction* action : window.menuBar()->actions()) texts << action->text();
      for (int column = 0; column < ChildrenModel::kColumnCount; ++column) {
        texts << window.childrenModel()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
      }
      for (int row = 0; row < window.childrenModel()->rowCount(); ++row) {
        texts << window.childrenModel()
                     ->data(window.childrenModel()->index(row, ChildrenModel::kSize), Qt::DisplayRole)
                     .toString();
      }
      texts << window.findChild<QLabel*>(QStringLiteral("summaryLabel"))->text();
      // Joining with '|' lets one comparison check every text and its order: menus, headers, size
      // cells, then the summary.
      const QString all = texts.join(QLatin1Char('|'));
      if (language == QLocale::Russian) {
        QCOMPARE(all, QStringLiteral(
                          "&Файл|&Вид|&Справка|Имя|Размер|Доля|Файлы|Изменено|Изменение|Общее|3 МБ|1 МБ|"
                          "/data — 4 МБ, 4 файла, 4 папки"));
      } else {
        QCOMPARE(all,
                 QStringLiteral("&File|&View|&Help|Name|Size|Share|Files|Modified|Change|Shared|3 MiB|1 MiB|"
                                "/data — 4 MiB, 4 files, 4 folders"));
      }
    }
  }
};

}  // namespace OstrelView

// QTEST_MAIN supplies main() with a QApplication, which MainWindow and QMenuBar need.
QTEST_MAIN(OstrelView::ViewerTextTest)
#include "ViewerTextTest.moc"
