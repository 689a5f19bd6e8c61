#pragma once

// Where a history lives: the folders made for it, and its file opened as the
// user's own before SQLite opens it. The history's own; one thread at a time.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "OstrelCore/ScanHistory.h"

namespace OstrelCore::detail {

// Creates the missing folders of `path`'s parent with mode 0700.
inline void makeParents(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      throw HistoryError("cannot create " + folder + ": " + std::strerror(errno));
    }
  }
}

// The store's file, opened as the user's own: never through a symbolic link
// (O_NOFOLLOW: a link, dangling or not, is refused), a regular file, and
// never one of another user. The descriptor is closed before SQLite opens
// the same path: closing a second descriptor of a file drops every lock the
// process holds on it, SQLite's too. What the path leads to is compared
// after SQLite has opened it instead, so a file swapped in meanwhile is
// noticed.
class OwnFile {
 public:
  explicit OwnFile(const std::string& path) : path_(path) {
    // Made here rather than by SQLite, so that it has mode 0600 whatever the umask.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      const int error = errno;
      if (error == ELOOP) {
        throw HistoryError("history " + path +
                           " is a symbolic link: a history is opened only as the file itself; "
                           "give the file's own path (--history FILE)");
      }
      throw HistoryError("cannot open history " + path + ": " + std::strerror(error));
    }
    const int statError = ::fstat(fd, &status_) == 0 ? 0 : errno;
    ::close(fd);
    if (statError != 0) throw HistoryError("cannot open history " + path + ": " + std::strerror(statError));
    if (!S_ISREG(status_.st_mode)) {
      throw HistoryError("history " + path +
                         " is not a regular file: use a history of your own (--history FILE)");
    }
    if (status_.st_uid != ::geteuid()) {
      throw HistoryError("history " + path + " belongs to user " + std::to_string(status_.st_uid) +
                         ", not to you: use a history of your own (--history FILE)");
    }
    // SQLite keeps files beside the store (its log and the log's index) and
    // refuses links there too, but only says it cannot open the database.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
      const std::string beside = path + suffix;
      struct stat st {};
      if (::lstat(beside.c_str(), &st) != 0) continue;
      if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        throw HistoryError("history " + path + " has beside it " + beside +
                           (S_ISLNK(st.st_mode) ? ", a symbolic link" : ", which is not a file of yours") +
                           ": remove it, or use a history of your own (--history FILE)");
      }
    }
  }

  /// Throws when the path no longer leads to this file.
  void checkStillThere() const {
    struct stat now {};
    if (::lstat(path_.c_str(), &now) != 0 || now.st_dev != status_.st_dev || now.st_ino != status_.st_ino) {
      throw HistoryError("history " + path_ + " was replaced while it was being opened");
    }
  }

  /// Throws when others than its owner may read or change the file; a
  /// history holds paths. Asked before the file is used as a store.
  void checkPrivate() const {
    const ::mode_t open = status_.st_mode & 077;
    if (open == 0) return;
    const char* how = (open & 022) != 0 ? "writable" : (open & 044) != 0 ? "readable" : "usable";
    const char* by = (open & 007) != 0 ? "others" : "its group";
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status_.st_mode & 07777));
    throw HistoryError("history " + path_ + " is " + how + " by " + by + " (mode " + mode + "): chmod 600 " +
                       path_);
  }

 private:
  std::string path_;
  struct stat status_ {};
};

}  // namespace OstrelCore::detail
