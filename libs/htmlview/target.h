// What the view is asked to open: a path or URL turned into the URI the
// engine loads, and whether it names a PDF document.
#pragma once
#include <string>

// The URI to load for pathOrUrl: "about:blank", and http, https and file
// URLs, as given; any other scheme (javascript:, data:, ...) is refused; a
// path ('\' or '/', a drive prefix "X:", relative to the current directory)
// becomes its percent-encoded file URI. false when refused or not
// convertible.
bool target_uri(const std::string& path_or_url, std::string* uri);
// true when the path of the target (for a URL, the part before its query and
// fragment) has the extension ".pdf", in any case.
bool target_is_pdf(const std::string& path_or_url);
