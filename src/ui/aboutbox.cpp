// The About box: to be filled in with the dialog and its start-up values.
#include "ui/aboutbox.h"

#include "ui/mainform.h"

void InitAboutBox() {}

void TVantrelForm::aAboutExecute() {}
