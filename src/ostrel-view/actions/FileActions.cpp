/*
 * Carries out the viewer's file actions, each returning an empty QString on success and otherwise
 * a localized message naming the path and the reason. Paths arrive as raw bytes and pass through
 * qtPath before Qt uses them, so a name that Qt cannot turn back into the same bytes is refused
 * rather than opened under another name. Trash and delete first look the path up in the scanned
 * tree and hand the found place to OstrelCore, which reports a RemovalError. A path no longer in
 * the tree becomes an ENOENT error. External programs are started detached, so the viewer does not
 * wait for them.
 */
#include "actions/FileActions.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <optional>

#include "OstrelCore/FileRemoval.h"
#include "OstrelCore/Trash.h"
#include "OstrelCore/TreeEditing.h"
#include "ViewerText.h"

namespace OstrelView::FileActions {
namespace {

using OstrelCore::FileRemoval::RemovalError;

// Fills %1 with the path and %2 with the reason, in the template of the language the viewer
// speaks.
QString failure(const char* english, const char* russian, const std::string& path, const QString& reason) {
  return localized(english, russian).arg(toQString(path), reason);
}

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Returns false without starting anything when the directory has no exact Qt form, so the program
// never starts in some other folder.
bool startIn(const QString& program, const QStringList& arguments, const std::string& directory) {
  const std::optional<QString> workingDirectory = qtPath(directory);
  return workingDirectory && QProcess::startDetached(program, arguments, *workingDirectory);
}

}  // namespace

std::optional<QString> qtPath(const std::string& path) {
  const QString text = QFile::decodeName(QByteArray::fromStdString(path));
  // Decoding bytes that are not valid UTF-8 replaces them, so re-encoding no longer gives the same
  // bytes and the path is dropped.
  if (QFile::encodeName(text).toStdString() != path) return std::nullopt;
  return text;
}

QString showInFileManager(const std::string& folder) {
  const std::optional<QString> path = qtPath(folder);
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  // Three different failures end here, but the reason only singles out a missing xdg-open: a path
  // without a Qt form also reads as "could not be started".
  if (!path || opener.isEmpty() || !QProcess::startDetached(opener, {*path}, *path)) {
    return failure("cannot open %1 in the file manager: %2", "не удалось открыть %1 в файловом менеджере: %2",
                   folder,
                   opener.isEmpty() ? localized("xdg-open is not installed", "xdg-open не установлен")
                                    : localized("it could not be started", "его не удалось запустить"));
  }
  return {};
}

QString openTerminal(const std::string& folder) {
  QStringList candidates;
  // $TERMINAL goes first; when it is not found on PATH, the fixed list is searched in order.
  if (const QString chosen = qEnvironmentVariable("TERMINAL"); !chosen.isEmpty()) candidates << chosen;
  candidates << QStringLiteral("x-terminal-emulator") << QStringLiteral("gnome-terminal")
             << QStringLiteral("konsole") << QStringLiteral("xfce4-terminal") << QStringLiteral("xterm");
  for (const QString& candidate : candidates) {
    const QString program = QStandardPaths::findExecutable(candidate);
    if (program.isEmpty()) continue;
    if (startIn(program, {}, folder)) return {};
    // Only the first program found is tried: if it fails to start, the later candidates are
    // skipped.
    return failure("cannot open a terminal in %1: %2", "не удалось открыть терминал в %1: %2", folder,
                   localized("%1 could not be started", "%1 не удалось запустить").arg(program));
  }
  return failure("cannot open a terminal in %1: %2", "не удалось открыть терминал в %1: %2", folder,
                 localized("no terminal found", "терминал не найден"));
}

QString moveToTrash(const OstrelCore::ScanTree& tree, const std::string& path) {
  const std::optional<OstrelCore::TreeEditing::Place> place = OstrelCore::TreeEditing::find(tree, path);
  // A path that is not in the tree is reported as if the file no longer exists.
  const auto error = place ? OstrelCore::Trash::moveToTrash(tree, *place, OstrelCore::Trash::homeTrash())
                           : RemovalError{path, ENOENT};
  if (!error) return {};
  switch (error->kind) {
    case RemovalError::Kind::changedSinceScan:
      return localized("%1 changed since the scan; nothing moved to the trash",
                       "%1 изменилось после сканирования; ничего не перемещено в корзину")
          .arg(toQString(error->path));
    case RemovalError::Kind::noTrash:
      return failure("cannot move %1 to the trash: %2", "не удалось переместить %1 в корзину: %2", path,
                     localized("its file system has no trash for you, and none can be made in %1 (%2)",
                               "на его файловой системе нет вашей корзины, и в %1 её не создать (%2)")
                         .arg(toQString(error->path), errnoText(error->errorNumber)));
    case RemovalError::Kind::system:
      // Falls through to the message below, which names error->path as core reports it, and that
      // path may differ from the one asked for.
      break;
  }
  return failure("cannot move %1 to the trash: %2", "не удалось переместить %1 в корзину: %2", error->path,
                 errnoText(error->errorNumber));
}

QString deletePermanently(const OstrelCore::ScanTree& tree, const std::string& path) {
  const std::optional<OstrelCore::TreeEditing::Place> place = OstrelCore::TreeEditing::find(tree, path);
  const auto error =
      place ? OstrelCore::FileRemoval::removeScannedEntry(tree, *place) : RemovalError{path, ENOENT};
  if (!error) return {};
  if (error->kind == RemovalError::Kind::changedSinceScan) {
    return localized("%1 changed since the scan; nothing deleted",
                     "%1 изменилось после сканирования; ничего не удалено")
        .arg(toQString(error->path));
  }
  // Any other error may come after part of a folder was already removed, so the message asks for a
  // rescan.
  return failure("cannot delete %1: %2", "не удалось удалить %1: %2", error->path,
                 errnoText(error->errorNumber)) +
         QStringLiteral("\n\n") +
         localized("Part of it may be gone already: rescan the folder to see what is left.",
                   "Часть могла уже удалиться: пересканируйте папку, чтобы увидеть, что осталось.");
}

}  // namespace OstrelView::FileActions
