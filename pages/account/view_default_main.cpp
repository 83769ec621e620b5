/*
 * Builds the start page and wires its four buttons. It shows either the login form or the logout
 * button, chosen from ctrl_manager_->login_yn when the page is constructed. Login hands the typed
 * ID and password to run_login_flow, while Join, Cancel and a confirmed logout switch pages
 * through the CtrlManager.
 */
#include "pages/account/view_default_main.h"

#include <QStackedWidget>

#include "app/console.h"
#include "app/ctrl_manager.h"
#include "pages/account/login_flow.h"
#include "pages/main/exit_confirm.h"

namespace vuvudovi {

ViewDefaultMain::ViewDefaultMain(CtrlManager* ctrl_manager) : ctrl_manager_(ctrl_manager) {
    setupUi(this);
    // Clears the main widget's minimum size, when there is a main widget, so it can shrink to fit
    // this page.
    if (ctrl_manager_->main_widget) ctrl_manager_->main_widget->setMinimumSize(0, 0);
    ctrl_manager_->set_page_name(QStringLiteral("Main"), false);
    show_logo(graphicsView);

    connect(login_btn, &QPushButton::clicked, this, &ViewDefaultMain::login);
    connect(join_btn, &QPushButton::clicked, this, &ViewDefaultMain::join);
    connect(cancel_btn, &QPushButton::clicked, this, &ViewDefaultMain::cancel);
    connect(login_btn_2, &QPushButton::clicked, this, &ViewDefaultMain::show_confirm_logout_dialog);

    // Exactly one of the two is visible: the login group while logged out, the logout button while
    // logged in.
    groupBox->setVisible(!ctrl_manager_->login_yn);
    login_btn_2->setVisible(ctrl_manager_->login_yn);
}

void ViewDefaultMain::login() { run_login_flow(ctrl_manager_, text_id->text(), text_pw->text(), status_label); }

void ViewDefaultMain::join() { ctrl_manager_->change_widget(QStringLiteral("Join")); }

void ViewDefaultMain::cancel() { ctrl_manager_->change_widget(QStringLiteral("Main")); }

void ViewDefaultMain::show_confirm_logout_dialog() {
    if (ctrl_manager_->confirm_logout(this)) ctrl_manager_->change_widget(QStringLiteral("Main"));
}

}  // namespace vuvudovi
