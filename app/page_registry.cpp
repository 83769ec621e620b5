// The page registry: page names to the classes that the control manager builds.
// Names are matched exactly; a name without a page yet builds nothing.
#include <functional>
#include <map>

#include "app/ctrl_manager.h"
#include "pages/account/view_default_main.h"
#include "pages/account/w_p_login_ui.h"
// account pages (includes)
#include "pages/account/w_p_email_ui.h"
#include "pages/account/w_p_join_ui.h"
#include "pages/account/w_p_member_list_ui.h"
#include "pages/account/w_p_password_ui.h"
// project pages (includes)
#include "pages/project/w_p_project_list_ui.h"
#include "pages/project/w_p_project_new_ui.h"
#include "pages/project/w_p_project_view_ui.h"

namespace vuvudovi {

namespace {

using PageFactory = std::function<QWidget*(CtrlManager*)>;

template <typename Page>
PageFactory page() {
    return [](CtrlManager* ctrl) -> QWidget* { return new Page(ctrl); };
}

const std::map<QString, PageFactory>& registry() {
    static const std::map<QString, PageFactory> pages{
        {QStringLiteral("Main"), page<ViewDefaultMain>()},
        {QStringLiteral("Login"), page<w_p_login_UI>()},
        // account pages
        {QStringLiteral("Join"), page<w_p_join_UI>()},
        {QStringLiteral("Password Change"), page<w_p_password_UI>()},
        {QStringLiteral("Password Email"), page<w_p_email_UI>()},
        {QStringLiteral("Member List"), page<w_p_member_list_UI>()},
        // project pages
        {QStringLiteral("Project List"), page<w_p_project_list_UI>()},
        {QStringLiteral("Project Create"), page<w_p_project_new_UI>()},
        {QStringLiteral("Project View"), page<w_p_project_view_UI>()},
    };
    return pages;
}

}  // namespace

QWidget* CtrlManager::change_create_widget(const QString& sw_page_name) {
    const auto& pages = registry();
    const auto found = pages.find(sw_page_name);
    if (found == pages.end()) return nullptr;
    return found->second(this);
}

}  // namespace vuvudovi
