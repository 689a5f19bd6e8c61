#pragma once

// Helpers for the viewer's tests that drive a whole window: a window whose
// file dialogs the test answers, and readings of what it shows (the trail's
// paths, a cell of the list). GUI thread only.

#include <QAction>
#include <QApplication>
#include <QString>
#include <QTest>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ChildrenModel.h"
#include "MainWindow.h"
#include "OstrelCore/ScanTree.h"

namespace OstrelViewTesting {

inline QString qs(const std::string& text) { return QString::fromStdString(text); }

/// The bytes of the file at `path`.
inline std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

/// The paths of the window's trail, from the root to the centre.
inline std::vector<std::string> trailPaths(const OstrelView::MainWindow& window) {
  std::vector<std::string> paths;
  for (const OstrelCore::ScanNode& node : window.trail()) paths.push_back(node.url().path());
  return paths;
}

/// The text of a cell of the window's list.
inline QString cell(const OstrelView::MainWindow& window, int row, int column) {
  return window.childrenModel()->data(window.childrenModel()->index(row, column), Qt::DisplayRole).toString();
}

/// A window with a chooser that answers every file dialog with `answer`
/// and notes the roles it was asked for.
struct Fixture {
  explicit Fixture(OstrelView::MainWindow::ScannerFactory factory = {}) : window(std::move(factory)) {
    window.setFileChooser([this](OstrelView::MainWindow::FileRole role) {
      roles.push_back(role);
      return answer;
    });
  }
  bool show() {
    window.show();
    QApplication::setActiveWindow(&window);
    return QTest::qWaitForWindowActive(&window);
  }
  void adopt(const OstrelCore::ScanTree& tree) { window.viewModel().adopt(tree, tree.root.url()); }
  QAction* action(const char* name) { return window.findChild<QAction*>(QLatin1String(name)); }
  template <class T>
  T* widget(const char* name) {
    return window.findChild<T*>(QLatin1String(name));
  }

  OstrelView::MainWindow window;
  QString answer;
  std::vector<OstrelView::MainWindow::FileRole> roles;
};

}  // namespace OstrelViewTesting
