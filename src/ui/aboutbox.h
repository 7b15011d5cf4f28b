// The About box: its start-up values and the dialog.
#pragma once

// Reads the program's own version strings; runs once at start, before the
// entry steps, in every copy of the program.
void InitAboutBox();
