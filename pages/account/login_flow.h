#pragma once
// The login flow shared by the start page and the login page.
class QLabel;
class QString;

namespace vuvudovi {

class CtrlManager;

void run_login_flow(CtrlManager* ctrl_manager, const QString& user_id, const QString& password,
                    QLabel* status_label);

}  // namespace vuvudovi
