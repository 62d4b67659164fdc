/*
 * Turns the per-frame checks of a verify run into its answer: the pass flag, the line, the notes,
 * the frames to render again and the JSON. Conclude first decides what each saved list hashes,
 * then sorts the checks into runs by kind, and builds the texts from those two results. The order
 * matters: sorting rewrites the kind of frames that match a stored-rows list, and the decision
 * before it counts those kinds. Two shorter answers serve a video whose structure fails and one
 * that is only listed. Nothing is read or printed here; the caller does both.
 */
#include "tools/commands/VerifyVerdict.h"

#include "tools/text/Json.h"
#include "tools/words/Words.h"

namespace tool::command {

namespace {

constexpr int kVerifyVersion = 1;  // of the JSON's fields; README: "verify --json"

// bgr24 is the byte order of the packed frames, which CompareImage reads as blue, green, red, so
// hashes from this command can be compared with theirs.
constexpr const char* kPixelsCommand = "ffmpeg -i VIDEO -f framemd5 -pix_fmt bgr24";
constexpr const char* kStoredCommand = "ffmpeg -i VIDEO -c copy -f framemd5";

// What a saved list hashes.
enum class Form { Pixels, StoredRows, Neither };

const char* FormName(Form form) {
    // These words go into the JSON as each list's "form", so a change here reaches whatever parses
    // it.
    return form == Form::Pixels ? "pixels" : form == Form::StoredRows ? "stored rows" : "neither";
}

// A list's form, from the sizes of its frames where they tell the two
// apart, else from what its frames match.
std::vector<Form> FormsOf(const VideoFacts& video, const std::vector<FrameCheck>& checks, const Expected& expected) {
    std::vector<Form> forms;
    for (std::size_t n = 0; n < expected.lists.size(); ++n) {
        // A frame adds to pixels or to stored, not to both: the verifier looks for a stored match
        // only once the pixel hash has differed.
        std::size_t pixels = 0, stored = 0, compared = 0, packedSized = 0, storedSized = 0;
        for (std::size_t k = 0; k < expected.hashes.size(); ++k) {
            if (expected.listOf[k] != n) continue;
            packedSized += expected.hashes[k].size == video.packedBytes;
            storedSized += expected.hashes[k].size == video.storedBytes;
            // Lines past the video's end have no frame to match, but their sizes have already been
            // counted, so they still help to tell the form.
            if (k >= checks.size() || k >= video.frames) continue;
            ++compared;
            pixels += checks[k].kind == FrameCheck::Same;
            stored += checks[k].storedMatch;
        }
        const std::size_t lines = expected.lists[n].hashes.size();
        Form form = Form::Pixels;
        // No line has either size, so the list was made from frames of other dimensions or in
        // another pixel format.
        if (lines > 0 && packedSized == 0 && storedSized == 0) {
            form = Form::Neither;
        } else if (video.packedBytes != video.storedBytes) {
            // Rows padded to four bytes make the sizes differ: at 5x2 in 24 bits, 30 bytes packed
            // and 32 stored. The more frequent size wins, and a tie goes to pixels.
            form = storedSized > packedSized ? Form::StoredRows : Form::Pixels;
        } else if (stored > pixels || (compared > 0 && pixels == 0 && expected.lists[n].extradata)) {
            // With the extradata header and no pixel match this form is taken even if no stored
            // row matched either; those frames then stay as differing.
            form = Form::StoredRows;  // sizes alike: what the frames match, or -c copy's header, tells
        } else if (compared > 0 && pixels == 0 && stored == 0) {
            // Needs at least one compared frame: a list that lies wholly past the video's end
            // keeps the default, pixels, and its frames are reported as missing.
            form = Form::Neither;
        }
        forms.push_back(form);
    }
    return forms;
}

// The frames of each kind, the frames of a stored-rows list counted by their stored bytes.
struct Found {
    // The first four hold failures; padding and otherIds only feed the notes, and a frame in them
    // may also be in one of the others or have passed.
    CFrameSpans differ, missing, extra, unreadable, padding, otherIds;
    std::optional<std::size_t> firstDiffer, firstUnreadable;
    std::uint32_t ownId = 0;
    std::size_t failed = 0;
};

// Changes checks in place, so it must run after FormsOf, which would otherwise count the frames
// turned to Same here as pixel matches. forms is indexed only for hash lists; with images it is
// empty.
Found Sort(std::vector<FrameCheck>& checks, const Expected& expected, const std::vector<Form>& forms,
           const VideoFacts& video) {
    Found f;
    // The first frame's chunk id stands for the file's own, and later frames are measured against
    // it.
    if (video.frames > 0 && !checks.empty()) f.ownId = checks.front().facts.chunkId;
    for (std::size_t k = 0; k < checks.size(); ++k) {
        FrameCheck& check = checks[k];
        if (expected.byHashes && k < expected.hashes.size() && check.kind == FrameCheck::Differs &&
            forms[expected.listOf[k]] == Form::StoredRows && check.storedMatch)
            check.kind = FrameCheck::Same;
        // A missing frame was not read and its facts were not filled in, so only frames that the
        // video has are looked at.
        if (k < video.frames) {
            if (check.facts.paddingNotZero) f.padding.Add(k);
            if (check.facts.chunkId != f.ownId) f.otherIds.Add(k);
        }
        switch (check.kind) {
            // continue goes on to the next frame and so skips the count of failures below; the
            // other kinds break out of the switch and reach it.
            case FrameCheck::Same: continue;
            case FrameCheck::Differs:
                f.differ.Add(k);
                if (!f.firstDiffer) f.firstDiffer = k;
                break;
            case FrameCheck::Missing: f.missing.Add(k); break;
            case FrameCheck::Extra: f.extra.Add(k); break;
            case FrameCheck::Unreadable:
                f.unreadable.Add(k);
                if (!f.firstUnreadable) f.firstUnreadable = k;
                break;
        }
        ++f.failed;
    }
    return f;
}

// "frame 20" or "frames 5-7, 20", and the verb after it in its number.
std::string Named(const CFrameSpans& frames, const char* one, const char* more) {
    return words::Noun(frames.Count(), "frame") + " " + frames.Text() + " " + (frames.Count() == 1 ? one : more);
}

// "(a.ppm)" or "(a.ppm to b.ppm)": the images of a run of missing frames.
std::string ImagesOf(const CFrameSpans& frames, const Expected& expected) {
    if (!expected.byImages || frames.Empty()) return {};
    // Missing frames are those from the video's end on, so they form one run and its two ends
    // describe it whole.
    const FrameSpan& all = {frames.First(), frames.Spans().back().last};
    if (all.first == all.last) return " (" + expected.images[all.first] + ")";
    return " (" + expected.images[all.first] + " to " + expected.images[all.last] + ")";
}

// "frame 2 differs from f2.png at pixel 4,0", "frames 1-2 differ, the first from f2.png at pixel 0,0".
std::string DifferPart(const CFrameSpans& differ, const FrameCheck& first, const std::string& image) {
    const bool one = differ.Count() == 1;
    const std::string frames = Named(differ, "differs", "differ");
    // Without a pixel the image had another size than the video, and detail already names the
    // file: "frame 3 differs: a.ppm is 8x8, the video 16x8".
    if (first.atPixel)
        return frames + (one ? " from " : ", the first from ") + image + " at pixel " + std::to_string(first.x) +
               "," + std::to_string(first.y);
    return frames + (one ? ": " : ", the first as ") + first.detail;
}

// The parts of a FAIL line, in the order of the kinds.
std::vector<std::string> FailureParts(const Found& f, const std::vector<FrameCheck>& checks, const Expected& expected,
                                      const std::vector<Form>& forms) {
    std::vector<std::string> parts;
    if (!f.differ.Empty()) {
        // Only a comparison with images records a pixel or a detail; a differing hash tells no
        // more than the frame's number.
        parts.push_back(expected.byImages
                            ? DifferPart(f.differ, checks[*f.firstDiffer], expected.images[*f.firstDiffer])
                            : Named(f.differ, "differs", "differ"));
    }
    if (!f.unreadable.Empty())
        parts.push_back("the " + words::Noun(f.unreadable.Count(), "image") + " of " +
                        words::Noun(f.unreadable.Count(), "frame") + " " + f.unreadable.Text() + " cannot be read (" +
                        checks[*f.firstUnreadable].detail + ")");
    if (!f.missing.Empty()) parts.push_back(Named(f.missing, "is missing", "are missing") + ImagesOf(f.missing, expected));
    if (!f.extra.Empty()) parts.push_back(Named(f.extra, "is extra", "are extra"));
    // Said of each such list on any FAIL, even if its own frames all matched, so that the reader
    // knows what was compared.
    for (std::size_t n = 0; n < forms.size(); ++n) {
        const std::string& list = expected.lists[n].path;
        if (forms[n] == Form::StoredRows)
            parts.push_back(list + " hashes the frames' stored rows, as " + kStoredCommand + " writes, and was "
                            "checked so");
        if (forms[n] == Form::Neither)
            parts.push_back("no frame matches " + list + " as pixels or as stored rows: verify reads the lists that " +
                            kPixelsCommand + " writes (pixels) and those of " + kStoredCommand + " (stored rows)");
    }
    return parts;
}

// What a PASS against lists compared.
std::string Compared(const Expected& expected, const std::vector<Form>& forms) {
    std::string stored;
    std::size_t storedLists = 0;
    for (std::size_t n = 0; n < forms.size(); ++n)
        if (forms[n] == Form::StoredRows) stored += (storedLists++ == 0 ? "" : ", ") + expected.lists[n].path;
    const std::string pixels = "their pixels, as ffmpeg's decoded framemd5 hashes them";
    const std::string rows = "their stored rows, as ffmpeg's framemd5 with -c copy hashes them";
    if (storedLists == 0) return pixels;
    // Reached with at least one stored-rows list. If only some are, the return below gives the
    // pixels first and names the stored-rows lists in brackets.
    if (storedLists == forms.size()) return rows + ", not their pixels";
    return pixels + " (" + stored + ": " + rows + ")";
}

std::vector<std::string> Notes(const Found& f) {
    std::vector<std::string> notes;
    if (!f.padding.Empty())
        notes.push_back(Named(f.padding, "has", "have") + " row padding that is not zero, which pixels do not show");
    if (!f.otherIds.Empty()) {
        // The id's lowest byte is its first character: 0x62643030 gives 0x30, 0x30, 0x64, 0x62,
        // which reads "00db". The closing 0 ends the string.
        const char own[5] = {static_cast<char>(f.ownId), static_cast<char>(f.ownId >> 8),
                             static_cast<char>(f.ownId >> 16), static_cast<char>(f.ownId >> 24), 0};
        notes.push_back(Named(f.otherIds, "is", "are") + " stored under another chunk id than the file's own (" +
                        own + "), which pixels do not show");
    }
    return notes;
}

std::string NotesJson(const Found& f) {
    return json::CObject().Json("padding_not_zero", f.padding.Json()).Json("other_chunk_id", f.otherIds.Json()).Text();
}

std::string FirstDifferenceJson(const Found& f, const std::vector<FrameCheck>& checks, const Expected& expected) {
    // The text is put into the JSON unquoted, so this is the JSON value null and not a string.
    if (!expected.byImages || !f.firstDiffer) return "null";
    const FrameCheck& check = checks[*f.firstDiffer];
    json::CObject o;
    o.Unsigned("frame", *f.firstDiffer).Text("image", expected.images[*f.firstDiffer]);
    // x and y are present either way, as numbers or as null; "cause" is there only when no pixel
    // could be named.
    if (check.atPixel) o.Unsigned("x", check.x).Unsigned("y", check.y);
    else o.Null("x").Null("y").Text("cause", check.detail);
    return o.Text();
}

std::string ListsJson(const Expected& expected, const std::vector<Form>& forms) {
    std::vector<std::string> lists;
    for (std::size_t n = 0; n < forms.size(); ++n)
        lists.push_back(json::CObject()
                            .Text("file", expected.lists[n].path)
                            .Text("form", FormName(forms[n]))
                            .Unsigned("frames", expected.lists[n].hashes.size())
                            .Flag("header", expected.lists[n].header)
                            .Text());
    return json::Array(lists);
}

std::string RerenderJson(const CFrameSpans& again, std::size_t perTask) {
    json::CObject o;
    o.Json("frames", again.Json());
    // Without a task size both keys stay, as null, so the object has the same fields in each case.
    if (perTask > 0) o.Unsigned("frames_per_task", perTask).Text("tasks", again.Tasks(perTask));
    else o.Null("frames_per_task").Null("tasks");
    return o.Text();
}

}  // namespace

VerifyAnswer Conclude(const VideoFacts& video, std::vector<FrameCheck>& checks, const Expected& expected,
                      std::size_t perTask) {
    const std::vector<Form> forms = FormsOf(video, checks, expected);
    const Found f = Sort(checks, expected, forms, video);
    VerifyAnswer a;
    a.pass = f.failed == 0;
    // The larger of the video's and the expected count: 10 frames against a list of 12 lines, all
    // else matching, gives "2 of 12 frames".
    const std::string n = std::to_string(checks.size());
    if (a.pass && expected.byImages) a.line = "PASS: " + video.name + " holds its " + n + " images, pixel for pixel";
    if (a.pass && !expected.byImages)
        a.line = "PASS: " + video.name + " holds the " + n + " frames of its list, hash for hash: " +
                 Compared(expected, forms);
    if (!a.pass) {
        a.line = "FAIL: " + video.name + " differs from " + (expected.byImages ? "its images" : "its list") + " in " +
                 std::to_string(f.failed) + " of " + n + " frames: ";
        const std::vector<std::string> parts = FailureParts(f, checks, expected, forms);
        for (std::size_t k = 0; k < parts.size(); ++k) a.line += (k == 0 ? "" : "; ") + parts[k];
    }
    // Taken on a pass as well: padding and chunk ids are told but do not change the result.
    a.notes = Notes(f);
    // Extra frames have nothing expected to render, and an unreadable image says nothing against
    // the video's frame, so neither is rendered again.
    CFrameSpans again = f.differ;
    again.Merge(f.missing);
    if (perTask > 0) a.tasks = again.Tasks(perTask);
    std::string compared = "images";
    if (!expected.byImages) {
        compared = "pixels";
        // One stored-rows list is enough to set the word, whatever follows it; the form of each
        // list stands under "lists".
        for (const Form form : forms) compared = form == Form::StoredRows ? "stored rows" : compared;
    }
    a.json = json::CObject()
                 .Number("version", kVerifyVersion)
                 .Text("video", video.name)
                 .Text("result", a.pass ? "pass" : "fail")
                 .Text("compared", compared)
                 .Unsigned("frames_checked", checks.size())
                 .Unsigned("frames_in_video", video.frames)
                 .Unsigned("frames_expected", expected.Count(video.frames))
                 .Json("differ", f.differ.Json())
                 .Json("missing", f.missing.Json())
                 .Json("extra", f.extra.Json())
                 .Json("unreadable", f.unreadable.Json())
                 .Json("first_difference", FirstDifferenceJson(f, checks, expected))
                 .Json("lists", ListsJson(expected, forms))
                 .Json("rerender", RerenderJson(again, perTask))
                 .Json("notes", NotesJson(f))
                 .Text("line", a.line)
                 .Text();
    return a;
}

// Made before any frame is read, so the JSON has no frame counts. pass is left at its default, and
// the caller takes its exit status from it.
VerifyAnswer Inconsistent(const std::string& video, const std::string& problem) {
    VerifyAnswer a;
    a.line = "FAIL: " + video + " is not a consistent AVI: " + problem;
    a.json = json::CObject()
                 .Number("version", kVerifyVersion)
                 .Text("video", video)
                 .Text("result", "fail")
                 .Text("compared", "structure")
                 .Text("inconsistent", problem)
                 .Text("line", a.line)
                 .Text();
    return a;
}

// Passes without a comparison: the caller gets here only after the structure was found consistent
// and each frame was read and hashed.
VerifyAnswer Listed(const VideoFacts& video) {
    VerifyAnswer a;
    a.pass = true;
    a.line = "verified " + video.name + ": consistent, " + std::to_string(video.frames) + " frames hashed";
    a.json = json::CObject()
                 .Number("version", kVerifyVersion)
                 .Text("video", video.name)
                 .Text("result", "pass")
                 .Text("compared", "structure")
                 .Unsigned("frames_checked", video.frames)
                 .Unsigned("frames_in_video", video.frames)
                 .Text("line", a.line)
                 .Text();
    return a;
}

}  // namespace tool::command
