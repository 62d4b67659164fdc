#include "join/JoinSteps.h"

namespace join {

void Reached(Step, const std::string&) {}

}  // namespace join
