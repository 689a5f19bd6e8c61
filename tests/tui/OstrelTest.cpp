/*
 * Starts the ostrel binary on a pseudo-terminal over a temporary tree of two files, waits for its
 * help hint, prints the screen, then expects q to exit with status zero.
 */
#include <gtest/gtest.h>

#include "PseudoTerminal.h"
#include "TempTree.h"

namespace {

using OstrelTesting::Key;
using OstrelTesting::PseudoTerminal;
using OstrelTesting::TempTree;
using OstrelTesting::TerminalLaunch;

TEST(Ostrel, Smoke) {
  TempTree t;
  t.file("a/f", 10000);
  t.file("b/g", 100000);
  PseudoTerminal term(TerminalLaunch{.binary = OSTREL_BINARY, .args = {t.root()}});
  // Waiting for the hint before typing makes sure the first screen is drawn, so q is not sent too
  // early.
  EXPECT_TRUE(term.waitForText("? help")) << term.screen();
  std::cout << term.screen();
  term.type("q");
  EXPECT_EQ(term.waitForExit(), 0);
}

}  // namespace
