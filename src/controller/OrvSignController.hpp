#pragma once

#include "http/HttpExchange.hpp"
#include "service/MachineIdService.hpp"
#include "service/OrvPdfSigner.hpp"
#include "service/PfxSlotManager.hpp"

#include <boost/json/object.hpp>

#include <spdlog/logger.h>

#include <memory>
#include <string>

namespace orv {

// The JSON API under /orv: signs documents and tells the host name.
class OrvSignController {
  public:
    OrvSignController(const PfxSlotManager& pfxSlotManager, OrvPdfSigner& pdfSigner,
                      const MachineIdService& machineIdService);

    // POST /orv/sign with the request map. A known key holding a JSON value of the wrong type
    // throws InvalidArgumentFailure before anything else is looked at; missing keys answer 400,
    // every failure of loading or signing 500.
    JsonAnswer sign(const boost::json::object& body) const;

    // GET /orv/status.
    JsonAnswer status() const;

  private:
    static JsonAnswer error(const std::string& message, unsigned status);

    const PfxSlotManager& pfxSlotManager_;
    OrvPdfSigner& pdfSigner_;
    const MachineIdService& machineIdService_;
    std::shared_ptr<spdlog::logger> log_;
};

}  // namespace orv
