#pragma once
class QGraphicsView;
class QWidget;

namespace vuvudovi {

// "Do you want to exit the program?"; Yes ends the event loop.
void confirm_exit(QWidget* parent);

// Shows the logo image unscaled in `view`; a missing file leaves the view empty.
void show_logo(QGraphicsView* view);

}  // namespace vuvudovi
