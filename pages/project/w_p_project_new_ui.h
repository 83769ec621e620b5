#pragma once
// Step-by-step project creation: name, server paths chosen in the remote file
// browser, raw sets, a server check of the directory, then the project.
#include <QWidget>
#include <map>

#include "app/ctrl_manager.h"
#include "ui_w_p_project_new.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vuvudovi {

class w_p_project_new_UI : public QWidget, private Ui::w_p_project_new, public CtrlManager::FileSelectParent {
    Q_OBJECT

public:
    explicit w_p_project_new_UI(CtrlManager* ctrl_manager);

    void rtn_value_set(const QString& value, const QString& setedit) override;

    void add_raw_set();
    void remove_raw_set();
    void chk_server_files();
    void insert_project_val();
    void cancel();

private:
    // The widgets of one raw set, in this order.
    struct RawSet {
        QGroupBox* box;
        QLabel* paired1;
        QLineEdit* file1;
        QPushButton* select1;
        QLabel* paired2;
        QLineEdit* file2;
        QPushButton* select2;
    };

    RawSet build_raw_set(int key);
    void select_server_path();
    void select_raw_file();
    void renumber_sets();
    void size_file_area();
    // Fills input_dic and raw_list from the fields; false when a raw file is missing.
    bool create_data_rtn();
    void set_confirmed(bool confirmed);

    CtrlManager* ctrl_manager_;
    const QString tables_names = QStringLiteral("T_PROJECT");
    // Keys only grow, so key order is the order the sets were added in.
    std::map<int, RawSet> widget_list;
    int frm_scr_box_count = 0;
    int file_paired_set_count = 0;
    Json input_dic;
    Json raw_list;
};

}  // namespace vuvudovi
