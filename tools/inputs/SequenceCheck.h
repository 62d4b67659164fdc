// The numbered sequences among the files that a command is given: which
// numbers are missing between a sequence's first and its last, and which
// number two files claim (f1.png and f01.png). A renderer that lost frames,
// a farm node that died and a re-render with another padding all leave
// such files, and nothing in the files themselves says so.
//
// A file's number is a run of digits in its file part (its folder is not
// read for numbers). Files belong to one sequence when they are in one
// folder and their file parts agree but for their runs of digits
// (f0001.png and f0002.png; not f0001.png and g0001.png, nor f0001.png and
// f0001_alpha.png); a file without a number belongs to none. Of several
// runs, the frame's number is the one that takes the most values, the last
// of those on a tie (shot2_f0017.png: 0017), and the others' values split
// the files into sequences of their own (take1_f*, take2_f*). The order in
// which the files are given does not matter (a list ordered by hand), and
// one file given twice is not a double (a frame held for two).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tool {

// Numbers `first` to `last` that no file has, with the names those files
// would have.
struct MissingRun {
    long long first = 0, last = 0;
    std::string firstName, lastName;
};

// Two files of one number.
struct DoubleNumber {
    long long number = 0;
    std::string one, other;
};

// What one sequence lacks and holds twice.
struct SequenceFaults {
    std::vector<MissingRun> missing;
    std::vector<DoubleNumber> doubles;
    bool Empty() const { return missing.empty() && doubles.empty(); }
};

// The missing runs among `numbers` (sorted, each once) from `from` to the
// last, each named by `nameOf`.
std::vector<MissingRun> MissingRuns(const std::vector<long long>& numbers, long long from,
                                    const std::function<std::string(long long)>& nameOf);

// The frames a file holds, when known (a video's parts may be numbered by
// their first or their last frame rather than one after another).
using FramesOf = std::function<std::optional<long long>(const std::string& file)>;

// The faults of each sequence among `files` that has any, in the order of
// the sequences' first files. With `framesOf`, a sequence whose numbers go
// up by the frames of its files (each the first frame of its file, or each
// the last) lacks nothing.
std::vector<SequenceFaults> FaultsOf(const std::vector<std::string>& files, const FramesOf& framesOf = {});

// What `faults` says, in one line: "frames 3 and 17-20 are missing:
// f0003.png, f0017.png to f0020.png; frame 1 is given twice: f1.png and
// f01.png", `noun` naming a file's frame ("frame", "part").
std::string FaultsText(const SequenceFaults& faults, const char* noun);

}  // namespace tool
