#pragma once

// ComparisonController compares the tree on screen (ShownTree) with an older
// scan: one recorded in the history (ScanHistory.h), named by its number or
// chosen in the HistoryChooser among the scans of the tree's folder, or a
// saved scan of either format. The older scan is read on a thread of its own
// (BackgroundRead) while the status bar says so; once read, it is compared
// with the tree on screen and with every tree shown after it, until stopped.
// A failure ends in a dialog and changes nothing. Another comparison, or
// stopping, drops an older scan being read. A history that is not there is
// never made. GUI thread only.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "BackgroundRead.h"
#include "OstrelCore/MainExecutor.h"
#include "OstrelCore/ScanHistory.h"
#include "OstrelCore/ScanTree.h"

class QMainWindow;

namespace OstrelView {

class ScanThreads;
class ShownTree;

class ComparisonController final : public QObject {
  Q_OBJECT

 public:
  /// Asks the user for a saved scan's file; empty when cancelled.
  using FileChooser = std::function<QString()>;

  /// `window` is the parent of its dialogs and shows its messages.
  ComparisonController(ShownTree& shown, ScanThreads& threads,
                       std::shared_ptr<OstrelCore::MainExecutor> executor, QMainWindow& window,
                       FileChooser chooseFile);

  /// The history's file, as --history gives it; none: the default place.
  void setHistoryFile(std::optional<std::string> file) { historyFile_ = std::move(file); }

  /// Compares with `older` as the command line's --diff names it: a number
  /// is a scan of the history, anything else a saved scan's file.
  void compareWith(const QString& older);
  void compareWithRecorded(std::int64_t id);
  void compareWithFile(const QString& path);
  /// Asks for the older scan (HistoryChooser, then a file if asked for),
  /// then compares with it.
  void choose();
  void stop();

  /// Whether an older scan is being read.
  [[nodiscard]] bool isReading() const noexcept { return reading_.pending(); }
  /// For the window going away: drops an older scan being read, whose
  /// thread ends soon after.
  void dropReading() { reading_.cancel(); }

 private:
  /// An older scan as read, before it is compared with.
  struct Read {
    OstrelCore::ScanTree tree;
    std::optional<OstrelCore::HistoryEntry> entry;  // of a recorded scan
  };
  /// Reads an older scan with `read` on a thread, then compares with it.
  void read(BackgroundRead<Read>::Read read, const QString& file);
  void finish(std::optional<Read> read, const QString& file, const std::string& failure);
  void cancelReading();

  ShownTree& shown_;
  QMainWindow& window_;
  FileChooser chooseFile_;
  BackgroundRead<Read> reading_;  // the older scan being read
  std::optional<std::string> historyFile_;
};

}  // namespace OstrelView
