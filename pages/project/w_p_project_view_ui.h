#pragma once
// The project view: the project record and the nine-step table with the
// states of each step's jobs, refreshed every three minutes.
#include <QWidget>

#include "app/ctrl_manager.h"
#include "ui_w_p_project_view.h"

class QPushButton;
class QTimer;

namespace vuvudovi {

class w_p_project_view_UI : public QWidget,
                            private Ui::w_p_project_view,
                            public CtrlManager::JobRemoveParent {
    Q_OBJECT

public:
    explicit w_p_project_view_UI(CtrlManager* ctrl_manager);

    void receive_delete_value(bool value) override;

    void update_table_porcess();
    void refresh_exe();
    void info_view();
    void open_step_form();
    void open_step_result();
    void remove_step();
    void remove_all();
    void project_list();

private:
    void load_project();
    Json step_args(int step) const;
    // Fills the row of `step`; returns whether its job is "Done".
    bool fill_step_row(int step, bool previous_done);
    QPushButton* row_button(const QString& text, int step, bool with_title, bool enabled);
    // "jobs_check_all" says "Running" for the step.
    bool step_running(const QString& step);
    void remember_step(const QString& step);
    void layout_project_box(bool detailed);

    CtrlManager* ctrl_manager_;
    QString pj_setTitle;
    const int scrollSizes = 600;
    const int scrollSizes_ext = 210;
    // The step of the last button pressed: text, or the integer 2 of "Remove All".
    Json step_no;
    QTimer* refresh_timer_;
};

}  // namespace vuvudovi
