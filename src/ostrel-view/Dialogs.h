#pragma once

// The window's small dialogs, each over the widget given as `parent` and
// named (objectName) so tests can find it: an error with its reason, a
// question answered yes or no, the file dialogs, the folders a scan could not
// read, the keyboard shortcuts, and the program's name and version. GUI
// thread only.

#include <QString>

#include "OstrelCore/ScanTree.h"

class QWidget;

namespace OstrelView::Dialogs {

/// A modal error box ("errorDialog").
void reportError(QWidget* parent, const QString& message);
/// The same, once the current event is done (never after `parent` is gone).
/// For code that runs inside another's callback (a view model's phase, an
/// executor's block): a modal dialog would run the event loop, and with it
/// the next callbacks, in the middle of it.
void reportErrorLater(QWidget* parent, const QString& message);

/// Asks `question`, No being the default ("confirmDialog"); whether the
/// answer was Yes.
[[nodiscard]] bool confirm(QWidget* parent, const QString& question);

/// What a file dialog asks for.
enum class FileRole { openFolder, openSavedScan, saveScan, exportCSV, compareWith };
/// The path the user picks in the file dialog for `role`; empty when cancelled.
[[nodiscard]] QString chooseFile(QWidget* parent, FileRole role);

/// Lists the folders that `tree`'s scan could not read, each with its reason,
/// in a dialog that stays beside the window ("unreadableDialog"); asked again,
/// the same dialog lists `tree`'s.
void showUnreadableFolders(QWidget* parent, const OstrelCore::ScanTree& tree);
/// Closes that list, if open: it belongs to the tree it was made for.
void closeUnreadableFolders(QWidget* parent);

/// The keyboard shortcuts ("keysDialog").
void showKeys(QWidget* parent);
/// The program's name, version and purpose ("aboutDialog").
void showAbout(QWidget* parent);

}  // namespace OstrelView::Dialogs
