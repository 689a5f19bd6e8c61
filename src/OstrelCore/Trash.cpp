#include "OstrelCore/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "OstrelCore/BaseDirectories.h"
#include "OstrelCore/FileDescriptor.h"
#include "OstrelCore/FileURL.h"
#include "ScannedEntry.h"

// How an entry goes to the trash
//
// The entry's folder is opened and checked against the scan (ScannedEntry.h),
// and every step after that is relative to it: the entry is renamed from it
// with RENAME_NOREPLACE, which never crosses a mount, so nothing is ever
// copied. The trash is found as the freedesktop.org trash rules say: the
// home trash for an entry on its device, else one at the top of the entry's
// mount, found by going up through ".." from the checked folder until the
// next step would leave the mount (its mount ID, or its device where the
// system gives no mount ID, changes). A rename that fails with EXDEV (a bind
// mount of the home's file system) tries the next trash. Right before the
// rename the entry is looked at once more, and right after it the entry in
// the trash: an entry swapped meanwhile is put back where it was, and
// nothing is left in the trash but what was chosen.

namespace OstrelCore::Trash {
namespace {

using FileRemoval::RemovalError;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// NAME, NAME.2, … NAME.999: then the trash is taken to be full of the name.
constexpr int kMostNames = 999;

// Where the open folder `fd` is now, as the system names it; empty when it
// cannot say (no /proc).
std::string currentPath(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string path(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink(link.c_str(), path.data(), path.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      return path.starts_with('/') ? path : std::string();
    }
    path.resize(path.size() * 2);
  }
}

// The folder `name` in `parent`, never through a symbolic link, made with
// mode 0700 when missing; closed (errno set) when neither works.
FileDescriptor openOrMake(int parent, const char* name) {
  FileDescriptor folder(::openat(parent, name, kFolderFlags));
  if (folder.isOpen() || errno != ENOENT) return folder;
  if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return folder;
  return FileDescriptor(::openat(parent, name, kFolderFlags));
}

// A trash that may take the entry: its files/ and info/, and the entry's
// original path as its info files give it (before it is encoded).
struct TrashFolder {
  FileDescriptor files;
  FileDescriptor info;
  std::string originalPath;
};

// The files/ and info/ of the open trash `trash`; none (errno set) when they
// cannot be opened or made.
std::optional<TrashFolder> partsOf(const FileDescriptor& trash, std::string originalPath) {
  if (!trash.isOpen()) return std::nullopt;
  TrashFolder folder{openOrMake(trash.get(), "files"), FileDescriptor(), std::move(originalPath)};
  if (!folder.files.isOpen()) return std::nullopt;
  folder.info = openOrMake(trash.get(), "info");
  if (!folder.info.isOpen()) return std::nullopt;
  return folder;
}

// The folder `name` of `parent` as a trash of this user's: not a link, and
// the user's own; closed otherwise (errno set).
FileDescriptor ownFolder(int parent, const char* name) {
  FileDescriptor folder = openOrMake(parent, name);
  struct stat status {};
  if (folder.isOpen() && (::fstat(folder.get(), &status) != 0 || status.st_uid != ::geteuid())) {
    errno = EPERM;
    return FileDescriptor();
  }
  return folder;
}

// The home trash, when it lies on `device` (or would, once made).
std::optional<TrashFolder> homeTrashOn(const std::string& home, dev_t device, std::string originalPath) {
  if (!home.starts_with('/')) return std::nullopt;
  // The nearest folder of its path that exists tells the device.
  std::string existing = home;
  struct stat status {};
  while (::stat(existing.c_str(), &status) != 0) {
    if (errno != ENOENT || existing == "/") return std::nullopt;
    const std::size_t slash = existing.rfind('/');
    existing.resize(slash == 0 ? 1 : slash);
  }
  if (status.st_dev != device) return std::nullopt;
  // The folders missing below it, made as the user's own.
  for (std::size_t slash = existing.size(); slash != std::string::npos && slash < home.size();) {
    slash = home.find('/', slash + 1);
    if (::mkdir(home.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  }
  // The user's own path: symbolic links in it are followed, as every
  // program that uses this trash follows them.
  const FileDescriptor trash(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return partsOf(trash, std::move(originalPath));
}

// The top folder of the mount that holds the open folder `folder`; closed
// when the way up cannot be followed.
FileDescriptor topOf(const FileDescriptor& folder) {
  FileDescriptor current(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0));
  struct stat status {};
  if (!current.isOpen() || ::fstat(current.get(), &status) != 0) return FileDescriptor();
  const std::optional<std::uint64_t> mount = detail::mountOf(current.get());
  for (;;) {
    FileDescriptor up(::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat above {};
    if (!up.isOpen() || ::fstat(up.get(), &above) != 0) return FileDescriptor();
    const bool isRoot = above.st_dev == status.st_dev && above.st_ino == status.st_ino;
    if (isRoot || above.st_dev != status.st_dev || (mount && detail::mountOf(up.get()) != mount))
      return current;
    current = std::move(up);
    status = above;
  }
}

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::string infoText(const std::string& originalPath) {
  std::string text = "[Trash Info]\nPath=";
  FileURL::appendEncodedPath(text, originalPath);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char date[32] = "";
  if (::localtime_r(&now, &local) != nullptr) std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  text += "\nDeletionDate=";
  text += date;
  text += "\n";
  return text;
}

// What putting the entry into one trash came to.
struct Outcome {
  bool moved = false;
  bool tryAnother = false;  // the trash lies on another mount
  std::optional<RemovalError> error;
};

Outcome put(const detail::ScannedEntry& entry, const detail::CheckedEntry& checked,
            const TrashFolder& trash) {
  const std::string info = infoText(trash.originalPath);
  const int folder = checked.parent.get();
  for (int number = 1; number <= kMostNames; ++number) {
    const std::string name = number == 1 ? entry.name : entry.name + "." + std::to_string(number);
    const std::string infoName = name + ".trashinfo";
    FileDescriptor out(::openat(trash.info.get(), infoName.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.isOpen()) {
      if (errno == EEXIST) continue;
      return Outcome{.error = detail::systemErrorAt(entry.path, errno)};
    }
    if (!writeAll(out.get(), info) || out.close() != 0) {
      const int error = errno;
      ::unlinkat(trash.info.get(), infoName.c_str(), 0);
      return Outcome{.error = detail::systemErrorAt(entry.path, error)};
    }
    // Once more, right before it goes.
    struct stat status {};
    const bool present = ::fstatat(folder, entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    const int lookError = errno;
    if (!present || !detail::isAsScanned(entry, status)) {
      ::unlinkat(trash.info.get(), infoName.c_str(), 0);
      return Outcome{.error = present ? detail::changedAt(entry.path)
                                      : detail::systemErrorAt(entry.path, lookError)};
    }
    if (detail::renameNoReplace(folder, entry.name, trash.files.get(), name) != 0) {
      const int error = errno;
      ::unlinkat(trash.info.get(), infoName.c_str(), 0);
      if (error == EEXIST || error == ENOTEMPTY) continue;  // files/NAME without its info
      if (error == EXDEV) return Outcome{.tryAnother = true, .error = std::nullopt};
      return Outcome{.error = detail::systemErrorAt(entry.path, error)};
    }
    // What went is what was chosen, or it goes back.
    if (::fstatat(trash.files.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !detail::isAsScanned(entry, status)) {
      if (detail::renameNoReplace(trash.files.get(), name, folder, entry.name) == 0) {
        ::unlinkat(trash.info.get(), infoName.c_str(), 0);
        return Outcome{.error = detail::changedAt(entry.path)};
      }
      // It cannot go back (a mount made on it while it moved): it stays in
      // the trash with its info, and that is no "nothing moved".
      return Outcome{.error = detail::systemErrorAt(entry.path, errno)};
    }
    return Outcome{.moved = true, .error = std::nullopt};
  }
  return Outcome{.error = detail::systemErrorAt(entry.path, EEXIST)};
}

}  // namespace

std::string homeTrash() {
  const std::string home = BaseDirectories::home();
  const std::optional<std::string> data =
      BaseDirectories::folder(std::getenv("XDG_DATA_HOME"), home.c_str(), ".local/share");
  return data ? detail::joinPath(*data, "Trash") : std::string();
}

std::optional<RemovalError> moveToTrash(const ScanTree& tree, const TreeEditing::Place& place,
                                        const std::string& homeTrash, std::string* usedTrash) {
  std::variant<detail::ScannedEntry, RemovalError> scanned = detail::scannedEntryAt(tree, place);
  if (RemovalError* error = std::get_if<RemovalError>(&scanned)) return std::move(*error);
  const detail::ScannedEntry& entry = std::get<detail::ScannedEntry>(scanned);
  detail::CheckedEntry checked;
  if (auto error = detail::openChecked(entry, checked)) return error;
  // A file system mounted on the folder cannot be renamed away.
  if (S_ISDIR(checked.status.st_mode) && checked.status.st_dev != checked.parentStatus.st_dev) {
    return detail::systemErrorAt(entry.path, EXDEV);
  }

  const std::string folderNow = currentPath(checked.parent.get());
  const std::string absolute = folderNow.empty() ? entry.path : detail::joinPath(folderNow, entry.name);
  const auto attempt = [&](std::optional<TrashFolder> trash,
                           const std::string& path) -> std::optional<Outcome> {
    if (!trash) return std::nullopt;
    Outcome outcome = put(entry, checked, *trash);
    if (outcome.tryAnother) return std::nullopt;
    if (outcome.moved && usedTrash != nullptr) *usedTrash = path;
    return outcome;
  };
  const auto finish = [](Outcome& outcome) {
    return outcome.moved ? std::nullopt : std::move(outcome.error);
  };

  if (auto outcome = attempt(homeTrashOn(homeTrash, checked.status.st_dev, absolute), homeTrash)) {
    return finish(*outcome);
  }

  const FileDescriptor top = topOf(checked.parent);
  if (!top.isOpen()) return RemovalError{entry.path, errno, RemovalError::Kind::noTrash};
  // Below the top folder the original path is given relative to it.
  const std::string topNow = currentPath(top.get());
  const std::string prefix = topNow == "/" ? topNow : topNow + "/";
  const std::string relative =
      !topNow.empty() && absolute.starts_with(prefix) ? absolute.substr(prefix.size()) : absolute;
  const std::string uid = std::to_string(::geteuid());
  // Where a trash below the top folder is, as far as its path is known.
  const auto underTop = [&topNow](const std::string& name) {
    return topNow.empty() ? std::string() : (topNow == "/" ? "" : topNow) + "/" + name;
  };
  int reason = 0;
  // $topdir/.Trash, shared and sticky, with a folder of the user's own.
  const FileDescriptor shared(::openat(top.get(), ".Trash", kFolderFlags));
  struct stat sharedStatus {};
  if (shared.isOpen() && ::fstat(shared.get(), &sharedStatus) == 0 && (sharedStatus.st_mode & S_ISVTX) != 0) {
    const FileDescriptor own = ownFolder(shared.get(), uid.c_str());
    if (auto outcome = attempt(partsOf(own, relative), underTop(".Trash/" + uid))) return finish(*outcome);
    reason = errno;
  }
  // $topdir/.Trash-$uid.
  const FileDescriptor own = ownFolder(top.get(), (".Trash-" + uid).c_str());
  if (auto outcome = attempt(partsOf(own, relative), underTop(".Trash-" + uid))) return finish(*outcome);
  if (errno != 0) reason = errno;
  return RemovalError{topNow.empty() ? entry.path : topNow, reason == 0 ? EXDEV : reason,
                      RemovalError::Kind::noTrash};
}

}  // namespace OstrelCore::Trash
