/*
 * Turns the path macros a build defines into linkable constants, leaving out each one whose macro
 * is not set.
 */
#include "support/BuiltFiles.h"

namespace built {

#ifdef MIRELTIO_TOOL_PATH
// The extern declaration in the header gives this const pointer external linkage; without that
// include it would be local to this file.
const char* const kToolPath = MIRELTIO_TOOL_PATH;
#endif
#ifdef MIRELTIO_MODULE_PATH
const char* const kModulePath = MIRELTIO_MODULE_PATH;
#endif
#ifdef MIRELTIO_MODULE_FILE
const char* const kModuleFile = MIRELTIO_MODULE_FILE;
#endif
#ifdef MIRELTIO_SMALL_LIMITS_TOOL
const char* const kSmallLimitsTool = MIRELTIO_SMALL_LIMITS_TOOL;
#endif
#ifdef MIRELTIO_SMALL_LIMITS_MODULE
const char* const kSmallLimitsModule = MIRELTIO_SMALL_LIMITS_MODULE;
#endif
#ifdef MIRELTIO_SYNC_SHIM
const char* const kSyncShim = MIRELTIO_SYNC_SHIM;
#endif
#ifdef MIRELTIO_SLOW_EXPORT_PATH
const char* const kSlowExportPath = MIRELTIO_SLOW_EXPORT_PATH;
#endif
#ifdef MIRELTIO_HOLD_FILE_PATH
// The macro must expand to a quoted string, as a bare path would not compile.
const char* const kHoldFilePath = MIRELTIO_HOLD_FILE_PATH;
#endif

}  // namespace built
