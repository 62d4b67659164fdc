// The one way the stream operations refuse: report the text, answer false.
#pragma once

#include "../hostapi/ExtAPI.h"

namespace avi {

inline bool Refuse(const char* report) {
    theAPI.app_ReportError(report);
    return false;
}

}  // namespace avi
