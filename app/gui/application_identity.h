// What the desktop knows the program by: its name, the window class (X11) and application ID
// (Wayland) that match the menu entry jp.ruvudar.Ruvudar.desktop, so that a dock groups the
// windows under it, and the icon every window carries.
#pragma once

class QApplication;

// Sets them on app, before any window is made.
void SetApplicationIdentity(QApplication& app);
