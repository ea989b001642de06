#include "http/Routes.hpp"

#include "support/Text.hpp"

#include <algorithm>
#include <cctype>

namespace orv {
namespace {

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) {
        return false;
    }
    return std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(),
                      [](char a, char b) { return std::tolower(a) == std::tolower(b); });
}

}  // namespace

Routes& Routes::add(boost::beast::http::verb method, std::string path, Consumes consumes,
                    RouteHandler handler) {
    // Growing the vector can move the routes, so pointers handed out by find hold only until the
    // next add.
    routes_.push_back({method, std::move(path), consumes, std::move(handler)});
    return *this;
}

Routes::Lookup Routes::find(boost::beast::http::verb method, std::string_view path) const {
    Lookup lookup;
    for (const auto& route : routes_) {
        if (route.path != path) {
            continue;
        }
        if (route.method == method) {
            // The first match wins, so a later route with the same method and path is never
            // reached.
            return {&route, {}};
        }
        if (!lookup.allow.empty()) {
            lookup.allow += ", ";
        }
        // With GET and POST on the path, a PUT ends with "GET, POST".
        lookup.allow += std::string(boost::beast::http::to_string(route.method));
    }
    return lookup;
}

bool isJsonContentType(std::string_view contentType) {
    // "application/json ; charset=utf-8" is cut at the semicolon and trimmed to
    // "application/json"; without a semicolon the whole text stays.
    const auto mediaType = trimmed(contentType.substr(0, contentType.find(';')));
    const auto slash = mediaType.find('/');
    if (slash == std::string_view::npos || slash == 0) {
        return false;
    }
    const auto subtype = mediaType.substr(slash + 1);
    // "application/json" has 16 characters, so the size check makes the suffix comparison an
    // equality.
    return (mediaType.size() == 16 && endsWithIgnoringCase(mediaType, "application/json")) ||
           endsWithIgnoringCase(subtype, "+json");
}

}  // namespace orv
