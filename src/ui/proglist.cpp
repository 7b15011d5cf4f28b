// The program list: to be filled in with the inventory, statuses and the
// Protect command. Until then the list stays empty.
#include "ui/mainform.h"

#include "shell/settings.h"

void TVantrelForm::RefreshList() { ListView1.Clear(); }

void TVantrelForm::LoadProtects() { ::LoadProtects(FIniName, FProtects); }

void TVantrelForm::aFreshExecute() {
    TBusyCursor busy;
    RefreshList();
}

void TVantrelForm::aProtectUpdate() { aProtect.SetEnabled(ListView1.Selected() >= 0); }

void TVantrelForm::aProtectExecute() {}

void TVantrelForm::ListView1KeyPress(char& key) { (void)key; }

void TVantrelForm::ListView1DblClick() {}

void TVantrelForm::ListView1MouseMove(int x, int y) {
    (void)x;
    (void)y;
}
