#pragma once
// The remote file browser: one server folder at a time, in the server's order.
#include <QDialog>
#include <vector>

#include "app/ctrl_manager.h"
#include "ui_d_ui_file_tree.h"

class QTreeWidgetItem;

namespace vuvudovi {

class FileTreeDialog : public QDialog, private Ui::d_ui_file_tree {
    Q_OBJECT

public:
    // `files` are the entries of the start folder `ftp_path`; `types` "folder"
    // chooses a folder, anything else a file.
    FileTreeDialog(CtrlManager* ctrl_manager, const std::vector<CtrlManager::File>& files,
                   const QString& types);

    const QString& base_path() const { return nw_base_path; }
    const QString& shown_path() const { return nw_path; }

private:
    bool folder_mode() const { return f_types == QLatin1String("folder"); }
    void fill_list(const std::vector<CtrlManager::File>& files);
    // Lists `path` and shows it; ".." leads up unless `path` is the start folder.
    void enter_folder(const QString& path);
    void item_clicked(QTreeWidgetItem* item);
    void item_double_clicked(QTreeWidgetItem* item);
    void select_clicked();
    void new_folder();
    void hand_back(const QString& value);

    CtrlManager* ctrl_manager_;
    QString nw_base_path;
    QString nw_path;
    QString f_types;
};

}  // namespace vuvudovi
