/*
 * Joins the parent path and the typed name, asks the server to create that folder with one
 * create_folder call, and closes accepted only when the reply reads as a success. created_path is
 * set just before accept, so callers read it only after an Accepted result.
 */
#include "pages/files/create_folder_dialog.h"

#include "app/ctrl_manager.h"

namespace vuvudovi {

namespace {

// Any true value means created; an error object does not.
bool created(const Json& reply) {
    if (reply.is_boolean()) return reply.get<bool>();
    // A number other than zero counts as created, so 1 and -1 count and 0 does not. Null falls
    // through to false.
    if (reply.is_number()) return reply != Json(0);
    if (reply.is_string()) return !reply.get<std::string>().empty();
    // An empty object, or one with an "error" key, is a failure even when other keys are present.
    if (reply.is_object()) return !reply.empty() && !reply.contains("error");
    if (reply.is_array()) return !reply.empty();
    return false;
}

}  // namespace

CreateFolderDialog::CreateFolderDialog(CtrlManager* ctrl_manager, const QString& parent_path)
    : ctrl_manager_(ctrl_manager), parent_path_(parent_path) {
    setupUi(this);
    connect(confirm_btn, &QPushButton::clicked, this, &CreateFolderDialog::create_folder);
    connect(cancel_btn, &QPushButton::clicked, this, &QDialog::reject);
}

void CreateFolderDialog::create_folder() {
    // The name goes out as typed, blanks included.
    const QString name = text_fname->text();
    if (name.isEmpty()) {
        status_label->setText(QStringLiteral("Please enter the folder name."));
        return;
    }
    const QString path = parent_path_ + QLatin1Char('/') + name;
    status_label->setText(path);
    Json args = Json::object();
    args["folder_name"] = path.toStdString();
    if (!created(ctrl_manager_->http_method("create_folder", args))) {
        // Every reply that does not read as created shows this text, not only a duplicate name.
        status_label->setText(QStringLiteral("This folder has already been created."));
        return;
    }
    created_path_ = path;
    accept();
}

}  // namespace vuvudovi
