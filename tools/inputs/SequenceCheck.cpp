#include "tools/inputs/SequenceCheck.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "io/PathText.h"
#include "tools/system/FileSystem.h"
#include "tools/words/Words.h"

namespace tool {

namespace {

// Digits that a number of any value of them holds; a longer run is no frame's number.
constexpr std::size_t kLongestNumber = 18;

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// A file part split at its runs of digits: texts[0] digits[0] texts[1] ... texts[n].
struct Parsed {
    std::vector<std::string> texts, digits;
    std::vector<long long> values;
};

std::optional<Parsed> Parse(const std::string& name) {
    Parsed parsed;
    parsed.texts.emplace_back();
    for (std::size_t at = 0; at < name.size();) {
        if (!IsDigit(name[at])) {
            parsed.texts.back() += name[at++];
            continue;
        }
        std::size_t end = at;
        while (end < name.size() && IsDigit(name[end])) ++end;
        if (end - at > kLongestNumber) return std::nullopt;
        parsed.digits.push_back(name.substr(at, end - at));
        parsed.values.push_back(std::stoll(parsed.digits.back()));
        parsed.texts.emplace_back();
        at = end;
    }
    if (parsed.digits.empty()) return std::nullopt;
    return parsed;
}

struct Member {
    std::string file;    // as given
    std::string folder;  // its folder part, as given
    Parsed parts;
};

// What makes files one sequence: their folder and their file part but for its digits.
std::u32string FamilyKey(const std::string& folder, const Parsed& parts) {
    std::u32string key = MatchingForm(io::NarrowPath(io::NativePath(folder).lexically_normal()));
    for (const std::string& text : parts.texts) {
        key += U'\x01';
        key += MatchingForm(text);
    }
    return key;
}

// Groups `items` by `keyOf`, the groups in the order of their first items.
template <class Item, class Key, class KeyOf>
std::vector<std::vector<Item>> GroupsBy(const std::vector<Item>& items, KeyOf&& keyOf) {
    std::map<Key, std::size_t> index;
    std::vector<std::vector<Item>> groups;
    for (const Item& item : items) {
        const auto [at, added] = index.emplace(keyOf(item), groups.size());
        if (added) groups.emplace_back();
        groups[at->second].push_back(item);
    }
    return groups;
}

// The run of digits that is the frame's number: the one of the most values, the last on a tie.
std::size_t FrameRun(const std::vector<Member>& family) {
    std::size_t best = 0, most = 0;
    for (std::size_t run = 0; run < family.front().parts.values.size(); ++run) {
        std::set<long long> values;
        for (const Member& member : family) values.insert(member.parts.values[run]);
        if (values.size() >= most) best = run, most = values.size();
    }
    return best;
}

// How a sequence writes its numbers: zero-padded to a width (f0007.png), or not (f7.png).
struct Spelling {
    bool padded = false;
    std::size_t width = 0;

    std::string Of(long long number) const {
        std::string digits = std::to_string(number);
        if (padded && digits.size() < width) digits.insert(0, width - digits.size(), '0');
        return digits;
    }
};

// Padded when any file's number has a leading zero, to the widest of those.
Spelling SpellingOf(const std::vector<Member>& sequence, std::size_t run) {
    Spelling spelling;
    for (const Member& member : sequence) {
        const std::string& digits = member.parts.digits[run];
        if (digits.size() < 2 || digits.front() != '0') continue;
        spelling.padded = true;
        spelling.width = std::max(spelling.width, digits.size());
    }
    return spelling;
}

// The name that `like`'s file would have with `number` as its frame's.
std::string NameWith(const Member& like, std::size_t run, const Spelling& spelling, long long number) {
    std::string name = like.folder;
    for (std::size_t k = 0; k < like.parts.digits.size(); ++k)
        name += like.parts.texts[k] + (k == run ? spelling.Of(number) : like.parts.digits[k]);
    return name + like.parts.texts.back();
}

// Whether the numbers of `ordered` (one file each, by number) go up by
// their files' frames: each the first frame of its file, or each the last.
bool NumberedByFrames(const std::vector<const Member*>& ordered, std::size_t run, const FramesOf& framesOf) {
    std::vector<long long> frames;
    for (const Member* member : ordered) {
        const std::optional<long long> count = framesOf(member->file);
        if (!count) return false;
        frames.push_back(*count);
    }
    bool byFirst = true, byLast = true;
    for (std::size_t k = 0; k + 1 < ordered.size(); ++k) {
        const long long step = ordered[k + 1]->parts.values[run] - ordered[k]->parts.values[run];
        byFirst = byFirst && step == frames[k];
        byLast = byLast && step == frames[k + 1];
    }
    return byFirst || byLast;
}

// The faults of one sequence, whose frame's number is run `run`.
SequenceFaults FaultsOfSequence(std::vector<Member> sequence, std::size_t run, const FramesOf& framesOf) {
    std::stable_sort(sequence.begin(), sequence.end(), [run](const Member& a, const Member& b) {
        return a.parts.values[run] < b.parts.values[run];
    });
    SequenceFaults faults;
    std::vector<const Member*> ordered;  // one file of each number
    std::vector<long long> numbers;
    for (const Member& member : sequence) {
        const long long number = member.parts.values[run];
        if (numbers.empty() || numbers.back() != number) {
            ordered.push_back(&member);
            numbers.push_back(number);
            continue;
        }
        const bool sameFile = MatchingForm(member.file) == MatchingForm(ordered.back()->file);
        const bool named = !faults.doubles.empty() && faults.doubles.back().number == number;
        if (!sameFile && !named) faults.doubles.push_back({number, ordered.back()->file, member.file});
    }
    const Spelling spelling = SpellingOf(sequence, run);
    faults.missing = MissingRuns(numbers, numbers.front(), [&](long long number) {
        // Named as the file before it is: its folder and its other numbers as they are written.
        const auto after = std::upper_bound(numbers.begin(), numbers.end(), number) - numbers.begin();
        return NameWith(*ordered[static_cast<std::size_t>(after - 1)], run, spelling, number);
    });
    if (!faults.missing.empty() && faults.doubles.empty() && framesOf && NumberedByFrames(ordered, run, framesOf))
        faults.missing.clear();
    return faults;
}

constexpr std::size_t kShownRuns = 5;

// "a", "a and b", "a, b and c"; with `more`, "a, b, c and 4 more runs".
std::string ListOf(const std::vector<std::string>& items, std::size_t more) {
    std::string text;
    for (std::size_t k = 0; k < items.size(); ++k)
        text += (k == 0 ? "" : k + 1 == items.size() && more == 0 ? " and " : ", ") + items[k];
    if (more > 0) text += " and " + std::to_string(more) + " more runs";
    return text;
}

// "frames 3 and 17-20 are missing: f0003.png, f0017.png to f0020.png".
std::string MissingText(const std::vector<MissingRun>& runs, const char* noun) {
    long long count = 0;
    std::vector<std::string> numbers, names;
    for (const MissingRun& run : runs) {
        count += run.last - run.first + 1;
        if (numbers.size() == kShownRuns) continue;
        const bool one = run.first == run.last;
        numbers.push_back(one ? std::to_string(run.first) : std::to_string(run.first) + '-' + std::to_string(run.last));
        names.push_back(one ? run.firstName : run.firstName + " to " + run.lastName);
    }
    const std::size_t more = runs.size() - numbers.size();
    std::string text = words::Noun(static_cast<std::uint64_t>(count), noun) + " " + ListOf(numbers, more) +
                       (count == 1 ? " is missing" : " are missing");
    if (more > 0) text += " (" + std::to_string(count) + " in all)";
    std::string shown;
    for (std::size_t k = 0; k < names.size(); ++k) shown += (k == 0 ? "" : ", ") + names[k];
    return text + ": " + shown + (more > 0 ? ", ..." : "");
}

// "frame 1 is given twice: f1.png and f01.png".
std::string DoublesText(const std::vector<DoubleNumber>& doubles, const char* noun) {
    std::vector<std::string> numbers;
    std::string names;
    for (const DoubleNumber& twice : doubles) {
        if (numbers.size() == kShownRuns) break;
        numbers.push_back(std::to_string(twice.number));
        names += (names.empty() ? "" : ", ") + twice.one + " and " + twice.other;
    }
    const std::size_t more = doubles.size() - numbers.size();
    return words::Noun(doubles.size(), noun) + " " + ListOf(numbers, 0) +
           (more > 0 ? " and " + std::to_string(more) + " more" : std::string()) +
           (doubles.size() == 1 ? " is" : " are") + " given twice: " + names + (more > 0 ? ", ..." : "");
}

}  // namespace

std::vector<MissingRun> MissingRuns(const std::vector<long long>& numbers, long long from,
                                    const std::function<std::string(long long)>& nameOf) {
    std::vector<MissingRun> runs;
    long long expected = from;
    for (const long long number : numbers) {
        if (number < expected) continue;
        if (number > expected) runs.push_back({expected, number - 1, nameOf(expected), nameOf(number - 1)});
        expected = number + 1;
    }
    return runs;
}

std::vector<SequenceFaults> FaultsOf(const std::vector<std::string>& files, const FramesOf& framesOf) {
    std::vector<Member> numbered;
    for (const std::string& file : files) {
        auto [folder, name] = SplitFolder(file);
        if (std::optional<Parsed> parts = Parse(name)) numbered.push_back({file, std::move(folder), std::move(*parts)});
    }
    std::vector<SequenceFaults> found;
    const auto families = GroupsBy<Member, std::u32string>(
        numbered, [](const Member& member) { return FamilyKey(member.folder, member.parts); });
    for (const std::vector<Member>& family : families) {
        const std::size_t run = FrameRun(family);
        // The values of the other runs split the family into sequences of their own.
        const auto sequences = GroupsBy<Member, std::vector<long long>>(family, [run](const Member& member) {
            std::vector<long long> others = member.parts.values;
            others.erase(others.begin() + static_cast<std::ptrdiff_t>(run));
            return others;
        });
        for (const std::vector<Member>& sequence : sequences)
            if (SequenceFaults faults = FaultsOfSequence(sequence, run, framesOf); !faults.Empty())
                found.push_back(std::move(faults));
    }
    return found;
}

std::string FaultsText(const SequenceFaults& faults, const char* noun) {
    std::string said;
    if (!faults.missing.empty()) said = MissingText(faults.missing, noun);
    if (!faults.doubles.empty()) said += (said.empty() ? "" : "; ") + DoublesText(faults.doubles, noun);
    return said;
}

}  // namespace tool
