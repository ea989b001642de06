#pragma once

#include "http/HttpExchange.hpp"
#include "json/JsonRequestReader.hpp"
#include "service/MachineIdService.hpp"
#include "service/OrvPdfSigner.hpp"
#include "service/PfxSlotManager.hpp"
#include "support/Base64.hpp"

#include <boost/json/object.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace spdlog {
class logger;
}  // namespace spdlog

namespace orv {

// The JSON API under /orv: signs documents and tells the host name.
class OrvSignController {
  public:
    OrvSignController(const PfxSlotManager& pfxSlotManager, OrvPdfSigner& pdfSigner,
                      const MachineIdService& machineIdService);

    // POST /orv/sign: the body goes through the reader keeping only the keys that are read
    // here, the text of pdfBase64 decoded while it is read, and the body let go of once read. A
    // body the reader refuses throws JsonReadFailure, a known key holding a JSON value of the
    // wrong type InvalidArgumentFailure, before anything else is looked at; missing keys answer
    // 400, every failure of loading or signing 500.
    JsonAnswer signBody(const JsonRequestReader& reader, std::string body) const;

    // Far above what a document carries; bounds the work and the answer of one request.
    static constexpr std::size_t kMaxBoxes = 1000;
    // What a body read by signBody may hold: room for many times the boxes above, and a tree of
    // a few megabytes at most.
    static constexpr std::size_t kMaxValues = 100'000;

    // GET /orv/status.
    JsonAnswer status() const;

  private:
    static JsonAnswer error(const std::string& message, unsigned status);
    JsonAnswer sign(const boost::json::object& body, Base64Decoder document) const;

    const PfxSlotManager& pfxSlotManager_;
    OrvPdfSigner& pdfSigner_;
    const MachineIdService& machineIdService_;
    std::shared_ptr<spdlog::logger> log_;
};

}  // namespace orv
