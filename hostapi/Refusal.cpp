#include "Refusal.h"

#include <cstdio>

#include "ExtAPI.h"

bool CRefusal::operator()(const char* reason) const {
    // Every operation name and reason is a short literal of the module's own;
    // the buffer holds the longest with room to spare.
    char text[192];
    std::snprintf(text, sizeof text, "CMireltio_AVIApp::%s error:\r\n - %s", m_operation, reason);
    theAPI.app_ReportError(text);
    return false;
}
