#pragma once
// Console lines of the client, for code that speaks QString.
#include <QString>

#include "net/console.h"

namespace vuvudovi {

inline void console(const QString& line) { net::console_line(line.toStdString()); }

}  // namespace vuvudovi
