#include "common/dbase/SiteRecords.h"

#include "common/base/Utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

constexpr uint32_t kMaxPoints = PointArray::kMaxPoints;
// The globe in globe units: longitude/180 and latitude/180.
constexpr double kMaxX = 1.0;
constexpr double kMaxY = 0.5;
// The name follows the blank and the "[" after the tag: the reader takes
// both with it and drops them.
constexpr size_t kNameLead = 2;

bool isSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

bool isHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

// The first keep characters of text, never half of a surrogate pair.
std::u16string firstCharacters(std::u16string_view text, size_t keep)
{
    if (text.size() > keep) {
        text = text.substr(0, keep);
        if (!text.empty() && isHighSurrogate(text.back()))
            text.remove_suffix(1);
    }
    return std::u16string(text);
}

// The token as ASCII for from_chars (a leading '+' dropped, as the stream
// reads it); false when it holds anything else.
bool numberText(std::u16string_view token, std::string& out)
{
    if (token.empty() || token.size() > SiteRecordReader::kMaxTokenLength)
        return false;
    if (token[0] == u'+')
        token.remove_prefix(1);
    out.clear();
    for (char16_t c : token) {
        if (c > 0x7F)
            return false;
        out += static_cast<char>(c);
    }
    return true;
}

bool onGlobe(const Vec3d& p)
{
    return std::fabs(p.x) <= kMaxX && std::fabs(p.y) <= kMaxY;
}

// A half-extent that fits the globe; NaN fails every comparison.
bool fitsGlobe(const Vec3d& size)
{
    return size.x >= 0 && size.x <= kMaxX && size.y >= 0 && size.y <= kMaxY;
}

} // namespace

// ---- the reader

SiteRecordReader::SiteRecordReader(std::string_view utf8Reply)
    : text_(fromUtf8(utf8Reply))
{
}

bool SiteRecordReader::nextRecord()
{
    return token() == u"<mwSite>";
}

std::u16string SiteRecordReader::token()
{
    if (atEnd())
        return {};
    const size_t start = offset_;
    while (offset_ < text_.size() && !isSpace(text_[offset_]))
        ++offset_;
    return std::u16string(std::u16string_view(text_).substr(start, std::min(offset_ - start, kMaxTokenLength + 1)));
}

bool SiteRecordReader::atEnd()
{
    if (stopped_)
        return true;
    while (offset_ < text_.size() && isSpace(text_[offset_]))
        ++offset_;
    return offset_ >= text_.size();
}

std::u16string SiteRecordReader::takeUntil(char16_t stop, size_t keep)
{
    if (stopped_)
        return {};
    const size_t start = offset_;
    const size_t found = text_.find(stop, start);
    const size_t end = found == std::u16string::npos ? text_.size() : found;
    offset_ = found == std::u16string::npos ? text_.size() : found + 1;
    return firstCharacters(std::u16string_view(text_).substr(start, end - start), keep);
}

void SiteRecordReader::skipCharacter()
{
    if (!stopped_ && offset_ < text_.size())
        ++offset_;
}

std::u16string SiteRecordReader::restOfLine(size_t keep)
{
    // One character more than kept, so that a CR ending a line of keep
    // characters can go.
    std::u16string line = takeUntil(u'\n', keep + 1);
    if (!line.empty() && line.back() == u'\r')
        line.pop_back();
    return firstCharacters(line, keep);
}

double SiteRecordReader::number()
{
    const std::u16string word = token();
    std::string ascii;
    double value = 0.0;
    if (numberText(word, ascii)) {
        const char* end = ascii.data() + ascii.size();
        const auto [last, error] = std::from_chars(ascii.data(), end, value);
        if (last == end && error == std::errc())
            return value;
        if (last == end && error == std::errc::result_out_of_range)
            return std::numeric_limits<double>::quiet_NaN();
    }
    stop(word);
    return 0.0;
}

int32_t SiteRecordReader::integer()
{
    const std::u16string word = token();
    std::string ascii;
    int32_t value = 0;
    if (numberText(word, ascii)) {
        const char* end = ascii.data() + ascii.size();
        const auto [last, error] = std::from_chars(ascii.data(), end, value);
        if (last == end && error == std::errc())
            return value;
    }
    stop(word);
    return 0;
}

void SiteRecordReader::stop(std::u16string_view word)
{
    if (stopped_)
        return;
    message(word.empty() ? u"site records: the reply ends inside a record" : u"site records: not a number: ", word);
    stopped_ = true;
}

// ---- one record

namespace {

// The outline points of one record as they are read. The announcements only
// size the array ahead: a record may give fewer points or more.
struct Outline {
    std::vector<Vec3d> points;
    uint32_t announced = 0; // kMaxPoints + 1 once the record announced more than a site holds
    bool tooMany = false;
};

// ":n": n, or -1 when what follows the colon is no decimal count.
int64_t announcedCount(std::u16string_view word)
{
    word.remove_prefix(1);
    if (word.empty())
        return -1;
    uint64_t n = 0;
    for (char16_t c : word) {
        if (c < u'0' || c > u'9')
            return -1;
        n = std::min<uint64_t>(n * 10 + (c - u'0'), kMaxPoints + 1);
    }
    return static_cast<int64_t>(n);
}

// "[pt]" [":n"] "{" x y "}"
void readPoint(SiteRecordReader& in, Outline& outline)
{
    std::u16string word = in.token();
    if (!word.empty() && word[0] == u':') {
        const int64_t n = announcedCount(word);
        if (n < 0) {
            in.message(u"site records: not a point count: ", word);
        } else {
            outline.announced = static_cast<uint32_t>(std::min<int64_t>(outline.announced + n, kMaxPoints + 1));
            outline.tooMany = outline.tooMany || outline.announced > kMaxPoints;
            if (!outline.tooMany)
                outline.points.reserve(outline.announced);
        }
        word = in.token();
    }
    if (word.empty() || word[0] != u'{')
        return;
    const double x = in.number();
    const double y = in.number();
    if (in.stopped())
        return;
    if (outline.points.size() >= outline.announced)
        in.message(u"reallocing vertices by 1");
    if (outline.points.size() >= kMaxPoints)
        outline.tooMany = true;
    else if (!outline.tooMany)
        outline.points.push_back({ x, y, 0 });
    word = in.token();
    if (word.empty() || word[0] != u'}')
        in.message(u"missing close bracked on pt");
}

// "{" x y "}": the braces are taken as they come.
void readPair(SiteRecordReader& in, Vec3d& out)
{
    in.token();
    out.x = in.number();
    out.y = in.number();
    in.token();
}

void replaceText(RefString& field, const std::u16string& text)
{
    // A RefString block starts with two references: give both back, or the
    // old text of a repeated key stays allocated.
    while (!field.isNull())
        field.release();
    field.assign(text.c_str());
}

} // namespace

int mwSite::readFrom(SiteRecordReader& in)
{
    int32_t minLevel = 1;
    pos.set(0, 0, 0);
    Outline outline;

    const std::u16string lead = in.takeUntil(u']', SiteRecordReader::kMaxNameLength + kNameLead);
    name = lead.size() > kNameLead ? lead.substr(kNameLead) : std::u16string();
    in.skipCharacter();

    for (std::u16string key = in.token(); !key.empty() && key[0] != u'}'; key = in.token()) {
        if (key == u"[minLevel]") {
            minLevel = in.integer();
        } else if (key == u"[maxLevel]") {
            in.integer();
        } else if (key == u"[color]") {
            in.token();
            for (int i = 0; i < 3; ++i)
                in.number();
            in.token();
        } else if (key == u"[pos]") {
            readPair(in, pos);
        } else if (key == u"[size]") {
            readPair(in, size);
        } else if (key == u"[style]") {
            style = in.integer();
        } else if (key == u"[texId]") {
            texId = in.integer();
        } else if (key == u"[mode]") {
            mode = static_cast<uint32_t>(in.integer());
        } else if (key == u"[pt]") {
            readPoint(in, outline);
        } else {
            RefString* field = key == u"[phone]" ? &phone
                : key == u"[address]"            ? &address
                : key == u"[url1]"               ? &url1
                : key == u"[url2]"               ? &url2
                : key == u"[url3]"               ? &url3
                                                 : nullptr;
            if (field != nullptr)
                replaceText(*field, in.restOfLine(SiteRecordReader::kMaxTextLength));
        }
    }

    const auto refuse = [&in, this](std::u16string_view why) {
        in.message(why, name);
        return kSiteRecordRefused;
    };
    if (outline.tooMany)
        return refuse(u"site records: more than 65535 points: ");
    if (!outline.points.empty()) {
        // The points read give the box; an announced point never read is
        // no point of the site.
        Vec3d lowest { 1, 1, 1 }, highest { -1, -1, -1 };
        for (const Vec3d& p : outline.points) {
            if (!onGlobe(p))
                return refuse(u"site records: a point off the globe: ");
            lowest.set(std::min(lowest.x, p.x), std::min(lowest.y, p.y), std::min(lowest.z, p.z));
            highest.set(std::max(highest.x, p.x), std::max(highest.y, p.y), std::max(highest.z, p.z));
        }
        size.set((highest.x - lowest.x) / 2, (highest.y - lowest.y) / 2, (highest.z - lowest.z) / 2);
        pos.set((highest.x + lowest.x) / 2, (highest.y + lowest.y) / 2, (highest.z + lowest.z) / 2);
        const auto count = static_cast<uint16_t>(outline.points.size());
        if (setNumPt(count, kVertexTexture, nullptr) != count)
            return refuse(u"site records: no room for the points of ");
        std::copy(outline.points.begin(), outline.points.end(), localPt.points);
    } else {
        if (!onGlobe(pos) || !fitsGlobe(size))
            return refuse(u"site records: a position or size off the globe: ");
        // The square of the size around the position, in triangle-strip order.
        const Vec3d corners[4] = { { pos.x - size.x, pos.y - size.y, 0 }, { pos.x - size.x, pos.y + size.y, 0 },
            { pos.x + size.x, pos.y - size.y, 0 }, { pos.x + size.x, pos.y + size.y, 0 } };
        if (setNumPt(4, kVertexTexture, nullptr) != 4)
            return refuse(u"site records: no room for the points of ");
        std::copy(std::begin(corners), std::end(corners), localPt.points);
    }
    return std::clamp(minLevel, 0, kMaxSiteLevel);
}

std::vector<SiteRecord> readSiteRecords(std::string_view utf8Reply)
{
    SiteRecordReader in(utf8Reply);
    std::vector<SiteRecord> records;
    while (in.nextRecord()) {
        auto site = std::make_unique<mwSite>();
        const int level = site->readFrom(in);
        if (level != kSiteRecordRefused)
            records.push_back({ std::move(site), level });
    }
    return records;
}
