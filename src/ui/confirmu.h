// The warning shown before the end sequence closes visible programs: their
// descriptions, and three answers (go on, stop, go on and never ask again).
#pragma once

#include <string>

#include "framework/controls.h"
#include "framework/forms.h"
#include "framework/strlist.h"

// The texts that change with the number of programs.
extern const char cConfirmOne[];
extern const char cConfirmMany[];
extern const char cAdviceOne[];
extern const char cAdviceMany[];

class TConfirmForm : public TForm {
  public:
    explicit TConfirmForm(TForm* owner);

    // Components, in tab order where they take the focus: Button1 (Yes),
    // Button2 (No), Memo1, Button3 (Yes, and don't ask again).
    TLabel Label1, Label2, lblWarning, lblQuestion;
    TButton Button1, Button2;
    TMemo Memo1;
    TButton Button3;
};

// Fits the dialog's texts to the descriptions, one per visible program:
// plural labels for two or more, the list in the memo, and a scroll bar
// when the lines need more height than the memo has.
void FillConfirm(TConfirmForm& form, const TStringList& visibleApps);
