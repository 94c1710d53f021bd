// brivonctl: drives the real backend, one JSON request per line.

#include <iostream>

#include "ctl/session.hpp"
#include "platform/linux/x11.hpp"

int main() {
    brivon::x11::init_threads();
    std::ios::sync_with_stdio(false);
    {
        brivon::ctl::Session session(std::cout);
        session.run(std::cin);
    }
    return 0;
}
