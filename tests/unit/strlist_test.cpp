/*
 * Pins that lookup in a string list ignores case but takes whole entries only, gives -1 otherwise,
 * and that values stay with their strings after a deletion.
 */
#include <doctest.h>

#include "framework/strlist.h"

TEST_CASE("a string list finds the first entry equal ignoring case") {
    TStringListOf<int> list;
    list.Add("explorer.exe", 1);
    list.Add("NOTEPAD.EXE", 2);
    list.Add("Notepad.exe", 3);
    CHECK(list.IndexOf("EXPLORER.EXE") == 0);
    CHECK(list.IndexOf("notepad.exe") == 1);
    CHECK(list.IndexOf("notepad") == -1);
    CHECK(list.IndexOf("") == -1);
    list.Delete(1);
    CHECK(list.Value(list.IndexOf("notepad.exe")) == 3);
    CHECK(list.Text() == "explorer.exe\r\nNotepad.exe\r\n");
}
