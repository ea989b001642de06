#include "OrvSigningUtilityApplication.hpp"

#include <iostream>

namespace orv {

int OrvSigningUtilityApplication::main(int /*argc*/, char** /*argv*/) {
    std::cout << "orv-signing-utility: the HTTP service is not there yet.\n";
    return 0;
}

}  // namespace orv
