/*
 * Drives the settings page inside an App that runs without services or tray icon, and checks what
 * its controls do outside the page: the autostart entry on disk, the error shown, the console line
 * and the About dialog. The fixture moves the process into a temporary folder and points
 * XDG_CONFIG_HOME below it, so the real configuration stays untouched. The App is built at the
 * first call of page(), and a test may arrange files before that or after it, depending on which
 * state the page should meet.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "back_function/journal/journal_source.hpp"
#include "main/shell/AboutDialog.hpp"
#include "main/shell/App.hpp"
#include "main/shell/Dialogs.hpp"
#include "main/shell/Page.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly {
namespace {
namespace fs = std::filesystem;

// The settings page of a window started in a fresh folder, with its own XDG configuration folder.
class Settings : public ::testing::Test {
protected:
    // Only the variable is set: the "config" folder itself is not created, which lets a test put
    // something else under that name.
    Settings() : cwd_(dir_.path()), config_("XDG_CONFIG_HOME", (dir_ / "config").string()) {}

    // Builds the App and shows the page once; later calls return the same page without showing it
    // again, so they do not refresh it.
    Page* page() {
        if (!app_) {
            app_ = std::make_unique<App>(AppOptions{.start_services = false, .show_tray = false});
            app_->show_frame("SettingsMenu");
        }
        return app_->frames.value("SettingsMenu");
    }
    QCheckBox* autostart() { return page()->findChild<QCheckBox*>("autostartCheck"); }
    fs::path entry() const { return dir_ / "config" / "autostart" / "com.corvendi.Tessaly.desktop"; }

    // Members are destroyed in reverse order, so the App goes first, while the environment, the
    // working folder and the temporary files it may use are still in place.
    test::TempDir dir_;
    test::ScopedCwd cwd_;
    test::ScopedEnv config_;
    std::unique_ptr<App> app_;
};

TEST_F(Settings, StartAtLogInWritesAndRemovesTheAutostartEntry) {
    EXPECT_EQ(autostart()->text(), "Start Tessaly when I log in");
    EXPECT_FALSE(autostart()->isChecked());
    autostart()->click();
    ASSERT_TRUE(fs::exists(entry()));
    const std::string text = test::read_file(entry());
    // A test program stands in for tessaly; run from a build, it starts in the folder it runs in now.
    const std::string program = QCoreApplication::applicationFilePath().toStdString();
    // The line breaks at both ends make this match a whole line, so an extra argument after
    // --quiet would fail it.
    EXPECT_NE(text.find("\nExec=" + program + " --hidden --quiet\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nPath=" + dir_.path().string() + "\n"), std::string::npos) << text;
    // Searching backwards from position 0 can match only at the very start, so 0 means that the
    // file begins with these three lines.
    EXPECT_EQ(text.rfind("[Desktop Entry]\nType=Application\nName=Tessaly\n", 0), 0u) << text;

    autostart()->click();
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_FALSE(autostart()->isChecked());
}

TEST_F(Settings, TheBoxFollowsAnEntryChangedOutsideOnShow) {
    // The App is built before the entry exists, so the box starts clear and only the later
    // show_frame can tick it.
    page();
    dir_.write("config/autostart/com.corvendi.Tessaly.desktop",
               "[Desktop Entry]\nType=Application\nExec=tessaly\n");
    app_->show_frame("SettingsMenu");
    EXPECT_TRUE(autostart()->isChecked());
    dir_.write("config/autostart/com.corvendi.Tessaly.desktop",
               "[Desktop Entry]\nType=Application\nExec=tessaly\nHidden=true\n");
    app_->show_frame("SettingsMenu");
    // The file is still there, but Hidden=true turns a desktop entry off, so its presence alone
    // must not tick the box.
    EXPECT_FALSE(autostart()->isChecked());
}

TEST_F(Settings, AnEntryThatCannotBeWrittenIsReportedAndTheBoxStaysClear) {
    // A plain file named "config" keeps the autostart folder from being created below it, even for
    // a user whom permissions would not stop.
    dir_.write("config", "a file where the folder should be");
    // Must be in place before the click, as it records the dialog which that click raises.
    dialogs::ScopedResponder responder;
    autostart()->click();
    // A click ticks the box by itself, so the page has to clear it again after the failed write.
    EXPECT_FALSE(autostart()->isChecked());
    ASSERT_EQ(responder.requests().size(), 1);
    EXPECT_EQ(responder.requests()[0].kind, dialogs::Kind::Error);
    EXPECT_TRUE(
        responder.requests()[0].text.startsWith("Tessaly could not be set to start at log-in: cannot write "))
        << responder.requests()[0].text.toStdString();
}

TEST_F(Settings, ThemeAndLanguageAreShownButCannotBeChosenYet) {
    auto* theme = page()->findChild<QComboBox*>("themeChoice");
    auto* language = page()->findChild<QComboBox*>("languageChoice");
    EXPECT_FALSE(theme->isEnabled());
    EXPECT_FALSE(language->isEnabled());
    EXPECT_EQ(theme->currentText(), "Dark");
    EXPECT_EQ(language->currentText(), "English (default)");
}

TEST_F(Settings, ReturnWritesTheChoicesAndShowsTheStartPage) {
    autostart()->click();
    // Capturing starts after the tick, and the whole captured text is compared, so Return must
    // print this one line and nothing else. The tick is why it ends in True.
    common::ConsoleCapture console;
    page()->findChild<QPushButton*>("returnButton")->click();
    EXPECT_EQ(console.out(), "Збережено налаштування: Тема=Dark, Мова=English (default), Автозапуск=True\n");
    EXPECT_EQ(app_->current_frame_name, "StartPage");
}

TEST_F(Settings, AboutShowsTheVersionTheSettingsFolderAndTheJournalSource) {
    page()->findChild<QPushButton*>("aboutButton")->click();
    auto* about = app_->findChild<AboutDialog*>();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    const QString facts = about->facts();
    EXPECT_TRUE(facts.startsWith("Tessaly " TESSALY_VERSION "\n")) << facts.toStdString();
    // The current path is the temporary folder here, because the fixture changed into it before
    // the App was built.
    EXPECT_TRUE(facts.contains("\nSettings files: " + QDir::currentPath() + "\n")) << facts.toStdString();
    EXPECT_TRUE(facts.contains("\nLicence: ")) << facts.toStdString();
    // In the Logs page's own words.
    EXPECT_TRUE(facts.contains("\nFile activity: " + QString::fromStdString(journal::journal_source_line())))
        << facts.toStdString();

    app_->show_about(); // asked again, the same dialog comes forward
    // The first dialog still belongs to the App, so a second one would be counted beside it.
    EXPECT_EQ(app_->findChildren<AboutDialog*>().size(), 1);
}

} // namespace
} // namespace tessaly
