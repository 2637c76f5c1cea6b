/*
 * Turns a request path and two request headers into a SiteAnswer, reading the file system but
 * never a file's contents. answerFor drives the rest: the path is decoded, checked by segment and
 * resolved to a real file, then a compressed sibling may take its place, and last the validator is
 * compared with what the browser holds. Both the file and its sibling pass through the same
 * containment check. Nothing is cached between calls, so a changed file shows in the next answer.
 */
#include "server/site_files.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace server {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Compares whole path components, not characters, so /srv/site-old is not inside /srv/site. The
// root itself does not count as inside, since at least one component must follow it. Both paths
// must already be canonical, or a ".." or a link could make the comparison meaningless.
bool inside(const fs::path& root, const fs::path& file) {
    const auto [rootEnd, fileAt] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    return rootEnd == root.end() && fileAt != file.end();
}

std::optional<fs::path> regularInside(const fs::path& root, const fs::path& candidate) {
    std::error_code ec;
    // canonical follows every link and fails if the file does not exist, so the check below judges
    // the final target and not the name that led there.
    const fs::path real = fs::canonical(candidate, ec);
    if (ec || !inside(root, real)) return std::nullopt;
    if (!fs::is_regular_file(real, ec) || ec) return std::nullopt;
    return real;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool sameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The list items of a header, split at commas.
template <typename Each>
void forEachItem(std::string_view header, Each&& each) {
    // An empty item between two commas is still passed on, while a trailing comma adds none.
    while (!header.empty()) {
        const size_t comma = header.find(',');
        each(trimmed(header.substr(0, comma)));
        header = comma == std::string_view::npos ? std::string_view{} : header.substr(comma + 1);
    }
}

}  // namespace

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must be present: "%4" has size 2, so at i = 0 the test 2 >= 2 refuses it,
        // while "%41" passes and gives 4 * 16 + 1 = 65, 'A'.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::optional<fs::path> resolveSitePath(const fs::path& root, std::string_view requestPath) {
    if (requestPath.empty() || requestPath.front() != '/') return std::nullopt;
    // Decoding comes before the split into segments, so "%2e%2e" is refused as ".." and "%2f"
    // separates segments like a plain slash. The first character is known to be '/', so the
    // decoded text is never empty and substr(1) is valid.
    const std::optional<std::string> decoded = percentDecoded(requestPath);
    if (!decoded) return std::nullopt;
    std::string relative = decoded->substr(1);
    // "/" becomes "index.html" and "/docs/" becomes "docs/index.html". "//" becomes "/index.html",
    // whose first segment is empty, and is refused below.
    if (relative.empty() || relative.back() == '/') relative += "index.html";
    fs::path path = root;
    std::string_view rest = relative;
    while (true) {
        const size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
        for (char c : segment)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\\') return std::nullopt;
        path /= std::string(segment);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return regularInside(root, path);
}

std::optional<fs::path> siblingInSite(const fs::path& root, const fs::path& file, std::string_view suffix) {
    fs::path sibling = file;
    // += appends to the file name without a separator, so app.js becomes app.js.br, where /= would
    // look for a file inside app.js.
    sibling += std::string(suffix);
    std::error_code ec;
    // symlink_status looks at the entry itself without following it, so a missing copy ends here.
    // A dangling link gets past this test and is refused when regularInside resolves it.
    if (!fs::exists(fs::symlink_status(sibling, ec))) return std::nullopt;
    return regularInside(root, sibling);
}

std::string_view contentType(const fs::path& file) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes = {{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/vnd.microsoft.icon"},
        {".jpg", "image/jpeg"},
        {".webp", "image/webp"},
        {".txt", "text/plain; charset=utf-8"},
        {".woff2", "font/woff2"},
        {".xml", "application/xml"},
    }};
    const std::string extension = file.extension().string();
    for (const auto& [ext, type] : kTypes)
        if (sameLetters(ext, extension)) return type;
    return "application/octet-stream";
}

bool hasContentHash(std::string_view fileName) {
    // name.HASH.ext, HASH at least 8 hexadecimal digits
    const size_t last = fileName.rfind('.');
    // A name whose only dot comes first has no room for a hash, and last - 1 would wrap round for
    // last = 0.
    if (last == std::string_view::npos || last == 0) return false;
    const size_t before = fileName.rfind('.', last - 1);
    if (before == std::string_view::npos) return false;
    // For "app.1a2b3c4d.js" the dots are at 3 and 12, so the hash is the 12 - 3 - 1 = 8 characters
    // from position 4.
    const std::string_view hash = fileName.substr(before + 1, last - before - 1);
    return hash.size() >= 8 && std::all_of(hash.begin(), hash.end(), [](char c) { return hexValue(c) >= 0; });
}

std::string_view cacheControl(const fs::path& file) {
    const std::string name = file.filename().string();
    if (hasContentHash(name) && !sameLetters(file.extension().string(), ".html"))
        return "public, max-age=31536000, immutable";
    return "no-cache";
}

bool acceptsEncoding(std::string_view header, std::string_view coding) {
    // Kept apart so that an entry naming the coding overrides '*' wherever it stands: "gzip;q=0,
    // *" refuses gzip but admits br. When neither appears, as with an empty header, the answer is
    // no.
    std::optional<bool> named, star;
    forEachItem(header, [&](std::string_view item) {
        const size_t semicolon = item.find(';');
        const std::string_view name = trimmed(item.substr(0, semicolon));
        bool allowed = true;
        if (semicolon != std::string_view::npos) {
            std::string_view parameter = trimmed(item.substr(semicolon + 1));
            if (parameter.size() >= 2 && (parameter[0] == 'q' || parameter[0] == 'Q') && parameter[1] == '=') {
                const std::string value(trimmed(parameter.substr(2)));
                char* end = nullptr;
                const double q = std::strtod(value.c_str(), &end);
                // A q that does not start with a number leaves end at the start of the value and
                // counts as a refusal.
                allowed = end != value.c_str() && q > 0;
            }
        }
        if (sameLetters(name, coding)) named = allowed;
        else if (name == "*") star = allowed;
    });
    if (named) return *named;
    return star.value_or(false);
}

std::string entityTag(uintmax_t size, int64_t modifiedNanoseconds, std::string_view coding) {
    char text[48];
    // The closing quote is left for the end so that the coding falls inside the quotes: size 1024,
    // time 255 and "gzip" give "400-ff-gzip". The cast prints a time before the clock's epoch as a
    // large hexadecimal number instead of a negative one.
    std::snprintf(text, sizeof text, "\"%jx-%llx", size, static_cast<unsigned long long>(modifiedNanoseconds));
    std::string tag = text;
    if (!coding.empty()) {
        tag += '-';
        tag += coding;
    }
    tag += '"';
    return tag;
}

bool noneMatchHits(std::string_view header, std::string_view tag) {
    bool hit = false;
    // Drops the weak mark from either side, so W/"400-ff" and "400-ff" match.
    auto opaque = [](std::string_view t) { return t.substr(0, 2) == "W/" ? t.substr(2) : t; };
    forEachItem(header, [&](std::string_view item) {
        if (item == "*" || opaque(item) == opaque(tag)) hit = true;
    });
    return hit;
}

SiteAnswer answerFor(const fs::path& root, std::string_view requestPath, std::string_view acceptEncoding,
                     std::string_view ifNoneMatch) {
    SiteAnswer answer;
    const std::optional<fs::path> file = resolveSitePath(root, requestPath);
    if (!file) return answer;
    std::optional<fs::path> sent;
    // br is tried before gzip whatever their q values, and a coding counts only if its copy
    // exists. If neither can be used, the file itself is sent and coding stays empty.
    if (acceptsEncoding(acceptEncoding, "br") && (sent = siblingInSite(root, *file, ".br"))) answer.coding = "br";
    else if (acceptsEncoding(acceptEncoding, "gzip") && (sent = siblingInSite(root, *file, ".gz"))) answer.coding = "gzip";
    else sent = file;
    std::error_code ec;
    answer.size = fs::file_size(*sent, ec);
    const auto modified = fs::last_write_time(*sent, ec);
    if (ec) return answer;
    answer.sent = *sent;
    // Built from the bytes actually sent, so the plain file and each of its copies have different
    // validators.
    answer.entityTag = entityTag(
        answer.size, std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count(), answer.coding);
    // Taken from the file asked for: in app.1a2b3c4d.js.br the part between the last two dots is
    // "js", so the copy's own name would lose the long caching and the type.
    answer.cacheControl = cacheControl(*file);
    answer.contentType = contentType(*file);
    // kind stays NotFound until this point, so each earlier return answers as not found.
    answer.kind = noneMatchHits(ifNoneMatch, answer.entityTag) ? SiteAnswer::Kind::NotModified : SiteAnswer::Kind::File;
    return answer;
}

}  // namespace server
