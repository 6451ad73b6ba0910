#include <cstdio>

namespace app {

int runApplication(int, char**) {
    std::fprintf(stderr, "rvplayer: the desktop application is not built yet; see --help\n");
    return 1;
}

}  // namespace app
