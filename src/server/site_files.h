#pragma once
// The page's files as the server hands them out: which file a request names
// (never one outside the site, whatever the path's dots, encodings or
// symbolic links), its type, how long a browser may keep it, its validator,
// and whether a precompressed copy may be sent instead.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace server {

namespace fs = std::filesystem;

// What a request for a path gets: the file to send (a precompressed copy
// where the request's Accept-Encoding takes one), 304 when its If-None-Match
// still names it, or nothing.
struct SiteAnswer {
    enum class Kind { File, NotModified, NotFound };
    Kind kind = Kind::NotFound;
    fs::path sent;                  // the bytes to send
    uintmax_t size = 0;
    std::string entityTag;
    std::string_view cacheControl;
    std::string_view contentType;   // of the file named, not of its copy
    std::string_view coding;        // "br", "gzip", or "" for the file itself
};
SiteAnswer answerFor(const fs::path& root, std::string_view requestPath, std::string_view acceptEncoding,
                     std::string_view ifNoneMatch);

// The regular file under root (itself canonical) that a request path names:
// percent-decoded once; no "." or ".." segment, empty segment, backslash or
// control byte; a path ending in '/' names its index.html; the file, with
// its links followed, still inside root. Nothing when any of it fails.
std::optional<fs::path> resolveSitePath(const fs::path& root, std::string_view requestPath);
// The same rule for a file beside one already resolved (name.gz, name.br).
std::optional<fs::path> siblingInSite(const fs::path& root, const fs::path& file, std::string_view suffix);

// Percent-decoding of a path; nothing for a bad escape.
std::optional<std::string> percentDecoded(std::string_view text);

std::string_view contentType(const fs::path& file);
// "no-cache" (revalidated each time: a new build replaces an old one at once)
// except for names carrying a content hash, kept for a year.
std::string_view cacheControl(const fs::path& file);
bool hasContentHash(std::string_view fileName);

// Whether an Accept-Encoding header admits a coding (q above 0, or '*').
bool acceptsEncoding(std::string_view header, std::string_view coding);

// A strong validator from the file's size and modification time, marked with
// the coding of the bytes sent.
std::string entityTag(uintmax_t size, int64_t modifiedNanoseconds, std::string_view coding);
// Whether an If-None-Match header names the tag (or is '*'), weakly compared.
bool noneMatchHits(std::string_view header, std::string_view tag);

}  // namespace server
