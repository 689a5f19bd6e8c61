/*
 * Reads an older scan on another thread, either from the history store by its number or from a
 * saved scan's file, and hands it to ShownTree as the baseline. compareWith sorts a --diff
 * argument into one of the two kinds. compareWithRecorded and compareWithFile each wrap a loading
 * function and pass it to read. read drops any read in progress, shows a status message and starts
 * reading_. finish receives the result, clears the message, and then either reports the failure in
 * a later dialog or sets the baseline with a description. choose lists the recorded scans of the
 * shown root for the user, and stop drops both a pending read and the baseline.
 */
#include "compare/ComparisonController.h"

#include <QDialog>
#include <QMainWindow>
#include <QStatusBar>
#include <exception>
#include <filesystem>
#include <vector>

#include "Dialogs.h"
#include "HistoryPlace.h"
#include "InputFile.h"
#include "ScanThreads.h"
#include "ShownTree.h"
#include "ViewerCommandLine.h"
#include "ViewerText.h"
#include "WholeNumber.h"
#include "compare/HistoryChooser.h"

namespace OstrelView {
namespace {

QString cannotCompareText(const QString& reason) {
  return localized("Cannot compare: %1", "Сравнить не удалось: %1").arg(reason);
}

}  // namespace

ComparisonController::ComparisonController(ShownTree& shown, ScanThreads& threads,
                                           std::shared_ptr<OstrelCore::MainExecutor> executor,
                                           QMainWindow& window, FileChooser chooseFile)
    : shown_(shown),
      window_(window),
      chooseFile_(std::move(chooseFile)),
      reading_(threads.launcher(), std::move(executor)) {}

void ComparisonController::compareWith(const QString& older) {
  const std::string given = older.toStdString();
  // Anything isDigits rejects is taken as a file's path. Digits that wholeNumber cannot take are
  // reported and not opened as a file.
  if (!OstrelCommon::isDigits(given)) {
    compareWithFile(older);
  } else if (const std::optional<std::int64_t> id = OstrelCommon::wholeNumber(given)) {
    compareWithRecorded(*id);
  } else {
    Dialogs::reportErrorLater(&window_, cannotCompareText(QString::fromStdString(
                                            "not a scan number: " + OstrelCommon::notAWholeNumber(given))));
  }
}

void ComparisonController::compareWithRecorded(std::int64_t id) {
  std::string file;
  try {
    // historyPath may throw. The error is shown later and nothing is read.
    file = OstrelCommon::historyPath(historyFile_);
  } catch (const std::exception& e) {
    Dialogs::reportErrorLater(&window_, cannotCompareText(failureText(e)));
    return;
  }
  read(
      [file, id](const std::atomic<bool>* /*cancelled*/) {
        // Opening a store that is not there would make one: say there is no such scan instead.
        std::error_code error;
        // With the error_code overload, a failure to check counts as the file not being there, so
        // it also ends in "holds no scan".
        if (!std::filesystem::exists(file, error)) {
          throw OstrelCore::HistoryError("history " + file + " holds no scan " + std::to_string(id));
        }
        const OstrelCore::ScanHistory history(file);
        // The entry is looked up before loading, so an unknown number gives a HistoryError and no
        // load is attempted.
        std::optional<OstrelCore::HistoryEntry> entry = history.entry(id);
        if (!entry)
          throw OstrelCore::HistoryError("history " + file + " holds no scan " + std::to_string(id));
        return Read{history.load(id), std::move(entry)};
      },
      toQString(file));
}

void ComparisonController::compareWithFile(const QString& path) {
  const std::string file = userPath(path);
  read(
      [file](const std::atomic<bool>* cancelled) {
        // The cancel flag is handed to the loader.
        return Read{OstrelCommon::loadSavedScan(file, {.regularFilesOnly = true, .cancelled = cancelled}),
                    std::nullopt};
      },
      toQString(file));
}

void ComparisonController::read(BackgroundRead<Read>::Read read, const QString& file) {
  // Dropping a read in progress first means only this request goes on to finish.
  cancelReading();
  window_.statusBar()->showMessage(
      localized("Reading the older scan %1…", "Читается прежний скан %1…").arg(file));
  // As a saved scan is opened: off this thread, the result posted back.
  reading_.start(std::move(read), [this, file](std::optional<Read> older, const std::string& failure) {
    finish(std::move(older), file, failure);
  });
}

void ComparisonController::cancelReading() {
  // The status message is cleared only when cancel reports that it dropped a read.
  if (reading_.cancel()) window_.statusBar()->clearMessage();
}

void ComparisonController::finish(std::optional<Read> read, const QString& file, const std::string& failure) {
  window_.statusBar()->clearMessage();
  if (!read) {
    // Not from inside the executor's block: a modal dialog would run the
    // event loop, and with it the blocks after this one, in the middle of it.
    Dialogs::reportErrorLater(&window_, cannotCompareText(failureText(failure)));
    return;
  }
  QString description = file;
  // A recorded scan is described by its number and start time; a file by its path.
  if (read->entry) {
    description = localized("scan %1 of %2", "скан %1 от %2")
                      .arg(QString::number(read->entry->id), dateText(read->entry->circumstances.startTime));
  }
  shown_.setBaseline(std::make_shared<const Baseline>(Baseline{std::move(read->tree), description}));
}

void ComparisonController::choose() {
  // Without a tree on screen there is no root to list scans for.
  if (!shown_.tree()) return;
  const std::string root = shown_.tree()->root.url().path();
  std::vector<OstrelCore::HistoryEntry> entries;
  QString note;
  try {
    const std::string file = OstrelCommon::historyPath(historyFile_);
    std::error_code error;
    // Checked first so that a missing history turns into a note and is not created by opening it.
    if (!std::filesystem::exists(file, error)) {
      note = localized("No scans are recorded in %1 (ostrel --record records them).",
                       "В %1 нет записанных сканов (их записывает ostrel --record).")
                 .arg(toQString(file));
    } else {
      entries = OstrelCore::ScanHistory(file).entries(root);
      if (entries.empty()) {
        note = localized("No scan of %1 is recorded in %2.", "В %2 нет записанных сканов %1.")
                   .arg(toQString(root), toQString(file));
      }
    }
  } catch (const std::exception& e) {
    // Any failure becomes the chooser's note instead of a dialog, and the chooser still opens.
    note = failureText(e);
  }
  HistoryChooser chooser(std::move(entries), note, &window_);
  if (chooser.exec() != QDialog::Accepted) return;
  // A chosen scan takes precedence. Otherwise the user may have asked to pick a file, and an empty
  // path means the file dialog was cancelled.
  if (chooser.chosenScan()) {
    compareWithRecorded(*chooser.chosenScan());
  } else if (chooser.wantsFile()) {
    const QString path = chooseFile_();
    if (!path.isEmpty()) compareWithFile(path);
  }
}

void ComparisonController::stop() {
  cancelReading();
  // setBaseline is called only when there is a baseline to drop.
  if (!shown_.baseline()) return;
  shown_.setBaseline(nullptr);
}

}  // namespace OstrelView
