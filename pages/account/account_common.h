#pragma once
// Small pieces shared by the account pages and the notice dialog.
#include <QString>
#include <QStringList>
#include <optional>

#include "app/ctrl_manager.h"

class QLabel;
class QWidget;

namespace vuvudovi {

// Shown when a request that the page must read gets no usable reply.
inline constexpr const char* kServerUnreachable =
    "Unable to connect to the server. Please verify the IP address or server status.";

// The n of a count reply {"Cnts": n}; nothing for a missing or malformed reply.
std::optional<int> reply_cnts(const Json& reply);

// "pass_check" with the page's arguments: whether the current password
// matches; nothing, with kServerUnreachable on `status`, when the server
// gave no count.
std::optional<bool> check_current_password(CtrlManager* ctrl_manager, const Json& args, QLabel* status);

// Member or notice numbers as the JSON list of texts that change requests carry.
Json text_list(const QStringList& values);

// A message box with the question icon and the single button Yes, for an
// action that found nothing ticked.
void tell_nothing_ticked(QWidget* parent, const QString& title, const QString& text);

// A question box with Yes and No; prints "User clicked No" on No.
bool ask_yes_no(QWidget* parent, const QString& title, const QString& text);

}  // namespace vuvudovi
