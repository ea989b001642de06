/*
 * Passes the command line on and returns the result as exit status.
 */
#include "OrvSigningUtilityApplication.hpp"

int main(int argc, char** argv) {
    return orv::OrvSigningUtilityApplication::main(argc, argv);
}
