// The host functions that the module binds, in the order of resolution.
//
// This list is the one place that names them. Each row gives the group, the
// function's name within the group, and for the functions the module calls,
// the result and parameters (hID always first). Functions that the module
// never calls are bound all the same and carry the placeholder type void().
// The row order is the order in which they are resolved.
//
// Use: #define X(group, name, Result, Params) ...  PELLOX_HOST_FUNCTIONS(X)
#pragma once

#include "PelloxTypes.h"

// Each row must keep four arguments; the parentheses around Params hold its commas together as
// one. For example, the row for var and CreateTemp yields HostFn::var_CreateTemp, the lookup name
// "var.CreateTemp" and a pointer type returning PVarHandle from (PHostID, std::int32_t). Inserting
// or moving a row shifts the enum, the names and the report texts together, but ReportError should
// stay first so that later failed lookups can reach the host. Giving a placeholder row another
// signature also adds it to kCalledHostFunctions. Every line except the last needs its backslash,
// and comments inside must be block comments, since a line comment would swallow the rows joined
// after it.
#define PELLOX_HOST_FUNCTIONS(X)                                                        \
    /* app */                                                                           \
    X(app, ReportError, void, (PHostID, const char* text))                              \
    X(app, WriteToLog, void, ())                                                        \
    /* var */                                                                           \
    X(var, Create, void, ())                                                            \
    X(var, CreateTemp, PVarHandle, (PHostID, std::int32_t type))                        \
    X(var, Delete, bool, (PHostID, PVarHandle var))                                     \
    X(var, ReInit, void, ())                                                            \
    X(var, Rename, void, ())                                                            \
    X(var, GetVar, void, ())                                                            \
    X(var, GetName, void, ())                                                           \
    X(var, GetTypeID, void, ())                                                         \
    X(var, IsType, void, ())                                                            \
    X(var, GetValue, void, ())                                                          \
    X(var, SetValue, void, ())                                                          \
    X(var, GetValueEx, bool, (PHostID, PVarHandle var, std::int32_t type, void* out))   \
    X(var, SetValueEx, bool, (PHostID, PVarHandle var, std::int32_t type, void* in))    \
    X(var, GetValueA, void, ())                                                         \
    X(var, SetValueA, void, ())                                                         \
    X(var, CopyValue, void, ())                                                         \
    X(var, SetVarRef, void, ())                                                         \
    X(var, EditUI, void, ())                                                            \
    X(var, EditUI2, void, ())                                                           \
    X(var, GetDataPtr, void, ())                                                        \
    /* type */                                                                          \
    X(type, GetTypeID, void, ())                                                        \
    X(type, GetTypeName, void, ())                                                      \
    /* str */                                                                           \
    X(str, GetText, const char*, (PHostID, PVarHandle str))                             \
    X(str, SetText, void, ())                                                           \
    /* list */                                                                          \
    X(list, nItems, void, ())                                                           \
    X(list, CreateItem, PVarHandle,                                                     \
      (PHostID, PVarHandle list, std::int32_t type, const char* name))                  \
    X(list, GetItemI, PVarHandle, (PHostID, PVarHandle list, std::int32_t index))       \
    X(list, GetItemA, void, ())                                                         \
    X(list, DelItemI, void, ())                                                         \
    X(list, DelItemA, void, ())                                                         \
    X(list, DelAll, bool, (PHostID, PVarHandle list))                                   \
    X(list, SortI, void, ())                                                            \
    X(list, SortA, void, ())                                                            \
    /* map */                                                                           \
    X(map, Init, void, ())                                                              \
    X(map, Free, void, ())                                                              \
    X(map, GetMapType, std::int32_t, (PHostID, PVarHandle map))                         \
    X(map, GetPixelSize, void, ())                                                      \
    X(map, GetWrapFlag, void, ())                                                       \
    X(map, SetWrapFlag, void, ())                                                       \
    X(map, GetBusyFlag, void, ())                                                       \
    X(map, SetBusyFlag, void, ())                                                       \
    X(map, GetWidth, std::int32_t, (PHostID, PVarHandle map))                           \
    X(map, GetHeight, std::int32_t, (PHostID, PVarHandle map))                          \
    X(map, GetPixel, bool,                                                              \
      (PHostID, PVarHandle map, std::int32_t x, std::int32_t y, void* out))             \
    X(map, SetPixel, void, ())                                                          \
    X(map, GetMinMaxAlt, void, ())                                                      \
    X(map, SetMinMaxAlt, void, ())                                                      \
    X(map, GetHorizScale, void, ())                                                     \
    X(map, GetMosaicFlag, void, ())                                                     \
    X(map, GetMosaicTileSize, void, ())                                                 \
    X(map, GetMosaicTilesX, void, ())                                                   \
    X(map, GetMosaicTilesY, void, ())                                                   \
    X(map, GetFlag, void, ())                                                           \
    X(map, SetFlag, void, ())                                                           \
    X(map, GetSettingsList, void, ())                                                   \
    X(map, SaveFile, void, ())                                                          \
    X(map, LoadFile, void, ())                                                          \
    X(map, GetNameInProject, void, ())                                                  \
    X(map, InitMosaic, void, ())                                                        \
    X(map, LoadMosaic, void, ())                                                        \
    X(map, SaveMosaic, void, ())                                                        \
    X(map, GetFormat, void, ())                                                         \
    X(map, SetFormat, void, ())                                                         \
    X(map, GetFilename, void, ())                                                       \
    X(map, CombineMosaic, void, ())                                                     \
    X(map, SplitToMosaic, void, ())                                                     \
    X(map, SaveMosaicAs, void, ())                                                      \
    X(map, ExportMap, void, ())                                                         \
    X(map, ExportMosaic, void, ())                                                      \
    X(map, GetDataPtr, void, ())                                                        \
    X(map, LinInterp, void, ())                                                         \
    X(map, GetMosaicTile, void, ())                                                     \
    X(map, GenMipmaps2, void, ())                                                       \
    X(map, ClearMipmaps, void, ())                                                      \
    X(map, GetMipmapLevel, void, ())                                                    \
    X(map, GetMipmapResStep, void, ())                                                  \
    X(map, GetMipmapMaxLevel, void, ())                                                 \
    /* tile */                                                                          \
    X(tile, GetMinMaxAlt, void, ())                                                     \
    X(tile, GetPixel, void, ())                                                         \
    X(tile, SetPixel, void, ())                                                         \
    X(tile, GetTileCoords, void, ())                                                    \
    X(tile, SetLock, void, ())                                                          \
    X(tile, GetDataPtr, void, ())                                                       \
    /* format */                                                                        \
    X(format, Create, void, ())                                                         \
    X(format, CreateGeneric, void, ())                                                  \
    X(format, SetFlags, void, ())                                                       \
    X(format, SetFlags2, void, ())                                                      \
    X(format, GetFlags, void, ())                                                       \
    X(format, SetInfoStr, void, ())                                                     \
    X(format, GetExt, void, ())                                                         \
    X(format, GetOptionList, void, ())                                                  \
    X(format, GetOptionValue, void, ())                                                 \
    X(format, SetOptionValue, void, ())                                                 \
    X(format, GetFormatByExt, void, ())                                                 \
    X(format, GetFormatList, void, ())                                                  \
    X(format, IsMosaic, void, ())                                                       \
    X(format, IsNative, void, ())                                                       \
    /* progbox */                                                                       \
    X(progbox, ShowWnd, void, ())                                                       \
    X(progbox, HideWnd, void, ())                                                       \
    X(progbox, SetTitle, void, ())                                                      \
    X(progbox, SetProgress, void, ())                                                   \
    /* filesel */                                                                       \
    X(filesel, InitFS, void, ())                                                        \
    X(filesel, GetFilename, void, ())                                                   \
    /* combosel */                                                                      \
    X(combosel, SetOptions, void, ())                                                   \
    X(combosel, GetOptions, void, ())                                                   \
    X(combosel, SetCurSel, void, ())                                                    \
    X(combosel, GetCurSel, void, ())                                                    \
    /* buffer */                                                                        \
    X(buffer, Init, bool, (PHostID, PVarHandle buf, std::int32_t count, std::int32_t itemSize)) \
    X(buffer, InitByType, void, ())                                                     \
    X(buffer, Free, void, ())                                                           \
    X(buffer, nItems, void, ())                                                         \
    X(buffer, MemSize, std::int32_t, (PHostID, PVarHandle buf))                         \
    X(buffer, ItemSize, void, ())                                                       \
    X(buffer, ItemType, void, ())                                                       \
    X(buffer, GetPtr, void*, (PHostID, PVarHandle buf))                                 \
    X(buffer, GetValue, void, ())                                                       \
    X(buffer, SetValue, bool, (PHostID, PVarHandle buf, std::int32_t index, void* in))  \
    /* view */                                                                          \
    X(view, ShowMap, void, ())                                                          \
    X(view, GetActiveMap, void, ())                                                     \
    X(view, GetSelectedArea2, void, ())                                                 \
    /* file */                                                                          \
    X(file, GetExt, void, ())                                                           \
    X(file, GetFilenameNoExt, void, ())                                                 \
    X(file, GetDir, void, ())                                                           \
    X(file, GetFilenameNoDir, void, ())                                                 \
    X(file, FileExists, void, ())                                                       \
    /* pelloxfunc */                                                                    \
    X(pelloxfunc, LoadFunc, void, ())                                                   \
    X(pelloxfunc, LoadFuncEx, bool,                                                     \
      (PHostID, const char* scriptName, const char* exportName, std::int32_t returnType,\
       PVarHandle argList))                                                             \
    X(pelloxfunc, GetFunc, void, ())                                                    \
    X(pelloxfunc, GetReturnTypeID, void, ())                                            \
    X(pelloxfunc, GetArgListPrototype, void, ())                                        \
    X(pelloxfunc, Execute2, void, ())                                                   \
    X(pelloxfunc, ExecuteThreaded, void, ())                                            \
    /* menu */                                                                          \
    X(menu, InsertItem, void, ())                                                       \
    X(menu, InsertItemEx, void, ())                                                     \
    /* script */                                                                        \
    X(script, Execute, void, ())
