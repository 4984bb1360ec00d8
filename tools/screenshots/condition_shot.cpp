// Draws the condition tree editor at a given size with the README's example rule, a leaf selected
// and the count of a small made-up folder: tessaly-condition-shot OUT.png [WIDTHxHEIGHT].
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "back_function/automation/pass_rules.hpp"
#include "main/ConditionTreeDialog.hpp"

namespace fs = std::filesystem;

// Builds the sample folder and rule, shows the dialog, and lets a timer take the picture and end
// the event loop. A missing output path returns 2 before anything is created.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: tessaly-condition-shot OUT.png [WIDTHxHEIGHT]\n");
        return 2;
    }
    QSize size(800, 500);
    if (argc > 2) {
        // "900x600" gives 900 by 600. Text that does not split into two parts at a small "x" keeps
        // 800 by 500, and a part that is no number counts as 0.
        const QStringList parts = QString::fromLocal8Bit(argv[2]).split(QLatin1Char('x'));
        if (parts.size() == 2) size = QSize(parts[0].toInt(), parts[1].toInt());
    }
    // The process ID keeps the folders of two runs at the same time apart.
    const fs::path folder =
        fs::temp_directory_path() / ("tessaly-conditions-" + std::to_string(application.applicationPid()));
    fs::create_directories(folder);
    for (const char* name :
         {"report.pdf", "draft-plan.pdf", "Thesis.DOCX", "notes.txt", "scan.pdf", "photo.jpg"})
        std::ofstream(folder / name) << "made-up content";

    // A raw string, so the JSON parser receives the doubled backslash and turns it into the single
    // one that the pattern needs.
    const auto tree = tessaly::config::Json::parse(R"J({"all": [
  {"any": [{"criteria": "Extension", "Operation": "equals", "Value": "pdf"},
           {"name_matches": "\\.docx$", "ignore_case": true}]},
  {"size": {"min": "5 MB"}},
  {"date": "modified", "not_within_last": "30 days"},
  {"none": [{"name_matches": "^draft"}]}]})J");
    tessaly::ConditionTreeDialog dialog(nullptr, tree, folder.string(),
                                        tessaly::automation::automation_leaves(),
                                        tessaly::automation::automation_criterion());
    dialog.resize(size);
    dialog.show();
    auto* view = dialog.findChild<QTreeWidget*>(QStringLiteral("conditionTree"));
    // Counted from 0 under the root: the "any" group, the size, then the modified date, which is
    // selected.
    view->setCurrentItem(view->topLevelItem(0)->child(2));
    // The delay gives the dialog time to paint and count. The timer fires only once the event loop
    // below runs, and quitting there lets `exec` return.
    QTimer::singleShot(1500, &dialog, [&] {
        dialog.grab().save(QString::fromLocal8Bit(argv[1]));
        std::printf("%s\n", argv[1]);
        QApplication::quit();
    });
    const int code = QApplication::exec();
    // Removed after the loop has ended, because the dialog works on this folder while it is shown.
    fs::remove_all(folder);
    return code;
}
