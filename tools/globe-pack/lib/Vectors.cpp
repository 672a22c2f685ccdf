/*
 * Reads lines and markers from text, joins line segments into longer chains, and runs the GMT
 * program to capture its output. Both parsers walk the text through forEachLine, fields and
 * number, and skip lines they cannot use instead of failing. stitchSegments relies on what
 * parseMultisegment ensures: segments that are not empty, with closed already set. runGmt collects
 * the child's output in a file and loads it with readTextFile.
 */
#include "Vectors.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace globepack {

namespace {

// Carriage returns count as blanks, so text with CRLF line ends parses the same.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// A number, whatever the locale; nothing unless the whole token is one.
std::optional<double> number(std::string_view token)
{
    if (!token.empty() && token.front() == '+')
        token.remove_prefix(1); // from_chars takes no plus sign
    double value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    // A token such as 12abc stops from_chars early, leaves end short of the token's end and is
    // refused.
    if (token.empty() || error != std::errc() || end != token.data() + token.size())
        return std::nullopt;
    return value;
}

// Splits at spaces and tabs.
std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            out.push_back(line.substr(start, i - start));
    }
    return out;
}

// Visits empty lines too, as well as a last line without a newline; a newline at the very end does
// not produce an extra empty line.
template <typename Visit> void forEachLine(std::string_view text, Visit visit)
{
    while (!text.empty()) {
        const size_t end = text.find('\n');
        visit(trim(text.substr(0, end)));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
}

} // namespace

// Expects longitude, then latitude, and ignores further columns. A line that does not parse is
// skipped without breaking the current line, so its neighbours are joined directly; only a line
// starting with > begins a new one.
std::vector<GeoLine> parseMultisegment(std::string_view text)
{
    std::vector<GeoLine> lines;
    bool open = false;
    forEachLine(text, [&](std::string_view line) {
        if (line.starts_with(">")) {
            lines.emplace_back();
            open = true;
            return;
        }
        const auto parts = fields(line);
        if (parts.size() < 2)
            return;
        const auto lon = number(parts[0]), lat = number(parts[1]);
        // The ranges are tested in negated form because NaN, which from_chars accepts, fails every
        // comparison and is refused this way.
        if (!lon || !lat || !(*lat >= -90 && *lat <= 90) || !(*lon >= -360 && *lon <= 360))
            return;
        // Points that come before the first > open a line of their own.
        if (!open) {
            lines.emplace_back();
            open = true;
        }
        lines.back().points.push_back({ *lon, *lat });
    });
    // Runs after parsing, since a header may be followed by too few points. It also guarantees
    // that front and back exist for the test below and for stitchSegments.
    std::erase_if(lines, [](const GeoLine& line) { return line.points.size() < 2; });
    for (GeoLine& line : lines)
        line.closed = line.points.size() > 2 && line.points.front() == line.points.back();
    return lines;
}

// Joins open segments where one's last point exactly equals another's first; none is reversed, so
// A-B and C-B stay apart. From A-B, C-D, B-C only A is a start that nothing leads into, and
// following it gives A B C D. Chains come first in the result, then rings and segments that were
// already closed.
std::vector<GeoLine> stitchSegments(std::vector<GeoLine> segments)
{
    auto key = [](const GeoPoint& p) { return std::make_pair(p.longitude, p.latitude); };
    std::multimap<std::pair<double, double>, size_t> byStart;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (!segments[i].closed)
            byStart.emplace(key(segments[i].points.front()), i);
    }
    std::vector<bool> used(segments.size(), false);
    std::vector<GeoLine> out;
    // Start chains at segments nothing leads into, then take what is left
    // (rings, whose every segment has a predecessor).
    std::map<std::pair<double, double>, int> ends;
    for (const GeoLine& s : segments) {
        if (!s.closed)
            ++ends[key(s.points.back())];
    }
    auto follow = [&](size_t first) {
        GeoLine chain = segments[first];
        used[first] = true;
        for (;;) {
            // A closed chain stops here, which ends a ring at its first return and passes closed
            // input through unchanged.
            if (chain.points.front() == chain.points.back() && chain.points.size() > 2)
                break;
            auto range = byStart.equal_range(key(chain.points.back()));
            size_t next = segments.size();
            // Where several segments start at the same point, the unused one that came first in
            // the input wins. Each one taken is marked used, so the loop must end.
            for (auto it = range.first; it != range.second; ++it) {
                if (!used[it->second]) {
                    next = it->second;
                    break;
                }
            }
            if (next == segments.size())
                break;
            used[next] = true;
            // Skips the next segment's first point, which the chain already has as its last.
            chain.points.insert(chain.points.end(), segments[next].points.begin() + 1, segments[next].points.end());
        }
        chain.closed = chain.points.size() > 2 && chain.points.front() == chain.points.back();
        out.push_back(std::move(chain));
    };
    for (size_t i = 0; i < segments.size(); ++i) {
        if (!used[i] && !segments[i].closed && ends.find(key(segments[i].points.front())) == ends.end())
            follow(i);
    }
    // A-B, B-C, C-A has no free start, so the first loop leaves it alone; following A-B here gives
    // the closed ring A B C A.
    for (size_t i = 0; i < segments.size(); ++i) {
        if (!used[i])
            follow(i);
    }
    return out;
}

std::optional<std::string> runGmt(const std::string& gmt, const std::vector<std::string>& arguments)
{
    // GMT writes its history and temporary files into the working folder's
    // gmt.* and a session folder: give it a private folder of its own.
    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/globe-pack-XXXXXX";
    // mkdtemp replaces the XXXXXX inside the string's own buffer, so folder holds the real name
    // from here on.
    if (!mkdtemp(folder.data()))
        return std::nullopt;
    const std::string output = folder + "/out.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child performs these actions in order. Opening the output before changing folder lets a
    // relative TMPDIR still resolve.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // argv points into these strings, so storage has to be complete before the pointers are taken
    // and must outlive the spawn.
    std::vector<std::string> storage { gmt };
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, gmt.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    std::optional<std::string> text;
    if (spawned == 0) {
        int status = 0;
        // A signal can interrupt the wait, which is then repeated; otherwise the output might be
        // read before the child has finished.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) { }
        // A failed exit or death by signal yields nothing, even if some output was written. The
        // file has to be read before the clean-up below deletes it.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            text = readTextFile(output);
    }
    // Remove what GMT left in the folder (it keeps a history file there).
    const std::string leftovers[] = { output, folder + "/gmt.history", folder + "/gmt.conf" };
    // Not every file need exist, so failures are ignored; rmdir then succeeds only if nothing else
    // was left in the folder.
    for (const std::string& file : leftovers)
        unlink(file.c_str());
    if (rmdir(folder.c_str()) != 0)
        std::fprintf(stderr, "globe-pack: left the folder %s behind\n", folder.c_str());
    return text;
}

std::vector<Marker> parseMarkers(std::string_view text)
{
    std::vector<Marker> markers;
    forEachLine(text, [&](std::string_view line) {
        if (line.empty() || line.front() == '#')
            return;
        const size_t open = line.find('"');
        // Without an opening quote, close becomes npos as well, so one test covers both missing
        // quotes.
        const size_t close = open == std::string_view::npos ? open : line.find('"', open + 1);
        if (close == std::string_view::npos)
            return;
        const auto parts = fields(line.substr(0, open));
        if (parts.size() != 2)
            return;
        const auto lat = number(parts[0]), lon = number(parts[1]);
        if (!lat || !lon || !(*lat >= -90 && *lat <= 90) || !(*lon >= -180 && *lon <= 180))
            return;
        std::string_view name = line.substr(open + 1, close - open - 1);
        // The name ends at the first percent sign, or runs to the closing quote if there is none;
        // blanks left at either end are trimmed.
        name = trim(name.substr(0, name.find('%')));
        if (name.empty())
            return;
        markers.push_back({ std::string(name), { *lon, *lat } });
    });
    return markers;
}

std::optional<std::string> readTextFile(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return std::nullopt;
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    // fread returns 0 both at the end and on an error, so the error flag decides, and it must be
    // read before fclose. An empty file gives an empty string, not nothing.
    const bool ok = !std::ferror(file);
    std::fclose(file);
    if (!ok)
        return std::nullopt;
    return text;
}

} // namespace globepack
