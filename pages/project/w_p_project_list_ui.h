#pragma once
// The project list: the user's projects ten to a page, newest first.
#include <QStringList>
#include <QWidget>

#include "app/ctrl_manager.h"
#include "ui_w_p_project_list.h"

namespace vuvudovi {

class PageStrip;

class w_p_project_list_UI : public QWidget, private Ui::w_p_project_list {
    Q_OBJECT

public:
    explicit w_p_project_list_UI(CtrlManager* ctrl_manager);

    void update_table();
    void delete_list();

private:
    int fetch_total();
    void fill_row(int row, const Json& project);
    void open_project();

    CtrlManager* ctrl_manager_;
    PageStrip* strip_;
    const QString tables_names = QStringLiteral("T_PROJECT");
    const QStringList setfield{"pj_no", "pj_name", "pj_create", "pj_update", "pj_step", "pj_running"};
};

}  // namespace vuvudovi
