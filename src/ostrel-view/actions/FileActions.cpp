#include "actions/FileActions.h"

#include <sys/stat.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <optional>

#include "OstrelCore/FileRemoval.h"
#include "ViewerText.h"

namespace OstrelView::FileActions {
namespace {

QString failure(const char* english, const char* russian, const std::string& path, const QString& reason) {
  return localized(english, russian).arg(toQString(path), reason);
}

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Whether something is at `path` (not following a final symbolic link); errno otherwise.
int presence(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? 0 : errno;
}

bool startIn(const QString& program, const QStringList& arguments, const std::string& directory) {
  const std::optional<QString> workingDirectory = qtPath(directory);
  return workingDirectory && QProcess::startDetached(program, arguments, *workingDirectory);
}

}  // namespace

std::optional<QString> qtPath(const std::string& path) {
  const QString text = QFile::decodeName(QByteArray::fromStdString(path));
  if (QFile::encodeName(text).toStdString() != path) return std::nullopt;
  return text;
}

QString showInFileManager(const std::string& folder) {
  const std::optional<QString> path = qtPath(folder);
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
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
  if (const QString chosen = qEnvironmentVariable("TERMINAL"); !chosen.isEmpty()) candidates << chosen;
  candidates << QStringLiteral("x-terminal-emulator") << QStringLiteral("gnome-terminal")
             << QStringLiteral("konsole") << QStringLiteral("xfce4-terminal") << QStringLiteral("xterm");
  for (const QString& candidate : candidates) {
    const QString program = QStandardPaths::findExecutable(candidate);
    if (program.isEmpty()) continue;
    if (startIn(program, {}, folder)) return {};
    return failure("cannot open a terminal in %1: %2", "не удалось открыть терминал в %1: %2", folder,
                   localized("%1 could not be started", "%1 не удалось запустить").arg(program));
  }
  return failure("cannot open a terminal in %1: %2", "не удалось открыть терминал в %1: %2", folder,
                 localized("no terminal found", "терминал не найден"));
}

QString moveToTrash(const std::string& path) {
  if (const int error = presence(path); error != 0) {
    return failure("cannot move %1 to the trash: %2", "не удалось переместить %1 в корзину: %2", path,
                   errnoText(error));
  }
  const std::optional<QString> name = qtPath(path);
  if (!name) {
    return failure("cannot move %1 to the trash: %2", "не удалось переместить %1 в корзину: %2", path,
                   localized("its name is not valid UTF-8", "его имя — не UTF-8"));
  }
  QFile file(*name);
  if (!file.moveToTrash()) {
    return failure("cannot move %1 to the trash: %2", "не удалось переместить %1 в корзину: %2", path,
                   file.errorString());
  }
  return {};
}

QString deletePermanently(const std::string& root, const std::string& path) {
  if (const int error = presence(path); error != 0) {
    return failure("cannot delete %1: %2", "не удалось удалить %1: %2", path, errnoText(error));
  }
  const std::string prefix = root == "/" ? root : root + "/";
  if (!path.starts_with(prefix) || path.size() == prefix.size()) {
    return failure("cannot delete %1: %2", "не удалось удалить %1: %2", path,
                   localized("it is not inside %1", "это не внутри %1").arg(toQString(root)));
  }
  if (const auto error = OstrelCore::FileRemoval::removeEntry(root, path.substr(prefix.size()))) {
    return failure("cannot delete %1: %2", "не удалось удалить %1: %2", error->path,
                   errnoText(error->errorNumber));
  }
  return {};
}

}  // namespace OstrelView::FileActions
