#pragma once

class QWidget;
class TUpdate;

// The update manager's operations that open windows. They live beside the windows, so the
// manager itself stays free of them.
namespace UpdateUI {

// The options dialog on the manager's settings.
void ShowOptions(TUpdate& update, QWidget* owner);

} // namespace UpdateUI
