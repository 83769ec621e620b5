#pragma once
// The main window: menus, the corner tool bar with the user and the notice
// count, the breadcrumb and the page area.
#include <QMainWindow>

#include "ui_m_p_main.h"

namespace vuvudovi {

class CtrlManager;

class ViewMain : public QMainWindow, private Ui::m_p_main {
    Q_OBJECT

public:
    explicit ViewMain(CtrlManager* ctrl_manager);

    void show_dialog_exit();
    void show_confirm_logout_dialog();

    void go_main();
    void switch_to_login_page();
    void switch_to_join_page();
    void switch_to_change_pass();
    void switch_to_change_email();
    void project_list();
    void programinfo_dialog();
    void view_notice();

private:
    void build_menus();
    void build_corner_tool_bar();

    CtrlManager* ctrl_manager_;
};

}  // namespace vuvudovi
