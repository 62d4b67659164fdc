// The user-interface message box: one OK button, the error icon, no owner
// window. Returns when the user has closed it.
#pragma once

void ShowErrorBox(const char* caption, const char* text);
