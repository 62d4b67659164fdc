// probe: what a file is, as lines for a person or, with --json, one object
// a file for a program. Both come from the probe's report and, for a file
// that is not consistent, the examination's verdict: one set of facts.
#include <cstdio>

#include "examine/AviExamine.h"
#include "probe/AviProbe.h"
#include "tools/commands/Commands.h"
#include "tools/text/Json.h"
#include "tools/text/Printable.h"
#include "tools/words/FileCauses.h"
#include "tools/words/Words.h"

namespace tool::command {

namespace {

constexpr int kProbeVersion = 1;  // of the JSON's fields; README: "probe --json"

// What the file is, beyond its structure's check.
struct Verdict {
    const char* state = "complete";  // complete, cut_short, damaged, not_avi, other_writer, being_written
    std::optional<std::uint64_t> wholeFrames;  // the frames a repair keeps, for one cut short
    std::string where;    // the damage, in the examination's words
    std::string by;       // who holds a file being written
    std::string next;     // the command that goes on
    std::string line;     // the text report's verdict line; empty for none
    std::string salvage;  // for one damaged after whole frames: the command that keeps them
    std::uint64_t salvageFrames = 0;
};

// Goes from the cheapest answer to the dearest: a consistent file keeps the default state, one
// that is no AVI is settled from the report, and only what remains is opened again for the
// examination. Fields that a branch leaves alone stay empty, and become null in the JSON.
Verdict VerdictOf(const std::string& file, const probe::AviReport& report) {
    Verdict v;
    if (report.Consistent()) {
        v.wholeFrames = report.chunks;
        return v;
    }
    if (!report.avi) {
        // front() needs a problem in the list, so a readable report that is no AVI has to bring at
        // least one.
        v.state = "not_avi";
        v.line = report.readable ? report.problems.front() : std::string();
        return v;
    }
    const examine::Examination cut = examine::Examine(file);
    switch (cut.state) {
        case examine::State::CutShort: {
            // What its header declares, as the export opened it.
            const avi::StreamPlan& plan = *cut.plan;
            // A plan without OpenDML is a single RIFF. The number is the one planned for the whole
            // export, not how many the cut file holds.
            const std::uint32_t riffs = plan.odml ? plan.odml->Riffs() : 1;
            v.state = "cut_short";
            v.wholeFrames = cut.wholeFrames;
            v.next = words::RepairCommand(file);
            // With no whole frame the repair command is still offered, but as one that closes the
            // file as an empty video rather than one that restores frames.
            v.line = "cut short: an unfinished export of Mireltio_AVI, declared for " + words::Frames(plan.frames) +
                     " in " + words::Counted(riffs, "RIFF") + " (" + (plan.odml ? "OpenDML" : "AVI 1.0") + "), " +
                     (cut.wholeFrames == 0 ? "with no whole frame yet (" + v.next + " closes it as a video of none)"
                                           : "with " + words::WholeFrames(cut.wholeFrames) + "; " + v.next +
                                                 " restores " + words::ItOrThem(cut.wholeFrames));
            return v;
        }
        // A cut header gives a known count of 0, not an absent one. No command and no line are
        // set, so the cause reaches the JSON's "where" but adds no verdict line to the text
        // report.
        case examine::State::HeaderCut:
            v.state = "cut_short";
            v.wholeFrames = 0;
            v.where = words::NotRepairable(cut).text;
            return v;
        // wholeFrames stays unset here, as a plain repair leaves such a file alone. The frames
        // before the damage are counted in salvageFrames instead, and only when there are some.
        // The line is built from a copy of the cause, so "where" keeps the cause by itself.
        case examine::State::Damaged:
            v.state = "damaged";
            v.where = words::NotRepairable(cut).text;
            v.line = v.where + "; repair leaves it as it is";
            if (cut.wholeFrames > 0) {
                v.salvage = words::SalvageCommand(file);
                v.salvageFrames = cut.wholeFrames;
                v.line += ", and " + v.salvage + " keeps the " + words::WholeFrames(cut.wholeFrames) +
                          " before the damage";
            }
            return v;
        case examine::State::BeingWritten:
            v.state = "being_written";
            v.by = words::Held(cut.holder);
            v.line = "held: " + words::ItIsHeld(cut.holder) + "; " + words::OnceEnded(cut.holder, "probe it again once");
            return v;
        // A file that the examination finds complete although the report is not consistent ends as
        // other_writer too, without a line of its own.
        case examine::State::Complete:
        case examine::State::NotOurs: break;
    }
    v.state = "other_writer";
    return v;
}

// The result is finished JSON, either null or a quoted string, so it has to be passed on with
// Json(); Text() would quote it a second time.
std::string OrNull(const std::string& text) { return text.empty() ? "null" : json::Quoted(text); }

std::string Texts(const std::vector<std::string>& texts) {
    std::vector<std::string> quoted;
    for (const std::string& text : texts) quoted.push_back(json::Quoted(text));
    return json::Array(quoted);
}

// Writes the same keys for every state, with null where a branch set nothing, so that a program
// can read them without asking which state it has. A count of 0 stays 0 and is not null.
std::string VerdictJson(const Verdict& v) {
    json::CObject o;
    o.Text("state", v.state);
    if (v.wholeFrames) o.Unsigned("whole_frames", *v.wholeFrames);
    else o.Null("whole_frames");
    o.Json("where", OrNull(v.where)).Json("by", OrNull(v.by)).Json("next", OrNull(v.next));
    // The salvage count has its own object because the outer whole_frames is null for a damaged
    // file.
    if (v.salvage.empty())
        o.Null("salvage");
    else
        o.Json("salvage", json::CObject().Unsigned("whole_frames", v.salvageFrames).Text("next", v.salvage).Text());
    return o.Json("line", OrNull(v.line)).Text();
}

// Sets side by side the frames found in the file, those its headers declare and those its indexes
// list, so that a reader can see where they disagree. "whole" comes from the verdict, and equals
// in_file for a consistent file.
std::string FramesJson(const probe::AviReport& r, const Verdict& v) {
    json::CObject declared;
    declared.Unsigned("strh", r.streamLength).Unsigned("avih", r.mainTotalFrames);
    // The header alone is enough for dmlh, while the ix00 counts below need the OpenDML layout
    // itself.
    if (r.openDml || r.openDmlHeader) declared.Unsigned("dmlh", r.grandFrames);
    else declared.Null("dmlh");
    json::CObject indexed;
    indexed.Unsigned("idx1", r.idx1Entries);
    if (r.openDml)
        indexed.Unsigned("ix00", r.stdIndexEntries)
            .Unsigned("ix00_indexes", r.superIndexEntries)
            .Unsigned("ix00_present", r.stdIndexes);
    else
        indexed.Null("ix00").Null("ix00_indexes").Null("ix00_present");
    json::CObject frames;
    frames.Unsigned("in_file", r.chunks).Json("declared", declared.Text());
    if (v.wholeFrames) frames.Unsigned("whole", *v.wholeFrames);
    else frames.Null("whole");
    return frames.Json("indexed", indexed.Text()).Text();
}

std::string ProbeJson(const std::string& file, const probe::AviReport& r, const Verdict& v) {
    json::CObject o;
    o.Number("version", kProbeVersion).Text("file", file).Unsigned("size", r.fileSize);
    // The state is a C string: making a std::string of it compares the characters, where a bare ==
    // would compare addresses. The object ends early here, since the fields below describe a video
    // that was not found.
    if (std::string(v.state) == "not_avi") return o.Flag("consistent", false).Json("verdict", VerdictJson(v)).Text();
    o.Unsigned("riffs", r.riffCount)
        .Text("layout", r.openDml ? "opendml" : "avi1")
        .Flag("opendml_header", r.openDmlHeader)
        .Text("layout_text", probe::LayoutText(r))
        .Unsigned("streams", r.streams)
        .Unsigned("video_stream", r.videoStream)
        .Json("stream_name", OrNull(r.streamName))
        .Unsigned("width", r.width)
        .Unsigned("height", r.height)
        .Flag("top_down", r.topDown)
        .Unsigned("bits", r.bitCount);
    json::CObject compression;
    compression.Unsigned("code", r.compression)
        .Json("fourcc", OrNull(probe::FourCc(r)))
        .Text("text", probe::CompressionText(r))
        .Flag("uncompressed", r.Uncompressed());
    o.Json("compression", compression.Text());
    // Sizes and ratios that do not apply are null from here on, so that a 0 is not taken for a
    // measured value.
    if (r.Uncompressed()) o.Unsigned("image_bytes", probe::ImageBytes(r));
    else o.Null("image_bytes");
    if (r.chunks > 0) o.Unsigned("smallest_frame", r.smallestFrame).Unsigned("largest_frame", r.largestFrame);
    else o.Null("smallest_frame").Null("largest_frame");
    // Both have to be set for the ratio to mean anything: rate 30000 over scale 1001 is 29.97
    // frames a second.
    if (r.scale != 0 && r.rate != 0)
        o.Json("rate", json::CObject().Unsigned("numerator", r.rate).Unsigned("denominator", r.scale).Text());
    else
        o.Null("rate");
    if (r.pixelAspect.numerator != 0)
        o.Json("pixel_aspect", json::CObject()
                                   .Unsigned("numerator", r.pixelAspect.numerator)
                                   .Unsigned("denominator", r.pixelAspect.denominator)
                                   .Text());
    else
        o.Null("pixel_aspect");
    o.Unsigned("microseconds_per_frame", r.microSecPerFrame)
        .Json("frames", FramesJson(r, v))
        .Json("software", OrNull(r.software))
        .Flag("consistent", r.Consistent())
        .Json("problems", Texts(r.problems))
        .Unsigned("problem_count", r.problemCount)
        .Json("notes", Texts(r.notes));
    return o.Json("verdict", VerdictJson(v)).Text();
}

// One file: its report, in the form asked for; whether it is consistent.
bool ProbeOne(const std::string& file, bool asJson) {
    const probe::AviReport report = probe::ProbeAvi(file);
    if (!report.readable) {
        // The status that Fail returns is not used: the false returned below is what makes the
        // whole command fail.
        Fail(words::CannotRead(file, words::ItIsUnread(report)));
        // A file that could not be read still gets its object, so the output holds one for each
        // file named. Its state, "unreadable", is set here and not by VerdictOf, which is not
        // asked.
        if (asJson)
            std::printf("%s\n", json::CObject()
                                    .Number("version", kProbeVersion)
                                    .Text("file", file)
                                    .Text("error", words::Unread(report).text)
                                    .Json("verdict", json::CObject().Text("state", "unreadable").Text())
                                    .Text()
                                    .c_str());
        return false;
    }
    const Verdict verdict = VerdictOf(file, report);
    if (asJson) {
        std::printf("%s\n", ProbeJson(file, report, verdict).c_str());
    } else {
        // The format adds no line end, here or after the report below, so Describe's text has to
        // bring its own.
        if (!report.avi) {
            // One line, of what it is: nothing of an AVI's was read from it.
            std::printf("%s: %s", Printable(file).c_str(), probe::Describe(report).c_str());
            return false;
        }
        std::printf("%s:\n%s", Printable(file).c_str(), probe::Describe(report).c_str());
        // Consistent files, cut headers and other writers' files have an empty line and end with
        // the report.
        if (!verdict.line.empty()) std::printf("  %s\n", Printable(verdict.line).c_str());
    }
    return report.Consistent();
}

}  // namespace

int Probe(const std::vector<std::string>& files, bool asJson) {
    bool consistent = true;
    // ProbeOne stands left of the && so that it runs for every file. The other way round, the
    // first inconsistent file would stop the rest from being probed.
    for (const std::string& file : files) consistent = ProbeOne(file, asJson) && consistent;
    // Pushes out what stdio still holds, as it may when stdout is a pipe or a file, before the
    // status is returned.
    std::fflush(stdout);
    return consistent ? 0 : kFailed;
}

}  // namespace tool::command
