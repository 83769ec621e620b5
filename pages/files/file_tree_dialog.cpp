/*
 * Browses server folders one at a time and returns one chosen path through the CtrlManager's
 * rtn_value. The constructor shows the listing passed in for the start folder. enter_folder
 * fetches each later folder with path_list and puts a ".." row first whenever the shown folder is
 * not the start one. Click handlers decide by the row's stored type and by folder mode whether a
 * row fills the name field, opens a folder or is returned.
 */
#include "pages/files/file_tree_dialog.h"

#include <QHeaderView>
#include <QTreeWidgetItem>

#include "pages/files/create_folder_dialog.h"

namespace vuvudovi {

namespace {

// Column 0 stores the entry type ("folder", "up" or anything else for a file). Both click handlers
// read this type, not the shown name.
constexpr int kTypeRole = Qt::UserRole;

QTreeWidgetItem* entry_row(const CtrlManager::File& file) {
    auto* item = new QTreeWidgetItem(QStringList{file.name, file.size, file.modified_date});
    item->setData(0, kTypeRole, file.file_type);
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    if (file.file_type == QLatin1String("folder")) {
        QFont font = item->font(0);
        font.setBold(true);
        item->setFont(0, font);
        item->setForeground(0, Qt::blue);
    }
    return item;
}

CtrlManager::File up_entry() {
    return {QStringLiteral(".."), QString(), QStringLiteral("up"), QStringLiteral(" ")};
}

}  // namespace

FileTreeDialog::FileTreeDialog(CtrlManager* ctrl_manager, const std::vector<CtrlManager::File>& files,
                               const QString& types)
    : ctrl_manager_(ctrl_manager),
      nw_base_path(ctrl_manager->ftp_path),
      nw_path(nw_base_path),
      f_types(types) {
    setupUi(this);
    tree_widget->setColumnWidth(0, 350);
    tree_widget->setColumnWidth(1, 100);
    tree_widget->setColumnWidth(2, 150);
    tree_widget->header()->setDefaultAlignment(Qt::AlignCenter);
    tree_widget->header()->setStyleSheet(QStringLiteral("font-weight: bold;"));
    new_folder_btn->setVisible(folder_mode());
    path_edit->setText(nw_path);

    connect(tree_widget, &QTreeWidget::itemClicked, this, &FileTreeDialog::item_clicked);
    connect(tree_widget, &QTreeWidget::itemDoubleClicked, this, &FileTreeDialog::item_double_clicked);
    connect(select_btn, &QPushButton::clicked, this, &FileTreeDialog::select_clicked);
    connect(new_folder_btn, &QPushButton::clicked, this, &FileTreeDialog::new_folder);
    fill_list(files);
}

void FileTreeDialog::fill_list(const std::vector<CtrlManager::File>& files) {
    tree_widget->clear();
    for (const CtrlManager::File& file : files) tree_widget->addTopLevelItem(entry_row(file));
}

void FileTreeDialog::enter_folder(const QString& path) {
    nw_path = path;
    path_edit->setText(nw_path);
    Json args = Json::object();
    args["pass_path"] = nw_path.toStdString();
    std::vector<CtrlManager::File> files =
        ctrl_manager_->dict_to_file_list(ctrl_manager_->http_method("path_list", args));
    // The start folder never gets a ".." row, so the list cannot lead above ftp_path.
    if (nw_path != nw_base_path) files.insert(files.begin(), up_entry());
    fill_list(files);
}

void FileTreeDialog::item_clicked(QTreeWidgetItem* item) {
    const QString type = item->data(0, kTypeRole).toString();
    const bool is_folder = type == QLatin1String("folder");
    const bool is_file = !is_folder && type != QLatin1String("up");
    // In folder mode only folder rows fill the name field; otherwise only file rows do, and ".."
    // never does. Example: with nw_path "/data", a click on folder "run1" shows "/data/run1".
    if (folder_mode() ? is_folder : is_file) file_name_f->setText(nw_path + QLatin1Char('/') + item->text(0));
}

void FileTreeDialog::item_double_clicked(QTreeWidgetItem* item) {
    const QString type = item->data(0, kTypeRole).toString();
    if (type == QLatin1String("up")) {
        // Drops the last segment, so "/data/run1" becomes "/data".
        enter_folder(nw_path.left(nw_path.lastIndexOf(QLatin1Char('/'))));
    } else if (type == QLatin1String("folder")) {
        enter_folder(nw_path + QLatin1Char('/') + item->text(0));
    } else if (!folder_mode()) {
        // In folder mode a double click on a file does nothing.
        hand_back(nw_path + QLatin1Char('/') + item->text(0));
    }
}

void FileTreeDialog::select_clicked() {
    // An empty name field, for example before any click, leaves the dialog open.
    if (!file_name_f->text().isEmpty()) hand_back(file_name_f->text());
}

void FileTreeDialog::new_folder() {
    CreateFolderDialog dialog(ctrl_manager_, nw_path);
    if (dialog.exec() != QDialog::Accepted) return;
    // Opens the new folder and puts its path in the name field, so Select returns it at once.
    enter_folder(dialog.created_path());
    file_name_f->setText(nw_path);
}

void FileTreeDialog::hand_back(const QString& value) {
    // The value goes to CtrlManager before the dialog closes.
    ctrl_manager_->rtn_value(value);
    accept();
}

}  // namespace vuvudovi
