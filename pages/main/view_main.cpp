/*
 * Builds the main window and hands its widgets to CtrlManager, which switches pages by name. The
 * constructor registers the page frame, scroll area, breadcrumb label and menu bar, builds the
 * menus and the corner tool bar, and then shows the Main page. Menu handlers mostly call
 * change_widget with a page name, checking login_yn first where a page needs a user. The Account
 * actions and the tool bar's user label and notice button are also stored in CtrlManager, so other
 * code can hide, show or update them.
 */
#include "pages/main/view_main.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolBar>

#include "app/console.h"
#include "app/ctrl_manager.h"
#include "pages/account/notice_info_dialog.h"
#include "pages/main/exit_confirm.h"
#include "pages/main/program_info_dialog.h"

namespace vuvudovi {

namespace {

QAction* add_action(QMenu* menu, const QString& text, const char* object_name) {
    QAction* action = menu->addAction(text);
    action->setObjectName(QString::fromLatin1(object_name));
    return action;
}

}  // namespace

ViewMain::ViewMain(CtrlManager* ctrl_manager) : ctrl_manager_(ctrl_manager) {
    setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(1024, 768);

    // These widgets are stored in CtrlManager before go_main makes the first change_widget call at
    // the end of the constructor.
    ctrl_manager_->main_widget = main_frm;
    ctrl_manager_->main_scrollArea = scrollArea;
    ctrl_manager_->label_page_names = label_page_names;
    label_page_names->clear();
    ctrl_manager_->main_manu_bar = menubar;

    build_menus();
    build_corner_tool_bar();
    go_main();
}

void ViewMain::build_menus() {
    QMenu* main_menu = menubar->addMenu(QStringLiteral("Main"));
    connect(add_action(main_menu, QStringLiteral("Main"), "menu_main"), &QAction::triggered, this, &ViewMain::go_main);
    main_menu->addSeparator();
    connect(add_action(main_menu, QStringLiteral("Exit"), "menu_exit"), &QAction::triggered, this,
            &ViewMain::show_dialog_exit);

    QMenu* account = menubar->addMenu(QStringLiteral("Account"));
    ctrl_manager_->menu_login = add_action(account, QStringLiteral("Login"), "menu_login");
    account->addSeparator();
    ctrl_manager_->menu_join = add_action(account, QStringLiteral("Join"), "menu_join");
    account->addSeparator();
    ctrl_manager_->menu_changepw = add_action(account, QStringLiteral("Change Password"), "menu_changepw");
    account->addSeparator();
    ctrl_manager_->menu_changeemail = add_action(account, QStringLiteral("Change E-mail"), "menu_changeemail");
    connect(ctrl_manager_->menu_login, &QAction::triggered, this, &ViewMain::switch_to_login_page);
    connect(ctrl_manager_->menu_join, &QAction::triggered, this, &ViewMain::switch_to_join_page);
    connect(ctrl_manager_->menu_changepw, &QAction::triggered, this, &ViewMain::switch_to_change_pass);
    connect(ctrl_manager_->menu_changeemail, &QAction::triggered, this, &ViewMain::switch_to_change_email);

    QMenu* project = menubar->addMenu(QStringLiteral("Project"));
    ctrl_manager_->menu_project = add_action(project, QStringLiteral("Project List"), "menu_project");
    connect(ctrl_manager_->menu_project, &QAction::triggered, this, &ViewMain::project_list);

    QMenu* about = menubar->addMenu(QStringLiteral("About"));
    ctrl_manager_->menu_pinfo = add_action(about, QStringLiteral("Program Info"), "menu_pinfo");
    connect(ctrl_manager_->menu_pinfo, &QAction::triggered, this, &ViewMain::programinfo_dialog);

    // Change Password and Change E-mail start hidden. They can be shown later through the pointers
    // kept in CtrlManager.
    ctrl_manager_->menu_changepw->setVisible(false);
    ctrl_manager_->menu_changeemail->setVisible(false);
}

void ViewMain::build_corner_tool_bar() {
    // The tool bar's parent is the menu bar, and it is set as the menu bar's top-right corner
    // widget, so it sits at the right end of the menu row.
    auto* tool_bar = new QToolBar(menubar);
    tool_bar->setObjectName(QStringLiteral("corner_tool_bar"));

    auto* user_label = new QLabel(QStringLiteral("Login User : Guest"), tool_bar);
    user_label->setObjectName(QStringLiteral("main_id_label"));
    user_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    user_label->setStyleSheet(QStringLiteral("color: black; min-width:150px;"));

    auto* notice_caption = new QLabel(QStringLiteral("    Notice "), tool_bar);
    notice_caption->setStyleSheet(QStringLiteral("color: blue;"));

    // The notice count shows "0" until it is updated through main_notice_cnt_label. Clicking it
    // opens the notice dialog.
    auto* notice_button = new QPushButton(QStringLiteral("0"), tool_bar);
    notice_button->setObjectName(QStringLiteral("main_notice_cnt_label"));
    notice_button->setFixedSize(20, 20);
    notice_button->setStyleSheet(QStringLiteral("background-color: blue; color: white;"));
    connect(notice_button, &QPushButton::clicked, this, &ViewMain::view_notice);

    tool_bar->addWidget(user_label);
    tool_bar->addWidget(notice_caption);
    tool_bar->addWidget(notice_button);
    tool_bar->addWidget(new QLabel(QStringLiteral("       "), tool_bar));
    menubar->setCornerWidget(tool_bar, Qt::TopRightCorner);

    ctrl_manager_->main_id_label = user_label;
    ctrl_manager_->main_notice_cnt_label = notice_button;
}

void ViewMain::show_dialog_exit() { confirm_exit(this); }

void ViewMain::show_confirm_logout_dialog() {
    // Returns to Main only when the logout is confirmed and check_socket then succeeds; otherwise
    // the current page stays.
    if (ctrl_manager_->confirm_logout(this) && ctrl_manager_->check_socket())
        ctrl_manager_->change_widget(QStringLiteral("Main"));
}

void ViewMain::go_main() { ctrl_manager_->change_widget(QStringLiteral("Main")); }

void ViewMain::switch_to_login_page() {
    // The Login action also logs out: with a user logged in it asks to log out, and otherwise it
    // shows the Main page.
    if (ctrl_manager_->login_yn)
        show_confirm_logout_dialog();
    else
        ctrl_manager_->change_widget(QStringLiteral("Main"));
}

void ViewMain::switch_to_join_page() {
    // The Join action opens the member list for the logged-in user "admin", and the join page for
    // everyone else, logged in or not.
    if (ctrl_manager_->login_yn && ctrl_manager_->login_user_id == QLatin1String("admin"))
        ctrl_manager_->change_widget(QStringLiteral("Member List"));
    else
        ctrl_manager_->change_widget(QStringLiteral("Join"));
}

void ViewMain::switch_to_change_pass() { ctrl_manager_->change_widget(QStringLiteral("Password Change")); }

void ViewMain::switch_to_change_email() { ctrl_manager_->change_widget(QStringLiteral("Password Email")); }

void ViewMain::project_list() {
    if (!ctrl_manager_->login_yn) {
        // Without a login the user is told so and sent to the Login page instead of the project
        // list.
        ctrl_manager_->msgboxText(QStringLiteral("Login is required"),
                                  QStringLiteral("Login is required. Redirecting to the login page.!!"), 1);
        ctrl_manager_->change_widget(QStringLiteral("Login"));
        return;
    }
    ctrl_manager_->change_widget(QStringLiteral("Project List"));
}

void ViewMain::programinfo_dialog() {
    ProgramInfoDialog dialog;
    dialog.exec();
}

void ViewMain::view_notice() {
    // Before login the notice button does nothing.
    if (!ctrl_manager_->login_yn) return;
    noticeInfoDialog dialog(ctrl_manager_);
    dialog.exec();
}

}  // namespace vuvudovi
