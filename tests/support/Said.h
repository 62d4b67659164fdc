// What the tool says of a repair's or a join's causes, for the tests that
// read them as the user does.
#pragma once

#include <string>

#include "tools/words/FileCauses.h"

inline std::string Said(const repair::Result& result) { return tool::words::RepairAnswer(result).text; }
inline std::string Said(const join::Stop& stop) { return tool::words::JoinStopped(stop); }
inline std::string Said(const join::Result& result) { return Said(result.stop); }
inline std::string Said(const join::Outcome& outcome) { return Said(outcome.stop); }
