#pragma once

namespace vuvudovi {

// Sets up the display and the default font, creates the control manager and
// the connection window, and runs the event loop. Returns the exit status.
int run_app();

}  // namespace vuvudovi
