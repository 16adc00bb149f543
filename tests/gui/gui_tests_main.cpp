// Runs the window test classes with QtTest on the offscreen platform, inside the
// application object that carries the crash guard. An optional first argument names
// the one class to run; the remaining arguments go to QtTest.
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>
#include <cstring>

#include "console/console_core.h"
#include "gui/app.h"
#include "gui_tests.h"

namespace tavrin::gui {

void FakeDialogs::warning(QWidget*, const QString& title, const QString& text) {
  boxes.push_back({QStringLiteral("warning"), title, text});
}

void FakeDialogs::error(QWidget*, const QString& title, const QString& text) {
  boxes.push_back({QStringLiteral("error"), title, text});
}

void FakeDialogs::information(QWidget*, const QString& title, const QString& text) {
  boxes.push_back({QStringLiteral("information"), title, text});
}

QString FakeDialogs::open_file(QWidget*, const QString& title, const QString& filters) {
  dialog_calls.append(title + QStringLiteral("|||") + filters);
  return answers.isEmpty() ? QString() : answers.takeFirst();
}

QStringList FakeDialogs::open_files(QWidget*,
                                    const QString& title,
                                    const QString& filters) {
  dialog_calls.append(title + QStringLiteral("|||") + filters);
  return multi_answers.isEmpty() ? QStringList() : multi_answers.takeFirst();
}

QString FakeDialogs::save_file(QWidget*,
                               const QString& title,
                               const QString& default_suffix,
                               const QString& initial_name,
                               const QString& filters) {
  dialog_calls.append(title + QLatin1Char('|') + default_suffix + QLatin1Char('|') +
                      initial_name + QLatin1Char('|') + filters);
  return answers.isEmpty() ? QString() : answers.takeFirst();
}

namespace {

// Whether every character of `area` is (or, without `error_colour`, is not) in the error
// colour.
bool every_fragment(const QPlainTextEdit* area, bool error_colour) {
  const QColor error(QString::fromLatin1(ERROR_COLOUR));
  for (QTextBlock block = area->document()->begin(); block.isValid();
       block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      if ((it.fragment().charFormat().foreground().color() == error) != error_colour) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

QString text_in_colour(const QPlainTextEdit* area, const QColor& colour) {
  // A line end between blocks counts in the colour of the text before it.
  QString text;
  for (QTextBlock block = area->document()->begin(); block.isValid();
       block = block.next()) {
    bool last_in_colour = false;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      last_in_colour = it.fragment().charFormat().foreground().color() == colour;
      if (last_in_colour) {
        text += it.fragment().text();
      }
    }
    if (last_in_colour && block.next().isValid()) {
      text += QLatin1Char('\n');
    }
  }
  return text;
}

bool all_in_error_colour(const QPlainTextEdit* area) {
  return every_fragment(area, true);
}

bool none_in_error_colour(const QPlainTextEdit* area) {
  return every_fragment(area, false);
}

CliRunner built_tavrin_runner() {
  return [](const std::string& tool_name, const std::vector<std::string>& args) {
    return run_cli(TAVRIN_EXE, tool_name, args);
  };
}

}  // namespace tavrin::gui

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  const char* only = nullptr;
  if (argc > 1 && argv[1][0] != '-') {
    only = argv[1];
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  // The tabs keep the temporary folders of their runs, as they do for users; the tests'
  // runs make theirs inside one folder that goes away when the tests end.
  const QTemporaryDir run_folders(QDir::tempPath() +
                                  QStringLiteral("/tavrin_gui_tests_XXXXXX"));
  if (run_folders.isValid()) {
    qputenv("TMPDIR", QFile::encodeName(run_folders.path()));
  }
  tavrin::console::init_tcl_library(argv[0]);
  tavrin::gui::GuardedApplication app(argc, argv);
  tavrin::gui::apply_look(app);

  tavrin::gui::WidgetsTest widgets_test;
  tavrin::gui::SocTabTest soc_tab_test;
  tavrin::gui::ConsoleWidgetTest console_widget_test;
  tavrin::gui::GateTabTest gate_tab_test;
  tavrin::gui::AppTest app_test;
  tavrin::gui::DefCanvasTest def_canvas_test;
  tavrin::gui::DefTabTest def_tab_test;
  tavrin::gui::ControlStripTest control_strip_test;
  tavrin::gui::SyntaxChoiceTest syntax_choice_test;
  QObject* const tests[] = {&widgets_test,  &soc_tab_test,       &console_widget_test,
                            &gate_tab_test, &app_test,           &def_canvas_test,
                            &def_tab_test,  &control_strip_test, &syntax_choice_test};
  int failures = 0;
  bool ran = false;
  for (QObject* test : tests) {
    const char* name = test->metaObject()->className() + std::strlen("tavrin::gui::");
    if (only != nullptr && std::strcmp(only, name) != 0) {
      continue;
    }
    ran = true;
    failures += QTest::qExec(test, argc, argv);
  }
  if (!ran) {
    qWarning("no test class named %s", only);
    return 2;
  }
  return failures == 0 ? 0 : 1;
}
