/*
 * The login page: Login hands the typed ID and password, together with the status label, to
 * run_login_flow, while Join and Cancel only switch to the Join and Main pages.
 */
#include "pages/account/w_p_login_ui.h"

#include "app/ctrl_manager.h"
#include "pages/account/login_flow.h"

namespace vuvudovi {

w_p_login_UI::w_p_login_UI(CtrlManager* ctrl_manager) : ctrl_manager_(ctrl_manager) {
    setupUi(this);
    ctrl_manager_->set_page_name(QStringLiteral("Login"));
    connect(login_btn, &QPushButton::clicked, this, &w_p_login_UI::login);
    connect(join_btn, &QPushButton::clicked, this, &w_p_login_UI::join);
    connect(cancel_btn, &QPushButton::clicked, this, &w_p_login_UI::cancel);
}

void w_p_login_UI::login() { run_login_flow(ctrl_manager_, text_id->text(), text_pw->text(), status_label); }

void w_p_login_UI::join() { ctrl_manager_->change_widget(QStringLiteral("Join")); }

void w_p_login_UI::cancel() { ctrl_manager_->change_widget(QStringLiteral("Main")); }

}  // namespace vuvudovi
