#pragma once

#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>

namespace orv {

// One requested box: a page counted from 1 and a rectangle in PDF points.
struct SignatureBox {
    std::int32_t page;
    float x;
    float y;
    float width;
    float height;

    // Reads element `index` of the request's signature list. Each of page, x, y, width and
    // height must be a whole number in the signed 32-bit range; the coordinates become floats
    // (rounded to the nearest float beyond 2^24).
    static SignatureBox fromJson(const boost::json::value& element, std::size_t index);
};

}  // namespace orv
