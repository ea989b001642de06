#pragma once

#include "service/CertInfo.hpp"
#include "service/PfxContext.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace orv {

// Turns the path and password of a PKCS#12 file into a PfxContext.
class PfxSlotManager {
  public:
    PfxContext loadAndValidate(const std::string& pfxPath, const std::string& pfxPassword) const;
    CertInfo extractCertInfo(std::span<const std::uint8_t> pfxBytes,
                             const std::string& password) const;
};

}  // namespace orv
