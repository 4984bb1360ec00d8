#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include <set>
#include <vector>

#include "back_function/config/json_text.hpp"
#include "back_function/renaming/folder_listing.hpp"
#include "back_function/renaming/renaming_engine.hpp"
#include "back_function/renaming/renaming_profiles.hpp"
#include "main/shell/Page.hpp"
#include "main/renaming/RenamingFieldPanel.hpp"

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QHBoxLayout;
class QScrollArea;
class QTimer;
class QTreeWidget;

namespace tessaly {
class RenamingTransformsBox;
}

namespace tessaly {

class UndoLastRun;
class PageWorker;

// The Renaming page: a folder's files, a template of field panels with a preview of the new
// names, a background run with its log, and the profiles of renaming_config.json.
class RenamingMenu : public Page {
    Q_OBJECT
public:
    // What a run calls; the default runs the template renaming engine. Tests put their own in.
    using Engine = std::function<void(const std::string& folder, const config::Json& rules,
                                      const renaming::LogCallback& log, const std::string& target_extension,
                                      std::stop_token stop)>;

    RenamingMenu(QWidget* parent, App* controller);
    ~RenamingMenu() override;

    RenamingFieldPanel*
    create_renaming_field(const QString& title,
                          const RenamingFieldPanel::Values& values = RenamingFieldPanel::Values());
    void delete_renaming_field(RenamingFieldPanel* panel);
    // The template: one field record per panel, in strip order.
    config::Json get_fields_data() const;

    const std::optional<QString>& source_folder_path() const { return source_folder_path_; }
    void set_source_folder_path(std::optional<QString> folder) { source_folder_path_ = std::move(folder); }
    const QList<RenamingFieldPanel*>& renaming_fields() const { return renaming_fields_; }
    RenamingTransformsBox* transforms_box() const { return transforms_box_; }
    const config::Json& renaming_config() const { return profiles_.profiles(); }
    const std::filesystem::path& config_path() const { return profiles_.path(); }
    bool is_running() const { return running_; }
    // A listing of the folder is under way on its worker.
    bool is_listing() const { return listing_; }
    void set_engine(Engine engine) { engine_ = std::move(engine); }
    // What a preview calls on its worker; the default plans a dry run. Tests put a slow one in.
    using PreviewEngine = std::function<renaming::RenameSummary(
        const std::string& folder, const config::Json& rules, const renaming::RenameOptions& options)>;
    void set_preview_engine(PreviewEngine engine) { preview_engine_ = std::move(engine); }
    // How many previews were asked for; each new one drops the result of those before it.
    std::uint64_t preview_generation() const { return preview_generation_; }

    // The file table's column with the name each file would get.
    static constexpr int NEW_NAME_COLUMN = 3;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Engine default_engine();
    QWidget* build_top_bar();
    QWidget* build_file_table();
    QWidget* build_right_column();
    QWidget* build_chain_tabs(QWidget* parent);
    void connect_controls();
    void load_folder();
    void populate_file_tree();
    void log_message(const QString& line);
    void start_renaming_thread();
    void load_renaming_config();
    void apply_profile_config();
    void save_current_profile_manually();
    void add_new_profile();
    void delete_profile();
    // Puts the page's folder, file type and template into the profile map under `name`.
    void store_current_settings(const QString& name);
    void run_renaming_logic(const std::string& folder, const config::Json& rules, const std::string& filter,
                            const Engine& engine, std::stop_token stop);
    bool _save_config_to_file();
    void _refresh_profile_list(const std::optional<QString>& select = std::nullopt);
    // What a listing worker hands back.
    struct FolderListing {
        std::vector<renaming::ListedFile> files;
        QString error;
        bool stopped = false;
    };
    void _show_listing(std::uint64_t generation, const QString& folder, const FolderListing& listed);
    // Offers "All" and the types found (and the profile's); the type still chosen, if any.
    std::optional<std::string> choose_listed_type(std::set<std::string> types);
    void add_others_row();
    void _schedule_preview();
    void _run_preview();
    void _show_preview(std::uint64_t generation, const renaming::RenameSummary& plan);
    void _clear_preview();
    void _post(std::function<void()> work);

    std::optional<QString> source_folder_path_;
    std::optional<QString> table_folder_; // the folder whose files the table lists
    QList<RenamingFieldPanel*> renaming_fields_;
    const QString config_file_ = QString::fromLatin1(renaming::RENAMING_CONFIG_FILE);
    renaming::RenamingProfiles profiles_;
    // The file type the applied profile names, kept on offer even when the folder holds no such file.
    std::optional<QString> profile_type_;
    Engine engine_;
    PreviewEngine preview_engine_;
    bool running_ = false;

    QPushButton* folder_button_ = nullptr;
    QComboBox* file_type_choice_ = nullptr;
    QComboBox* profile_choice_ = nullptr;
    QTreeWidget* file_tree_ = nullptr;
    QPushButton* add_field_button_ = nullptr;
    QScrollArea* field_strip_ = nullptr;
    RenamingTransformsBox* transforms_box_ = nullptr;
    // The transforms and order of the run under way, copied at Start.
    renaming::ProfileChain run_chain_;
    QHBoxLayout* strip_layout_ = nullptr;
    QPlainTextEdit* log_area_ = nullptr;
    QPushButton* start_button_ = nullptr;
    UndoLastRun* undo_ = nullptr;
    QPushButton* undo_button_ = nullptr;
    QTimer* preview_timer_ = nullptr;
    std::uint64_t preview_generation_ = 0;
    // What the preview read of the files, kept between keystrokes.
    std::shared_ptr<renaming::FactsCache> preview_facts_ = std::make_shared<renaming::FactsCache>();

    // Both are stopped and joined by the destructor; a run stops between two files.
    std::unique_ptr<PageWorker> listing_worker_, run_worker_;
    std::uint64_t listing_generation_ = 0;
    bool listing_ = false; // a listing is under way
    // The newest preview; it joins the one it replaced before it starts, never the GUI thread.
    // It is no PageWorker job: a new job there joins the last on the GUI thread.
    std::jthread preview_thread_;
};

} // namespace tessaly
