#pragma once

namespace orv {

// The process entry and start-up of the signing service.
class OrvSigningUtilityApplication {
public:
    // Runs the start-up and then serves until the process is stopped; returns the exit status.
    static int main(int argc, char** argv);
};

}  // namespace orv
