/*
 * Supplies the default settings as a view of a string literal, which stays valid for the whole run
 * of the program.
 */
#include "settings/EmbeddedSettings.hpp"

namespace orv {

std::string_view embeddedSettings() {
    return R"(# Defaults of orv-signing-utility. Command-line options (--key=value) win over them.
server.port=${ORV_SIGNING_PORT:7070}
application.name=orv-signing-utility
orv.data.dir=${ORV_DATA_DIR:${user.home}/AppData/Roaming/TavrikSign/orv-utility}
logging.file.name=${orv.data.dir}/service.log
orv.audit.retention-days=90
)";
}

}  // namespace orv
