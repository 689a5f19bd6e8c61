#pragma once

// Helpers for the viewer's Qt tests: small trees built in memory, a scanner
// that holds a running scan at a gate, answering a modal message box, and
// settings and a language of the test's own.

#include <QAbstractButton>
#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/NcduExportReader.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "OstrelCore/ScanTree.h"
#include "TempTree.h"

namespace OstrelViewTesting {

/// A folder node at `path` (its name the last component).
inline OstrelCore::ScanNode folder(const std::string& path, std::int64_t size, std::int64_t files,
                                   std::vector<OstrelCore::ScanNode> children = {}) {
  const OstrelCore::FileURL url = OstrelCore::FileURL::directory(path);
  return OstrelCore::ScanNode(url, url.lastPathComponent(), true, size, files, std::move(children));
}

/// A tree whose result agrees with its root.
inline OstrelCore::ScanTree treeOf(OstrelCore::ScanNode root, std::int64_t directories,
                                   std::vector<OstrelCore::ScanFailure> failures = {}) {
  const auto denied = static_cast<std::int64_t>(failures.size());
  OstrelCore::ScanResult result{.totalBytes = root.size(),
                                .stats = {.files = root.fileCount(),
                                          .directories = directories,
                                          .bytes = root.size(),
                                          .denied = denied},
                                .failures = std::move(failures)};
  return OstrelCore::ScanTree{std::move(root), std::move(result)};
}

constexpr std::int64_t kMiB = 1024 * 1024;

/// /data (4 MiB, 4 files): big (3 MiB, 3 files) holding inner (1,5 MiB, 2
/// files), then small (1 MiB, 1 file). In the sunburst big spans from the top
/// clockwise to the left (−π/2 to π), small the last quarter (π to 3π/2).
inline OstrelCore::ScanTree smallTree() {
  return treeOf(folder("/data", 4 * kMiB, 4,
                       {folder("/data/big", 3 * kMiB, 3, {folder("/data/big/inner", 3 * kMiB / 2, 2)}),
                        folder("/data/small", kMiB, 1)}),
                4);
}

/// The same numbers, seemingly at random, every time from one seed.
struct Xorshift {
  std::uint64_t state;
  std::uint64_t operator()() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
};

/// A home folder of some realism, deep enough to fill five rings, with
/// Cyrillic names among the Latin ones. The same every time.
inline OstrelCore::ScanTree sampleHome() {
  Xorshift next{0x2545F4914F6CDD1DULL};
  std::int64_t directories = 0;
  // A folder of `size` bytes whose subfolders take most of it, down to `levels` more levels.
  std::function<OstrelCore::ScanNode(const std::string&, std::int64_t, int)> grow =
      [&](const std::string& path, std::int64_t size, int levels) {
        ++directories;
        std::vector<OstrelCore::ScanNode> children;
        std::int64_t files = 3 + static_cast<std::int64_t>(next() % 40);
        if (levels > 0) {
          const int count = 2 + static_cast<int>(next() % 3);
          std::int64_t rest = size - size / 10;
          for (int i = 0; i < count && rest > 0; ++i) {
            const std::int64_t share =
                i + 1 == count ? rest : rest * (45 + static_cast<std::int64_t>(next() % 35)) / 100;
            rest -= share;
            static const char* const names[] = {"2023", "raw",   "src",  "assets",    "backup", "старое",
                                                "lib",  "cache", "data", "черновики", "export", "v2"};
            const std::string name = names[next() % 12] + std::string(i > 0 ? "-" + std::to_string(i) : "");
            OstrelCore::ScanNode child = grow(path + "/" + name, share, levels - 1);
            files += child.fileCount();
            children.push_back(std::move(child));
          }
        }
        std::stable_sort(
            children.begin(), children.end(),
            [](const OstrelCore::ScanNode& a, const OstrelCore::ScanNode& b) { return a.size() > b.size(); });
        return folder(path, size, files, std::move(children));
      };
  constexpr std::int64_t kGiB = 1024 * kMiB;
  const struct {
    const char* name;
    std::int64_t size;
  } top[] = {{"Видео", 41 * kGiB / 2},    {"Projects", 13 * kGiB}, {"Музыка", 7 * kGiB},
             {"Pictures", 11 * kGiB / 2}, {".cache", 3 * kGiB},    {"Downloads", 2 * kGiB},
             {"Документы", kGiB},         {".local", kGiB / 2}};
  std::vector<OstrelCore::ScanNode> children;
  std::int64_t size = 0;
  std::int64_t files = 12;
  ++directories;
  for (const auto& t : top) {
    children.push_back(grow(std::string("/home/anna/") + t.name, t.size, 4));
    size += t.size;
    files += children.back().fileCount();
  }
  return treeOf(folder("/home/anna", size, files, std::move(children)), directories);
}

/// The same kind of home folder with its files, as an export in the format
/// of ncdu and gdu would hold it: in each folder a few files whose kind fits
/// the top folder they are in (clips in Видео, sources and libraries in
/// Projects, ...), a few in the top folders, more further down. The same
/// every time.
inline OstrelCore::ScanTree sampleHomeWithFiles() {
  Xorshift next{0x9E3779B97F4A7C15ULL};
  std::string text = R"([1,2,{"progname":"ostrel-test"},[{"name":"/home/anna"})";
  // Times within the three years before 2026-12-01.
  const auto time = [&] {
    return std::to_string(1796083200 - static_cast<std::int64_t>(next() % (3 * 365 * 86400)));
  };
  const auto file = [&](const std::string& name, std::int64_t size) {
    text += R"(,{"name":")" + name + R"(","asize":)" + std::to_string(size) + R"(,"dsize":)" +
            std::to_string((size + 4095) / 4096 * 4096) + R"(,"mtime":)" + time() + "}";
  };
  // A folder of about `size` bytes: files of `extensions`, then subfolders down to `levels` more levels.
  std::function<void(const std::string&, std::int64_t, int, const std::vector<const char*>&)> grow =
      [&](const std::string& name, std::int64_t size, int levels,
          const std::vector<const char*>& extensions) {
        text += R"(,[{"name":")" + name + R"(","mtime":)" + time() + "}";
        const int files = 2 + static_cast<int>(next() % 5);
        // Few files of their own in the top folders, more further down, all in the deepest.
        const std::int64_t ownTotal = levels == 0 ? size : size * (levels >= 3 ? 1 : 3) / 20;
        std::int64_t own = ownTotal;
        for (int i = 0; i < files && own > 0; ++i) {
          const std::int64_t part =
              i + 1 == files ? own : own * (30 + static_cast<std::int64_t>(next() % 50)) / 100;
          own -= part;
          static const char* const stems[] = {"IMG_2041", "final",  "notes",  "lib",  "track",
                                              "scan",     "report", "backup", "clip", "data"};
          file(std::string(stems[next() % 10]) + "-" + std::to_string(i) + "." +
                   extensions[next() % extensions.size()],
               part);
        }
        if (levels > 0) {
          const int count = 2 + static_cast<int>(next() % 3);
          std::int64_t rest = size - ownTotal;
          for (int i = 0; i < count && rest > 0; ++i) {
            const std::int64_t share =
                i + 1 == count ? rest : rest * (45 + static_cast<std::int64_t>(next() % 35)) / 100;
            rest -= share;
            static const char* const names[] = {"2023", "raw",   "src",  "assets",    "backup", "старое",
                                                "lib",  "cache", "data", "черновики", "export", "v2"};
            grow(names[next() % 12] + std::string(i > 0 ? "-" + std::to_string(i) : ""), share, levels - 1,
                 extensions);
          }
        }
        text += "]";
      };
  constexpr std::int64_t kGiB = 1024 * kMiB;
  const struct {
    const char* name;
    std::int64_t size;
    std::vector<const char*> extensions;
  } top[] = {{"Видео", 41 * kGiB / 2, {"mp4", "mkv", "mov"}},
             {"Projects", 13 * kGiB, {"cpp", "h", "o", "so", "py", "tar.gz"}},
             {"Музыка", 7 * kGiB, {"flac", "mp3", "ogg"}},
             {"Pictures", 11 * kGiB / 2, {"jpg", "png", "cr2"}},
             {".cache", 3 * kGiB, {"bin", "dat", "json"}},
             {"Downloads", 2 * kGiB, {"iso", "zip", "deb", "pdf"}},
             {"Документы", kGiB, {"pdf", "odt", "xlsx", "txt"}},
             {".local", kGiB / 2, {"so", "db", "py"}}};
  for (const auto& t : top) grow(t.name, t.size, 3, t.extensions);
  file(".bashrc", 3000);
  text += "]]";
  return OstrelCore::NcduExportReader::read(text);
}

/// The folder `root` scanned now as the viewer scans it, keeping files or not.
inline OstrelCore::ScanTree scanNow(const std::string& root, bool keepFiles = true) {
  const OstrelCore::DirectoryScanner scanner(OstrelCore::ScanOptions{
      .crossMountPoints = false, .includeCloudStorage = false, .keepFiles = keepFiles, .countEveryInode = true});
  return scanner.scanTree(OstrelCore::FileURL::directory(root), OstrelCore::ScanCancellationToken(), {});
}

/// A real folder as it was, then changed (change()), for comparisons:
///
///   grows/a.bin    40 000 -> 400 000 bytes   grown by far more than half
///   bit/f.bin     100 000 -> 120 000         grown by about a fifth
///   shrinks/b.bin 400 000 ->  40 000         shrunk by far more than half
///   same/c.bin      8 000                    unchanged
///   gone/d.bin     20 000                    removed, with its folder
///   loose.bin      60 000                    removed
///   fresh/e.bin              30 000          new, with its folder
///   note.txt                  5 000          new
///
/// `before` and `after` hold each file's allocated size on that side.
struct ChangedFolder {
  OstrelTesting::TempTree disk;
  std::map<std::string, std::int64_t> before;
  std::map<std::string, std::int64_t> after;

  ChangedFolder() {
    for (const auto& [name, size] : std::map<std::string, std::size_t>{{"grows/a.bin", 40000},
                                                                       {"bit/f.bin", 100000},
                                                                       {"shrinks/b.bin", 400000},
                                                                       {"same/c.bin", 8000},
                                                                       {"gone/d.bin", 20000},
                                                                       {"loose.bin", 60000}}) {
      before[name] = OstrelTesting::allocatedSize(disk.file(name, size));
    }
  }
  void change() {
    for (const auto& [name, size] : std::map<std::string, std::size_t>{{"grows/a.bin", 400000},
                                                                       {"bit/f.bin", 120000},
                                                                       {"shrinks/b.bin", 40000},
                                                                       {"fresh/e.bin", 30000},
                                                                       {"note.txt", 5000}}) {
      after[name] = OstrelTesting::allocatedSize(disk.file(name, size));
    }
    after["same/c.bin"] = before["same/c.bin"];
    std::filesystem::remove_all(disk.path("gone"));
    std::filesystem::remove(disk.path("loose.bin"));
  }
  /// The change of the file `name` (absent on a side: 0 there).
  [[nodiscard]] std::int64_t delta(const std::string& name) const {
    const auto now = after.find(name);
    const auto was = before.find(name);
    return (now == after.end() ? 0 : now->second) - (was == before.end() ? 0 : was->second);
  }
};

/// A real scanner whose scan stops at a gate after its first progress report
/// and goes on only when the test opens it, so the test can act while the
/// scan is known to be running.
class GatedScanner final : public OstrelCore::ScanEngine {
 public:
  GatedScanner()
      : scanner_(OstrelCore::ScanOptions{.crossMountPoints = false, .includeCloudStorage = false}) {
    scanner_.setThreadCount(1);
  }

  OstrelCore::ScanTree scanTree(const OstrelCore::FileURL& root,
                                const OstrelCore::ScanCancellationToken& token,
                                const OstrelCore::ProgressCallback& progress) const override {
    try {
      OstrelCore::ScanTree tree = scanner_.scanTree(root, token, [&](const OstrelCore::ScanProgress& p) {
        progress(p);
        std::unique_lock lock(mutex_);
        reachedGate_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
      });
      ended_ = Ended::finished;
      return tree;
    } catch (const OstrelCore::ScanError&) {
      ended_ = Ended::cancelled;
      throw;
    }
  }

  /// Waits until the scan stands at the gate.
  bool waitAtGate() const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return reachedGate_; });
  }
  void open() const {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

  enum class Ended { running, finished, cancelled };
  /// How scanTree ended; read after the scan's thread has been joined.
  [[nodiscard]] Ended ended() const { return ended_; }

 private:
  OstrelCore::DirectoryScanner scanner_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable bool reachedGate_ = false;  // guarded by mutex_
  mutable bool open_ = false;         // guarded by mutex_
  mutable Ended ended_ = Ended::running;
};

/// An engine that fails with an error of its own.
class FailingScanner final : public OstrelCore::ScanEngine {
 public:
  OstrelCore::ScanTree scanTree(const OstrelCore::FileURL&, const OstrelCore::ScanCancellationToken&,
                                const OstrelCore::ProgressCallback&) const override {
    throw std::runtime_error("the disk went away");
  }
};

/// Runs `action`, which opens `count` modal message boxes one after the
/// other, now or soon after; answers each with `answer` where it has that
/// button (or just closes it) and returns their texts in order; fewer when
/// fewer opened within 5 s. `whileOpen`, when given, is called with each
/// box's number (0 for the first) while it is open, before the answer.
inline QStringList messageBoxTextsAfter(const std::function<void()>& action,
                                        QMessageBox::StandardButton answer = QMessageBox::NoButton,
                                        qsizetype count = 1,
                                        const std::function<void(qsizetype)>& whileOpen = {}) {
  QStringList texts;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      if (whileOpen) whileOpen(texts.size());
      texts << box->text();
      if (texts.size() == count) poll.stop();
      if (answer != QMessageBox::NoButton && box->button(answer) != nullptr) {
        box->button(answer)->click();
      } else {
        box->accept();
      }
    }
  });
  poll.start();
  action();  // a box opened here runs its own event loop, where `poll` fires
  (void)QTest::qWaitFor([&] { return texts.size() >= count; }, 5000);
  return texts;
}

/// The text of the one box that `action` opens, as above; empty when none.
inline QString messageBoxTextAfter(const std::function<void()>& action,
                                   QMessageBox::StandardButton answer = QMessageBox::NoButton) {
  return messageBoxTextsAfter(action, answer).value(0);
}

/// QSettings of user scope in a temporary folder for as long as it lives, so
/// a test neither reads nor writes the user's.
class TemporarySettings {
 public:
  TemporarySettings() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder_.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder_.path());
  }
  [[nodiscard]] QString path() const { return folder_.path(); }

 private:
  QTemporaryDir folder_;
};

/// QLocale's default for one scope: the language the viewer speaks.
class ScopedLocale {
 public:
  explicit ScopedLocale(QLocale::Language language) { QLocale::setDefault(QLocale(language)); }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;
  ~ScopedLocale() { QLocale::setDefault(old_); }

 private:
  QLocale old_;
};

}  // namespace OstrelViewTesting
