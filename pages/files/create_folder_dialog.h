#pragma once
// The browser's "New Folder" dialog: creates one sub-folder of the shown server folder.
#include <QDialog>

#include "ui_d_ui_create_folder.h"

namespace vuvudovi {

class CtrlManager;

class CreateFolderDialog : public QDialog, private Ui::d_ui_create_folder {
    Q_OBJECT

public:
    CreateFolderDialog(CtrlManager* ctrl_manager, const QString& parent_path);

    // The full server path of the folder made; valid once the dialog is accepted.
    const QString& created_path() const { return created_path_; }

private:
    void create_folder();

    CtrlManager* ctrl_manager_;
    QString parent_path_;
    QString created_path_;
};

}  // namespace vuvudovi
