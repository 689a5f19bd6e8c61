/*
 * Builds the dialog that picks an older scan from a history. The constructor sorts the entries
 * newest first and adds one list row per entry in that same order, so a row index maps straight
 * back into entries_. Accepting with a row current records that entry's id in chosen_. The file
 * button instead sets wantsFile_ and accepts, leaving chosen_ empty. The note label is hidden when
 * the note is empty.
 */
#include "compare/HistoryChooser.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "ViewerText.h"

namespace OstrelView {

HistoryChooser::HistoryChooser(std::vector<OstrelCore::HistoryEntry> entries, const QString& note,
                               QWidget* parent)
    : QDialog(parent), entries_(std::move(entries)) {
  setObjectName(QStringLiteral("historyChooser"));
  setWindowTitle(localized("Compare With", "Сравнить с"));
  // Newest first: the latest start, and of equal starts the later recording.
  std::sort(entries_.begin(), entries_.end(),
            [](const OstrelCore::HistoryEntry& a, const OstrelCore::HistoryEntry& b) {
              // Example: two scans both starting at 1000 with ids 4 and 7 are listed with 7 first.
              return a.circumstances.startTime != b.circumstances.startTime
                         ? a.circumstances.startTime > b.circumstances.startTime
                         : a.id > b.id;
            });
  auto* layout = new QVBoxLayout(this);
  auto* noteLabel = new QLabel(note, this);
  noteLabel->setObjectName(QStringLiteral("historyNote"));
  noteLabel->setWordWrap(true);
  noteLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  noteLabel->setVisible(!note.isEmpty());
  layout->addWidget(noteLabel);

  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("historyList"));
  for (const OstrelCore::HistoryEntry& entry : entries_) list_->addItem(describe(entry));
  layout->addWidget(list_, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  compareButton_ = buttons->addButton(localized("&Compare", "&Сравнить"), QDialogButtonBox::AcceptRole);
  compareButton_->setObjectName(QStringLiteral("compareButton"));
  QPushButton* fileButton = buttons->addButton(localized("Saved Scan &File…", "&Файл сохранённого скана…"),
                                               QDialogButtonBox::ActionRole);
  fileButton->setObjectName(QStringLiteral("savedScanFileButton"));
  layout->addWidget(buttons);

  // Starts disabled; the handler below enables it for any row index of 0 or more, so an empty list
  // keeps it disabled.
  compareButton_->setEnabled(false);
  connect(list_, &QListWidget::currentRowChanged, this,
          [this](int row) { compareButton_->setEnabled(row >= 0); });
  connect(list_, &QListWidget::itemActivated, this, [this] { compareButton_->click(); });
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    const int row = list_->currentRow();
    // Covers accepting with no current row, such as Enter pressed while the list is empty.
    if (row < 0) return;
    chosen_ = entries_[static_cast<std::size_t>(row)].id;
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(fileButton, &QPushButton::clicked, this, [this] {
    wantsFile_ = true;
    accept();
  });
  // This comes after the connections so that the currentRowChanged it fires reaches the handler
  // and enables Compare.
  if (!entries_.empty()) list_->setCurrentRow(0);
  resize(560, 320);
}

// Static, so a row's text can be built without a dialog; the constructor calls it once per sorted
// entry.
QString HistoryChooser::describe(const OstrelCore::HistoryEntry& entry) {
  return localized("Scan %1 — %2 — %3, %4", "Скан %1 — %2 — %3, %4")
      .arg(QString::number(entry.id), dateText(entry.circumstances.startTime), sizeText(entry.size),
           filesText(entry.files));
}

}  // namespace OstrelView
