#include "app/ui/UpdateUI.h"

#include "app/Update.h"
#include "settings/ui/DlgOption.h"

void UpdateUI::ShowOptions(TUpdate& update, QWidget* owner) {
    TfrmOption::Execute(update.Setting.get(), owner);
}
