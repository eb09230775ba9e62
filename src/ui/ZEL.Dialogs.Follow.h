#pragma once
// A message box told before the main window opens would lie beneath it: that window is
// newer and application-modal, so it covers the box and takes its input, and the user can
// neither read nor close it. Such a box moves over each newer window while it is up.

#include <functional>
#include <string>

class QWidget;

namespace ZEL::Dialogs::Follow {

// Shows AText over AWindow (Dialogs().ShowMessage, no continuation). While the box is up, a
// window shown for the first time takes it: the box is closed and opened again over that
// window, still one box. The windows on screen as the box opens, and every one shown since,
// are older: shown again (restored from the task bar, say), they do not take it. A dialog
// service that opens no QMessageBox is only asked to show the text.
void ShowMessage(QWidget* AWindow, const std::string& AText);

// As ShowMessage, over the first window shown from now on that AIsOwner accepts.
void ShowMessageOnceShown(std::function<bool(QWidget*)> AIsOwner, const std::string& AText);

}  // namespace ZEL::Dialogs::Follow
