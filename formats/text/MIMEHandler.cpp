/*
 * Decides whether a byte source is a mail message and, if so, whether it is a saved web page, by
 * reading its header as text lines. Both open forms bind a source (a file the handler owns, or a
 * caller's source it only points to) and a line reader over it. parseMIMEHeader checks the first
 * line, then headerParser reads the header into fields_ and records headerEnd_. isEMLFileType and
 * isMHTFileType judge those stored fields afterwards, so they need parseMIMEHeader to have
 * succeeded first. The line reader, fields_ and headerEnd_ are shared state that each of these
 * calls reads or moves.
 */
#include "formats/text/MIMEHandler.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "core/ByteSource.h"
#include "core/ByteUtils.h"
#include "core/Limits.h"
#include "formats/text/LineReader.h"

namespace {

// Field names of mail, news and HTTP headers, sorted in byte order for binary search.
constexpr std::string_view kCommonHeaderFieldName[] = {
    "a-im", "accept", "accept-additions", "accept-charset", "accept-datetime", "accept-encoding",
    "accept-features", "accept-language", "accept-patch", "accept-post", "accept-ranges", "age", "allow",
    "alpn", "also-control", "alt-svc", "alt-used", "alternate-recipient", "alternates",
    "apply-to-redirect-ref", "approved", "arc-authentication-results", "arc-message-signature", "arc-seal",
    "archive", "archived-at", "article-names", "article-updates", "attachments", "authentication-control",
    "authentication-info", "authentication-results", "authorization", "auto-submitted", "autoforwarded",
    "autosubmitted", "base", "bcc", "body", "c-ext", "c-man", "c-opt", "c-pep", "c-pep-info", "cache-control",
    "caldav-timezones", "cancel-key", "cancel-lock", "cc", "cdn-loop", "close", "comments", "connection",
    "content-alternative", "content-base", "content-disposition", "content-duration", "content-encoding",
    "content-features", "content-id", "content-identifier", "content-language", "content-length",
    "content-location", "content-md5", "content-range", "content-return", "content-script-type",
    "content-style-type", "content-transfer-encoding", "content-translation-type", "content-type",
    "content-version", "control", "conversion", "conversion-with-loss", "cookie", "cookie2", "dasl", "date",
    "date-received", "dav", "default-style", "deferred-delivery", "delivered-to", "delivery-date",
    "delta-base", "depth", "derived-from", "destination", "differential-id", "digest",
    "discarded-x400-ipms-extensions", "discarded-x400-mts-extensions", "disclose-recipients",
    "disposition-notification-options", "disposition-notification-to", "distribution", "dkim-signature",
    "dl-expansion-history", "downgraded-bcc", "downgraded-cc", "downgraded-disposition-notification-to",
    "downgraded-final-recipient", "downgraded-from", "downgraded-in-reply-to", "downgraded-mail-from",
    "downgraded-message-id", "downgraded-original-recipient", "downgraded-rcpt-to", "downgraded-references",
    "downgraded-reply-to", "downgraded-resent-bcc", "downgraded-resent-cc", "downgraded-resent-from",
    "downgraded-resent-reply-to", "downgraded-resent-sender", "downgraded-resent-to", "downgraded-return-path",
    "downgraded-sender", "downgraded-to", "early-data", "encoding", "encrypted", "envelope-to", "etag",
    "expect", "expect-ct", "expires", "expiry-date", "ext", "followup-to", "forwarded", "from",
    "generate-delivery-report", "getprofile", "hobareg", "host", "http2-settings", "if", "if-match",
    "if-modified-since", "if-none-match", "if-range", "if-schedule-tag-match", "if-unmodified-since", "im",
    "importance", "in-reply-to", "include-referred-token-binding-id", "incomplete-copy", "injection-date",
    "injection-info", "keep-alive", "keywords", "label", "language", "last-modified", "latest-delivery-time",
    "lines", "link", "list-archive", "list-help", "list-id", "list-owner", "list-post", "list-subscribe",
    "list-unsubscribe", "list-unsubscribe-post", "location", "lock-token", "man", "max-forwards",
    "memento-datetime", "message-context", "message-id", "message-type", "meter", "mime-version",
    "mmhs-acp127-message-identifier", "mmhs-codress-message-indicator", "mmhs-copy-precedence",
    "mmhs-exempted-address", "mmhs-extended-authorisation-info", "mmhs-handling-instructions",
    "mmhs-message-instructions", "mmhs-message-type", "mmhs-originator-plad", "mmhs-originator-reference",
    "mmhs-other-recipients-indicator-cc", "mmhs-other-recipients-indicator-to", "mmhs-primary-precedence",
    "mmhs-subject-indicator-codes", "mt-priority", "negotiate", "newsgroups", "nntp-posting-date",
    "nntp-posting-host", "obsoletes", "opt", "optional-www-authenticate", "ordering-type", "organization",
    "origin", "original-encoded-information-types", "original-from", "original-message-id",
    "original-recipient", "original-sender", "original-subject", "originator-return-address", "overwrite",
    "p3p", "path", "pep", "pep-info", "pics-label", "position", "posting-version", "pragma", "prefer",
    "preference-applied", "prevent-nondelivery-report", "priority", "profileobject", "protocol",
    "protocol-info", "protocol-query", "protocol-request", "proxy-authenticate", "proxy-authentication-info",
    "proxy-authorization", "proxy-features", "proxy-instruction", "public", "public-key-pins",
    "public-key-pins-report-only", "range", "received", "received-spf", "redirect-ref", "references",
    "referer", "relay-version", "replay-nonce", "reply-by", "reply-to", "require-recipient-valid-since",
    "resent-bcc", "resent-cc", "resent-date", "resent-from", "resent-message-id", "resent-reply-to",
    "resent-sender", "resent-to", "retry-after", "return-path", "safe", "schedule-reply", "schedule-tag",
    "sec-token-binding", "sec-websocket-accept", "sec-websocket-extensions", "sec-websocket-key",
    "sec-websocket-protocol", "sec-websocket-version", "security-scheme", "see-also", "sender", "sensitivity",
    "sent", "server", "set-cookie", "set-cookie2", "setprofile", "slug", "soapaction", "solicitation",
    "status-uri", "strict-transport-security", "subject", "summary", "supersedes", "surrogate-capability",
    "surrogate-control", "tcn", "te", "timeout", "tls-report-domain", "tls-report-submitter", "to", "topic",
    "trailer", "transfer-encoding", "ttl", "upgrade", "urgency", "uri", "user-agent", "variant-vary", "vary",
    "vbr-info", "via", "want-digest", "warning", "www-authenticate", "x-content-type-options",
    "x-frame-options", "x400-content-identifier", "x400-content-return", "x400-content-type",
    "x400-mts-identifier", "x400-originator", "x400-received", "x400-recipients", "x400-trace", "xref",
};

// Strict less-than between neighbours means sorted with no name twice; the static_assert below
// checks this at compile time, which std::binary_search in isCommonHeaderField relies on.
constexpr bool sortedAndUnique(const std::string_view* rows, size_t n) {
    for (size_t i = 1; i < n; ++i)
        if (!(rows[i - 1] < rows[i])) return false;
    return true;
}
static_assert(std::size(kCommonHeaderFieldName) == 318, "header name table");
static_assert(sortedAndUnique(kCommonHeaderFieldName, std::size(kCommonHeaderFieldName)),
              "binary search needs the header names sorted");

// Fields named after a URL scheme come from a web address at the start of a line.
constexpr std::string_view kExcludeAttrName[] = {"http", "ftp"};

// End position reported once the last line has been read or reading failed. Being the largest
// value, it is never below size_, and headerParser's block-size check skips it.
constexpr uint64_t kNoPosition = std::numeric_limits<uint64_t>::max();

// A field name holding any space marks the line as a continuation or as prose, not a field.
bool hasSpace(const std::string& s) {
    for (char c : s)
        if (kiv::isAsciiSpace(static_cast<unsigned char>(c))) return true;
    return false;
}

std::string_view trimTrailingSpace(std::string_view s) {
    while (!s.empty() && kiv::isAsciiSpace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// One section of an RFC 2231 parameter value, as mail readers take it: a quoted value loses its
// quotes (writers quote extended values too, though the RFC does not), an extended one loses
// the charset'language' prefix where it may stand and has its %XX octets decoded (a '%' not
// followed by two hex digits stays as it is). The octets are kept whatever the charset says:
// a boundary is compared byte for byte with the delimiter line.
std::string decodeRfc2231Section(const std::string& raw, bool extended, bool withPrefix) {
    // Trailing space goes first, then everything outside the first and last double quote.
    std::string v(trimTrailingSpace(raw));
    MIMEHandler::fileNameParserFunc(v);
    if (!extended) return v;
    size_t from = 0;
    if (withPrefix) {
        // Only a full charset'language' prefix, with two apostrophes, is cut. For
        // "us-ascii'en'a%20b" the second apostrophe is at 11, so decoding starts at 12 and yields
        // "a b". With a single apostrophe, nothing is cut.
        const size_t charsetEnd = v.find('\'');
        const size_t languageEnd = charsetEnd == std::string::npos ? charsetEnd : v.find('\'', charsetEnd + 1);
        if (languageEnd != std::string::npos) from = languageEnd + 1;
    }
    std::string out;
    out.reserve(v.size() - from);
    for (size_t i = from; i < v.size(); ++i) {
        // i + 2 < size makes sure both hex digits exist, so a trailing "%4" is copied as it
        // stands.
        if (v[i] == '%' && i + 2 < v.size() && kiv::hexDigit(v[i + 1]) >= 0 && kiv::hexDigit(v[i + 2]) >= 0) {
            out += static_cast<char>(kiv::hexDigit(v[i + 1]) * 16 + kiv::hexDigit(v[i + 2]));
            i += 2;
        } else {
            out += v[i];
        }
    }
    return out;
}

// The value of parameter name written in RFC 2231 form: "name*" (one extended value), or
// sections "name*0", "name*1"... each of which may be extended ("name*0*"). Sections may stand
// in any order; they are joined from 0 up to the first number missing, as the RFC numbers them,
// so a gap or a number beyond the parameter count (which cannot be reached from 0) adds
// nothing, and numbers with leading zeros are no section. False when neither form is there.
bool rfc2231Value(const std::vector<MIMEHandler::Parameter>& params, std::string_view name, std::string& value) {
    // Slots are indexed by section number. A run that starts at 0 cannot be longer than the
    // parameter count, so that count bounds every number worth keeping.
    std::vector<const MIMEHandler::Parameter*> sections(params.size(), nullptr);
    std::vector<bool> extended(params.size(), false);
    for (const MIMEHandler::Parameter& p : params) {
        std::string_view n = trimTrailingSpace(p.name);
        // The parameter name must be the wanted name followed directly by '*'; the plain name is
        // handled by the caller. Trailing space is trimmed because parseParameter keeps it.
        if (n.size() <= name.size() || n.compare(0, name.size(), name) != 0 || n[name.size()] != '*') continue;
        n.remove_prefix(name.size() + 1);
        // The first single extended "name*" wins over any numbered sections.
        if (n.empty()) {  // name*
            value = decodeRfc2231Section(p.value, true, true);
            return true;
        }
        const bool ext = n.back() == '*';
        if (ext) n.remove_suffix(1);
        // "name**" leaves nothing and is skipped. "0" is accepted, while "01" is rejected by the
        // leading-zero rule.
        if (n.empty() || (n.size() > 1 && n[0] == '0')) continue;
        size_t number = 0;
        for (char c : n) {
            // A non-digit forces the number to the parameter count, which ends the loop. Because
            // the loop stops as soon as the number reaches that count, number * 10 stays small.
            number = c >= '0' && c <= '9' ? number * 10 + static_cast<size_t>(c - '0') : params.size();
            if (number >= params.size()) break;  // past any run from 0, and no overflow
        }
        // When a section number appears twice, the first occurrence is kept.
        if (number >= params.size() || sections[number] != nullptr) continue;
        sections[number] = &p;
        extended[number] = ext;
    }
    // Empty when there were no parameters at all.
    if (sections.empty() || sections[0] == nullptr) return false;
    value.clear();
    for (size_t i = 0; i < sections.size() && sections[i] != nullptr; ++i)
        value += decodeRfc2231Section(sections[i]->value, extended[i], i == 0);
    return true;
}

}  // namespace

MIMEHandler::MIMEHandler() = default;

MIMEHandler::~MIMEHandler() { close(); }

// The line reader is dropped before the source it was built on. After close, src_ is null and
// size_ 0, so later parses fail until a new open.
void MIMEHandler::close() {
    lines_.reset();
    owned_.reset();
    src_ = nullptr;
    size_ = 0;
}

// For an empty file, the source and reader stay bound but open returns false.
bool MIMEHandler::open(const std::string& path) {
    close();
    owned_ = std::make_unique<kiv::FileByteSource>(path);
    if (!owned_->isOpen()) {
        owned_.reset();
        return false;
    }
    src_ = owned_.get();
    size_ = src_->size();
    lines_ = std::make_unique<kiv::text::LineReader>(*src_);
    return size_ != 0;
}

// Only a pointer to src is kept, so src must outlive this handler or the next open or close.
bool MIMEHandler::open(const kiv::ByteSource& src) {
    close();
    src_ = &src;
    size_ = src.size();
    lines_ = std::make_unique<kiv::text::LineReader>(src);
    return size_ != 0;
}

bool MIMEHandler::parseMIMEHeader(const std::string& path) {
    if (!open(path)) return false;
    // Passing *src_ makes the source overload see its own source and skip reopening.
    return parseMIMEHeader(*src_);
}

bool MIMEHandler::parseMIMEHeader(const kiv::ByteSource& src) {
    // A different source rebinds everything; the same source reuses the current reader.
    if (&src != src_ && !open(src)) return false;
    if (size_ == 0) return false;
    fields_.clear();

    // The first line, up to NUL, CR or LF within the probe, must be text holding a colon.
    kiv::ByteView head = src_->head(probeSize);
    size_t n = 0;
    while (n < head.size && head.data[n] != 0 && head.data[n] != '\n' && head.data[n] != '\r') ++n;
    const std::string firstLine(reinterpret_cast<const char*>(head.data), n);
    // The first line must be mostly printable as judged by isTextLine, and it must not be the
    // sentinel line shown.
    if (firstLine == "!NOT EML FILE!" || !isTextLine(firstLine)) return false;
    if (firstLine.find(':') == std::string::npos) return false;

    unsigned long end = 0;
    // The header is always read from byte 0, whatever the reader's position was before.
    fields_ = headerParser(0, end);
    headerEnd_ = end;
    // A header with nothing after it is not a message.
    return !fields_.empty() && headerEnd_ < size_;
}

// Returns an empty name and value both at the end of input and after a failure. Callers tell the
// two apart by lineFailed_.
MIMEHandler::LineParser MIMEHandler::lineParserFunc(unsigned long& pos) {
    LineParser out;
    if (!lines_ || lines_->atEnd() || pos >= size_) return out;

    std::string line;
    switch (lines_->readLine(line, kiv::limits::kMailMaxLine)) {
        // pos advances to the reader's position after this line; the last line or the end sets
        // kNoPosition instead.
        case kiv::text::LineReader::Status::Line: pos = lines_->position(); break;
        case kiv::text::LineReader::Status::LastLine:
        case kiv::text::LineReader::Status::End: pos = kNoPosition; break;
        case kiv::text::LineReader::Status::TooLong:
        case kiv::text::LineReader::Status::Error:
            // Too long a line or a read error fails the whole header through lineFailed_.
            lineFailed_ = true;
            pos = kNoPosition;
            return out;
    }
    // A line ending in CR LF arrives with its CR, and one CR is stripped here.
    CR_EliminationFunc(line);

    size_t colon = line.find(':');
    // A line with no colon is kept whole as a value, so headerParser appends it to the field
    // before it.
    if (colon == std::string::npos) {
        out.value = std::move(line);
        return out;
    }
    std::string name = line.substr(0, colon);
    // Continuation lines and lines such as "From someone: ..." have no field name.
    if (hasSpace(name)) {
        out.value = std::move(line);
        return out;
    }
    out.name = std::move(name);
    // The value loses only its leading space. The name keeps its case here; headerParser lowers
    // it.
    out.value = whiteSpaceEliminator(line.substr(colon + 1), true);
    return out;
}

// Reads named fields from start until a blank line, the end of input or maxReadingLine - 1 lines.
// Each field is split into a value and parameters, and end is set to the position after the last
// line read. Any rejection returns an empty list.
std::vector<MIMEHandler::Attribute> MIMEHandler::headerParser(unsigned long start, unsigned long& end) {
    std::vector<Attribute> result;
    end = start;
    if (!lines_) return result;
    lines_->seek(start);
    lineFailed_ = false;

    Attribute current;
    for (int lineNo = 1; lineNo < maxReadingLine; ++lineNo) {
        LineParser line = lineParserFunc(end);
        // lineFailed_ was reset at the start of this call, so only a failure in this header is
        // seen.
        if (lineFailed_) return {};
        const bool blank = line.name.empty() && line.value.empty();
        if (line.name.empty()) {
            // Continuation text is appended with no separator. Lines that come before the first
            // named field are dropped.
            if (!current.name.empty()) current.value += line.value;
        } else {
            // A field name longer than maxFieldNameLength rejects the header, unless it contains
            // "X-" or "x-" anywhere.
            if (line.name.find("X-") == std::string::npos && line.name.find("x-") == std::string::npos &&
                line.name.size() > maxFieldNameLength)
                return {};
            if (!current.name.empty()) {
                // A field is finished only when the next named line arrives, so that its
                // continuation lines are already joined.
                attributeParserFunc(current);
                result.push_back(std::move(current));
                current.clear();
            }
            current.name = std::move(line.name);
            current.value = std::move(line.value);
            if (!isTextLine(current.name)) return {};
            current.name = kiv::asciiLowerCopy(std::move(current.name));
        }
        // Both one field's value and the bytes read since start are capped at kMailMaxHeaderBlock.
        if (current.value.size() > kiv::limits::kMailMaxHeaderBlock ||
            (end != kNoPosition && end - start > kiv::limits::kMailMaxHeaderBlock))
            return {};
        if (blank) break;  // the empty line that ends the header, or the end of the file
    }
    if (!current.name.empty()) {
        attributeParserFunc(current);
        result.push_back(std::move(current));
    }
    // Fields left with an empty value, and fields named after a URL scheme, are removed after
    // splitting. Removing them earlier would miss values emptied by the cut.
    result.erase(std::remove_if(result.begin(), result.end(),
                                [](const Attribute& a) { return a.value.empty() || isInExcludeList(a.name); }),
                 result.end());
    return result;
}

// The value is copied because field.value is overwritten by the first cut. For `text/plain;
// name="a;b"; charset=x` the quoted ';' has depth 1, so the value becomes "text/plain" with
// parameters name and charset. With no unprotected ';' after position 0, the field stays unchanged
// and gets no parameters.
void MIMEHandler::attributeParserFunc(Attribute& field) {
    const std::string value = field.value;
    // Semicolons inside quotes or comments separate nothing; mark those bytes once.
    std::vector<int> depth(value.size() + 1, 0);
    // Difference array: +1 at each range's opening byte and -1 just after its closing byte. The
    // prefix sum then gives how many ranges cover each byte. Closing bytes lie inside the value,
    // so index r.second + 1 is at most value.size().
    for (const Range& r : getRestrictRange(value)) {
        ++depth[static_cast<size_t>(r.first)];
        --depth[static_cast<size_t>(r.second) + 1];
    }
    for (size_t i = 1; i < depth.size(); ++i) depth[i] += depth[i - 1];

    bool cut = false;
    size_t pieceStart = 0;
    auto addParameter = [&](size_t from, size_t to) {
        Parameter p;
        if (parseParameter(value.substr(from, to - from), p)) field.parameters.push_back(std::move(p));
    };
    // A semicolon at position 0 never separates.
    for (size_t pos = value.find(';', 1); pos != std::string::npos; pos = value.find(';', pos + 1)) {
        if (depth[pos] > 0) continue;
        if (!cut) {
            cut = true;
            field.value = value.substr(0, pos);
        } else {
            addParameter(pieceStart, pos);
        }
        pieceStart = pos + 1;
    }
    // The piece after the last separator is added only when at least one cut was made.
    if (cut) addParameter(pieceStart, value.size());
}

// Returns inclusive byte ranges of parenthesised comments, which may nest, and of quoted strings.
// An unmatched ')' is ignored, and an unclosed '(' or '"' yields no range. Parentheses and quotes
// are tracked apart, so a quote inside a comment still opens or closes a string.
std::vector<MIMEHandler::Range> MIMEHandler::getRestrictRange(std::string value) {
    std::vector<Range> ranges;
    std::vector<uint64_t> parens;
    std::vector<uint64_t> quotes;
    for (uint64_t i = 0; i < value.size(); ++i) {
        const char c = value[static_cast<size_t>(i)];
        if (c == '(') {
            parens.push_back(i);
        } else if (c == ')' && !parens.empty()) {
            ranges.emplace_back(parens.back(), i);
            parens.pop_back();
        } else if (c == '"') {
            if (quotes.empty()) {
                quotes.push_back(i);
            } else {
                ranges.emplace_back(quotes.back(), i);
                quotes.pop_back();
            }
        }
    }
    return ranges;
}

bool MIMEHandler::parseParameter(std::string text, Parameter& out) {
    // Split at the first '=', so a value may itself contain '='. A piece with no '=' is dropped.
    size_t eq = text.find('=');
    if (eq == std::string::npos) return false;
    out.name = kiv::asciiLowerCopy(whiteSpaceEliminator(text.substr(0, eq), true));
    out.value = whiteSpaceEliminator(text.substr(eq + 1), true);
    return true;
}

// With leading set, only leading space goes. A string made only of spaces comes back unchanged,
// not empty.
std::string MIMEHandler::whiteSpaceEliminator(const std::string& text, bool leading) {
    if (!leading) return text;
    size_t i = 0;
    while (i < text.size() && kiv::isAsciiSpace(static_cast<unsigned char>(text[i]))) ++i;
    return i == text.size() ? text : text.substr(i);
}

void MIMEHandler::CR_EliminationFunc(std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
}

bool MIMEHandler::isTextLine(const std::string& text) {
    // An empty text counts as text.
    if (text.empty()) return true;
    size_t printable = 0;
    for (char c : text) printable += kiv::isAsciiPrint(static_cast<unsigned char>(c)) ? 1 : 0;
    // Single precision on purpose: a byte order mark and seven printable bytes give exactly 0.7.
    return static_cast<float>(printable) / static_cast<float>(text.size()) > thresholdText;
}

bool MIMEHandler::isInExcludeList(const std::string& name) {
    return std::find(std::begin(kExcludeAttrName), std::end(kExcludeAttrName), name) != std::end(kExcludeAttrName);
}

// Names are lower case by then, matching the table. Every name starting with "x-" counts as known.
bool MIMEHandler::isCommonHeaderField(Attribute field) {
    if (field.name.compare(0, 2, "x-") == 0) return true;
    return std::binary_search(std::begin(kCommonHeaderFieldName), std::end(kCommonHeaderFieldName),
                              std::string_view(field.name));
}

// Case-insensitive. An empty query value matches any field of that name; otherwise the query value
// must occur inside one of those fields' values.
bool MIMEHandler::isExistAttribute(Attribute query) {
    const std::string name = kiv::asciiLowerCopy(query.name);
    const std::string value = kiv::asciiLowerCopy(query.value);
    for (const Attribute& f : fields_) {
        if (f.name != name) continue;
        if (value.empty() || kiv::asciiLowerCopy(f.value).find(value) != std::string::npos) return true;
    }
    return false;
}

// Keeps what lies between the first and the last double quote, so `"ab"cd` becomes `ab`. With
// fewer than two quotes the text stays unchanged.
void MIMEHandler::fileNameParserFunc(std::string& text) {
    size_t first = text.find('"');
    size_t last = text.rfind('"');
    if (first != std::string::npos && last > first) text = text.substr(first + 1, last - first - 1);
}

// The first plain boundary parameter decides, so a quoted empty one fails without trying the RFC
// 2231 forms. On false, boundary is left as it was.
bool MIMEHandler::getSectionSeparator(const Attribute& field, std::string& boundary) {
    for (const Parameter& p : field.parameters) {
        if (p.name != "boundary") continue;
        std::string b = p.value;
        fileNameParserFunc(b);
        if (b.empty()) return false;
        boundary = std::move(b);
        return true;
    }
    // Mail programs write a boundary in RFC 2231 form too ("boundary*=us-ascii''b" or split
    // into "boundary*0", "boundary*1"), signed mail especially.
    std::string b;
    if (!rfc2231Value(field.parameters, "boundary", b) || b.empty()) return false;
    boundary = std::move(b);
    return true;
}

// Judges the fields stored by parseMIMEHeader. If several content-type fields are multipart, the
// last one's boundary is used.
bool MIMEHandler::isEMLFileType() {
    if (fields_.empty()) return false;
    size_t known = 0;
    std::string boundary;
    for (const Attribute& f : fields_) {
        if (isCommonHeaderField(f)) ++known;
        if (f.name == "content-type" && kiv::asciiLowerCopy(f.value).find("multipart") != std::string::npos &&
            !getSectionSeparator(f, boundary))
            return false;
    }
    // Single precision on purpose: 3 of 5 must reach 0.6.
    if (static_cast<float>(known) / static_cast<float>(fields_.size()) < detectThreshold) return false;
    // One known name and a blank line are common in YAML and notes ("language: python",
    // "Date: ..."); a lone field stands for a mail only as a multipart type whose first part
    // is found below.
    if (boundary.empty()) return fields_.size() >= minFieldsWithoutParts;

    // A multipart message opens its first part within a few lines after the header.
    const std::string delimiter = "--" + boundary;
    if (!lines_) return false;
    lines_->seek(headerEnd_);
    bool found = false;
    std::string line;
    // Looks at most 10 lines past the header. The scan stops at the first line that is not a
    // complete line.
    for (int i = 0; i < 10 && !lines_->atEnd(); ++i) {
        auto status = lines_->readLine(line, kiv::limits::kMailMaxLine);
        if (status == kiv::text::LineReader::Status::TooLong || status == kiv::text::LineReader::Status::Error)
            return false;
        // A delimiter on the last line opens no part (a line without a line feed has no
        // position after it, and nothing follows it either).
        if (status != kiv::text::LineReader::Status::Line || lines_->position() == size_) return false;
        CR_EliminationFunc(line);
        // Only an exact delimiter line opens a part, so the closing form "--b--" or trailing
        // spaces do not match.
        if (line == delimiter) {
            found = true;
            break;
        }
    }
    if (!found) return false;
    unsigned long partStart = lines_->position();
    unsigned long partEnd = 0;
    std::vector<Attribute> part = headerParser(partStart, partEnd);
    // headerEnd_ moves past the part's header, so another call to this method scans from there.
    headerEnd_ = partEnd;
    return part.size() >= static_cast<size_t>(lowestHeaderFieldThreshold);
}

// Reads only fields_. Any content-type containing multipart/related is enough. Otherwise, for a
// text/html type: true when From starts with the quoted phrase and there is no To, or when neither
// From nor To is present.
bool MIMEHandler::isMHTFileType() {
    if (isExistAttribute({"content-type", "multipart/related", {}})) return true;
    if (!isExistAttribute({"content-type", "text/html", {}})) return false;
    const bool hasFrom = isExistAttribute({"from", "", {}});
    const bool hasTo = isExistAttribute({"to", "", {}});
    // Browsers that save a single page as mail write a From of the form "\"Saved by ...\"".
    if (isExistAttribute({"from", "\"saved by ", {}}) && !hasTo) return true;
    return !hasFrom && !hasTo;
}
