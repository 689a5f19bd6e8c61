#pragma once

// HistoryChooser is the small dialog that picks the older scan to compare
// the tree on screen with: the history's scans of the same folder, newest
// first, one a row ("Scan 3 — 2026-12-01 10:00 — 1.5 GiB, 1,234 files"),
// with a note above them (why there are none, or the history's error), and a
// button that asks for a saved scan's file instead. GUI thread only.

#include <QDialog>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "OstrelCore/ScanHistory.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace OstrelView {

class HistoryChooser final : public QDialog {
  Q_OBJECT

 public:
  /// `entries` in any order; `note` (may be empty) is shown above them.
  HistoryChooser(std::vector<OstrelCore::HistoryEntry> entries, const QString& note,
                 QWidget* parent = nullptr);

  /// One row's text.
  [[nodiscard]] static QString describe(const OstrelCore::HistoryEntry& entry);

  /// After exec(): the scan chosen, or none when a saved scan's file was asked for.
  [[nodiscard]] std::optional<std::int64_t> chosenScan() const noexcept { return chosen_; }
  [[nodiscard]] bool wantsFile() const noexcept { return wantsFile_; }

  /// The scans listed, newest first.
  [[nodiscard]] const std::vector<OstrelCore::HistoryEntry>& entries() const noexcept { return entries_; }

 private:
  std::vector<OstrelCore::HistoryEntry> entries_;
  QListWidget* list_ = nullptr;
  QPushButton* compareButton_ = nullptr;
  std::optional<std::int64_t> chosen_;
  bool wantsFile_ = false;
};

}  // namespace OstrelView
