// The steps of a join between which another program may change its files:
// each input examined (and let go), each input's copy begun, and the join's
// close begun. The tool does nothing there; a build of it for the tests
// pauses at the step it is asked to, so that a test can change a file then.
#pragma once

#include <string>

namespace join {

enum class Step {
    Examined,  // `file` has been examined and is no longer held
    Copying,   // `file`'s first frame has been copied; it is held until its last
    Closing,   // every frame has been copied; the inputs are checked, then the close is written
};

void Reached(Step step, const std::string& file);

}  // namespace join
