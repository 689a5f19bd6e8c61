/*
 * Records a scan in the scan history from the browser. recordNow draws a notice, writes the tree
 * through recordScan and puts the outcome into the footer's message. recordFirstScan does this at
 * start only when the options ask for it. ScanRecording::record refuses a loaded scan, a tree
 * changed since its scan, and a scan already recorded, and otherwise remembers the number it was
 * given.
 */
#include "Recording.h"

#include <exception>

#include "Words.h"
#include "commands/RecordCommand.h"

namespace Ostrel {

using OstrelCore::ScanTree;

namespace {

// Records `tree` in the history, with a notice meanwhile: its number there,
// or none with `message` saying why.
std::optional<std::int64_t> recordNow(const Options& options, const ScanTree& tree, const ScanTiming& timing,
                                      const Look& look, std::string& message) {
  drawNotice(say(look.language, {"Recording...", "Запись в историю…"}));
  try {
    const std::int64_t id = recordScan(options, tree, scanOptionsOf(options), timing.start, timing.took);
    message =
        filled(say(look.language, {"Recorded as scan {1}", "Записан как скан {1}"}), {std::to_string(id)});
    return id;
  } catch (const std::exception& e) {
    message = filled(say(look.language, {"Not recorded: {1}", "Не записан: {1}"}), {shown(e.what(), look)});
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::int64_t> recordFirstScan(const Options& options, const ScanTree& tree,
                                            const ScanTiming& timing, const Look& look,
                                            std::string& message) {
  if (!options.record) return std::nullopt;
  return recordNow(options, tree, timing, look, message);
}

void ScanRecording::record(const Options& options, const ScanTree& tree, const Look& look,
                           std::string& message) {
  // No timing means the tree was loaded rather than scanned in this session.
  if (!timing_) {
    message =
        say(look.language, {"This is a saved scan: only a scan made here is recorded",
                            "Это сохранённый скан: в историю записывается только скан, сделанный здесь"});
  } else if (edited_) {
    message = say(look.language,
                  {"Changed since the scan: r in the top folder scans it anew, then R records",
                   "Изменено после скана: r в верхней папке сканирует её заново, затем R записывает"});
  } else if (recordedAs_) {
    message = filled(say(look.language, {"Already recorded as scan {1}", "Уже записан как скан {1}"}),
                     {std::to_string(*recordedAs_)});
  } else {
    // A failed attempt returns none and leaves recordedAs_ empty, so a later R can try again.
    recordedAs_ = recordNow(options, tree, *timing_, look, message);
  }
}

}  // namespace Ostrel
