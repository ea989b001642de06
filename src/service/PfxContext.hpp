#pragma once

#include "service/CertInfo.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace orv {

// What one signing request carries from certificate loading to signing.
struct PfxContext {
    std::vector<std::uint8_t> pfxBytes;
    std::string pfxPassword;
    CertInfo certInfo;
};

}  // namespace orv
