// The files of this build that the tests run or load. Their paths differ
// from one build tree to another, so only support/BuiltFiles.cpp, compiled for
// each test program with the paths its build gives, holds them: the tests'
// own code then compiles the same in every tree of this source, and a build
// of the tests once serves the plain and the sanitized suite. A program that
// uses one its build does not give fails to link.
#pragma once

namespace built {

extern const char* const kToolPath;           // the command-line tool
extern const char* const kModulePath;         // the module, as the tests load it
extern const char* const kModuleFile;         // the module's file, copied beside a tool
extern const char* const kSmallLimitsTool;    // the tool with the format's small size limits
extern const char* const kSmallLimitsModule;  // the module with them
extern const char* const kSyncShim;           // the stand-in for fsync, preloaded
extern const char* const kSlowExportPath;     // a host in a process of its own that exports slowly
extern const char* const kHoldFilePath;       // a program that holds a file as another program would

}  // namespace built
