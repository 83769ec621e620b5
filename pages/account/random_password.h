#pragma once
#include <QString>

namespace vuvudovi {

// A new member password: `length` letters, each uniform over A-Z and a-z,
// drawn from the operating system's cryptographically secure source.
QString random_password(int length = 8);

}  // namespace vuvudovi
