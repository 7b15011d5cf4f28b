#include "ui/countdown.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "framework/error.h"
#include "platform/platform.h"
#include "ui/mainform.h"

const char cDefaultCountdownMessage[] = "Setup needs these programs closed. Save your work and "
                                        "close them, or Vantrel will close them when the time is "
                                        "up.";
const char cReasonLater[] = "the user chose Later";

namespace {

const char cListLabel[] = "Programs that will be closed:";
const char cTimeLeft[] = "Time left: ";
const char cCloseNow[] = "Close programs now";
const char cLater[] = "Later";
const char cEllipsis[] = "...";
const char cNoChoice[] = "The countdown window closed without a choice";

// The list follows what runs once a second; the time is looked at four
// times as often, so that each second shows within a quarter of it.
constexpr DWORD cListInterval = 1000;
constexpr UINT cTickInterval = 250;

// The layout, in pixels at 96 DPI: the confirmation dialog's width and
// margins. A line of the form's font is 15 or 16 pixels high.
constexpr int cClientWidth = 477;
constexpr int cMargin = 8;
constexpr int cTextWidth = cClientWidth - 2 * cMargin;
constexpr int cLineHeight = 16;
// The most lines the message takes; a longer one is cut to them.
constexpr int cMessageLines = 5;
constexpr int cListHeight = 132;
constexpr int cButtonHeight = 25;
constexpr int cCloseNowWidth = 130;
constexpr int cLaterWidth = 75;
constexpr int cButtonGap = 6;

bool IsControlCharacter(unsigned char lead, unsigned char next) {
    // C0 and DEL in one byte, C1 (U+0080 to U+009F) as C2 80 to C2 9F.
    return lead < 0x20 || lead == 0x7F || (lead == 0xC2 && next >= 0x80 && next <= 0x9F);
}

bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The byte offsets where the characters of the UTF-8 text start, and its
// end.
std::vector<size_t> CharacterStarts(const std::string& text) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i)
        if (!IsContinuation(text[i])) starts.push_back(i);
    starts.push_back(text.size());
    return starts;
}

// The first bytes of the text, cut at its last blank where one lies in
// their second half, without blanks at the end, and "...".
std::string CutWithEllipsis(const std::string& text, size_t bytes) {
    std::string cut = text.substr(0, bytes);
    const size_t blank = cut.find_last_of(' ');
    if (blank != std::string::npos && blank >= cut.size() / 2) cut.resize(blank);
    while (!cut.empty() && cut.back() == ' ')
        cut.pop_back();
    return cut + cEllipsis;
}

// The text where it fits, else its longest cut (CutWithEllipsis) that
// does. A shorter start of a text never needs more lines than a longer one.
std::string FitText(const std::string& text, const std::function<bool(const std::string&)>& fits) {
    if (fits(text)) return text;
    const std::vector<size_t> starts = CharacterStarts(text);
    size_t low = 0, high = starts.size() - 1; // starts[low] fits; starts[high] does not
    while (high - low > 1) {
        const size_t middle = (low + high) / 2;
        if (fits(text.substr(0, starts[middle]) + cEllipsis))
            low = middle;
        else
            high = middle;
    }
    return CutWithEllipsis(text, starts[low]);
}

// The height the text takes in the label's font, wrapped at the width.
int TextHeight(const TLabel& label, const std::string& text, int width) {
    HDC dc = ::GetDC(label.Handle());
    HGDIOBJ old = ::SelectObject(dc, FormFont(label.Dpi()));
    RECT r{0, 0, width, 0};
    DrawSystemText(dc, text.empty() ? std::string(" ") : text, &r,
                   DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    ::SelectObject(dc, old);
    ::ReleaseDC(label.Handle(), dc);
    return r.bottom;
}

std::string WindowlessText(int count) {
    if (count <= 0) return "";
    return "and " + std::to_string(count) +
           (count == 1 ? " program without a window" : " programs without a window");
}

bool AnyVisible(const TProgramInventory& programs) {
    for (const auto& entry : programs)
        if (entry.Value && entry.Value->FStatus == psVisible) return true;
    return false;
}

} // namespace

bool RunGoesOn(TCountdownChoice choice) {
    return choice == ccNoneToClose || choice == ccTimeUp || choice == ccCloseNow ||
           choice == ccAllClosed;
}

std::string TimeLeftText(unsigned seconds) {
    const unsigned rest = seconds % 60;
    return std::to_string(seconds / 60) + (rest < 10 ? ":0" : ":") + std::to_string(rest);
}

std::string CountdownMessage(const std::string& message) {
    if (message.empty()) return cDefaultCountdownMessage;
    std::string text;
    size_t characters = 0;
    for (size_t i = 0; i < message.size(); ++i) {
        if (!IsContinuation(message[i]) && ++characters > cMaxMessageLength)
            return CutWithEllipsis(text, text.size());
        const auto lead = static_cast<unsigned char>(message[i]);
        const auto next = static_cast<unsigned char>(i + 1 < message.size() ? message[i + 1] : 0);
        if (IsControlCharacter(lead, next)) {
            text += ' ';
            if (lead == 0xC2) ++i;
        } else {
            text += message[i];
        }
    }
    return text;
}

TCountdownForm::TCountdownForm(const TCountdownOptions& options, const TProtection& protection,
                               TProgramInventory programs)
    : TForm("CountdownForm", bsDialog), FLater(options.Later),
      FMessage(CountdownMessage(options.Message)), FProtection(protection),
      FPrograms(std::move(programs)), FTotal(options.Seconds * 1000) {
    SetCaption(cAppTitle);
    // Made in tab order. The focus opens on the list, not on a button: a
    // blank the user was typing elsewhere as the window came up presses
    // nothing.
    lblMessage.Create(*this, cMargin, cMargin, "", true, cTextWidth);
    // The administrator's text is shown as it is: "&" marks no key.
    lblMessage.SetShowAccelChar(false);
    const int lines =
        (TextHeight(lblMessage, FMessage, Scale(cTextWidth)) + Scale(cLineHeight) - 1) /
        Scale(cLineHeight);
    FMessageHeight = std::clamp(lines, 1, cMessageLines) * cLineHeight;
    FitMessage();

    // Below the message: the list's label, the list, the line of the
    // windowless programs, and the row of the time and the buttons.
    const int top = cMargin + FMessageHeight + cMargin;
    const int listTop = top + 20;
    const int windowlessTop = listTop + cListHeight + 6;
    const int buttons = windowlessTop + 24;
    lblList.Create(*this, cMargin, top, cListLabel);
    ListView1.Create(*this, cMargin, listTop, cTextWidth, cListHeight);
    ListView1.AddColumn("Program", 150);
    ListView1.AddColumn("Description", 0, true);
    lblWindowless.Create(*this, cMargin, windowlessTop, "");
    lblTime.Create(*this, cMargin, buttons + 4, "", false, 0, true);
    const int laterLeft = cClientWidth - cMargin - cLaterWidth;
    const int closeNowLeft =
        (FLater ? laterLeft - cButtonGap : cClientWidth - cMargin) - cCloseNowWidth;
    btnCloseNow.Create(*this, closeNowLeft, buttons, cCloseNowWidth, cButtonHeight, cCloseNow);
    btnCloseNow.SetDefault(true);
    btnCloseNow.OnClick = [this] { Finish(ccCloseNow); };
    if (FLater) {
        btnLater.Create(*this, laterLeft, buttons, cLaterWidth, cButtonHeight, cLater);
        btnLater.SetCancel(true);
        btnLater.OnClick = [this] { Finish(ccLater); };
    } else {
        // Without Later the close box has nothing to choose: it shows so.
        ::EnableMenuItem(::GetSystemMenu(Handle(), FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    }
    SetClientSize(cClientWidth, buttons + cButtonHeight + cMargin);
    OnDpiChanged = [this] { FitMessage(); };

    ShowPrograms();
    ShowTimeLeft(options.Seconds);
    // No owner: on the primary monitor's work area, where a warning is looked for.
    CenterOnOwner();
    // Above every other window, where the user cannot lose it; it takes the
    // keyboard once, as it is shown, and never again.
    ::SetWindowPos(Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    Timer1.Create(*this, cTickInterval, true);
    Timer1.OnTimer = [this] { Timer1Timer(); };
    FStartedAt = FListedAt = Platform().GetTickCount();
}

// The message in its lines at the form's DPI: the number of lines was
// chosen once, so a DPI whose wrap takes one more cuts a word instead of
// covering the list.
void TCountdownForm::FitMessage() {
    const int width = Scale(cTextWidth), height = Scale(FMessageHeight);
    lblMessage.SetCaption(FitText(FMessage, [&](const std::string& text) {
        return TextHeight(lblMessage, text, width) <= height;
    }));
}

void TCountdownForm::Timer1Timer() {
    if (FChoice != ccWaiting) return;
    const DWORD now = Platform().GetTickCount();
    const DWORD elapsed = now - FStartedAt;
    if (elapsed >= FTotal) {
        ShowTimeLeft(0);
        Finish(ccTimeUp);
        return;
    }
    if (now - FListedAt >= cListInterval) {
        FListedAt = now;
        ListAgain();
        if (!AnyVisible(FPrograms)) {
            Finish(ccAllClosed);
            return;
        }
    }
    ShowTimeLeft((FTotal - elapsed + 999) / 1000);
}

void TCountdownForm::ListAgain() {
    TProgramInventory fresh;
    try {
        ListPrograms(fresh, FProtection);
    } catch (...) {
        // What runs is unknown: nothing may be ended on it.
        Finish(ccFailed);
        throw;
    }
    FPrograms = std::move(fresh);
    ShowPrograms();
}

// Row i shows the i-th visible program. Only a text that changed is
// written, so that the row the user has selected, and the focus, stay.
void TCountdownForm::ShowPrograms() {
    int row = 0, windowless = 0;
    for (const auto& entry : FPrograms) {
        TProcWinObj* record = entry.Value.get();
        if (!record) continue;
        if (record->FStatus == psHidden) ++windowless;
        if (record->FStatus != psVisible) continue;
        const std::string name = record->ProgramName();
        const std::string description = record->GetDescription(&FDescriptions);
        if (row >= ListView1.RowCount())
            ListView1.AddRow(name);
        else if (ListView1.Caption(row) != name)
            ListView1.SetCaption(row, name);
        if (ListView1.SubItem(row, 0) != description) ListView1.SetSubItem(row, 0, description);
        ++row;
    }
    ListView1.DeleteRowsFrom(row);
    FDescriptions.EndRefresh();
    const std::string text = WindowlessText(windowless);
    if (lblWindowless.Text() != text) lblWindowless.SetCaption(text);
}

// The text changes once a second at most: a reader that follows it is not
// flooded.
void TCountdownForm::ShowTimeLeft(unsigned seconds) {
    if (seconds == FShownSeconds) return;
    FShownSeconds = seconds;
    lblTime.SetCaption(cTimeLeft + TimeLeftText(seconds));
}

void TCountdownForm::Finish(TCountdownChoice choice) {
    if (FChoice != ccWaiting) return;
    FChoice = choice;
    Timer1.SetEnabled(false);
    SetModalResult(mrOk);
}

bool TCountdownForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // The close box (and Alt+F4) means Later where it is offered, and
    // nothing where it is not: it never skips the choice.
    if (message == WM_CLOSE) {
        if (FLater) Finish(ccLater);
        return true;
    }
    return TForm::HandleMessage(message, wParam, lParam, result);
}

TCountdownChoice RunCountdown(const TCountdownOptions& options, const TProtection& protection) {
    TProgramInventory programs;
    ListPrograms(programs, protection);
    if (!AnyVisible(programs)) return ccNoneToClose;
    TCountdownForm form(options, protection, std::move(programs));
    form.ShowModal();
    if (form.Choice() == ccWaiting) throw TError(cNoChoice);
    return form.Choice();
}

TOutcome LaterOutcome(const TProcWinObj& record) {
    if (TEndRun::Unsettled(record)) return {RowCaption(psFailed), cReasonLater, true};
    return EndOutcome(record, record.FStatus);
}
