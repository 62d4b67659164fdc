/*
 * Passes both strings to the ANSI call, which reads them in the active code page.
 */
#include <windows.h>

#include "MessageBox.h"

void ShowErrorBox(const char* caption, const char* text) {
    MessageBoxA(nullptr, text, caption, MB_OK | MB_ICONERROR);
}
