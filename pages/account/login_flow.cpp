/*
 * Runs the login flow. It checks the socket, asks the control manager to log in and then either
 * sets up the logged-in session or shows the reason for refusal on the status label.
 */
#include "pages/account/login_flow.h"

#include <QLabel>

#include "app/console.h"
#include "app/ctrl_manager.h"

namespace vuvudovi {

namespace {

void after_login(CtrlManager* ctrl, const QString& user_id, const Json& user) {
    console(QStringLiteral("Login OK"));
    ctrl->msgboxText(QStringLiteral("Login successful"),
                     json_text(user.value("user_name_l", Json())) + QLatin1Char(' ') +
                         json_text(user.value("user_name_f", Json())) + QStringLiteral(", Welcome!!"),
                     1);
    // The page that called us is replaced here; only the control manager and
    // the main window are touched after this line.
    ctrl->change_widget(QStringLiteral("Project List"));
    // Admin menus are shown only for the user ID that equals "admin" exactly.
    ctrl->show_logged_in_menus(user_id == QLatin1String("admin"));
    ctrl->set_ftp_src();
    ctrl->start_server_thread();

    Json args = Json::object();
    args["user_name"] = ctrl->ftp_dic.value(QStringLiteral("your_username")).toStdString();
    const Json home = ctrl->http_method("home_dir", args);
    // A reply that is not a string, including null from a failed request, leaves ftp_path empty.
    ctrl->ftp_path = home.is_string() ? QString::fromStdString(home.get<std::string>()) : QString();
    console(QStringLiteral("current_directory ") + ctrl->ftp_path);
}

QString admin_address(CtrlManager* ctrl) {
    const Json reply = ctrl->http_method("admin_email", Json::object());
    // The user is still shown a text in the status message when the request fails.
    if (reply.is_object() && reply.contains("user_email")) return json_text(reply["user_email"]);
    return QStringLiteral("address unavailable");
}

}  // namespace

void run_login_flow(CtrlManager* ctrl, const QString& user_id, const QString& password, QLabel* status_label) {
    // Nothing is sent to the server when check_socket fails.
    if (!ctrl->check_socket()) {
        status_label->setText(
            QStringLiteral("Unable to connect to the server. Please verify the IP address or server status."));
        return;
    }
    // code picks the outcome, and user carries the record used for the welcome text. A code other
    // than the four handled here leaves the label unchanged.
    const auto [code, user] = ctrl->login(user_id, password);
    if (code == QLatin1String("DONE")) {
        after_login(ctrl, user_id, user);
    } else if (code == QLatin1String("ID")) {
        status_label->setText(QStringLiteral("Check the user ID, Please."));
    } else if (code == QLatin1String("PASS")) {
        status_label->setText(QStringLiteral("Check the user Password, Please"));
    } else if (code == QLatin1String("LEVEL")) {
        status_label->setText(QStringLiteral("User approval is required. Please contact the administrator (") +
                              admin_address(ctrl) + QStringLiteral(")"));
    }
}

}  // namespace vuvudovi
