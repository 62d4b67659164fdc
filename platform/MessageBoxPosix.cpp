// Where there is no Windows user interface the box becomes one line on
// standard error, "caption: text", which a user or a test can read.
#include <cstdio>

#include "MessageBox.h"

void ShowErrorBox(const char* caption, const char* text) {
    std::fprintf(stderr, "%s: %s\n", caption, text ? text : "");
    std::fflush(stderr);
}
