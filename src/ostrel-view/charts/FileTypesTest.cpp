/*
 * Checks fileTypeOf against a table of file names, each paired with the family it must map to, and
 * names the failing file in the message.
 */
#include <QTest>

#include "charts/FileTypes.h"

namespace OstrelView {

class FileTypesTest : public QObject {
  Q_OBJECT

 private slots:
  void fileTypesFollowTheExtension() {
    struct Case {
      const char* name;
      FileType type;
    };
    // The table covers names with more than one dot, versioned library names such as
    // "libz.so.1.2.13" against "x.so.1a" and "so.1", and dot files, names with no dot and a
    // trailing dot, all expected as other.
    const Case cases[] = {
        {"IMG_0001.JPG", FileType::image},     {"film.mkv", FileType::video},
        {"a.tar.gz", FileType::archive},       {"disk.iso", FileType::archive},
        {"libz.so.1.2.13", FileType::program}, {"libz.so", FileType::program},
        {"main.cpp", FileType::code},          {"notes.txt", FileType::document},
        {".bashrc", FileType::other},          {"README", FileType::other},
        {"trailing.", FileType::other},        {"so.1", FileType::other},
        {"x.so.1a", FileType::other},
    };
    for (const Case& c : cases) QVERIFY2(fileTypeOf(c.name) == c.type, c.name);
  }
};

}  // namespace OstrelView

QTEST_MAIN(OstrelView::FileTypesTest)
#include "FileTypesTest.moc"
