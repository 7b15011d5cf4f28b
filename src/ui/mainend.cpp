// The end sequence's side of the main window: to be wired to the engine.
#include "ui/mainform.h"

void TVantrelForm::btnVantrelClick() {}

void TVantrelForm::Timer1Timer() { Timer1.SetEnabled(false); }

int TVantrelForm::EndPhase() const { return 0; }
