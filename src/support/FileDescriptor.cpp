#include "support/FileDescriptor.hpp"

#include <unistd.h>

namespace orv {

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

}  // namespace orv
