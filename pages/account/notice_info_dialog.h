#pragma once
#include <QDialog>
#include <QStringList>

#include "app/ctrl_manager.h"
#include "ui_d_ui_notice.h"

namespace vuvudovi {

class PageStrip;

// The notices of the logged-in user about job states, ten to a page, highest
// number first: open the project, confirm or delete one or the ticked ones.
class noticeInfoDialog : public QDialog, private Ui::d_ui_notice {
    Q_OBJECT

public:
    explicit noticeInfoDialog(CtrlManager* ctrl_manager);

    void update_table();
    // Row buttons; each reads its notice or project from the sender's properties.
    void view_project();
    void confirm_one();
    void delete_one();
    void delete_ticked();
    void confirm_ticked();

private:
    Json fetch_notices(int page);
    int fetch_total();
    void fill_row(int row, const Json& notice);
    QPushButton* row_button(const QString& text, const char* property, const QString& value,
                            void (noticeInfoDialog::*handler)());
    QStringList ticked_notice_numbers() const;
    void change_one(const char* method);
    void change_ticked(const char* d_type, const QString& title, const QString& nothing_text,
                       const QString& question);

    CtrlManager* ctrl_manager_;
    PageStrip* strip_;
};

}  // namespace vuvudovi
