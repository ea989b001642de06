// The audit file's pruning at start, on a file content taken from the input. What is left must
// be lines of the input, in their order, each ended by CR LF.

#include "FuzzSupport.hpp"

#include "service/LocalAuditService.hpp"

#include <fstream>
#include <iterator>
#include <string_view>

namespace {

// 2025-01-15T10:30:00Z
const auto fixedNow = std::chrono::system_clock::time_point(std::chrono::seconds(1736937000));

std::string readWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void checkKeptLines(std::string_view input, std::string_view kept) {
    std::size_t from = 0;
    while (!kept.empty()) {
        const auto end = kept.find("\r\n");
        if (end == std::string_view::npos) {
            orv::fuzz::broken("a kept line without CR LF");
        }
        const auto line = kept.substr(0, end);
        const auto at = input.find(line, from);
        if (at == std::string_view::npos) {
            orv::fuzz::broken("a kept line that the file did not hold in that order");
        }
        from = at + line.size();
        kept.remove_prefix(end + 2);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orv::fuzz::quietLogs();
    const auto dir = orv::fuzz::processDirectory();
    const auto file = dir / "audit.log";
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(input.data(), static_cast<std::streamsize>(input.size()));
    }
    orv::LocalAuditService service(dir.string(), 90, [] { return fixedNow; });
    service.init();
    const auto kept = readWhole(file);
    if (kept != input) {
        checkKeptLines(input, kept);
    }
    return 0;
}
