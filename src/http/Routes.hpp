#pragma once

#include "http/HttpExchange.hpp"

#include <boost/beast/http/verb.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace orv {

// The routes that the server serves: a method, an exact path and a handler each.
class Routes {
  public:
    enum class Consumes { nothing, json };

    struct Route {
        boost::beast::http::verb method;
        std::string path;
        Consumes consumes;
        RouteHandler handler;
    };

    // Outcome of a lookup: the route, or no route with the methods the path has (empty when
    // the path is not served at all).
    struct Lookup {
        const Route* route = nullptr;
        std::string allow;
    };

    Routes& add(boost::beast::http::verb method, std::string path, Consumes consumes,
                RouteHandler handler);

    Lookup find(boost::beast::http::verb method, std::string_view path) const;

  private:
    std::vector<Route> routes_;
};

// Whether a Content-Type names JSON: application/json or any type ending in +json, with any
// parameters, case-insensitive.
bool isJsonContentType(std::string_view contentType);

}  // namespace orv
