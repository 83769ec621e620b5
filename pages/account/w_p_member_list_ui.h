#pragma once
#include <QStringList>
#include <QWidget>

#include "app/ctrl_manager.h"
#include "ui_w_p_member_list.h"

namespace vuvudovi {

class PageStrip;

// "Member List": the administrator approves, deletes and resets members,
// ten to a page, newest first.
class w_p_member_list_UI : public QWidget, private Ui::w_p_member_list {
    Q_OBJECT

public:
    explicit w_p_member_list_UI(CtrlManager* ctrl_manager);

    void update_table();
    void delete_members();
    void change_level();
    // "Reset PW" of a row; the row's member comes from the button's properties.
    void reset_password();

private:
    Json fetch_members(int page);
    int fetch_total();
    void fill_row(int row, const Json& member);
    QStringList ticked_member_numbers() const;

    CtrlManager* ctrl_manager_;
    PageStrip* strip_;
    int max_total_pages_ = 0;
};

}  // namespace vuvudovi
