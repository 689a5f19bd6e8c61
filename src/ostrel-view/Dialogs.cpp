/*
 * Shows the application's dialogs: a modal error, confirmation, shortcut table and about box, a
 * file picker chosen by FileRole, and a non-modal list of unreadable folders. The
 * unreadable-folders dialog is found by object name among the parent's children. It is reused
 * while open and deletes itself when closed, so the next call builds a new one. Shown text uses
 * localized() with an English and a Russian string.
 */
#include "Dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>
#include <cstring>

#include "OstrelCore/Version.h"
#include "ViewerText.h"

namespace OstrelView::Dialogs {

void reportError(QWidget* parent, const QString& message) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Ostrel"), message, QMessageBox::Ok, parent);
  box.setObjectName(QStringLiteral("errorDialog"));
  // exec() blocks in a local event loop until the box is dismissed.
  box.exec();
}

void reportErrorLater(QWidget* parent, const QString& message) {
  // A zero-delay single shot runs the box once control returns to the event loop, not inside the
  // caller. Because parent is the context object, the call is dropped if parent is destroyed
  // first.
  QTimer::singleShot(0, parent, [parent, message] { reportError(parent, message); });
}

bool confirm(QWidget* parent, const QString& question) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Ostrel"), question,
                  QMessageBox::Yes | QMessageBox::No, parent);
  box.setObjectName(QStringLiteral("confirmDialog"));
  // With No as the default button, pressing Enter does not confirm.
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

QString chooseFile(QWidget* parent, FileRole role) {
  switch (role) {
    case FileRole::openFolder:
      return QFileDialog::getExistingDirectory(parent, localized("Open Folder", "Открыть папку"));
    case FileRole::openSavedScan:
      return QFileDialog::getOpenFileName(
          parent, localized("Open Saved Scan", "Открыть сохранённый скан"), QString(),
          localized("Saved scans (*.json);;All files (*)", "Сохранённые сканы (*.json);;Все файлы (*)"));
    case FileRole::saveScan:
      return QFileDialog::getSaveFileName(parent, localized("Save Scan", "Сохранить скан"),
                                          QStringLiteral("scan.json"),
                                          localized("Saved scans (*.json)", "Сохранённые сканы (*.json)"));
    case FileRole::exportCSV:
      return QFileDialog::getSaveFileName(parent, localized("Export CSV", "Экспорт в CSV"),
                                          QStringLiteral("scan.csv"),
                                          localized("CSV files (*.csv)", "Файлы CSV (*.csv)"));
    case FileRole::compareWith:
      return QFileDialog::getOpenFileName(
          parent, localized("Compare With a Saved Scan", "Сравнить с сохранённым сканом"), QString(),
          localized("Saved scans (*.json);;All files (*)", "Сохранённые сканы (*.json);;Все файлы (*)"));
  }
  // This is reached only for a role value outside the enumerators, and it returns the same empty
  // string a cancelled file dialog gives.
  return {};
}

namespace {

QDialog* makeUnreadableDialog(QWidget* parent) {
  auto* dialog = new QDialog(parent);
  dialog->setObjectName(QStringLiteral("unreadableDialog"));
  dialog->setWindowTitle(localized("Unreadable folders", "Нечитаемые папки"));
  // Closing deletes the dialog, so a later findChild no longer finds it.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(dialog);
  auto* list = new QPlainTextEdit(dialog);
  list->setObjectName(QStringLiteral("unreadableList"));
  list->setReadOnly(true);
  list->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
  // The Close button is a reject-role button, so its rejected signal closes the dialog.
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
  layout->addWidget(buttons);
  dialog->resize(640, 360);
  return dialog;
}

}  // namespace

void showUnreadableFolders(QWidget* parent, const OstrelCore::ScanTree& tree) {
  // findChild searches the parent's children recursively by name, so an open dialog is refilled
  // rather than duplicated.
  auto* dialog = parent->findChild<QDialog*>(QStringLiteral("unreadableDialog"));
  if (dialog == nullptr) dialog = makeUnreadableDialog(parent);
  QStringList lines;
  for (const OstrelCore::ScanFailure& failure : tree.result.failures) {
    // Each failure becomes one line: the path, a dash, and the system's text for its errno value.
    lines << toQString(failure.path) + QStringLiteral(" — ") + toQString(std::strerror(failure.errorNumber));
  }
  dialog->findChild<QPlainTextEdit*>(QStringLiteral("unreadableList"))
      ->setPlainText(lines.join(QLatin1Char('\n')));
  // show() keeps the dialog non-modal, and raise() brings an already open one to the front.
  dialog->show();
  dialog->raise();
}

void closeUnreadableFolders(QWidget* parent) {
  if (auto* dialog = parent->findChild<QDialog*>(QStringLiteral("unreadableDialog"))) dialog->close();
}

void showKeys(QWidget* parent) {
  struct Key {
    const char* keys;
    const char* english;
    const char* russian;
  };
  static const Key kKeys[] = {
      {"Ctrl+O", "Open a folder and scan it", "Открыть папку и сканировать её"},
      {"Ctrl+Shift+O", "Open a saved scan", "Открыть сохранённый скан"},
      {"Ctrl+S", "Save the scan", "Сохранить скан"},
      {"Ctrl+E", "Export CSV", "Экспорт в CSV"},
      {"Ctrl+D", "Compare with an older scan", "Сравнить с прежним сканом"},
      {"Esc", "Cancel the scan", "Отменить сканирование"},
      {"Ctrl+1, Ctrl+2", "Sunburst, treemap", "Солнце, карта"},
      {"Alt+Left, Backspace", "Back to the parent folder", "Назад к родительской папке"},
      {"F5", "Rescan the folder shown", "Пересканировать показанную папку"},
      {"Delete", "Move the item selected in the list to the Trash",
       "Переместить выбранное в списке в корзину"},
      {"Shift+Delete", "Delete the item selected in the list", "Удалить выбранное в списке"},
      {"Menu, right click", "What can be done with an item", "Что можно сделать с элементом"},
      {"F1", "These keys", "Эти клавиши"},
      {"Ctrl+Q", "Quit", "Выход"},
  };
  QString rows;
  for (const Key& key : kKeys) {
    // Each shortcut becomes a table row, with the keys in bold and the description in the reader's
    // language.
    rows += QStringLiteral("<tr><td><b>%1</b>&nbsp;&nbsp;</td><td>%2</td></tr>")
                .arg(QString::fromUtf8(key.keys), localized(key.english, key.russian));
  }
  QMessageBox box(QMessageBox::NoIcon, localized("Keyboard Shortcuts", "Клавиши"),
                  QStringLiteral("<table>%1</table>").arg(rows), QMessageBox::Close, parent);
  box.setObjectName(QStringLiteral("keysDialog"));
  // Rich text is set explicitly so the HTML table is rendered, not shown as tags.
  box.setTextFormat(Qt::RichText);
  box.exec();
}

void showAbout(QWidget* parent) {
  // The core library's version string is inserted into the %1 of both localized texts.
  const QString version = toQString(OstrelCore::version);
  QMessageBox box(QMessageBox::NoIcon, localized("About Ostrel", "О программе"),
                  localized("<b>Ostrel %1</b><p>Shows where the space of a folder goes.</p>",
                            "<b>Ostrel %1</b><p>Показывает, на что уходит место в папке.</p>")
                      .arg(version),
                  QMessageBox::Close, parent);
  box.setObjectName(QStringLiteral("aboutDialog"));
  box.setTextFormat(Qt::RichText);
  box.exec();
}

}  // namespace OstrelView::Dialogs
